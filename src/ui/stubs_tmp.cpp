// Temporary bodies so callers link while the window layer is written.
#include "run/run.hpp"
#include "ui/ui.hpp"

namespace kaplore::ui {

// Gives the Ui operations bodies that draw nothing and mostly return a fixed value, next to
// working ASCII character tests. The fixed values are ones callers already handle, such as 13 for
// Enter or -1 for no choice. Many signatures match the definitions in the other ui sources, so a
// program can link either these or those, but not both.
bool is_ascii_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(uint8_t c) { return is_ascii_letter(c) || is_ascii_digit(c); }
bool is_filename_char(uint8_t) { return false; }
bool accepts_char(int, uint8_t) { return false; }

void Ui::init_screen(const char*) { ready_ = true; }
void Ui::screen_exit() {}
void Ui::draw_main_frame() {}
// Ends the run without printing the text or waiting for a key.
void Ui::fatal_message(std::string_view) { run_.orderly_exit(); }
int Ui::set_window(int, int, uint8_t, int, int, const char*) { return 0; }
void Ui::put_window(int) {}
void Ui::clear_window(int) {}
void Ui::take_down(int) {}
void Ui::set_window_anchor(int, int, int) {}
int Ui::window_anchor_row(int) const { return 0; }
int Ui::window_anchor_col(int) const { return 0; }
void Ui::set_window_cursor(int, int, int) {}
// Handles start at 1; at throws for handle 0 and for one past the last window.
WindowRecord& Ui::window(int handle) { return *windows_.at(handle - 1); }
const WindowRecord& Ui::window(int handle) const { return *windows_.at(handle - 1); }
// Callers read 0 as a failed save.
int Ui::scr_push(int, int, int, int) { return 0; }
void Ui::scr_pop() {}
void Ui::draw_box(int, int, int, int, int, uint8_t) {}
void Ui::put_string_at(int, int, std::string_view, uint8_t) {}
int Ui::put_char_at(int, int, uint8_t ch, uint8_t) { return ch; }
int Ui::con_putc(int ch) { return ch; }
void Ui::con_puts(std::string_view) {}
int Ui::set_viewport(int, int, int, int) { return 1; }
void Ui::clear_viewport() {}
void Ui::clear_rect(int, int, int, int) {}
void Ui::scroll_viewport(int) {}
CursorPos Ui::get_cursor() const { return {}; }
void Ui::set_cursor(int, int) {}
uint16_t Ui::get_cursor_shape() const { return 0; }
void Ui::set_cursor_shape(uint16_t) {}
void Ui::hide_cursor() {}
void Ui::line_cursor() {}
void Ui::block_cursor() {}
// The swap returns the previous attribute, so a caller can put it back later.
uint8_t Ui::set_text_attr(uint8_t attr) { std::swap(attr, text_attr_); return attr; }
void Ui::vram_write(int, const uint8_t*, int) {}
void Ui::vram_read(int, uint8_t*, int) {}
int Ui::tab_stop(int) { return 0; }
void Ui::wputs(int, const char*, ...) {}
void Ui::vwputs(int, const char*, va_list) {}
void Ui::wputs_text(int, std::string_view) {}
// Passes on the character alone: an extended key gives 0, and the read after it waits for a new
// key instead of delivering the scan code.
int Ui::get_key() { return run_.machine.keyboard().read_key().ascii; }
void Ui::show_and_wait(int) {}
void Ui::wait_for_esc(int) {}
void Ui::retry_or_abort(int) {}
int Ui::ask_yes_no(int) { return 0; }
void Ui::press_esc_or_continue() {}
int Ui::check_user_abort() { return 0; }
void Ui::execution_terminated() { run_.orderly_exit(); }
// Reports Enter with the buffer untouched, so callers go on with the text they passed in.
int Ui::edit_line(int, int, int, char, std::string&, int, uint8_t, int) { return 13; }
int Ui::input_window_prompt(std::string_view, std::string&, int, int) { return 13; }
int Ui::list_menu(std::vector<std::string>&, int, int, int, int, int, int, bool) { return -1; }
int Ui::sel_test(int) { return 0; }
int Ui::sel_set(int, int) { return 0; }
void Ui::sel_clear_all() {}
void Ui::critical_error_handler(uint8_t, uint16_t) {}
void Ui::install_critical_handler() {}
void Ui::release_critical_handler() {}
void Ui::record_dos_error(uint16_t) {}
// flags may be null; otherwise it is zeroed. Callers must be ready for a null text.
const char* Ui::dosprob(uint16_t* flags) { if (flags) *flags = 0; return nullptr; }

}  // namespace kaplore::ui
