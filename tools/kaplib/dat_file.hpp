// A Logiqx XML DAT read back: its games and their roms with whatever digests they carry.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "hashes.hpp"
#include "set_record.hpp"

namespace kaplib {

struct DatGame {
    std::string name;
    std::vector<FileRecord> roms;  // digests empty where the DAT leaves them out
};

struct DatFile {
    std::string name;  // from its header
    std::vector<DatGame> games;
    std::map<std::string, std::size_t> by_name;  // game name -> index
};

// Reads a DAT (games as <game> or <machine>); a file that is not one is a usage failure. No
// external DTD or entity is ever fetched.
DatFile read_dat(const std::string& path);

// The name under which `dat` keeps the installed files of the set game `name`.
std::string files_game_name(const std::string& name);

}  // namespace kaplib
