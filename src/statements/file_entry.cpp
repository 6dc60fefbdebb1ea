#include "statements/file_entry.hpp"

#include <array>
#include <cctype>
#include <cstring>
#include <string>

#include "dos/text.hpp"
#include "install/auto_insert.hpp"
#include "install/drive_table.hpp"
#include "install/outpath.hpp"
#include "install/paths.hpp"
#include "run/answers.hpp"
#include "run/plan_listing.hpp"
#include "run/run.hpp"
#include "script/conditional.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/reader.hpp"
#include "script/selections.hpp"
#include "script/tokenizer.hpp"
#include "script/variables.hpp"
#include "statements/disk_block.hpp"
#include "ui/ui.hpp"

namespace kaplore::statements {

using namespace kaplore::script;  // the language core the statements drive

namespace {

// Tested before each character is read, not while text is added: a variable or a file name may
// take the path past 499, and the next turn of the loop then stops with the error.
constexpr std::size_t path_limit = 499;

// The buffer comes from the run's tracked memory and passes to the returned OwnedText. The size is
// cast to 16 bits, so the text with its terminator must stay below 65536 bytes.
OwnedText copy_text(run::Run& run, const std::string& text, const char* tag) {
    char* copy = static_cast<char*>(run.mem->s_calloc(uint16_t(text.size() + 1), 1, tag));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return OwnedText(*run.mem, copy);
}

void upper_in_place(char* text) { dos::dos_upper_in_place(text); }

bool requires_harddisk(run::Run& run, ScriptContext& ctx) {
    return script::require_variable(run, ctx, "REQUIRES_HARDDISK")->int_value != 0;
}

// The size class of an @OUT keyword, -1 for a token that is none.
int out_class(Token t) {
    // Classes count units of 1024 bytes and are compared with the drive's capacity in out_line.
    // The keywords of class 0 set no minimum, so they fit a disk of any known capacity.
    switch (t) {
    case tok::out:
    case 22:
    case tok::appendto:
    case tok::outabs: return 0;
    case 23: return 128;
    case 24: return 350;
    case 25: return 512;
    case 26: return 710;
    case 28: return 1000;
    case 29: return 1430;
    case 30: return 5000;
    case 31: return 10000;
    case 32: return 20000;
    case 33: return 30000;
    default: return -1;
    }
}

bool groups_match(const ScriptContext& ctx, const char* letters) { return any_group_selected(ctx, letters); }

bool option_chosen(const ScriptContext& ctx, uint16_t number) { return option_selected(ctx, number); }

// Drive indexes start at 0 for A, so drive C gives 2; the drive table and process_label use the
// same index.
int entry_drive(ScriptContext& ctx, const FileEntry& e) { return install::output_drive(ctx, e) - 'A'; }

// ":" in an output path: only right after a drive letter.
void path_colon(run::Run& run, std::string& path) {
    if (path.size() != 1) syntax_unexpected(run, "%s", ":");
    path += ':';
}

// `outabs`: the entry has an @OUTABS line, whose path is the whole path.
void path_variable(Cursor& at, std::string& path, bool outabs) {
    Tokenizer& tokens = at.tokens();
    Token t = tokens.get_token(at);
    if (t == tok::at_at) {
        path += '@';
        return;
    }
    if (is_keyword(t)) syntax_unexpected(at.run, "%s", tokens.text());
    vars::Variable* v = t == tok::unrecognised ? script::lookup_variable(at, tokens.text()) : nullptr;
    if (v && v->type == vars::type_dir) {
        if (outabs) syntax_unexpected(at.run, "%s", "Subdirectory variable used with @OutAbs");
        const char* text = v->text();
        if (!path.empty() && path.back() == '\\' && text[0] == '\\') ++text;
        path += text;
        return;
    }
    if (v && v->type == vars::type_drive) {
        tokens.expect(at.fd, ":");
        if (!path.empty()) fatal_error(at.run, "output drive override must be first");
        path = std::string(1, char(dos::dos_toupper(v->byte_value))) + ":";
        return;
    }
    syntax_unexpected(at.run, "%s", tokens.text());
}

bool plain_path_char(int c) { return std::isalnum(c) || c == 255 || (c < 128 && std::strchr("$&#!%'`(){}_.-^~", c)); }

// Reads the path characters; true when the script ended inside the path.
bool read_out_path(Cursor& at, FileEntry& e, std::string& path,
                   install::LabelPtr& record, bool outabs) {
    Reader& reader = at.reader();
    for (;;) {
        if (path.size() > path_limit) fatal_error(at.run, "String too long: parse_out");
        int c = reader.readch(at.fd, true);
        if (c == -1) return true;
        if (c == '"') {
            reader.unreadch(c);
            OwnedText label = at.tokens().get_str(at);
            record = new_out_label(at.run, label.c_str(), "parse_out");
            e.out_label = record->label.get();
            path.clear();
            at.tokens().expect(at.fd, ":");
            for (int next = reader.peekch(at.fd); next == ' ' || next == '\t'; next = reader.peekch(at.fd))
                reader.readch(at.fd, true);
        } else if (c == ':') {
            path_colon(at.run, path);
        } else if (c == '@') {
            reader.unreadch(c);
            path_variable(at, path, outabs);
        } else if (c == '*') {
            if (outabs) syntax_unexpected(at.run, "%s", "* used with @OutAbs");
            std::string base, extension;
            install::split_path(e.name.c_str(), nullptr, nullptr, &base, &extension);
            path += !path.empty() && path.back() == '.' ? extension : base;
        } else if (c == '\\' || c == '/') {
            if (path.empty() || path.back() != '\\') path += '\\';
        } else if (plain_path_char(c)) {
            path += char(dos::dos_toupper(c));
        } else {
            reader.unreadch(c);
            return false;
        }
    }
}

// What an @OUT line replaces, put back when the line does not apply.
struct SavedOut {
    // `heads` and `currents` are plain pointers that mark where each drive's label list stood; the
    // lists stay owned by the drive table.
    OutName out;
    const char* out_label;
    bool absolute;
    std::array<install::OutLabel*, 26> heads;
    std::array<install::OutLabel*, 26> currents;
};

SavedOut save_out(run::Run& run, FileEntry& e) {
    // The output name is moved out, not copied, so from here until undo_out or a new name the
    // entry must not be relied on for it.
    SavedOut s{std::move(e.out), e.out_label, e.flags.absolute, {}, {}};
    for (int i = 0; i < 26; ++i) {
        s.heads[i] = install::drive_table(run, i).labels.get();
        s.currents[i] = install::drive_table(run, i).current_label;
    }
    return s;
}

// Relies on process_label adding new labels at the front of a drive's list: popping until the
// saved head is on top removes just what this line added. All 26 drives are checked, since the
// path may have named any of them.
void undo_out(run::Run& run, FileEntry& e, SavedOut& s) {
    for (int i = 0; i < 26; ++i) {
        install::DriveEntry& d = install::drive_table(run, i);
        while (d.labels && d.labels.get() != s.heads[i]) {
            install::LabelPtr added = std::move(d.labels);
            // The rest of the list is taken back before `added` is destroyed at the end of the
            // turn; otherwise the older labels would go with it.
            d.labels = std::move(added->next);
        }
        // The current label may have been one of the records just freed, so it is restored too.
        d.current_label = s.currents[i];
    }
    e.out = std::move(s.out);
    e.out_label = s.out_label;
    e.flags.absolute = s.absolute;
}

// One @OUT line; `out_state` becomes 1 when a line applies, -1 when none has.
void out_line(Cursor& at, FileEntry& e, int cls, int& out_state, bool outabs) {
    SavedOut saved = save_out(at.run, e);
    parse_out(at, e, outabs);
    int drive = entry_drive(at.ctx, e);
    install::DriveEntry& d = install::drive_table(at.run, drive);
    ui::Ui& ui = *at.run.ui;
    if (int32_t(d.capacity) <= 0 && install::insert_blank_disk(at.run, char('A' + drive), e.out_label ? e.out_label : ""))
        d.capacity = at.run.drive_table->drive_total_space('A' + drive, true);
    run::HeldWaits held(int32_t(d.capacity) <= 0 ? at.run.answers : nullptr);  // only a disk ends this wait
    while (int32_t(d.capacity) <= 0) {
        ui.wputs(ui::anykey_window, "Please place a blank, formatted disk in drive %c:", 'A' + drive);
        ui.wputs(ui::anykey_window, nullptr);
        ui.wputs(ui::anykey_window, "Press [Esc] to exit, any other key to continue...");
        ui.show_and_wait(ui::anykey_window);
        d.capacity = at.run.drive_table->drive_total_space('A' + drive, true);
    }
    if (uint64_t(d.capacity) >= uint64_t(cls) * 1024) {
        out_state = 1;  // the replaced output name goes with `saved`
        return;
    }
    undo_out(at.run, e, saved);
    if (out_state == 0) out_state = -1;
}

// A removable output drive gives every entry an output-disk label: the one the entry named,
// else the drive's current one (made as the drive's first disk when there is none).
void default_out_label(run::Run& run, ScriptContext& ctx, FileEntry& e, int drive) {
    // The drive's type must be settled before this point, since fixed() decides below whether a
    // label is needed; get_file calls ensure_disk_type first.
    if (e.out_label || requires_harddisk(run, ctx)) return;
    install::DriveEntry& d = install::drive_table(run, drive);
    if (d.fixed()) return;
    if (d.current_label)
        e.out_label = d.current_label->label.get();
    else
        process_label(run, e, drive, install::LabelPtr());
}

}  // namespace

install::LabelPtr new_out_label(run::Run& run, const char* label, const char* tag) {
    // A null label is stored as an empty text. The caller owns the record, which belongs to no
    // drive until process_label files it.
    install::LabelPtr record = mem::make_owned<install::OutLabel>(*run.mem, install::out_label_charge, tag);
    record->label = copy_text(run, label ? label : "", tag);
    return record;
}

void ensure_disk_type(run::Run& run, ScriptContext& ctx, int drive) {
    install::DriveEntry& d = install::drive_table(run, drive);
    if (d.flags & install::drive_flag::type_asked) return;
    d.flags |= install::drive_flag::type_asked;
    if (run.drive_table->ask_disk_type) {
        run.drive_table->ask_disk_type(run, ctx, drive);
        return;
    }
    if (d.removable == install::disk_type::fixed || d.removable == install::disk_type::removable) return;
    int32_t assume = script::require_variable(run, ctx, "@ASSUMEHARDDISK")->int_value;
    if (assume != 0) d.removable = assume < 0 ? install::disk_type::removable : install::disk_type::fixed;
}

void parse_out(Cursor& at, FileEntry& e, bool outabs) {
    e.out_label = disk_block_reader(at.run).take_carried_label();
    install::LabelPtr record;
    at.run.reader->skip_blank(at.fd);
    std::string path;
    bool at_end = read_out_path(at, e, path, record, outabs);

    char out_drive = install::context_out_drive(at.ctx);
    std::string subdir = at.ctx.subdir_var && *at.ctx.subdir_var->text() ? at.ctx.subdir_var->text() : "\\";
    if (path.size() < 2 || path[1] != ':') path = std::string(1, out_drive) + ":" + path;
    if (path.size() < 3 || path[2] != '\\') path.insert(2, subdir);
    std::string standard = std::string(1, out_drive) + ":" + subdir;

    int drive;
    if (path.compare(0, standard.size(), standard) != 0) {
        e.flags.absolute = true;
        e.set_out_name(copy_text(at.run, path, "parse_out"));
        drive = path[0] - 'A';
    } else {
        e.flags.absolute = false;
        std::string rest = path.substr(standard.size());
        if (rest.empty() || rest == e.name.c_str())
            e.set_out_name_to_name();
        else
            e.set_out_name(copy_text(at.run, rest, "parse_out"));
        drive = out_drive - 'A';
    }
    ensure_disk_type(at.run, at.ctx, drive);
    if (!at_end && !install::drive_table(at.run, drive).fixed() && !requires_harddisk(at.run, at.ctx))
        process_label(at.run, e, drive, std::move(record));
    else if (record)
        at.run.drive_table->keep_unfiled(std::move(record));
}

void process_label(run::Run& run, FileEntry& e, int drive, install::LabelPtr record) {
    install::DriveEntry& d = install::drive_table(run, drive);
    // With no record and no current label the drive gets a made-up first one, such as "KAPLORE
    // Drive A: first disk" for index 0. With no record but a current label nothing changes, the
    // entry's label included.
    if (!record && !d.current_label) {
        std::string first = format_text("KAPLORE Drive %c: first disk", 'A' + drive);
        record = new_out_label(run, first.c_str(), "process_label");
        e.out_label = record->label.get();
    }
    if (!record) return;
    for (install::OutLabel* old = d.labels.get(); old; old = old->next.get()) {
        if (std::strcmp(old->label.c_str(), record->label.c_str()) == 0) {
            // The entry is moved to the older record's text first, as the new record is freed on
            // return. Labels are compared exactly, case included.
            if (e.out_label == record->label.get()) e.out_label = old->label.get();
            d.current_label = old;
            return;  // the new record goes: the drive has that label already
        }
    }
    // New labels must go to the front, because undo_out finds them by popping down to the old
    // head.
    record->next = std::move(d.labels);
    d.labels = std::move(record);
    d.current_label = d.labels.get();
}

EntryPtr get_file(Cursor& at) {
    DiskBlockReader& reader = disk_block_reader(at.run);
    Tokenizer& tokens = at.tokens();
    EntryPtr e = new_entry(*at.run.mem, "get_file");
    bool outabs = false;  // from its @OUTABS line on
    bool by_group = true, by_option = true;
    run::FileConditions conditions;  // kept for a plan listing
    int out_state = 0, previous_class = -1;

    OwnedText name = tokens.get_fname(at);
    if (!name || !*name.c_str()) syntax_expected(at.run, "%s", "a file name");
    upper_in_place(name.get());
    std::size_t n = std::strlen(name.get());
    if (n > 0 && name.get()[n - 1] == '.') name.get()[n - 1] = 0;
    e->name = std::move(name);
    if (install::has_wildcards(e->name.get())) {
        if (!reader.in_library()) fatal_error(at.run, "Ambiguous filenames may only be used for files in a library");
        e->flags.wildcard = true;
    }
    const bool member = reader.in_library();
    if (member) {
        e->kind = EntryKind::member;
        e->flags.has_crc = true;
    }

    for (bool reading = true; reading;) {
        Token t = tokens.get_token(at);
        switch (t) {
        case tok::crc: {
            int32_t crc = tokens.read_number(at.fd, "@CRC", 0, 65535);
            if (member) break;
            if (crc == 0) syntax_expected(at.run, "%s", "CRC number");
            e->crc_expanded = e->crc_stored = uint16_t(crc);
            e->flags.has_crc = true;
            break;
        }
        case tok::group: {
            OwnedText word = tokens.read_word(at.fd);
            if (!word) syntax_expected(at.run, "%s", "group letter(s)");
            if (by_group) by_group = groups_match(at.ctx, word.c_str());
            conditions.groups.emplace_back(word.c_str());
            break;
        }
        case tok::option: {
            int32_t number = tokens.read_number(at.fd, "@OPTION", 0, 65535);
            if (by_option) by_option = option_chosen(at.ctx, uint16_t(number));
            conditions.options.push_back(uint16_t(number));
            break;
        }
        case tok::size: {
            if (at.run.reader->skip_blank(at.fd) == -1) syntax_expected(at.run, "%s", "a file size");
            e->expanded_size = e->stored_size = uint32_t(tokens.read_number(at.fd, "@Size", 0, 2147483647));
            break;
        }
        case tok::setmacro: {
            tokens.expect(at.fd, "=");
            OwnedText text = tokens.get_str(at);
            if (!text) syntax_expected(at.run, "%s", "macro substitution text");
            break;
        }
        case tok::decompress:
            if (!member) e->flags.compressed = true;
            break;
        case tok::overwrite: e->overwrite = Overwrite::always; break;
        case tok::askoverwrite: e->overwrite = Overwrite::ask; break;
        case tok::nooverwrite: e->overwrite = Overwrite::never; break;
        case tok::enddisk:
        case tok::file:
        case tok::beginlib:
        case tok::endlib:
        case tok::display:
        case tok::goto_:
        case tok::end_of_script:
            tokens.unget_token(t);
            reading = false;
            break;
        default: {
            int cls = out_class(t);
            if (cls < 0) {
                if (!script::conditional_statement(at, t))
                    syntax_unexpected(at.run, "%s", tokens.text());
                break;
            }
            if (t == tok::appendto) e->flags.append = true;
            if (t == tok::outabs) outabs = true;
            if (cls <= previous_class) syntax_unexpected(at.run, "%s", "@Outxxx commands are not in ascending order");
            previous_class = cls;
            out_line(at, *e, cls, out_state, outabs);
        }
        }
    }

    if (out_state != -1) {
        if (!e->out_name()) e->set_out_name(copy_text(at.run, e->name.c_str(), "get_file 2"));
        int drive = entry_drive(at.ctx, *e);
        ensure_disk_type(at.run, at.ctx, drive);
        default_out_label(at.run, at.ctx, *e, drive);
        if (by_group && by_option) {
            if (at.run.answers && at.run.answers->plan) e->conditions = at.run.answers->plan->conditions(std::move(conditions));
            return e;
        }
    }
    if (e->out_label) reader.carry_label(e->out_label);
    return EntryPtr();
}

}  // namespace kaplore::statements
