// The configuration --write-dosbox-conf writes once an installation completes.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "dos/emulator.hpp"
#include "dos/media.hpp"
#include "host/dosbox_conf.hpp"

namespace kaplore::host {

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;
using Kind = dos::EmulatorMount::Kind;

// The cast to uint8_t comes first because std::tolower on a negative char value is undefined, and
// bytes from 0x80 up are negative where char is signed.
std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(uint8_t(c)));
    return text;
}

// Also strips '\r', so a line of a CRLF file compares the same as one ending in '\n' alone; a line
// of nothing but blanks gives an empty string.
std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool is_image(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::string absolute(const std::string& path) { return fs::absolute(path).lexically_normal().string(); }

std::string quoted_images(const std::vector<std::string>& images) {
    std::string out;
    for (const auto& image : images) out += " \"" + image + "\"";
    return out;
}

// The emulator reads a hard-disk image through its partition table, with the geometry it is
// told: the table's own (its first entry's last head and sector), else 16 heads of 63 sectors.
// Empty for an image without a partition table.
std::string hdd_geometry(const std::string& path) {
    // A file shorter than one sector fails this read and counts as having no partition table.
    std::ifstream in(path, std::ios::binary);
    unsigned char sector[512] = {};
    if (!in.read(reinterpret_cast<char*>(sector), sizeof sector)) return {};
    // Such a volume can end its first sector with 55 AA too, so the signature alone does not prove
    // a partition table; a jump opcode in the first byte rules it out.
    bool boot_sector = sector[0] == 0xEB || sector[0] == 0xE9;  // a volume from its first sector
    const unsigned char* entry = sector + 446;
    if (boot_sector || sector[510] != 0x55 || sector[511] != 0xAA || entry[4] == 0) return {};
    // The head byte holds the last head counted from 0, so 15 means 16 heads. The low six bits of
    // the sector byte are the sector number, the upper two belong to the cylinder, hence the 0x3F
    // mask.
    uint64_t heads = entry[5] ? uint64_t(entry[5]) + 1 : 16, sectors = (entry[6] & 0x3F) ? entry[6] & 0x3F : 63;
    std::error_code error;
    // The division drops a partial last cylinder: with 16 heads and 63 sectors a cylinder is
    // 516096 bytes, so an image of 104857600 bytes gives 203 and the result is " -size
    // 512,63,16,203".
    uint64_t cylinders = fs::file_size(path, error) / (512 * heads * sectors);
    // On failure file_size returns the largest value, not 0, so the error has to be tested as well
    // as the quotient.
    if (error || cylinders == 0) return {};
    return " -size 512," + std::to_string(sectors) + "," + std::to_string(heads) + "," + std::to_string(cylinders);
}

// One drive's line, or a comment saying why it has none.
std::string drive_line(char letter, const dos::DriveConfig& drive) {
    std::string where = std::string("drive ") + letter + ": ";
    if (drive.kind == dos::DriveKind::floppy) {
        // Images and folders are collected apart because they need different commands: one
        // imgmount takes all the images, while a folder is mounted alone.
        std::vector<std::string> images, folders;
        for (std::size_t i = 0; i < drive.media.size(); ++i) {
            // `members` may be shorter than `media`, so the index is tested before the entry is
            // read.
            bool member = i < drive.members.size() && !drive.members[i].empty();
            if (member || dos::is_archive(drive.media[i])) continue;  // the emulator mounts no archive
            (is_image(drive.media[i]) ? images : folders).push_back(absolute(drive.media[i]));
        }
        // One image that cannot be mounted turns the whole drive into a remark; the others are not
        // mounted without it.
        for (const auto& path : images)
            if (auto why = dos::unmountable(path); !why.empty()) return "# " + where + path + ": " + why;
        // Images win over folders: when both are present only the images are mounted, and without
        // images only the first folder is.
        if (!images.empty()) return "imgmount " + std::string(1, letter) + quoted_images(images) + " -t floppy";
        if (folders.empty()) return "# " + where + "no medium the emulator can mount";
        if (auto why = dos::unmountable(folders[0]); !why.empty()) return "# " + where + why;
        return dos::mount_line({letter, Kind::floppy_folder, folders[0]});
    }
    std::string root = absolute(drive.root);
    if (auto why = dos::unmountable(root); !why.empty()) return "# " + where + why;
    if (is_image(drive.root)) {
        // Built before the partition test because the remark for a later partition quotes this
        // line, commented out.
        std::string line = dos::mount_line({letter, Kind::hdd_image, root});
        // Mounted, a later partition would show the first one's files as this drive.
        if (drive.partition > 1)
            return "# " + where + "DOSBox 0.74 mounts only a hard-disk image's first partition, this drive is its FAT partition " +
                   std::to_string(drive.partition) + "\n# " + line;
        std::string geometry = hdd_geometry(root);
        // The result holds two lines in one string, the remark and the mount without a geometry.
        // The caller keeps it as a single element, and the line break survives when the text is
        // joined.
        if (geometry.empty()) return "# " + where + "DOSBox 0.74 mounts a hard-disk image only by its partition table\n" + line;
        return line + geometry;
    }
    // A write-protected folder is written as a CD-ROM mount, other folders as plain ones.
    return dos::mount_line({letter, drive.write_protected ? Kind::cdrom_folder : Kind::folder, root});
}

// The installed AUTOEXEC.BAT's PATH and SET lines, as written.
Lines environment_lines(const std::string& autoexec) {
    Lines out;
    std::istringstream lines(autoexec);
    for (std::string line; std::getline(lines, line);) {
        std::string text = trimmed(line);
        if (!text.empty() && text[0] == '@') text = trimmed(text.substr(1));
        std::string head = lower(text.substr(0, 5));
        // The character after the word must be a separator: "@PATH=C:\DOS" loses its '@' and
        // passes on '=', "PATHX=1" fails on 'X'. The size test comes first so that a bare PATH
        // does not look for a fifth character.
        bool path = head.rfind("path", 0) == 0 && (text.size() == 4 || std::string(" =;\t").find(text[4]) != std::string::npos);
        bool set = head == "set " || head == "set\t";
        if (path || set) out.push_back(text);
    }
    return out;
}

// The letter a mount or imgmount line mounts, or 0.
char mounted_letter(const std::string& line) {
    // "imgmount c: disk.img" gives 'C'; "mount -u c" gives 0, because the second word "-u" is not
    // a drive letter, and so that line is kept by merged.
    std::istringstream words(trimmed(line));
    std::string command, letter;
    words >> command >> letter;
    command = lower(command);
    if ((command != "mount" && command != "imgmount") || letter.empty()) return 0;
    if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
    if (letter.size() != 1 || !std::isalpha(uint8_t(letter[0]))) return 0;
    return char(std::toupper(uint8_t(letter[0])));
}

struct Written {
    Lines autoexec;           // the block that ends the [autoexec] section
    std::string letters;      // the drives it mounts
    std::string memsize, machine;
};

Written written(const dos::MachineConfig& config, const std::string& autoexec, const std::string& dir) {
    Written out;
    out.memsize = std::to_string(dos::emulator_memsize(config.probes.extended_kb));
    out.machine = dos::emulator_machine(config.video.adapter);
    for (int drive = 0; drive < 25; ++drive) {  // Z: is the emulator's own
        if (config.drives[drive].kind == dos::DriveKind::none) continue;
        char letter = char('A' + drive);
        // The mounts go ahead of everything else in the block, since the change to the installed
        // directory at its end needs its drive to exist.
        out.autoexec.push_back(drive_line(letter, config.drives[drive]));
        // Recorded whether drive_line gave a mount or only a remark, so merged drops the input's
        // own mount of this letter in both cases.
        out.letters += letter;
    }
    for (auto& line : environment_lines(autoexec)) out.autoexec.push_back(line);
    // Must follow the lines taken from AUTOEXEC.BAT: %PATH% expands to what they have set, and a
    // PATH line after this one would lose Z:.
    out.autoexec.push_back("PATH %PATH%;Z:\\");  // the emulator's own tools stay at hand
    // `dir` is expected to start with a drive: "C:\GAMES" gives "C:" and then "cd \GAMES", a bare
    // "C:" gives "cd \". The drive is changed first because cd does not switch drives.
    out.autoexec.push_back(dir.substr(0, 2));
    out.autoexec.push_back("cd " + (dir.size() > 2 ? dir.substr(2) : std::string("\\")));
    return out;
}

// The input's lines with this run's settings and mounts in place of its own.
Lines merged(const Lines& input, const Written& run) {
    Lines out;
    std::string section;
    bool had_dosbox = false, had_autoexec = false, memsize = false, machine = false;
    // Called at each new header and once after the last line, so a setting the [dosbox] section
    // lacked and the autoexec block land at the end of their section, behind the input's own
    // lines.
    auto end_section = [&] {
        if (section == "dosbox") {
            if (!memsize) out.push_back("memsize=" + run.memsize);
            if (!machine) out.push_back("machine=" + run.machine);
        }
        if (section == "autoexec") out.insert(out.end(), run.autoexec.begin(), run.autoexec.end());
    };
    for (const auto& line : input) {
        std::string text = trimmed(line);
        if (!text.empty() && text[0] == '[') {
            end_section();
            // For "[DOSBox]" the bracket is at 7, so six characters are taken and lowered to
            // "dosbox"; without a closing bracket the rest of the line is the name.
            section = lower(trimmed(text.substr(1, text.find(']') - 1)));
            had_dosbox = had_dosbox || section == "dosbox";
            had_autoexec = had_autoexec || section == "autoexec";
            out.push_back(line);
            continue;
        }
        // A commented setting such as "#memsize=16" yields the key "#memsize", matches nothing and
        // stays as it is.
        std::string key = lower(trimmed(text.substr(0, text.find('='))));
        if (section == "dosbox" && text.find('=') != std::string::npos && (key == "memsize" || key == "machine")) {
            (key == "memsize" ? memsize : machine) = true;
            out.push_back(key + "=" + (key == "memsize" ? run.memsize : run.machine));
            continue;
        }
        // With 'C' in the run's letters, the input's "mount c /old" is left out, as the block at
        // the section's end speaks for C:; a mount of a letter the run does not use stays.
        if (section == "autoexec" && run.letters.find(mounted_letter(text)) != std::string::npos &&
            mounted_letter(text) != 0)
            continue;
        out.push_back(line);
    }
    end_section();
    // end_section adds only to sections the input has, so a missing one is appended here with its
    // header.
    if (!had_dosbox) {
        out.push_back("[dosbox]");
        out.push_back("memsize=" + run.memsize);
        out.push_back("machine=" + run.machine);
    }
    if (!had_autoexec) {
        out.push_back("[autoexec]");
        out.insert(out.end(), run.autoexec.begin(), run.autoexec.end());
    }
    return out;
}

}  // namespace

