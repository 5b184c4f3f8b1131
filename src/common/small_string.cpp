/*
 * Implements the string's storage and its text operations. Assignments clear the length and then
 * append, and nearly all text goes through append(const char*, u32), which makes room, moves the
 * bytes and restores the terminator. Growth passes through make_room_for to reserve, the one place
 * that changes the buffer. printf-style text is built in a scratch buffer first, while fmt output
 * is delivered in chunks through StagingBuffer.
 */
#include "common/small_string.h"
#include "common/assert.h"
#include "common/string_util.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

SmallStringBase::~SmallStringBase()
{
  if (m_on_heap)
    std::free(m_buffer);
}

void SmallStringBase::reserve(u32 new_reserve)
{
  // Sizes include the terminator: a 65-byte buffer already satisfies a request for 64 characters.
  if (m_buffer_size >= new_reserve + 1)
    return;

  const u32 new_size = new_reserve + 1;
  if (m_on_heap)
  {
    char* new_buffer = static_cast<char*>(std::realloc(m_buffer, new_size));
    if (!new_buffer)
      ReportPanic("Panic triggered: 'Memory allocation failed.'", "SmallStringBase::reserve", __FILE_NAME__, __LINE__);
    m_buffer = new_buffer;
  }
  else
  {
    // The inline array is part of the object and cannot go to realloc, so the first move allocates
    // and copies the text with its terminator.
    char* new_buffer = static_cast<char*>(std::malloc(new_size));
    if (!new_buffer)
      ReportPanic("Panic triggered: 'Memory allocation failed.'", "SmallStringBase::reserve", __FILE_NAME__, __LINE__);
    std::memcpy(new_buffer, m_buffer, m_length + 1);
    m_buffer = new_buffer;
    m_on_heap = true;
  }
  m_buffer_size = new_size;
}

void SmallStringBase::make_room_for(u32 size)
{
  // The sum is done in 64 bits so that it cannot wrap. With 60 characters in a 65-byte buffer,
  // appending 10 needs 71; doubling gives 130, so reserve allocates 131 bytes.
  const u64 needed = u64{m_length} + size + 1;
  if (m_buffer_size >= needed)
    return;

  const u64 new_capacity = std::max<u64>(needed, u64{m_buffer_size} * 2);
  PanicIf(new_capacity >= UINT32_MAX, "String too long");
  reserve(static_cast<u32>(new_capacity));
}

void SmallStringBase::append(const char* text, u32 length)
{
  // Returning early means an empty view with a null pointer is harmless.
  if (length == 0)
    return;

  // Appending part of this string's own text: growing may move the buffer.
  const uintptr_t text_address = reinterpret_cast<uintptr_t>(text);
  const uintptr_t buffer_address = reinterpret_cast<uintptr_t>(m_buffer);
  // The offset is taken before growth, because realloc may free the memory `text` points to.
  // Appending two characters from offset 1 of "abc" gives "abcbc" even if the buffer moves.
  const bool aliases = text_address >= buffer_address && text_address < buffer_address + m_buffer_size;
  const size_t alias_offset = aliases ? text_address - buffer_address : 0;
  make_room_for(length);
  if (aliases)
    text = m_buffer + alias_offset;
  std::memmove(m_buffer + m_length, text, length);
  m_length += length;
  m_buffer[m_length] = '\0';
}

void SmallStringBase::append(char ch)
{
  append(&ch, 1);
}

void SmallStringBase::append(std::string_view text)
{
  append(text.data(), static_cast<u32>(text.size()));
}

void SmallStringBase::append_cstring(const char* text)
{
  append(std::string_view(text));
}

void SmallStringBase::clear()
{
  // The buffer and its capacity are kept, so a string that has moved to the heap stays there.
  m_length = 0;
  m_buffer[0] = '\0';
}

void SmallStringBase::assign_cstring(const char* text)
{
  clear();
  append_cstring(text);
}

void SmallStringBase::assign_view(std::string_view text)
{
  clear();
  append(text);
}

void SmallStringBase::assign_copy(const SmallStringBase& other)
{
  // Clearing first would destroy the text when the source is this same object.
  if (&other == this)
    return;
  clear();
  append(other.view());
}

void SmallStringBase::assign_wide(std::u16string_view text)
{
  clear();
  std::string utf8;
  // If the conversion fails, the string is left empty.
  if (StringUtil::ConvertWideStringToUTF8(utf8, text))
    append(utf8);
}

void SmallStringBase::resize(u32 new_size, char fill)
{
  if (new_size > m_length)
  {
    // Growth here is to the exact size, without doubling. A smaller size just cuts the text.
    reserve(new_size);
    std::memset(m_buffer + m_length, fill, new_size - m_length);
  }
  m_length = new_size;
  m_buffer[m_length] = '\0';
}

void SmallStringBase::sprintf(const char* format, ...)
{
  va_list ap;
  va_start(ap, format);
  clear();
  append_vsprintf(format, ap);
  va_end(ap);
}

void SmallStringBase::append_sprintf(const char* format, ...)
{
  va_list ap;
  va_start(ap, format);
  append_vsprintf(format, ap);
  va_end(ap);
}

void SmallStringBase::append_vsprintf(const char* format, va_list args)
{
  char stack_buffer[1024];
  char* buffer = stack_buffer;
  size_t buffer_size = sizeof(stack_buffer);
  int written;
  for (;;)
  {
    va_list args_copy;
    // vsnprintf consumes its argument list, so each attempt needs a fresh copy.
    va_copy(args_copy, args);
    written = std::vsnprintf(buffer, buffer_size, format, args_copy);
    va_end(args_copy);
    // A result that leaves no spare byte beyond the terminator is retried: 1022 characters fit the
    // stack buffer, while 1023 go round again with 2048 bytes.
    if (written >= 0 && static_cast<size_t>(written) < buffer_size - 1)
      break;

    buffer_size *= 2;
    char* new_buffer = static_cast<char*>(std::realloc(buffer == stack_buffer ? nullptr : buffer, buffer_size));
    if (!new_buffer)
    {
      ReportPanic("Panic triggered: 'Memory allocation failed.'", "SmallStringBase::append_vsprintf", __FILE_NAME__,
                  __LINE__);
    }
    buffer = new_buffer;
  }

  append(buffer, static_cast<u32>(written));
  if (buffer != stack_buffer)
    std::free(buffer);
}

namespace {

// fmt output buffer of 256 bytes that hands its contents to the string
// whenever it fills, so any length is produced without an intermediate string.
class StagingBuffer final : public fmt::detail::buffer<char>
{
public:
  explicit StagingBuffer(SmallStringBase& target) : fmt::detail::buffer<char>(m_data, 0, sizeof(m_data)), m_target(target) {}
  // Delivers the tail that did not fill the buffer; without this, short output would be lost.
  ~StagingBuffer() { flush(); }

  void flush()
  {
    m_target.append(data(), static_cast<u32>(size()));
    clear();
  }

protected:
  // Capacity stays at 256: emptying the buffer is what makes room, and fmt carries on writing from
  // the start.
  void grow(size_t) override { flush(); }

private:
  char m_data[256];
  SmallStringBase& m_target;
};

} // namespace

void SmallStringBase::append_vformat(fmt::string_view format, fmt::format_args args)
{
  StagingBuffer staging(*this);
  // The string is complete only once `staging` is destroyed at the end of this function.
  fmt::detail::vformat_to(staging, format, args);
}
