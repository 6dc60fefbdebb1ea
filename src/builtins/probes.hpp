// The probe values of the machine the built-in variables publish at start-up.
#pragma once
#include <cstdint>

namespace kaplore::run {
class Run;
}

namespace kaplore::builtins {

int32_t probe_cpu(run::Run& run);
int32_t probe_enhanced_keyboard(run::Run& run);
int32_t probe_ansi_driver(run::Run& run);
int32_t probe_network_drives(run::Run& run);
int32_t probe_ram_available(run::Run& run);

}  // namespace kaplore::builtins
