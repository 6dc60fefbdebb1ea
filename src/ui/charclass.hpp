// Character classes of the line editor: which typed characters a field accepts.
#pragma once
#include <cstdint>

namespace kaplore::ui {

// Editor classes. Backspace, Enter and Esc are accepted by every class.
namespace char_class {
constexpr int any = 0;           // every non-control character, 0x80..0xFF included
constexpr int digits = 1;        // 0-9
constexpr int filename = 2;      // letters, digits and : $ & # @ ! % ' ` ( ) - { } _ / \ .
constexpr int alphanumeric = 3;  // letters and digits
constexpr int letters = 4;       // A-Z, a-z
constexpr int hex = 5;           // 0-9, A-F, a-f
constexpr int path_part = 6;     // file name characters without the colon
}  // namespace char_class

// ASCII letters and digits only; codes 0x80 and above are neither.
bool is_ascii_letter(uint8_t c);
bool is_ascii_digit(uint8_t c);
bool is_ascii_alnum(uint8_t c);
// The class 2 test, also used to cut PATH entries out of AUTOEXEC.BAT lines.
bool is_filename_char(uint8_t c);
// Whether a field of class `cls` takes the character; an unknown class takes nothing
// but Backspace, Enter and Esc.
bool accepts_char(int cls, uint8_t c);

}  // namespace kaplore::ui
