#include "expand.hpp"

#include <algorithm>
#include <cstring>

#include "press/crc.hpp"

namespace kaplib {

using namespace kaplore;

std::vector<FileInSet> files_in_set(const std::vector<Library>& libraries, std::vector<std::string>& skipped) {
    std::vector<FileInSet> files;
    std::size_t lib = 0, index = 0;
    auto continuation_start = [&](std::size_t l) { return l < libraries.size() && !libraries[l].members.empty(); };
    for (; lib < libraries.size(); ++lib, index = 0) {
        const auto& members = libraries[lib].members;
        if (!members.empty() && members[0].header.fragment > 1) {
            bool joined = !files.empty() && std::any_of(files.back().pieces.begin(), files.back().pieces.end(),
                                                        [&](const Piece& p) { return p.member == &members[0]; });
            if (!joined)
                skipped.push_back(where(libraries[lib], members[0]) + ": continues a split file from the previous disk");
            index = 1;
        }
        for (; index < members.size(); ++index) {
            FileInSet file;
            file.pieces.push_back({&libraries[lib], &members[index]});
            const install::SubfileHeader* h = &members[index].header;
            std::size_t at_lib = lib;
            while (h->fragment != 0 && !h->last_fragment()) {
                bool is_last_member = &libraries[at_lib].members.back() == file.pieces.back().member;
                if (!is_last_member || !continuation_start(at_lib + 1)) {
                    file.problem = "split file: fragment " + std::to_string(h->fragment + 1) +
                                   " not found (give the next disk's library with --next)";
                    break;
                }
                ++at_lib;
                const Subfile& next = libraries[at_lib].members[0];
                if (next.header.fragment != h->fragment + 1 ||
                    install::normalise_83(next.header.name) != install::normalise_83(h->name)) {
                    file.problem = "split file: the next disk holds fragment " + std::to_string(next.header.fragment) +
                                   " of " + next.header.name + ", expecting fragment " + std::to_string(h->fragment + 1);
                    break;
                }
                file.pieces.push_back({&libraries[at_lib], &next});
                h = &next.header;
            }
            files.push_back(std::move(file));
        }
    }
    return files;
}

Expander::Expander() : engine_(std::make_unique<press::HeapAllocation>(), console_) {
    press::PressCall call;
    call.mode = press::mode::set_up | press::mode::decompress;
    call.bias = 100;
    if (engine_.press(call) != 0) throw Failure(exit_damaged, "out of memory");
}

std::string Expander::expand(const FileInSet& file, Bytes& out) {
    out.clear();
    if (!file.problem.empty()) return file.problem;
    for (const Piece& p : file.pieces) {
        const auto& h = p.member->header;
        if (press::updcrc(press::crc_start, p.library->data(*p.member), h.stored_size) != h.crc_stored)
            return file.pieces.size() > 1 ? "fragment " + std::to_string(h.fragment) + ": stored data CRC mismatch"
                                          : "stored data CRC mismatch";
    }
    const auto& first = file.header();
    if (!first.compressed()) {
        if (file.pieces.size() > 1) return "split file that is not compressed";
        const uint8_t* data = file.pieces[0].library->data(*file.pieces[0].member);
        if (first.expanded_size != first.stored_size) return "stored sub-file whose sizes differ";
        out.assign(data, data + first.stored_size);
    } else {
        // Handles 1, 2, ... are the pieces; the output goes to handle 100.
        std::vector<std::size_t> pos(file.pieces.size(), 0);
        std::string error;
        out.reserve(std::min<std::size_t>(first.expanded_size, std::size_t(64) << 20));  // the header may lie
        std::size_t next = 1;
        press::PressCall call;
        call.mode = press::mode::decompress;
        call.input_handle = 1;
        call.output_handle = 100;
        call.compressed_size = first.stored_size;
        call.expanded_size = first.expanded_size;
        call.last_fragment = first.fragment == 0 || first.last_fragment() ? 1 : 0;
        call.error = call.message = [&](const char* text) {
            if (error.empty()) error = text;
        };
        call.input_function = [&](int& handle, uint32_t& size, uint32_t* expanded, uint16_t& last) {
            if (next >= file.pieces.size()) return 1;
            const auto& h = file.pieces[next].member->header;
            handle = int(++next);
            size = h.stored_size;
            if (expanded) *expanded = h.expanded_size;
            last = h.last_fragment() ? 1 : 0;
            if (last) engine_.raw_in_set_limit(size);
            return 0;
        };
        call.io.read = [&](int handle, void* buffer, std::size_t count) -> std::size_t {
            const Piece& p = file.pieces[std::size_t(handle - 1)];
            std::size_t& at = pos[std::size_t(handle - 1)];
            std::size_t got = std::min<std::size_t>(count, p.member->header.stored_size - at);
            std::memcpy(buffer, p.library->data(*p.member) + at, got);
            at += got;
            return got;
        };
        call.io.write = [&](int, const void* buffer, std::size_t count) {
            auto* b = static_cast<const uint8_t*>(buffer);
            out.insert(out.end(), b, b + count);
            return count;
        };
        if (engine_.press(call) != 0 || !error.empty()) return error.empty() ? "decompression failed" : error;
    }
    if (out.size() != first.expanded_size) return "expanded size mismatch";
    if (press::updcrc(press::crc_start, out.data(), out.size()) != first.crc_expanded)
        return "expanded data CRC mismatch";
    return "";
}

}  // namespace kaplib
