/*
 * Sends each character of a stream straight to a machine handle, turning a line feed into CR LF.
 * No put area is set up, so single characters arrive through overflow and strings through xsputn,
 * and both end in put.
 */
#include "installer/dos_streams.hpp"

#include "dos/machine.hpp"

namespace kaplore::installer {

void DosStreamBuf::put(char c) {
    std::size_t written = 0;
    if (c == '\n') {
        const char crlf[2] = {'\r', '\n'};
        machine_.write(handle_, crlf, 2, written);
    } else {
        machine_.write(handle_, &c, 1, written);
    }
}

DosStreamBuf::int_type DosStreamBuf::overflow(int_type c) {
    // End-of-file carries no character; the answer must differ from it, as returning eof would
    // report a failure.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    put(traits_type::to_char_type(c));
    return c;
}

std::streamsize DosStreamBuf::xsputn(const char* text, std::streamsize count) {
    for (std::streamsize i = 0; i < count; ++i) put(text[i]);
    return count;
}

}  // namespace kaplore::installer
