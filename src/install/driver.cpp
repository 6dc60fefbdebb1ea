/*
 * Carries out the installation plan, disk by disk and entry by entry. Uncompressed files go
 * through copy_file, which puts a working copy on the pending list and reads the bytes into the
 * engine's RAM buffer; flushram writes them out when the buffer runs low, the output disk changes
 * or the last entry is reached. Compressed entries first flush that list and then go to
 * decompress_file. The open input handle is passed from call to call and also held by the engine's
 * input, and the two must agree, with -1 for none. install sets up the engine and buffer and
 * checks the space before the first file is read.
 */
#include "install/driver.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "dos/machine.hpp"
#include "install/cut_short.hpp"
#include "install/disks.hpp"
#include "install/drive_table.hpp"
#include "install/engine.hpp"
#include "install/fileutil.hpp"
#include "install/libraries.hpp"
#include "install/outpath.hpp"
#include "install/output.hpp"
#include "install/plan_notes.hpp"
#include "install/verify.hpp"
#include "run/answers.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "ui/ui.hpp"

namespace kaplore::install {

namespace {

using script::DiskDef;
using script::EntryKind;
using script::EntryPtr;
using script::FileEntry;

// The most one read asks for. With enough room, a file of 150,000 bytes is read as 61,440, 61,440
// and 27,120.
constexpr std::size_t read_chunk = 61440;
constexpr int colon_column = 14;

void flush_all(run::Run& run, script::ScriptContext& ctx) {
    RamBuffer& ram = engine(run).ram();
    // The list is written before it is dropped, and the buffer rewound last, as the pending
    // entries refer to bytes in it.
    flushram(run, ctx, ram.pending());
    ram.keep_only();
    ram.rewind();
}

// Flushes while `r` is still being read: the list becomes `r` alone unless it is complete.
void flush_during_read(run::Run& run, script::ScriptContext& ctx, FileEntry* r) {
    RamBuffer& ram = engine(run).ram();
    flushram(run, ctx, ram.pending());
    ram.keep_only(r);
    // An unfinished file goes on at the start of the rewound buffer, so its ram_data must move
    // there; the old position no longer holds its next bytes.
    if (r->flags.done())
        ram.retire_pending();
    else
        r->ram_data = ram.start();
    ram.rewind();
}

// The pending list holds working copies: the entry's fields, views of its texts. A library's
// members go with its copy while the library is opened; copy_file gives them back.
FileEntry* append_copy(run::Run& run, FileEntry& e) {
    RamBuffer& ram = engine(run).ram();
    ram.release_finished();
    EntryPtr copy = script::new_entry(*run.mem, ram.pending() ? "copy 2" : "copy 1");
    copy->copy_fields(e);
    // The copy only views the name and output texts, so the plan entry must outlive it.
    copy->name = script::EntryText::view_of(e.name);
    copy->out = e.out.view();
    if (e.kind == EntryKind::library) copy->members = std::move(e.members);
    return ram.add_pending(std::move(copy));
}

// The pending files all go to one output disk: a file for another one writes them out first.
void change_output_disk(run::Run& run, script::ScriptContext& ctx, const FileEntry& e) {
    RamBuffer& ram = engine(run).ram();
    // Files for a drive treated as fixed, or without a label, need no grouping by disk.
    if (run.drive_table->treated_as_fixed(ctx, output_drive(ctx, e)) || !e.out_label) return;
    if (ram.pending() && ram.output_label() != e.out_label) {
        flush_all(run, ctx);
        ram.set_output_label(e.out_label);
    } else if (ram.output_label().empty()) {
        ram.set_output_label(e.out_label);
    }
}

// A file that ends before its recorded size would be read for ever.
[[noreturn]] void script_short_file(run::Run& run, FileEntry* r) {
    script::fatal_error(run, "Unexpected end of input file: %s", r->name.c_str());
}

void read_into_buffer(run::Run& run, script::ScriptContext& ctx, FileEntry* r) {
    Engine& engine = install::engine(run);
    RamBuffer& ram = engine.ram();
    bool shown = false;
    // Each turn either reads bytes or flushes to make room. The loop ends when bytes_read reaches
    // stored_size, so a file of size 0 is not read at all.
    while (uint32_t(r->bytes_read) < r->stored_size) {
        poll_escape(run);
        std::size_t chunk = read_chunk;
        std::size_t rest = r->stored_size - uint32_t(r->bytes_read);
        std::size_t room = ram.room();
        // When the rest does not fit, 10 bytes of the buffer stay unused: with 50,000 bytes left
        // and room for 30,000, 29,990 are read. Room of 10 or less gives 0, which leads to a flush
        // and another try.
        if (room < rest) rest = room > 10 ? room - 10 : 0;
        chunk = std::min(chunk, rest);
        if (chunk == 0) {
            flush_during_read(run, ctx, r);
            continue;
        }
        long got = s_read(run, engine.input().handle(), ram.end(), chunk);
        // Both end of file and a read error stop the run, since bytes_read would not advance.
        if (got <= 0) script_short_file(run, r);
        if ((r->flags.has_crc || (ctx.flags & script::ctx_flags::verify)) && !shown) {
            display_copy_progress(run, ctx, "Verifying: %s", r->name.c_str());
            shown = true;
        }
        ram.filled(std::size_t(got));
        r->data_offset += int32_t(got);
        r->bytes_read += int32_t(got);
        // A flush may also follow the last chunk; the file can then be complete, a case
        // flush_during_read handles.
        if (ram.low()) flush_during_read(run, ctx, r);
    }
}

// Such a library normally leaves copy_file before its flush at the end, so the file ahead of it
// has to be treated as the last one.
bool successor_is_empty_library(const FileEntry& e) {
    return e.next && e.next->kind == EntryKind::library && !e.next->members && !e.next->next;
}

void close_library(run::Run& run, int& handle, bool& library_open, const char* context) {
    if (library_open && handle != -1) s_close(run, handle, context);
    // The call without a context makes the engine's input forget its handle, so the closed file is
    // not used again.
    copy_file(run, nullptr, nullptr, nullptr);
    handle = -1;
    library_open = false;
}

void decompress_entry(run::Run& run, script::ScriptContext& ctx, DiskDef* disk, FileEntry* e, int& handle) {
    Engine& engine = install::engine(run);
    flush_all(run, ctx);
    // A member is read from the library already open, so its handle is passed on; any other entry
    // starts with -1.
    handle = s_open_in(run, ctx, disk, e, e->kind == EntryKind::member ? handle : -1);
    display_copy_progress(run, ctx, "Decompressing: %s", e->name.c_str());
    decompress_file(run, ctx, disk, *e, handle);
    if (e->kind != EntryKind::member) {
        handle = -1;
    } else if (engine.split().handle() != handle) {
        // The file went on to another disk: that disk's library was its last input.
        if (engine.split().handle() != -1) s_close(run, engine.split().handle(), e->name.c_str());
        engine.split().fragment_closed();
        handle = -1;
        engine.input().forget();
    }
}

// A library whose members were all restored as parts of a split file needs no disk change.
bool nothing_left(const FileEntry& library) {
    // An empty library is not finished by this test, so it still reaches copy_file.
    if (!library.members) return false;
    for (const FileEntry* m = library.members.get(); m; m = m->next.get())
        if (!m->flags.done()) return false;
    return true;
}

void install_library(run::Run& run, script::ScriptContext& ctx, DiskDef* disk, FileEntry* e, int& handle,
                     bool& library_open) {
    Engine& engine = install::engine(run);
    if (nothing_left(*e)) return;
    engine.input().read_members_of(e);
    // copy_file opens the library and hands its members back to e, so the member list can be
    // walked only after this call.
    handle = copy_file(run, &ctx, disk, e);
    library_open = e->members && handle != -1;
    for (FileEntry* m = e->members.get(); m; m = m->next.get()) {
        if (m->flags.done()) continue;
        if (m->flags.compressed) {
            decompress_entry(run, ctx, disk, m, handle);
        } else {
            // A decompressed member may have changed or dropped the handle, so the engine's input
            // is set to the current one before the next read.
            engine.input().use(handle);
            handle = copy_file(run, &ctx, disk, m);
            flushram(run, ctx, engine.ram().pending());
        }
        // The handle can be -1 after a member, for instance when copy_file closed the library
        // after the last one. Following it here keeps close_library from closing it twice.
        library_open = handle != -1;
    }
    engine.input().read_members_of(nullptr);
}

// A line that names one output file's fate: one progress line each.
bool file_event(const std::string& line) {
    for (const char* verb : {"Writing:", "Appending:", "Skipping:"})
        if (line.rfind(verb, 0) == 0) return true;
    return false;
}

// The log takes the line unless `logged` is false; a line it takes waits while the engine
// holds the log (the file it is about is not in place yet).
void show_progress(run::Run& run, script::ScriptContext& ctx, std::string_view said, bool logged) {
    if ((ctx.flags & script::ctx_flags::terse) && !run.answers) return;
    if (run.answers) {
        std::string line(said);
        bool event = file_event(line);
        // A held line counts as no longer to be logged, so note() does not get it now; if it is a
        // file event, the progress callback still hears of it at once.
        if (std::vector<std::string>* held = engine(run).output().held_log(); logged && held) {
            held->push_back(line);
            logged = false;
        }
        if (logged)
            run.answers->note(line, event);
        else if (event && run.answers->progress)
            run.answers->progress(line);
    }
    if (ctx.flags & script::ctx_flags::terse) return;
    auto colon = said.find(':');
    // The indent puts the colons under each other in column 14, counted from 0: "Reading:" has its
    // colon at 7 and gets 7 spaces, "Decompressing:" has it at 13 and gets 1. A line with no
    // colon, or one further right, is not indented.
    std::size_t indent = colon != std::string_view::npos && colon <= 13 ? std::size_t(colon_column) - colon : 0;
    std::string text;
    text.reserve(indent + said.size() + 1);
    text.append(indent, ' ').append(said) += '\n';
    run.ui->con_puts(text);
}

}  // namespace

void display_copy_progress(run::Run& run, script::ScriptContext& ctx, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 255 characters plus the final zero.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    show_progress(run, ctx, buffer, true);
}

void display_unlogged_progress(run::Run& run, script::ScriptContext& ctx, const std::string& line) {
    // The same 255-character limit as in display_copy_progress, so both kinds of line are cut
    // alike.
    show_progress(run, ctx, std::string_view(line).substr(0, 255), false);
}

void write_out_pending(run::Run& run, script::ScriptContext& ctx) {
    RamBuffer& ram = engine(run).ram();
    flushram(run, ctx, ram.pending());
    ram.forget_pending();
}

void poll_escape(run::Run& run) {
    if (!run.machine.keyboard().key_available()) return;
    ui::Ui& ui = *run.ui;
    int key = ui.get_key();
    // Function and arrow keys arrive as 0 followed by a second code, which is taken here so that
    // the next poll does not read it as a key of its own.
    if (key == 0) {
        ui.get_key();
        return;
    }
    if (key != 27) return;
    ui.wputs(ui::verify_window, "Abort the installation (Y/N)?");
    if (ui.ask_yes_no(ui::verify_window)) ui.execution_terminated();
}

// Returns the input handle the next call may go on with, or -1 when none is open. A flush is not
// certain on return: the file may still be waiting in the buffer.
int copy_file(run::Run& run, script::ScriptContext* ctx, DiskDef* disk, FileEntry* e) {
    Engine& engine = install::engine(run);
    DriverInput& input = engine.input();
    if (!ctx) {
        input.forget();
        return -1;
    }
    BlockInput& block = engine.block_input();
    // This comes before the entry joins the pending list; otherwise a flush for the previous disk
    // would include it.
    change_output_disk(run, *ctx, *e);
    FileEntry* r = append_copy(run, *e);
    std::string display = distribution_dir(run, *ctx).substr(0, 2) + "\\" + r->name.c_str();
    if (!block.immediate() && r->kind == EntryKind::library && !r->members) return input.handle();
    if (block.immediate() && r->kind == EntryKind::member)
        input.use(block.library_handle());
    else
        input.use(s_open_in(run, *ctx, disk, r, input.handle()));
    if (r->kind == EntryKind::library) {
        // append_copy moved the members into the working copy; without this the plan's library
        // would be left empty. The early return above loses nothing, as it is taken for a library
        // without members.
        e->members = std::move(r->members);
        // In immediate mode the members are read through block.library_handle(), so the handle
        // opened here is not kept.
        if (block.immediate() && input.handle() != -1) {
            s_close(run, input.handle(), r->out_name() ? r->out_name() : r->name.c_str());
            input.forget();
        }
        return input.handle();
    }
    note_source(run, *r, disk);
    r->bytes_written = r->bytes_read = 0;
    RamBuffer& ram = engine.ram();
    // Set before reading, while the end of the buffer is still where the file's first byte will
    // go.
    if (r->stored_size > 0) r->ram_data = ram.end();
    if (r->kind == EntryKind::member)
        display_copy_progress(run, *ctx, "Reading: Library File --> %s", r->name.c_str());
    else
        display_copy_progress(run, *ctx, "Reading: %s", display.c_str());
    // Checked before anything is written; a skipped file's bytes are still read to stay in step.
    if (stored_sizes_differ(*r)) report_damage(run, *ctx, *r);
    {
        CutShort taken_back([&] { abandon_output(run, *ctx, *r); });  // the part written in earlier flushes
        read_into_buffer(run, *ctx, r);
    }
    // A library stays open while another member follows. In immediate mode a member's handle is
    // the block input's own, so it is not closed here either.
    bool keep_open = r->kind == EntryKind::member && (e->next || block.immediate());
    if (!keep_open && input.handle() != -1) {
        s_close(run, input.handle(), r->name.c_str());
        input.forget();
    }
    if (!e->next || successor_is_empty_library(*e) || ram.low()) {
        flushram(run, *ctx, ram.pending());
        // The buffer is reused only if the flush finished this file; an unfinished one still needs
        // its bytes.
        if (r->flags.done()) {
            ram.keep_only();
            ram.rewind();
        }
    }
    return input.handle();
}

void install(run::Run& run, script::ScriptContext& ctx) {
    Engine& engine = install::engine(run);
    engine.serve(ctx);
    allocate_ram_buffer(run);
    // Ends the run if a checked drive lacks room, before any file is written.
    run.drive_table->check_space(ctx);
    int handle = -1;
    bool library_open = false;
    for (DiskDef* disk = ctx.disks.get(); disk; disk = disk->next.get()) {
        for (FileEntry* e = disk->files.get(); e; e = e->next.get()) {
            // An entry can be finished before its turn, for instance as part of a split file.
            if (e->flags.done()) continue;
            if (e->flags.compressed) {
                if (library_open) close_library(run, handle, library_open, "install 1");
                decompress_entry(run, ctx, disk, e, handle);
            } else if (e->kind == EntryKind::plain && !e->members) {
                if (library_open) close_library(run, handle, library_open, "install 1");
                // A plain file has its own input file, so a handle left from an earlier entry must
                // not be offered to the open call.
                engine.input().forget();
                handle = copy_file(run, &ctx, disk, e);
            } else {
                if (library_open) close_library(run, handle, library_open, "install 1");
                install_library(run, ctx, disk, e, handle, library_open);
            }
        }
        // No library stays open across a change of distribution disk.
        if (library_open) close_library(run, handle, library_open, "install 2");
    }
    // Writes what the last entries left in the buffer, as not every path through the loop ends in
    // a flush.
    flush_all(run, ctx);
}

}  // namespace kaplore::install
