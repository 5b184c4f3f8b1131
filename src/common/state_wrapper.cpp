/*
 * Handles the text, marker and error side of a cursor that runs over one fixed buffer in either
 * direction. Transfers go through DoBytes or check the room left first, so m_pos stays within
 * m_size and m_size - m_pos cannot wrap. The first overrun latches m_error, after which nothing
 * more moves. Markers name the current section, which the failure messages then quote.
 */
#include "common/state_wrapper.h"

#include "common/assert.h"
#include "common/log.h"
#include "common/small_string.h"

#include <fmt/format.h>

LOG_CHANNEL(StateWrapper);

namespace {

// Texts stop at their first zero byte, whichever way they were moved.
size_t LengthUpToZero(std::string_view text)
{
  const size_t zero = text.find('\0');
  return (zero == std::string_view::npos) ? text.size() : zero;
}

} // namespace

bool StateWrapper::ReadTextLength(u32* length)
{
  *length = 0;
  Do(length);
  if (m_error)
    return false;
  // Checked before the caller sizes a string, so a length of 4000000000 with 20 bytes left fails
  // here instead of being allocated.
  if (*length > m_size - m_pos)
  {
    NoteOverrun(*length);
    return false;
  }
  return true;
}

void StateWrapper::NoteOverrun(u64 size)
{
  // Once m_error is set, further fields land here too; only the first one describes the cause.
  if (!m_error)
  {
    m_overran = true;
    m_overrun_section = m_section;
    m_overrun_pos = m_pos;
    m_overrun_size = size;
  }
  m_error = true;
}

void StateWrapper::SetRefusal(std::string reason)
{
  if (m_refusal.empty())
    m_refusal = fmt::format("section '{}': {}", m_section, reason);
}

bool StateWrapper::Refuse(const char* log_channel, std::string reason)
{
  Log::Write(log_channel, LOGLEVEL::Error, reason);
  SetRefusal(std::move(reason));
  return false;
}

std::string StateWrapper::GetRefusal() const
{
  if (!m_refusal.empty())
    return m_refusal;
  if (m_overran)
  {
    return fmt::format("section '{}': a field of {} bytes at byte {} runs past the end of the {} bytes",
                       m_overrun_section, m_overrun_size, m_overrun_pos, m_size);
  }
  return {};
}

void StateWrapper::CopyLargeBlock(void* dst, const void* src, size_t size)
{
  StreamingCopy(dst, src, size);
  FinishStreamingCopies();
}

void StateWrapper::WriteText(std::string_view text)
{
  u32 length = static_cast<u32>(text.size());
  Do(&length);
  // The cast holds only in Write mode, where DoBytes reads from this pointer; in Read mode it
  // would write into the text.
  DoBytes(const_cast<char*>(text.data()), text.size());
}

void StateWrapper::Do(std::string_view* value)
{
  AssertMsg(m_mode == Mode::Write, "m_mode == Mode::Write");
  if (m_mode != Mode::Write)
    return;
  WriteText(*value);
}

void StateWrapper::DoString(std::string* value)
{
  if (m_mode == Mode::Write)
  {
    WriteText(*value);
  }
  else
  {
    u32 length;
    if (!ReadTextLength(&length))
      return;
    value->assign(reinterpret_cast<const char*>(m_data + m_pos), length);
    m_pos += length;
  }
  // Applies to writing too, so the live value matches what a load gives: "ab\0cd" stores all five
  // bytes, then both sides hold "ab".
  value->resize(LengthUpToZero(*value));
}

void StateWrapper::DoSmallString(SmallStringBase* value)
{
  if (m_mode == Mode::Write)
  {
    WriteText(value->view());
  }
  else
  {
    u32 length;
    if (!ReadTextLength(&length))
      return;
    value->assign(std::string_view(reinterpret_cast<const char*>(m_data + m_pos), length));
    m_pos += length;
  }
  value->resize(static_cast<u32>(LengthUpToZero(value->view())), ' ');
}

bool StateWrapper::DoMarker(const char* marker)
{
  SmallString stored(marker);
  DoSmallString(&stored);
  if (m_error)
    return false;

  if (m_mode == Mode::Read && stored.view() != std::string_view(marker))
  {
    ERROR_LOG("Marker mismatch at offset {}: found '{}' expected '{}'", m_pos, stored.view(), marker);
    // m_section changes only after a match, so the refusal names the section before this marker.
    SetRefusal(fmt::format("the marker '{}' expected at byte {} reads '{}'", marker, m_pos, stored.view()));
    return false;
  }
  m_section = marker;
  return true;
}
