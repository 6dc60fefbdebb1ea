// Writes the seed corpora of the fuzz targets into DIR/<target>/: the scripts the tests and
// the demo use, libraries the engine packs from the demo's files, system files, DISK.IDs,
// the example profile and key scripts.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "dos/config.hpp"
#include "dos/fat_format.hpp"
#include "dos/machine.hpp"
#include "host/unattended.hpp"
#include "format/library.hpp"
#include "format/crc.hpp"
#include "format/encoder.hpp"
#include "format/framing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kaplore;

// The source tree's root, set by the build; the tests, examples and demo files are looked up below
// it.
const fs::path source = KAPLORE_SOURCE_DIR;

// Returns the bytes unchanged. A file that cannot be opened gives an empty string, not an error.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One target's seed folder. Numbering starts at seed0 in each run, so a new run overwrites seeds
// of the same number and leaves higher ones from an earlier run in place.
class Corpus {
public:
    Corpus(const fs::path& root, const std::string& target) : dir_(root / target) { fs::create_directories(dir_); }
    void add(const std::string& seed) {
        std::ofstream(dir_ / ("seed" + std::to_string(count_++)), std::ios::binary) << seed;
    }
    int count() const { return count_; }

private:
    fs::path dir_;
    int count_ = 0;
};

// The raw strings of the tests that hold script text.
std::vector<std::string> scripts_in_tests() {
    std::vector<std::string> scripts;
    for (const auto& entry : fs::recursive_directory_iterator(source / "tests")) {
        if (entry.path().extension() != ".cpp") continue;
        std::string text = read(entry.path());
        // Looks for plain raw strings, whose opening is three characters long; those with a
        // delimiter of their own are not found. An opening without an end finishes the search in
        // that file.
        for (auto at = text.find("R\"("); at != std::string::npos; at = text.find("R\"(", at + 3)) {
            auto end = text.find(")\"", at + 3);
            if (end == std::string::npos) break;
            std::string body = text.substr(at + 3, end - at - 3);
            // The @ sign tells script text from the tests' other raw strings.
            if (body.find('@') != std::string::npos) scripts.push_back(body);
        }
    }
    return scripts;
}

// A literal's bytes, NULs included.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
    // The length comes from the array, less the closing NUL. Building a string from the bare
    // pointer would stop at the first zero byte, and the call sequences below contain many.
    return std::string(literal, N - 1);
}

