/*
 * Turns a TOML answers file into a flat map from question key to answer text, and writes asked
 * questions and typed keys back out as text. Reading goes from the bounded file read through a
 * depth check and the parser to AnswersReader, which joins nested table names with dots and checks
 * each value against the kind its key takes. The writer splits the dotted keys into tables again,
 * in a form the reader accepts. KeyRecorder stands between the machine and another key source,
 * passing keys through while it notes them and the disk changes made meanwhile. Input errors leave
 * as OptionError with the file's path and, once there is text to point at, the line.
 */
#include "host/unattended.hpp"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>

#include <toml++/toml.h>

#include "host/bounded_input.hpp"
#include "host/keys.hpp"
#include "host/options_error.hpp"

namespace kaplore::host {

namespace fs = std::filesystem;

namespace {

// What an answers file may name: the questions by key, and the kind of value each takes.
enum class AnswerKind { yes_no, drive, text, numbers, disk_type };

// Looks up whole keys first, then splits at the first dot into table and name. No result means the
// key is unknown, which the reader turns into an error.
std::optional<AnswerKind> answer_kind(const std::string& key) {
    static const std::map<std::string, AnswerKind> top = {
        {run::question::drive, AnswerKind::drive},     {run::question::subdirectory, AnswerKind::text},
        {run::question::groups, AnswerKind::text},     {run::question::options, AnswerKind::numbers},
        {run::question::autoexec, AnswerKind::yes_no}, {run::question::config, AnswerKind::yes_no},
        {"boot_floppy", AnswerKind::yes_no},           {"add_to_disk", AnswerKind::yes_no},
        {"overwrite_disk", AnswerKind::yes_no},        {"assume_space", AnswerKind::yes_no},
        {"overwrite", AnswerKind::yes_no},             {"skip_damaged", AnswerKind::yes_no},
    };
    if (auto found = top.find(key); found != top.end()) return found->second;
    auto dot = key.find('.');
    // A key with no dot that is not in the table above is unknown, and so is one that ends in its
    // first dot.
    if (dot == std::string::npos || dot + 1 == key.size()) return std::nullopt;
    std::string table = key.substr(0, dot), name = key.substr(dot + 1);
    // Tested before the check for a second dot, so names in this table may contain dots
    // themselves. For the tables below, a key such as "drive.a.b" is refused.
    if (table + "." == run::question::input_prefix) return AnswerKind::text;
    if (name.find('.') != std::string::npos) return std::nullopt;
    if (table == run::question::drive) return AnswerKind::drive;
    if (table == run::question::subdirectory) return AnswerKind::text;
    if (table == "disk_type" && name.size() == 1 && std::isalpha(uint8_t(name[0]))) return AnswerKind::disk_type;
    return std::nullopt;
}

// Accepts the words in any letter case. It only checks: value() hands the answer on as it was
// written, so "Yes" stays "Yes".
bool yes_no_text(const std::string& text) {
    std::string word;
    for (char c : text) word += char(std::tolower(uint8_t(c)));
    return word == "y" || word == "n" || word == "yes" || word == "no" || word == "true" || word == "false";
}

// The drive letter an answer names ("C" or "C:"), or 0.
char drive_letter(const std::string& text) {
    std::string letter = text;
    // "c:" loses its colon here and comes back as 'C'; "CD", ":" and an empty text all give 0.
    if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
    if (letter.size() != 1 || !std::isalpha(uint8_t(letter[0]))) return 0;
    return char(std::toupper(uint8_t(letter[0])));
}

// Walks the parsed tables and collects the checked answers in answers_. The first bad entry
// throws, so a caller gets either a complete map or none. A null machine skips the check that a
// named drive exists.
class AnswersReader {
public:
    AnswersReader(const std::string& path, const dos::MachineConfig* machine) : path_(path), machine_(machine) {}

