#include "statements/disk_block.hpp"

#include <cctype>
#include <cstring>
#include <string>

#include "dos/text.hpp"
#include "install/disks.hpp"
#include "install/drive_table.hpp"
#include "install/driver.hpp"
#include "install/engine.hpp"
#include "install/fileutil.hpp"
#include "install/libraries.hpp"
#include "install/outpath.hpp"
#include "install/output.hpp"
#include "install/paths.hpp"
#include "run/run.hpp"
#include "script/conditional.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/interpreter.hpp"
#include "script/reader.hpp"
#include "script/tokenizer.hpp"
#include "script/variables.hpp"
#include "statements/file_entry.hpp"

namespace kaplore::statements {

using namespace kaplore::script;  // the language core the statements drive

namespace {

bool equal_ignoring_case(const std::string& a, const char* b) { return dos::dos_iequals(a, b); }

bool immediate_mode(run::Run& run, ScriptContext& ctx) {
    return script::require_variable(run, ctx, "@IMMEDIATE")->int_value != 0;
}

using install::BlockState;

DiskDef* append_disk(run::Run& run, ScriptContext& ctx) {
    DiskPtr disk = new_disk(*run.mem, "get_disk disk");
    DiskPtr* tail = &ctx.disks;
    while (*tail) tail = &(*tail)->next;
    *tail = std::move(disk);
    return tail->get();
}

void remove_disk(ScriptContext& ctx, DiskDef* disk) {
    for (DiskPtr* at = &ctx.disks; *at; at = &(*at)->next) {
        if (at->get() == disk) {
            DiskPtr removed = std::move(*at);
            *at = std::move(removed->next);
            return;
        }
    }
}

void link_entry(BlockState& b, EntryPtr e) {
    FileEntry* linked = e.get();
    if (b.first_member && b.library)
        b.library->members = std::move(e);
    else if (b.previous)
        b.previous->next = std::move(e);
    else
        b.disk->files = std::move(e);
    b.first_member = false;
    b.previous = linked;
}

// Adds the entry's size to what its output drive (or output-disk label) must take.
void count_size(run::Run& run, ScriptContext& ctx, FileEntry& e) {
    if (ctx.required_space != 0) {
        if (e.expanded_size != 0)
            syntax_unexpected(run, "%s", "@Size commands cannot be used when @Requires is specified");
        return;
    }
    const char* out_name = e.out_name();
    if (e.flags.absolute && (!out_name || out_name[0] == 0 || out_name[1] != ':')) fatal_error(run, "assert failed");
    int drive = install::output_drive(ctx, e) - 'A';
    install::DriveEntry& d = install::drive_table(run, drive);
    if (run.drive_table->treated_as_fixed(ctx, char('A' + drive))) {
        d.required += e.expanded_size;
        return;
    }
    install::OutLabel* record = d.current_label;
    for (install::OutLabel* l = d.labels.get(); l && e.out_label; l = l->next.get())
        if (std::strcmp(l->label.c_str(), e.out_label) == 0) record = l;
    if (record)
        record->required += e.expanded_size;
    else
        d.required += e.expanded_size;
}

// An entry that is not installed now: its size is counted and it joins the plan.
void add_to_plan(run::Run& run, ScriptContext& ctx, BlockState& b, EntryPtr e) {
    count_size(run, ctx, *e);
    link_entry(b, std::move(e));
}

// Reads on to @ENDDISK without executing, then returns to where the block's lines begin.
void count_pass(run::Run& run, int fd, ScriptContext& ctx) {
    Reader& reader = *run.reader;
    vars::Variable* tag = script::require_variable(run, ctx, "COMPLETIONTAG");
    tag->int_value = reader.script_tell(fd);
    tag->label_line = reader.line_number;
    tag->label_remaining = reader.remaining;
    for (;;) {
        Token t = run.tokens->get_token(fd, ctx);
        if (t == tok::end_of_script) syntax_unexpected(run, "%s", "EOF inside @DefineDisk block");
        if (t == tok::enddisk) break;
    }
    install::engine(run).files_done = 0;
    install::s_seek(run, fd, tag->int_value, 0, "The KAPLORE script");
    reader.reader_reset();
    run.tokens->clear_pushed_token();
    reader.line_number = tag->label_line;
    reader.remaining = tag->label_remaining;
}

void read_label(run::Run& run, int fd, ScriptContext& ctx, BlockState& b) {
    install::Engine& engine = install::engine(run);
    run.tokens->expect(fd, "=");
    OwnedText label = run.tokens->get_str(fd, ctx);
    b.disk->label.reset();
    b.disk->label = OwnedText(*run.mem, run.mem->s_strdup(label.c_str()));
    Interpreter& interp = *run.interp;
    if (!*interp.disk_label.c_str()) interp.disk_label = OwnedText::copy(*run.mem, label.c_str());
    engine.label_missing = false;
    if (!immediate_mode(run, ctx)) return;
    std::string on_disk;
    if (install::read_disk_id(run, install::distribution_dir(run, ctx), nullptr, nullptr, &on_disk) != 1) return;
    if (!equal_ignoring_case(on_disk, b.disk->label.c_str())) return;
    engine.immediate_disk = true;
    if (script::require_variable(run, ctx, "@COMPLETIONBAR")->int_value != 0) count_pass(run, fd, ctx);
}

// Immediate mode: a file of the disk in the drive is installed as it is read.
// The entry is released when it has been installed.
void install_now(run::Run& run, ScriptContext& ctx, BlockState& b, EntryPtr entry) {
    install::Engine& engine = install::engine(run);
    FileEntry* e = entry.get();
    if (engine.in_library && b.library) {
        install::s_openin(run, ctx, *e, engine.library_handle, b.library->name.c_str());
    } else if (e->flags.compressed) {
        install::flushram(run, ctx, engine.pending_list.get());
        engine.pending_list.reset();
        engine.fragment_counter = 1;
        int handle = install::s_open_in(run, ctx, b.disk, e, -1);
        install::display_copy_progress(run, ctx, "Decompressing: %s", e->name.c_str());
        install::decompress_file(run, ctx, b.disk, *e, handle);
    } else {
        install::copy_file(run, &ctx, b.disk, e);
    }
}

void begin_library(run::Run& run, int fd, ScriptContext& ctx, BlockState& b) {
    install::Engine& engine = install::engine(run);
    if (engine.in_library) syntax_unexpected(run, "%s", "@BEGINLIB");
    OwnedText name = run.tokens->get_fname(ctx, fd);
    if (!name || !*name.c_str()) syntax_expected(run, "%s", "a library filename");
    std::string upper = name.c_str();
    for (char& c : upper) c = char(dos::dos_toupper((unsigned char)c));
    std::string directory, base, extension;
    install::split_path(upper, nullptr, &directory, &base, &extension);
    if (extension.empty()) extension = "RED";
    std::string full = directory + base + "." + extension;
    EntryPtr lib = new_entry(*run.mem, "get_disk");
    auto* text = static_cast<char*>(run.mem->s_calloc(uint16_t(full.size() + 1), 1, "get_disk 2"));
    std::memcpy(text, full.c_str(), full.size() + 1);
    lib->name = OwnedText(*run.mem, text);
    lib->set_out_name_to_name();
    lib->overwrite = Overwrite::always;
    lib->kind = EntryKind::library;
    lib->flags.has_crc = true;
    engine.in_library = true;
    FileEntry* library = lib.get();
    if (engine.immediate_disk) {
        engine.library_handle = install::s_open_in(run, ctx, b.disk, library, -1);
        b.library = library;
        b.unlinked_library = std::move(lib);
        return;
    }
    link_entry(b, std::move(lib));
    b.library = library;
    b.first_member = true;
}

void end_library(run::Run& run, ScriptContext& ctx, BlockState& b) {
    install::Engine& engine = install::engine(run);
    if (!engine.in_library) syntax_unexpected(run, "%s", "@ENDLIB");
    if (engine.immediate_disk) {
        install::flushram(run, ctx, engine.pending_list.get());
        engine.pending_list.reset();
        install::copy_file(run, nullptr, nullptr, nullptr);
        if (engine.library_handle != -1)
            install::s_close(run, engine.library_handle, b.library ? b.library->name.c_str() : "");
        engine.library_handle = -1;
        if (b.library_linked)
            b.previous = b.library;
        else
            b.unlinked_library.reset();
        b.library_linked = false;
    } else {
        b.previous = b.library;
    }
    b.library = nullptr;
    b.first_member = false;
    engine.in_library = false;
}

void start_block(run::Run& run, ScriptContext& ctx) {
    install::Engine& engine = install::engine(run);
    engine.ctx = &ctx;
    engine.label_missing = true;
    engine.immediate_disk = false;
    engine.block = BlockState{};
    engine.block.disk = append_disk(run, ctx);
}

void end_disk(run::Run& run, ScriptContext& ctx, BlockState& b) {
    install::Engine& engine = install::engine(run);
    if (engine.in_library) syntax_expected(run, "%s", "@ENDLIB");
    if (engine.label_missing) syntax_expected(run, "%s", "@LABEL");
    if (engine.immediate_disk) {
        install::flushram(run, ctx, engine.pending_list.get());
        engine.pending_list.reset();
        // Files kept for later (met while a split file was restored) keep their disk in the plan.
        if (!b.disk->files) {
            remove_disk(ctx, b.disk);
            b.disk = nullptr;
        }
    }
    engine.immediate_disk = false;
}

// A file met while a split file waits for its next part cannot be installed now (the
// decompressor is busy and the library may be closed): it joins the plan, to be installed
// after the script like the files of a disk that was not in the drive.
void continuation_entry(run::Run& run, ScriptContext& ctx, BlockState& b, EntryPtr e) {
    if (install::engine(run).in_library && b.library && !b.library_linked) {
        link_entry(b, std::move(b.unlinked_library));
        b.first_member = true;
        b.library_linked = true;
    }
    add_to_plan(run, ctx, b, std::move(e));
}

// The lines both disk block readers treat alike: libraries, display blocks in a disk being
// installed, and statements; the end of the script inside the block is an error.
void other_disk_line(run::Run& run, int fd, ScriptContext& ctx, BlockState& b, Token t) {
    install::Engine& engine = install::engine(run);
    script::Cursor at{run, fd, ctx};
    switch (t) {
    case tok::beginlib: begin_library(run, fd, ctx, b); break;
    case tok::endlib: end_library(run, ctx, b); break;
    case tok::display:
        if (!engine.immediate_disk) syntax_unexpected(run, "%s", "@DISPLAY");
        display_block(at);
        break;
    case tok::end_of_script: syntax_unexpected(run, "%s", "EOF inside @DefineDisk block");
    default:
        if (execute_verb(at, t, 0)) break;
        if (!script::conditional_statement(at, t)) syntax_unexpected(run, "%s", run.tokens->text());
    }
}

}  // namespace

void disk_block(run::Run& run, int fd, ScriptContext& ctx) {
    install::Engine& engine = install::engine(run);
    Tokenizer& tokens = *run.tokens;
    start_block(run, ctx);
    BlockState& b = engine.block;
    for (;;) {
        Token t = tokens.get_token(fd, ctx);
        switch (t) {
        case tok::label: read_label(run, fd, ctx, b); break;
        case tok::file: {
            EntryPtr e = get_file(run, fd, ctx);
            if (!e) break;
            if (engine.immediate_disk) {
                install_now(run, ctx, b, std::move(e));
            } else {
                add_to_plan(run, ctx, b, std::move(e));
            }
            break;
        }
        case tok::enddisk: end_disk(run, ctx, b); return;
        case tok::goto_:
            tokens.unget_token(t);
            run.interp->pending_jump = true;
            return;
        default: other_disk_line(run, fd, ctx, b, t);
        }
    }
}

EntryPtr continue_disk_block(run::Run& run, int fd, ScriptContext& ctx, int& handle) {
    install::Engine& engine = install::engine(run);
    Tokenizer& tokens = *run.tokens;
    BlockState& b = engine.block;
    handle = -1;
    bool next_disk = false;  // reading the block of the disk the split file continues on
    for (;;) {
        Token t = tokens.get_token(fd, ctx);
        switch (t) {
        case tok::label:
            read_label(run, fd, ctx, b);
            if (next_disk && !engine.immediate_disk) {
                install::new_in_disk(run, ctx, b.disk->label.c_str());
                engine.immediate_disk = true;
            }
            break;
        case tok::file: {
            EntryPtr e = get_file(run, fd, ctx);
            if (!e) break;
            if (next_disk && engine.in_library && engine.immediate_disk) {
                handle = engine.library_handle;
                return e;
            }
            if (engine.immediate_disk) {
                continuation_entry(run, ctx, b, std::move(e));
            } else {
                add_to_plan(run, ctx, b, std::move(e));
            }
            break;
        }
        case tok::enddisk:
            end_disk(run, ctx, b);
            if (script::Cursor at{run, fd, ctx}; !resume_statements(at)) return EntryPtr();
            start_block(run, ctx);
            next_disk = true;
            break;
        default: other_disk_line(run, fd, ctx, b, t);
        }
    }
}

}  // namespace kaplore::statements
