#include "dos/keyboard.hpp"

namespace kaplore::dos {

Key Keyboard::read_key() {
    if (!queue_.empty()) {
        Key key = queue_.front();
        queue_.pop_front();
        return key;
    }
    if (!source_) throw KeysExhausted("no keyboard attached");
    return source_->wait_key();
}

bool Keyboard::key_available() {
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
    if (break_handler_) break_handler_();
}

}  // namespace kaplore::dos
