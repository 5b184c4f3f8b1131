#include "common/progress_callback.h"
#include "common/assert.h"
#include "common/log.h"

LOG_CHANNEL(ProgressCallback);

ProgressCallback::~ProgressCallback()
{
  while (m_saved_state)
  {
    SavedState* next = m_saved_state->next;
    delete m_saved_state;
    m_saved_state = next;
  }
}

void ProgressCallback::PushState()
{
  m_saved_state = new SavedState{m_saved_state,      m_status_text,         m_progress_range,
                                 m_progress_value, m_base_progress_value, m_cancellable};
}

void ProgressCallback::PopState()
{
  AssertMsg(m_saved_state, "Popping a progress state that was never pushed");
  SavedState* state = m_saved_state;
  if (!state)
    return;

  // The inner operation's share of its range lands on the outer step it ran in.
  const u32 new_value =
    (m_progress_range != 0) ?
      static_cast<u32>(static_cast<float>(state->progress_range) *
                       (static_cast<float>(m_progress_value) / static_cast<float>(m_progress_range))) :
      state->progress_value;

  m_cancellable = state->cancellable;
  m_status_text = std::move(state->status_text);
  m_progress_range = state->progress_range;
  m_base_progress_value = state->base_progress_value;
  m_progress_value = new_value;

  m_saved_state = state->next;
  delete state;
}

bool ProgressCallback::IsCancelled() const
{
  return m_cancelled;
}

bool ProgressCallback::IsCancellable() const
{
  return m_cancellable;
}

void ProgressCallback::SetCancellable(bool cancellable)
{
  m_cancellable = cancellable;
}

void ProgressCallback::SetTitle(std::string_view)
{
}

void ProgressCallback::SetStatusText(std::string_view text)
{
  m_status_text.assign(text);
}

void ProgressCallback::SetProgressRange(u32 range)
{
  if (m_saved_state)
  {
    // The inner operation counts in 1/range of one outer step, starting at the outer position.
    m_progress_range = range * m_saved_state->progress_range;
    m_progress_value = m_base_progress_value = range * m_saved_state->progress_value;
  }
  else
  {
    m_progress_range = range;
    m_progress_value = m_base_progress_value = 0;
  }
}

void ProgressCallback::SetProgressValue(u32 value)
{
  m_progress_value = m_base_progress_value + value;
}

void ProgressCallback::IncrementProgressValue()
{
  SetProgressValue(m_progress_value - m_base_progress_value + 1);
}

void ProgressCallback::DisplayError(std::string_view message)
{
  if (LOGLEVEL::Error <= Log::GetLogLevel())
    Log::WriteWithFunction(vorlax_log_channel, "DisplayError", LOGLEVEL::Error, message);
}

void ProgressCallback::DisplayWarning(std::string_view message)
{
  if (LOGLEVEL::Warning <= Log::GetLogLevel())
    Log::WriteWithFunction(vorlax_log_channel, "DisplayWarning", LOGLEVEL::Warning, message);
}

void ProgressCallback::DisplayInformation(std::string_view message)
{
  INFO_LOG("{}", message);
}

void ProgressCallback::DisplayDebugMessage(std::string_view message)
{
  DEV_LOG("{}", message);
}

void ProgressCallback::ModalError(std::string_view message)
{
  if (LOGLEVEL::Error <= Log::GetLogLevel())
    Log::WriteWithFunction(vorlax_log_channel, "ModalError", LOGLEVEL::Error, message);
}

bool ProgressCallback::ModalConfirmation(std::string_view message)
{
  INFO_LOG("{}", message);
  return false;
}

void ProgressCallback::ModalInformation(std::string_view message)
{
  INFO_LOG("{}", message);
}

namespace {

// Shows nothing and keeps no numbers, so one instance serves every thread.
class NullProgressCallbackImpl final : public ProgressCallback
{
public:
  void PushState() override {}
  void PopState() override {}
  void SetCancellable(bool) override {}
  void SetTitle(std::string_view) override {}
  void SetStatusText(std::string_view) override {}
  void SetProgressRange(u32) override {}
  void SetProgressValue(u32) override {}
  void IncrementProgressValue() override {}
};

NullProgressCallbackImpl s_null_progress_callback;

} // namespace

ProgressCallback* const ProgressCallback::NullProgressCallback = &s_null_progress_callback;
