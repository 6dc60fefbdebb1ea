// The library walker with the decoder. The first byte chooses: a whole library as it stands
// (odd), or one member built around the rest of the input (even): its header made valid and
// its lh5 data framed with valid block checks, so that mutations reach the decoder.
#include <cstring>
#include <span>

#include "harness.hpp"
#include "format/library.hpp"
#include "format/framing.hpp"

namespace {

using namespace kaplore;

std::string one_member(std::string_view in) {
    uint8_t fields[6] = {};
    std::memcpy(fields, in.data(), std::min<std::size_t>(in.size(), sizeof fields));
    std::string_view payload = in.size() > sizeof fields ? in.substr(sizeof fields) : std::string_view();
    bool stored = fields[0] & 1;
    format::SubfileHeader h;
    h.name = "F.DAT";
    h.date = (13 << 9) | (5 << 5) | 4;
    h.expanded_size = uint32_t(fields[1] | fields[2] << 8) * ((fields[0] & 2) ? 16u : 1u);
    h.crc_stored = uint16_t(fields[3] | fields[4] << 8);
    h.crc_expanded = uint16_t(fields[4] | fields[5] << 8);
    h.technique = stored ? format::technique_stored : format::technique_lh5;
    std::string data;
    if (stored) {
        data = std::string(payload);
    } else {
        auto framed = format::frame_stream(std::span(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
        data.assign(framed.begin(), framed.end());
    }
    h.stored_size = uint32_t(data.size());
    auto header = format::encode_subfile_header(h);
    return std::string(header.begin(), header.end()) + data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzz::Installation run;
    run.a_files["KAPLORE.DAT"] = std::string(fuzz::project_block) +
                                 "@DEFINEDISK\n@LABEL = \"Disk 1\"\n@BEGINLIB FILES.LIB\n@FILE F.DAT\n@FILE G.DAT\n"
                                 "@ENDLIB\n@ENDDISK\n";
    run.a_files["DISK.ID"] = "Fuzz\r\n1.0\r\nDisk 1\r\n";
    run.a_files["FILES.LIB"] = (data[0] & 1) ? std::string(in) : one_member(in);
    run.keys = std::string(8, '\x02') + std::string(4, '\x00');  // Y to every question, then Enter
    fuzz::run_installer(run);
    return 0;
}
