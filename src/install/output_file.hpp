// The copied file flushram is writing, from one flush to the next: its open handle, the
// temporary it is written to beside its target, the user's file it replaces or had to delete
// first, and the file an append started from; with the log lines held until its fate is told.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "install/staged.hpp"

namespace kaplore::install {

// A user's file as an append found it: an append cut short puts it back to this length and stamp.
struct AppendStart {
    std::string path;
    uint32_t length = 0;
    uint32_t stamp = 0;  // DOS date << 16 | time; 0 when it could not be read
};

class OutputFile {
public:
    // The open output, -1 when none.
    int handle() const { return handle_; }
    void opened(int fd) { handle_ = fd; }
    void closed() { handle_ = -1; }
    // Hands the open output on (to be closed or finished), leaving none.
    int take_handle();

    // The file is written beside `target` until complete; going with the engine, an
    // unfinished temporary goes with it.
    void stage(std::unique_ptr<StagedOutput> staged, const std::string& target);
    // The temporary of `target`, when that is the file being staged.
    StagedOutput* staged_for(const std::string& target) const;
    std::unique_ptr<StagedOutput> take_staged(const std::string& target);
    void drop_staged() { staged_.reset(); }

    // A new target: it neither replaces a file nor had one deleted yet.
    void new_target();
    void replacing(const std::string& target) { replaced_ = target; }
    // Whether the complete file replaced a user's file; asked once.
    bool take_replaced(const std::string& target);
    // The user's file at `target` was deleted first, where the volume could not hold both.
    void deleted_first(const std::string& target) { deleted_ = target; }
    bool was_deleted_first(const std::string& target) const { return deleted_ == target; }

    void append_started(AppendStart start) { append_ = std::move(start); }
    // The append under way to `path`, if it is one.
    const AppendStart* append_to(const std::string& path) const;
    void append_ended() { append_ = {}; }

    // While set, the progress lines meant for the log wait in `lines`: they follow the line
    // that tells the fate of the file they are about.
    void hold_log(std::vector<std::string>* lines) { held_log_ = lines; }
    std::vector<std::string>* held_log() const { return held_log_; }

private:
    int handle_ = -1;
    std::unique_ptr<StagedOutput> staged_;
    std::string staged_target_;
    std::string deleted_;
    std::string replaced_;
    AppendStart append_;
    std::vector<std::string>* held_log_ = nullptr;
};

}  // namespace kaplore::install
