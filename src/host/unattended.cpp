#include "host/unattended.hpp"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include <toml++/toml.h>

#include "host/keys.hpp"
#include "host/options_error.hpp"

namespace kaplore::host {

namespace fs = std::filesystem;

namespace {

void flatten(const toml::table& table, const std::string& prefix, const std::string& path,
             std::map<std::string, std::string>& out) {
    for (const auto& [name, node] : table) {
        std::string key = prefix + std::string(name.str());
        if (const auto* inner = node.as_table()) {
            flatten(*inner, key + ".", path, out);
        } else if (auto text = node.value<std::string>(); text && node.is_string()) {
            out[key] = *text;
        } else if (const auto* flag = node.as_boolean()) {
            out[key] = flag->get() ? "Y" : "N";
        } else if (const auto* number = node.as_integer()) {
            out[key] = std::to_string(number->get());
        } else {
            throw OptionError("--answers: " + path + ": " + key + " must be a text, a number or true/false");
        }
    }
}

// A TOML basic string: quotes, backslashes and control characters escaped (a typed line
// feed or tab would otherwise end or break the line).
std::string toml_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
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
    bool yes_no_key = key.find('.') == std::string::npos && key != run::question::drive &&
                      key != run::question::subdirectory && key != run::question::groups &&
                      key != run::question::options;
    if (yes_no_key && (answer == "Y" || answer == "N")) return answer == "Y" ? "true" : "false";
    return toml_string(answer);
}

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

std::map<std::string, std::string> read_answers_file(const std::string& path) {
    toml::table root;
    try {
        root = toml::parse_file(path);
    } catch (const toml::parse_error& error) {
        std::ostringstream where;
        where << error.source().begin.line;
        throw OptionError("--answers: " + path + ":" + where.str() + ": " + std::string(error.description()));
    }
    std::map<std::string, std::string> answers;
    flatten(root, "", path, answers);
    return answers;
}

std::string answers_file_text(const std::vector<std::pair<std::string, std::string>>& asked) {
    std::string top = "# answers recorded by kaplore --record-answers; replay with --answers FILE\n";
    std::map<std::string, std::string> tables;
    for (const auto& [key, answer] : asked) {
        auto dot = key.find('.');
        if (dot == std::string::npos) {
            top += toml_key(key) + " = " + toml_value(key, answer) + "\n";
            continue;
        }
        std::string name = key.substr(dot + 1);
        tables[key.substr(0, dot)] += toml_key(name) + " = " + toml_string(answer) + "\n";
    }
    for (const auto& [table, lines] : tables) top += "\n[" + toml_key(table) + "]\n" + lines;
    return top;
}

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

dos::Key KeyRecorder::wait_key() {
    media_before();
    dos::Key key = typed_.wait_key();
    media_changes();
    keep(key_name(key), false);
    return key;
}

std::optional<dos::Key> KeyRecorder::poll_key() {
    media_before();
    auto key = typed_.poll_key();
    if (key) {
        media_changes();
        keep(key_name(*key), true);
    }
    return key;
}

std::string make_blank_medium(const std::string& dir, const std::string& label) {
    std::string base;
    for (char c : label) base += std::isalnum(uint8_t(c)) ? char(std::toupper(uint8_t(c))) : '_';
    if (base.empty()) base = "BLANK";
    std::error_code error;
    fs::create_directories(dir, error);
    for (int n = 1; n < 1000; ++n) {
        fs::path candidate = fs::path(dir) / (base + "-" + std::to_string(n));
        if (fs::create_directory(candidate, error)) return fs::absolute(candidate).string();
    }
    return {};
}

}  // namespace kaplore::host
