// The answer policy of a run: which questions are answered without asking (--unattended,
// --yes/--no, an answers file), which floppy drives change their own media (--auto-insert,
// --blank-media), and the log of files and questions (--log). The host fills it in; the
// prompts, menus and statements consult it by the question's key. A question the policy
// does not answer goes to the keyboard as in an interactive run.
#pragma once
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kaplore::run {

class PlanListing;

// The keys of the questions, as an answers file names them.
namespace question {
inline const std::string drive = "drive";
inline const std::string subdirectory = "subdirectory";
inline const std::string groups = "groups";
inline const std::string options = "options";
inline const std::string autoexec = "autoexec";
inline const std::string config = "config";
inline const std::string input_prefix = "input.";  // input.USERNAME: a named input variable
}  // namespace question

// Which answer a Y/N question takes when nothing names it: the one that goes on with the
// installation, or (for the system files' consent) N.
enum class YesNoDefault { yes_goes_on, no_goes_on, no_by_default };

class Answers {
public:
    enum class AllYesNo { none, yes, no };

    bool unattended = false;                           // every question takes its default
    bool keys_given = false;                           // scripted keys (--keys) may answer what waits
    AllYesNo all_yes_no = AllYesNo::none;              // --yes / --no
    std::map<std::string, std::string> given;          // the answers file, by question key
    std::array<bool, 26> auto_insert{};                // floppy drives that find their disks by label
    std::string blank_media_dir;                       // where fresh output media are made; empty for none
    std::function<void(const std::string&)> log;       // one line per event; null for no log
    std::function<void(const std::string&)> progress;  // one line per file; null for none
    // Makes a fresh empty medium for the output disk `label` (--blank-media): the host
    // directory to add to the drive, or empty when none can be made.
    std::function<std::string(const std::string& label)> make_blank_medium;
    PlanListing* plan = nullptr;  // --list: told every file and system file the run writes
    // Set once the installation has completed: its drive and directory ("C:\\GAME").
    std::string installed_directory;

    // The answer to a question with a text answer, `default_answer` the one it shows first;
    // nothing when the person at the keyboard answers.
    std::optional<std::string> text(const std::string& key, const std::string& default_answer) const;
    // The answer the answers file gives to a question, if it names it.
    std::optional<std::string> from_file(const std::string& key) const {
        auto found = given.find(key);
        return found == given.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    // The answer to a Y/N question; nothing when the keyboard answers.
    std::optional<bool> yes_no(const std::string& key, YesNoDefault fallback) const;
    // Whether a "press any key" wait goes on by itself. A run whose waits keep going on (a
    // question asked again and again) gets real waits after a bound, so it cannot spin.
    bool continue_wait() {
        if (!unattended || holds_ != 0 || waits_continued_ >= max_continued_waits) return false;
        ++waits_continued_;
        return true;
    }

    // The answer finally given to a question, however it was given: logged and kept for
    // --record-answers.
    void answered(const std::string& key, const std::string& answer);
    const std::vector<std::pair<std::string, std::string>>& asked() const { return asked_; }

    // One event line for the log; `progress_too` also shows it as the run's progress.
    void note(const std::string& line, bool progress_too = false) const;

    bool auto_inserts(char drive_letter) const;

    // While held, waits are real waits: a disk prompt no medium answers must not loop.
    void hold() { ++holds_; }
    void release() { --holds_; }
    // The label of the disk the run waits for when no medium carries it.
    std::string missing_label;

private:
    std::vector<std::pair<std::string, std::string>> asked_;
    int holds_ = 0;
    static constexpr int max_continued_waits = 10000;
    int waits_continued_ = 0;
};

// A held wait for the scope of one prompt.
class HeldWaits {
public:
    explicit HeldWaits(Answers* answers) : answers_(answers) {
        if (answers_) answers_->hold();
    }
    ~HeldWaits() {
        if (answers_) answers_->release();
    }
    HeldWaits(const HeldWaits&) = delete;
    HeldWaits& operator=(const HeldWaits&) = delete;

private:
    Answers* answers_;
};

}  // namespace kaplore::run
