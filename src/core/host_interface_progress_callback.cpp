#include "core/host_interface_progress_callback.h"
#include "core/imgui_manager.h"

#include "common/timer.h"

HostInterfaceProgressCallback::HostInterfaceProgressCallback() = default;

HostInterfaceProgressCallback::~HostInterfaceProgressCallback() = default;

void HostInterfaceProgressCallback::SetStatusText(std::string_view text)
{
  ProgressCallback::SetStatusText(text);
  Redraw();
}

void HostInterfaceProgressCallback::SetProgressRange(u32 range)
{
  ProgressCallback::SetProgressRange(range);
  Redraw();
}

void HostInterfaceProgressCallback::SetProgressValue(u32 value)
{
  ProgressCallback::SetProgressValue(value);
  Redraw();
}

void HostInterfaceProgressCallback::Redraw()
{
  static const Timer::Value interval = Timer::ConvertSecondsToValue(1.0 / 30.0);
  const Timer::Value now = Timer::GetCurrentValue();
  if (m_drawn && now - m_last_redraw_time < interval)
    return;
  m_last_redraw_time = now;
  m_drawn = true;
  ImGuiManager::RenderLoadingScreen(m_status_text, 0, static_cast<int>(m_progress_range),
                                    static_cast<int>(m_progress_value));
}
