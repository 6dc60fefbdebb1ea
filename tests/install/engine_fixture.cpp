/*
 * Builds distribution disks in a temporary directory, runs the installer on an emulated DOS
 * machine and gathers what it showed and left behind. Tests first put files on the disks, as plain
 * bytes or as libraries packed here, and set the optional hooks; run() then writes the script,
 * builds the machine and drives it with scripted keys. A recorder sits between the machine's
 * keyboard and the headless front end, which lets it note screen rows and fire the hooks whenever
 * the installer looks for a key. The machine is kept after the run, so that its state and the
 * files on C: can be checked.
 */
#include "install/engine_fixture.hpp"

#include <fstream>
#include <set>
#include <sstream>

#include "dos/faults.hpp"
#include "dos/keyboard.hpp"
#include "dos/machine.hpp"
#include "host/headless.hpp"
#include "format/library.hpp"
#include "installer/installer_main.hpp"
#include "format/crc.hpp"
#include "format/encoder.hpp"
#include "format/framing.hpp"
#include "run/run.hpp"
#include "support/text.hpp"

namespace kaplore::engine_test {

namespace {

std::string as_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The span only points into the text, so the string must outlive its use.
std::span<const uint8_t> as_bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The header describes both forms of a member: data is the expanded file and stored is what
// follows the header in the library. For an uncompressed member the two are equal, and so are
// their sizes and checksums.
format::SubfileHeader header_for(const std::string& name, const std::string& data, const std::string& stored,
                                  bool compressed) {
    format::SubfileHeader h;
    h.name = name;
    h.date = member_date;
    h.time = member_time;
    h.stored_size = uint32_t(stored.size());
    h.expanded_size = uint32_t(data.size());
    h.crc_stored = format::updcrc(format::crc_start, stored.data(), stored.size());
    h.crc_expanded = format::updcrc(format::crc_start, data.data(), data.size());
    h.technique = compressed ? format::technique_lh5 : format::technique_stored;
    return h;
}

std::string with_header(const format::SubfileHeader& h, const std::string& stored) {
    auto bytes = format::encode_subfile_header(h);
    return std::string(bytes.begin(), bytes.end()) + stored;
}

// Passes keys through and notes every screen row seen at a poll, so that progress lines that
// scroll away or are cleared at the end can still be checked.
class RowRecorder : public dos::KeySource {
public:
    RowRecorder(dos::Machine& machine, dos::KeySource& inner) : machine_(machine), inner_(inner) {}
    // Rows are noted first, so that act can respond to the screen now being waited on. act_when is
    // cleared before the call, so act runs once.
    dos::Key wait_key() override {
        note();
        if (act && !act_when.empty() && contains_row(act_when)) {
            act_when.clear();
            act(machine_);
        }
        return inner_.wait_key();
    }
    // The injected key is returned in place of the inner source's, so no scripted key is used up
    // by it. Clearing the trigger makes this happen once.
    std::optional<dos::Key> poll_key() override {
        note();
        if (!trigger.empty() && contains_row(trigger)) {
            trigger.clear();
            return press;
        }
        return inner_.poll_key();
    }
    void poll_break() override { inner_.poll_break(); }
    // Unlike the other hooks this one is not cleared, so each later call asks for the stop again.
    // 143 is 128 + 15, the usual exit code after SIGTERM.
    std::optional<int> stop_requested() override {
        note();
        if (!stop_when.empty() && contains_row(stop_when)) return 143;
        return inner_.stop_requested();
    }
    std::string rows;
    std::string stop_when;  // from when a row shows this text, the run is asked to stop (SIGTERM)
    std::string trigger;    // when a row shows this text, the next poll finds `press`
    dos::Key press;
    std::string act_when;  // when a row shows this text, `act` runs before the next key
    std::function<void(dos::Machine&)> act;

private:
    // Searches the rows gathered so far, not just the present screen, so a text that has scrolled
    // away still counts as shown.
    bool contains_row(const std::string& text) const { return rows.find(text) != std::string::npos; }
    void note() {
        for (const auto& line : host::screen_lines(machine_.video())) {
            // Trailing blanks are cut. In a blank row find_last_not_of gives npos, and npos + 1
            // wraps to 0, which leaves an empty row that is skipped.
            std::string row = line.substr(0, line.find_last_not_of(' ') + 1);
            // Each distinct row is added once, at its first sight, so positions in rows tell which
            // of two lines appeared first.
            if (!row.empty() && seen_.insert(row).second) rows += row + "\n";
        }
    }
    dos::Machine& machine_;
    dos::KeySource& inner_;
    std::set<std::string> seen_;
};

}  // namespace

std::string sample_text(std::size_t size, int seed) {
    std::string text;
    const char* words[] = {"alpha ", "beta ", "gamma ", "delta\r\n", "epsilon ", "zeta ", "eta ", "theta\r\n"};
    // The unsigned arithmetic wraps by definition, so a seed gives the same text on each platform
    // with a 32-bit unsigned. Seed 1 starts from 12345 + 7919 = 20264.
    unsigned state = 12345u + unsigned(seed) * 7919u;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % 8];
        if ((state >> 8) % 5 == 0) text += std::to_string(state % 1000);
    }
    // The last word or number may overshoot the size, so the text is cut to the exact length.
    text.resize(size);
    return text;
}

std::string library_bytes(const std::vector<Member>& members) {
    std::string out;
    for (const Member& m : members) {
        // Compressed data is encoded first and framed afterwards; the stored size and checksum in
        // the header cover the framed bytes.
        std::string stored = m.compressed ? as_text(format::frame_stream(format::lh5_encode(as_bytes(m.data)))) : m.data;
        out += with_header(header_for(m.name, m.data, stored, m.compressed), stored);
    }
    return out;
}

