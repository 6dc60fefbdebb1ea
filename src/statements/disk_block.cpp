/*
 * Reads the disk blocks of a script and either collects their files in a plan for later or
 * installs each file as it is read. The label decides: if it matches the disk in the drive,
 * immediate mode is switched on until the block ends. disk_block reads a block from its start,
 * while continue_disk_block carries on from wherever reading stopped when a split file needs its
 * next part, and may run into following blocks. Both share one BlockState, which remembers the
 * current disk, the open library and the place where the next entry is linked.
 */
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

// Appends at the tail, so the plan keeps the disks in script order. The list owns the disk; the
// returned pointer is borrowed and dies with remove_disk.
DiskDef* append_disk(run::Run& run, ScriptContext& ctx) {
    DiskPtr disk = new_disk(*run.mem, "get_disk disk");
    DiskPtr* tail = &ctx.disks;
    while (*tail) tail = &(*tail)->next;
    *tail = std::move(disk);
    return tail->get();
}

void remove_disk(ScriptContext& ctx, DiskDef* disk) {
    // Walks the links rather than the nodes, so the first disk needs no special case. The node is
    // moved out before its successor takes the slot, and is released only once the list is whole
    // again.
    for (DiskPtr* at = &ctx.disks; *at; at = &(*at)->next) {
        if (at->get() == disk) {
            DiskPtr removed = std::move(*at);
            *at = std::move(removed->next);
            return;
        }
    }
}

// Adds the entry's size to what its output drive (or output-disk label) must take.
void count_size(run::Run& run, ScriptContext& ctx, FileEntry& e) {
    // With a total given by @Requires nothing is added up here, and an entry that brings its own
    // size is an error.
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
    // The drive's current label is the default, and an entry's own label replaces it when a record
    // of that name exists. Without an entry label the loop does not run; without any record the
    // size falls to the drive itself.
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
    // Counted first, because link takes the entry over and leaves e empty.
    count_size(run, ctx, *e);
    b.link(std::move(e));
}

// Reads on to @ENDDISK without executing, then returns to where the block's lines begin.
void count_pass(Cursor& at) {
    // The start position is kept in the COMPLETIONTAG variable: file offset, line number and the
    // reader's remaining count. All three are needed to go back.
    Reader& reader = at.reader();
    vars::Variable* tag = script::require_variable(at.run, at.ctx, "COMPLETIONTAG");
    tag->int_value = reader.script_tell(at.fd);
    tag->label_line = reader.line_number;
    tag->label_remaining = reader.remaining;
    for (;;) {
        // Tokens are only read, so conditionals are not evaluated and the first @ENDDISK met ends
        // the pass, even one inside a branch that would not run.
        Token t = at.tokens().get_token(at);
        if (t == tok::end_of_script) syntax_unexpected(at.run, "%s", "EOF inside @DefineDisk block");
        if (t == tok::enddisk) break;
    }
    install::s_seek(at.run, at.fd, tag->int_value, 0, "The KAPLORE script");
    // The reset comes before the two counters are put back, so it cannot disturb them. A token
    // still pushed back would belong to the old position and is dropped.
    reader.reader_reset();
    at.tokens().clear_pushed_token();
    reader.line_number = tag->label_line;
    reader.remaining = tag->label_remaining;
}

void read_label(Cursor& at, BlockState& b) {
    at.tokens().expect(at.fd, "=");
    OwnedText label = at.tokens().get_str(at);
    DiskDef& disk = *b.disk();
    disk.label.reset();
    disk.label = OwnedText(*at.run.mem, at.run.mem->s_strdup(label.c_str()));
    Interpreter& interp = *at.run.interp;
    // Only the first label that is not empty is kept here; later disks leave it alone.
    if (!*interp.disk_label.c_str()) interp.disk_label = OwnedText::copy(*at.run.mem, label.c_str());
    // Noted before the early returns below, since end_disk demands a label in both modes.
    b.label_read();
    if (!immediate_mode(at.run, at.ctx)) return;
    std::string on_disk;
    // Immediate mode needs @IMMEDIATE to be nonzero, an id read from the distribution directory
    // and a match with the label ignoring case. If one fails, the block's files go to the plan.
    if (install::read_disk_id(at.run, install::distribution_dir(at.run, at.ctx), nullptr, nullptr, &on_disk) != 1) return;
    if (!equal_ignoring_case(on_disk, disk.label.c_str())) return;
    install::engine(at.run).block_input().enter_immediate();
    if (script::require_variable(at.run, at.ctx, "@COMPLETIONBAR")->int_value != 0) count_pass(at);
}

