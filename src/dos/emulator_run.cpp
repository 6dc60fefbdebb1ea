// DOS exec under the dosbox policy: one emulator run per program, on the machine's drives.
// Folders are mounted where they are; an image's volume is written into a scratch file the
// emulator mounts (never the image itself, which the run may still give back unchanged) and
// read back afterwards. The scratch folder goes when the run is done.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "dos/argv.hpp"
#include "dos/drives.hpp"
#include "dos/emulator.hpp"
#include "dos/machine.hpp"
#include "dos/programs.hpp"

extern char** environ;

namespace kaplore::dos {

namespace fs = std::filesystem;

namespace {

// A hard disk's volume goes to the emulator behind a partition table of its own, at the
// first track of a 16-head, 63-sector disk whose size the emulator works out by itself.
constexpr uint64_t sectors_per_track = 63, heads = 16, sector_bytes = 512;
constexpr uint64_t partition_start = sectors_per_track * sector_bytes;

void put_chs(uint8_t* out, uint64_t lba) {
    uint64_t cylinder = std::min<uint64_t>(lba / (heads * sectors_per_track), 1023);
    out[0] = uint8_t((lba / sectors_per_track) % heads);
    out[1] = uint8_t(((cylinder >> 2) & 0xC0) | (lba % sectors_per_track + 1));
    out[2] = uint8_t(cylinder & 0xFF);
}

bool write_partition_table(int fd, uint64_t volume_bytes) {
    uint64_t sectors = (volume_bytes + sector_bytes - 1) / sector_bytes;
    uint64_t cylinder = heads * sectors_per_track;
    uint64_t total = (sectors_per_track + sectors + cylinder - 1) / cylinder * cylinder;
    uint8_t mbr[512] = {};
    uint8_t* entry = mbr + 446;
    entry[0] = 0x80;
    put_chs(entry + 1, sectors_per_track);
    entry[4] = sectors * sector_bytes > 32u * 1024 * 1024 ? 0x06 : 0x04;
    put_chs(entry + 5, sectors_per_track + sectors - 1);
    for (int i = 0; i < 4; ++i) {
        entry[8 + i] = uint8_t(sectors_per_track >> (8 * i));
        entry[12 + i] = uint8_t(sectors >> (8 * i));
    }
    mbr[510] = 0x55, mbr[511] = 0xAA;
    return ::pwrite(fd, mbr, sizeof mbr, 0) == ssize_t(sizeof mbr) && ::ftruncate(fd, off_t(total * sector_bytes)) == 0;
}

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool spit(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

// The scratch folder of one run: the emulator's configuration, its console, the image copies,
// and the folder it mounts as the scratch drive.
class Scratch {
public:
    Scratch() {
        std::error_code error;
        fs::path temp = fs::temp_directory_path(error);
        if (error) return;
        std::string pattern = (fs::absolute(temp, error) / "kaplore-dosbox-XXXXXX").string();
        if (!error && ::mkdtemp(pattern.data())) root_ = pattern;
        if (!root_.empty() && !fs::create_directory(drive(), error)) {
            fs::remove(root_, error);
            root_.clear();
        }
    }
    ~Scratch() {
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    bool made() const { return !root_.empty(); }
    fs::path root() const { return root_; }
    fs::path drive() const { return root_ / "drive"; }

private:
    fs::path root_;
};

std::vector<std::string> host_environment(bool windowed) {
    std::vector<std::string> out;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        if (!windowed && text.rfind("SDL_VIDEODRIVER=", 0) == 0) continue;
        if (text.rfind("SDL_AUDIODRIVER=", 0) == 0) continue;
        out.emplace_back(text);
    }
    if (!windowed) out.emplace_back("SDL_VIDEODRIVER=dummy");
    out.emplace_back("SDL_AUDIODRIVER=dummy");
    return out;
}

enum class Waited { exited, timed_out, stopped };

void end_child(pid_t pid, int& status) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Waits for the child, at most `seconds` (0: for as long as it takes), looking a few times a
// second whether the run is being stopped.
Waited wait_for(pid_t pid, double seconds, const std::function<bool()>& stopping, int& status) {
    int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {  // a kernel without pidfd: wait as long as it takes
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return Waited::exited;
    }
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
    Waited result = Waited::exited;
    for (;;) {
        pollfd ready{pidfd, POLLIN, 0};
        if (::poll(&ready, 1, 250) > 0) break;
        if (stopping()) {
            result = Waited::stopped;
            break;
        }
        if (seconds > 0 && clock::now() >= deadline) {
            result = Waited::timed_out;
            break;
        }
    }
    ::close(pidfd);
    if (result == Waited::exited) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    } else {
        end_child(pid, status);
    }
    return result;
}

}  // namespace

// Whether `word` names a program DOS would find: as given, else in the current directory and
// along PATH, with .COM, .EXE and .BAT tried where it has no extension.
bool Machine::program_found(const std::string& word) const {
    if (word.empty()) return false;
    auto exists = [&](const std::string& path) {
        Located at;
        return drives_->locate(path, at) == PathStatus::ok && at.exists && !at.is_dir;
    };
    auto with_extensions = [&](const std::string& path) {
        auto name = path.substr(path.find_last_of(":\\/") == std::string::npos ? 0 : path.find_last_of(":\\/") + 1);
        if (name.find('.') != std::string::npos) return exists(path);
        for (const char* extension : {".COM", ".EXE", ".BAT"})
            if (exists(path + extension)) return true;
        return false;
    };
    if (word.find_first_of(":\\/") != std::string::npos) return with_extensions(word);
    if (with_extensions(word)) return true;
    auto path = getenv("PATH");
    std::string list = path ? *path : std::string();
    for (std::size_t start = 0; start <= list.size();) {
        auto end = std::min(list.find(';', start), list.size());
        std::string dir = list.substr(start, end - start);
        start = end + 1;
        if (dir.empty()) continue;
        if (dir.back() != '\\') dir += '\\';
        if (with_extensions(dir + word)) return true;
    }
    return false;
}

void Machine::note_program(const std::string& line) const {
    if (program_log_) program_log_("emulator: " + line);
}

// The emulator's view of one drive, an image's volume written to its scratch file first.
// Empty on success (or for a drive left out, such as an empty floppy drive), else why not.
std::string Machine::emulator_mount(int drive, const std::string& scratch, EmulatorJob& job, std::vector<EmulatorImage>& images) {
    using Kind = EmulatorMount::Kind;
    char letter = char('A' + drive);
    auto& config = drives_->at(drive).config;
    bool floppy = config.kind == DriveKind::floppy;
    Volume* volume = drives_->volume(drive);
    if (!volume) return {};  // no medium: the emulator's drive is empty too
    EmulatorMount mount;
    mount.letter = letter;
    if (auto root = volume->host_root()) {
        mount.host_path = fs::absolute(*root).string();
        // The emulator's folder drives take writes whatever they are told; a CD-ROM does not.
        mount.kind = drives_->write_protected(drive) ? Kind::cdrom_folder : floppy ? Kind::floppy_folder : Kind::folder;
    } else {
        EmulatorImage copy{volume, (fs::path(scratch) / (std::string(1, letter) + ".IMG")).string(), floppy ? 0 : partition_start};
        int fd = ::open(copy.file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return "its image cannot be copied for the emulator";
        bool saved = volume->save_image(fd, copy.offset);
        struct stat st {};
        if (saved && !floppy) saved = ::fstat(fd, &st) == 0 && write_partition_table(fd, uint64_t(st.st_size) - copy.offset);
        ::close(fd);
        if (!saved) return "its image cannot be copied for the emulator";
        mount.host_path = copy.file;
        mount.kind = floppy ? Kind::floppy_image : Kind::hdd_image;
        images.push_back(copy);
    }
    if (auto why = unmountable(mount.host_path); !why.empty()) return "its folder cannot be named to the emulator: " + why;
    job.mounts.push_back(mount);
    return {};
}

// The emulator's drives, environment and current directory: the machine's. Empty, else why not.
std::string Machine::emulator_job(const std::string& scratch, EmulatorJob& job, std::vector<EmulatorImage>& images) {
    char scratch_letter = 0;
    for (char letter = 'Y'; letter >= 'D' && !scratch_letter; --letter)
        if (!drives_->present(letter - 'A')) scratch_letter = letter;
    if (!scratch_letter) return "no drive letter is left for its scratch drive";
    job.scratch = {scratch_letter, EmulatorMount::Kind::folder, (fs::path(scratch) / "drive").string()};
    if (auto why = unmountable(job.scratch.host_path); !why.empty()) return "the scratch folder: " + why;
    for (int drive = 0; drive < 25; ++drive) {  // Z: is the emulator's own
        if (!drives_->present(drive)) continue;
        if (auto why = emulator_mount(drive, scratch, job, images); !why.empty())
            return "drive " + std::string(1, char('A' + drive)) + ": " + why;
    }
    if (drives_->present(25)) note_program("drive Z: is the emulator's own and is not given to it");
    for (auto& [name, value] : environment_) {
        if ((name + value).find_first_of("<>|") != std::string::npos)
            note_program("the environment variable " + name + " is not passed: its value holds < > or |");
        job.environment[name] = value;
    }
    job.drive = char('A' + drives_->current);
    for (const auto& mount : job.mounts) {
        std::string dir;
        for (const auto& part : drives_->at(mount.letter - 'A').cwd) dir += "\\" + part;
        if (mount.letter == job.drive) job.directory = dir.empty() ? "\\" : dir;
        else if (!dir.empty()) job.other_directories[mount.letter] = dir;
    }
    job.capture_output = !config_.emulator.windowed;
    job.memsize_mb = emulator_memsize(config_.probes.extended_kb);
    job.machine = emulator_machine(config_.video.adapter);
    return {};
}

// Starts the emulator and waits for it. False when it could not be started; `timed_out`
// when it was ended at the time limit.
bool Machine::start_emulator(const std::string& scratch_dir, bool& timed_out) {
    fs::path scratch(scratch_dir);
    timed_out = false;
    std::vector<std::string> args{config_.emulator.binary, "-conf", (scratch / "dosbox.conf").string()};
    auto env = host_environment(config_.emulator.windowed);
    auto argv = null_terminated(args);
    auto envp = null_terminated(env);
    std::string console = (scratch / "console.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, scratch.c_str());
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        note_program("cannot start " + config_.emulator.binary + ": " + std::strerror(rc));
        return false;
    }
    int status = 0;
    double limit = config_.emulator.windowed ? 0 : config_.emulator.time_limit;
    Waited waited = wait_for(pid, limit, [this] { return keyboard_.stop_pending(); }, status);
    timed_out = waited == Waited::timed_out;
    if (waited == Waited::stopped) note_program("the run is being stopped; the emulator was ended");
    return true;
}

// What the program left: every image read back, every drive's kept look dropped.
void Machine::take_back(const std::vector<EmulatorImage>& images) {
    for (const auto& copy : images) {
        int fd = ::open(copy.file.c_str(), O_RDONLY | O_CLOEXEC);
        std::string problem = fd < 0 ? "the emulator's copy of an image is gone" : copy.volume->load_image(fd, copy.offset);
        if (fd >= 0) ::close(fd);
        if (!problem.empty()) note_program(problem);
    }
    for (int drive = 0; drive < 26; ++drive)
        for (auto& volume : drives_->at(drive).volumes)
            if (volume) volume->forget_kept();
    note_outside_changes();
}

void Machine::note_output(const std::string& file) const {
    std::istringstream lines(slurp(file));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) note_program("output: " + line);
    }
}

