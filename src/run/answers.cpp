/*
 * Decides questions from the policy the host filled in, and records the answers finally given. An
 * empty optional tells the caller to ask at the keyboard. A given answer comes before the blanket
 * settings, and those before the unattended defaults.
 */
#include "run/answers.hpp"

#include <cctype>

namespace kaplore::run {

namespace {

// Only the first letter counts, in either case, so "yes" and "True" both mean yes.
std::optional<bool> parse_yes_no(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char c = char(std::toupper(static_cast<unsigned char>(text[0])));
    if (c == 'Y' || c == 'T') return true;
    if (c == 'N' || c == 'F') return false;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Answers::text(const std::string& key, const std::string& default_answer) const {
    if (auto found = given.find(key); found != given.end()) return found->second;
    if (unattended) return default_answer;
    return std::nullopt;
}

std::optional<bool> Answers::yes_no(const std::string& key, YesNoDefault fallback) const {
    // A given answer that is neither yes nor no is passed over, and the rules below decide.
    if (auto found = given.find(key); found != given.end())
        if (auto answer = parse_yes_no(found->second)) return answer;
    if (all_yes_no != AllYesNo::none) return all_yes_no == AllYesNo::yes;
    if (!unattended) return std::nullopt;
    // Both other defaults, no_goes_on and no_by_default, answer N.
    return fallback == YesNoDefault::yes_goes_on;
}

void Answers::answered(const std::string& key, const std::string& answer) {
    note("question " + key + ": " + answer);
    // A question asked again keeps its first place in the list and takes the newest answer.
    for (auto& entry : asked_)
        if (entry.first == key) {
            entry.second = answer;
            return;
        }
    asked_.emplace_back(key, answer);
}

void Answers::note(const std::string& line, bool progress_too) const {
    if (log) log(line);
    if (progress_too && progress) progress(line);
}

bool Answers::auto_inserts(char drive_letter) const {
    // 'c' gives 2; characters outside A to Z fall outside the array and count as no.
    int index = std::toupper(static_cast<unsigned char>(drive_letter)) - 'A';
    return index >= 0 && index < 26 && auto_insert[std::size_t(index)];
}

}  // namespace kaplore::run
