// The start of a fullscreen benchmark: an ImGui frame on a device without a GPU with the fullscreen
// fonts, the dark theme and the layout scale, and a base settings layer in memory.
#pragma once

#include "core/host.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include "support/imgui_test_frame.h"

#include <benchmark/benchmark.h>

// False (the benchmark skipped) when the frame cannot be made. The layer stays installed until
// Host::Internal::SetBaseSettingsLayer(nullptr).
inline bool StartFullscreenBenchFrame(benchmark::State& state, TestSupport::ImGuiTestFrame* frame,
                                      MemorySettingsInterface* si)
{
  TestSupport::ImGuiTestFrame::Options options;
  options.api = RenderAPI::None;
  Error error;
  if (!frame->Create(options, &error) || !ImGuiManager::AddFullscreenFontsIfMissing())
  {
    state.SkipWithError("No ImGui frame.");
    return false;
  }
  ImGuiFullscreen::SetTheme(false);
  ImGuiFullscreen::UpdateLayoutScale();
  Host::Internal::SetBaseSettingsLayer(si);
  return true;
}
