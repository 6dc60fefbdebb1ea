// Output cut short is taken back on every way out: a CutShort runs its undo when its scope is
// left by an exception (a run ended, a fault, a signal's orderly exit), and the exception goes
// on. An undo that itself ends the run is not let out of the unwinding (the run ends anyway).
#pragma once
#include <exception>
#include <utility>

namespace kaplore::install {

template <class Undo>
class CutShort {
public:
    explicit CutShort(Undo undo) : undo_(std::move(undo)), pending_(std::uncaught_exceptions()) {}
    ~CutShort() {
        if (std::uncaught_exceptions() <= pending_) return;
        try {
            undo_();
        } catch (...) {
        }
    }
    CutShort(const CutShort&) = delete;
    CutShort& operator=(const CutShort&) = delete;

private:
    Undo undo_;
    int pending_;
};

}  // namespace kaplore::install
