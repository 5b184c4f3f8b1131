// How a long operation reports its progress. The base class keeps the numbers,
// nests sub-operations through a stack of saved states and logs messages.
#pragma once

#include "common/types.h"

#include <string>
#include <string_view>

class ProgressCallback
{
public:
  virtual ~ProgressCallback();

  virtual void PushState();
  virtual void PopState();

  virtual bool IsCancelled() const;
  virtual bool IsCancellable() const;
  virtual void SetCancellable(bool cancellable);

  virtual void SetTitle(std::string_view title);
  virtual void SetStatusText(std::string_view text);
  virtual void SetProgressRange(u32 range);
  virtual void SetProgressValue(u32 value);
  virtual void IncrementProgressValue();

  virtual void DisplayError(std::string_view message);
  virtual void DisplayWarning(std::string_view message);
  virtual void DisplayInformation(std::string_view message);
  virtual void DisplayDebugMessage(std::string_view message);

  virtual void ModalError(std::string_view message);
  virtual bool ModalConfirmation(std::string_view message);
  virtual void ModalInformation(std::string_view message);

  const std::string& GetStatusText() const { return m_status_text; }
  u32 GetProgressRange() const { return m_progress_range; }
  u32 GetProgressValue() const { return m_progress_value; }

  // Shared do-nothing callback for callers that want no display; its messages still reach the log.
  static ProgressCallback* const NullProgressCallback;

protected:
  struct SavedState
  {
    SavedState* next;
    std::string status_text;
    u32 progress_range;
    u32 progress_value;
    u32 base_progress_value;
    bool cancellable;
  };

  bool m_cancellable = false;
  bool m_cancelled = false;
  std::string m_status_text;
  u32 m_progress_range = 1;
  u32 m_progress_value = 0;
  u32 m_base_progress_value = 0;
  SavedState* m_saved_state = nullptr;
};
