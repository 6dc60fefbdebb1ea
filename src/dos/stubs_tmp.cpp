// Temporary bodies so the whole machine links while the services are written.
#include "dos/machine.hpp"
#include "dos/memory.hpp"

namespace kaplore::dos {

// Gives Machine a minimal set of bodies: construction sets up the configuration, video, clock,
// memory budget and environment, while the file, directory and disk services refuse. Those calls
// go through fail, which records err_invalid_function as the extended error and returns it, and
// they leave their output arguments as the caller had them. The drive queries answer with fixed
// values that describe a machine with no drives or media. No call depends on an earlier one, apart
// from the stored extended error and critical handler.
class Drives {};
class FileTable {};
class Faults {};
class Programs {};

// `config` is moved from first, so everything after it reads config_ instead. Members are
// initialised in the order of their declaration, so config_ has to be declared ahead of video_ and
// clock_.
Machine::Machine(MachineConfig config)
    : config_(std::move(config)), video_(config_.video), clock_(config_.virtual_clock) {
    memory_ = std::make_unique<MemoryBudget>(config_.memory_budget);
    environment_ = config_.environment;
}
// Defined here, after the class definitions above, because a std::unique_ptr can only destroy a
// type that is complete at that point.
Machine::~Machine() = default;

uint16_t Machine::open(std::string_view, uint8_t, int&) { return fail(err_invalid_function); }
uint16_t Machine::create(std::string_view, uint8_t, int&) { return fail(err_invalid_function); }
uint16_t Machine::create_new(std::string_view, uint8_t, int&) { return fail(err_invalid_function); }
uint16_t Machine::read(int, void*, std::size_t, std::size_t&) { return fail(err_invalid_function); }
uint16_t Machine::write(int, const void*, std::size_t, std::size_t&) { return fail(err_invalid_function); }
uint16_t Machine::seek(int, int32_t, Whence, uint32_t&) { return fail(err_invalid_function); }
uint16_t Machine::close(int) { return fail(err_invalid_function); }
uint16_t Machine::get_file_time(int, uint16_t&, uint16_t&) { return fail(err_invalid_function); }
uint16_t Machine::set_file_time(int, uint16_t, uint16_t) { return fail(err_invalid_function); }
uint16_t Machine::remove(std::string_view) { return fail(err_invalid_function); }
uint16_t Machine::rename(std::string_view, std::string_view) { return fail(err_invalid_function); }
uint16_t Machine::get_attributes(std::string_view, uint8_t&) { return fail(err_invalid_function); }
uint16_t Machine::set_attributes(std::string_view, uint8_t) { return fail(err_invalid_function); }
uint16_t Machine::find_first(std::string_view, uint8_t, FindData&) { return fail(err_invalid_function); }
uint16_t Machine::find_next(FindData&) { return fail(err_invalid_function); }
uint16_t Machine::mkdir(std::string_view) { return fail(err_invalid_function); }
uint16_t Machine::rmdir(std::string_view) { return fail(err_invalid_function); }
uint16_t Machine::chdir(std::string_view) { return fail(err_invalid_function); }
uint16_t Machine::get_cwd(int, std::string&) { return fail(err_invalid_function); }
int Machine::current_drive() const { return 2; }
// Ignores the drive asked for, so current_drive() goes on answering 2.
int Machine::set_current_drive(int) { return 26; }
uint16_t Machine::truename(std::string_view, std::string&) { return fail(err_invalid_function); }
uint16_t Machine::disk_free(int, DiskFree&) { return fail(err_invalid_function); }
uint16_t Machine::ioctl_removable(int, bool&) { return fail(err_invalid_function); }
uint16_t Machine::ioctl_remote(int, bool&) { return fail(err_invalid_function); }
uint16_t Machine::read_sector0(int, std::vector<uint8_t>&) { return fail(err_invalid_function); }
bool Machine::drive_present(int) const { return false; }
DriveKind Machine::drive_kind(int) const { return DriveKind::none; }
void Machine::insert_medium(int, int) {}
// -1 stands for no medium, in keeping with the count of 0 below.
int Machine::inserted_medium(int) const { return -1; }
int Machine::media_count(int) const { return 0; }
std::string Machine::medium_name(int) const { return {}; }
// Keeps one handler: a later call replaces it, and an empty function clears it.
void Machine::set_critical_handler(std::function<void(const CriticalError&)> handler) {
    critical_handler_ = std::move(handler);
}
std::optional<std::string> Machine::getenv(std::string_view) const { return std::nullopt; }
void Machine::setenv(std::string_view, std::string_view) {}
uint16_t Machine::exec(std::string_view, bool, int& exit_code) {
    // The exit code is 0 although the call fails, so only the returned code tells a caller that
    // nothing ran.
    exit_code = 0;
    return fail(err_file_not_found);
}
void Machine::set_exec_hooks(std::function<void()>, std::function<void()>) {}
MemoryBudget& Machine::memory() { return *memory_; }
Faults& Machine::faults() { return *faults_; }
std::optional<std::filesystem::path> Machine::host_path(std::string_view) const { return std::nullopt; }
// Returning the code lets a service record and report an error in one `return fail(...)`. Only the
// code field is set; other fields of the extended error keep their values.
uint16_t Machine::fail(uint16_t code) {
    extended_error_.code = code;
    return code;
}
uint16_t Machine::critical(uint8_t, uint8_t, bool) { return fail(err_fail_on_int24); }

}  // namespace kaplore::dos
