// The medium behind a drive: a host directory or a FAT volume in an image file. The DOS
// services check DOS rules (devices, read-only, write protect, free space) and reach the
// medium only through this interface. Directories are named by their components from the
// root (upper-case 8.3); every call answers 0 or a DOS error code, where the codes from
// err_write_protect to err_general_failure stand for the critical error (code - 19).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/codepage.hpp"
#include "dos/dostime.hpp"
#include "dos/machine.hpp"

namespace kaplore::dos {

using DirPath = std::vector<std::string>;

// One directory entry as find first reports it.
struct VolumeEntry {
    std::string name;        // upper-case 8.3, or "." and ".."
    uint8_t attributes = 0;  // attr bits, directory included
    uint16_t date = 0, time = 0;
    uint32_t size = 0;
    bool listed = true;  // false for what list() leaves out (host devices, sockets)
    bool is_dir() const { return attributes & attr::directory; }
};

// The answer to one lookup.
struct Lookup {
    bool parent_found = false;         // every directory component exists
    std::optional<VolumeEntry> entry;  // the named entry (the directory itself for an empty name)
};

// True for the codes that go through the critical-error path.
inline bool medium_error(uint16_t code) { return code >= err_write_protect && code <= err_general_failure; }

class VolumeFile {
public:
    virtual ~VolumeFile() = default;
    virtual uint16_t read(void* buffer, std::size_t count, std::size_t& got) = 0;
    // A full medium gives a short count.
    virtual uint16_t write(const void* buffer, std::size_t count, std::size_t& written) = 0;
    virtual uint16_t truncate() = 0;  // at the position
    virtual uint32_t position() const = 0;
    virtual void seek(uint32_t position) = 0;
    virtual uint32_t size() const = 0;
    virtual void get_time(uint16_t& date, uint16_t& time) = 0;
    // Kept through later writes: applied again when the file is closed.
    virtual void set_time(uint16_t date, uint16_t time) = 0;
    virtual uint16_t close() = 0;
};

// The geometry and free space a FAT volume reports exactly.
struct VolumeSpace {
    uint16_t sectors_per_cluster = 0, bytes_per_sector = 0;
    uint32_t total_clusters = 0, free_clusters = 0;
};

class Volume {
public:
    virtual ~Volume() = default;
    // The drive table calls this first in every DOS call, before ready(): what a volume kept
    // of its looks during the last call is not trusted in this one (a host program may have
    // changed the medium between the two). Within a call, a volume's own changes drop what
    // they touch.
    virtual void begin_call() {}
    virtual bool ready() const = 0;  // a host root that vanished: the drive is not ready
    // Asked before a lookup: a volume whose lookups notice a vanished medium themselves (and
    // answer err_drive_not_ready) may answer from what it saw last.
    virtual bool ready_for_lookup() const { return ready(); }
    virtual bool read_only() const { return false; }  // an image given read-only
    // One name in one directory; an empty name looks up the directory itself.
    virtual uint16_t lookup(const DirPath& dir, std::string_view name, Lookup& out) = 0;
    // The entries of a directory: "." and ".." first below the root, then the visible entries.
    virtual uint16_t list(const DirPath& dir, std::vector<VolumeEntry>& entries) = 0;
    // As list(), keeping only the entries whose names `wanted` takes: a volume may skip
    // looking at the others (a search for "~KAP????.TMP" in a directory of thousands).
    virtual uint16_t list_named(const DirPath& dir, const std::function<bool(std::string_view)>& wanted,
                                std::vector<VolumeEntry>& entries) {
        if (auto e = list(dir, entries)) return e;
        std::erase_if(entries, [&](const VolumeEntry& entry) { return !wanted(entry.name); });
        return 0;
    }
    virtual uint16_t open(const DirPath& dir, std::string_view name, uint8_t access,
                          std::unique_ptr<VolumeFile>& file) = 0;
    // Truncates an existing file; the read-only attribute applies once the file is closed.
    virtual uint16_t create(const DirPath& dir, std::string_view name, uint8_t attributes, bool must_be_new,
                            std::unique_ptr<VolumeFile>& file) = 0;
    virtual uint16_t remove(const DirPath& dir, std::string_view name) = 0;
    virtual uint16_t rename(const DirPath& dir, std::string_view name, const DirPath& to_dir,
                            std::string_view to_name) = 0;
    virtual uint16_t mkdir(const DirPath& dir, std::string_view name) = 0;
    virtual uint16_t rmdir(const DirPath& dir, std::string_view name) = 0;  // only an empty directory
    virtual uint16_t set_attributes(const DirPath& dir, std::string_view name, uint8_t attributes) = 0;
    // A new file in `dir` with no name until link_unnamed gives it one: a run that ends first
    // leaves nothing of it. err_invalid_function where the medium cannot hold such a file.
    virtual uint16_t create_unnamed(const DirPath&, std::unique_ptr<VolumeFile>&) { return err_invalid_function; }
    // As create_unnamed, for a volume that can tell from the create alone that `dir` is there
    // as a lookup of it would find it; err_invalid_function (nothing made) when it needs that lookup.
    virtual uint16_t create_unnamed_unlooked(const DirPath&, std::unique_ptr<VolumeFile>&) {
        return err_invalid_function;
    }
    // Names a file that create_unnamed made in `dir`; err_file_exists when the name is taken.
    virtual uint16_t link_unnamed(VolumeFile&, const DirPath&, std::string_view) { return err_invalid_function; }

