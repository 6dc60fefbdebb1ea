/*
 * Runs a private tmux server through shell commands that share one prefix. Captures are polled
 * until a text appears, and a dialogue alternates such waits with key sends. The destructor kills
 * the server.
 */
#include "support/tmux.hpp"

#include <unistd.h>

#include <cstdlib>

#include "support/process.hpp"

namespace kaplore::testing {

namespace {

// Returns the last capture even when the text did not appear, so a caller that needs certainty has
// to search the result again, as answer does.
std::string capture_until(const std::string& command, const std::string& text, int attempts) {
    std::string pane;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        pane = run_output(command);
        if (pane.find(text) != std::string::npos) break;
    }
    return pane;
}

}  // namespace

// The process id keeps test programs that run at the same time on separate servers.
Tmux::Tmux(const std::string& name) : command("tmux -L kaplore-" + name + "-" + std::to_string(getpid())) {}

Tmux::~Tmux() { std::system((command + " kill-server >/dev/null 2>&1").c_str()); }

std::string Tmux::pane_showing(const std::string& text, int attempts) const {
    return capture_until(command + " capture-pane -p", text, attempts);
}

std::string Tmux::coloured_pane_showing(const std::string& text, int attempts) const {
    return capture_until(command + " capture-pane -p -e", text, attempts);
}

void Tmux::send(const std::string& keys) const { std::system((command + " send-keys " + keys).c_str()); }

std::string Tmux::answer(std::span<const std::pair<const char*, const char*>> steps) const {
    for (const auto& [screen, keys] : steps) {
        std::string pane = pane_showing(screen);
        if (pane.find(screen) == std::string::npos) return "never showed \"" + std::string(screen) + "\":\n" + pane;
        send(keys);
    }
    return {};
}

}  // namespace kaplore::testing
