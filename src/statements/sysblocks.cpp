#include "statements/sysblocks.hpp"

#include <cstring>
#include <utility>

#include "dos/text.hpp"
#include "mem/allocator.hpp"
#include "mem/dos_sizes.hpp"
#include "mem/record.hpp"
#include "run/run.hpp"
#include "script/conditional.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/interpreter.hpp"
#include "script/reader.hpp"
#include "script/tokenizer.hpp"
#include "sysfiles/nodes.hpp"

namespace kaplore::statements {

using namespace kaplore::script;  // the language core the statements drive

namespace {

bool iequals(const char* a, const char* b) { return dos::dos_iequals(a, b); }

// Whether the text, after leading blanks and one '@', starts with the word and a blank.
bool starts_with_command(const char* text, const char* word) {
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '@') ++text;
    while (*text == ' ' || *text == '\t') ++text;
    std::size_t n = std::strlen(word);
    for (std::size_t i = 0; i < n; ++i)
        if (to_upper((unsigned char)text[i]) != word[i]) return false;
    return is_blank((unsigned char)text[n]);
}

// A quoted string after optional blanks; `what` names it in the report when there is none.
OwnedText read_quoted(run::Run& run, int fd, ScriptContext& ctx, const char* what) {
    if (run.reader->skip_blank(fd) != '"') syntax_expected(run, "%s", what);
    return run.tokens->get_str(fd, ctx);
}

// Puts a text at `slot` and ends the slots behind it. Texts an earlier block left in those
// slots are released.
void store_in_slot(TextSlots slots, std::size_t slot, OwnedText text) {
    slots[slot] = std::move(text);
    end_slots(slots, slot + 1);
}

// Tokens every block takes alike: false when the block ends here.
enum class Common { taken, not_taken, block_ends };

Common common_token(run::Run& run, int fd, ScriptContext& ctx, Token t, Token end, Token& mode, uint8_t& flags) {
    switch (t) {
    case tok::overwrite:
    case tok::askoverwrite:
    case tok::diskproto:
    case tok::screenproto: mode = t; return Common::taken;
    case tok::terse: flags &= uint8_t(~directive_flags::report); return Common::taken;
    case tok::goto_:
        run.tokens->unget_token(t);
        run.interp->pending_jump = true;
        return Common::block_ends;
    case tok::end_of_script: syntax_unexpected(run, "%s", "end of file");
    default:
        if (t == end) return Common::block_ends;
        if (script::conditional_statement(run, fd, ctx, t)) return Common::taken;
        return Common::not_taken;
    }
}

// --- @SETAUTOEXEC ---

AutoexecDirectives& autoexec_record(run::Run& run, ScriptContext& ctx) {
    if (!ctx.autoexec)
        ctx.autoexec =
            mem::make_owned<AutoexecDirectives>(*run.mem, mem::dos_size::autoexec_directives, "get_autoexec 1");
    return *ctx.autoexec;
}

void read_path(run::Run& run, int fd, ScriptContext& ctx, AutoexecDirectives& record) {
    int c = run.reader->skip_blank(fd);
    if (c == '=')
        run.reader->readch(fd, true);
    else if (c != '"')
        syntax_expected(run, "%s", "=");
    OwnedText text = read_quoted(run, fd, ctx, "a PATH node");
    std::size_t slot = 0;
    std::string node;
    for (std::string_view rest = text.c_str(); sysfiles::split_path_node(rest, node);) {
        if (slot >= path_node_slots - 1) fatal_error(run, "only %d %s nodes allowed", path_node_slots - 1, "@PATH");
        store_in_slot(record.path_nodes, slot++, OwnedText::copy(*run.mem, node));
    }
    end_slots(record.path_nodes, slot);
}

void read_verbatim(run::Run& run, int fd, ScriptContext& ctx, AutoexecDirectives& record, int& lines) {
    if (lines >= verbatim_slots - 1) fatal_error(run, "only %d %s commands allowed", verbatim_slots, "@VERBATIM");
    OwnedText text = read_quoted(run, fd, ctx, "a quoted text string");
    if (starts_with_command(text.c_str(), "SET"))
        fatal_error(run, "Do not use @Verbatim for SET commands; use @SetReplace()");
    if (starts_with_command(text.c_str(), "PATH"))
        fatal_error(run, "Do not use @Verbatim for PATH commands; use @Path");
    store_in_slot(record.verbatim, std::size_t(lines++), std::move(text));
}

void read_set_directive(run::Run& run, int fd, ScriptContext& ctx, AutoexecDirectives& record, Token kind) {
    OwnedText name, value;
    run.tokens->parse_args(ctx, fd, {string_arg(name), string_arg(value)});
    if (iequals(name.c_str(), "PATH"))
        fatal_error(run, "Don't use an @Set... on the PATH variable; use @Path instead.");
    mem::Owned<SetDirective> d;
    if (kind == tok::setreplace) {
        d = mem::make_owned<SetDirective>(*run.mem, mem::dos_size::set_directive,
                                          "get_autoexec: Allocating new variable for an @Set... command");
        d->append_value(*run.mem, std::move(value), "get_autoexec: Allocating new node for an @Set... command");
    } else {
        d = sysfiles::build_node_list(run, value.c_str());
    }
    d->kind = kind;
    d->name = std::move(name);
    mem::Owned<SetDirective>* tail = &record.sets;
    while (*tail) tail = &(*tail)->next;
    *tail = std::move(d);
}

// --- @SETCONFIG ---

ConfigDirectives& config_record(run::Run& run, ScriptContext& ctx) {
    if (!ctx.config)
        ctx.config = mem::make_owned<ConfigDirectives>(*run.mem, mem::dos_size::config_directives, "get_config 1");
    return *ctx.config;
}

void read_lastdrive(run::Run& run, int fd, ConfigDirectives& record) {
    run.tokens->expect(fd, "=");
    run.reader->skip_blank(fd);
    int c = run.reader->readch(fd, true);
    if (c == -1) syntax_unexpected(run, "%s", "end of file");
    if (!is_letter(c)) syntax_unexpected(run, "%c as a parameter to %s", c, run.tokens->text());
    record.lastdrive = uint8_t(to_upper(c));
}

void read_device(run::Run& run, int fd, ScriptContext& ctx, ConfigDirectives& record, int& devices) {
    run.tokens->expect(fd, "=");
    if (devices >= device_slots - 1) fatal_error(run, "only %d %s commands allowed", device_slots, "@DEVICE");
    OwnedText text = read_quoted(run, fd, ctx, "a DEVICE name");
    store_in_slot(record.devices, std::size_t(devices++), std::move(text));
}

}  // namespace

