// The run's wiring: every hook through which a lower floor reaches a higher one, filled in
// once, in one place and one order, when the run is assembled.
#pragma once

namespace kaplore::run {
class Run;
}

namespace kaplore::installer {

// Fills in the interpreter's handler table and hooks, the reader's script opener, the drive
// table's question and the run's exit hooks. Every subsystem must exist already.
void wire(run::Run& run);

}  // namespace kaplore::installer
