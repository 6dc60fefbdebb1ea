// Per-run state of the variables subsystem: what the start-up probing recorded.
#pragma once
#include <array>
#include <cstdint>

namespace kaplore::vars {

class VarState {
public:
    uint8_t dos_major = 0, dos_minor = 0;  // copied at start-up for the probes
    std::array<uint16_t, 4> com_ports{};   // BIOS serial-port table
    std::array<uint16_t, 4> lpt_ports{};   // BIOS parallel-port table
};

}  // namespace kaplore::vars
