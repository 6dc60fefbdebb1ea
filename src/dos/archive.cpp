// Archives through libarchive, read into memory: nothing is unpacked to the host.
// libarchive is loaded when an archive is first read: it and the libraries it needs take
// about as long to load as the rest of a small install, and most runs read no archive.
#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <optional>

#include "dos/media.hpp"

#ifndef KAPLORE_LIBARCHIVE_SONAME
// A build may define another name; it must be a string literal, since the messages below join it
// to their own text.
#define KAPLORE_LIBARCHIVE_SONAME "libarchive.so.13"
#endif

namespace kaplore::dos {

namespace {

// The libarchive calls used here, bound by name from the shared library.
struct Libarchive {
    // The types come from the libarchive headers, so calls through these pointers are checked by
    // the compiler although nothing is linked.
    decltype(&::archive_read_new) read_new = nullptr;
    decltype(&::archive_read_support_filter_all) support_filter_all = nullptr;
    decltype(&::archive_read_support_format_zip) support_format_zip = nullptr;
    decltype(&::archive_read_support_format_7zip) support_format_7zip = nullptr;
    decltype(&::archive_read_support_format_tar) support_format_tar = nullptr;
    decltype(&::archive_read_support_format_raw) support_format_raw = nullptr;
    decltype(&::archive_read_open_filename) open_filename = nullptr;
    decltype(&::archive_read_next_header) next_header = nullptr;
    decltype(&::archive_read_data) read_data = nullptr;
    decltype(&::archive_read_free) read_free = nullptr;
    decltype(&::archive_error_string) error_string = nullptr;
    decltype(&::archive_entry_filetype) entry_filetype = nullptr;
    decltype(&::archive_entry_pathname) entry_pathname = nullptr;
};

// The function type is deduced from the field, and the cast cannot check it: `name` must be the
// call that the field was declared from.
template <class Function>
bool bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

std::optional<Libarchive> load_libarchive(std::string& why) {
    // RTLD_NOW resolves the library's functions here, so a broken install fails with a reason
    // instead of in the middle of a read.
    void* library = ::dlopen(KAPLORE_LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror may return null and clears its message when read, so it is called once and kept.
        const char* error = ::dlerror();
        why = std::string(error ? error : KAPLORE_LIBARCHIVE_SONAME " cannot be loaded") +
              " (archives are read by the Debian package libarchive13)";
        return std::nullopt;
    }
    Libarchive lib;
    // The chain stops at the first name not found; a partly filled table is not handed out.
    bool all = bind(library, "archive_read_new", lib.read_new) &&
               bind(library, "archive_read_support_filter_all", lib.support_filter_all) &&
               bind(library, "archive_read_support_format_zip", lib.support_format_zip) &&
               bind(library, "archive_read_support_format_7zip", lib.support_format_7zip) &&
               bind(library, "archive_read_support_format_tar", lib.support_format_tar) &&
               bind(library, "archive_read_support_format_raw", lib.support_format_raw) &&
               bind(library, "archive_read_open_filename", lib.open_filename) &&
               bind(library, "archive_read_next_header", lib.next_header) &&
               bind(library, "archive_read_data", lib.read_data) && bind(library, "archive_read_free", lib.read_free) &&
               bind(library, "archive_error_string", lib.error_string) &&
               bind(library, "archive_entry_filetype", lib.entry_filetype) &&
               bind(library, "archive_entry_pathname", lib.entry_pathname);
    if (!all) {
        why = std::string(KAPLORE_LIBARCHIVE_SONAME " lacks a call this program uses");
        return std::nullopt;
    }
    return lib;  // the library stays loaded for the run
}

// Null, with the reason in `problem`, when libarchive cannot be loaded.
const Libarchive* libarchive(std::string& problem) {
    // Both statics are set up on the first call, so a failed load is remembered and not tried
    // again. `why` must come before `loaded`, whose initializer writes to it, and it keeps the
    // reason for later callers.
    static std::string why;
    static const std::optional<Libarchive> loaded = load_libarchive(why);
    if (!loaded) problem = "cannot read archives: " + why;
    return loaded ? &*loaded : nullptr;
}

std::string lower(std::string text) {
    // The cast matters: tolower is undefined for negative values, which a plain char above 7Fh may
    // be.
    for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// More files than this in one archive is no set of disks (8,000 is a large one); the names
// alone of millions would fill memory.
constexpr std::size_t archive_files_limit = 100000;

// Opens `path` for reading; each member visited until `visit(entry)` returns false.
// Only the archive formats media come in are read: the others libarchive knows include
// text formats (mtree) that take any text for a list of millions of files.
template <class Visit>
bool each_member(const std::string& path, std::string& problem, Visit visit) {
    // The result is true when the archive was read to its end or the visitor stopped early, and
    // false with `problem` set when it could not be loaded, opened or read, or holds too many
    // files.
    const Libarchive* lib = libarchive(problem);
    if (!lib) return false;
    archive* a = lib->read_new();
    lib->support_filter_all(a);
    lib->support_format_zip(a);
    lib->support_format_7zip(a);
    lib->support_format_tar(a);
    lib->support_format_raw(a);  // a lone compressed image
    bool good = lib->open_filename(a, path.c_str(), 1 << 16) == ARCHIVE_OK;
    archive_entry* entry = nullptr;
    std::size_t files = 0;
    while (good) {
        // Moving to the next header skips whatever the visitor left unread of the current member.
        int rc = lib->next_header(a, &entry);
        if (rc == ARCHIVE_EOF) break;
        // A warning still delivers a usable entry, so only worse results end the walk.
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
            good = false;
            break;
        }
        // Entries are counted before the file type is looked at, so directories count too; the
        // 100,001st ends the walk.
        if (++files > archive_files_limit) {
            lib->read_free(a);
            problem = "the archive '" + path + "' holds more than " + std::to_string(archive_files_limit) + " files";
            return false;
        }
        // Directories, links and other special entries do not reach the visitor.
        if (lib->entry_filetype(entry) != AE_IFREG) continue;
        // Stopping here leaves `good` true, so a visitor that fails must report it through its own
        // captured variables.
        if (!visit(*lib, a, entry)) break;
    }
    // The error text belongs to the archive object and has to be copied before read_free releases
    // it.
    if (!good)
        problem = "cannot read the archive '" + path +
                  "': " + (lib->error_string(a) ? lib->error_string(a) : "not an archive");
    lib->read_free(a);
    return good;
}

}  // namespace

bool image_name(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    // Only the text after the last dot counts: DISK1.IMG is an image, disk.img.gz is not.
    auto ext = lower(name.substr(dot + 1));
    return ext == "img" || ext == "ima" || ext == "vfd" || ext == "dsk" || ext == "flp";
}

bool medium_name(const std::string& name) {
    if (image_name(name)) return true;
    auto dot = name.rfind('.');
    auto ext = dot == std::string::npos ? std::string() : lower(name.substr(dot + 1));
    return ext == "imz" || ext == "zip" || ext == "gz";
}

// Orders names with runs of digits compared as numbers and other characters without regard to
// case, so disk2.img comes before disk10.img. Numbers are compared as text, so their length cannot
// overflow anything. Names that differ only in case or leading zeros count as equal, which still
// gives std::sort the consistent order it needs.
bool natural_less(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t i2 = i, j2 = j;
            while (i2 < a.size() && a[i2] == '0') ++i2;
            while (j2 < b.size() && b[j2] == '0') ++j2;
            // With leading zeros skipped, i2 to ie and j2 to je are the significant digits; a run
            // of zeros alone leaves an empty range, the smallest number.
            std::size_t ie = i2, je = j2;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            // More significant digits mean a larger number: 2 against 10 is one digit against two.
            if (ie - i2 != je - j2) return ie - i2 < je - j2;
            // At equal length the order of the text is the order of the numbers.
            int c = a.compare(i2, ie - i2, b, j2, je - j2);
            if (c != 0) return c < 0;
            i = ie, j = je;
            continue;
        }
        char x = char(std::tolower(static_cast<unsigned char>(a[i]))),
             y = char(std::tolower(static_cast<unsigned char>(b[j])));
        if (x != y) return x < y;
        ++i, ++j;
    }
    // One name has run out here, and the one with less left comes first: "disk" before "disk1".
    return a.size() - i < b.size() - j;
}

