#include "statements/questions.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "dos/drives.hpp"
#include "dos/text.hpp"
#include "install/drive_table.hpp"
#include "install/paths.hpp"
#include "mem/allocator.hpp"
#include "run/answers.hpp"
#include "run/run.hpp"
#include "script/context.hpp"
#include "script/variables.hpp"
#include "statements/input_window.hpp"
#include "statements/question_body.hpp"

namespace kaplore::statements {

using namespace kaplore::script;  // the language core the statements drive

namespace {

constexpr int max_visible_drives = 10;  // rows below the top one
constexpr int drive_menu_width = 10;
constexpr std::size_t max_subdir = 99;
constexpr const char* default_subdir_prompt = " Please Enter The Subdirectory Name: ";
constexpr const char* esc_or_continue = "Press the [Esc] key to abort, any other key to continue...";

// After the block keyword: blanks are shown, then "@" may name the question's target, a
// variable of `type`. A keyword stays in the script; another name stays too when
// `keep_other_names`, else it is dropped. Null when the block names no target.
vars::Variable* named_target(Cursor& at, vars::VarType type, bool keep_other_names) {
    Reader& reader = at.reader();
    int c = reader.readch(at.fd, true);
    while (c != -1 && is_blank(c)) {
        at.run.ui->con_putc(c);
        c = reader.readch(at.fd, true);
    }
    reader.unreadch(c);
    if (c != '@') return nullptr;
    Token t = at.tokens().get_token(at);
    std::string name = at.tokens().text();
    if (t == tok::unrecognised) {
        // Looked up without its refresh: a name put back is read again, and at.run, by the body.
        vars::Variable* var = vars::find_variable(at.ctx.table, name.data());
        if (var && var->type == type) return var;
        if (!keep_other_names) return nullptr;
    }
    reader.unreadstr(name.c_str());
    return nullptr;
}

vars::Variable& standard_target(run::Run& run, ScriptContext& ctx, vars::Variable* field, const char* name) {
    return field ? *field : *script::require_variable(run, ctx, name);
}

// The menu's top-left corner: at @LocalWindow's position when the block set one.
ui::CursorPos drive_menu_corner(run::Run& run, int rows) {
    // The position is treated as the menu's middle and then clamped to the screen. With rows = 4,
    // row 10 and column 40 give top 8 and left 35; row 21 would give 19 but is held at 18, so the
    // bottom line lands on 22. Left stops at 67, which puts the right edge at 77.
    Interpreter& interp = *run.interp;
    if (interp.window_row == 0 && interp.window_col == 0) return {5, 34};
    int top = std::min(std::max(interp.window_row - rows / 2, 2), 22 - rows);
    int left = std::min(std::max(interp.window_col - 5, 2), 67);
    return {top, left};
}

// Zero counts as unknown too, so a drive reporting no free space at all is measured again and, if
// still zero, refused.
bool size_known(uint32_t bytes) { return bytes != 0 && bytes != install::unknown_space; }

// A chosen drive is taken when it is a removable drive without a disk yet, or when its free
// space and capacity can both be read.
bool drive_usable(run::Run& run, int letter) {
    // Note the two ways of naming a drive: the table's query functions take the letter, while at()
    // takes an index, 2 for 'C'. Sizes already known are not read again, and new readings are kept
    // in the table entry.
    install::DriveTable& table = *run.drive_table;
    if (table.ckdrive_open(letter) == 1) return true;
    install::DriveEntry& d = table.at(letter - 'A');
    if (!size_known(d.free)) d.free = table.drive_free_space(letter);
    if (!size_known(d.capacity)) d.capacity = table.drive_total_space(letter);
    return size_known(d.free) && size_known(d.capacity);
}

// Returns once the message has been dismissed; ask_out_drive then offers the menu again.
void report_no_access(run::Run& run, int letter) {
    ui::Ui& u = *run.ui;
    u.wputs(ui::anykey_window, "You do not appear to have the minimum access rights to");
    u.wputs(ui::anykey_window, "drive %c: which are required for installation.", letter);
    u.wputs(ui::anykey_window, nullptr);
    u.wputs(ui::anykey_window, "%s", esc_or_continue);
    u.show_and_wait(ui::anykey_window);
}

// The drives offered, in drive order, and their tracked item texts.
struct DriveMenu {
    // Upper-case letters in ascending order. Position i here and in texts is menu item i, so the
    // two must grow together.
    std::vector<int> letters;
    std::vector<mem::Block<char>> texts;

