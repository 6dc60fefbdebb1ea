// kaplib: builds, lists, checks and unpacks library files and distribution disk sets.
#include <CLI/CLI.hpp>

#include <ctime>
#include <iostream>
#include <map>

#include "codepage.hpp"
#include "commands.hpp"
#include "common.hpp"

using namespace kaplib;

namespace {

// The keys are lower case because the lookup folds the typed name first. A mode added here must
// also be added to the IsMember list in add_timestamps, or the parser refuses it.
const std::map<std::string, Timestamps> timestamp_modes = {
    {"local", Timestamps::local}, {"utc", Timestamps::utc}, {"none", Timestamps::none}};

// Added to each subcommand that reads DOS names, not to the program itself, so it is written after
// the command's name: `kaplib list --codepage 850 FILES.LIB`.
void add_codepage(CLI::App* command, int& number) {
    command->add_option("--codepage", number, "Code page of the DOS names (default 437), for host names in UTF-8");
}

// `default_level` goes into the help text alone. Without --level the value already in `level`
// stays, so the caller's options struct must start with the same number as the one passed here.
void add_level(CLI::App* command, int& level, int default_level) {
    using namespace kaplore::format;
    // Both ends of the range are accepted; a level outside it is a parse error, so no command
    // starts with one.
    command
        ->add_option("--level", level,
                     "Compression level, levels " + std::to_string(min_level) + " to " + std::to_string(max_level) +
                         " (default " + std::to_string(default_level) + "; higher is smaller and slower)")
        ->check(CLI::Range(min_level, max_level));
}

// The lambda keeps a reference to `mode`, which must live until parsing is over. It runs when the
// option was given and its check has passed, so `at` finds its key: "UTC" passes the check, which
// ignores case, and is looked up as "utc". Without the option `mode` keeps its initial value.
void add_timestamps(CLI::App* command, Timestamps& mode, const char* what) {
    // Checked as text: a mapping onto the enum would print its byte-sized values as characters
    // (a NUL among them) in the help and the error.
    command
        ->add_option_function<std::string>(
            "--timestamps",
            [&mode](const std::string& name) { mode = timestamp_modes.at(CLI::detail::to_lower(name)); }, what)
        ->check(CLI::IsMember({"local", "utc", "none"}, CLI::ignore_case).description(""))
        ->type_name("local|utc|none");
}

// Shared by the commands that search for sets. `roots` is the positional's name in the help, and
// `shard` decides whether --shard exists at all: verify passes false, so giving it there is a
// usage error.
void add_collection(CLI::App* command, CollectionOptions& o, const char* roots, bool shard) {
    command
        ->add_option(roots, o.roots,
                     "Folder trees, archives or images to search for sets (folders of disk folders or images, "
                     "zips and .imz of images, loose images and disk folders)")
        ->required();
    // Zero is refused, so the default number of jobs is had by leaving the option out, not by `-j
    // 0`.
    command->add_option("-j,--jobs", o.jobs, "Sets read at once (default: the number of cores)")
        ->check(CLI::PositiveNumber);
    if (shard)
        command
            ->add_option("--shard", o.shard,
                         "Only every Nth set, starting with the Kth (K/N, from 1/N to N/N); the shards of one "
                         "collection together hold each set once")
            ->type_name("K/N");
}

const char* const source_help =
    "A library file, a disk folder, a disk image (.img, .ima, .vfd, .dsk; zipped: .imz, .zip, .gz), or a folder or "
    "zip holding DISK1, DISK2, ...";

}  // namespace