void get_autoexec(run::Run& run, int fd, ScriptContext& ctx) {
    AutoexecDirectives& record = autoexec_record(run, ctx);
    record.mode = tok::screenproto;
    record.flags |= directive_flags::report;
    release_sets(record);
    bool path_given = false;
    int lines = 0;
    for (;;) {
        Token t = run.tokens->get_token(fd, ctx);
        switch (t) {
        case directive_tok::path:
            if (path_given) fatal_error(run, "only 1 PATH command allowed");
            path_given = true;
            read_path(run, fd, ctx, record);
            break;
        case directive_tok::verbatim: read_verbatim(run, fd, ctx, record, lines); break;
        case tok::setreplace:
        case tok::setappend:
        case tok::setprepend: read_set_directive(run, fd, ctx, record, t); break;
        default:
            switch (common_token(run, fd, ctx, t, tok::endautoexec, record.mode, record.flags)) {
            case Common::taken: break;
            case Common::block_ends: return;
            case Common::not_taken: syntax_unexpected(run, "%s", run.tokens->text());
            }
        }
    }
}

void get_config(run::Run& run, int fd, ScriptContext& ctx) {
    ConfigDirectives& record = config_record(run, ctx);
    record.lastdrive = 0;
    record.flags |= directive_flags::report;
    record.mode = tok::screenproto;
    int devices = 0;
    Tokenizer& tokens = *run.tokens;
    for (;;) {
        Token t = tokens.get_token(fd, ctx);
        switch (t) {
        case directive_tok::files:
            tokens.expect(fd, "=");
            record.files = uint16_t(tokens.read_number(fd, "@Files", 8, 255));
            break;
        case directive_tok::buffers:
            tokens.expect(fd, "=");
            record.buffers = uint16_t(tokens.read_number(fd, "@Buffers", 1, 99));
            break;
        case directive_tok::lastdrive: read_lastdrive(run, fd, record); break;
        case directive_tok::device: read_device(run, fd, ctx, record, devices); break;
        default:
            switch (common_token(run, fd, ctx, t, tok::endconfig, record.mode, record.flags)) {
            case Common::taken: break;
            case Common::block_ends: return;
            case Common::not_taken: syntax_unexpected(run, "%s", tokens.text());
            }
        }
    }
}

}  // namespace kaplore::statements
