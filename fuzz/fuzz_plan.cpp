// The plan of a --list run as the host prints it: the input gives the planned files (names,
// labels, paths and conditions as bytes in the code page) and the system files' texts before
// and after the run. The JSON must be one document holding every file and system file, and
// the text plan must be UTF-8 throughout.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <nlohmann/json.hpp>

#include "dos/config.hpp"
#include "dos/machine.hpp"
#include "harness.hpp"
#include "host/plan_print.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kaplore;

// The input's fields, one after another at each NUL; empty once it is used up.
class Fields {
public:
    explicit Fields(std::string_view data) : rest_(data) {}
    std::string next() {
        auto [field, rest] = fuzz::split_at(rest_, '\0');
        rest_ = rest;
        return std::string(field);
    }
    uint32_t number() {
        std::string field = next();
        uint32_t n = 0;
        for (unsigned char c : field) n = n * 31 + c;
        return n;
    }
    bool done() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

const char* pick(uint32_t n, std::initializer_list<const char*> choices) { return choices.begin()[n % choices.size()]; }

bool valid_utf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

[[noreturn]] void fail(const char* why, const std::string& output) {
    std::fprintf(stderr, "fuzz_plan: %s\n%s\n", why, output.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const fs::path c = fs::temp_directory_path() / ("kaplore-fuzz-plan-" + std::to_string(::getpid()));
    Fields in({reinterpret_cast<const char*>(data), size});
    std::error_code ignored;
    fs::remove_all(c, ignored);
    fs::create_directories(c);
    std::ofstream(c / "AUTOEXEC.BAT", std::ios::binary) << in.next();
    std::ofstream(c / "CONFIG.SYS", std::ios::binary) << in.next();

    run::PlanListing plan;
    plan.system_file_before("C:\\AUTOEXEC.BAT", in.next());
    plan.system_file_changed("C:\\AUTOEXEC.BAT", in.next());
    plan.system_file_before("C:\\CONFIG.SYS", "");
    plan.system_file_changed("C:\\CONFIG.SYS", "");
    std::size_t count = 0;
    while (!in.done() && count < 40) {
        run::PlannedFile file;
        file.source.disk = in.next();
        file.source.library = in.next();
        file.name = in.next();
        file.output = in.next();
        file.output_disk = in.next();
        file.disks = {file.source.disk, in.next()};
        file.conditions.groups = {in.next()};
        uint32_t n = in.number();
        file.conditions.options = {uint16_t(n), uint16_t(n >> 16)};
        file.size = in.number();
        file.stored = in.number();
        file.fragments = int(n % 5);
        file.overwrite = pick(n >> 3, {"always", "ask", "never"});
        file.action = pick(n >> 5, {"write", "overwrite", "append", "skip"});
        file.by = pick(n >> 7, {"", "", "@COPY", "@WRITE"});
        // The same output again is one entry for a verb's file: names from the input keep them apart.
        file.output += "\\" + std::to_string(count++);
        plan.file(std::move(file));
    }

    dos::MachineConfig config;
    config.drives[2].kind = dos::DriveKind::hard;
    config.drives[2].root = c.string();
    dos::Machine machine(config);
    std::string text = host::plan_text(plan, machine);
    if (!valid_utf8(text)) fail("the text plan is not UTF-8", text);
    std::string json_text = host::plan_json(plan, machine);
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(json_text);
    } catch (const nlohmann::json::exception&) {
        fail("the JSON plan is no document", json_text);
    }
    if (document["files"].size() != plan.files().size() || document["system_files"].size() != 2)
        fail("the JSON plan lacks entries", json_text);
    return 0;
}
