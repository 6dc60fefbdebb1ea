/*
 * Merges queued keys with those of an attached source and turns the source's stop and break
 * requests into handler calls or exceptions. Reads take the queue first; a key found by
 * key_available() is queued so that the next read_key() returns it.
 */
#include "dos/keyboard.hpp"

namespace kaplore::dos {

Key Keyboard::read_key() {
    check_stop();
    if (!queue_.empty()) {
        Key key = queue_.front();
        queue_.pop_front();
        return key;
    }
    if (!source_) throw KeysExhausted("no keyboard attached");
    Key key = source_->wait_key();
    if (wait_hook_) wait_hook_();
    return key;
}

bool Keyboard::key_available() {
    check_break();
    if (!queue_.empty()) return true;
    if (!source_) return false;
    if (auto key = source_->poll_key()) {
        queue_.push_back(*key);
        return true;
    }
    return false;
}

void Keyboard::flush() {
    queue_.clear();
    if (!source_) return;
    while (auto key = source_->poll_key()) {
    }
}

std::optional<uint16_t> Keyboard::extended_shift_status() const {
    if (!enhanced_) return std::nullopt;
    return uint16_t(shift_flags_);
}

void Keyboard::raise_break() {
    if (!break_handler_ || in_break_handler_) return;
    in_break_handler_ = true;
    try {
        break_handler_();
    } catch (...) {
        // Cleared on an exception too, or a handler that leaves by throwing would block later
        // breaks.
        in_break_handler_ = false;
        throw;
    }
    in_break_handler_ = false;
}

void Keyboard::check_stop() {
    if (!source_) return;
    auto code = source_->stop_requested();
    if (!code) return;
    if (!stop_handler_) throw RunStopped(*code, source_->stop_reason());
    // The handler ends the run; a second stop on its way out must not start it again.
    auto handler = std::move(stop_handler_);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly; a nested
    // stop then throws RunStopped.
    stop_handler_ = nullptr;
    handler(*code);
    throw RunStopped(*code, source_->stop_reason());
}

void Keyboard::check_break() {
    check_stop();
    if (source_) source_->poll_break();
}

}  // namespace kaplore::dos
