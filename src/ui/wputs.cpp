// wputs: formatted message lines for a window, or text for the console; the text read back.
#include <algorithm>
#include <cstdio>
#include <string>

#include "dos/video.hpp"
#include "run/run.hpp"
#include "ui/windows.hpp"

namespace kaplore::ui {

namespace {

// printf formatting into a string of whatever length the text needs.
std::string format_text(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (std::size_t(n) < sizeof small) return std::string(small, std::size_t(n));
    std::string text(std::size_t(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(std::size_t(n));
    return text;
}

// Each tab becomes spaces up to the next stop, counted from the start of the whole text.
std::string expand_tabs(std::string text) {
    for (std::size_t i = text.find('\t'); i != std::string::npos; i = text.find('\t', i)) {
        int stop = Screen::tab_stop(int(i));
        std::size_t spaces = stop > int(i) ? std::size_t(stop) - i : 1;
        text.replace(i, 1, spaces, ' ');
    }
    return text;
}

}  // namespace

void Windows::wputs(int handle, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vwputs(handle, format, args);
    va_end(args);
}

void Windows::vwputs(int handle, const char* format, va_list args) {
    wputs_text(handle, format ? format_text(format, args) : std::string(" "));
}

void Windows::wputs_text(int handle, std::string_view text) {
    std::string expanded = expand_tabs(std::string(text));
    if (handle == console) {
        screen_.con_puts(expanded);
        return;
    }
    store_lines(handle, expanded);
}

// Cut at every line feed and after every 72 characters; an empty text is one empty line.
void Windows::store_lines(int handle, std::string_view text) {
    WindowRecord& w = window(handle);
    std::size_t remaining = std::max<std::size_t>(text.size(), 1);
    std::size_t pos = 0;
    while (remaining > 0) {
        std::size_t piece = std::min<std::size_t>(remaining, wputs_line_width);
        std::size_t consumed = piece;
        std::size_t feed = text.substr(pos, piece).find('\n');
        if (feed != std::string_view::npos) piece = feed, consumed = feed + 1;
        if (w.flags & window_flag::auto_size) {
            std::string_view line = text.substr(std::min(pos, text.size()), piece);
            mem::Block<char> copy(*run_.mem, uint16_t(line.size() + 1), "wputs: Allocating space for formatted string");
            std::copy(line.begin(), line.end(), copy.get());
            w.lines.push_back(std::move(copy));
        }
        remaining -= consumed;
        pos += consumed;
    }
}

std::string Windows::window_text(int handle) const {
    const WindowRecord& w = window(handle);
    std::string text;
    for (int i = 0; i < w.line_count(); ++i) text.append(w.line(i)).append(1, ' ');
    return run::one_line(text);
}

std::string Windows::shown_prompt_text() const {
    if (last_put_window_ > 0 && last_put_window_ <= window_count() && window(last_put_window_).shown())
        return window_text(last_put_window_);
    // No window: a question drawn on the screen itself (a menu); its text without the frames.
    std::string text;
    const dos::Video& shown = screen_.video();
    for (int row = 0; row < dos::screen_rows; ++row) {
        for (int col = 0; col < dos::screen_cols; ++col) {
            uint8_t c = shown.at(row, col).ch;
            bool frame = c >= 0xB0 && c <= 0xDF;
            text += c < 0x20 || c == 0x7F || frame ? ' ' : char(c);
        }
        text += '\n';
    }
    return run::one_line(text);
}

}  // namespace kaplore::ui
