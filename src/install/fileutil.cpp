#include "install/fileutil.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "dos/machine.hpp"
#include "dos/text.hpp"
#include "files/wrappers.hpp"
#include "install/cut_short.hpp"
#include "install/drive_table.hpp"
#include "install/engine.hpp"
#include "install/staged.hpp"
#include "mem/allocator.hpp"
#include "run/run.hpp"
#include "ui/ui.hpp"

namespace kaplore::install {

namespace {

namespace attr = dos::attr;

char letter_of_drive(run::Run& run, int drive) {
    // Accepts a letter or a DOS drive number: 'c' and 3 both give 'C', and 0 means the current
    // drive.
    if (drive >= 65) return char(dos::dos_toupper(drive));
    if (drive == 0) return char('A' + run.machine.current_drive());
    return char('A' + drive - 1);
}

// A drive whose free space cannot be read counts as unlimited (unknown_space).
uint32_t free_bytes(run::Run& run, char letter) { return run.drive_table->drive_free_space(letter); }

[[noreturn]] void disk_full(run::Run& run, char letter, uint32_t free, std::size_t count) {
    ui::Ui& u = *run.ui;
    u.wputs(ui::error_window, "Drive %c: only has %lu bytes free, and this", letter, (unsigned long)free);
    u.wputs(ui::error_window, "installation program must write %u bytes to continue.", unsigned(count));
    u.error_exit(ui::error_window);
}

// Returns what comes before the file name: "C:\DOS\*.TXT" gives "C:\DOS\", "A:*.TXT" gives "A:"
// and "*.TXT" nothing. The result is a view into `path` and must be copied before that string
// changes.
std::string_view find_name_part(std::string_view path) {
    std::size_t cut = path.find_last_of('\\');
    if (cut != std::string_view::npos) return path.substr(0, cut + 1);
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string_view{};
}

bool same_file(run::Run& run, const std::string& a, const std::string& b) {
    std::string full_a, full_b;
    // Full names are compared, so two spellings of one path match. If either name cannot be
    // resolved the files count as different.
    return run.machine.truename(a, full_a) == dos::ok && run.machine.truename(b, full_b) == dos::ok && full_a == full_b;
}

}  // namespace

std::size_t s_write(run::Run& run, int drive, const void* buffer, std::size_t count, int handle) {
    char letter = letter_of_drive(run, drive);
    const char* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    for (;;) {
        std::size_t written = 0;
        uint16_t err = run.machine.write(handle, bytes + done, count - done, written);
        if (err == dos::ok) done += written;
        if (done >= count) return count;
        uint32_t free = free_bytes(run, letter);
        files::show_dos_text(run, ui::error_window);
        run.ui->wputs_text(ui::error_window, "Unable to write file");
        if (free < count) disk_full(run, letter, free, count);
        run.ui->retry_or_abort(ui::error_window);
    }
}

int file_exists(run::Run& run, std::string_view path) {
    dos::FindData found;
    // The mask includes directories, so a directory of that name counts as existing too.
    uint8_t mask = attr::read_only | attr::hidden | attr::system | attr::directory | attr::archive;
    return run.machine.find_first(path, mask, found) == dos::ok ? 1 : 0;
}

int is_directory(run::Run& run, std::string_view path) {
    dos::FindData found;
    uint8_t mask = attr::read_only | attr::hidden | attr::directory | attr::archive;
    if (run.machine.find_first(path, mask, found) != dos::ok) return 0;
    // The directory bit in the mask lets the search find directories in addition to files, so the
    // attribute found has to be tested. The result is that bit, not 1.
    return found.attributes & attr::directory;
}

long file_size(run::Run& run, std::string_view path) {
    dos::FindData found;
    // Directories are not in the mask, so asking for the size of one gives -1, as for a missing
    // file.
    if (run.machine.find_first(path, attr::read_only | attr::hidden | attr::system, found) != dos::ok) return -1;
    return long(found.size);
}

uint32_t get_file_time(run::Run& run, int handle) {
    uint16_t date = 0, time = 0;
    if (run.machine.get_file_time(handle, date, time) != dos::ok) return 0;
    // The date goes in the upper 16 bits and the time in the lower, as set_file_time expects them.
    // A result of 0 stands for failure.
    return uint32_t(date) << 16 | time;
}

int set_file_time(run::Run& run, int handle, uint32_t date_time) {
    return run.machine.set_file_time(handle, uint16_t(date_time >> 16), uint16_t(date_time)) == dos::ok ? 0 : -1;
}

int wildcard_search(run::Run& run, std::string& path, dos::FindData& found) {
    // An empty found.name starts a search and a filled one continues it, so the caller passes a
    // fresh `found` first and the same one afterwards. The search state is in `found`, which is
    // why `path` may be overwritten with each match: "C:\DOS\*.TXT" becomes "C:\DOS\A.TXT". At the
    // end it returns 1 and leaves `path` alone.
    uint16_t err = found.name.empty() ? run.machine.find_first(
                                            path, attr::read_only | attr::hidden | attr::system | attr::archive, found)
                                      : run.machine.find_next(found);
    if (err != dos::ok) return 1;
    mem::Block<char> work(*run.mem, 255, "wildcard_search");
    path = std::string(find_name_part(path)) + found.name;
    return 0;
}

long s_copy_handles(run::Run& run, int input, int output, long count) {
    // The free part of the engine's RAM buffer once it exists, else a small buffer of its own.
    std::span<char> buffer;
    mem::Block<char> own;
    if (run.engine && run.engine->ram().allocated()) buffer = {run.engine->ram().end(), run.engine->ram().room()};
    if (buffer.empty()) {
        own = mem::Block<char>(*run.mem, 2048, "s_copy_handles_len");
        buffer = std::span<char>(own.get(), own.size());
    }
    if (count == -1) {
        uint32_t here = s_seek(run, input, 0, 1, "s_copy_handles");
        uint32_t end = s_seek(run, input, 0, 2, "s_copy_handles");
        s_seek(run, input, int32_t(here), 0, "s_copy_handles");
        count = long(end - here);
    }
    long copied = 0;
    while (copied < count) {
        std::size_t piece = std::min<std::size_t>(buffer.size(), std::size_t(count - copied));
        long got = s_read(run, input, buffer.data(), piece, true);
        if (got <= 0) break;
        s_write(run, run.files->write_drive, buffer.data(), std::size_t(got), output);
        copied += got;
    }
    return copied;
}

long s_copy(run::Run& run, std::string_view source, std::string_view target) {
    ui::Ui& u = *run.ui;
    std::string src(source), dst(target);
    if (!file_exists(run, src)) {
        u.wputs(ui::console, "s_copy: input file \"%s\" does not exist\n", src.c_str());
        return -1;
    }
    if (same_file(run, src, dst)) {
        // Deleting the target first would delete the source.
        u.wputs(ui::console, "s_copy: Could not copy file \"%s\" to file \"%s\"\n", src.c_str(), dst.c_str());
        return -1;
    }
    int in = -1, out = -1;
    if (run.machine.open(src, dos::open_mode::read, in) != dos::ok) {
        // The target is left as it is: deleting it would lose a file for nothing.
        u.wputs(ui::console, "s_copy: input file \"%s\" cannot be opened for copying\n", src.c_str());
        u.wputs(ui::console, "s_copy: Could not copy file \"%s\" to file \"%s\"\n", src.c_str(), dst.c_str());
        return -1;
    }
    std::size_t first = dst.find_first_not_of(" \t");
    bool has_drive = first != std::string::npos && first + 1 < dst.size() && dst[first + 1] == ':';
    run.files->write_drive =
        has_drive ? char(dos::dos_toupper((unsigned char)dst[first])) : char('A' + run.machine.current_drive());
    // The copy is made beside the target and moved over it when complete; only where the
    // volume cannot hold both, but can hold the copy in the old file's place, does the old
    // file go first.
    sweep_staging_leftovers(run, dst);
    bool replacing = file_exists(run, dst), old_deleted = false;
    RoomCheck room = check_room(run, dst, uint32_t(std::max<long>(file_size(run, src), 0)), !replacing);
    if (room.room == Room::none) {
        run.machine.close(in);
        run.files->write_drive = '.';
        keep_for_lack_of_room(run, dst, room);
    }
    std::optional<StagedOutput> staged;
    if (room.room == Room::beside) {
        staged.emplace(run, dst);
        out = staged->handle();
    }
    if (out < 0) {
        staged.reset();
        if (replacing) old_deleted = run.machine.remove(dst) == dos::ok;
        if (run.machine.create(dst, 0, out) != dos::ok) {
            out = -1;
            u.wputs(ui::console, "s_copy: Unable to open output file \"%s\" for copying\n", dst.c_str());
        }
    }
    auto say_what_became_of_the_old_file = [&] {
        if (staged && replacing) u.wputs(ui::console, "%s was left unchanged.\n", dst.c_str());
        if (old_deleted) u.wputs(ui::console, "%s was deleted to make room and could not be replaced.\n", dst.c_str());
    };
    long result = -1;
    if (out >= 0) {
        uint32_t stamp = get_file_time(run, in);
        long expected = file_size(run, src);
        {
            CutShort taken_back([&] {
                say_what_became_of_the_old_file();
                if (!staged) {
                    run.machine.close(out);
                    run.machine.remove(dst);
                }
                log_cut_short(run, dst);
            });
            result = s_copy_handles(run, in, out, -1);
        }
        if (result < expected) result = -1;  // a short read: the copy is not complete
        if (stamp == 0)
            u.wputs(ui::console, "s_copy: Unable to read file date/time information: %s\n", src.c_str());
        else if (set_file_time(run, out, stamp) != 0)
            u.wputs(ui::console, "s_copy: Unable to change file date/time information: %s\n", dst.c_str());
    }
    s_close(run, in, "s_copy: Unable to close input file for copying");
    if (out >= 0) s_close(run, out, "s_copy: Unable to close output file for copying");
    if (staged) {
        staged->closed();
        if (result != -1 && !staged->commit()) result = -1;
    }
    if (result == -1) {
        u.wputs(ui::console, "s_copy: Could not copy file \"%s\" to file \"%s\"\n", src.c_str(), dst.c_str());
        if (out >= 0) say_what_became_of_the_old_file();
        if (out >= 0 && !staged) run.machine.remove(dst);  // a cut copy is not left under its name
        if (out >= 0) log_cut_short(run, dst);
    } else {
        log_output(run, "Writing", dst);
        if (replacing) log_output(run, "Overwriting", dst);
    }
    run.files->write_drive = '.';
    return result;
}

// Returns 0 when the time runs out, otherwise the key. An extended key gives its second code,
// which can equal the code of an ordinary key.
int wait_ticks(run::Run& run, uint32_t ticks) {
    dos::Clock& clock = run.machine.clock();
    dos::Keyboard& keyboard = run.machine.keyboard();
    uint32_t start = clock.ticks();
    while (!keyboard.key_available()) {
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFFE to 3 is
        // 5 ticks.
        if (clock.ticks() - start >= ticks) return 0;
    }
    int key = run.ui->get_key();
    return key == 0 ? run.ui->get_key() : key;
}

}  // namespace kaplore::install
