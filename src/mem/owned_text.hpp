// OwnedText: a text from the tracked allocator ("permanent" tag of s_strdup), released when
// its holder goes. Records that keep a text take it over with release().
#pragma once
#include <cstring>
#include <string>
#include <utility>

#include "mem/allocator.hpp"

namespace kaplore::mem {

class OwnedText {
public:
    OwnedText() = default;
    OwnedText(Allocator& allocator, char* text) : allocator_(&allocator), text_(text) {}
    static OwnedText copy(Allocator& allocator, const char* text) {
        return OwnedText(allocator, allocator.s_strdup(text ? text : ""));
    }
    static OwnedText copy(Allocator& allocator, const std::string& text) { return copy(allocator, text.c_str()); }
    OwnedText(OwnedText&& other) noexcept { swap(other); }
    OwnedText& operator=(OwnedText&& other) noexcept {
        if (this != &other) {
            reset();
            swap(other);
        }
        return *this;
    }
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
    ~OwnedText() { reset(); }

    explicit operator bool() const { return text_ != nullptr; }
    const char* c_str() const { return text_ ? text_ : ""; }
    char* get() const { return text_; }
    std::size_t size() const { return text_ ? std::strlen(text_) : 0; }
    // Hands the text over to a record that releases it itself.
    char* release() {
        char* text = text_;
        text_ = nullptr;
        return text;
    }
    void reset() {
        if (text_ && allocator_) allocator_->s_free(&text_);
        text_ = nullptr;
    }

private:
    void swap(OwnedText& other) noexcept {
        std::swap(allocator_, other.allocator_);
        std::swap(text_, other.text_);
    }
    Allocator* allocator_ = nullptr;
    char* text_ = nullptr;
};

}  // namespace kaplore::mem
