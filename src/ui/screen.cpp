// Screen set-up and restore: adapter detection, colour or monochrome, the six windows.
#include <cctype>
#include <ostream>
#include <string_view>

#include "dos/text.hpp"
#include "run/run.hpp"
#include "ui/ui.hpp"

namespace kaplore::ui {

namespace {

// The EGA switch setting (BIOS video function 12h, CL) the monitor kind stands for.
uint8_t ega_switch_setting(dos::Monitor monitor) {
    switch (monitor) {
    case dos::Monitor::mono: return 11;
    case dos::Monitor::colour: return 8;
    case dos::Monitor::enhanced: return 9;
    }
    return 9;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) { return dos::dos_iequals(a, b); }

}  // namespace

void Ui::detect_video() {
    dos::Video& v = video();
    startup_attr_ = v.read_at_cursor().attr;
    retrace_wait_ = true;
    startup_mode_ = current_mode_ = v.mode();
    startup_cursor_shape_ = v.cursor_shape();
    end_scan_line_ = uint8_t(startup_cursor_shape_ & 0xFF);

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
    uint8_t switches = ega_switch_setting(mono_monitor ? dos::Monitor::mono : v.config().monitor);
    if (switches == 0 || switches == 6)
        monitor_ = monitor_code::colour, graphics_mode_ = 13, current_mode_ = 1;
    else if (switches == 1 || switches == 2 || switches == 7 || switches == 8)
        monitor_ = monitor_code::colour, graphics_mode_ = 14, current_mode_ = 3;
    else if (switches == 3 || switches == 9)
        monitor_ = monitor_code::enhanced, graphics_mode_ = 16, current_mode_ = 3;
    else if (switches <= 11)
        monitor_ = monitor_code::mono, graphics_mode_ = 15, current_mode_ = 7;
    video_memory_kb_ = uint16_t((memory_code + 1) * 64);
    if (v.config().adapter == dos::Adapter::vga) {
        adapter_ = adapter_code::vga;
        if (monitor_ != monitor_code::mono) graphics_mode_ = 18, current_mode_ = 3;
    } else {
        adapter_ = adapter_code::ega;
    }
}

// Colour: the table's attributes, centres and shadows. Monochrome and black-and-white: one
// attribute (`input_attr` for the input window), centre column 40, no shadows.
void Ui::create_windows(bool colour, uint8_t attr, uint8_t input_attr) {
    struct Spec {
        int row, col;
        uint8_t colour_attr;
        const char* title;
    };
    static constexpr Spec specs[] = {
        {9, 39, 0x4F, " ERROR "},   {15, 39, 0x2F, " PRESS ANY KEY "},
        {13, 39, 0x2F, " VERIFY "}, {13, 39, 0x4F, " VERIFY "},
        {20, 0, 0x2F, nullptr},     {0, 0, 0x2F, nullptr},
    };
    for (const Spec& spec : specs) {
        int handle = window_count() + 1;
        uint8_t mono_attr = handle == input_window ? input_attr : attr;
        set_window(spec.row, colour ? spec.col : 40, colour ? spec.colour_attr : mono_attr, box::double_line,
                   colour ? 1 : 0, spec.title);
    }
}

void Ui::init_screen(const char* mode_argument) {
    windows_.clear();
    detect_video();

    if (mode_argument) {
        std::string_view word = mode_argument;
        if (!word.empty() && (word.front() == '-' || word.front() == '/')) word.remove_prefix(1);
        if (equals_ignoring_case(word, "BW80") || equals_ignoring_case(word, "BW"))
            mono_flag_ = true, current_mode_ = 2;
        else if (equals_ignoring_case(word, "MONO"))
            mono_flag_ = true, current_mode_ = 7;
    }

    if (current_mode_ == 7) {
        mono_flag_ = true, video_segment_ = 0xB000, text_attr_ = 0x0F;
        create_windows(false, 0x0F, 0x0F);
    } else if (current_mode_ == 2) {
        mono_flag_ = true, video_segment_ = 0xB800, text_attr_ = 0x0F;
        create_windows(false, 0x78, 0x0F);
    } else {
        video().set_mode(2);
        video_segment_ = 0xB800, text_attr_ = 0x1F;
        create_windows(true, 0, 0);
        current_mode_ = 2;
    }
    second_attr_ = uint8_t(text_attr_ << 4 | text_attr_ >> 4);
    viewport_ = Rect{0, 0, 24, 79};
    ready_ = true;
}

void Ui::screen_exit() {
    if (!ready_) return;
    if (current_mode_ != startup_mode_) video().set_mode(startup_mode_);
    text_attr_ = startup_attr_;
    viewport_ = Rect{0, 0, 24, 79};
    clear_viewport();
    current_mode_ = video().mode();
    set_cursor_shape(startup_cursor_shape_);
}

void Ui::draw_main_frame() {
    set_viewport(0, 0, 24, 79);
    clear_viewport();
    draw_box(0, 0, 24, 79, box::blocks, text_attr_);
    set_viewport(1, 1, 23, 78);
    set_cursor(1, 1);
}

void Ui::fatal_message(std::string_view text) {
    run_.note_ending(run::Ending::error, std::string(text));
    run_.err << "\n"
             << text << "\n"
             << "Press any key to continue ..." << std::flush;
    get_key();
    run_.orderly_exit();
}

}  // namespace kaplore::ui
