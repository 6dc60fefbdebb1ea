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
    // The word must be given in upper case, as only the text is folded. "@set X=1" matches SET,
    // but "SETUP" does not, because a blank has to follow. A text shorter than the word fails at
    // its terminator.
    std::size_t n = std::strlen(word);
    for (std::size_t i = 0; i < n; ++i)
        if (to_upper((unsigned char)text[i]) != word[i]) return false;
    return is_blank((unsigned char)text[n]);
}

// A quoted string after optional blanks; `what` names it in the report when there is none.
OwnedText read_quoted(Cursor& at, const char* what) {
    if (at.reader().skip_blank(at.fd) != '"') syntax_expected(at.run, "%s", what);
    return at.tokens().get_str(at);
}

// Puts a text at `slot` and ends the slots behind it. Texts an earlier block left in those
// slots are released.
void store_in_slot(TextSlots slots, std::size_t slot, OwnedText text) {
    slots[slot] = std::move(text);
    end_slots(slots, slot + 1);
}

// Tokens every block takes alike: false when the block ends here.
enum class Common { taken, not_taken, block_ends };

Common common_token(Cursor& at, Token t, Token end, Token& mode, uint8_t& flags) {
    switch (t) {
    case tok::overwrite:
    case tok::askoverwrite:
    case tok::diskproto:
    case tok::screenproto: mode = t; return Common::taken;
    case tok::terse: flags &= uint8_t(~directive_flags::report); return Common::taken;
    case tok::goto_:
        at.tokens().unget_token(t);
        at.run.interp->pending_jump = true;
        return Common::block_ends;
    case tok::end_of_script: syntax_unexpected(at.run, "%s", "end of file");
    default:
        if (t == end) return Common::block_ends;
        if (script::conditional_statement(at, t)) return Common::taken;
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

void read_path(Cursor& at, AutoexecDirectives& record) {
    int c = at.reader().skip_blank(at.fd);
    if (c == '=')
        at.reader().readch(at.fd, true);
    else if (c != '"')
        syntax_expected(at.run, "%s", "=");
    OwnedText text = read_quoted(at, "a PATH node");
    std::size_t slot = 0;
    std::string node;
    for (std::string_view rest = text.c_str(); sysfiles::split_path_node(rest, node);) {
        if (slot >= path_node_slots - 1) fatal_error(at.run, "only %d %s nodes allowed", path_node_slots - 1, "@PATH");
        store_in_slot(record.path_nodes, slot++, OwnedText::copy(*at.run.mem, node));
    }
    end_slots(record.path_nodes, slot);
}

void read_verbatim(Cursor& at, AutoexecDirectives& record, int& lines) {
    if (lines >= verbatim_slots - 1) fatal_error(at.run, "only %d %s commands allowed", verbatim_slots, "@VERBATIM");
    OwnedText text = read_quoted(at, "a quoted text string");
    if (starts_with_command(text.c_str(), "SET"))
        fatal_error(at.run, "Do not use @Verbatim for SET commands; use @SetReplace()");
    if (starts_with_command(text.c_str(), "PATH"))
        fatal_error(at.run, "Do not use @Verbatim for PATH commands; use @Path");
    store_in_slot(record.verbatim, std::size_t(lines++), std::move(text));
}

void read_set_directive(Cursor& at, AutoexecDirectives& record, Token kind) {
    OwnedText name, value;
    at.tokens().parse_args(at, {string_arg(name), string_arg(value)});
    if (iequals(name.c_str(), "PATH"))
        fatal_error(at.run, "Don't use an @Set... on the PATH variable; use @Path instead.");
    mem::Owned<SetDirective> d;
    if (kind == tok::setreplace) {
        d = mem::make_owned<SetDirective>(*at.run.mem, mem::dos_size::set_directive,
                                          "get_autoexec: Allocating new variable for an @Set... command");
        d->append_value(*at.run.mem, std::move(value), "get_autoexec: Allocating new node for an @Set... command");
    } else {
        d = sysfiles::build_node_list(at.run, value.c_str());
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
    // End of file gets its own report, since -1 could not be printed as a character.
    if (c == -1) syntax_unexpected(run, "%s", "end of file");
    if (!is_letter(c)) syntax_unexpected(run, "%c as a parameter to %s", c, run.tokens->text());
    // Kept as an upper-case letter, so "e" is stored as 'E'; the 0 set by get_config means none
    // was given.
    record.lastdrive = uint8_t(to_upper(c));
}

void read_device(Cursor& at, ConfigDirectives& record, int& devices) {
    at.tokens().expect(at.fd, "=");
    if (devices >= device_slots - 1) fatal_error(at.run, "only %d %s commands allowed", device_slots, "@DEVICE");
    OwnedText text = read_quoted(at, "a DEVICE name");
    store_in_slot(record.devices, std::size_t(devices++), std::move(text));
}

}  // namespace

void get_autoexec(Cursor& at) {
    AutoexecDirectives& record = autoexec_record(at.run, at.ctx);
    record.mode = tok::screenproto;
    record.flags |= directive_flags::report;
    release_sets(record);
    bool path_given = false;
    int lines = 0;
    for (;;) {
        Token t = at.tokens().get_token(at);
        switch (t) {
        case directive_tok::path:
            if (path_given) fatal_error(at.run, "only 1 PATH command allowed");
            path_given = true;
            read_path(at, record);
            break;
        case directive_tok::verbatim: read_verbatim(at, record, lines); break;
        case tok::setreplace:
        case tok::setappend:
        case tok::setprepend: read_set_directive(at, record, t); break;
        default:
            switch (common_token(at, t, tok::endautoexec, record.mode, record.flags)) {
            case Common::taken: break;
            case Common::block_ends: return;
            case Common::not_taken: syntax_unexpected(at.run, "%s", at.tokens().text());
            }
        }
    }
}

void get_config(Cursor& at) {
    ConfigDirectives& record = config_record(at.run, at.ctx);
    record.lastdrive = 0;
    record.flags |= directive_flags::report;
    record.mode = tok::screenproto;
    int devices = 0;
    Tokenizer& tokens = at.tokens();
    for (;;) {
        Token t = tokens.get_token(at);
        switch (t) {
        case directive_tok::files:
            tokens.expect(at.fd, "=");
            record.files = uint16_t(tokens.read_number(at.fd, "@Files", 8, 255));
            break;
        case directive_tok::buffers:
            tokens.expect(at.fd, "=");
            record.buffers = uint16_t(tokens.read_number(at.fd, "@Buffers", 1, 99));
            break;
        case directive_tok::lastdrive: read_lastdrive(at.run, at.fd, record); break;
        case directive_tok::device: read_device(at, record, devices); break;
        default:
            switch (common_token(at, t, tok::endconfig, record.mode, record.flags)) {
            case Common::taken: break;
            case Common::block_ends: return;
            case Common::not_taken: syntax_unexpected(at.run, "%s", tokens.text());
            }
        }
    }
}

}  // namespace kaplore::statements
