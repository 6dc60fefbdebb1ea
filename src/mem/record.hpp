// Records in tracked blocks. A record is charged a fixed figure, the size it had as a block of
// plain fields, whatever its host layout (owning members are wider than the pointers they
// replace): the memory budget and the block table stay what they were, and a later change of
// the charged sizes is made where each record names its figure.
#pragma once
#include <cstdint>
#include <new>
#include <utility>

#include "mem/allocator.hpp"

namespace kaplore::mem {

// A record constructed in a zero-filled tracked block charged `charged_bytes` (tag `tag`).
// Out of memory: null with a null tag, else the allocator's fatal report.
template <class T, class... Args>
T* make_record(Allocator& allocator, std::size_t charged_bytes, const char* tag, Args&&... args) {
    void* block = allocator.s_calloc_charged(sizeof(T), charged_bytes, tag);
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

// Destroys a record made by make_record and releases its block; `record` becomes null.
template <class T>
void release_record(Allocator& allocator, T*& record) {
    if (!record) return;
    record->~T();
    allocator.s_free(&record);
}

// Owns one record made by make_record and releases it through the allocator.
template <class T>
class Owned {
public:
    Owned() = default;
    Owned(Allocator& allocator, T* record) : allocator_(&allocator), record_(record) {}
    Owned(Owned&& other) noexcept { swap(other); }
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            reset();
            swap(other);
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { reset(); }

    T* get() const { return record_; }
    T* operator->() const { return record_; }
    T& operator*() const { return *record_; }
    explicit operator bool() const { return record_ != nullptr; }
    void reset() {
        if (record_ && allocator_) release_record(*allocator_, record_);
        record_ = nullptr;
    }

private:
    void swap(Owned& other) noexcept {
        std::swap(allocator_, other.allocator_);
        std::swap(record_, other.record_);
    }
    Allocator* allocator_ = nullptr;
    T* record_ = nullptr;
};

template <class T, class... Args>
Owned<T> make_owned(Allocator& allocator, std::size_t charged_bytes, const char* tag, Args&&... args) {
    T* record = make_record<T>(allocator, charged_bytes, tag, std::forward<Args>(args)...);
    return record ? Owned<T>(allocator, record) : Owned<T>();
}

// Releases a chain link by link: plans hold thousands of entries, too many to release by
// recursion through each record's link.
template <class T>
void release_chain(Owned<T>& head, Owned<T> T::*link) {
    while (head) {
        Owned<T> rest = std::move((*head).*link);
        head = std::move(rest);
    }
}

}  // namespace kaplore::mem
