// The host's side of unattended runs: the answers file (TOML, read for --answers and written
// for --record-answers), the recorder of the keys a person types (--record, in the --keys
// grammar), the fresh media of --blank-media and the --log file.
#pragma once
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dos/keyboard.hpp"
#include "dos/machine.hpp"
#include "run/answers.hpp"

namespace kaplore::host {

// The largest answers file read; no run asks that many questions.
constexpr std::uintmax_t max_answers_file_size = 1024 * 1024;

// The answers of a TOML file by question key: tables give dotted keys ("input.USERNAME"),
// true/false become "Y"/"N". Every key must name a question and every value have the kind
// that question takes (a drive the machine has, when `machine` is given). Throws OptionError
// naming the file, the line and the problem.
std::map<std::string, std::string> read_answers_file(const std::string& path,
                                                     const dos::MachineConfig* machine = nullptr);
// The answers file text for these questions, in the order they were asked.
std::string answers_file_text(const std::vector<std::pair<std::string, std::string>>& asked);

// The --keys name of a key ("ENTER", "CTRL-A", "F5", "x"); empty for a key no name types.
std::string key_name(const dos::Key& key);

// Passes keys on from another source and keeps them, and each change of a floppy drive's
// medium the person made while the source had the keyboard, in the --keys grammar.
class KeyRecorder : public dos::KeySource {
public:
    KeyRecorder(dos::Machine& machine, dos::KeySource& typed);
    dos::Key wait_key() override;
    std::optional<dos::Key> poll_key() override;
    // The key file: one line of steps per wait.
    std::string text() const { return text_; }

private:
    void media_before();
    void media_changes();
    void keep(const std::string& step, bool typed_ahead);

    dos::Machine& machine_;
    dos::KeySource& typed_;
    std::vector<int> inserted_;
    std::string text_ = "# keys recorded by kaplore --record; replay with --keys @FILE\n";
};

// A new empty directory under `dir` for the output disk `label`; empty when none can be made.
std::string make_blank_medium(const std::string& dir, const std::string& label);

}  // namespace kaplore::host
