// The retrying file wrappers: every DOS failure of an open, read, seek or close becomes the
// Retry/Abort question, so the callers only ever see success (a read may ask to have its
// failure handed back). They sit below the script reader, which seeks with them too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kaplore::run {
class Run;
}

namespace kaplore::files {

// Open flags of s_open, as the DOS C run-time spells them.
namespace oflag {
constexpr int rdonly = 0x0000, wronly = 0x0001, rdwr = 0x0002;
constexpr int append = 0x0008, creat = 0x0100, trunc = 0x0200, excl = 0x0400;
constexpr int text = 0x4000, binary = 0x8000;
}  // namespace oflag

// Permission of a file s_open creates; without `write` it is created read-only.
namespace operm {
constexpr int read = 0x0100, write = 0x0080, read_write = read | write;
}

int s_open(run::Run& run, std::string_view path, int flags, int permission = operm::read_write);
// Bytes read (a short count unchanged). With `retry` false a failure returns -1 at once.
long s_read(run::Run& run, int handle, void* buffer, std::size_t count, bool retry = true);
uint32_t s_seek(run::Run& run, int handle, int32_t offset, int origin, std::string_view context);
int s_close(run::Run& run, int handle, std::string_view context);

// Shows the text DOS gives for the last hardware error, if any, in `window`.
void show_dos_text(run::Run& run, int window);

}  // namespace kaplore::files
