// Run: the one object that holds the installer's state for one run on one machine.
// Subsystems keep their state in their own objects owned here; a test can build a fresh
// machine and run, many times, in one process. This header sits on the installer's ground
// floor: it names the subsystems it owns without including them. The run's exits are defined
// on this floor (run/run.cpp) and reach the floors above only through the exit hooks those
// install; the run is assembled on the top floor (installer/run.cpp).
#pragma once
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "run/run_ended.hpp"

namespace kaplore::dos {
class Machine;
}
namespace kaplore::mem {
class Allocator;
}
namespace kaplore::ui {
class Ui;
}
namespace kaplore::install {
class FileUtil;
class DriveTable;
class Engine;
}  // namespace kaplore::install
namespace kaplore::script {
class Reader;
class Tokenizer;
class Interpreter;
struct ScriptContext;
}  // namespace kaplore::script
namespace kaplore::vars {
class VarState;
}
namespace kaplore::builtins {
class BuiltinState;
}
namespace kaplore::format {
class Engine;
}
namespace kaplore::sysfiles {
class SysFiles;
}
namespace kaplore::statements {
class DiskBlockReader;
}

namespace kaplore::run {

class Answers;

// Where the script was found; kept between calls for @CHAIN and reopening.
struct ScriptLocation {
    std::string script_file;  // full path of the script last opened
    char script_drive = 0;    // its drive letter
    bool script_found = false;
};

class Run {
public:
    Run(dos::Machine& machine, std::ostream& out, std::ostream& err);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    dos::Machine& machine;
    std::ostream& out;  // the program's standard output (the DOS console in a real run)
    std::ostream& err;  // its standard error (allocator and start-up failures; also the console)

    std::unique_ptr<mem::Allocator> mem;
    std::unique_ptr<ui::Ui> ui;
    std::unique_ptr<install::FileUtil> files;          // the file wrappers' state
    std::unique_ptr<script::Reader> reader;            // the script reader
    std::unique_ptr<script::Tokenizer> tokens;         // the tokenizer and token readers
    std::unique_ptr<script::Interpreter> interp;       // the interpreter's state and handler table
    std::unique_ptr<script::ScriptContext> ctx;        // the one context of the run
    std::unique_ptr<vars::VarState> vars;              // what the start-up probing recorded
    std::unique_ptr<builtins::BuiltinState> builtins;      // the built-in functions' state
    std::unique_ptr<format::Engine> press;              // the decompression engine's buffers and state
    std::unique_ptr<sysfiles::SysFiles> sysfiles;      // the system file editors' shared state
    std::unique_ptr<install::DriveTable> drive_table;  // the 26 drives and their output-disk labels
    std::unique_ptr<install::Engine> engine;           // the installation engine's state, made on first use
    std::unique_ptr<statements::DiskBlockReader> disk_blocks;  // the disk blocks' reading state
    Answers* answers = nullptr;                        // the host's answer policy and log; null for an interactive run

    // Process exit code of an orderly exit; only @RETURNVALUE changes it.
    int16_t exit_code = 0;
    std::string program_dir;         // argv[0] cut after its last backslash
    std::string script_path;         // default script next to the program
    ScriptLocation script_location;  // where open_data found the script

    // Runs the exit hooks (the screen restored, the engine shut down once) and ends the run
    // with exit_code and the ending noted so far (completed when none was).
    [[noreturn]] void orderly_exit();
    // What an orderly exit does on the floors above, in order; installed by the top floor.
    std::vector<std::function<void()>> exit_hooks;
    // Reads a key through the window layer once the screen is up; false when it is not.
    std::function<bool()> read_screen_key;
    // Ends the run at once with `code`, without the orderly exit's steps.
    [[noreturn]] static void exit_now(int code, Outcome outcome = {}) { throw RunEnded{code, std::move(outcome)}; }
    // Notes how the run ends when it ends next; an ending noted earlier holds (an error window
    // acknowledged with Esc stays the reason, not the Esc).
    void note_ending(Ending ending, const std::string& message) {
        if (ending_.ending == Ending::completed) ending_ = Outcome{ending, one_line(message)};
    }
    bool ending_noted() const { return ending_.ending != Ending::completed; }
    const Outcome& ending() const { return ending_; }
    // The front end cannot answer a key wait (its keys ran out) while `prompt` is shown: ends
    // the run when nothing was meant to answer it (an unattended run without scripted keys,
    // the prompt or the disk it asks for the reason) or when the run's ending is noted already
    // (an error window); returns when the host should report the keys as run out.
    void end_unanswered_wait(const std::string& prompt);
    // Reads one key for the allocator's and start-up messages (the window layer's get_key
    // once it exists, else the BIOS).
    void wait_any_key();

private:
    Outcome ending_;
};

// Writes "\n\nFATAL ERROR:", the text and "\n\n" to the error stream and ends with code 1.
[[noreturn]] void fatal_text(Run& run, const std::string& text);

}  // namespace kaplore::run
