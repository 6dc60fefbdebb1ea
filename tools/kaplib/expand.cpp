/*
 * Joins the fragments of split files across a set of libraries and expands the result. SetWalk
 * goes through the libraries in order and fills a FileInSet with one file's pieces, or with a
 * problem text where a fragment is missing. Expander then takes that FileInSet, copies or decodes
 * its pieces into a sink and checks stored CRCs, expanded size and expanded CRC. Output reaches
 * the sink before the last checks are made, so a caller may rely on it only once expand has
 * returned an empty string.
 */
#include "expand.hpp"

#include <algorithm>
#include <cstring>

#include "codepage.hpp"
#include "format/crc.hpp"

namespace kaplib {

using namespace kaplore;

namespace {

// A split file's later pieces for the decoder, in order: handle i + 1 is piece i.
class LaterPieces final : public format::FragmentSource {
public:
    LaterPieces(const FileInSet& file, format::Engine& engine) : file_(file), engine_(engine) {}
    int next_fragment(int& handle, uint32_t& size, uint32_t* expanded, uint16_t& last) override {
        if (next_ >= file_.pieces.size()) return 1;
        const auto& h = file_.pieces[next_].member.header;
        // The second piece has index 1 and gets handle 2; the read callback in decode subtracts 1
        // again to find the piece.
        handle = int(++next_);
        size = h.stored_size;
        if (expanded) *expanded = h.expanded_size;
        last = h.last_fragment() ? 1 : 0;
        if (last) engine_.raw_in_set_limit(size);
        return 0;
    }

private:
    const FileInSet& file_;
    format::Engine& engine_;
    // Starts at 1 because piece 0 is already the input handle of the press call.
    std::size_t next_ = 1;
};

}  // namespace

uint64_t FileInSet::stored_size() const {
    uint64_t total = 0;
    for (const auto& p : pieces) total += p.member.header.stored_size;
    return total;
}

// Replaces the walk of the previous library, so that library's damage has to be reported before
// this is called.
bool SetWalk::start_library(std::size_t index) {
    index_ = index;
    if (index_ >= libraries_.size()) return false;
    walk_ = std::make_unique<LibraryWalk>(libraries_[index_]);
    at_start_ = true;
    return true;
}

void SetWalk::report_refused(std::vector<std::string>& notes) {
    for (auto& r : walk_->take_refused()) {
        notes.push_back(printable(walk_->library().path().string()) + ": " + r);
        damaged_ = true;
        ++problems_;
    }
}

void SetWalk::report_damage(std::vector<std::string>& notes) {
    if (walk_->damage().empty()) return;
    notes.push_back(printable(walk_->library().path().string()) + ": " + walk_->damage());
    damaged_ = true;
    ++problems_;
}

bool SetWalk::next(FileInSet& file, std::vector<std::string>& notes) {
    // The first library is opened on the first call; an empty set ends here.
    if (!walk_ && !start_library(0)) return false;
    for (;;) {
        Subfile s;
        bool got = walk_->next(s);
        report_refused(notes);
        if (!got) {
            report_damage(notes);
            if (!start_library(index_ + 1)) return false;
            continue;
        }
        bool first = at_start_;
        at_start_ = false;
        // Only a library's first sub-file can continue a file from an earlier disk. It is noted
        // and passed over, since its beginning is not in this set's walk.
        if (first && s.header.fragment > 1) {
            notes.push_back(where(walk_->library(), s.header) + ": continues a split file from the previous disk");
            ++continuations_;
            continue;
        }
        // The caller may reuse one FileInSet, so the pieces and problem of the previous file are
        // cleared.
        file.pieces.assign(1, {&walk_->library(), s});
        file.problem.clear();
        follow_fragments(file, notes);
        return true;
    }
}

// A split file ends its first fragment as the last sub-file of one library and continues as
// the first sub-file of the next.
void SetWalk::follow_fragments(FileInSet& file, std::vector<std::string>& notes) {
    for (;;) {
        // Fetched anew on each round, because the push_back below may move the pieces in memory.
        const auto& h = file.pieces.back().member.header;
        // Fragment 0 marks a file that is not split.
        if (h.fragment == 0 || h.last_fragment()) return;
        uint16_t want = uint16_t(h.fragment + 1);
        std::string missing =
            "split file: fragment " + std::to_string(want) + " not found (give the next disk's library with --next)";
        // A split file leaves its library only from the last position. If more sub-files follow
        // here, or no library is left, the next fragment cannot be found.
        if (walk_->has_next() || index_ + 1 >= libraries_.size()) {
            file.problem = missing;
            return;
        }
        report_damage(notes);  // the walk of this library is over
        start_library(index_ + 1);
        // The first sub-file of the new library is taken here, so next() must not treat the one
        // after it as leading.
        at_start_ = false;
        Subfile next;
        bool got = walk_->next(next);
        report_refused(notes);
        if (!got) {  // the next library's damage is reported with its walk
            file.problem = missing;
            return;
        }
        // Names are compared in their normalised 8.3 form, so a difference that normalising
        // removes does not break the chain.
        if (next.header.fragment != want || format::normalise_83(next.header.name) != format::normalise_83(h.name)) {
            file.problem = "split file: the next disk holds fragment " + std::to_string(next.header.fragment) + " of " +
                           walk_->library().names().host_name(next.header.name) + ", expecting fragment " +
                           std::to_string(want);
            // The sub-file is put back and the library counts as unstarted again. If fragment 2
            // was wanted and fragment 3 came, the next call to next() sees 3 as a leading
            // continuation and notes it; an unsplit file is returned as usual.
            walk_->unread(next);
            at_start_ = true;
            return;
        }
        file.pieces.push_back({&walk_->library(), next});
    }
}

// The engine is set up once and then serves every file this object expands. The 64 KB buffer is
// shared by copy_stored and by the final reading in decode.
Expander::Expander() : engine_(std::make_unique<format::HeapAllocation>(), console_), buffer_(1 << 16) {
    format::PressCall call;
    call.mode = format::mode::set_up | format::mode::decompress;
    call.bias = 100;
    if (engine_.press(call) != 0) throw Failure(exit_damaged, "out of memory");
}

std::string Expander::expand(const FileInSet& file, const Sink& sink) {
    // The pieces must not be empty: this index and header() both rely on a first piece.
    damaged_piece_ = file.pieces.size() - 1;  // a missing or misplaced fragment: after the last one found
    if (!file.problem.empty()) return file.problem;
    damaged_piece_ = 0;
    const auto& first = file.header();
    uint64_t expanded = 0;
    uint16_t crc = format::crc_start;
    // Wraps the caller's sink so that size and CRC are taken over exactly the bytes passed on,
    // whether copied or decoded.
    Sink counted = [&](const uint8_t* data, std::size_t count) {
        expanded += count;
        crc = format::updcrc(crc, data, count);
        sink(data, count);
    };
    if (!first.compressed()) {
        if (file.pieces.size() > 1) return "split file that is not compressed";
        if (first.expanded_size != first.stored_size) return "stored sub-file whose sizes differ";
        uint16_t stored_crc = format::crc_start;
        std::string problem = copy_stored(file, counted, stored_crc);
        if (!problem.empty()) return problem;
        if (stored_crc != first.crc_stored) {
            damaged_piece_ = 0;
            return "stored data CRC mismatch";
        }
    } else {
        std::vector<uint16_t> stored_crcs;
        std::string problem = decode(file, counted, stored_crcs);
        // A stored CRC that does not match explains any decoding trouble, so it comes first.
        for (std::size_t i = 0; i < file.pieces.size(); ++i) {
            if (stored_crcs[i] == file.pieces[i].member.header.crc_stored) continue;
            damaged_piece_ = i;
            return file.pieces.size() > 1 ? "fragment " + std::to_string(file.pieces[i].member.header.fragment) +
                                                ": stored data CRC mismatch"
                                          : "stored data CRC mismatch";
        }
        if (!problem.empty()) return problem;
    }
    if (expanded != first.expanded_size) return "expanded size mismatch";
    if (crc != first.crc_expanded) return "expanded data CRC mismatch";
    return "";
}

std::string Expander::copy_stored(const FileInSet& file, const Sink& sink, uint16_t& crc) {
    const Piece& p = file.pieces.front();
    // Reads in pieces of the buffer's size: 150000 stored bytes come as 65536, 65536 and 18928. A
    // short read stops the copy before that piece reaches the sink.
    for (uint64_t at = 0; at < p.member.header.stored_size;) {
        std::size_t want = std::size_t(std::min<uint64_t>(buffer_.size(), p.member.header.stored_size - at));
        std::size_t got = p.library->read(p.member.data_offset + at, buffer_.data(), want);
        if (got != want) return "data cut short";
        crc = format::updcrc(crc, buffer_.data(), got);
        sink(buffer_.data(), got);
        at += got;
    }
    return "";
}

// Handles 1, 2, ... are the pieces; the output goes to handle 100. The stored bytes are
// checked against their CRCs as the decoder reads them, the rest after it stops.
std::string Expander::decode(const FileInSet& file, const Sink& sink, std::vector<uint16_t>& stored_crcs) {
    const auto& first = file.header();
    std::vector<uint64_t> pos(file.pieces.size(), 0);
    stored_crcs.assign(file.pieces.size(), format::crc_start);
    std::string error;
    format::PressCall call;
    call.mode = format::mode::decompress;
    call.input_handle = 1;
    call.output_handle = 100;
    // This is the first piece's size only; LaterPieces supplies the sizes of the others when the
    // decoder asks for them.
    call.compressed_size = first.stored_size;
    call.expanded_size = first.expanded_size;
    call.last_fragment = first.fragment == 0 || first.last_fragment() ? 1 : 0;
    std::size_t reading = 0;  // the piece the decoder read last: where a decoding error lies
    // Only the first message is kept, together with the piece being read at that moment, since
    // later ones may merely follow from it.
    call.error = call.message = [&](const char* text) {
        if (!error.empty()) return;
        error = text;
        damaged_piece_ = reading;
    };
    LaterPieces later(file, engine_);
    call.fragments = &later;
    // Every read of stored bytes goes through here. Each piece has its own position and CRC, and a
    // read never goes past the piece's stored size into the next sub-file.
    auto read_piece = [&](std::size_t i, void* buffer, std::size_t count) -> std::size_t {
        const Piece& p = file.pieces[i];
        std::size_t want = std::size_t(std::min<uint64_t>(count, p.member.header.stored_size - pos[i]));
        std::size_t got = p.library->read(p.member.data_offset + pos[i], buffer, want);
        stored_crcs[i] = format::updcrc(stored_crcs[i], static_cast<const uint8_t*>(buffer), got);
        pos[i] += got;
        return got;
    };
    call.io.read = [&](int handle, void* buffer, std::size_t count) {
        reading = std::size_t(handle - 1);
        return read_piece(reading, buffer, count);
    };
    call.io.write = [&](int, const void* buffer, std::size_t count) {
        sink(static_cast<const uint8_t*>(buffer), count);
        return count;
    };
    // A message counts as a failure even when press itself returns 0.
    bool failed = engine_.press(call) != 0 || !error.empty();
    if (failed && error.empty()) damaged_piece_ = reading;
    // The decoder may stop before the end of the stored data, so the rest is read only to complete
    // the CRCs that expand compares. A read of 0 bytes ends the loop where the library is cut
    // short.
    for (std::size_t i = 0; i < file.pieces.size(); ++i)
        while (pos[i] < file.pieces[i].member.header.stored_size)
            if (read_piece(i, buffer_.data(), buffer_.size()) == 0) break;
    return failed ? (error.empty() ? "decompression failed" : error) : "";
}

}  // namespace kaplib