std::vector<std::string> split_fragments(const std::string& name, const std::string& data, int pieces) {
    // The file is encoded once and the coded stream is cut, so a later fragment continues the one
    // before it and cannot be expanded alone.
    std::vector<uint8_t> raw = format::lh5_encode(as_bytes(data));
    std::vector<std::string> out;
    // Rounds up, so that the pieces hold the whole stream: 10 bytes in 3 pieces give (10 + 2) / 3
    // = 4, taken as 4, 4 and 2. pieces must be at least 1.
    std::size_t at = 0, piece = (raw.size() + pieces - 1) / pieces;
    for (int i = 1; i <= pieces; ++i) {
        std::size_t take = std::min(piece, raw.size() - at);
        std::string stored = as_text(format::frame_stream({raw.data() + at, take}));
        at += take;
        // The expanded size and checksum in each fragment are those of the whole file, while the
        // stored ones belong to the fragment.
        format::SubfileHeader h = header_for(name, data, stored, true);
        h.fragment = uint16_t(i);
        h.fragment_flags = i == pieces ? format::fragment_last : 0;
        out.push_back(with_header(h, stored));
    }
    return out;
}

Distribution::Distribution(std::string product_, std::string version_)
    : product(std::move(product_)), version(std::move(version_)) {
    fs::create_directories(c());
}

fs::path Distribution::disk(int n) {
    fs::path d = dir.path() / ("disk" + std::to_string(n));
    // DISK.ID is written when the directory is first made. A test may therefore replace it, and
    // the later calls from run() leave the replacement alone.
    if (!fs::exists(d)) {
        fs::create_directories(d);
        disk_id(d, product, version, "Disk " + std::to_string(n));
    }
    // Keeps the highest number asked for. run() loads disks 1 up to this one and makes those in
    // between that no test has touched.
    disks = std::max(disks, n);
    return d;
}

void Distribution::write(const fs::path& path, const std::string& bytes) const {
    fs::create_directories(path.parent_path());
    // Binary mode keeps line ends as given. The temporary stream closes at the end of the
    // statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << bytes;
}

void Distribution::disk_id(const fs::path& d, const std::string& p, const std::string& v,
                           const std::string& label) const {
    write(d / "DISK.ID", p + "\r\n" + v + "\r\n" + label + "\r\n");
}

std::string Distribution::read_c(const std::string& relative) const { return testing::read_host(c() / relative); }

Outcome Distribution::run(const std::string& script, const std::string& keys,
                          const std::function<void(dos::MachineConfig&)>& adjust) {
    // Asking for disk 1 here also makes sure that the drive has at least one medium.
    write(disk(1) / "KAPLORE.DAT", script);
    dos::MachineConfig config = testing::test_config(c());
    config.drives[0].kind = dos::DriveKind::floppy;
    for (int n = 1; n <= disks; ++n) config.drives[0].media.push_back(disk(n).string());
    config.drives[0].inserted = 0;
    config.program = "A:\\KAPLORE.EXE";
    config.cwd = "C:\\";
    // Comes after the defaults and before the machine is built, so a test can override each
    // setting made above.
    if (adjust) adjust(config);
    machine = std::make_unique<dos::Machine>(config);
    if (prepare) prepare(*machine);
    std::ostringstream screens, out, err;
    Outcome outcome;
    {
        host::HeadlessFrontEnd front(*machine, host::parse_keys(keys), &screens);
        RowRecorder recorder(*machine, front);
        recorder.trigger = key_when;
        // Esc: character 27 with scan code 1.
        recorder.press = dos::Key{27, 1};
        recorder.act_when = act_when;
        recorder.act = act;
        recorder.stop_when = stop_when;
        machine->keyboard().attach(&recorder);
        try {
            outcome.code = installer::installer_main(*machine, {config.program}, out, err, answers);
        } catch (const dos::KeysExhausted&) {
            // A script of keys that runs out is a result and not an error: many tests end at a
            // prompt on purpose, and their transcript is still collected.
            outcome.code = -2;
        } catch (const dos::RunStopped& stopped) {
            outcome.code = stopped.exit_code;
        }
        outcome.rows = recorder.rows;
        machine->keyboard().attach(&front);
    }
    // The screen as it stands at the end is added under a header that starts with "--- " like the
    // others, so text shown after the last wait can be found too.
    outcome.transcript = screens.str() + "--- final screen ---\n" + host::screen_text(machine->video());
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

// Needs the machine that run() leaves behind. A member packed here with 4 May 1993, 12:34:56 has
// date 0x1AA4 and time 0x645C, which gives 0x1AA4645C.
uint32_t Distribution::stamp(const std::string& dos_path) const {
    int fd = -1;
    if (machine->open(dos_path, dos::open_mode::read, fd) != 0) return 0;
    uint16_t date = 0, time = 0;
    machine->get_file_time(fd, date, time);
    machine->close(fd);
    return uint32_t(date) << 16 | time;
}

// The name and version match the defaults that Distribution writes to DISK.ID. extra has to end
// with a line end, because @ENDPROJECT follows it directly.
std::string project(const std::string& extra) {
    return "@DEFINEPROJECT\n    @NAME = \"Test Product\"\n    @VERSION = \"1.0\"\n    @OUTDRIVE = C\n"
           "    @SUBDIR = \"\\\\APP\"\n" +
           extra + "@ENDPROJECT\n";
}

// The label is the one disk(n) writes to DISK.ID. A body that is not empty needs its own final
// line end.
std::string disk_block(int n, const std::string& body) {
    return "@DEFINEDISK\n    @LABEL = \"Disk " + std::to_string(n) + "\"\n" + body + "@ENDDISK\n";
}

}  // namespace kaplore::engine_test