std::string as_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Gives the bare compressed stream, without the block framing that `member` adds.
std::vector<uint8_t> lh5(const std::string& data) {
    return format::lh5_encode(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

// Builds a complete library member, header first. The header needs the size and CRC of the data as
// stored, so the data is compressed and framed before it. For an uncompressed member both sizes
// and both CRCs are the same.
std::string member(const std::string& name, const std::string& data, bool compressed) {
    std::string stored = compressed ? as_text(format::frame_stream(lh5(data))) : data;
    format::SubfileHeader h;
    h.name = name;
    h.date = (13 << 9) | (5 << 5) | 4;
    h.stored_size = uint32_t(stored.size());
    h.expanded_size = uint32_t(data.size());
    h.crc_stored = format::updcrc(format::crc_start, stored.data(), stored.size());
    h.crc_expanded = format::updcrc(format::crc_start, data.data(), data.size());
    h.technique = compressed ? format::technique_lh5 : format::technique_stored;
    auto header = format::encode_subfile_header(h);
    return std::string(header.begin(), header.end()) + stored;
}

// The same text as project_block in the harness, held separately here; a change to one does not
// reach the other.
const char* const project =
    "@DEFINEPROJECT\n@NAME = \"Fuzz\"\n@VERSION = \"1.0\"\n@OUTDRIVE = C\n@SUBDIR = \"\\\\APP\"\n@ENDPROJECT\n";

// Small floppy images holding a few of the demo's files, one in a directory.
std::vector<std::string> fat_images(const std::vector<std::string>& files) {
    // One temporary file is reused for each geometry, and its bytes are read into the result
    // before the next format overwrites it.
    std::vector<std::string> images;
    fs::path image = fs::temp_directory_path() / ("kaplore-seed-" + std::to_string(getpid()) + ".img");
    for (const auto* geometry : {&dos::floppy_geometries().front(), dos::smallest_floppy_for(700000)}) {
        // A size with no matching geometry or a failed format gives no image, so the result may
        // hold fewer than two.
        if (!geometry || !dos::format_floppy_image(image.string(), *geometry, "SEED").empty()) continue;
        {
            // As in the overlay target, the machine is destroyed at the end of this block, before
            // the image is read.
            dos::MachineConfig config;
            config.drives[2].kind = dos::DriveKind::hard;
            config.drives[2].root = image.string();
            dos::Machine machine(config);
            machine.mkdir("C:\\SUB");
            // At most three files go in: F0.TXT and F1.TXT in the root and F2.TXT in SUB, each cut
            // to 3000 bytes. A file that cannot be created is passed over.
            for (std::size_t i = 0; i < files.size() && i < 3; ++i) {
                int handle = -1;
                std::string name =
                    i == 2 ? "C:\\SUB\\F" + std::to_string(i) + ".TXT" : "C:\\F" + std::to_string(i) + ".TXT";
                if (machine.create(name, 0, handle) != 0) continue;
                std::size_t written = 0;
                machine.write(handle, files[i].data(), std::min<std::size_t>(files[i].size(), 3000), written);
                machine.close(handle);
            }
        }
        images.push_back(read(image));
    }
    fs::remove(image);
    return images;
}

// Runs a shell command in `dir`; false when it failed (a tool missing: fewer seeds).
bool sh_in(const fs::path& dir, const std::string& command) {
    // The && keeps the command from running in the wrong folder when cd fails. The output
    // redirection at the end applies to the command, not to cd.
    return std::system(("cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// Archives as users keep their disks: an image zipped, gzipped and as .imz, and a zip of
// disk folders.
void archive_seeds(Corpus& corpus, const std::string& image, const std::string& library) {
    fs::path dir = fs::temp_directory_path() / ("kaplore-seed-archives-" + std::to_string(getpid()));
    fs::create_directories(dir / "DISK1");
    std::ofstream(dir / "DISK1.IMG", std::ios::binary) << image;
    std::ofstream(dir / "DISK1" / "FILES.LIB", std::ios::binary) << library;
    std::ofstream(dir / "DISK1" / "DISK.ID", std::ios::binary) << "Fuzz\r\n1.0\r\nDisk 1\r\n";
    // Each command with the file it makes. The gzip command stands in braces because sh_in appends
    // its own redirection: without them the later >/dev/null would win and the archive would come
    // out empty.
    const std::pair<const char*, const char*> made[] = {
        {"bsdtar --format zip -cf one.zip DISK1.IMG", "one.zip"},
        {"bsdtar --format zip -cf DISK1.IMZ DISK1.IMG", "DISK1.IMZ"},
        {"{ gzip -c DISK1.IMG > DISK1.IMG.GZ; }", "DISK1.IMG.GZ"},
        {"bsdtar --format zip -cf folders.zip DISK1", "folders.zip"},
    };
    // Output is read only after its command succeeded, so a missing tool costs just that seed.
    for (const auto& [command, output] : made)
        if (sh_in(dir, command)) corpus.add(read(dir / output));
    fs::remove_all(dir);
}

}  // namespace

// Fills one corpus after another below DIR. The seeds must follow each target's own input layout,
// so a change to how a target splits its input calls for a change here.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    fs::path root = argv[1];
    std::vector<std::string> files;
    // The folder is read in whatever order the file system gives, so seed numbers, and the file
    // taken as files.front(), may differ between machines.
    for (const auto& entry : fs::directory_iterator(source / "examples/demo/files"))
        files.push_back(read(entry.path()));

    Corpus script(root, "fuzz_script");
    script.add(read(source / "examples/demo/KAPLORE.DAT") + std::string(1, '\0') + "\x02\x00\x00\x00\x00");
    for (const auto& body : scripts_in_tests()) {
        // Each script goes in alone and again behind a project block, so bodies that lack one get
        // past the start as well.
        script.add(body);
        script.add(project + body + std::string(1, '\0') + "\x00\x02\x01");
    }

    Corpus library(root, "fuzz_library");
    for (const auto& data : files) {
        // The sample is cut to 2000 bytes, so its length fits the two size bytes below.
        std::string small = data.substr(0, 2000);
        uint16_t crc = format::updcrc(format::crc_start, small.data(), small.size());
        // The six bytes one_member takes as header fields. The zero first byte selects lh5 and a
        // size factor of 1, then comes the size, low byte first: 2000 is 0x7D0, stored as D0 07.
        // The last two bytes are the CRC of the expanded data.
        std::string fields = {char(0), char(small.size() & 0xFF), char(small.size() >> 8),
                              0,       char(crc & 0xFF),          char(crc >> 8)};
        // The leading zero is even, so the target builds the member itself. The stream goes in
        // unframed because the target adds the framing.
        library.add(std::string(1, '\0') + fields + as_text(lh5(small)));
        // The leading 1 is odd, so the rest is taken as a whole library. Its member names are the
        // two that the target's script asks for; one is compressed, the other stored as it is.
        library.add("\x01" + member("F.DAT", data, true) + member("G.DAT", data.substr(0, 100), false));
    }

    // The NULs between the parts are added as single characters, since one inside a literal would
    // end the string there.
    Corpus sysfiles(root, "fuzz_sysfiles");
    // The first byte: how the changes are made.
    sysfiles.add(std::string(1, '\0') +
                 "@ECHO OFF\r\nPATH=C:\\DOS;C:\\WINDOWS\r\nSET TEMP=C:\\TEMP\r\nSET LIB=C:\\X\r\nPROMPT $P$G\r\n" +
                 '\0' + "FILES=20\r\nBUFFERS=10,4\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\nSHELL=C:\\COMMAND.COM\r\n[menu]\r\n");
    // The first byte, 2, picks @DISKPROTO. The keys after the second NUL are table entries 2, 2
    // and 3: Y, Y and N.
    sysfiles.add(std::string("\x02set path=c:\\a;;c:\\b\r\nset include=x\r\n") + '\0' + "files = 40\r\nbreak=off\r\n" +
                 '\0' + "\x02\x02\x03\x00");

    Corpus diskid(root, "fuzz_diskid");
    diskid.add("Fuzz\r\n1.0\r\nDisk 1\r\n");
    diskid.add(std::string("Other\r\n2.0\r\nDisk 2\r\n") + '\0' + "\x00\x01\x21\x00");

    Corpus profile(root, "fuzz_profile");
    profile.add(read(source / "examples/machine.toml"));
    profile.add("[drives]\nC = \"c\"\n[dos]\nversion = \"5.0\"\n");

    // The target reads each text both as a key script and as a key file, so the seeds need no
    // marker for either.
    Corpus keys(root, "fuzz_keys");
    keys.add("ENTER ENTER ENTER ENTER CTRL-F4 ENTER CTRL-F4 Y ENTER ENTER ENTER");
    keys.add("+CTRL-BREAK \"text \\\" here\" DISK-B:2 ALT-F4 SHIFT-TAB\n# comment\nF12 CTRL-PGDN");
    // Made once and shared by the three corpora below that need a disk image.
    auto images = fat_images(files);
    Corpus fat(root, "fuzz_fat");
    for (const auto& image : images) fat.add(image);
    Corpus fat_write(root, "fuzz_fat_write");  // the count of call bytes, the calls, the image
    // The first byte counts the call bytes after it: 0x0C is 12, and twelve follow before the
    // image begins. A call added here must raise the count, or its bytes are taken as part of the
    // image.
    const std::string calls = bytes("\x0C\x00\x02\x10\x05\x02\x01\x03\x03\x00\x00\x00\x04");
    for (const auto& image : images) {
        fat_write.add(calls + image);
        fat_write.add(bytes("\x08\x01\x00\x04\x01\x00\x05\x30\x41") + image);
    }
    Corpus archive(root, "fuzz_archive");
    archive_seeds(archive, images.front(), "\x01" + member("F.DAT", files.front(), true));
    Corpus encoder(root, "fuzz_encoder");  // the first byte: level and copies
    for (const auto& data : files) {
        encoder.add(std::string(1, '\x04') + data.substr(0, 4000));
        encoder.add(std::string(1, '\x50') + data.substr(0, 700));
    }
    Corpus conf(root, "fuzz_dosbox_conf");
    conf.add(
        "[sdl]\nfullscreen=false\n[dosbox]\nmachine=svga_s3\nmemsize = 16\n"
        "[autoexec]\n# the game's folder\n@echo off\nmount c \"games dir\"\n"
        "imgmount a d1.img d2.img -t floppy\n");
    // The last mount stands under [serial], so this seed also has a command outside the [autoexec]
    // section.
    conf.add(
        "[dosbox]\nmachine=hercules\nmemsize=4\n[autoexec]\n  MOUNT D: c -t CDROM -label games\n"
        "@@mount b fl -t floppy -ro\nmount e fl\nmount -u e\nrem mount f nowhere\nmount\n"
        "imgmount c d1.img -size 512,18,2,80 -ro\n[serial]\nmount g nowhere\n");
    conf.add(
        "[autoexec]\nmount d /x -t iso\nimgmount e game.iso\nimgmount 2 d1.img -t hdd\n"
        "imgmount c d1.img -t hdd -fs none\nmount ee x\n");

    Corpus answers(root, "fuzz_answers");
    // Written by the host's own function, so this seed follows the format the program produces,
    // including a quote within a value and a space within a key.
    answers.add(host::answers_file_text({{"drive", "C"},
                                         {"subdirectory", "\\KDEMO\\"},
                                         {"groups", "AB"},
                                         {"options", "1 3"},
                                         {"input.USERNAME", "Ann \"Q\" Lee"},
                                         {"autoexec", "Y"},
                                         {"config", "N"},
                                         {"input.A B", "x"}}));
    // Forms a user may write by hand: a bare boolean, a number, single quotes, a quoted key and an
    // escaped letter.
    answers.add("drive = \"D\"\nautoexec = false\n[input]\nNAME = 'x'\nCOUNT = 3\n\"odd key\" = \"\\u00e9\"\n");

    Corpus overlay(root, "fuzz_overlay");  // the base (odd: a folder), then calls
    // After the base byte come a write to A.TXT and a rename. Then 04 00 05 makes NEW, the next
    // write puts B.DAT in it, 05 00 05 must therefore fail to remove it, and 07 01 01 reads
    // SUB\B.DAT.
    overlay.add(
        bytes("\x01\x00\x00\x00\x20\x03\x41\x03\x00\x00\x03\x06\x04\x00\x05\x00\x03\x01\x10\x00\x42"
              "\x05\x00\x05\x07\x01\x01"));
    // The leading 0 picks the floppy image. The first calls cut SUB\B.DAT to 9 * 15 = 135 bytes,
    // remove A.TXT and set attributes 0x22 on SUB\B.DAT.
    overlay.add(
        bytes("\x00\x01\x01\x01\x09\x02\x00\x00\x06\x01\x01\x22\x03\x00\x03\x00\x05\x00\x03\x06\x05\x00"
              "\x43\x05\x01\x04\x08\x02\x02\x00\x01\x04\x00"));

    Corpus plan(root, "fuzz_plan");  // system files, then each file's fields, split at NULs
    // Shared by the plan and diff seeds below.
    std::string autoexec = "@ECHO OFF\r\nPATH=C:\\DOS\r\nSET TEMP=C:\\TEMP\r\n";
    // The label is split after \x90 because a hex escape takes as many digits as follow, and would
    // swallow the 1. Two NULs in a row leave the output disk empty. The field 11 22 becomes 17 *
    // 31 + 34 = 561, which the target turns into 561 % 5 = 1 fragment, "ask" (70 % 3 = 1) and
    // "overwrite" (17 % 4 = 1).
    plan.add(autoexec + "SET KDEMO=C:\\KDEMO\r\n" + '\0' + "FILES=30\r\n" + '\0' + autoexec + '\0' +
             "C:\\AUTOEXEC.BAK" + '\0' +
             "Disk \x90"
             "1" +
             '\0' + "FILES.LIB" + '\0' + "README.TXT" + '\0' + "C:\\KDEMO\\README.TXT" + '\0' + '\0' + "Disk 2" + '\0' +
             "AB" + '\0' + "\x11\x22" + '\0' + "\x05" + '\0' + "\x03");

    Corpus diff(root, "fuzz_diff");  // the context, then the texts before and after
    // The second text changes PATH, drops TEMP and D, and adds F without a line end, so changes
    // near the start, in the middle and at an unfinished last line meet in one seed.
    diff.add("\x03" + autoexec + "SET A=1\r\nSET B=2\r\nSET C=3\r\nSET D=4\r\nSET E=5\r\n" + '\0' +
             "@ECHO OFF\r\nPATH=C:\\DOS;C:\\KDEMO\r\nSET A=1\r\nSET B=2\r\nSET C=3\r\nSET E=5\r\nSET F=6");
    // The demo script against its first 900 bytes with a new ending: a long common start, then one
    // large change.
    diff.add("\x01" + read(source / "examples/demo/KAPLORE.DAT") + '\0' +
             read(source / "examples/demo/KAPLORE.DAT").substr(0, 900) + "\n@EXIT\n");

    std::printf("seeds: %d script, %d library, %d sysfiles, %d diskid, %d profile, %d keys, %d fat, %d encoder\n",
                script.count(), library.count(), sysfiles.count(), diskid.count(), profile.count(), keys.count(),
                fat.count(), encoder.count());
    std::printf("seeds: %d fat_write, %d archive, %d dosbox_conf, %d answers, %d overlay, %d plan, %d diff\n",
                fat_write.count(), archive.count(), conf.count(), answers.count(), overlay.count(), plan.count(),
                diff.count());
    return 0;
}