// Immediate mode: a file of the disk in the drive is installed as it is read.
// The entry is released when it has been installed.
void install_now(run::Run& run, ScriptContext& ctx, BlockState& b, EntryPtr entry) {
    FileEntry* e = entry.get();
    // Members of a library are read through the one handle begin_library opened; files outside it
    // are decompressed or copied one by one.
    if (disk_block_reader(run).in_library() && b.library()) {
        int library = install::engine(run).block_input().library_handle();
        install::s_openin(run, ctx, *e, library, b.library()->name.c_str());
    } else if (e->flags.compressed) {
        install::write_out_pending(run, ctx);
        int handle = install::s_open_in(run, ctx, b.disk(), e, -1);
        install::display_copy_progress(run, ctx, "Decompressing: %s", e->name.c_str());
        install::decompress_file(run, ctx, b.disk(), *e, handle);
    } else {
        install::copy_file(run, &ctx, b.disk(), e);
    }
}

void begin_library(Cursor& at, BlockState& b) {
    DiskBlockReader& reader = disk_block_reader(at.run);
    install::BlockInput& input = install::engine(at.run).block_input();
    // Libraries do not nest: one must be closed before the next begins.
    if (reader.in_library()) syntax_unexpected(at.run, "%s", "@BEGINLIB");
    OwnedText name = at.tokens().get_fname(at);
    if (!name || !*name.c_str()) syntax_expected(at.run, "%s", "a library filename");
    std::string upper = name.c_str();
    for (char& c : upper) c = char(dos::dos_toupper((unsigned char)c));
    std::string directory, base, extension;
    install::split_path(upper, nullptr, &directory, &base, &extension);
    // The name is upper case by now and gets RED only if it has no extension: "tools" becomes
    // "TOOLS.RED", "tools.abc" becomes "TOOLS.ABC".
    if (extension.empty()) extension = "RED";
    std::string full = directory + base + "." + extension;
    EntryPtr lib = new_entry(*at.run.mem, "get_disk");
    auto* text = static_cast<char*>(at.run.mem->s_calloc(uint16_t(full.size() + 1), 1, "get_disk 2"));
    std::memcpy(text, full.c_str(), full.size() + 1);
    lib->name = OwnedText(*at.run.mem, text);
    lib->set_out_name_to_name();
    lib->overwrite = Overwrite::always;
    lib->kind = EntryKind::library;
    lib->flags.has_crc = true;
    reader.enter_library();
    // Moving lib hands over ownership but leaves the entry where it is, so this pointer still
    // serves for library_begun below.
    FileEntry* library = lib.get();
    // In immediate mode the library is opened at once and its entry held outside the plan;
    // otherwise the entry is linked into the plan and nothing is opened.
    if (input.immediate()) {
        input.library_opened(install::s_open_in(at.run, at.ctx, b.disk(), library, -1));
        b.hold_library(std::move(lib));
    } else {
        b.begin_library(std::move(lib));
    }
    input.library_begun(*library);
}

