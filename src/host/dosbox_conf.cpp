/*
 * Turns the text of a DOSBox configuration into drives, extended memory and a display adapter for
 * the machine. ConfReader walks the text line by line, remembers the current section, and sends
 * [dosbox] lines to the settings and [autoexec] lines to the two mount commands, which fill one
 * EmulatorSetup. A line that cannot be mapped raises Unmappable, and the reader collects these
 * with their line numbers and throws one OptionError after the last line. load_dosbox_conf applies
 * the setup to the MachineConfig only after reading and both of its checks have succeeded, so a
 * refused file leaves the configuration as it was.
 */
#include "host/dosbox_conf.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "dos/host_path.hpp"
#include "host/bounded_input.hpp"
#include "host/profile.hpp"

namespace kaplore::host {

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

// A line the machine has no equivalent for; the reader adds which line it was.
struct Unmappable {
    std::string reason;
};

// The uint8_t cast matters for bytes above 127: where char is signed they would reach tolower as
// negative numbers, which it does not accept.
std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(uint8_t(c)));
    return text;
}

std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(uint8_t(c)));
    return text;
}

// "\r" is in the set because getline splits at "\n" only, so a file with DOS line ends leaves one
// on every line.
std::string trim(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The emulator's command-line words: blanks separate them, "..." keeps blanks inside one.
Words split_words(const std::string& line) {
    Words words;
    std::string word;
    // in_word is kept apart from word.empty() so that "" still yields an empty word. Quotes are
    // dropped and may open mid-word: a"b c"d becomes the one word ab cd. An unclosed quote runs to
    // the end of the line.
    bool quoted = false, in_word = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

// "~/dir" is the user's home, as the emulator expands it.
std::string host_path(const std::string& path) {
    const char* home = std::getenv("HOME");
    // substr(1) keeps the slash: with HOME=/home/u, "~/dos" becomes "/home/u/dos". "~name/dos"
    // stays as written, and so does every path when HOME is unset.
    if (home && (path == "~" || path.rfind("~/", 0) == 0)) return home + path.substr(1);
    return path;
}

// Gives 0 for A up to 25 for Z, with or without one colon: "c" and "C:" both give 2, while "C:\"
// is refused. Digits are tested first only to give them a message of their own.
int drive_index(const std::string& word) {
    std::string letter = upper(word);
    if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
    if (letter.size() == 1 && letter[0] >= '0' && letter[0] <= '9')
        throw Unmappable{"a BIOS disk number is not a drive letter"};
    if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z')
        throw Unmappable{"'" + word + "' is not a drive letter"};
    return letter[0] - 'A';
}

// The value after option `args[i]`, stepping over it.
const std::string& option_value(const Words& args, std::size_t& i) {
    // Advancing the caller's index keeps its loop from reading the value as a word of its own. The
    // next word is taken whatever it looks like, so "-t -ro" makes "-ro" the type. The reference
    // points into args.
    if (i + 1 >= args.size()) throw Unmappable{args[i] + " needs a value"};
    return args[++i];
}

// Judged by the extension alone, in any case; the file is not opened.
bool is_cd_image(const std::string& path) {
    std::string extension = lower(fs::path(path).extension().string());
    for (const char* cd : {".iso", ".cue", ".bin", ".ccd", ".mds", ".chd"})
        if (extension == cd) return true;
    return false;
}

// The options both mount commands share, with the words that are not options.
struct MountLine {
    // In order of appearance and in their original spelling: the drive letter, then the folder or
    // images.
    Words positional;
    std::string type;
    std::string filesystem = "fat";
    std::string label;
    bool read_only = false, unmount = false;
    std::optional<uint64_t> free_size;           // -freesize: MB, or KB for a floppy drive
    std::optional<std::array<uint64_t, 4>> size;  // -size of a folder: bytes a sector, sectors a cluster, clusters, free
};

// The options of a CD-ROM or of the emulator's own caching: nothing the installer sees changes.
bool passed_over(const std::string& option) {
    return option == "-ioctl" || option == "-ioctl_dx" || option == "-ioctl_dio" || option == "-ioctl_mci" ||
           option == "-noioctl" || option == "-aspi" || option == "-nocachedir";
}

uint64_t whole_number(const std::string& text, const std::string& option) {
    // Nine digits at most keep stoull far from overflow, and the digit test refuses signs and
    // blanks that stoull would let through.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        throw Unmappable{option + " takes a whole number, not '" + text + "'"};
    return std::stoull(text);
}

std::array<uint64_t, 4> folder_size(const std::string& text) {
    std::array<uint64_t, 4> parts{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        auto comma = text.find(',', start);
        // True in the two bad cases: one of the first three numbers has no comma after it, or the
        // fourth has one. So "512,32,65520" and "1,2,3,4,5" are both refused.
        if ((i < 3) == (comma == std::string::npos))
            throw Unmappable{"-size takes BYTES,SECTORS,CLUSTERS,FREE, not '" + text + "'"};
        // For the fourth number comma is npos, and substr cuts the huge count down to the rest of
        // the text.
        parts[i] = whole_number(text.substr(start, comma - start), "-size");
        start = comma + 1;
    }
    return parts;
}

MountLine parse_mount_words(const Words& args, const std::string& default_type, bool image) {
    MountLine line;
    line.type = default_type;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Only this copy is lower-cased; args[i] keeps its case for host paths and messages.
        std::string option = lower(args[i]);
        // The image flag decides which options count: -label, -freesize and -usecd belong to
        // folders, -fs to images, and each is refused with the other command. The image form of
        // -size must be tested before the plain one, and still steps over its value. A repeated
        // option overwrites the earlier one, and a lone "-" counts as a positional word.
        if (option == "-t")
            line.type = lower(option_value(args, i));
        else if (option == "-ro")
            line.read_only = true;
        else if (option == "-u")
            line.unmount = true;
        else if (option == "-label" && !image)
            line.label = upper(option_value(args, i));
        else if (option == "-fs" && image)
            line.filesystem = lower(option_value(args, i));
        else if (option == "-size" && image)
            option_value(args, i);  // the image's own boot sector gives its layout
        else if (option == "-size")
            line.size = folder_size(option_value(args, i));
        else if (option == "-freesize" && !image)
            line.free_size = whole_number(option_value(args, i), "-freesize");
        else if (option == "-usecd" && !image)
            option_value(args, i);
        else if (passed_over(option))
            continue;
        else if (option.size() > 1 && option[0] == '-')
            throw Unmappable{"the option " + args[i] + " cannot be mapped"};
        else
            line.positional.push_back(args[i]);
    }
    return line;
}

// One object reads one text: section_, setup_ and problems_ are not reset, so a second read()
// would add to the first.
class ConfReader {
public:
    ConfReader(std::string source, fs::path base) : source_(std::move(source)), base_(std::move(base)) {}

    EmulatorSetup read(const std::string& text) {
        std::istringstream lines(text);
        std::string raw;
        // Blank and comment lines are counted too, so the number matches what an editor shows.
        for (int number = 1; std::getline(lines, raw); ++number) {
            std::string line = trim(raw);
            if (line.empty() || line[0] == '#') continue;
            std::string where = "line " + std::to_string(number) + " \"" + dos::shown_host_text(line) + "\"";
            // Catching inside the loop lets one run report every bad line. Unmappable knows only
            // the reason, so the place is added here; the helpers that throw OptionError were
            // handed `where`, so their text is kept unchanged.
            try {
                read_line(line, where);
            } catch (const Unmappable& refused) {
                problems_.push_back(where + ": " + refused.reason);
            } catch (const OptionError& error) {
                problems_.push_back(error.what());
            }
        }
        if (!problems_.empty()) throw OptionError(source_ + ": " + joined(problems_));
        return setup_;
    }

private:
    static std::string joined(const Words& parts) {
        std::string all;
        for (const auto& part : parts) all += (all.empty() ? "" : "; ") + part;
        return all;
    }

    void read_line(const std::string& line, const std::string& where) {
        if (line[0] == '[') {
            // "[DOSBox]" has its bracket at 7, so 6 characters are taken, giving "dosbox". Without
            // a closing bracket the rest of the line is the name.
            section_ = lower(trim(line.substr(1, line.find(']') - 1)));
            setup_.sections = true;
            return;
        }
        if (section_ == "autoexec") return read_command(line, where);
        if (section_ == "dosbox") read_setting(line);
    }

    // [dosbox] key = value; only the keys the machine has an equivalent for matter.
    void read_setting(const std::string& line) {
        auto equals = line.find('=');
        if (equals == std::string::npos) return;
        std::string key = lower(trim(line.substr(0, equals)));
        std::string value = lower(trim(line.substr(equals + 1)));
        // Cuts off a trailing comment, and the second trim removes the blank before it: "16 #
        // megabytes" gives "16".
        value = trim(value.substr(0, value.find('#')));
        if (key == "memsize") setup_.extended_kb = extended_kb(value);
        if (key == "machine") setup_.adapter = adapter(value);
    }

    static uint16_t extended_kb(const std::string& value) {
        // Five digits at most keep both stoi and the multiplication below within int.
        if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(value) < 1)
            throw Unmappable{"memsize must be a whole number of megabytes, at least 1"};
        // The first megabyte is not extended memory: 16 gives 15 * 1024 = 15360, and 1 gives 0.
        // From 65 upwards the result would pass 16 bits, so it stays at 65535.
        return uint16_t(std::min(65535, (std::stoi(value) - 1) * 1024));  // what BIOS function 88h can report
    }

    static dos::Adapter adapter(const std::string& machine) {
        if (machine == "vga" || machine == "vgaonly" || machine.rfind("svga_", 0) == 0 ||
            machine.rfind("vesa_", 0) == 0)
            return dos::Adapter::vga;
        if (machine == "ega") return dos::Adapter::ega;
        if (machine == "cga" || machine == "cga_mono" || machine == "tandy" || machine == "pcjr")
            return dos::Adapter::cga;
        if (machine == "hercules") return dos::Adapter::mda;
        throw Unmappable{"machine " + machine + " cannot be mapped"};
    }

    // An [autoexec] command: the mounts matter, every other command is the emulator's own business.
    void read_command(std::string line, const std::string& where) {
        // Drops the "@" that silences a batch command, so "@mount" is recognised. A line of
        // nothing but "@" becomes empty and yields no words.
        line.erase(0, line.find_first_not_of("@ \t"));
        Words words = split_words(line);
        if (words.empty()) return;
        std::string command = lower(words[0]);
        Words args(words.begin() + 1, words.end());
        if (command == "mount") mount(args, where);
        if (command == "imgmount") imgmount(args, where);
    }

    void mount(const Words& args, const std::string& where) {
        if (args.empty()) return;  // lists the mounted drives
        MountLine line = parse_mount_words(args, "dir", false);
        // Must come before the count below, since "mount -u c" has a single positional word.
        if (unmounted(line)) return;
        if (line.positional.size() != 2) throw Unmappable{"a mount names one drive letter and one folder"};
        int index = drive_index(line.positional[0]);
        if (line.type != "dir" && line.type != "floppy" && line.type != "cdrom")
            throw Unmappable{"-t " + line.type + " cannot be mapped (dir, floppy and cdrom can)"};
        dos::DriveConfig drive;
        std::string dir = drive_directory(host_path(line.positional[1]), base_, where);
        if (line.type == "dir") {
            drive.kind = dos::DriveKind::hard;
            drive.root = dir;
        } else if (line.type == "floppy") {
            drive.kind = dos::DriveKind::floppy;
            drive.media = {dir};
            drive.members = {""};
            drive.inserted = 0;
        } else {
            drive.kind = dos::DriveKind::network;  // a CD-ROM extension serves its drive as a redirector
            drive.root = dir;
            drive.write_protected = true;
        }
        // Or-ing keeps a CD-ROM protected when -ro is absent.
        drive.write_protected = drive.write_protected || line.read_only;
        drive.volume_label = line.label;
        if (line.size) {
            // "-size 512,32,65520,32760" means clusters of 16384 bytes, so 1,073,479,680 bytes in
            // total and 536,739,840 free.
            auto [sector, cluster, clusters, free] = *line.size;
            drive.total_bytes = sector * cluster * clusters;
            drive.free_bytes = sector * cluster * free;
        }
        // Comes after -size so that -freesize overrides its free part. 1440 on a floppy drive is
        // 1,474,560 bytes; 100 on another drive is 104,857,600.
        if (line.free_size) drive.free_bytes = *line.free_size * (line.type == "floppy" ? 1024 : 1024 * 1024);
        // Stored last and whole: a later mount of the same letter replaces the earlier one and
        // inherits none of its settings.
        setup_.drives[index] = drive;
    }

    void imgmount(const Words& args, const std::string& where) {
        MountLine line = parse_mount_words(args, "hdd", true);
        if (unmounted(line)) return;
        if (line.positional.size() < 2) throw Unmappable{"an imgmount names a drive letter and its images"};
        int index = drive_index(line.positional[0]);
        Words images(line.positional.begin() + 1, line.positional.end());
        // The type defaults to hdd, so "imgmount d game.iso" is caught only by its extension.
        // Testing this before -fs gives a CD-ROM line with "-fs iso" the more useful reason.
        if (line.type == "iso" || line.type == "cdrom" ||
            std::any_of(images.begin(), images.end(), [](const std::string& image) { return is_cd_image(image); }))
            throw Unmappable{"a CD-ROM image cannot be mapped"};
        if (line.filesystem != "fat") throw Unmappable{"-fs " + line.filesystem + " cannot be mapped (fat can)"};
        dos::DriveConfig drive;
        if (line.type == "floppy") {
            drive.kind = dos::DriveKind::floppy;
            // Several images make one drive with several disks, handed over in the order of the
            // line.
            for (const auto& image : images) add_floppy_medium(host_path(image), base_, where, drive);
            drive.images_writable = !line.read_only;  // the emulator writes to its floppy images
            drive.inserted = 0;
        } else if (line.type == "hdd") {
            if (images.size() != 1) throw Unmappable{"a hard disk is one image"};
            drive.kind = dos::DriveKind::hard;
            drive.root = drive_image(host_path(images[0]), base_, where);
            drive.write_protected = line.read_only;
        } else {
            throw Unmappable{"-t " + line.type + " cannot be mapped (floppy and hdd can)"};
        }
        setup_.drives[index] = drive;
    }

    // "mount -u X": the drive is gone.
    bool unmounted(const MountLine& line) {
        if (!line.unmount) return false;
        if (line.positional.size() != 1) throw Unmappable{"-u names one drive letter"};
        // Stores a default DriveConfig instead of emptying the entry, because apply_emulator_setup
        // skips empty entries and would leave the machine's earlier drive in place.
        setup_.drives[drive_index(line.positional[0])] = dos::DriveConfig{};
        return true;
    }

    std::string source_;
    fs::path base_;
    // Lower-cased name from the latest header; empty before the first one, where lines are
    // ignored.
    std::string section_;
    EmulatorSetup setup_;
    Words problems_;
};

}  // namespace

