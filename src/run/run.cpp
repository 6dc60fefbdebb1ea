// The run's exits: the orderly exit through the hooks the floors above installed, and the key
// waits of the messages that come before the screen or that nothing can answer.
#include "run/run.hpp"

#include "dos/machine.hpp"
#include "run/answers.hpp"

namespace kaplore::run {

void Run::orderly_exit() {
    for (const auto& hook : exit_hooks) hook();
    throw RunEnded{exit_code, ending_};
}

void Run::end_unanswered_wait(const std::string& prompt) {
    if (!answers) return;
    if (!ending_noted()) {
        if (!answers->unattended || answers->keys_given) return;
        if (!answers->missing_label.empty())
            note_ending(Ending::missing_disk, "no medium carries the disk labeled \"" + answers->missing_label + "\"");
        else
            note_ending(Ending::error, prompt.empty() ? "the program waited for a key" : prompt);
    }
    orderly_exit();
}

void Run::wait_any_key() {
    if (read_screen_key && read_screen_key()) return;
    try {
        machine.keyboard().read_key();
    } catch (const dos::KeysExhausted&) {
        end_unanswered_wait({});
        throw;
    }
}

}  // namespace kaplore::run