uint16_t Machine::emulate(const std::string& command, int& exit_code) {
    exit_code = -1;
    if (auto word = host_reaching_word(command); !word.empty()) {
        note_program("refused \"" + batch_command(command) + "\": " + word + " would reach host files");
        return fail(err_access_denied);
    }
    Scratch scratch;
    if (!scratch.made()) return fail(err_access_denied);
    EmulatorJob job;
    std::vector<EmulatorImage> images;
    if (auto why = emulator_job(scratch.root().string(), job, images); !why.empty()) {
        note_program("cannot run \"" + batch_command(command) + "\": " + why);
        return fail(err_access_denied);
    }
    job.command = command;
    if (!spit(scratch.root() / "dosbox.conf", emulator_conf(job)) ||
        !spit(scratch.drive() / emulator_batch_name, emulator_batch(job)))
        return fail(err_access_denied);
    note_program("running \"" + batch_command(command) + "\"");
    bool timed_out = false;
    if (!start_emulator(scratch.root().string(), timed_out)) return fail(err_file_not_found);
    take_back(images);
    note_output((scratch.drive() / emulator_output_name).string());
    keyboard_.check_stop();
    if (timed_out) {
        std::ostringstream limit;
        limit << config_.emulator.time_limit;
        note_program("the time limit of " + limit.str() + " seconds ran out; the emulator was ended");
        return ok;
    }
    exit_code = emulator_result(slurp(scratch.drive() / emulator_result_name));
    note_program("exit code " + std::to_string(exit_code));
    return ok;
}

void Machine::set_program_log(std::function<void(const std::string&)> log) { program_log_ = std::move(log); }

}  // namespace kaplore::dos