// Runs in three steps: every subcommand binds its options to a struct on this stack frame, parse
// fills the struct of the one that was named, and the chain of tests below hands it to its
// command. The structs are bound by reference, so they must stay in this scope until the parse is
// done; moving one into an inner block would leave its options writing to a dead object.
int main(int argc, char** argv) {
    CLI::App app{"kaplib: library files and distribution disks for the KAPLORE installer"};
    // At most one command. None is allowed too, so that the end of main can answer with the list
    // of commands instead of the parser's own error.
    app.require_subcommand(0, 1);
    // Gives parse errors the same "kaplib: " prefix as the failures reported further down.
    app.failure_message([](const CLI::App*, const CLI::Error& e) { return "kaplib: " + std::string(e.what()) + "\n"; });
    // One variable serves every subcommand, which works because no more than one can be given. Its
    // starting value is the default named in the help of --codepage.
    int codepage_number = 437;
    app.set_version_flag("--version", version_text(), "Print the name, version and revision of kaplib");

    PackOptions pack;
    auto* p = app.add_subcommand("pack", "Append files to a library (created when missing)");
    add_codepage(p, codepage_number);
    p->add_flag("--store", pack.store, "Store the files uncompressed (technique 1, listed as stored)");
    add_level(p, pack.level, kaplore::format::default_level);
    p->add_option("LIBRARY", pack.library, "Library file")->required();
    // The first positional word is the library and all that follow are files: `pack A.LIB X.TXT
    // Y.TXT` adds two files to A.LIB.
    p->add_option("FILE", pack.files, "Files to add; each name must be a DOS 8.3 name")->required();
    add_timestamps(p, pack.timestamps, "How host times become DOS dates: local (default), utc, none (no date)");

    ListOptions list;
    auto* l = app.add_subcommand("list", "List the sub-files of a library");
    add_codepage(l, codepage_number);
    l->add_option("SOURCE", list.library, source_help)->required();
    l->add_option("PATTERN", list.patterns, "8.3 names with * and ?, any case (default: every sub-file)");
    l->add_flag("--json", list.json, "One JSON document: {\"library\", \"members\": [...], \"errors\"}");
    l->add_flag("-q,--quiet", list.quiet, "Bare names, one a line");
    // Each --next takes exactly one value. Otherwise it would swallow the words after it: in `list
    // D1 --next D2 *.EXE` the last word must reach PATTERN, not become a third disk.
    l->add_option("--next", list.next, "The following disk of the set (repeat, in disk order)")
        ->allow_extra_args(false);

    ExtractOptions extract;
    auto* x = app.add_subcommand("extract", "Unpack sub-files, checking every CRC");
    add_codepage(x, codepage_number);
    x->add_option("SOURCE", extract.library, source_help)->required();
    x->add_option("PATTERN", extract.patterns, "8.3 names with * and ? (default: every sub-file)");
    x->add_option("-C,--directory", extract.directory,
                  "Directory to write into (default: ., made when missing); files there of the same name are "
                  "replaced, unless -k");
    x->add_flag("-O,--stdout", extract.to_stdout, "Write the data to the standard output");
    x->add_flag("-k,--keep-old-files", extract.keep_old, "Keep files already there instead of replacing them");
    x->add_option("--next", extract.next, "The following disk, where split files continue (repeat, in disk order)")
        ->allow_extra_args(false);
    x->add_flag("-v,--verbose", extract.verbose, "Name each file written");
    add_timestamps(x, extract.timestamps,
                   "How DOS dates become file times: local (default), utc, none (the time of writing)");

    // The test command is extraction with `test_only` set: it has its own struct but runs through
    // extract_command. The flag is set here, and no option of `test` or `extract` changes it.
    // There is no --directory, --stdout or --timestamps here, so those fields keep their initial
    // values.
    ExtractOptions test;
    test.test_only = true;
    auto* t = app.add_subcommand("test", "Check every sub-file of a library; write nothing");
    add_codepage(t, codepage_number);
    t->add_option("SOURCE", test.library, source_help)->required();
    t->add_option("PATTERN", test.patterns, "8.3 names with * and ?, any case (default: every sub-file)");
    t->add_option("--next", test.next, "The following disk (repeat, in disk order)")->allow_extra_args(false);
    t->add_flag("-v,--verbose", test.verbose, "Name each file checked");
    t->add_flag("--json", test.json, "One JSON document, each member with its \"verdict\"");
    t->add_flag("-q,--quiet", test.quiet, "Bare names of the sound files, one a line (no summary line)");

    InfoOptions info;
    auto* i = app.add_subcommand("info", "Show each disk of a set: its DISK.ID and libraries; check the sequence");
    add_codepage(i, codepage_number);
    i->add_option("SET", info.source, source_help)->required();
    i->add_option("--next", info.next, "The following disk (repeat, in disk order)")->allow_extra_args(false);

    DisksOptions disks;
    auto* d =
        app.add_subcommand("disks", "Build a distribution disk set: DISK1, DISK2, ... with DISK.ID and a library");
    add_codepage(d, codepage_number);
    d->add_option("--out", disks.out, "Directory to create the disk directories in")->required();
    // Must be above zero, as must --cluster: a disk or an allocation unit of no bytes is turned
    // down at parsing.
    d->add_option("--capacity", disks.capacity, "Bytes per disk (default 1457664)")->check(CLI::PositiveNumber);
    d->add_option("--cluster", disks.cluster, "Allocation unit the files are rounded up to (default 512)")
        ->check(CLI::PositiveNumber);
    d->add_option("--reserve-first", disks.reserve_first,
                  "Bytes kept free on the first disk for the installer and its script");
    d->add_option("--product", disks.product, "Product name (DISK.ID line 1, @NAME)")->required();
    d->add_option("--version", disks.version, "Version (DISK.ID line 2, @VERSION)")->required();
    d->add_option("--label-prefix", disks.label_prefix, "Disk labels are this and the disk number (default \"Disk \")");
    d->add_option("--library", disks.library, "Library file name on every disk (default FILES.LIB)");
    d->add_option("--script", disks.script, "Where to write the @DEFINEDISK blocks (default OUT/DISKS.TXT)");
    d->add_flag("--image", disks.image,
                "Write each disk as a FAT12 floppy image OUT/DISKn.IMG of the smallest standard size that holds "
                "--capacity (the allocation unit is then the image's)");
    // The flag is worded as a negative while DisksOptions holds `sizes`, so it is kept apart and
    // turned round after parsing, just before disks_command runs.
    bool no_sizes = false;
    d->add_flag("--no-size", no_sizes, "Leave out the @SIZE lines (for scripts with @REQUIRES)");
    // Unlike pack, which names default_level, this help names max_level as the default;
    // `disks.level` has to start with that value for the text to be true.
    add_level(d, disks.level, kaplore::format::max_level);
    add_timestamps(d, disks.timestamps, "How host times become DOS dates: local (default), utc, none (no date)");
    d->add_option("FILE", disks.files, "Files for the set, in order; each name must be a DOS 8.3 name")->required();

    // Has no --codepage, and format_command is called without the DosNames the other commands get.
    FormatOptions format;
    auto* f = app.add_subcommand("format", "Make an empty FAT disk image: a floppy, or a hard disk with a partition");
    f->add_option("FILE", format.image, "The image file to create (not one that exists)")->required();
    f->add_option("--size", format.size, format_size_help)->required();
    f->add_option("--label", format.label, "Volume label, up to 11 characters (default none)");
    CollectionOptions catalog;
    auto* c = app.add_subcommand("catalog",
                                 "Find every distribution set under folder trees; one JSON object per set per line");
    add_codepage(c, codepage_number);
    add_collection(c, catalog, "ROOT", true);

    DatOptions dat;
    auto* dt = app.add_subcommand("dat", "Write a Logiqx XML DAT of the sets found, for set managers");
    add_codepage(dt, codepage_number);
    // The search options live in the nested `from`, so dat and verify take the same kind of
    // collection as catalog and add their own fields around it.
    add_collection(dt, dat.from, "SOURCE", true);
    dt->add_option("-o,--output", dat.out, "The DAT file to write")->required();
    dt->add_option("--name", dat.name, "The DAT's name in its header (default: the output's name without .dat)");
    dt->add_flag("--files", dat.files,
                 "Besides each set's game of disks, a game of its installed files (the expanded members)");

    VerifyOptions verify;
    auto* v = app.add_subcommand("verify", "Check the sets found against a DAT: have, missing, damaged, renamed");
    add_codepage(v, codepage_number);
    // Declared before the collection's positional, since positionals are filled in order: the
    // first word is the DAT, the rest are sources to search.
    v->add_option("DAT", verify.dat, "A Logiqx XML DAT (from kaplib dat, or any whose roms are such disks)")
        ->required();
    add_collection(v, verify.from, "SOURCE", false);
    v->add_flag("--json", verify.json, "One JSON document: {\"dat\", \"sets\": [...], \"summary\"}");

    // Parsing has its own try block: what goes wrong here is a matter of usage, while the block
    // below deals with failures of the commands.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version also arrive as a ParseError; exit prints their text and gives 0,
        // which is passed on. The parser's various other codes all become exit_usage.
        int code = app.exit(e);
        return code == 0 ? 0 : exit_usage;
    }
    try {
        tzset();  // read once, before threads convert times
        // Built after parsing, when the code page is known, and inside the try so that an
        // exception from it is reported like one from a command. Each Library keeps a pointer to
        // this object, so it must outlive the command's work, as it does here.
        const DosNames dos_names(codepage_number);
        // A subcommand converts to true when it was named on the command line, so at most one of
        // these tests holds.
        if (*p) return pack_command(dos_names, pack);
        if (*l) return list_command(dos_names, list);
        if (*x) return extract_command(dos_names, extract);
        if (*t) return extract_command(dos_names, test);
        if (*i) return info_command(dos_names, info);
        if (*f) return format_command(format);
        if (*c) return catalog_command(dos_names, catalog);
        if (*dt) return dat_command(dos_names, dat);
        if (*v) return verify_command(dos_names, verify);
        if (*d) {
            disks.sizes = !no_sizes;
            return disks_command(dos_names, disks);
        }
    } catch (const Failure& failure) {
        // With --json, list and test hand the failure to json_failure as well; the plain line on
        // the error stream follows in either case.
        if (*l && list.json) json_failure(list.library, printable(failure.what()));
        if (*t && test.json) json_failure(test.library, printable(failure.what()));
        std::cerr << "kaplib: " << printable(failure.what()) << "\n";
        // A Failure carries its own exit code, for example exit_usage for a library that does not
        // exist. Other exceptions have none and end as exit_damaged below.
        return failure.code;
    } catch (const std::exception& e) {
        if (*l && list.json) json_failure(list.library, printable(e.what()));
        if (*t && test.json) json_failure(test.library, printable(e.what()));
        std::cerr << "kaplib: " << printable(e.what()) << "\n";
        return exit_damaged;
    }
    // Reached when no command was named. The names come from the parser itself, so a subcommand
    // added above appears in this message by itself: "pack, list, extract, ...".
    std::string commands;
    for (const auto* command : app.get_subcommands({}))
        commands += (commands.empty() ? "" : ", ") + command->get_name();
    std::cerr << "kaplib: give a command: " << commands << " (kaplib --help tells more)\n";
    return exit_usage;
}
