// The drive table: what the installer knows of each of the 26 DOS drives (presence, kind,
// sizes, the bytes the plan puts there) and the output-disk labels of removable output
// drives; the DOS queries that fill it and the space checks that use it.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mem/dos_sizes.hpp"
#include "mem/record.hpp"
#include "script/drives.hpp"
#include "script/owned_text.hpp"

namespace kaplore::run {
class Run;
}
namespace kaplore::script {
struct ScriptContext;
struct FileEntry;
}  // namespace kaplore::script

namespace kaplore::install {

// A size query that could not be answered: read as an unlimited amount of space by the
// space checks, and as a missing or unformatted disk by the output-drive handling.
constexpr uint32_t unknown_space = 0xFFFFFFFFu;

struct OutLabel;
using LabelPtr = mem::Owned<OutLabel>;

// What a label record is charged: its size on the DOS machine (mem/dos_sizes.hpp).
constexpr std::size_t out_label_charge = mem::dos_size::out_label;

// One labelled disk of a removable output drive, with the same counters as a drive. Entries
// of the plan view the label's text (FileEntry::out_label).
struct OutLabel {
    OutLabel() = default;
    ~OutLabel() { mem::release_chain(next, &OutLabel::next); }
    OutLabel(const OutLabel&) = delete;
    OutLabel& operator=(const OutLabel&) = delete;

    script::OwnedText label;
    uint32_t required = 0;    // bytes the plan writes to this disk
    int32_t overwritten = 0;  // bytes of existing files on it that will be replaced
    int32_t free = 0;         // free bytes, as last read
    int16_t used = 0;         // a disk has been accepted for this label
    LabelPtr next;
};

namespace drive_flag {
constexpr uint8_t network = 0x01, present = 0x02;
constexpr uint8_t type_asked = 0x04;  // the disk-type question has been put for this drive
}  // namespace drive_flag

// Disk types held in `removable`.
namespace disk_type {
constexpr int16_t fixed = 0, removable = 1, unknown = -1;
}

struct DriveEntry {
    uint32_t capacity = 0;                   // total bytes; unknown_space when not present; 0 while not read
    uint32_t required = 0;                   // bytes the plan writes to the drive
    uint32_t free = 0;                       // free bytes, as last read
    uint32_t overwritten = 0;                // bytes of existing files that installed files will replace
    int16_t removable = disk_type::unknown;  // 1 removable, 0 fixed, -1 network/absent/unknown
    uint8_t flags = 0;                       // drive_flag bits
    LabelPtr labels;                         // the drive's output-disk labels, newest first
    OutLabel* current_label = nullptr;       // the label record now in use (one of `labels`)

    bool present() const { return flags & drive_flag::present; }
    bool network() const { return flags & drive_flag::network; }
    bool fixed() const { return removable == disk_type::fixed; }
};

class DriveTable : public script::DriveQueries {
public:
    // What the language core asks (script/drives.hpp).
    bool table_present(int index) override { return at(index).present(); }
    int table_removable(int index) override { return at(index).removable; }
    bool table_network(int index) override { return at(index).network(); }
    void forget_labels() override;
    // Keeps a label that names no disk of a drive (an @OUT line for a fixed drive) while the
    // entry that named it views its text.
    void keep_unfiled(LabelPtr label) { unfiled_labels_.push_back(std::move(label)); }

    explicit DriveTable(run::Run& run);
    ~DriveTable();
    DriveTable(const DriveTable&) = delete;
    DriveTable& operator=(const DriveTable&) = delete;

    // The entry of drive `index` (0 = A:); outside 0..25 the fatal error
    // "Reference to drive_table() out of range". The table is filled on first use.
    DriveEntry& at(int index);
    // Fills the table from the machine (presence, network, removable, sizes of fixed drives);
    // the current drive is restored. Labels and counters start empty.
    void init_drive_table();
    bool initialised() const { return initialised_; }

    // Drive number 1 = A:. 1 network, 0 local, -1 on error.
    int drive_is_remote(int number);
    // Drive number 1 = A:. 1 removable, 0 fixed, -1 unknown (network, or the query failed).
    int drive_is_removable(int number);
    // A letter (either case) or an index 0..25. -1 for a drive that is not removable, else 0
    // when sector 0 could be read and 1 when not (no disk in the drive). Above 25: syntax error
    // "Invalid drive in ckdrive_open()".
    int ckdrive_open(int drive);

    // Bytes, or unknown_space. The drive is a letter, or a number below 65 (1 = A:). `quiet`
    // suppresses the query's own messages and question.
    uint32_t drive_total_space(int drive, bool quiet = false);
    uint32_t drive_free_space(int drive, bool quiet = false);

    // The check before installing: every output drive can take what the plan puts there.
    void check_space(script::ScriptContext& ctx);
    // Recounts the overwritten bytes, for one drive index or all (-1).
    void tally_overwrites(script::ScriptContext& ctx, int drive);
    void check_file(script::ScriptContext& ctx, const script::FileEntry& entry, int drive);
    // The fatal space report in the error window; ends the run.
    [[noreturn]] void report_no_space(int drive, uint32_t required);
    // The same figures for one file that cannot replace `kept` (left as it is): `needed` its
    // size, `freed` what deleting `kept` would give back; ends the run.
    [[noreturn]] void report_no_room(char letter, uint32_t needed, uint32_t free, uint32_t freed,
                                     const std::string& kept);

    // Whether the drive holding output path letter `letter` is to be treated as fixed
    // (a fixed drive, or REQUIRES_HARDDISK set).
    bool treated_as_fixed(script::ScriptContext& ctx, char letter);

    // The disk-type question for drive index 0..25 (sets `removable` while it is unknown).
    // The output-drive questions install theirs; the default only applies @ASSUMEHARDDISK.
    std::function<void(run::Run& run, script::ScriptContext& ctx, int drive)> ask_disk_type;

private:
    // Every output drive is fixed and has room for its files without counting overwrites.
    bool free_space_suffices(script::ScriptContext& ctx);
    // Function 36h with the plausibility checks; false when the query failed.
    bool geometry_query(int letter, bool quiet);
    int drive_letter(int drive) const;
    // The lines the space reports share, up to the blank line after the overwritten bytes.
    void show_space_figures(char letter, uint32_t required, uint32_t free, uint32_t overwritten);

    run::Run& run_;
    std::array<DriveEntry, 26> table_{};
    std::array<std::string, 26> plan_labels_{};  // per-drive label met while counting overwrites
    std::vector<LabelPtr> unfiled_labels_;
    bool initialised_ = false;
    uint16_t sectors_per_cluster_ = 0, free_clusters_ = 0, bytes_per_sector_ = 0, total_clusters_ = 0;
};

// The run's drive table (run.drive_table), filled on first use.
DriveEntry& drive_table(run::Run& run, int index);

}  // namespace kaplore::install
