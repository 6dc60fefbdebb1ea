// Screen set-up and restore: adapter detection, colour or monochrome.
#include <cctype>
#include <string_view>

#include "dos/machine.hpp"
#include "dos/text.hpp"
#include "ui/screen.hpp"

namespace kaplore::ui {

namespace {

// The EGA switch setting (BIOS video function 12h, CL) the monitor kind stands for.
uint8_t ega_switch_setting(dos::Monitor monitor) {
    switch (monitor) {
    case dos::Monitor::mono: return 11;
    case dos::Monitor::colour: return 8;
    case dos::Monitor::enhanced: return 9;
    }
    // Reached only by a value outside the enumerators; it is treated as an enhanced monitor.
    return 9;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) { return dos::dos_iequals(a, b); }

}  // namespace

void Screen::detect_video() {
    dos::Video& v = video();
    // The attribute, mode and cursor shape are read before init() changes the mode, because
    // restore() puts these values back.
    startup_attr_ = v.read_at_cursor().attr;
    retrace_wait_ = true;
    startup_mode_ = current_mode_ = v.mode();
    startup_cursor_shape_ = v.cursor_shape();
    // The low byte of a BIOS cursor shape is its last scan line.
    end_scan_line_ = uint8_t(startup_cursor_shape_ & 0xFF);

    // A first guess from the text mode alone: 1 and 3 are colour, 7 is the monochrome adapter, and
    // the rest count as CGA with a mono monitor. It stands if ega_info finds nothing.
    switch (startup_mode_) {
    case 1:
    case 3:
        adapter_ = adapter_code::cga, monitor_ = monitor_code::colour, video_memory_kb_ = 16, graphics_mode_ = 6;
        break;
    case 7:
        adapter_ = adapter_code::mda, monitor_ = monitor_code::mono, video_memory_kb_ = 4, graphics_mode_ = 0;
        retrace_wait_ = false;
        break;
    default:
        adapter_ = adapter_code::cga, monitor_ = monitor_code::mono, video_memory_kb_ = 16, graphics_mode_ = 6;
        break;
    }

    uint8_t memory_code = 0;
    bool mono_monitor = false;
    if (!v.ega_info(memory_code, mono_monitor)) return;
    retrace_wait_ = false;
    // A mono display reported by ega_info outweighs the configured monitor. Of the settings that
    // can come back, 8 selects colour and mode 3, 9 enhanced and mode 3, and 11 mono and mode 7.
    uint8_t switches = ega_switch_setting(mono_monitor ? dos::Monitor::mono : v.config().monitor);
    if (switches == 0 || switches == 6)
        monitor_ = monitor_code::colour, graphics_mode_ = 13, current_mode_ = 1;
    else if (switches == 1 || switches == 2 || switches == 7 || switches == 8)
        monitor_ = monitor_code::colour, graphics_mode_ = 14, current_mode_ = 3;
    else if (switches == 3 || switches == 9)
        monitor_ = monitor_code::enhanced, graphics_mode_ = 16, current_mode_ = 3;
    else if (switches <= 11)
        monitor_ = monitor_code::mono, graphics_mode_ = 15, current_mode_ = 7;
    // The code counts 64 KB blocks from zero, so 0 means 64 KB and 3 means 256 KB.
    video_memory_kb_ = uint16_t((memory_code + 1) * 64);
    if (v.config().adapter == dos::Adapter::vga) {
        adapter_ = adapter_code::vga;
        // On VGA every monitor but mono gets the same pair of modes, replacing those chosen from
        // the switches.
        if (monitor_ != monitor_code::mono) graphics_mode_ = 18, current_mode_ = 3;
    } else {
        adapter_ = adapter_code::ega;
    }
}

// The display word given on the command line; anything else leaves the detected mode.
void Screen::choose_mode(const char* mode_argument) {
    if (!mode_argument) return;
    std::string_view word = mode_argument;
    // One leading dash or slash is dropped, so "/BW80", "-bw80" and "BW80" are the same word.
    if (!word.empty() && (word.front() == '-' || word.front() == '/')) word.remove_prefix(1);
    if (equals_ignoring_case(word, "BW80") || equals_ignoring_case(word, "BW"))
        mono_flag_ = true, current_mode_ = 2;
    else if (equals_ignoring_case(word, "MONO"))
        mono_flag_ = true, current_mode_ = 7;
}

// Colour: the table's attributes, centres and shadows. Monochrome and black-and-white: one
// attribute, the input window's its own.
WindowScheme Screen::init(const char* mode_argument) {
    // Detection must come first: it sets current_mode_, which the command-line word may then
    // override and which picks the branch below.
    detect_video();
    choose_mode(mode_argument);

    WindowScheme scheme;
    if (current_mode_ == 7) {
        mono_flag_ = true, video_segment_ = 0xB000, text_attr_ = 0x0F;
        scheme = WindowScheme{false, 0x0F, 0x0F};
    } else if (current_mode_ == 2) {
        mono_flag_ = true, video_segment_ = 0xB800, text_attr_ = 0x0F;
        scheme = WindowScheme{false, 0x78, 0x0F};
    } else {
        video().set_mode(2);
        video_segment_ = 0xB800, text_attr_ = 0x1F;
        scheme = WindowScheme{true, 0, 0};
        // Records the mode just set, so restore() sees that it differs from a startup mode such as
        // 3 and switches back.
        current_mode_ = 2;
    }
    // Swaps foreground and background by exchanging the two halves of the byte: 0x1F becomes 0xF1,
    // the bits shifted past eight being cut by the cast.
    second_attr_ = uint8_t(text_attr_ << 4 | text_attr_ >> 4);
    viewport_ = Rect{0, 0, 24, 79};
    ready_ = true;
    return scheme;
}

void Screen::restore() {
    // Before init() has finished there are no startup values to put back.
    if (!ready_) return;
    if (current_mode_ != startup_mode_) video().set_mode(startup_mode_);
    text_attr_ = startup_attr_;
    viewport_ = Rect{0, 0, 24, 79};
    clear_viewport();
    // Reads the mode back, so a second call finds it equal to the startup mode and does not set it
    // again.
    current_mode_ = video().mode();
    set_cursor_shape(startup_cursor_shape_);
}

void Screen::draw_main_frame() {
    set_viewport(0, 0, 24, 79);
    clear_viewport();
    draw_box(0, 0, 24, 79, box::blocks, text_attr_);
    // The viewport shrinks to the area inside the frame only after the frame is drawn on the full
    // screen.
    set_viewport(1, 1, 23, 78);
    set_cursor(1, 1);
}

dos::Video& Screen::video() { return machine_.video(); }

const dos::Video& Screen::video() const { return machine_.video(); }

void Screen::beep() { machine_.video().bell(); }

void Screen::mark_highlighted_row(int row) { video().set_highlighted_row(row); }

}  // namespace kaplore::ui
