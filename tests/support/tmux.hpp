// A tmux server of the test's own (named after the test and the process), for driving the
// terminal front end: the pane is captured until it shows a text, keys are sent by name.
#pragma once
#include <span>
#include <string>
#include <utility>

namespace kaplore::testing {

struct Tmux {
    explicit Tmux(const std::string& name);
    ~Tmux();
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // The pane once it shows `text`; tmux reads the program's output asynchronously, so the
    // capture is repeated a bounded number of times.
    std::string pane_showing(const std::string& text, int attempts = 3000) const;
    // The same with the colour escapes of the cells.
    std::string coloured_pane_showing(const std::string& text, int attempts = 3000) const;
    void send(const std::string& keys) const;
    // A dialogue: for each step, once the pane shows its text, its keys are sent. Empty when
    // every step was answered, else which text never showed, with the pane.
    std::string answer(std::span<const std::pair<const char*, const char*>> steps) const;

    std::string command;  // "tmux -L SOCKET", to run tmux commands against this server
};

}  // namespace kaplore::testing