    // Recurses with the dotted prefix, so DEST under [drive] and the quoted top-level key
    // "drive.DEST" both end up as "drive.DEST". answers_file_text relies on this.
    void read(const toml::table& table, const std::string& prefix) {
        for (const auto& [name, node] : table) {
            std::string key = prefix + std::string(name.str());
            if (const auto* inner = node.as_table()) {
                // An empty table has no entries to be refused one by one, so it is tested with a
                // made-up one-letter name: [drive] passes because "drive.x" is a valid key, while
                // an unknown table is reported instead of being ignored.
                if (inner->empty() && !answer_kind(key + ".x")) refuse(node, key, "is not a question an answers file names");
                read(*inner, key + ".");
                continue;
            }
            auto kind = answer_kind(key);
            if (!kind) refuse(node, key, "is not a question an answers file names");
            // The dereference is sound because refuse() does not return.
            answers_[key] = value(node, key, *kind);
        }
    }
    std::map<std::string, std::string> answers() && { return std::move(answers_); }

private:
    // Brings each TOML type down to text: true becomes "Y", the integer 3 becomes "3", and a
    // string stays as written once it fits its kind. Dates, floats and arrays match none of the
    // three and are refused.
    std::string value(const toml::node& node, const std::string& key, AnswerKind kind) const {
        if (const auto* flag = node.as_boolean()) {
            if (kind != AnswerKind::yes_no) refuse(node, key, "takes a text, not true/false");
            return flag->get() ? "Y" : "N";
        }
        if (const auto* number = node.as_integer()) {
            if (kind != AnswerKind::numbers && kind != AnswerKind::text)
                refuse(node, key, kind == AnswerKind::yes_no ? "takes true or false" : "takes a text, not a number");
            return std::to_string(number->get());
        }
        const auto* text = node.as_string();
        if (!text) refuse(node, key, "must be a text, a number or true/false");
        std::string answer = text->get();
        if (kind == AnswerKind::yes_no && !yes_no_text(answer)) refuse(node, key, "takes true or false");
        if (kind == AnswerKind::disk_type && answer != "hard" && answer != "floppy")
            refuse(node, key, "takes \"hard\" or \"floppy\"");
        if (kind == AnswerKind::drive) check_drive(node, key, answer);
        return answer;
    }

    void check_drive(const toml::node& node, const std::string& key, const std::string& answer) const {
        char letter = drive_letter(answer);
        if (!letter) refuse(node, key, "takes a drive letter (\"C\"), not \"" + answer + "\"");
        // drive_letter gives 'A' to 'Z' here, so the index runs from 0 to 25; "C:" looks at
        // drives[2]. The zero result has to be refused first.
        if (machine_ && machine_->drives[std::size_t(letter - 'A')].kind == dos::DriveKind::none)
            refuse(node, key, "names drive " + std::string(1, letter) + ":, which this machine does not have");
    }

    [[noreturn]] void refuse(const toml::node& node, const std::string& key, const std::string& why) const {
        throw OptionError("--answers: " + path_ + ":" + std::to_string(node.source().begin.line) + ": " + key + " " +
                          why);
    }