    DriveMenu(run::Run& run, const std::array<bool, 26>& offered) {
        for (int i = 0; i < 26; ++i) {
            if (!offered[std::size_t(i)]) continue;
            letters.push_back('A' + i);
            // Ten bytes hold the eight characters of "Drive C:" and the terminator.
            mem::Block<char> text(*run.mem, 10, "get_out_drive");
            std::snprintf(text.get(), text.size(), "Drive %c:", 'A' + i);
            texts.push_back(std::move(text));
        }
    }
    int count() const { return int(letters.size()); }
    // The last drive not above `letter`, else the first.
    int default_item(int letter) const {
        // With A, C and D offered, 'D' gives item 2 and 'B' gives item 0 (drive A). A target that
        // holds no letter yet (0) also gives item 0. The scan relies on the ascending order of
        // letters.
        int item = 0;
        for (int i = 0; i < count(); ++i)
            if (letters[std::size_t(i)] <= letter) item = i;
        return item;
    }
    std::vector<std::string> items() const {
        std::vector<std::string> out;
        for (const auto& t : texts) out.emplace_back(t.get());
        return out;
    }
};

// The answer policy's drive for `key`, as an item of the menu; -1 when the keyboard answers
// (no policy, or a drive the menu does not offer).
int preset_drive_item(run::Run& run, const std::string& key, const DriveMenu& menu, int initial) {
    if (!run.answers || menu.count() == 0) return -1;
    auto answer = run.answers->text(key, std::string(1, char(menu.letters[std::size_t(initial)])));
    if (!answer || answer->empty()) return -1;
    int letter = dos::dos_toupper((unsigned char)(*answer)[0]);
    for (int i = 0; i < menu.count(); ++i)
        if (menu.letters[std::size_t(i)] == letter) return i;
    if (run.answers->from_file(key))
        refuse_answer(run, key, *answer, "the drive menu does not offer drive " + std::string(1, char(letter)) + ":");
    return -1;
}

void ask_out_drive(run::Run& run, ScriptContext& ctx, vars::Variable& target, const DriveMenu& menu,
                   const std::string& key) {
    ui::Ui& u = *run.ui;
    int rows = std::min(menu.count() - 1, max_visible_drives);
    ui::CursorPos at = drive_menu_corner(run, rows);
    int initial = menu.default_item(target.byte_value);
    int preset = preset_drive_item(run, key, menu, initial);
    const int preset_item = preset;
    for (;;) {
        std::vector<std::string> items = menu.items();
        int chosen = preset >= 0 ? preset
                                 : u.menus().list_menu(items, at.row, at.col, at.row + rows, at.col + drive_menu_width,
                                                       menu.count() - 1, initial, false);
        preset = -1;  // a preset drive that cannot be used leaves the choice to the keyboard
        if (chosen < 0) u.execution_terminated();
        int letter = menu.letters[std::size_t(chosen)];
        target.byte_value = uint8_t(letter);
        ask_disk_type(run, ctx, letter - 'A');
        if (drive_usable(run, letter)) {
            if (run.answers) run.answers->answered(key, std::string(1, char(letter)));
            return;
        }
        if (chosen == preset_item && run.answers->from_file(key))
            refuse_answer(run, key, *run.answers->from_file(key),
                          "drive " + std::string(1, char(letter)) + ": cannot be used");
        report_no_access(run, letter);
    }
}

// The subdirectory question itself: the input window at @LocalWindow's position (its old
// anchor put back afterwards), else at the cursor. Esc ends the run.
void edit_subdir(run::Run& run, const std::string& prompt, std::string& edit, const std::string& key) {
    ask_in_input_window(run, prompt, edit, int(max_subdir), ui::char_class::path_part, key);
}

void report_invalid_subdir(run::Run& run, const std::string& dir) {
    ui::Ui& u = *run.ui;
    u.wputs(ui::anykey_window, "The subdirectory %s cannot be used:", dir.c_str());
    u.wputs(ui::anykey_window, "each name in it must be a DOS name of at most eight characters,");
    u.wputs(ui::anykey_window, "optionally followed by a period and at most three more.");
    u.wputs(ui::anykey_window, nullptr);
    u.wputs(ui::anykey_window, "%s", esc_or_continue);
    u.show_and_wait(ui::anykey_window);
}

// Asks until the answer names directories DOS can make; the stored form of the answer.
std::string ask_subdir(run::Run& run, std::string prompt, const std::string& default_answer, std::string key) {
    if (prompt.empty()) prompt = default_subdir_prompt;
    std::string edit = default_answer.empty() ? "\\" : install::trim_dir(default_answer).substr(0, max_subdir);
    for (;;) {
        edit_subdir(run, prompt, edit, key);
        std::string answer = subdir_answer(edit);
        if (valid_subdir(answer)) return answer;
        if (!key.empty() && run.answers && run.answers->from_file(key))
            refuse_answer(run, key, *run.answers->from_file(key),
                          "each name in it must be a DOS name of at most eight characters, optionally followed by a "
                          "period and at most three more");
        key.clear();  // an answer that cannot be used is asked again at the keyboard
        report_invalid_subdir(run, answer);
    }
}

// Allocates one byte more than the text. The zeroed allocation supplies the terminator, since
// copy() writes none: "\APP\" takes 5 characters in 6 bytes. The block is then handed to the
// variable.
void store_subdir(run::Run& run, vars::Variable& target, const std::string& answer) {
    auto* text = static_cast<char*>(run.mem->s_calloc(uint16_t(answer.size() + 1), 1, "get_subdir"));
    answer.copy(text, answer.size());
    vars::adopt_text(run, target, text);
}

std::string upper(const std::string& text) { return dos::dos_upper(text); }

void show_disk_type_text(ui::Ui& u, int letter) {
    u.clear_viewport();
    u.screen().set_cursor(2, 18);
    u.wputs(ui::console, "  Please select the disk type of output disk %c:", letter);
    u.screen().set_cursor(10, 1);
    u.wputs(ui::console, "%s",
            "  If you are installing onto a hard disk, RAM disk, or other NON-REMOVABLE\n"
            "  disk please select \"Hard Disk\".  If you are installing onto a 5.25\"\n"
            "  floppy diskette, 3.5\" microfloppy diskette, or other REMOVABLE disk\n"
            "  please select \"Floppy Disk\".");
}

}  // namespace

void get_out_drive(Cursor& at) {
    vars::Variable* named = named_target(at, vars::type_drive, false);
    vars::Variable& target = named ? *named : standard_target(at.run, at.ctx, at.ctx.outdrive_var, "@OUTDRIVE");
    std::array<bool, 26> offered{};
    for (int i = 0; i < 26; ++i) offered[std::size_t(i)] = install::drive_table(at.run, i).present();
    Tokenizer& tokens = at.tokens();
    auto take = [&](Token t) {
        if (t == tok::prompt) {  // read and ignored
            tokens.expect(at.fd, "=");
            tokens.get_str(at);
            return true;
        }
        if (t != tok::suppress) return false;
        at.reader().skip_blank(at.fd);
        int c = to_upper(at.reader().readch(at.fd, true));
        if (c < 'A' || c > 'Z') syntax_expected(at.run, "%c as a parameter to %s", c, tokens.text());
        offered[std::size_t(c - 'A')] = false;
        return true;
    };
    if (!read_question_body(at, tok::endoutdrive, take)) return;
    DriveMenu menu(at.run, offered);
    ask_out_drive(at.run, at.ctx, target, menu,
                  named ? question_key(run::question::drive + ".", *named) : run::question::drive);
    at.run.ui->clear_viewport();
}

void get_subdir(Cursor& at) {
    vars::Variable* named = named_target(at, vars::type_dir, true);
    vars::Variable& target = named ? *named : standard_target(at.run, at.ctx, at.ctx.subdir_var, "@SUBDIR");
    std::string default_answer = target.text();
    std::string prompt;
    Tokenizer& tokens = at.tokens();
    auto take = [&](Token t) {
        if (t != tok::prompt && t != tok::default_) return false;
        tokens.expect(at.fd, "=");
        OwnedText text = tokens.get_str(at);
        if (t == tok::prompt) {
            prompt = std::string(text.c_str()).substr(0, max_subdir);
        } else {
            default_answer = upper(text.c_str());
            vars::set_text(at.run, target, default_answer.c_str());
        }
        return true;
    };
    if (!read_question_body(at, tok::endsubdir, take)) return;
    std::string key = named ? question_key(run::question::subdirectory + ".", *named) : run::question::subdirectory;
    store_subdir(at.run, target, ask_subdir(at.run, prompt, default_answer, key));
    at.run.ui->clear_viewport();
}

void ask_disk_type(run::Run& run, ScriptContext& ctx, int drive) {
    install::DriveEntry& d = install::drive_table(run, drive);
    if (d.removable == install::disk_type::fixed || d.removable == install::disk_type::removable) return;
    int32_t assume = script::require_variable(run, ctx, "@ASSUMEHARDDISK")->int_value;
    if (assume != 0) {
        d.removable = assume < 0 ? install::disk_type::removable : install::disk_type::fixed;
        return;
    }
    ui::Ui& u = *run.ui;
    show_disk_type_text(u, 'A' + drive);
    std::vector<std::string> items{"Hard Disk", "Floppy Disk"};
    std::string key = std::string("disk_type.") + char('A' + drive);
    auto preset = run.answers ? run.answers->text(key, "hard") : std::nullopt;
    int chosen = preset ? (dos::dos_toupper((unsigned char)(preset->empty() ? 'H' : (*preset)[0])) == 'F' ? 1 : 0)
                        : u.menus().list_menu(items, 5, 33, 6, 47, 1, 0, false);
    if (chosen < 0) u.execution_terminated();
    if (run.answers) run.answers->answered(key, chosen ? "floppy" : "hard");
    d.removable = int16_t(chosen);
    u.clear_viewport();
}

std::string subdir_answer(std::string_view typed) {
    // The order matters: trailing blanks go before the closing backslash is added, and leading
    // ones before the front backslash is checked. "  app " becomes "  APP", then "  APP\", then
    // "APP\" and finally "\APP\". An entry of blanks alone shrinks to nothing and ends up as "\".
    std::string text = upper(std::string(typed));
    if (text.empty()) text = "\\";
    while (!text.empty() && is_blank((unsigned char)text.back())) text.pop_back();
    if (text.empty() || text.back() != '\\') text += '\\';
    text.erase(0, std::min(text.find_first_not_of(" \t\r\n\v\f"), text.size()));
    if (text.empty() || text.front() != '\\') text.insert(text.begin(), '\\');
    return text;
}

bool valid_subdir(std::string_view dir) {
    if (dir.size() < 1 || dir.front() != '\\' || dir.back() != '\\') return false;
    // Drops the front backslash, so what remains is a run of names that each end in one.
    // "\APP\SUB\" gives "APP" and then "SUB"; the root "\" leaves nothing to check and is valid.
    dir = dir.substr(1, dir.size() - 1);
    while (!dir.empty()) {
        std::size_t end = dir.find('\\');
        std::string name(dir.substr(0, end));
        // The search above always finds a backslash, because the text was checked to end in one
        // and whole names are removed with theirs.
        dir.remove_prefix(end + 1);
        // DOS reads "NAME." as "NAME".
        if (name.size() > 1 && name.back() == '.' && name.find_first_not_of('.') != std::string::npos) name.pop_back();
        // A name is refused when it does not fit the 8.3 form or when it denotes a DOS device.
        if (!dos::valid_83(name) || !dos::dos_device(name).empty()) return false;
    }
    return true;
}

}  // namespace kaplore::statements
