// kaplib dat: a Logiqx XML DAT of a collection's sets, written through libxml2's text writer.
#include <libxml/xmlwriter.h>

#include <ctime>
#include <iostream>
#include <map>

#include "commands.hpp"
#include "common.hpp"
#include "dat_file.hpp"
#include "output_file.hpp"
#include "progress.hpp"
#include "set_pool.hpp"

namespace kaplib {

namespace {

const char* const logiqx_public_id = "-//Logiqx//DTD ROM Management Datafile//EN";
const char* const logiqx_system_id = "http://www.logiqx.com/Dats/datafile.dtd";

// libxml2 takes text as unsigned char. The result points into the argument, so it must be used
// while that string lives; a temporary lasts to the end of the full call.
const xmlChar* x(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const xmlChar* x(const std::string& text) { return x(text.c_str()); }

// The XML goes through the output file: complete under its name, or not at all.
int write_out(void* context, const char* buffer, int length) {
    // Returning the full length tells libxml2 that every byte was taken.
    static_cast<OutputFile*>(context)->write(buffer, std::size_t(length));
    return length;
}
// Nothing to close here: dat_command owns the output file and commits it once the writer is gone.
int close_out(void*) { return 0; }

// The formatted text must fit in 32 bytes with its terminator; the formats used here need at most
// 11.
std::string today(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// Writes the DAT as a stream, with no document tree in memory. Calls must come in order: start
// once, then game for each set, then finish. The output file must outlive the writer, which holds
// a pointer to it and may still flush to it when freed.
class DatWriter {
public:
    explicit DatWriter(OutputFile& out) {
        xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(write_out, close_out, &out, nullptr);
        writer_ = buffer ? xmlNewTextWriter(buffer) : nullptr;
        if (!writer_) throw Failure(exit_damaged, "libxml2: cannot start the XML writer");
        xmlTextWriterSetIndent(writer_, 1);
        xmlTextWriterSetIndentString(writer_, x("\t"));
    }
    ~DatWriter() {
        if (writer_) xmlFreeTextWriter(writer_);
    }
    // A copy would free the same libxml2 writer twice.
    DatWriter(const DatWriter&) = delete;
    DatWriter& operator=(const DatWriter&) = delete;

    void start(const std::string& name) {
        check(xmlTextWriterStartDocument(writer_, "1.0", "UTF-8", nullptr));
        check(xmlTextWriterWriteDTD(writer_, x("datafile"), x(logiqx_public_id), x(logiqx_system_id), nullptr));
        // Left open when start returns, so that the games that follow become its children; only
        // the header is closed here.
        open("datafile");
        open("header");
        element("name", name);
        element("description", name);
        element("version", today("%Y%m%d"));
        element("date", today("%Y-%m-%d"));
        element("author", version_text());
        close();
    }

    void game(const std::string& name, const std::string& description, const std::vector<FileRecord>& roms) {
        open("game");
        // Attributes must directly follow the opening of their element, before any child or text
        // is written.
        attribute("name", name);
        element("description", description);
        for (const auto& rom : roms) {
            open("rom");
            attribute("name", rom.name);
            attribute("size", std::to_string(rom.digests.size));
            attribute("crc", rom.digests.crc32_hex());
            // A digest that was not computed is empty, and its attribute is left out rather than
            // written blank.
            if (!rom.digests.md5.empty()) attribute("md5", rom.digests.md5);
            if (!rom.digests.sha1.empty()) attribute("sha1", rom.digests.sha1);
            close();
        }
        close();
    }

    void finish() {
        // Also closes the elements still open, here the datafile. Flushing now lets a late write
        // error be reported, which the destructor could not do.
        check(xmlTextWriterEndDocument(writer_));
        check(xmlTextWriterFlush(writer_));
    }

private:
    void open(const char* element) { check(xmlTextWriterStartElement(writer_, x(element))); }
    void close() { check(xmlTextWriterEndElement(writer_)); }
    void element(const char* element, const std::string& text) {
        check(xmlTextWriterWriteElement(writer_, x(element), x(text)));
    }
    void attribute(const char* name, const std::string& value) {
        check(xmlTextWriterWriteAttribute(writer_, x(name), x(value)));
    }
    static void check(int result) {
        // The writer's functions return a byte count, or -1 on failure.
        if (result < 0) throw Failure(exit_damaged, "libxml2: cannot write the DAT");
    }

    xmlTextWriterPtr writer_ = nullptr;
};

// A set manager keys games by name: a second set of the same name gets " [2]", and so on.
std::string unique_name(std::map<std::string, unsigned>& seen, const std::string& name) {
    // A name not seen before starts at 0, so its first use counts as 1 and stays plain; a second
    // "GAME" becomes "GAME [2]".
    unsigned n = ++seen[name];
    return n == 1 ? name : name + " [" + std::to_string(n) + "]";
}

}  // namespace

// Walks the collection and writes each set as it is read, so sets need not be held together. A set
// with problems still gets its game; the trouble goes to standard error and makes the exit code 1.
int dat_command(const DosNames& dos_names, const DatOptions& o) {
    ReadSettings settings;
    settings.members = o.files;
    settings.member_digests = o.files;
    CollectionRun run = collection_run(dos_names, o.from, settings);
    // With a single job the walk gets no helper threads and reads each folder when it comes to it.
    CollectionWalk walk(o.from.roots, run.jobs > 1 ? run.jobs : 0);
    // Without a name, "out/sets.dat" is called "sets".
    std::string name = o.name.empty() ? fs::path(o.out).stem().string() : o.name;
    OutputFile out(o.out);
    std::map<std::string, unsigned> seen;
    bool problems = false;
    std::size_t sets = 0;
    Progress progress(true);
    {
        // The block frees the writer before the commit, so nothing is left in its buffer when the
        // file is finished.
        DatWriter dat(out);
        dat.start(name);
        read_collection(walk, run, [&](SetRecord& record) {
            std::string game = unique_name(seen, record.game_name());
            std::vector<FileRecord> roms;
            // The files of all the set's disks go into one game, in disk order.
            for (const auto& d : record.disks) roms.insert(roms.end(), d.files.begin(), d.files.end());
            dat.game(game, game, roms);
            if (o.files) {
                std::vector<FileRecord> files;
                for (const auto& m : record.members)
                    if (m.sound) files.push_back({m.name, m.digests});
                // Counted in the same map as the sets' own names, so the two kinds of game share
                // one numbering.
                std::string installed = unique_name(seen, files_game_name(game));
                dat.game(installed, installed, files);
            }
            for (const auto& p : record.problems) {
                progress.clear();
                std::cerr << "kaplib: " << printable(record.where) << ": " << printable(p.value("text", "")) << "\n";
            }
            problems = problems || !record.sound();
            ++sets;
            progress.item(record.where);
        });
        dat.finish();
    }
    progress.clear();
    // Reached only if nothing above threw, so a failed run does not commit a partial DAT.
    out.commit();
    std::cout << printable(o.out) << ": " << sets << " set(s)\n";
    return problems ? exit_damaged : 0;
}

}  // namespace kaplib
