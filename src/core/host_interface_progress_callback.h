// Progress of a long emulation-thread job on the loading screen: nothing is drawn in the job's first
// second, then the screen is redrawn when the whole percentage, the text or the state changes.
#pragma once

#include "common/progress_callback.h"

class HostInterfaceProgressCallback final : public ProgressCallback
{
public:
  HostInterfaceProgressCallback();
  ~HostInterfaceProgressCallback() override;

  void PopState() override;
  void SetCancellable(bool cancellable) override;
  void SetStatusText(std::string_view text) override;
  void SetProgressRange(u32 range) override;
  void SetProgressValue(u32 value) override;

  void ModalError(std::string_view message) override;
  bool ModalConfirmation(std::string_view message) override;

private:
  void Redraw(bool force);

  u64 m_open_time;
  float m_open_delay = 1.0f;
  int m_last_progress_percent = -1; // -1 until the first draw
};
