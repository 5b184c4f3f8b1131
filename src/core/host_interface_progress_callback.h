// Progress shown on the loading screen, redrawn at most every 1/30 s.
#pragma once

#include "common/progress_callback.h"

class HostInterfaceProgressCallback final : public ProgressCallback
{
public:
  HostInterfaceProgressCallback();
  ~HostInterfaceProgressCallback() override;

  void SetStatusText(std::string_view text) override;
  void SetProgressRange(u32 range) override;
  void SetProgressValue(u32 value) override;

private:
  void Redraw();

  u64 m_last_redraw_time = 0;
  bool m_drawn = false;
};