bool is_archive(const std::string& path) {
    unsigned char head[6] = {};
    std::ifstream in(path, std::ios::binary);
    // A file shorter than six bytes fails this read and counts as no archive.
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
    return (head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4) ||  // zip
           (head[0] == 'P' && head[1] == 'K' && head[2] == 5 && head[3] == 6) ||  // an empty zip
           (head[0] == 0x1F && head[1] == 0x8B) ||                                // gzip
           (head[0] == 'B' && head[1] == 'Z' && head[2] == 'h') ||                // bzip2
           (head[0] == 0xFD && std::memcmp(head + 1, "7zXZ", 4) == 0) ||          // xz
           (head[0] == '7' && head[1] == 'z' && head[2] == 0xBC && head[3] == 0xAF);
}

std::vector<std::string> archive_disks(const std::string& path, std::string& problem) {
    std::vector<std::string> all, images;
    // The names are gathered in archive order, and the visitor returns true throughout so that the
    // whole archive is listed.
    bool good = each_member(path, problem, [&](const Libarchive& lib, archive*, archive_entry* entry) {
        const char* name = lib.entry_pathname(entry);
        // A member without a name is called "data"; archive_member uses the same word, so a name
        // listed here can be found again there.
        std::string member = name ? name : "data";
        all.push_back(member);
        if (image_name(member)) images.push_back(member);
        return true;
    });
    if (!good) return {};
    // If at least one member has an image extension, the others (a readme, say) are left out;
    // otherwise every file is offered.
    auto& chosen = images.empty() ? all : images;
    std::sort(chosen.begin(), chosen.end(), natural_less);
    // An archive without files is read successfully, so the empty list needs its reason set here.
    if (all.empty()) problem = "the archive '" + path + "' is empty";
    return chosen;
}

