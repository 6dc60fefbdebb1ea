// One distribution set of a collection read through: its disks with the digests of their files,
// its members with the digests of their expanded bytes, and what is wrong with it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "collection.hpp"
#include "expand.hpp"
#include "hashes.hpp"

namespace kaplib {

// A file as a set manager sees it: its name inside the set (relative to where the set was
// found) and its digests.
struct FileRecord {
    std::string name;
    Digests digests;
};

struct DiskRecord {
    std::string path;               // as found on the host
    std::string label;              // from its DISK.ID
    std::string container;          // "folder", "image", "archive"
    std::vector<FileRecord> files;  // the image, or each file of a folder disk
};

struct MemberRecord {
    std::string name;  // on the host, UTF-8
    Digests digests;   // of the expanded bytes
    uint16_t date = 0, time = 0;
    std::vector<unsigned> disks;
    bool sound = true;  // false: damaged or incomplete, the digests cover what expanded
};

struct SetRecord {
    std::size_t number = 0;
    std::string where, product, version;
    std::vector<DiskRecord> disks;
    std::vector<MemberRecord> members;
    nlohmann::ordered_json problems = nlohmann::ordered_json::array();  // objects: "kind", "text", and what it names

    // "Product Version (N disks)": the set's name in a DAT.
    std::string game_name() const;
    bool sound() const { return problems.empty(); }
};

struct ReadSettings {
    bool members = true;          // expand every member (else the disks alone)
    bool member_digests = false;  // MD5 and SHA-1 of members, besides their CRC-32
};

SetRecord read_set(const DosNames& dos_names, const FoundSet& found, const ReadSettings& settings, Expander& expander);

// The record as one line of a catalogue.
nlohmann::ordered_json set_json(const SetRecord& record);

// One JSON value as a line of text: no line breaks, bytes that are not UTF-8 replaced.
std::string json_line(const nlohmann::ordered_json& value);

}  // namespace kaplib
