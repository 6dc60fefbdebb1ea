/*
 * Builds, as plain strings, the two scripts for one emulator run and parses the number that the
 * run leaves behind; no file or process is touched here. emulator_conf puts the drives' mounts
 * first, then the scratch drive, then the batch file's path, which can be reached only once that
 * drive is mounted. emulator_batch sets variables and directories, then the command, then the
 * ERRORLEVEL chain, with EXIT last. Host paths are quoted but not checked while the lines are
 * built, so callers pass them through unmountable first. Variables, directories and the command go
 * through batch_command on their way into the batch file.
 */
#include "dos/emulator.hpp"

#include <algorithm>

#include "dos/text.hpp"

namespace kaplore::dos {

namespace {

bool redirects(std::string_view text) { return text.find_first_of("<>|") != std::string_view::npos; }

std::string scratch_file(const EmulatorJob& job, const char* name) {
    return std::string{job.scratch.letter, ':', '\\'} + name;
}

// One line of the chain for each code. The interpreter opens a line's redirection before it
// looks at the IF, so every line appends and only the code's own line writes.
void result_chain(const EmulatorJob& job, std::string& out) {
    std::string file = scratch_file(job, emulator_result_name);
    for (int code = 0; code < 256; ++code) {
        // IF ERRORLEVEL n holds for n and everything above it, so the second test cuts off the
        // higher codes: code 3 writes under "IF ERRORLEVEL 3 IF NOT ERRORLEVEL 4". 255 has nothing
        // above it and needs no second test.
        out += "IF ERRORLEVEL " + std::to_string(code);
        if (code < 255) out += " IF NOT ERRORLEVEL " + std::to_string(code + 1);
        out += " ECHO " + std::to_string(code) + " >>" + file + "\r\n";
    }
}

}  // namespace

// A relative path is refused because the emulator is started inside the scratch folder and would
// resolve it there. A line break would start a new [autoexec] line, and a quote would end the
// quoted argument early.
std::string unmountable(const std::string& host_path) {
    if (host_path.empty() || host_path[0] != '/') return "it is not an absolute path";
    // Unsigned, so that the UTF-8 bytes from 80h up do not compare as below 0x20.
    for (unsigned char c : host_path) {
        if (c < 0x20 || c == 0x7F) return "it holds a control character";
        if (c == '"' || c == '%' || c == '<' || c == '>' || c == '|')
            return std::string("it holds the character ") + char(c);
    }
    return {};
}

std::string mount_line(const EmulatorMount& mount) {
    using Kind = EmulatorMount::Kind;
    std::string path = "\"" + mount.host_path + "\"";
    std::string letter(1, mount.letter);
    switch (mount.kind) {
    case Kind::folder: return "mount " + letter + " " + path;
    case Kind::floppy_folder: return "mount " + letter + " " + path + " -t floppy";
    case Kind::cdrom_folder: return "mount " + letter + " " + path + " -t cdrom";
    case Kind::floppy_image: return "imgmount " + letter + " " + path + " -t floppy";
    case Kind::hdd_image: return "imgmount " + letter + " " + path + " -t hdd";
    }
    return {};
}

std::string emulator_conf(const EmulatorJob& job) {
    std::string out = "[dosbox]\nmemsize=" + std::to_string(job.memsize_mb) + "\nmachine=" + job.machine + "\n";
    out += "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n";
    out += "[autoexec]\n";
    for (const auto& mount : job.mounts) out += mount_line(mount) + "\n";
    out += mount_line(job.scratch) + "\n";
    out += scratch_file(job, emulator_batch_name) + "\n";  // the batch file ends the emulator
    return out;
}

std::string batch_command(std::string_view command) {
    // With no CR or LF the search gives npos and the whole text stays. "ECHO 50%\rDIR" comes out
    // as "ECHO 50%%".
    command = command.substr(0, command.find_first_of("\r\n"));
    std::string out;
    for (char c : command) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::string emulator_batch(const EmulatorJob& job) {
    std::string out = "@ECHO OFF\r\n";
    // The emulator's own variable for its sound card goes unless the machine has one too.
    if (!job.environment.count("BLASTER")) out += "SET BLASTER=\r\n";
    // A variable with a redirection character in its name or value is left out whole, since its
    // SET line would open a file instead.
    for (const auto& [name, value] : job.environment)
        if (!redirects(name) && !redirects(value)) out += "SET " + batch_command(name + "=" + value) + "\r\n";
    // CD with a drive letter sets that drive's directory without switching to it, so the current
    // drive can be chosen afterwards.
    for (const auto& [drive, dir] : job.other_directories) out += "CD " + batch_command(std::string{drive, ':'} + dir) + "\r\n";
    out += std::string{job.drive, ':'} + "\r\n";
    out += "CD " + batch_command(job.directory.empty() ? "\\" : job.directory) + "\r\n";
    std::string command = batch_command(job.command);
    // A command that redirects or pipes by itself keeps its own arrangement; a second redirection
    // could take its output away from where it asked.
    if (job.capture_output && !redirects(command)) command += " >" + scratch_file(job, emulator_output_name);
    out += command + "\r\n";
    // The chain follows the command at once, because a command in between could change the error
    // level.
    result_chain(job, out);
    out += "EXIT\r\n";
    return out;
}

namespace {

// A word names one of those programs when its own name (past its drive and directories) is
// the program's, with no extension or a program's: "CONFIG.SYS" is a file, "Z:\MOUNT.COM" is not.
bool names_host_program(const std::string& word) {
    // Upper-case only: the caller has already upper-cased the word.
    static constexpr std::string_view programs[] = {"MOUNT", "IMGMOUNT", "BOOT", "CONFIG"};
    auto slash = word.find_last_of(":\\/");
    std::string name = word.substr(slash == std::string::npos ? 0 : slash + 1);
    while (!name.empty() && name.back() == '.') name.pop_back();  // "MOUNT." runs MOUNT too
    auto dot = name.find('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    if (!extension.empty() && extension != ".COM" && extension != ".EXE" && extension != ".BAT") return false;
    name = name.substr(0, dot);
    return std::find(std::begin(programs), std::end(programs), name) != std::end(programs);
}

}  // namespace

// Tests every word and not just the first, so a program behind a pipe or an IF is found: "echo
// x|mount c" gives ECHO, X, then MOUNT, which is returned. "ECHO MOUNT" is refused as well.
std::string host_reaching_word(std::string_view command) {
    std::string word;
    for (std::size_t i = 0; i <= command.size(); ++i) {
        // One blank past the end closes the last word, which would otherwise go untested.
        char c = i < command.size() ? command[i] : ' ';
        if (std::string_view(" \t\r\n;,=|<>&\"@()").find(c) == std::string_view::npos) {
            word += dos_toupper(c);
            continue;
        }
        if (names_host_program(word)) return word;
        word.clear();
    }
    return {};
}

// Takes the first run of digits after leading blanks. Empty text, such as a result file that was
// not written, gives -1.
int emulator_result(const std::string& text) {
    std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return -1;
    std::size_t end = text.find_first_not_of("0123456789", start);
    std::string digits = text.substr(start, end - start);
    // At most three digits, so stoi cannot overflow; 256 to 999 are turned away below.
    if (digits.empty() || digits.size() > 3) return -1;
    int code = std::stoi(digits);
    return code <= 255 ? code : -1;
}

// One megabyte plus the extended memory rounded up to whole megabytes: 0 KB gives 1, 1 KB gives 2,
// 15360 KB gives 16.
unsigned emulator_memsize(uint16_t extended_kb) { return 1 + (unsigned(extended_kb) + 1023) / 1024; }

std::string emulator_machine(Adapter adapter) {
    switch (adapter) {
    case Adapter::mda: return "hercules";
    case Adapter::cga: return "cga";
    case Adapter::ega: return "ega";
    case Adapter::vga: return "svga_s3";
    }
    return "svga_s3";
}

}  // namespace kaplore::dos