namespace {

// Reads the rest of the current member's data in pieces onto the end of `bytes`; stops with a
// problem past `limit` bytes, so that a member claiming anything (a zip bomb) costs no more
// than the largest it may be.
bool read_member_data(const Libarchive& lib, archive* a, const std::string& shown, std::size_t limit,
                      std::vector<unsigned char>& bytes, std::string& problem) {
    unsigned char buffer[1 << 16];
    while (true) {
        auto n = lib.read_data(a, buffer, sizeof buffer);
        if (n < 0) {
            const char* why = lib.error_string(a);
            problem = "cannot unpack " + shown + ": " + (why ? why : "damaged data");
            return false;
        }
        if (n == 0) return true;
        // The check comes before the insert, so `bytes` does not grow past `limit`; exactly
        // `limit` bytes are allowed. With a limit of 100,000, a first piece of 65,536 is kept and
        // a second would make 131,072 and is refused. Bytes the caller already put there count
        // too.
        if (bytes.size() + std::size_t(n) > limit) {
            problem = shown + " is larger than " + std::to_string(limit) + " bytes, the most it may be here";
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

std::string member_shown(const std::string& path, const std::string& member) {
    return "'" + member + "' in '" + path + "'";
}

}  // namespace

bool archive_member(const std::string& path, const std::string& member, std::vector<unsigned char>& bytes,
                    std::string& problem, std::size_t limit) {
    bool found = false;
    bool good = each_member(path, problem, [&](const Libarchive& lib, archive* a, archive_entry* entry) {
        const char* name = lib.entry_pathname(entry);
        // An empty `member` takes the first regular file. Returning true moves on to the next one.
        if (!member.empty() && member != (name ? name : "data")) return true;
        bytes.clear();
        found = read_member_data(lib, a, member_shown(path, member), limit, bytes, problem);
        // A read that failed part way leaves no partial data to the caller.
        if (!found) bytes.clear();
        // The walk ends after the first match, read or not, so of two members with the same name
        // the first is used.
        return false;
    });
    // This message is for a name not found; a reason already left by read_member_data is kept.
    if (good && !found && problem.empty()) problem = "the archive '" + path + "' holds no '" + member + "'";
    return good && found;
}

bool each_archive_file(const std::string& path, std::size_t limit, const ArchiveHead& wanted, const ArchiveFile& take,
                       std::string& problem) {
    bool read_all = true;
    bool good = each_member(path, problem, [&](const Libarchive& lib, archive* a, archive_entry* entry) {
        const char* name = lib.entry_pathname(entry);
        std::string member = name ? name : "data";
        // `wanted` judges a member by its name and its first bytes, so at most head_bytes are
        // unpacked for one that is refused.
        std::vector<unsigned char> bytes(head_bytes);
        std::size_t have = 0;
        la_ssize_t n = 1;
        // One read may return less than asked for, so this repeats until the head is full, the
        // member ends or an error comes.
        while (have < bytes.size() && (n = lib.read_data(a, bytes.data() + have, bytes.size() - have)) > 0)
            have += std::size_t(n);
        bytes.resize(have);
        // A member whose head cannot be read is passed over like an unwanted one and does not fail
        // the call.
        if (n < 0 || !wanted(member, bytes)) return true;  // the next header passes over the rest
        // The size is tested here as well because read_member_data compares with the limit only
        // when more data arrives; a member that fits in the head would get past it.
        if (bytes.size() > limit || !read_member_data(lib, a, member_shown(path, member), limit, bytes, problem))
            return read_all = false;
        // The whole file is handed over by move; the next member starts with a vector of its own.
        take(member, std::move(bytes));
        return true;
    });
    // A head larger than the limit stops the walk without a message, so this supplies one.
    if (good && !read_all && problem.empty()) problem = "cannot read the archive '" + path + "'";
    return good && read_all;
}

}  // namespace kaplore::dos
