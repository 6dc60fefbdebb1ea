/*
 * Turns DOS error codes into a loop: each wrapper makes its call, returns at once on success, and
 * otherwise shows the failure and asks. A return from the question means Retry, so the whole call
 * is made again with the same arguments. Nothing is carried over from a failed attempt.
 */
#include "files/wrappers.hpp"

#include <initializer_list>
#include <string>

#include "dos/machine.hpp"
#include "run/run.hpp"
#include "ui/ui.hpp"

namespace kaplore::files {

namespace {

using dos::Whence;
namespace attr = dos::attr;

// Shows the DOS text (a hardware error's only) and the caller's lines, then asks Retry or
// Abort (Abort ends the run).
void ask_retry(run::Run& run, int window, std::initializer_list<std::string_view> lines) {
    show_dos_text(run, window);
    for (std::string_view line : lines) run.ui->wputs_text(window, line);
    run.ui->retry_or_abort(window);
}

// One attempt at an open, giving the DOS error instead of asking, so that s_open can repeat all of
// its steps on Retry.
uint16_t open_once(run::Run& run, std::string_view path, int flags, int permission, int& handle) {
    dos::Machine& m = run.machine;
    // The two low bits are the access mode (0 read, 1 write, 2 both); the other flags are acted on
    // below.
    uint8_t mode = uint8_t(flags & 3);
    uint16_t err = dos::ok;
    if (flags & oflag::creat) {
        uint8_t create_attr = (permission & operm::write) ? 0 : attr::read_only;
        uint8_t existing = 0;
        // A failure of any kind here counts as "no such file" and leads to a create.
        bool exists = m.get_attributes(path, existing) == dos::ok;
        if (exists && (flags & oflag::excl)) return dos::err_file_exists;
        // Creating over an existing file empties it in DOS, so trunc needs no step of its own
        // here.
        if (!exists || (flags & oflag::trunc)) {
            err = m.create(path, create_attr, handle);
        } else {
            err = m.open(path, mode, handle);
        }
    } else {
        err = m.open(path, mode, handle);
        if (err == dos::ok && (flags & oflag::trunc)) {
            // A DOS write of no bytes cuts the file at the current position, which is 0 just after
            // the open.
            std::size_t written = 0;
            err = m.write(handle, nullptr, 0, written);
        }
    }
    if (err == dos::ok && (flags & oflag::append)) {
        // The position is moved to the end once, at the open; later writes are not forced there.
        uint32_t position = 0;
        err = m.seek(handle, 0, Whence::end, position);
    }
    return err;
}

}  // namespace

void show_dos_text(run::Run& run, int window) {
    if (const char* text = run.ui->dosprob(nullptr)) run.ui->wputs_text(window, text);
}

int s_open(run::Run& run, std::string_view path, int flags, int permission) {
    for (;;) {
        int handle = -1;
        uint16_t err = open_once(run, path, flags, permission, handle);
        if (err == dos::ok) return handle;
        std::string line = "Unable to open file: " + std::string(path);
        ask_retry(run, ui::verify_error_window, {line});
    }
}

long s_read(run::Run& run, int handle, void* buffer, std::size_t count, bool retry) {
    for (;;) {
        std::size_t got = 0;
        uint16_t err = run.machine.read(handle, buffer, count, got);
        if (err == dos::ok) return long(got);
        // Leaves before anything is shown, so the caller has to report the failure itself.
        if (!retry) return -1;
        ask_retry(run, ui::verify_error_window, {"Unable to read file"});
    }
}

uint32_t s_seek(run::Run& run, int handle, int32_t offset, int origin, std::string_view context) {
    for (;;) {
        uint32_t position = 0;
        // `origin` is cast unchecked, so it must be a value of Whence.
        uint16_t err = run.machine.seek(handle, offset, Whence(origin), position);
        if (err == dos::ok) return position;
        ask_retry(run, ui::verify_error_window, {"Unable to seek to proper file position: s_seek", context});
    }
}

int s_close(run::Run& run, int handle, std::string_view context) {
    for (;;) {
        uint16_t err = run.machine.close(handle);
        if (err == dos::ok) return 0;
        std::string line = "Unable to close file: " + std::string(context);
        ask_retry(run, ui::verify_error_window, {line});
    }
}

}  // namespace kaplore::files
