// A progress line on a terminal's standard error: one line per file, each overwriting the
// last, gone when the work ends. Nothing is shown when standard error is not a terminal.
#pragma once
#include <cstddef>
#include <mutex>
#include <string>

namespace kaplib {

class Progress {
public:
    // `total`: the number of files when known (shown as "3/24"), else 0 (shown as "3").
    explicit Progress(bool wanted, std::size_t total = 0);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress() { clear(); }

    // Counts one more file and shows its name (host text, DosNames::host_name); safe from
    // several threads.
    void file(const std::string& shown);
    // The same for an item named by host text (a set's path).
    void item(const std::string& shown);
    void clear();

private:
    bool shown_;
    std::size_t total_;
    std::size_t count_ = 0;
    bool on_screen_ = false;
    std::mutex mutex_;
};

}  // namespace kaplib