void end_library(run::Run& run, ScriptContext& ctx, BlockState& b) {
    DiskBlockReader& reader = disk_block_reader(run);
    install::BlockInput& input = install::engine(run).block_input();
    if (!reader.in_library()) syntax_unexpected(run, "%s", "@ENDLIB");
    if (input.immediate()) {
        // Output still pending is written before the library's handle is closed.
        install::write_out_pending(run, ctx);
        install::copy_file(run, nullptr, nullptr, nullptr);
        if (input.library_handle() != -1)
            install::s_close(run, input.library_handle(), b.library() ? b.library()->name.c_str() : "");
        input.library_closed();
    }
    // Comes after the close, which still needs the library's name: this call may release the
    // entry.
    b.end_library(input.immediate());
    input.library_ended();
    reader.leave_library();
}

void start_block(run::Run& run, ScriptContext& ctx) {
    install::Engine& engine = install::engine(run);
    engine.serve(ctx);
    engine.block_input().next_block();
    BlockState& b = disk_block_reader(run).block();
    // The state is cleared before the new disk is set, so nothing of the previous block, such as
    // its link position, carries over.
    b.restart();
    b.set_disk(append_disk(run, ctx));
}

void end_disk(run::Run& run, ScriptContext& ctx, BlockState& b) {
    install::BlockInput& input = install::engine(run).block_input();
    if (disk_block_reader(run).in_library()) syntax_expected(run, "%s", "@ENDLIB");
    if (b.label_missing()) syntax_expected(run, "%s", "@LABEL");
    if (input.immediate()) {
        install::write_out_pending(run, ctx);
        // Files kept for later (met while a split file was restored) keep their disk in the plan.
        if (!b.disk()->files) {
            remove_disk(ctx, b.disk());
            // The disk has just been released, so the block state must not keep pointing at it.
            b.drop_disk();
        }
    }
    // Done in both modes, so the next block starts undecided until its own label is read.
    input.leave_immediate();
}

// A file met while a split file waits for its next part cannot be installed now (the
// decompressor is busy and the library may be closed): it joins the plan, to be installed
// after the script like the files of a disk that was not in the drive.
void continuation_entry(run::Run& run, ScriptContext& ctx, BlockState& b, EntryPtr e) {
    // The library entry must be in the plan before its first member, as link hangs the member
    // below it.
    if (disk_block_reader(run).in_library()) b.join_held_library();
    add_to_plan(run, ctx, b, std::move(e));
}

// The lines both disk block readers treat alike: libraries, display blocks in a disk being
// installed, and statements; the end of the script inside the block is an error.
void other_disk_line(Cursor& at, BlockState& b, Token t) {
    switch (t) {
    case tok::beginlib: begin_library(at, b); break;
    case tok::endlib: end_library(at.run, at.ctx, b); break;
    case tok::display:
        // Text is shown only while the disk is being installed; in a block that is merely planned
        // @DISPLAY is an error.
        if (!install::engine(at.run).block_input().immediate()) syntax_unexpected(at.run, "%s", "@DISPLAY");
        display_block(at);
        break;
    case tok::end_of_script: syntax_unexpected(at.run, "%s", "EOF inside @DefineDisk block");
    default:
        // Verbs are tried first, then conditionals; a token neither accepts is reported with its
        // text.
        if (execute_verb(at, t, 0)) break;
        if (!script::conditional_statement(at, t)) syntax_unexpected(at.run, "%s", at.tokens().text());
    }
}

}  // namespace

void disk_block(Cursor& at) {
    install::BlockInput& input = install::engine(at.run).block_input();
    Tokenizer& tokens = at.tokens();
    start_block(at.run, at.ctx);
    BlockState& b = disk_block_reader(at.run).block();
    for (;;) {
        Token t = tokens.get_token(at);
        switch (t) {
        case tok::label: read_label(at, b); break;
        case tok::file: {
            EntryPtr e = get_file(at);
            // get_file may give no entry; then there is nothing to install or count.
            if (!e) break;
            if (input.immediate()) {
                install_now(at.run, at.ctx, b, std::move(e));
            } else {
                add_to_plan(at.run, at.ctx, b, std::move(e));
            }
            break;
        }
        case tok::enddisk: end_disk(at.run, at.ctx, b); return;
        case tok::goto_:
            // The jump is not made here: the token goes back, the flag is set and the block is
            // left without running end_disk.
            tokens.unget_token(t);
            at.run.interp->pending_jump = true;
            return;
        default: other_disk_line(at, b, t);
        }
    }
}

