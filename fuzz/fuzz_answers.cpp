// Answers files (--answers): the input is the file. Any text gives answers or one error naming
// the file. Answers as --record-answers writes them (keys of one table at most) are written
// again and read back: the same answers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/options_error.hpp"
#include "host/unattended.hpp"

namespace {

using namespace kaplore;

// The process id keeps fuzzers running side by side from overwriting each other's files.
std::string scratch(const char* name) {
    return (std::filesystem::temp_directory_path() /
            ("kaplore-fuzz-answers-" + std::to_string(::getpid()) + "-" + name + ".toml"))
        .string();
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before anyone reads it.
void write(const std::string& path, const char* data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(data, std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Built once per process; each input overwrites the same two files.
    static const std::string given = scratch("given"), again = scratch("again");
    write(given, reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> answers;
    try {
        answers = host::read_answers_file(given);
    } catch (const host::OptionError&) {
        // A refusal is a valid outcome. Only OptionError counts as one; another exception escapes
        // and ends the run as a finding.
        return 0;
    }
    std::map<std::string, std::string> recordable;
    std::vector<std::pair<std::string, std::string>> asked;
    for (const auto& [key, answer] : answers) {
        // Keeps keys with no dot or one dot that is not in front: "a" and "a.b" stay, while "",
        // ".a" and "a.b.c" are left out of the round trip.
        auto dot = key.find('.');
        if (key.empty() || dot == 0 || (dot != std::string::npos && key.find('.', dot + 1) != std::string::npos))
            continue;
        // The same pairs go into both containers: the map is what must come back, the list is what
        // gets written.
        recordable.emplace(key, answer);
        asked.emplace_back(key, answer);
    }
    std::string text = host::answers_file_text(asked);
    write(again, text.data(), text.size());
    std::map<std::string, std::string> back;
    try {
        back = host::read_answers_file(again);
    } catch (const host::OptionError& e) {
        // Prints the written text too, so the failure can be understood without rerunning the
        // input.
        std::fprintf(stderr, "fuzz_answers: the recorded answers are refused: %s\n%s", e.what(), text.c_str());
        std::abort();
    }
    if (back != recordable) {
        std::fprintf(stderr, "fuzz_answers: the recorded answers read back as others:\n%s", text.c_str());
        std::abort();
    }
    return 0;
}
