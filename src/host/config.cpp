/*
 * Turns the command line into the machine to run on, the way to run it and the installer's own
 * arguments. The words are first collected as raw strings; the machine is then built up in layers,
 * each able to override the one before: profile, emulator configuration, --from and --to, --drive,
 * and last the defaults. Program path, program policy, answers and scripted keys are checked after
 * that, against the finished drives. Some steps add to the raw options for later steps to read, so
 * their order matters. A bad option leaves as OptionError before the installation starts.
 */
#include "host/config.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "dos/host_path.hpp"
#include "host/bounded_input.hpp"
#include "host/dosbox_conf.hpp"
#include "host/from_set.hpp"
#include "host/screenshot.hpp"
#include "host/unattended.hpp"
#include "run/build_stamp.hpp"

namespace kaplore::host {

namespace fs = std::filesystem;

namespace {

std::string upper(std::string text) {
    // The cast keeps bytes above 127 from reaching toupper() as negative values, for which its
    // behaviour is undefined.
    for (char& c : text) c = char(std::toupper(uint8_t(c)));
    return text;
}

// Empty parts are kept: "a,,b" gives three parts, and an empty text gives one empty part, so the
// result is never empty. Callers that want no parts from an empty text must test for it
// themselves.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        // For the last part end is npos; the count is then far too large, and substr() cuts it to
        // what is left.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// The letter must already be an upper-case A to Z, since it is turned into an index without a
// check.
bool mapped(const dos::MachineConfig& config, char letter) {
    return config.drives[letter - 'A'].kind != dos::DriveKind::none;
}

// A DOS path given on the command line or in the profile: "X:\..." on a mapped drive,
// upper-cased, with '/' taken as '\'.
std::string dos_path(std::string path, const dos::MachineConfig& config, const std::string& what, bool need_file) {
    // Normalising comes first, so the checks need to know only one form and the error texts show
    // it: "c:/dir" becomes "C:\DIR".
    for (char& c : path) c = c == '/' ? '\\' : char(std::toupper(uint8_t(c)));
    if (path.size() < 3 || path[0] < 'A' || path[0] > 'Z' || path[1] != ':' || path[2] != '\\')
        throw OptionError(what + ": '" + path + "' is not a full DOS path such as C:\\DIR");
    if (!mapped(config, path[0])) throw OptionError(what + ": drive " + path.substr(0, 2) + " is not mapped");
    // "C:\" is a valid directory but not a valid program, so only callers that need a file refuse
    // a trailing backslash.
    if (need_file && path.back() == '\\') throw OptionError(what + ": '" + path + "' names no program file");
    return path;
}

// Without any drive, A: is a write-protected floppy drive holding the current directory.
void default_drives(dos::MachineConfig& config) {
    // One mapped drive of any kind is enough to keep the default away: a profile that maps only C:
    // gets no A:.
    for (const auto& drive : config.drives)
        if (drive.kind != dos::DriveKind::none) return;
    auto& a = config.drives[0];
    a.kind = dos::DriveKind::floppy;
    a.media = {fs::current_path().string()};
    a.inserted = 0;
    a.write_protected = true;
}

std::string default_program(const dos::MachineConfig& config) {
    // The lowest mapped letter wins, so A: is preferred when it exists. After default_drives() at
    // least one drive is mapped, and the loop then finds it.
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        if (mapped(config, letter)) return std::string(1, letter) + ":\\KAPLORE.EXE";
    return "A:\\KAPLORE.EXE";
}

std::vector<HeadlessKey> read_keys(const std::string& value) {
    try {
        // Only a leading '@' means a file; an empty value goes to parse_keys() like any other key
        // text.
        if (value.empty() || value[0] != '@') return parse_keys(value);
        return parse_key_file(read_bounded_text_file(value.substr(1), "--keys: the key file"));
    } catch (const KeyScriptError& error) {
        // Errors in the key text are turned into OptionError, so the caller has one kind to
        // handle. Errors in reading the file are OptionError already and pass through with their
        // own text.
        throw OptionError(std::string("--keys: ") + error.what());
    }
}

double seconds_value(const std::string& option, const std::string& value) {
    std::size_t used = 0;
    double seconds = 0;
    try {
        seconds = std::stod(value, &used);
    } catch (const std::exception&) {
        // stod() throws when it finds no number or one out of range. With used at 0 the length
        // test below fails; for an empty value, where 0 is also the length, the test for seconds
        // greater than 0 fails instead.
        used = 0;
    }
    // stod() stops at the first character it cannot use, so "5s" gives used = 1 against a length
    // of 2 and is refused. Writing !(seconds > 0) instead of seconds <= 0 also catches "nan",
    // which stod() accepts; "inf" is caught by the upper bound.
    if (used != value.size() || !(seconds > 0) || seconds > 1e9)
        throw OptionError(option + ": expected a number of seconds greater than 0, got '" + value + "'");
    return seconds;
}

// --time-limit SECONDS: a positive number of seconds, for a headless run.
double time_limit(const std::string& value, bool headless) {
    if (!headless) throw OptionError("--time-limit: only a headless run (--keys, --screens or --headless) has one");
    return seconds_value("--time-limit", value);
}

// Where the host finds a program: a path as given, else the first match along PATH.
bool host_program_exists(const std::string& program) {
    // A name with a slash is taken as a path, relative or absolute, and PATH is not searched for
    // it, as in a shell.
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    for (const auto& dir : split(path ? path : "/usr/bin:/bin", ':')) {
        // An empty entry in PATH stands for the current directory.
        std::string file = (dir.empty() ? std::string(".") : dir) + "/" + program;
        std::error_code error;
        // Directories usually have the execute bit too, so access() alone would take a folder of
        // the same name for the program. The search goes on past such a match.
        if (::access(file.c_str(), X_OK) == 0 && !fs::is_directory(file, error)) return true;
    }
    return false;
}

// The options as typed, before their meaning is checked. An empty string stands for an option that
// was not given; --keys needs keys_given beside it, since even an empty key list makes the run
// headless. Later steps also write here: --from, --list and --unattended add entries to
// auto_insert, and --list turns on unattended and headless.
struct RawOptions {
    std::string machine_file;
    std::string dosbox_conf;
    std::vector<std::string> drives;
    std::string program, cwd, keys, screens, time_limit;
    std::string dos_programs, dosbox, dos_program_time_limit, write_dosbox_conf;
    std::string screenshot, screenshots, font;
    bool keys_given = false, headless = false, allow_exec = false, help = false, version = false;
    bool unattended = false, yes = false, no = false, list = false, json = false, strict_exit = false;
    std::string answers, record_answers, record, log, blank_media, from, to;
    std::vector<std::string> auto_insert;  // "" for every floppy drive, else a drive letter
};

// "--auto-insert" and "--auto-insert=A" (its value is optional, so it is taken out by hand).
std::vector<std::string> take_auto_insert(std::vector<std::string>& args) {
    std::vector<std::string> drives;
    std::vector<std::string> rest;
    for (const auto& arg : args) {
        // The bare form adds an empty string, which answer_policy() reads as every floppy drive.
        // The next word is never taken as its value, so in "--auto-insert A" the A stays a word of
        // its own.
        if (arg == "--auto-insert")
            drives.emplace_back();
        else if (arg.rfind("--auto-insert=", 0) == 0)
            drives.push_back(arg.substr(14));
        else
            rest.push_back(arg);
    }
    args = rest;
    return drives;
}

void define(CLI::App& app, RawOptions& raw) {
    // Called without a name, this removes CLI11's built-in help flag. --help then only sets
    // raw.help, and the caller decides what is printed.
    app.set_help_flag();
    app.add_flag("--help", raw.help);
    app.add_flag("--version", raw.version);
    app.add_option("--machine", raw.machine_file);
    app.add_option("--dosbox-conf", raw.dosbox_conf);
    // Each --drive takes exactly one value. A vector option would otherwise go on to swallow the
    // words after it, and these may belong to the DOS command line. TakeAll keeps every use, in
    // order, so the last mapping of a letter wins when they are applied.
    app.add_option("--drive", raw.drives)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--program", raw.program);
    app.add_option("--cwd", raw.cwd);
    app.add_option("--from", raw.from);
    app.add_option("--to", raw.to);
    app.add_option("--keys", raw.keys);
    app.add_option("--screens", raw.screens);
    app.add_option("--screenshot", raw.screenshot);
    app.add_option("--screenshots", raw.screenshots);
    app.add_option("--font", raw.font);
    app.add_option("--time-limit", raw.time_limit);
    app.add_flag("--headless", raw.headless);
    app.add_flag("--allow-exec", raw.allow_exec);
    app.add_option("--dos-programs", raw.dos_programs);
    app.add_option("--dosbox", raw.dosbox);
    app.add_option("--dos-program-time-limit", raw.dos_program_time_limit);
    app.add_option("--write-dosbox-conf", raw.write_dosbox_conf);
    app.add_flag("--unattended", raw.unattended);
    app.add_flag("--yes", raw.yes);
    app.add_flag("--no", raw.no);
    app.add_option("--answers", raw.answers);
    app.add_option("--record-answers", raw.record_answers);
    app.add_option("--record", raw.record);
    app.add_option("--log", raw.log);
    app.add_option("--blank-media", raw.blank_media);
    app.add_flag("--list", raw.list);
    app.add_flag("--json", raw.json);
    app.add_flag("--strict-exit", raw.strict_exit);
    // Words that match no option are collected instead of refused; parse_raw() then tells DOS
    // words from mistyped host options.
    app.allow_extras();
}

// Host options all begin with "--"; everything else, and everything after a bare "--", is the
// DOS command line, kept in order.
RawOptions parse_raw(int argc, const char* const* argv, std::vector<std::string>& dos_words) {
    std::vector<std::string> host_args;
    int i = 1;
    for (; i < argc && std::string_view(argv[i]) != "--"; ++i) host_args.emplace_back(argv[i]);
    // Without a separator i equals argc, and i + 1 would point past the end of the array; min()
    // makes the range empty instead.
    std::vector<std::string> after_separator(argv + std::min(i + 1, argc), argv + argc);

    CLI::App app("kaplore");
    RawOptions raw;
    // This has to come before the parse: define() does not know --auto-insert, so CLI11 would
    // leave it among the extras and it would be refused as unknown.
    raw.auto_insert = take_auto_insert(host_args);
    define(app, raw);
    // CLI11 takes its words from the back of the vector, so this overload of parse() expects them
    // in reverse order.
    std::vector<std::string> reversed(host_args.rbegin(), host_args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        throw OptionError(error.what());
    }
    raw.keys_given = app.count("--keys") > 0;
    for (const auto& word : app.remaining()) {
        // A word with one dash, such as -v, belongs to the installer and passes; one with two
        // dashes can only be a host option that does not exist. Its value is cut off in the
        // message, so "--foo=1" is reported as "--foo".
        if (word.rfind("--", 0) == 0)
            throw OptionError("unknown option " + word.substr(0, word.find('=')) + " (see --help)");
        dos_words.push_back(word);
    }
    // Words after the separator are not examined, so this is the way to hand the installer a word
    // that begins with "--".
    dos_words.insert(dos_words.end(), after_separator.begin(), after_separator.end());
    return raw;
}

// The answer policy from the unattended options; true when any was given.
bool answer_policy(const RawOptions& raw, const dos::MachineConfig& config, run::Answers& answers) {
    // Needs the finished drives: the answers file is read against them, and the auto-insert
    // letters are checked and expanded by drive kind.
    if (raw.yes && raw.no) throw OptionError("--yes and --no cannot be given together");
    answers.unattended = raw.unattended;
    answers.all_yes_no = raw.yes  ? run::Answers::AllYesNo::yes
                         : raw.no ? run::Answers::AllYesNo::no
                                  : run::Answers::AllYesNo::none;
    if (!raw.answers.empty()) answers.given = read_answers_file(raw.answers, &config);
    for (const auto& value : raw.auto_insert) {
        std::string letter = upper(value);
        // "a", "A" and "A:" all select drive A:. The error texts below quote the value as it was
        // typed.
        if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
        // An empty value marks the drives that are floppy drives now and raises no error when
        // there are none, whereas a letter that names another kind of drive is refused. Further
        // values add to the marks and do not replace them.
        if (letter.empty()) {
            for (int drive = 0; drive < 26; ++drive)
                answers.auto_insert[std::size_t(drive)] =
                    config.drives[std::size_t(drive)].kind == dos::DriveKind::floppy;
            continue;
        }
        if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z')
            throw OptionError("--auto-insert=" + value + ": expected a drive letter A to Z");
        if (config.drives[std::size_t(letter[0] - 'A')].kind != dos::DriveKind::floppy)
            throw OptionError("--auto-insert=" + value + ": drive " + letter + ": is not a floppy drive");
        answers.auto_insert[std::size_t(letter[0] - 'A')] = true;
    }
    answers.blank_media_dir = raw.blank_media;
    // More than direct answers counts here: --log, --record-answers and --write-dosbox-conf are
    // enough on their own. auto_insert may also hold entries that were not typed, so a run with
    // --from returns true as well.
    return raw.unattended || raw.yes || raw.no || !raw.answers.empty() || !raw.auto_insert.empty() ||
           !raw.blank_media.empty() || !raw.record_answers.empty() || !raw.log.empty() ||
           !raw.write_dosbox_conf.empty();
}

// Both ends are needed, standard input for the keys and standard output for the screen;
// redirecting either one gives false.
bool has_terminal() { return isatty(0) && isatty(1); }

// A file the run writes, checked before anything runs: a run must not install everything and
// then fail to write its log or its picture.
void check_output_file(const std::string& option, const std::string& path) {
    if (path.empty()) return;
    // With an error code the filesystem queries do not throw; a query that fails counts as "no"
    // and ends in one of the messages below.
    std::error_code error;
    fs::path file(path);
    // A bare name such as "run.log" has an empty parent path, which is no directory, so "." stands
    // in for it.
    fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::string what = option + ": '" + path + "'";
    if (fs::is_directory(file, error)) throw OptionError(what + " is a folder, not a file");
    if (!fs::is_directory(folder, error)) throw OptionError(what + ": the folder '" + folder.string() + "' does not exist");
    bool exists = fs::exists(file, error);
    // An existing file must be writable itself; for a new one the folder must accept an entry.
    // Nothing is created or emptied here, so a run refused later leaves the file untouched.
    if (::access((exists ? file : folder).c_str(), W_OK) != 0) throw OptionError(what + " cannot be written");
}

// A folder the run makes if missing: its nearest existing folder must take it.
void check_output_folder(const std::string& option, const std::string& path) {
    if (path.empty()) return;
    std::error_code error;
    // A relative path is made absolute so that the loop has parents to climb to.
    fs::path folder = fs::absolute(path, error);
    std::string what = option + ": '" + path + "'";
    // For /a/b/c where only /a exists, the climb ends at /a. The root is its own parent, so the
    // last test keeps the loop from running forever.
    while (!fs::exists(folder, error) && folder.has_parent_path() && folder != folder.parent_path())
        folder = folder.parent_path();
    // The climb also stops at a plain file in the middle of the path, under which no folder could
    // be made.
    if (!fs::is_directory(folder, error)) throw OptionError(what + ": '" + folder.string() + "' is not a folder");
    if (::access(folder.c_str(), W_OK) != 0) throw OptionError(what + " cannot be written");
}

void check_output_paths(const RawOptions& raw) {
    check_output_file("--screens", raw.screens);
    check_output_file("--screenshot", raw.screenshot);
    check_output_folder("--screenshots", raw.screenshots);
    check_output_file("--log", raw.log);
    check_output_file("--record", raw.record);
    check_output_file("--record-answers", raw.record_answers);
    check_output_folder("--blank-media", raw.blank_media);
    check_output_file("--write-dosbox-conf", raw.write_dosbox_conf);
}

// --dos-programs refuse|host|dosbox (--allow-exec is host), over the profile's `programs`.
void program_policy(const RawOptions& raw, const std::string& profile_key, dos::MachineConfig& config) {
    // The order must match the enumerators of dos::ProgramPolicy, because the position found is
    // cast to the policy: "dosbox" is at index 2. A new policy needs its name at the same
    // position.
    const std::vector<std::string> names{"refuse", "host", "dosbox"};
    if (!raw.dos_programs.empty()) {
        auto it = std::find(names.begin(), names.end(), raw.dos_programs);
        if (it == names.end())
            throw OptionError("--dos-programs: expected refuse, host or dosbox, got '" + raw.dos_programs + "'");
        auto policy = dos::ProgramPolicy(it - names.begin());
        // --allow-exec together with "host" says the same thing twice and is accepted; only a
        // contradiction is refused.
        if (raw.allow_exec && policy != dos::ProgramPolicy::host)
            throw OptionError("--allow-exec and --dos-programs " + raw.dos_programs + " cannot be given together");
        config.programs = policy;
    }
    if (raw.allow_exec) config.programs = dos::ProgramPolicy::host;
    // The options for the emulator are judged by the policy in force, wherever it came from, so
    // --dosbox is also valid when only the profile asks for dosbox.
    bool dosbox = config.programs == dos::ProgramPolicy::dosbox;
    if (!dosbox && !raw.dosbox.empty()) throw OptionError("--dosbox: only with --dos-programs dosbox");
    if (!dosbox && !raw.dos_program_time_limit.empty())
        throw OptionError("--dos-program-time-limit: only with --dos-programs dosbox");
    if (!dosbox) return;
    if (!raw.dosbox.empty()) config.emulator.binary = raw.dosbox;
    if (!raw.dos_program_time_limit.empty())
        config.emulator.time_limit = seconds_value("--dos-program-time-limit", raw.dos_program_time_limit);
    // The emulator is looked for now, so that its absence shows before the installation starts and
    // not at the first DOS program. For --list the search is skipped, since plan_listing() refuses
    // this policy with a message of its own. The text names the option or the profile key that
    // chose the policy.
    if (!raw.list && !host_program_exists(config.emulator.binary))
        throw OptionError((raw.dos_programs.empty() ? profile_key + "programs" : std::string("--dos-programs")) +
                          " dosbox: the DOS emulator '" + config.emulator.binary +
                          "' is not found (Debian package dosbox; --dosbox PATH names another)");
}

// --list runs the whole installation unattended, headless, on drives that keep their writes
// in memory; a host program could write past them, so none is run.
void plan_listing(RawOptions& raw, dos::MachineConfig& config, HostOptions& options) {
    if (raw.json && !raw.list) throw OptionError("--json: only with --list");
    if (!raw.list) return;
    // Tested before the policy, which --allow-exec has already set to host by now; the message can
    // then name the option that was typed.
    if (raw.allow_exec) throw OptionError("--list: runs no host programs; --allow-exec cannot be given with it");
    if (config.programs == dos::ProgramPolicy::dosbox)
        throw OptionError("--list: runs no DOS programs; --dos-programs dosbox cannot be given with it");
    if (config.programs == dos::ProgramPolicy::host)  // its commands would write past the listing
        throw OptionError(std::string("--list: runs no host programs; ") +
                          (raw.dos_programs.empty() ? "the profile's programs = \"host\"" : "--dos-programs host") +
                          " cannot be given with it");
    options.list = true;
    options.json = raw.json;
    // Set in raw and not in options, because the steps that follow derive the answers, the exit
    // codes and the headless mode from raw.
    raw.unattended = raw.headless = true;
    // A drive chosen with --auto-insert=X, or the A that --from adds, is kept; only without either
    // does every floppy drive take part.
    if (raw.auto_insert.empty()) raw.auto_insert.emplace_back();
    for (auto& drive : config.drives) drive.writes_in_memory = true;
}

}  // namespace

void apply_drive_option(const std::string& value, dos::MachineConfig& config) {
    std::string what = "--drive " + dos::shown_host_text(value);
    auto equals = value.find('=');
    // Without an '=' the whole value is taken as the letter here, which does no harm, as the test
    // below refuses it.
    std::string letter = upper(value.substr(0, equals));
    if (equals == std::string::npos || letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z')
        throw OptionError(what + ": expected X=SPEC with X a drive letter A to Z");
    // Only the first '=' separates, so the path behind it may contain more of them.
    std::string mapping = value.substr(equals + 1);
    fs::path base = fs::current_path();
    // A new record replaces the drive's whole entry at the end, so nothing of an earlier mapping
    // of the letter, such as its media or write protection, carries over. The entry is stored only
    // once the mapping has been accepted; an exception leaves the old one in place.
    dos::DriveConfig drive;
    bool writable_images = mapping.rfind("floppy-rw:", 0) == 0;
    if (writable_images || mapping.rfind("floppy:", 0) == 0) {
        drive.kind = dos::DriveKind::floppy;
        drive.images_writable = writable_images;
        std::string list = mapping.substr(writable_images ? 10 : 7);
        // split() would make one empty item of an empty list, and "floppy:" has to give a drive
        // without media.
        if (!list.empty())
            for (const auto& item : split(list, ',')) add_floppy_medium(item, base, what, drive);
        // -1 stands for an empty drive, 0 for the first medium.
        drive.inserted = drive.media.empty() ? -1 : 0;
    } else if (mapping.rfind("image:", 0) == 0) {
        drive.kind = dos::DriveKind::hard;
        drive.root = drive_image(mapping.substr(6), base, what, &drive.partition);
    } else if (mapping.rfind("net:", 0) == 0) {
        drive.kind = dos::DriveKind::network;
        drive.root = drive_directory(mapping.substr(4), base, what);
    } else if (mapping != "none") {
        drive.kind = dos::DriveKind::hard;
        drive.root = drive_directory(mapping, base, what);
    }
    config.drives[letter[0] - 'A'] = drive;
}

HostOptions parse_command_line(int argc, const char* const* argv) {
    HostOptions options;
    std::vector<std::string> dos_words;
    RawOptions raw = parse_raw(argc, argv, dos_words);
    // Help and version leave before any path or profile is examined, so a broken profile does not
    // keep the help from being shown. An unknown option still fails, as parse_raw() has already
    // run.
    if (raw.help || raw.version) {
        options.help = raw.help;
        options.version = raw.version;
        return options;
    }
    check_output_paths(raw);
    auto& config = options.machine;
    // Each source works on the config the one before it left, so the later one wins: --drive
    // A=none takes away even the drive that --from has just set up.
    if (!raw.machine_file.empty()) load_profile(raw.machine_file, config);
    if (!raw.dosbox_conf.empty()) load_dosbox_conf(raw.dosbox_conf, config);
    if (!raw.from.empty()) {
        apply_from(raw.from, config);
        // The disks of the set are then found by label in A:. The entry is checked later, so A:
        // must still be a floppy drive after the --drive options.
        raw.auto_insert.emplace_back("A");
    }
    if (!raw.to.empty()) apply_to(raw.to, config);
    for (const auto& drive : raw.drives) apply_drive_option(drive, config);
    // Has to follow every source of drives; any earlier, it would add an A: to a machine that is
    // about to get its own drives.
    default_drives(config);
    if (!raw.program.empty()) config.program = raw.program;
    if (config.program.empty()) config.program = default_program(config);
    // Put in front of errors about values that came from the profile, so a bad path is reported as
    // "FILE: program" and not as "--program".
    std::string profile_key = raw.machine_file.empty() ? std::string() : raw.machine_file + ": ";
    config.program =
        dos_path(config.program, config, raw.program.empty() ? profile_key + "program" : "--program", true);
    if (!raw.cwd.empty()) config.cwd = raw.cwd;
    // An empty cwd stays empty and is not checked; the program's drive root is then the starting
    // directory.
    if (!config.cwd.empty())
        config.cwd = dos_path(config.cwd, config, raw.cwd.empty() ? profile_key + "cwd" : "--cwd", false);
    // The policy must be final before plan_listing() looks at it, because a listing refuses both
    // policies that run programs.
    program_policy(raw, profile_key, config);
    plan_listing(raw, config, options);
    // Nobody changes disks in an unattended run: every floppy drive finds its disks by label.
    if (raw.unattended && raw.auto_insert.empty()) raw.auto_insert.emplace_back();

    options.uses_answers = answer_policy(raw, config, options.answers);
    options.answers.keys_given = raw.keys_given;
    // A run with --answers gets the strict exit codes even when it is not unattended.
    options.strict_exit = raw.strict_exit || raw.unattended || raw.list || !raw.answers.empty();
    options.record_answers_path = raw.record_answers;
    options.write_dosbox_conf = raw.write_dosbox_conf;
    options.dosbox_conf = raw.dosbox_conf;
    options.record_keys_path = raw.record;
    options.log_path = raw.log;
    // An unattended run started from a script, a pipe or CI has no one to draw for.
    bool unattended_without_terminal = raw.unattended && !has_terminal();
    // Any option that scripts keys or takes pictures of the screen makes the run headless, besides
    // --headless itself.
    options.headless = raw.headless || raw.keys_given || !raw.screens.empty() || !raw.screenshot.empty() ||
                       !raw.screenshots.empty() || unattended_without_terminal;
    // Tested against the final mode, so --record is also refused when a missing terminal has made
    // an unattended run headless.
    if (!raw.record.empty() && options.headless)
        throw OptionError("--record: records the keys of a terminal run; this run is headless");
    if (raw.keys_given) options.keys = read_keys(raw.keys);
    // Disk changes in the key script are checked against the finished drives now, so a wrong drive
    // or medium is reported at the start and not halfway through an installation.
    for (const auto& step : options.keys)
        if (step.action == HeadlessKey::Action::insert_medium)
            if (auto problem = medium_problem(config, step.drive, step.medium))
                throw OptionError("--keys: " + *problem);
    options.screens_path = raw.screens;
    options.screenshot_path = raw.screenshot;
    options.screenshots_dir = raw.screenshots;
    options.font_path = raw.font.empty() ? default_font_path : raw.font;
    // Has to wait until options.headless is settled, since a time limit is refused for a terminal
    // run.
    if (!raw.time_limit.empty()) options.time_limit = time_limit(raw.time_limit, options.headless);
    if (options.headless) config.virtual_clock = true;
    // A window needs a display and someone at it; elsewhere the emulator draws nowhere.
    config.emulator.windowed = !options.headless && (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"));

    // Without --from, the DOS words are examined for a hint about it; with --from there is nothing
    // to suggest.
    if (raw.from.empty()) options.hint = from_hint(dos_words);
    // The program's own path comes first, as in argv, and the user's words follow in the order
    // they were typed.
    options.dos_args.push_back(config.program);
    options.dos_args.insert(options.dos_args.end(), dos_words.begin(), dos_words.end());
    return options;
}

std::string help_text() {
    // The text is printed as it stands, line breaks and indentation included. It is split in two
    // so that the key names can be inserted from key_names_help(). A closing parenthesis directly
    // followed by a double quote would end the raw string, so the text must not contain that pair.
    return R"(Usage: kaplore [host options] [DOS command line]

Runs the KAPLORE installer on a DOS machine made of host directories. Host options all
begin with "--"; every other word (and everything after a bare "--") is the installer's own
DOS command line: -v prints the build banner; BW80, BW or MONO (optionally after - or /)
select monochrome attributes.

The common case:
  --from SET         install from SET, a distribution as it is kept: a folder of disk
                     folders or disk images, a folder holding the script, a disk image,
                     an archive (.zip, .imz) of images, or a list of these separated by
                     commas; it becomes floppy drive A: with its disks in natural order,
                     each put in by its label (--auto-insert=A)
  --to TARGET        install onto TARGET as drive C:: a folder (made if missing) or a
                     hard-disk image (an existing file)

Machine:
  --machine FILE     a machine profile (TOML; see examples/machine.toml): drives, video,
                     probe values, environment, program policy, memory, fixed date/time
  --dosbox-conf FILE a DOS emulator's configuration (DOSBox .conf): the [autoexec]
                     mount lines become folder drives (-t floppy a floppy drive, -t cdrom
                     a read-only drive), imgmount lines image drives (several images on
                     a -t floppy line: its media, swapped with Ctrl-F4); [dosbox] memsize
                     sets the extended memory and machine the video adapter. A line that
                     cannot be mapped is refused; relative paths are read against the
                     current directory. Over the profile; --drive options override it
  --drive X=SPEC     map drive X: (repeatable; overrides the profile). SPEC is
                       DIR                    a hard disk rooted at DIR
                       image:FILE[@N]         a hard disk in a disk image (FAT12, FAT16 or
                                              FAT32, whole or the first partition; @N: the
                                              Nth FAT partition); the image is replaced only
                                              when the run ends
                       floppy:DIR[,DIR...]    a floppy drive with these media, first inserted;
                                              a medium is a directory, a disk image, or an
                                              archive (.zip, .imz, .gz) of images, one medium
                                              each in name order; images are write-protected
                       floppy-rw:DIR[,DIR...] the same, with images that may be written
                                              (archives stay read-only)
                       floppy:                an empty floppy drive
                       net:DIR                a network drive rooted at DIR
                       none                   no drive X: (write ./none for a directory
                                              of that name)
                     Without any drive, A: is a write-protected floppy drive holding the
                     current directory.
  --program PATH     the DOS path the installer was started as; its script is looked for
                     next to it (default A:\KAPLORE.EXE when A: is mapped, else
                     KAPLORE.EXE in the root of the first mapped drive)
  --cwd PATH         the DOS current drive and directory at start (default: the root of
                     the program's drive)
  --allow-exec       let scripts run host commands for @SYSTEM, @SPAWN and @EXECUTE (by
                     default they are refused as a program DOS cannot find); the same as
                     --dos-programs host
  --dos-programs refuse|host|dosbox
                     what @SYSTEM, @SPAWN and @EXECUTE run: nothing (refuse, the default),
                     host commands (host), or the DOS program inside DOSBox (dosbox), on
                     the machine's drives (images as copies, read back afterwards), its
                     environment and current directory, memory size and machine type; the
                     program's exit code is the built-in's result. With a display (DISPLAY or
                     WAYLAND_DISPLAY) and a terminal run the emulator opens its window;
                     otherwise it runs with SDL's dummy video driver, its output goes to
                     --log, and a program is ended at the time limit (the built-in gets -1).
                     Script commands naming the emulator's MOUNT, IMGMOUNT, BOOT or CONFIG
                     are refused
  --dosbox PATH      the emulator's program (default dosbox, found along PATH)
  --dos-program-time-limit SECONDS
                     how long one DOS program may run without a window (default 300)
  --write-dosbox-conf FILE
                     once the installation completes, write a DOSBox configuration that
                     mounts the run's drives, sets memsize and machine, applies the installed
                     AUTOEXEC.BAT's PATH and SET lines and changes to the installation
                     directory (dosbox -conf FILE starts there); with --dosbox-conf IN it
                     keeps IN's other sections and lines

Front end (the terminal, unless one of these is given):
  --headless         run without a terminal; the clock is virtual
  --keys KEYS        headless, typing these keys (see below) at the installer's waits
  --keys @FILE       the same, keys read from FILE
  --screens FILE     headless, writing the screen to FILE (replaced) each time the
                     installer waits for a key and once more at the end; each screen is
                     25 lines of 80 characters headed "--- screen N ---", followed by
                     "bells: K" when the bell rang since the previous screen; the last
                     heading ends with "exit CODE" or "keys ran out"; after each screen a
                     line "cursor: row R column C[ (not shown)]; selected: row N "TEXT""
                     (the highlighted menu entry) or "...; selected: none"
  --screenshot FILE  headless, writing the last screen to FILE as a PNG picture (8x16
                     font: 640x400 pixels) when the run ends
  --screenshots DIR  headless, writing every screen of the transcript to DIR (made if
                     missing) as screen-001.png, screen-002.png, ...
  --font FILE        the PC console font (PSF, may be gzipped) of the pictures; default
                     /usr/share/consolefonts/default8x16.psf.gz (Debian's console-data)
  --time-limit SECONDS
                     headless: end the run (as a fatal error ends it) once it has taken
                     this much wall-clock time
  --record FILE      terminal: write the keys typed to FILE in the --keys grammar (one
                     step a line), to replay with --keys @FILE

Unattended installs:
  --unattended       every question takes its default, every "press any key" goes on,
                     Esc is never pressed; the AUTOEXEC.BAT and CONFIG.SYS questions get N
                     and every other Y/N question the answer that goes on; every floppy
                     drive finds its disks by label (--auto-insert). A prompt nothing can
                     answer ends the run at once, its text the reason. Without a terminal
                     (stdin or stdout not a tty) the run is headless. The exit code tells
                     how the run ended (see below).
  --strict-exit      any run: the exit code tells how the run ended (see below)
  --yes, --no        answer every Y/N question Y (or N)
  --answers FILE     answers by question (TOML): drive = "C", subdirectory = "\DIR",
                     groups = "AB", options = "1 3", autoexec = true, config = false,
                     and under [input] the input blocks by variable (USERNAME = "...");
                     a question the file does not name takes its default (--unattended)
                     or is asked; an unknown key or a value of the wrong kind is refused
                     at start, an answer the question does not offer ends the run there
  --record-answers FILE  write the answers of this run to FILE in that form
  --auto-insert[=X]  when a distribution disk is asked for by its label, the floppy drive
                     (every one, or X:) takes the medium whose DISK.ID carries that label,
                     product and version; a label no medium carries stays a prompt;
                     a new output disk takes the formatted disk without DISK.ID that is
                     in the drive
  --blank-media DIR  output floppy disks asked for by label get a fresh empty medium, a
                     new folder in DIR, when the drive holds none (with --auto-insert)
  --list             show what the installation would write, writing nothing: the script
                     runs unattended (as with --unattended --auto-insert) and headless on
                     drives that keep every write in memory, then the plan is printed:
                     every file (disk, library and member or stored file, fragments,
                     expanded and stored size, output path, overwrite policy, groups and
                     options) and the AUTOEXEC.BAT and CONFIG.SYS changes as unified diffs
  --json             with --list: the plan as one JSON document
  --log FILE         one line for every file written (once it is in place), skipped,
                     verified, overwritten or backed up, every file cut short ("Removed
                     (cut short): PATH") or kept ("Left unchanged: PATH"), every
                     system-file change and every question and answer, then the result;
                     headless runs also print one line per file to standard error when it
                     is a terminal

)" + key_names_help() +
           R"(
Terminal: needs 80x25 characters (a 26th line shows the floppy media); a smaller one at
start ends the run with exit code 2, and while it shrinks during the run the display
waits until it is large enough again. Ctrl-C raises Ctrl-Break; Ctrl-F4 puts the next
medium into the first floppy drive that has several media (a drive with one medium
alternates with empty). Ctrl-C and Ctrl-Break are noticed while a script runs too.

Every headless or unattended run ends with one line on standard error telling how it
ended ("kaplore: the installation completed", "kaplore: the installation ended: TEXT",
...); the same is the last line of --log and the "result" object of --list --json.

Environment: KAPLORE_DECODE_AHEAD=0 expands the compressed files of a library one at a
time on one core (by default those of 64 KB and more after the one being written are
expanded ahead on other cores; =all expands every one ahead); what is shown and written
is the same either way.

Exit codes: an unattended, --list or --answers run (or --strict-exit) exits
    0   the installation completed (the script's @RETURNVALUE is in the log and JSON)
    1   it was ended by an error window or fatal message, or a prompt nothing answered
    3   it was ended by the user (Esc, Ctrl-Break, Abort)
    4   a disk was asked for that no medium carries
Any other run exits with the installer's own code (0 by default, the script's
@RETURNVALUE, 1 for missing memory, 255 after @EXIT). Every run may also exit with
    2   a bad option or profile, or no usable terminal (nothing was run)
  124   the host failed unexpectedly during the run
  125   headless: the installer waited for a key and the scripted keys had run out
  126   headless: the run did not finish within --time-limit
  128+N the run was ended by signal N (SIGTERM, SIGHUP; SIGINT when headless)

  --help             this text;  --version  the program's version and revision
)";
}

// Ends with a line break, as the help text does, so both can be written out as they are.
std::string version_text() { return std::string("kaplore ") + KAPLORE_VERSION + " (" + run::build_revision + ")\n"; }

}  // namespace kaplore::host