// Finishes the current block first, planning its files, and then searches the following ones. It
// returns the first library member met there, with the open library's handle, or an empty entry
// when resume_statements returns false. In that case handle stays -1.
EntryPtr continue_disk_block(Cursor& at, int& handle) {
    install::BlockInput& input = install::engine(at.run).block_input();
    DiskBlockReader& reader = disk_block_reader(at.run);
    Tokenizer& tokens = at.tokens();
    BlockState& b = reader.block();
    handle = -1;
    bool next_disk = false;  // reading the block of the disk the split file continues on
    for (;;) {
        Token t = tokens.get_token(at);
        switch (t) {
        case tok::label:
            read_label(at, b);
            // The split file has to go on from this disk, so if read_label did not find it in the
            // drive, new_in_disk is called with the label and immediate mode is switched on
            // anyway. A library that follows is then opened, not just planned.
            if (next_disk && !input.immediate()) {
                install::new_in_disk(at.run, at.ctx, b.disk()->label.c_str());
                input.enter_immediate();
            }
            break;
        case tok::file: {
            EntryPtr e = get_file(at);
            if (!e) break;
            if (next_disk && reader.in_library() && input.immediate()) {
                handle = input.library_handle();
                // The entry goes to the caller without being linked or counted.
                return e;
            }
            if (input.immediate()) {
                continuation_entry(at.run, at.ctx, b, std::move(e));
            } else {
                add_to_plan(at.run, at.ctx, b, std::move(e));
            }
            break;
        }
        case tok::enddisk:
            end_disk(at.run, at.ctx, b);
            if (!resume_statements(at)) return EntryPtr();
            start_block(at.run, at.ctx);
            // From here on the labels and library members belong to a disk that may hold the next
            // part.
            next_disk = true;
            break;
        default: other_disk_line(at, b, t);
        }
    }
}

// The entry goes below the library if it is the first member, else after the previous entry, else
// to the head of the disk's list. File A, library L with B and C, then file D give the disk list
// A, L, D and the member list B, C.
void BlockState::link(EntryPtr e) {
    FileEntry* linked = e.get();
    if (first_member_ && library_)
        library_->members = std::move(e);
    else if (previous_)
        previous_->next = std::move(e);
    else
        disk_->files = std::move(e);
    first_member_ = false;
    previous_ = linked;
}

void BlockState::begin_library(EntryPtr library) {
    FileEntry* opened = library.get();
    link(std::move(library));
    library_ = opened;
    // Set after link, which clears it; the next entry then becomes the library's first member.
    first_member_ = true;
}

// The library is owned here and not by the plan, so it disappears at @ENDLIB unless
// join_held_library links it first.
void BlockState::hold_library(EntryPtr library) {
    library_ = library.get();
    held_library_ = std::move(library);
}

void BlockState::join_held_library() {
    // Later members find the library already linked and change nothing, so it enters the plan
    // once.
    if (!library_ || library_linked_) return;
    link(std::move(held_library_));
    first_member_ = true;
    library_linked_ = true;
}

// If the library is in the plan, the next file must follow the library itself and not its last
// member. A library that was only held is released, and the link position stays as it was.
void BlockState::end_library(bool immediate) {
    if (!immediate) {
        previous_ = library_;
    } else {
        if (library_linked_)
            previous_ = library_;
        else
            held_library_.reset();
        library_linked_ = false;
    }
    // Must be cleared, as the entry may just have been released.
    library_ = nullptr;
    first_member_ = false;
}

// Hands the label out once: a second call gives null until a new one is set.
const char* DiskBlockReader::take_carried_label() {
    const char* label = carried_label_;
    carried_label_ = nullptr;
    return label;
}

DiskBlockReader& disk_block_reader(run::Run& run) {
    return *run.disk_blocks;
}

}  // namespace kaplore::statements