    std::string path_;
    const dos::MachineConfig* machine_;
    std::map<std::string, std::string> answers_;
};

// A TOML basic string: quotes, backslashes and control characters escaped (a typed line
// feed or tab would otherwise end or break the line).
std::string toml_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Taken as unsigned so that bytes from 0x80 up do not compare as negative and get escaped;
        // they are copied unchanged.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            out += escaped;
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

std::string toml_value(const std::string& key, const std::string& answer) {
    // Undotted keys other than these four take yes or no. The distinction matters for an answer of
    // "Y" to the drive question: written as true, it would be refused by value() when read back,
    // so it stays the text "Y".
    bool yes_no_key = key.find('.') == std::string::npos && key != run::question::drive &&
                      key != run::question::subdirectory && key != run::question::groups &&
                      key != run::question::options;
    if (yes_no_key && (answer == "Y" || answer == "N")) return answer == "Y" ? "true" : "false";
    return toml_string(answer);
}

// TOML lets a key stand without quotes if it is made of letters, digits, underscores and dashes;
// an empty key needs quotes too.
bool bare_key(const std::string& key) {
    if (key.empty()) return false;
    for (char c : key)
        if (!std::isalnum(uint8_t(c)) && c != '_' && c != '-') return false;
    return true;
}

std::string toml_key(const std::string& key) { return bare_key(key) ? key : toml_string(key); }

// Every key name a person can type, by the key it types.
std::map<uint16_t, std::string> names_by_code() {
    std::map<uint16_t, std::string> names;
    auto add = [&](const std::string& name) {
        // emplace keeps the first name stored for a code, so the order of the lists below decides
        // which name is written when two type the same key. Names that key_for_name does not know
        // are skipped.
        if (auto key = key_for_name(name)) names.emplace(key->code(), name);
    };
    for (const char* name :
         {"ENTER",     "ESC",        "TAB",       "SHIFT-TAB", "BKSP",      "SPACE",     "UP",         "DOWN",
          "LEFT",      "RIGHT",      "HOME",      "END",       "PGUP",      "PGDN",      "INS",        "DEL",
          "CTRL-LEFT", "CTRL-RIGHT", "CTRL-HOME", "CTRL-END",  "CTRL-PGUP", "CTRL-PGDN", "CTRL-ENTER", "CTRL-BKSP"})
        add(name);
    for (int n = 1; n <= 12; ++n)
        for (const char* prefix : {"", "SHIFT-", "CTRL-", "ALT-"}) add(prefix + std::string("F") + std::to_string(n));
    for (char c = 'A'; c <= 'Z'; ++c) {
        add(std::string("CTRL-") + c);
        add(std::string("ALT-") + c);
    }
    for (char c = '0'; c <= '9'; ++c) add(std::string("ALT-") + c);
    return names;
}

}  // namespace

// A null `machine` leaves drive letters unchecked against the configured drives. The path is
// tested first, so that a missing file and a directory each get their own message.
std::map<std::string, std::string> read_answers_file(const std::string& path, const dos::MachineConfig* machine) {
    std::error_code error;
    if (!fs::exists(path, error)) throw OptionError("--answers: " + path + ": no such file");
    if (fs::is_directory(path, error)) throw OptionError("--answers: " + path + ": is not a file");
    std::string text = read_bounded_text_file(path, "--answers", max_answers_file_size);
    // Has to run before the parser sees the text; AnswersReader::read also goes one call deeper
    // for each nested table.
    check_toml_depth(text, "--answers: " + path);
    toml::table root;
    try {
        root = toml::parse(text, path);
    } catch (const toml::parse_error& problem) {
        std::ostringstream where;
        where << problem.source().begin.line;
        throw OptionError("--answers: " + path + ":" + where.str() + ": " + std::string(problem.description()));
    }
    AnswersReader reader(path, machine);
    reader.read(root, "");
    return std::move(reader).answers();
}

// Undotted keys gather in `top` and the rest by table, because in TOML a plain key after a [table]
// header would belong to that table. Each key may appear once in `asked`, since TOML refuses a
// repeated key.
std::string answers_file_text(const std::vector<std::pair<std::string, std::string>>& asked) {
    std::string top = "# answers recorded by kaplore --record-answers; replay with --answers FILE\n";
    std::map<std::string, std::string> tables;
    for (const auto& [key, answer] : asked) {
        auto dot = key.find('.');
        // A named drive or subdirectory question shares its table's name with the plain
        // question's key ("drive" and "drive.DEST"), which TOML cannot hold as both a value and
        // a table: it is written as one quoted key.
        bool beside_plain = dot != std::string::npos && (key.substr(0, dot) == run::question::drive ||
                                                         key.substr(0, dot) == run::question::subdirectory);
        if (dot == std::string::npos || beside_plain) {
            top += toml_key(key) + " = " + toml_value(key, answer) + "\n";
            continue;
        }
        // Splits at the first dot, as answer_kind does: "a.b.c" goes under [a] as the quoted key
        // "b.c".
        std::string name = key.substr(dot + 1);
        tables[key.substr(0, dot)] += toml_key(name) + " = " + toml_string(answer) + "\n";
    }
    for (const auto& [table, lines] : tables) top += "\n[" + toml_key(table) + "]\n" + lines;
    return top;
}

// A character stands for itself only if typing it would give this same key, scan code included;
// otherwise the name is looked up by code. Space is left to the named keys. An empty result means
// the key has no name, and keep() drops it.
std::string key_name(const dos::Key& key) {
    static const std::map<uint16_t, std::string> names = names_by_code();
    if (key.ascii > 0x20 && key.ascii < 0x7F && key.scan != 0 && key_for_char(key.ascii) == key)
        return key.ascii == '#' ? "\"#\"" : std::string(1, char(key.ascii));  // '#' would start a comment
    if (auto found = names.find(key.code()); found != names.end()) return found->second;
    return {};
}

KeyRecorder::KeyRecorder(dos::Machine& machine, dos::KeySource& typed) : machine_(machine), typed_(typed) {
    for (int drive = 0; drive < 26; ++drive) inserted_.push_back(machine_.inserted_medium(drive));
}

// Only the person changes disks while the front end has the keyboard; what the run itself
// put in (the disk changer) between two keys is not theirs to replay.
void KeyRecorder::media_before() {
    for (int drive = 0; drive < 26; ++drive) inserted_[std::size_t(drive)] = machine_.inserted_medium(drive);
}

// Notes each drive whose medium differs from the one media_before saw. The number written is one
// above the medium's index: index 0 in drive 1 becomes "DISK-B:1".
void KeyRecorder::media_changes() {
    for (int drive = 0; drive < 26; ++drive) {
        int now = machine_.inserted_medium(drive);
        if (now == inserted_[std::size_t(drive)]) continue;
        inserted_[std::size_t(drive)] = now;
        keep("DISK-" + std::string(1, char('A' + drive)) + ":" + std::to_string(now + 1), false);
    }
}

void KeyRecorder::keep(const std::string& step, bool typed_ahead) {
    if (step.empty()) return;
    text_ += (typed_ahead ? "+" : "") + step + "\n";
}

// The snapshot must be taken just before the wait. Disk changes are written ahead of the key
// because they were made before it arrived.
dos::Key KeyRecorder::wait_key() {
    media_before();
    dos::Key key = typed_.wait_key();
    media_changes();
    keep(key_name(key), false);
    return key;
}

// Works like wait_key, but a key found this way is written with a leading "+", which tells it from
// one the program waited for.
std::optional<dos::Key> KeyRecorder::poll_key() {
    media_before();
    auto key = typed_.poll_key();
    if (key) {
        media_changes();
        keep(key_name(*key), true);
    }
    return key;
}

// Makes a new directory named after the label: "Disk 1" gives DISK_1-1, or DISK_1-2 if that
// exists. Returns its absolute path, or an empty string when none of the 999 names could be made.
std::string make_blank_medium(const std::string& dir, const std::string& label) {
    std::string base;
    for (char c : label) base += std::isalnum(uint8_t(c)) ? char(std::toupper(uint8_t(c))) : '_';
    if (base.empty()) base = "BLANK";
    std::error_code error;
    fs::create_directories(dir, error);
    for (int n = 1; n < 1000; ++n) {
        fs::path candidate = fs::path(dir) / (base + "-" + std::to_string(n));
        // create_directory reports true only when it made the directory itself, so an existing one
        // is not reused. A failure to make `dir` above also shows here, as every attempt then
        // fails.
        if (fs::create_directory(candidate, error)) return fs::absolute(candidate).string();
    }
    return {};
}

}  // namespace kaplore::host
