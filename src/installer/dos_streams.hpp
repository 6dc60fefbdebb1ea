// The DOS program's standard output and standard error. On DOS both are the console: text
// written to them appears at the cursor (BIOS teletype, through the machine's handles 1 and
// 2), with the C library's text-mode line ends (a line feed goes out as CR LF).
#pragma once
#include <ostream>
#include <streambuf>

namespace kaplore::dos {
class Machine;
}

namespace kaplore::installer {

class DosStreamBuf : public std::streambuf {
public:
    DosStreamBuf(dos::Machine& machine, int handle) : machine_(machine), handle_(handle) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    void put(char c);
    dos::Machine& machine_;
    int handle_;
};

// An unbuffered stream onto one DOS handle, so its text and the screen's drawing keep their order.
class DosStream : public std::ostream {
public:
    DosStream(dos::Machine& machine, int handle) : std::ostream(nullptr), buffer_(machine, handle) { rdbuf(&buffer_); }

private:
    DosStreamBuf buffer_;
};

}  // namespace kaplore::installer
