// The subcommands of kaplib and their options.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "press/encoder.hpp"

namespace kaplib {

struct PackOptions {
    std::string library;
    std::vector<std::string> files;
    bool store = false;
    int level = kaplore::press::default_level;
};

struct ListOptions {
    std::string library;
};

struct ExtractOptions {
    std::string library;
    std::vector<std::string> next;  // libraries of the following disks, for split files
    std::vector<std::string> patterns;
    std::string directory = ".";
    bool to_stdout = false;
    bool test_only = false;
    bool verbose = false;
};

struct DisksOptions {
    std::string out;
    uint64_t capacity = 1457664;
    uint64_t cluster = 512;
    uint64_t reserve_first = 0;
    std::string product, version;
    std::string label_prefix = "Disk ";
    std::string library = "FILES.LIB";
    std::string script;
    bool sizes = true;
    std::vector<std::string> files;
};

int pack_command(const PackOptions& options);
int list_command(const ListOptions& options);
int extract_command(const ExtractOptions& options);
int disks_command(const DisksOptions& options);

}  // namespace kaplib
