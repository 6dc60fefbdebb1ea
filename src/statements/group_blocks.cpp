#include "statements/group_blocks.hpp"
#include "statements/input_window.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "run/answers.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/errors.hpp"
#include "script/interpreter.hpp"
#include "script/reader.hpp"
#include "script/selections.hpp"
#include "script/tokenizer.hpp"
#include "statements/question_body.hpp"
#include "ui/ui.hpp"

namespace kaplore::statements {

using namespace kaplore::script;  // the language core the statements drive

namespace {

constexpr int max_group_entries = 26;
constexpr int max_option_entries = 600;
constexpr int entry_buffer = 80;
constexpr std::size_t max_text = 76, max_checkbox_text = 73;
constexpr int max_visible_rows = 12;  // rows below the top one

// Entry descriptions: 80-byte tracked buffers in caller-given slots, released together.
class EntryTexts {
public:
    EntryTexts(run::Run& run, char** slots, int capacity, const char* tag)
        : run_(run), slots_(slots), capacity_(capacity), tag_(tag) {}
    ~EntryTexts() {
        for (int i = 0; i < count_; ++i) run_.mem->s_free(&slots_[i]);
    }
    EntryTexts(const EntryTexts&) = delete;
    EntryTexts& operator=(const EntryTexts&) = delete;

