#include "install/engine.hpp"

#include <algorithm>

#include "dos/machine.hpp"
#include "dos/memory.hpp"
#include "run/run.hpp"

namespace kaplore::install {

Engine& engine(run::Run& run) {
    if (!run.engine) run.engine = std::make_unique<Engine>();
    return *run.engine;
}

void allocate_ram_buffer(run::Run& run) {
    RamBuffer& ram = engine(run).ram();
    ram.crc_chunks(*run.mem);  // first: the RAM buffer takes what is left after it
    if (ram.allocated()) return;
    std::size_t free = run.machine.memory().available();
    std::size_t reserve = std::min<std::size_t>(free / 10, 5000);
    std::size_t size = std::min<std::size_t>(free > reserve ? free - reserve : 0, 64000);
    if (size < 1024) size = 1024;
    ram.allocate(*run.mem, uint16_t(size));
}

}  // namespace kaplore::install
