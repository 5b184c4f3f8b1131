// The on-screen messages and loading screens asked for while it lives, read from the overlay
// stand-in's record.
#pragma once

#include "core/imgui_manager.h"

#include <vector>

namespace TestSupport {

class OSDRecorder
{
public:
  OSDRecorder()
  {
    ImGuiManager::TakeOSDMessageRecords();
    ImGuiManager::TakeLoadingScreenRecords();
  }

  // Everything since construction or the last call.
  std::vector<ImGuiManager::OSDMessageRecord> TakeMessages() { return ImGuiManager::TakeOSDMessageRecords(); }
  std::vector<ImGuiManager::LoadingScreenRecord> TakeLoadingScreens()
  {
    return ImGuiManager::TakeLoadingScreenRecords();
  }
};

} // namespace TestSupport
