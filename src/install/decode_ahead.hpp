// Decoding ahead: while a member of the open library is expanded, the compressed members after
// it are read (quietly: no prompt, no fault taken) and decoded on other cores, each into a
// bounded ring outside the DOS memory budget. The engine then writes a member's windows from
// its stream as it would have decoded them. Anything unusual (a read that would not go
// quietly, a disk that may have changed, a member not where it was) leaves the member to the
// ordinary path, which meets the fault itself. Members under 64 KB stay with the engine.
// KAPLORE_DECODE_AHEAD=0 turns it off; =all decodes every compressed member ahead.
#pragma once

namespace kaplore::run {
class Run;
}
namespace kaplore::format {
class AheadStream;
}
namespace kaplore::script {
struct ScriptContext;
struct FileEntry;
}  // namespace kaplore::script

namespace kaplore::install {

// The workers and the streams of one run (held by the engine).
class DecodeAheadStage;

// The stream of member `e` decoded ahead from `handle`, or null; starts decoding the members
// that follow it.
format::AheadStream* decode_ahead(run::Run& run, script::ScriptContext& ctx, const script::FileEntry& e, int handle);

// While alive, an expansion from a stream decoded ahead; when it ends, however it ends, the
// input is where the engine's own reads of the member would have left it.
class InputAsRead {
public:
    InputAsRead(run::Run& run, const script::FileEntry& e, int handle, const format::AheadStream* stream)
        : run_(run), entry_(e), handle_(handle), stream_(stream) {}
    ~InputAsRead();
    InputAsRead(const InputAsRead&) = delete;
    InputAsRead& operator=(const InputAsRead&) = delete;

private:
    run::Run& run_;
    const script::FileEntry& entry_;
    int handle_;
    const format::AheadStream* stream_;
};

}  // namespace kaplore::install
