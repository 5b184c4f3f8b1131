// Subsystems whose own code is not part of this build yet, as far as the system core drives
// them: no System 11 or 12 board, no LED panel overlay.
#include "core/arcade_boards.h"
#include "core/system.h"
#include "core/gpu.h"
#include "core/imgui_manager.h"

namespace ImGuiManager {
// Nothing publishes the LED panel without the overlay: it stays invalid.
CyberLeadLEDSnapshot& GetCyberLeadLEDSnapshot()
{
  static CyberLeadLEDSnapshot snapshot;
  return snapshot;
}
} // namespace ImGuiManager
