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
#define KAPLORE_LIBARCHIVE_SONAME "libarchive.so.13"
#endif

namespace kaplore::dos {

namespace {

// The libarchive calls used here, bound by name from the shared library.
struct Libarchive {
    decltype(&::archive_read_new) read_new = nullptr;
    decltype(&::archive_read_support_filter_all) support_filter_all = nullptr;
    decltype(&::archive_read_support_format_all) support_format_all = nullptr;
    decltype(&::archive_read_support_format_raw) support_format_raw = nullptr;
    decltype(&::archive_read_open_filename) open_filename = nullptr;
    decltype(&::archive_read_next_header) next_header = nullptr;
    decltype(&::archive_read_data) read_data = nullptr;
    decltype(&::archive_read_free) read_free = nullptr;
    decltype(&::archive_error_string) error_string = nullptr;
    decltype(&::archive_entry_filetype) entry_filetype = nullptr;
    decltype(&::archive_entry_pathname) entry_pathname = nullptr;
};

template <class Function>
bool bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

std::optional<Libarchive> load_libarchive(std::string& why) {
    void* library = ::dlopen(KAPLORE_LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* error = ::dlerror();
        why = std::string(error ? error : KAPLORE_LIBARCHIVE_SONAME " cannot be loaded") +
              " (archives are read by the Debian package libarchive13)";
        return std::nullopt;
    }
    Libarchive lib;
    bool all = bind(library, "archive_read_new", lib.read_new) &&
               bind(library, "archive_read_support_filter_all", lib.support_filter_all) &&
               bind(library, "archive_read_support_format_all", lib.support_format_all) &&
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
    static std::string why;
    static const std::optional<Libarchive> loaded = load_libarchive(why);
    if (!loaded) problem = "cannot read archives: " + why;
    return loaded ? &*loaded : nullptr;
}

constexpr std::size_t member_limit = std::size_t(512) << 20;  // far past any disk a drive takes

std::string lower(std::string text) {
    for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool image_name(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    auto ext = lower(name.substr(dot + 1));
    return ext == "img" || ext == "ima" || ext == "vfd" || ext == "dsk" || ext == "flp";
}

// Opens `path` for reading; each member visited until `visit(entry)` returns false.
template <class Visit>
bool each_member(const std::string& path, std::string& problem, Visit visit) {
    const Libarchive* lib = libarchive(problem);
    if (!lib) return false;
    archive* a = lib->read_new();
    lib->support_filter_all(a);
    lib->support_format_all(a);
    lib->support_format_raw(a);  // a lone compressed image
    bool good = lib->open_filename(a, path.c_str(), 1 << 16) == ARCHIVE_OK;
    archive_entry* entry = nullptr;
    while (good) {
        int rc = lib->next_header(a, &entry);
        if (rc == ARCHIVE_EOF) break;
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
            good = false;
            break;
        }
        if (lib->entry_filetype(entry) != AE_IFREG) continue;
        if (!visit(*lib, a, entry)) break;
    }
    if (!good)
        problem = "cannot read the archive '" + path +
                  "': " + (lib->error_string(a) ? lib->error_string(a) : "not an archive");
    lib->read_free(a);
    return good;
}

}  // namespace

bool natural_less(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t i2 = i, j2 = j;
            while (i2 < a.size() && a[i2] == '0') ++i2;
            while (j2 < b.size() && b[j2] == '0') ++j2;
            std::size_t ie = i2, je = j2;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            if (ie - i2 != je - j2) return ie - i2 < je - j2;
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
    return a.size() - i < b.size() - j;
}

bool is_archive(const std::string& path) {
    unsigned char head[6] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
    return (head[0] == 'P' && head[1] == 'K' && head[2] == 3 && head[3] == 4) ||  // zip
           (head[0] == 0x1F && head[1] == 0x8B) ||                                // gzip
           (head[0] == 'B' && head[1] == 'Z' && head[2] == 'h') ||                // bzip2
           (head[0] == 0xFD && std::memcmp(head + 1, "7zXZ", 4) == 0) ||          // xz
           (head[0] == '7' && head[1] == 'z' && head[2] == 0xBC && head[3] == 0xAF);
}

std::vector<std::string> archive_disks(const std::string& path, std::string& problem) {
    std::vector<std::string> all, images;
    bool good = each_member(path, problem, [&](const Libarchive& lib, archive*, archive_entry* entry) {
        const char* name = lib.entry_pathname(entry);
        std::string member = name ? name : "data";
        all.push_back(member);
        if (image_name(member)) images.push_back(member);
        return true;
    });
    if (!good) return {};
    auto& chosen = images.empty() ? all : images;
    std::sort(chosen.begin(), chosen.end(), natural_less);
    if (chosen.empty()) problem = "the archive '" + path + "' holds no disk image";
    return chosen;
}

bool archive_member(const std::string& path, const std::string& member, std::vector<unsigned char>& bytes,
                    std::string& problem) {
    bool found = false;
    bool good = each_member(path, problem, [&](const Libarchive& lib, archive* a, archive_entry* entry) {
        const char* name = lib.entry_pathname(entry);
        if (!member.empty() && member != (name ? name : "data")) return true;
        found = true;
        bytes.clear();
        unsigned char buffer[1 << 16];
        while (true) {
            auto n = lib.read_data(a, buffer, sizeof buffer);
            if (n < 0) {
                const char* why = lib.error_string(a);  // none for some damaged streams
                problem = "cannot unpack '" + member + "' from '" + path + "': " + (why ? why : "damaged data");
                bytes.clear();
                found = false;
                return false;
            }
            if (n == 0) break;
            if (bytes.size() + std::size_t(n) > member_limit) {
                problem = "'" + member + "' in '" + path + "' is too large for a disk";
                found = false;
                return false;
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return false;
    });
    if (good && !found && problem.empty()) problem = "the archive '" + path + "' holds no '" + member + "'";
    return good && found;
}

}  // namespace kaplore::dos