    int count() const { return count_; }
    bool full() const { return count_ >= capacity_; }
    void add(const char* text) {
        char* buffer = static_cast<char*>(run_.mem->s_calloc(entry_buffer, 1, tag_));
        std::strncpy(buffer, text, entry_buffer - 1);
        slots_[count_++] = buffer;
    }
    std::vector<std::string> items() const { return {slots_, slots_ + count_}; }
    std::size_t longest() const {
        std::size_t n = 0;
        for (int i = 0; i < count_; ++i) n = std::max(n, std::strlen(slots_[i]));
        return n;
    }

private:
    run::Run& run_;
    char** slots_;
    int capacity_;
    const char* tag_;
    int count_ = 0;
};

// What differs between the two blocks.
struct SelectionKind {
    Token end;
    const char* entry_name;  // the entry keyword as the keyword table spells it
    int width_adjust;        // added to the longest description
    bool too_wide_is_fatal;  // else a warning
};

constexpr SelectionKind group_kind{tok::endgroups, "@SET", -1, false};
constexpr SelectionKind option_kind{tok::endoption, "@OPTION", 0, true};

// The state of one block while it is read.
struct SelectionBlock {
    Cursor& at;
    const SelectionKind& kind;
    bool checkbox = false;
};

// Reads one description after its "=", checking its length for the block's mode.
OwnedText read_description(SelectionBlock& b) {
    Tokenizer& tokens = *b.at.run.tokens;
    tokens.expect(b.at.fd, "=");
    OwnedText text = tokens.get_str(b.at);
    if (text.size() > (b.checkbox ? max_checkbox_text : max_text)) fatal_error(b.at.run, "string too long");
    return text;
}

// Reads the block's body; @CheckBox switches the block to multiple choice from there on.
template <class Take>
bool read_body(SelectionBlock& b, Take&& take) {
    return read_question_body(b.at, b.kind.end, [&](Token t) {
        if (t != tok::checkbox) return take(t);
        b.checkbox = true;
        return true;
    });
}

// Width of the menu from its longest description; too wide is a warning for groups and an
// error for options.
int menu_width(SelectionBlock& b, const EntryTexts& texts) {
    int width = int(texts.longest()) + b.kind.width_adjust + 4 + (b.checkbox ? 4 : 0);
    if (width < 76) return width;
    if (b.kind.too_wide_is_fatal) fatal_error(b.at.run, "%s string too long", b.kind.entry_name);
    ui::Ui& u = *b.at.run.ui;
    u.wputs(ui::anykey_window, "WARNING: %s string too long", b.kind.entry_name);
    u.show_and_wait(ui::anykey_window);
    return width;
}

// Places the menu (at @LocalWindow's position when set in the block) and runs it: the index
// chosen, or -1 for Esc.
int run_menu(SelectionBlock& b, const EntryTexts& texts) {
    if (texts.count() == 0) syntax_expected(b.at.run, "%s", b.kind.entry_name);
    int width = menu_width(b, texts);
    int rows = std::min(texts.count() - 1, max_visible_rows);
    Interpreter& interp = *b.at.run.interp;
    int top = 5, left = (80 - width) / 2;
    if (interp.window_row != 0 || interp.window_col != 0) {
        top = std::min(std::max(interp.window_row - rows / 2, 2), 22 - rows);
        left = std::min(std::max(interp.window_col - width / 2, 2), 77 - width);
    }
    std::vector<std::string> items = texts.items();
    return b.at.run.ui->menus().list_menu(items, top, left, top + rows, left + width, texts.count() - 1, 0, b.checkbox);
}

// The entries an answer names: group letters ("AC", blanks and commas allowed) or option
// numbers ("1 3"), each as the entry's name.
std::vector<std::string> named_entries(const std::string& answer, bool letters) {
    std::vector<std::string> names;
    std::string number;
    for (char c : answer + ' ') {
        if (letters && is_letter(to_upper(c))) names.emplace_back(1, char(to_upper(c)));
        if (!letters && c >= '0' && c <= '9') {
            number += c;
        } else if (!number.empty()) {
            names.push_back(std::to_string(std::stoul(number)));
            number.clear();
        }
    }
    return names;
}

std::string joined(const std::vector<std::string>& names, bool letters) {
    std::string text;
    for (const auto& name : names) text += (text.empty() || letters ? "" : " ") + name;
    return text;
}

// The entries the menu now selects: the marked ones in check-box mode, else `chosen`.
std::vector<std::string> selected_names(ui::Ui& u, bool checkbox, int chosen, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (int i = 0; i < int(names.size()); ++i)
        if (checkbox ? u.menus().sel_test(i) != 0 : i == chosen) out.push_back(names[std::size_t(i)]);
    return out;
}

// An answers file's groups or options the menu does not list end the run at the menu.
void refuse_unoffered(run::Run& run, const std::string& key, const std::string& answer,
                      const std::vector<std::string>& wanted, const std::vector<std::string>& names) {
    std::string missing;
    for (const auto& name : wanted)
        if (std::find(names.begin(), names.end(), name) == names.end()) missing += (missing.empty() ? "" : " ") + name;
    if (!missing.empty()) refuse_answer(run, key, answer, "the menu does not offer " + missing);
    if (wanted.empty() && !answer.empty()) refuse_answer(run, key, answer, "it names no entry of the menu");
}

// The menu's answer from the run's answer policy (check-box marks set through the selection
// bits), or the menu itself when the keyboard answers. The answer is recorded under `key`.
int answer_menu(SelectionBlock& b, const EntryTexts& texts, const std::vector<std::string>& names,
                const std::string& key) {
    ui::Ui& u = *b.at.run.ui;
    const bool letters = key == run::question::groups;
    std::optional<std::string> preset;
    if (b.at.run.answers)
        preset = b.at.run.answers->text(key, joined(selected_names(u, b.checkbox, 0, names), letters));
    int chosen = -1;
    if (preset) {
        std::vector<std::string> wanted = named_entries(*preset, letters);
        if (b.at.run.answers->from_file(key)) refuse_unoffered(b.at.run, key, *preset, wanted, names);
        auto named = [&](int i) {
            return std::find(wanted.begin(), wanted.end(), names[std::size_t(i)]) != wanted.end();
        };
        for (int i = 0; i < int(names.size()); ++i) {
            if (b.checkbox) u.menus().sel_set(i, named(i) ? 1 : 0);
            if (chosen < 0 && (b.checkbox || named(i))) chosen = i;
        }
    }
    if (chosen < 0) chosen = run_menu(b, texts);
    if (chosen >= 0 && b.at.run.answers)
        b.at.run.answers->answered(key, joined(selected_names(u, b.checkbox, chosen, names), letters));
    return chosen;
}

// Single choice selects the chosen entry only; check-box mode sets every entry by its mark.
template <class Select>
void apply_choice(ui::Ui& u, bool checkbox, int chosen, int count, Select&& select) {
    if (!checkbox) {
        select(chosen, select_on);
        return;
    }
    for (int i = 0; i < count; ++i) select(i, u.menus().sel_test(i) ? select_on : select_off);
}

}  // namespace

void get_groups(Cursor& at) {
    ui::Ui& u = *at.run.ui;
    u.menus().sel_clear_all();
    SelectionBlock b{at, group_kind};
    char letters[max_group_entries] = {};
    char* slots[max_group_entries] = {};
    EntryTexts texts(at.run, slots, max_group_entries, "get_groups");
    auto take = [&](Token t) {
        if (t == tok::prompt) {
            at.tokens().expect(at.fd, "=");
            at.tokens().get_str(at);
            return true;
        }
        if (t != tok::set) return false;
        at.reader().skip_blank(at.fd);
        int letter = to_upper(at.reader().readch(at.fd, true));
        if (!is_letter(letter)) syntax_expected(at.run, "%s", "a group designation letter");
        if (texts.full()) fatal_error(at.run, "only 26 groups are allowed");
        OwnedText text = read_description(b);
        if (b.checkbox) u.menus().sel_set(texts.count(), f_setgroups(at.run, at.ctx, letter, select_test));
        letters[texts.count()] = char(letter);
        texts.add(text.c_str());
        at.reader().skip_blank(at.fd);
        return true;
    };
    if (!read_body(b, take)) return;
    std::vector<std::string> names;
    for (int i = 0; i < texts.count(); ++i) names.emplace_back(1, letters[i]);
    int chosen = answer_menu(b, texts, names, run::question::groups);
    if (chosen < 0) {
        at.run.note_ending(run::Ending::ended_by_user, "Aborting installation");
        u.wputs(ui::anykey_window, "Aborting installation");
        u.show_and_wait(ui::anykey_window);
        at.run.orderly_exit();
    }
    apply_choice(u, b.checkbox, chosen, texts.count(),
                 [&](int i, int mode) { f_setgroups(at.run, at.ctx, letters[i], mode); });
    u.clear_viewport();
}

void get_option(Cursor& at) {
    ui::Ui& u = *at.run.ui;
    u.menus().sel_clear_all();
    SelectionBlock b{at, option_kind};
    mem::Block<uint16_t> numbers(*at.run.mem, max_option_entries, "get_option 1");
    mem::Block<char*> slots(*at.run.mem, max_option_entries, "get_option 2");
    EntryTexts texts(at.run, slots.get(), max_option_entries, "get_options");
    auto take = [&](Token t) {
        if (t != tok::option) return false;
        if (texts.full())
            fatal_error(at.run, "Too many options in one @GetOption block; limit is %d", max_option_entries);
        auto number = uint16_t(at.tokens().read_number(at.fd, "@Option", 0, 65535));
        OwnedText text = read_description(b);
        if (b.checkbox) u.menus().sel_set(texts.count(), set_option(at.run, at.ctx, number, select_test));
        numbers[std::size_t(texts.count())] = number;
        texts.add(text.c_str());
        at.reader().skip_blank(at.fd);
        return true;
    };
    if (!read_body(b, take)) return;
    std::vector<std::string> names;
    for (int i = 0; i < texts.count(); ++i) names.push_back(std::to_string(numbers[std::size_t(i)]));
    int chosen = answer_menu(b, texts, names, run::question::options);
    if (chosen < 0) u.execution_terminated();
    apply_choice(u, b.checkbox, chosen, texts.count(),
                 [&](int i, int mode) { set_option(at.run, at.ctx, numbers[std::size_t(i)], mode); });
    u.clear_viewport();
}

}  // namespace kaplore::statements