EmulatorSetup read_dosbox_conf_text(const std::string& text, const std::string& source, const fs::path& base) {
    return ConfReader(source, base).read(text);
}

// Overrides only what the setup holds; other drives, and memory or video the file does not
// mention, keep their earlier values.
void apply_emulator_setup(const EmulatorSetup& setup, dos::MachineConfig& config) {
    for (std::size_t i = 0; i < setup.drives.size(); ++i)
        if (setup.drives[i]) config.drives[i] = *setup.drives[i];
    if (setup.extended_kb) config.probes.extended_kb = config.probes.cmos_extended_kb = *setup.extended_kb;
    if (setup.adapter) {
        auto& video = config.video;
        video.adapter = *setup.adapter;
        bool mono = video.adapter == dos::Adapter::mda;
        video.monitor = mono                                 ? dos::Monitor::mono
                        : video.adapter == dos::Adapter::cga ? dos::Monitor::colour
                                                             : dos::Monitor::enhanced;
        // Mode 7 is the monochrome 80x25 text mode, mode 3 the colour one; the mode has to suit
        // the adapter.
        video.start_mode = mono ? 7 : 3;
    }
}

void load_dosbox_conf(const fs::path& file, dos::MachineConfig& config) {
    std::string text = read_bounded_text_file(file.string(), "--dosbox-conf");
    // Relative paths are resolved from the current directory, not from the folder of the
    // configuration file.
    auto setup = read_dosbox_conf_text(text, file.string(), fs::current_path());
    // Tested before the drives: mounts are read only under [autoexec], so a file without sections
    // would otherwise be reported merely as mounting nothing.
    if (!setup.sections)
        throw OptionError("--dosbox-conf: " + file.string() +
                          " is not an emulator configuration: it has no [section] line such as [autoexec]");
    if (std::none_of(setup.drives.begin(), setup.drives.end(), [](const auto& drive) { return bool(drive); }))
        throw OptionError("--dosbox-conf: " + file.string() +
                          " mounts no drive: its [autoexec] has no mount or imgmount line");
    apply_emulator_setup(setup, config);
}

}  // namespace kaplore::host
