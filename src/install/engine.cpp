/*
 * Creates the run's Engine on first request and gives it its two buffers, each allocated once
 * however often it is asked for.
 */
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
    Engine& e = engine(run);
    if (!e.crc_buffer) e.crc_buffer = mem::Block<uint8_t>(*run.mem, 4096, "init 2");
    if (e.ram_buffer) return;
    std::size_t free = run.machine.memory().available();
    // With 40000 bytes free the reserve is 4000 and the buffer 36000. The upper limit also keeps
    // the size within uint16_t.
    std::size_t reserve = std::min<std::size_t>(free / 10, 5000);
    std::size_t size = std::min<std::size_t>(free > reserve ? free - reserve : 0, 64000);
    if (size < 1024) size = 1024;
    e.ram_buffer = mem::Block<char>(*run.mem, uint16_t(size), "init");
    e.ram_pos = 0;
}

}  // namespace kaplore::install
