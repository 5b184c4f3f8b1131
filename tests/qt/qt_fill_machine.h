// The process set-up of the tests and benchmarks that boot the display-fill guest (or another guest) through the
// emulation thread: the guest as the BIOS in its own folder, the software renderer, the core started.
#pragma once

class Error;
class MemorySettingsInterface;

namespace TestSupport {
class TempDir;
}

// `settings` becomes the base settings layer and must outlive the machine; the caller removes it
// and shuts the process down after. `program` names the guest image built with the tests.
bool StartFillMachineProcess(const TestSupport::TempDir& bios_folder, MemorySettingsInterface& settings,
                             Error* error, const char* program = "qt_display_fill.bin");

// After the emulation thread stopped: the render-window and notification hooks of the test host
// removed, the process shut down, the base settings layer and the BIOS folder forgotten.
void StopFillMachineProcess();
