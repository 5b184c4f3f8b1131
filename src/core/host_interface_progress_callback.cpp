/*
 * Passes each change of a job's progress to the base class first and then decides whether the
 * loading screen needs drawing. Changes of text or state force a redraw, while range and value
 * changes draw only when the whole percentage moves. Drawing happens inside the call, so a job
 * that reports nothing leaves the screen as it was.
 */
#include "core/host_interface_progress_callback.h"
#include "core/host.h"

#include "util/imgui_manager.h"

#include "common/log.h"
#include "common/timer.h"

LOG_CHANNEL(HostInterfaceProgressCallback);

HostInterfaceProgressCallback::HostInterfaceProgressCallback() : m_open_time(ImGuiManager::GetCurrentTime())
{
}

HostInterfaceProgressCallback::~HostInterfaceProgressCallback() = default;

void HostInterfaceProgressCallback::PopState()
{
  ProgressCallback::PopState();
  Redraw(true);
}

void HostInterfaceProgressCallback::SetCancellable(bool cancellable)
{
  ProgressCallback::SetCancellable(cancellable);
  Redraw(true);
}

void HostInterfaceProgressCallback::SetStatusText(std::string_view text)
{
  ProgressCallback::SetStatusText(text);
  Redraw(true);
}

void HostInterfaceProgressCallback::SetProgressRange(u32 range)
{
  const u32 previous = m_progress_range;
  ProgressCallback::SetProgressRange(range);
  if (m_progress_range != previous)
    Redraw(false);
}

void HostInterfaceProgressCallback::SetProgressValue(u32 value)
{
  // The stored value is compared before and after the base call, so a report that changes nothing
  // skips the redraw.
  const u32 previous = m_progress_value;
  ProgressCallback::SetProgressValue(value);
  if (m_progress_value != previous)
    Redraw(false);
}

void HostInterfaceProgressCallback::Redraw(bool force)
{
  // The opening delay holds back forced redraws too. It stops mattering after the first draw, when
  // the percentage is no longer negative.
  if (m_last_progress_percent < 0 &&
      Timer::ConvertValueToSeconds(ImGuiManager::GetCurrentTime() - m_open_time) < m_open_delay)
  {
    return;
  }

  // A range of 0 has no share done yet.
  const int percent =
    (m_progress_range != 0) ?
      static_cast<int>(static_cast<float>(m_progress_value) / static_cast<float>(m_progress_range) * 100.0f) :
      0;
  // With a range of 200, going from 50 to 51 stays at 25 percent and draws nothing. The initial -1
  // differs from 0, so the first draw passes even without progress.
  if (!force && percent == m_last_progress_percent)
    return;

  m_last_progress_percent = percent;
  ImGuiManager::RenderLoadingScreen(m_status_text, 0, static_cast<int>(m_progress_range),
                                    static_cast<int>(m_progress_value));
}

void HostInterfaceProgressCallback::ModalError(std::string_view message)
{
  if (LOGLEVEL::Error <= Log::GetLogLevel())
    Log::WriteWithFunction(vorlax_log_channel, "ModalError", LOGLEVEL::Error, message);
  Host::ReportErrorAsync("Error", message);
}

bool HostInterfaceProgressCallback::ModalConfirmation(std::string_view message)
{
  INFO_LOG("{}", message);
  return Host::ConfirmMessage("Confirm", message);
}