std::string installed_dosbox_conf(const dos::MachineConfig& config, const std::string& autoexec,
                                  const std::string& installed_directory, const std::string& input) {
    Lines lines;
    std::istringstream text(input);
    for (std::string line; std::getline(text, line);) {
        // CRLF input comes out with plain '\n' line ends. An empty input gives no lines at all,
        // and merged then produces just the two sections it appends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::string out;
    for (const auto& line : merged(lines, written(config, autoexec, installed_directory))) out += line + "\n";
    return out;
}

namespace {

std::string dos_file(dos::Machine& machine, const std::string& path) {
    int handle = -1;
    // A file that cannot be opened reads as empty, so an installation without AUTOEXEC.BAT simply
    // contributes no environment lines.
    if (machine.open(path, dos::open_mode::read, handle) != dos::ok) return {};
    std::string text;
    char buffer[4096];
    // `got` is cleared before each read; a failing read ends the loop like the end of the file,
    // and the text read so far is kept.
    for (std::size_t got = 0; machine.read(handle, buffer, sizeof buffer, got) == dos::ok && got > 0; got = 0)
        text.append(buffer, got);
    machine.close(handle);
    return text;
}

}  // namespace

std::string write_installed_dosbox_conf(dos::Machine& machine, const std::string& file, const std::string& input_file,
                                        const std::string& installed_directory) {
    std::string input;
    if (!input_file.empty()) {
        std::ifstream in(input_file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        input = text.str();
    }
    std::string autoexec = dos_file(machine, std::string{machine.boot_drive(), ':', '\\'} + "AUTOEXEC.BAT");
    // Opening truncates the file, so it happens only after the input has been read in full; `file`
    // and `input_file` may therefore be the same file.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << installed_dosbox_conf(machine.config(), autoexec, installed_directory, input);
    if (!out) return "--write-dosbox-conf: cannot write '" + file + "'";
    return {};
}

}  // namespace kaplore::host
