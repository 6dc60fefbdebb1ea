#include "install/libraries.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/machine.hpp"
#include "dos/text.hpp"
#include "install/continuation.hpp"
#include "install/disks.hpp"
#include "install/driver.hpp"
#include "install/engine.hpp"
#include "install/fileutil.hpp"
#include "format/library.hpp"
#include "install/output.hpp"
#include "install/paths.hpp"
#include "install/plan_notes.hpp"
#include "install/verify.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/interpreter.hpp"
#include "script/plan.hpp"
#include "ui/ui.hpp"

namespace kaplore::install {

namespace {

using script::EntryKind;
using script::EntryPtr;
using script::FileEntry;
using script::OwnedText;

// The copy lives in the run's own memory and the returned OwnedText holds it. The allocation count
// is 16 bits wide, so the text with its closing NUL must fit in 65535 bytes.
OwnedText copy_text(run::Run& run, const std::string& text, const char* tag) {
    char* copy = static_cast<char*>(run.mem->s_calloc(uint16_t(text.size() + 1), 1, tag));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return OwnedText(*run.mem, copy);
}

int read_header(run::Run& run, int handle, format::SubfileHeader& h, const char* context) {
    format::ChunkReader read = [&run](int fd, void* buffer, std::size_t count) {
        long got = s_read(run, fd, buffer, count);  // a hardware failure asks Retry or Abort
        return got < 0 ? std::size_t(0) : std::size_t(got);
    };
    return format::read_subfile_header(handle, h, context, read, [&run](const std::string& text) { run.out << text; });
}

std::string subfile_name(const format::SubfileHeader& h) {
    std::string name = h.name;
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

bool same_name(run::Run& run, const char* a, const std::string& b) {
    return a && dos::dos_iequals(a, b, &run.machine.codepage());
}

// A wildcard entry against a stored name, both upper-cased in the machine's code page.
bool pattern_matches(run::Run& run, const FileEntry& e, const std::string& name) {
    const dos::Codepage* codepage = &run.machine.codepage();
    return format::match_83_name(dos::dos_upper(e.name.c_str(), codepage), dos::dos_upper(name, codepage));
}

void bind(run::Run& run, FileEntry& e, const format::SubfileHeader& h, uint32_t data_offset) {
    e.date_time = int32_t(h.date_time());
    e.stored_size = h.stored_size;
    e.expanded_size = h.expanded_size;
    e.crc_stored = h.crc_stored;
    e.crc_expanded = h.crc_expanded;
    e.fragment = h.fragment;
    e.flags.last_fragment = h.last_fragment();
    e.technique = h.method();
    e.data_offset = int32_t(data_offset);
    // A member is what its header says, also when a later sub-file of its name rebinds it; a
    // plain file keeps the script's @DECOMPRESS.
    if (e.kind == EntryKind::member)
        e.flags.compressed = h.compressed();
    else if (h.compressed())
        e.flags.compressed = true;
    if (!e.out_name()) e.set_out_name(copy_text(run, subfile_name(h), "s_open_in 3"));
}

// The entry a wildcard member makes for one matching sub-file.
EntryPtr wildcard_match(run::Run& run, const FileEntry& pattern, const format::SubfileHeader& h, uint32_t data_offset) {
    EntryPtr m = script::new_entry(*run.mem, "s_openin");
    m->copy_fields(pattern);
    m->kind = EntryKind::member;
    m->flags.has_crc = true;
    m->flags.wildcard = false;
    std::string name = subfile_name(h);
    m->name = copy_text(run, name, "s_openin 4");
    std::string drive, directory;
    split_path(pattern.out_name() ? pattern.out_name() : "", &drive, &directory, nullptr, nullptr);
    if (pattern.flags.absolute)
        m->set_out_name(copy_text(run, drive + ":" + directory + name, "s_open 6"));
    else if (directory.size() >= 2)
        m->set_out_name(copy_text(run, directory.substr(1) + name, "s_openin 5"));
    else
        m->set_out_name_to_name();
    bind(run, *m, h, data_offset);
    return m;
}

bool is_pattern(const FileEntry& e) { return e.name && has_wildcards(e.name.c_str()); }

// Removes the patterns from the list and releases them.
void drop_patterns(EntryPtr& head) {
    // `at` points to the link that owns the current entry, so the head needs no special case.
    // After a removal it stays put, and two patterns in a row are both caught.
    for (EntryPtr* at = &head; *at;) {
        if (is_pattern(**at)) {
            // The pattern is taken out of its link before its successor is moved in. Its own
            // `next` is then empty, so releasing it does not release the rest of the list.
            EntryPtr pattern = std::move(*at);
            *at = std::move(pattern->next);
        } else {
            at = &(*at)->next;
        }
    }
}

// The headers of a library read a window at a time where that goes unseen (no drive to ask
// for, no fault set on the file): a header not whole and sound in the window is left to
// read_header, which meets whatever is wrong itself. A change of any disk since (a question
// on the way may have let the user swap one) empties the window.
class HeaderWindow {
public:
    HeaderWindow(run::Run& run, int handle, uint32_t length) : run_(run), handle_(handle), length_(length) {}

    bool read(uint32_t pos, format::SubfileHeader& h) {
        if (!holds(pos) || changes() != changes_) refill(pos);
        if (!holds(pos)) return false;
        auto bytes = std::span(bytes_.data() + (pos - start_), format::subfile_header_size);
        return format::decode_subfile_header(bytes, h) == format::HeaderProblem::none;
    }

private:
    bool holds(uint32_t pos) const {
        return pos >= start_ && uint64_t(pos) + format::subfile_header_size <= uint64_t(start_) + filled_;
    }
    uint64_t changes() const {
        uint64_t sum = 0;
        for (int drive = 0; drive < 26; ++drive) sum += run_.machine.disk_changes(drive);
        return sum;
    }
    void refill(uint32_t pos) {
        filled_ = 0;
        changes_ = changes();
        std::size_t count = std::min<std::size_t>(bytes_.size(), pos < length_ ? length_ - pos : 0);
        if (count < format::subfile_header_size || !run_.machine.read_unseen(handle_, pos, bytes_.data(), count))
            return;
        start_ = pos;
        filled_ = count;
    }

    run::Run& run_;
    int handle_;
    uint32_t length_;
    std::array<uint8_t, 8192> bytes_{};
    uint32_t start_ = 0;
    std::size_t filled_ = 0;
    uint64_t changes_ = 0;
};

// Reads the headers of the library open on `handle` from its position to its end, handing
// each with its name and data offset to `on_header`. The handle is left where reading each
// header in turn would leave it.
template <class OnHeader>
void scan_library(run::Run& run, int handle, const char* library_name, OnHeader on_header) {
    uint32_t start = s_seek(run, handle, 0, 1, library_name);
    uint32_t length = s_seek(run, handle, 0, 2, library_name);
    if (length == 0) script::fatal_error(run, "Library file has a length of 0\nLibrary name: %s", library_name);
    uint32_t pos = start;
    s_seek(run, handle, int32_t(pos), 0, library_name);
    HeaderWindow window(run, handle, length);
    for (;;) {
        format::SubfileHeader h;
        bool unseen = window.read(pos, h);
        if (!unseen && read_header(run, handle, h, "s_openin") != 0) break;
        uint32_t data = pos + uint32_t(format::subfile_header_size);
        if (unseen) s_seek(run, handle, int32_t(data), 0, library_name);  // where reading it leaves the handle
        if (!h.known_technique()) break;
        on_header(h, subfile_name(h), data);
        uint64_t next = uint64_t(data) + h.stored_size;
        if (next >= length) break;
        pos = uint32_t(next);
        s_seek(run, handle, int32_t(pos), 0, library_name);
    }
}

// A compressed plain file is a library of its own whose stored name may differ from the name on
// the disk, so it binds to whatever sub-file is there.
bool binds_to(run::Run& run, const FileEntry& e, const std::string& name) {
    return same_name(run, e.name.get(), name) || (e.kind == EntryKind::plain && e.flags.compressed);
}

void check_members_found(run::Run& run, script::ScriptContext& ctx, const FileEntry* e, const char* library_name) {
    char input = distribution_dir(run, ctx)[0];
    // Stops at the first entry that is not a member, so calling it with a plain entry checks
    // nothing; s_open_in makes that check itself.
    for (; e && e->kind == EntryKind::member; e = e->next.get())
        if (e->data_offset == 0)
            script::fatal_error(run, "File expected but not found in library\nFile: %s\nLibrary : %c:\\%s",
                                e->name.c_str(), input, library_name);
}

// The member list indexed for one walk: each entry with its place in the list, the named
// entries by their upper-cased name, the patterns, and the entries that bind every header. A
// header then touches only the entries it can bind or match, handled in list order as a walk
// down the whole list would: a match is inserted before its pattern, after the pattern's
// earlier matches, and is itself bound again by a later sub-file of its name.
class MemberIndex {
public:
    struct Slot {
        FileEntry* entry = nullptr;
        uint64_t place = 0;         // list order: position << 32, plus a match's rank before its pattern
        EntryPtr* link = nullptr;   // a pattern's: the link that holds it, where its matches go
        std::string pattern;        // a pattern's name upper-cased
        uint32_t matches = 0;       // a pattern's matches so far
        bool is_pattern() const { return link != nullptr; }
    };

    MemberIndex(run::Run& run, EntryPtr& head) : codepage_(&run.machine.codepage()) {
        uint64_t position = 0;
        for (EntryPtr* link = &head; *link; link = &(*link)->next, ++position) {
            FileEntry* e = link->get();
            Slot& slot = slots_.emplace_back();
            slot.entry = e;
            slot.place = position << 32;
            if (e->flags.wildcard) {
                slot.place |= 0xFFFFFFFFu;
                slot.link = link;
                slot.pattern = dos::dos_upper(e->name.c_str(), codepage_);
                patterns_.push_back(&slot);
            } else if (binds_any(*e)) {
                any_.push_back(&slot);
            } else if (e->name) {
                by_name_[key(e->name.get())].push_back(&slot);
            }
        }
    }

    std::string key(std::string_view name) const { return dos::dos_upper(name, codepage_); }

    // The entries a sub-file of this upper-cased name binds or matches, in list order.
    const std::vector<Slot*>& touched_by(const std::string& name) {
        touched_.clear();
        if (auto named = by_name_.find(name); named != by_name_.end())
            for (Slot* slot : named->second)
                if (!binds_any(*slot->entry)) touched_.push_back(slot);  // those are in any_
        for (Slot* slot : patterns_)
            if (format::match_83_name(slot->pattern, name)) touched_.push_back(slot);
        touched_.insert(touched_.end(), any_.begin(), any_.end());
        std::sort(touched_.begin(), touched_.end(), [](const Slot* a, const Slot* b) { return a->place < b->place; });
        return touched_;
    }

    // Puts a pattern's new match into the list right before the pattern.
    void insert_match(Slot& pattern, EntryPtr match, const std::string& name) {
        FileEntry* added = match.get();
        added->next = std::move(*pattern.link);
        *pattern.link = std::move(match);
        pattern.link = &added->next;
        Slot& slot = slots_.emplace_back();
        slot.entry = added;
        slot.place = (pattern.place & ~uint64_t(0xFFFFFFFFu)) | pattern.matches++;
        auto& named = by_name_[name];
        auto at = std::upper_bound(named.begin(), named.end(), &slot,
                                   [](const Slot* a, const Slot* b) { return a->place < b->place; });
        named.insert(at, &slot);
    }

    // A bound plain entry that came out compressed binds every later header.
    void bound(Slot& slot) {
        if (!binds_any(*slot.entry) || std::find(any_.begin(), any_.end(), &slot) != any_.end()) return;
        auto at = std::upper_bound(any_.begin(), any_.end(), &slot,
                                   [](const Slot* a, const Slot* b) { return a->place < b->place; });
        any_.insert(at, &slot);
    }

private:
    // A compressed file stored on its own: its single header binds whatever its name.
    static bool binds_any(const FileEntry& e) { return e.kind == EntryKind::plain && e.flags.compressed; }

    const dos::Codepage* codepage_;
    std::deque<Slot> slots_;  // stable addresses as slots are added
    std::unordered_map<std::string, std::vector<Slot*>> by_name_;
    std::vector<Slot*> patterns_, any_, touched_;
};

// Binds the member list to the library's sub-files; a wildcard member is replaced by an entry
// for each sub-file it matches.
void walk_library(run::Run& run, EntryPtr& head, int handle, const char* library_name, script::ScriptContext& ctx) {
    MemberIndex index(run, head);
    scan_library(run, handle, library_name, [&](const format::SubfileHeader& h, const std::string& name, uint32_t data) {
        std::string key = index.key(name);
        for (MemberIndex::Slot* slot : index.touched_by(key)) {
            if (!slot->is_pattern()) {
                bind(run, *slot->entry, h, data);
                index.bound(*slot);
            } else if (!format::valid_83_name(name)) {
                // A stored name becomes an output name: only a plain 8.3 name may.
                skip_refused_member(run, ctx, name);
            } else {
                index.insert_match(*slot, wildcard_match(run, *slot->entry, h, data), key);
            }
        }
    });
    drop_patterns(head);
    check_members_found(run, ctx, head.get(), library_name);
}

// The same walk for one entry of its own (not a wildcard).
void walk_single(run::Run& run, FileEntry& e, int handle, const char* library_name, script::ScriptContext& ctx) {
    scan_library(run, handle, library_name, [&](const format::SubfileHeader& h, const std::string& name, uint32_t data) {
        if (!e.flags.wildcard && binds_to(run, e, name)) bind(run, e, h, data);
    });
    if (e.data_offset == 0) check_members_found(run, ctx, &e, library_name);
}

// Installs one bound member of the open library at once (immediate mode).
void install_member_now(run::Run& run, script::ScriptContext& ctx, FileEntry& m, int handle) {
    Engine& engine = install::engine(run);
    s_seek(run, handle, m.data_offset, 0, m.name.c_str());
    if (m.flags.compressed) {
        write_out_pending(run, ctx);
        display_copy_progress(run, ctx, "Decompressing: %s", m.name.c_str());
        decompress_file(run, ctx, engine.split().disk(), m, handle);
    } else {
        copy_file(run, &ctx, engine.split().disk(), &m);
    }
}

// Immediate mode: walks from the handle's position, wrapping round, up to the entry's header.
FileEntry* walk_immediate(run::Run& run, script::ScriptContext& ctx, FileEntry* e, int handle,
                          const char* library_name) {
    uint32_t length = s_seek(run, handle, 0, 2, library_name);
    if (length == 0) script::fatal_error(run, "Library file has a length of 0\nLibrary name: %s", library_name);
    BlockInput& block = engine(run).block_input();
    uint32_t start = block.library_position();
    if (start >= length) start = 0;
    uint32_t pos = start;
    bool found = false;
    for (;;) {
        s_seek(run, handle, int32_t(pos), 0, library_name);
        format::SubfileHeader h;
        if (read_header(run, handle, h, "s_openin") != 0 || !h.known_technique()) break;
        std::string name = subfile_name(h);
        uint32_t data = pos + uint32_t(format::subfile_header_size);
        if (e->flags.wildcard) {
            if (pattern_matches(run, *e, name) && !format::valid_83_name(name)) {
                skip_refused_member(run, ctx, name);
            } else if (pattern_matches(run, *e, name)) {
                EntryPtr m = wildcard_match(run, *e, h, data);
                if (m->fragment != 0 && !m->flags.last_fragment)
                    script::fatal_error(run, "Internal error: Split files in @Immediate mode");
                install_member_now(run, ctx, *m, handle);
            }
        } else if (same_name(run, e->name.get(), name)) {
            bind(run, *e, h, data);
            found = true;
        }
        uint64_t next = uint64_t(data) + h.stored_size;
        pos = next >= length ? 0 : uint32_t(next);
        if (found || pos == start) break;
    }
    block.walked_to(pos);
    if (found) {
        install_member_now(run, ctx, *e, handle);
    } else if (!e->flags.wildcard) {
        char input = distribution_dir(run, ctx)[0];
        script::fatal_error(run, "File expected but not found in library\nFile: %s\nLibrary : %c:\\%s", e->name.c_str(),
                            input, library_name);
    }
    return e;
}

int open_input(run::Run& run, const std::string& path) {
    ui::Ui& ui = *run.ui;
    for (;;) {
        int fd = -1;
        uint16_t err = run.machine.open(path, dos::open_mode::read, fd);
        if (err == 0) return fd;
        uint16_t flags = 0;
        if (const char* text = ui.dosprob(&flags)) ui.wputs(ui::verify_error_window, "%s", text);
        ui.wputs(ui::verify_error_window, "Unable to open input file: %s", path.c_str());
        ui.retry_or_abort(ui::verify_error_window);
    }
}

void read_plain_file(run::Run& run, FileEntry& e, int fd, const std::string& path) {
    for (;;) {
        // get_file_time gives 0 on failure, so 0 repeats the question instead of being stored as a
        // date.
        e.date_time = int32_t(get_file_time(run, fd));
        if (e.date_time != 0) break;
        run.ui->wputs(ui::verify_error_window, "WARNING: Unable to read file date/time information: %s", path.c_str());
        run.ui->retry_or_abort(ui::verify_error_window);
    }
    // The end position is the size, and both sizes are equal because nothing is compressed. The
    // handle is then rewound for the reader. Offset 0 is a real position here, not the mark of an
    // unbound entry.
    e.stored_size = e.expanded_size = s_seek(run, fd, 0, 2, path);
    s_seek(run, fd, 0, 0, path);
    e.data_offset = 0;
}

}  // namespace

void s_openin(run::Run& run, script::ScriptContext& ctx, FileEntry& entry, int handle, const char* library_name) {
    if (engine(run).block_input().immediate() && entry.kind == EntryKind::member)
        walk_immediate(run, ctx, &entry, handle, library_name);
    else
        walk_single(run, entry, handle, library_name, ctx);
}

int s_open_in(run::Run& run, script::ScriptContext& ctx, script::DiskDef* disk, FileEntry* e, int handle) {
    Engine& engine = install::engine(run);
    BlockInput& block = engine.block_input();
    std::string dir = distribution_dir(run, ctx);
    std::string path = dir + e->name.c_str();
    engine.split().read_from(disk);
    new_in_disk(run, ctx, disk ? disk->label.c_str() : "");
    if (e->kind == EntryKind::member) {
        if (block.immediate()) return block.library_handle();
        if (handle == -1) {
            FileEntry* library = engine.input().library();
            const char* lib = library ? library->name.c_str() : "";
            handle = open_input(run, dir + lib);
        }
        s_seek(run, handle, e->data_offset, 0, e->name.c_str());
        return handle;
    }
    int fd = open_input(run, path);
    if (e->kind == EntryKind::plain && !e->flags.compressed) {
        read_plain_file(run, *e, fd, path);
    } else if (e->kind == EntryKind::library) {
        if (block.immediate()) {
            block.walked_to(0);
            return fd;
        }
        if (!e->members) {
            run.ui->wputs(ui::console, "Skipping Lib: %s\n", e->name.c_str());
            s_close(run, fd, e->name.c_str());
            return -1;
        }
        walk_library(run, e->members, fd, e->name.c_str(), ctx);
    } else if (e->kind == EntryKind::plain) {
        walk_single(run, *e, fd, e->name.c_str(), ctx);
        if (e->data_offset == 0)
            script::fatal_error(run, "File expected but not found in library\nFile: %s\nLibrary : %c:\\%s",
                                e->name.c_str(), path[0], e->name.c_str());
        s_seek(run, fd, e->data_offset, 0, e->name.c_str());
    } else {
        script::fatal_error(run, "Diagnostic error: s_open_in, error 1");
    }
    return fd;
}

namespace {

// Immediate mode: the script is read on to the library where the split file continues; its
// first header is the next part.
FileEntry* join_next_header(run::Run& run, script::ScriptContext& ctx, int& fd) {
    Engine& engine = install::engine(run);
    script::Cursor at{run, run.interp->script_fd, ctx};
    EntryPtr f = engine.disk_blocks().continue_disk_block(at, fd);
    if (!f || fd == -1)
        script::fatal_error(run, "A split file continues beyond the last disk: %s", engine.split().entry_name());
    f.reset();
    FileEntry* join = &engine.split().join_entry(*run.mem);
    uint32_t pos = s_seek(run, fd, 0, 1, "join");
    format::SubfileHeader h;
    if (read_header(run, fd, h, "join") != 0) h = format::SubfileHeader{};
    join->set_out_name_to_name();  // the work entry has no name: bind gives it the sub-file's
    bind(run, *join, h, pos + uint32_t(format::subfile_header_size));
    engine.block_input().walked_to(pos + uint32_t(format::subfile_header_size) + h.stored_size);
    return join;
}

// The next part in plan order: the first member of the first library of the next disk.
FileEntry* plan_next_part(run::Run& run, script::ScriptContext& ctx, int& fd) {
    SplitFile& split = engine(run).split();
    script::DiskDef* disk = split.disk() ? split.disk()->next.get() : nullptr;
    FileEntry* f = disk ? disk->files.get() : nullptr;
    if (f) fd = s_open_in(run, ctx, disk, f, -1);
    FileEntry* m = f && f->kind == EntryKind::library ? f->members.get() : f;
    if (!f || fd == -1 || !m)
        script::fatal_error(run, "A split file continues beyond the last disk: %s", split.entry_name());
    split.read_from(disk);
    s_seek(run, fd, m->data_offset, 0, m->name.c_str());
    // The continuation is part of the file being restored, never a file of its own.
    m->flags.complete = true;
    return m;
}

}  // namespace

int next_fragment(run::Run& run, int& handle, uint32_t& fragment_size, uint32_t* expanded_size, uint16_t& last) {
    Engine& engine = install::engine(run);
    script::ScriptContext& ctx = *engine.context();
    SplitFile& split = engine.split();
    BlockInput& block = engine.block_input();
    ui::Ui& ui = *run.ui;
    s_close(run, handle, "press");
    handle = -1;
    split.fragment_closed();
    if (block.immediate()) block.library_closed();
    int expected = split.next_fragment_number();
    int fd = -1;
    FileEntry* m = block.immediate() ? join_next_header(run, ctx, fd) : plan_next_part(run, ctx, fd);
    if (m->fragment != expected) {
        s_close(run, fd, "press");
        ui.wputs(ui::error_window, "Error: Restoring split files out of order.");
        ui.wputs(ui::error_window, "This file contains fragement: %u", unsigned(m->fragment));
        ui.wputs(ui::error_window, "Expecting fragement: %u", unsigned(expected));
        ui.note_error(ui::error_window);
        ui.wait_for_esc(ui::error_window);
        ui.execution_terminated();
    }
    if (m->technique != format::technique_lh5) {
        s_close(run, fd, "press");
        ui.wputs(ui::error_window, "Unknown compression technique");
        ui.note_error(ui::error_window);
        ui.wait_for_esc(ui::error_window);
        ui.execution_terminated();
    }
    handle = fd;
    split.fragment_opened(fd);
    fragment_size = m->stored_size;
    if (expanded_size) *expanded_size = m->expanded_size;
    last = m->flags.last_fragment ? 1 : 0;
    return 0;
}

int SplitFileReader::next_fragment(int& handle, uint32_t& fragment_size, uint32_t* expanded_size, uint16_t& last) {
    int result = install::next_fragment(run_, handle, fragment_size, expanded_size, last);
    stored += fragment_size;
    ++fragments;
    if (listing_plan(run_)) later_disks.push_back(input_disk_label(run_));
    return result;
}

}  // namespace kaplore::install