    // Host directories: where a path lands on the host, for exec and front ends.
    virtual std::optional<std::string> host_path(const DirPath&, std::string_view) const { return std::nullopt; }
    virtual std::optional<std::string> host_root() const { return std::nullopt; }
    // Images: the real geometry, boot sector and label.
    virtual std::optional<VolumeSpace> space() const { return std::nullopt; }
    virtual bool boot_sector(std::vector<uint8_t>&) const { return false; }
    virtual std::string label() const { return {}; }
    // Writes kept in memory (an overlay): the net bytes they add to the medium, counted in
    // whole clusters of `cluster` bytes, as a free-space measure of the medium must add them.
    virtual int64_t kept_bytes(uint64_t /*cluster*/) const { return 0; }
    // Images: writes the work back to the original. Empty on success, else the reason.
    virtual std::string commit() { return {}; }

    // Images, for a DOS emulator that works on the same disk: the volume's bytes (its first
    // sector to its last) as DOS finds them now, written into the host file `fd` at `at`;
    // false for a volume that is no image, or when the file cannot take them.
    virtual bool save_image(int /*fd*/, uint64_t /*at*/) { return false; }
    // The bytes back from `fd` at `at` once the emulator is done: what differs goes into the
    // work, and the volume reads its table and directories again. Empty on success, else why.
    virtual std::string load_image(int /*fd*/, uint64_t /*at*/) { return "the medium is no image"; }
    // A program outside the machine may have changed the medium: what was kept of it goes.
    virtual void forget_kept() {}
};

// How a host directory's names and times meet DOS: host names are UTF-8, DOS names bytes in
// the code page (none: only ASCII host names are seen); host times follow `timestamps`.
struct HostNaming {
    const Codepage* codepage = nullptr;
    Timestamps timestamps = Timestamps::local;
};

// A host directory as a volume (today's mapping, see drives.hpp).
std::unique_ptr<Volume> host_volume(const std::string& dir, HostNaming naming = {});
// The volume of a medium: a host directory, or a disk image (`member`: the image inside an
// archive; `partition`: an image's Nth FAT partition, 0 for the whole or the first). Null, with
// the reason in `problem`, when it cannot be read.
std::unique_ptr<Volume> mount_medium(const std::string& path, const std::string& member, bool writable,
                                     std::string& problem, HostNaming naming = {}, int partition = 0);

}  // namespace kaplore::dos
