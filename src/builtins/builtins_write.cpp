// @WRITE: appends (or writes, in the mode given) a text to a file, after cutting the file at
// a Ctrl-Z that ends it, as DOS editors leave one.
#include <algorithm>
#include <optional>

#include "builtins/builtins_functions.hpp"
#include "builtins/builtins_support.hpp"
#include "dos/machine.hpp"
#include "install/fileutil.hpp"
#include "install/plan_notes.hpp"
#include "install/staged.hpp"

namespace kaplore::builtins::builtin {

using namespace kaplore::vars;  // the variable table and its records, on the floors below

namespace {

using script::rest_optional;
using script::string_arg;

constexpr char ctrl_z = 26;

// Cuts the file at its first Ctrl-Z (the Ctrl-Z and everything after it go).
void remove_ctrl_z(Run& run, const std::string& name) {
    dos::Machine& m = run.machine;
    int handle = -1;
    if (m.open(name, dos::open_mode::read_write, handle) != dos::ok)
        script::fatal_error(run, "@Write: Could not open \"%s\"", name.c_str());
    uint32_t at = 0;
    bool found = false;
    char buffer[512];
    for (std::size_t got = 0; !found && m.read(handle, buffer, sizeof buffer, got) == dos::ok && got > 0;
         at += uint32_t(got)) {
        const char* z = std::find(buffer, buffer + got, ctrl_z);
        if (z != buffer + got) {
            at += uint32_t(z - buffer);
            found = true;
            break;
        }
    }
    if (found) {
        uint32_t position = 0;
        std::size_t written = 0;
        if (m.seek(handle, int32_t(at), dos::Whence::begin, position) != dos::ok)
            script::fatal_error(run, "@Write: Could not seek \"%s\"", name.c_str());
        if (m.write(handle, nullptr, 0, written) != dos::ok)
            script::fatal_error(run, "@Write(): Could not resize file \"%s\"", name.c_str());
    }
    if (m.close(handle) != dos::ok) script::fatal_error(run, "@Write(): Could not close file \"%s\"", name.c_str());
}

// Opens the file as the C run-time's fopen does for `mode` ("r", "w", "a", each with an
// optional "+", "t" or "b"); -1 on failure.
int open_in_mode(Run& run, const std::string& name, const std::string& mode) {
    dos::Machine& m = run.machine;
    bool update = mode.find('+') != std::string::npos;
    int handle = -1;
    uint16_t err = dos::err_invalid_access;
    uint32_t position = 0;
    switch (mode.empty() ? 'a' : mode[0]) {
    case 'r': err = m.open(name, update ? dos::open_mode::read_write : dos::open_mode::read, handle); break;
    case 'w': err = m.create(name, 0, handle); break;
    case 'a':
        err = m.open(name, update ? dos::open_mode::read_write : dos::open_mode::write, handle);
        if (err != dos::ok) err = m.create(name, 0, handle);
        if (err == dos::ok) err = m.seek(handle, 0, dos::Whence::end, position);
        break;
    default: break;
    }
    return err == dos::ok ? handle : -1;
}

// Text modes write every line feed as carriage return and line feed.
std::string translated(std::string_view text, const std::string& mode) {
    if (mode.find('b') != std::string::npos) return std::string(text);
    std::string out;
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// The file's text up to its first Ctrl-Z; nullopt when it cannot be read.
std::optional<std::string> text_before_ctrl_z(Run& run, const std::string& name) {
    dos::Machine& m = run.machine;
    int handle = -1;
    if (m.open(name, dos::open_mode::read, handle) != dos::ok) return std::nullopt;
    std::string text;
    char buffer[512];
    std::size_t got = 0;
    uint16_t err = dos::ok;
    while ((err = m.read(handle, buffer, sizeof buffer, got)) == dos::ok && got > 0) text.append(buffer, got);
    m.close(handle);
    if (err != dos::ok) return std::nullopt;
    if (auto z = text.find(ctrl_z); z != std::string::npos) text.resize(z);
    return text;
}

// Modes "w" and "a" write the whole new file beside the old one and move it into place, so
// a failed write leaves the old file as it was. False when that cannot be done (another
// mode, a read-only file, no room for both): the file is then written in place.
bool write_staged(Run& run, const std::string& name, const std::string& mode, const std::string& bytes) {
    char kind = mode.empty() ? 'a' : mode[0];
    if (kind != 'w' && kind != 'a') return false;
    std::string contents;
    uint8_t attributes = 0;
    if (kind == 'a' && run.machine.get_attributes(name, attributes) == dos::ok) {
        auto kept = text_before_ctrl_z(run, name);
        if (!kept) return false;
        contents = std::move(*kept);
    }
    contents += bytes;
    install::sweep_staging_leftovers(run, name);
    if (!install::can_stage(run, name, uint32_t(contents.size()))) return false;
    install::StagedOutput out(run, name);
    if (out.handle() < 0) return false;
    std::size_t written = 0;
    uint16_t err = contents.empty() ? uint16_t(dos::ok)
                                    : run.machine.write(out.handle(), contents.data(), contents.size(), written);
    if (err != dos::ok || written != contents.size())
        script::syntax_unexpected(run, "f_write: Could not write to \"%s\"", name.c_str());
    if (run.machine.close(out.handle()) != dos::ok)
        script::syntax_unexpected(run, "f_write: Could not close file \"%s\"", name.c_str());
    out.closed();
    if (!out.commit()) script::fatal_error(run, "@Write: Could not open \"%s\"", name.c_str());
    return true;
}

void f_write(Cursor& at, Variable&) {
    OwnedText file, mode_arg, text;
    at.tokens().parse_args(at, {rest_optional(), string_arg(file), string_arg(mode_arg), string_arg(text)});
    if (!text) script::fatal_error(at.run, "Did not specifiy third parameter to @Write()");
    std::string& name = at.run.builtins->write_file;
    if (file) name = file.c_str();
    if (name.empty()) script::fatal_error(at.run, "No filename specified for @Write() command");
    std::string mode = mode_arg ? std::string(mode_arg.c_str()).substr(0, 9) : "at";
    std::transform(mode.begin(), mode.end(), mode.begin(), [](char c) { return char(script::to_lower(c)); });

    std::string bytes = translated(text.c_str(), mode);
    const char* action = "write";
    if (install::listing_plan(at.run) && install::file_exists(at.run, name))
        action = mode[0] == 'a' ? "append" : mode[0] == 'w' ? "overwrite" : "change";
    if (write_staged(at.run, name, mode, bytes)) {
        install::note_verb_file(at.run, "@WRITE", {}, name, action);
        return;
    }
    uint8_t attributes = 0;
    if (at.run.machine.get_attributes(name, attributes) == dos::ok) remove_ctrl_z(at.run, name);
    int handle = open_in_mode(at.run, name, mode);
    if (handle < 0) script::fatal_error(at.run, "@Write: Could not open \"%s\"", name.c_str());
    std::size_t written = 0;
    uint16_t err =
        bytes.empty() ? uint16_t(dos::ok) : at.run.machine.write(handle, bytes.data(), bytes.size(), written);
    if (err != dos::ok || written != bytes.size()) {
        at.run.machine.close(handle);
        script::syntax_unexpected(at.run, "f_write: Could not write to \"%s\"", name.c_str());
    }
    if (at.run.machine.close(handle) != dos::ok)
        script::syntax_unexpected(at.run, "f_write: Could not close file \"%s\"", name.c_str());
    install::note_verb_file(at.run, "@WRITE", {}, name, action);
}

constexpr Entry entries[] = {{"@WRITE", type_action, f_write}};

}  // namespace

void register_write_builtin(Run& run, ScriptContext& ctx) {
    register_entries(run, ctx, std::begin(entries), std::end(entries));
}

}  // namespace kaplore::builtins::builtin
