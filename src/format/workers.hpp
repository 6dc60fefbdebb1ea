// The threads that encodes may keep busy at once in this process: one per hardware thread.
// Work that runs encodes side by side (kaplib packing several files) claims a share for each
// of its own threads; an encode adds chunk workers only from what is left, so nested
// parallelism never runs more threads than there are to run them on.
#pragma once

namespace kaplore::format {

class WorkerShare {
public:
    // Takes up to `wanted` threads from what is free and says how many it took.
    static unsigned claim(unsigned wanted);
    static void release(unsigned count);
    static unsigned limit();
};

}  // namespace kaplore::format
