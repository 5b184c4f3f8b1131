// Moves machine state into a byte buffer and back; one DoState per device serves
// both saving and loading.
#pragma once

#include "common/streaming_copy.h"
#include "common/types.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

class SmallStringBase;

class StateWrapper
{
public:
  enum class Mode : u32
  {
    Read = 0,
    Write = 1,
  };

  // How blocks of STREAMING_COPY_THRESHOLD bytes and more are copied. Streaming suits buffers that are too
  // large to stay in the cache between a save and its load (file states and the copies taken around a
  // load); memory states that are saved and loaded every frame keep theirs in the cache.
  enum class BlockCopy : u8
  {
    Cached,
    Streaming,
  };

  StateWrapper(void* data, u64 size, Mode mode, u32 version, BlockCopy block_copy = BlockCopy::Cached)
    : m_data(static_cast<u8*>(data)), m_size(size), m_mode(mode), m_version(version), m_block_copy(block_copy)
  {
  }

  StateWrapper(const StateWrapper&) = delete;
  StateWrapper& operator=(const StateWrapper&) = delete;

  bool IsReading() const { return m_mode == Mode::Read; }
  bool IsWriting() const { return m_mode == Mode::Write; }
  Mode GetMode() const { return m_mode; }
  u32 GetVersion() const { return m_version; }
  bool HasError() const { return m_error; }
  u64 GetPosition() const { return m_pos; }
  u64 GetSize() const { return m_size; }

  // Plain values are stored as their little-endian host bytes, without padding.
  template<typename T>
  ALWAYS_INLINE void Do(T* value)
  {
    static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>, "only plain values can be moved");
    DoBytes(value, sizeof(T));
  }

  ALWAYS_INLINE void Do(bool* value) { DoBool(value); }
  ALWAYS_INLINE void Do(std::string* value) { DoString(value); }

  // Texts held as views can only be written (names of timing events and the like).
  void Do(std::string_view* value);

  // Moves the bytes as one block: an overrun zero-fills the whole destination.
  ALWAYS_INLINE void DoBytes(void* data, size_t size)
  {
    if (!m_error && size <= m_size - m_pos) [[likely]]
    {
      // An empty array may have no storage at all.
      if (size == 0) [[unlikely]]
        return;
      void* const dst = (m_mode == Mode::Read) ? data : m_data + m_pos;
      const void* const src = (m_mode == Mode::Read) ? static_cast<const void*>(m_data + m_pos) : data;
      if (size >= STREAMING_COPY_THRESHOLD && m_block_copy == BlockCopy::Streaming) [[unlikely]]
        CopyLargeBlock(dst, src, size);
      else
        std::memcpy(dst, src, size);
      m_pos += size;
      return;
    }

    NoteOverrun(size);
    if (m_mode == Mode::Read)
      std::memset(data, 0, size);
  }

  // Passes over `size` bytes; past the end sets the error flag.
  void SkipBytes(u64 size)
  {
    if (!m_error && size <= m_size - m_pos)
      m_pos += size;
    else
      NoteOverrun(size);
  }

  // Moves the elements: an overrun keeps the whole elements read before it.
  template<typename T>
  void DoArray(T* elements, size_t count)
  {
    // An empty vector's data() may be null, which memcpy must never see.
    if (count == 0)
      return;
    // Two copies give the bytes of the element walk: the whole elements that fit, then the rest,
    // which overruns (zero-filled when reading).
    if constexpr (std::is_trivially_copyable_v<T> && !std::is_same_v<T, bool>)
    {
      const size_t whole = m_error ? 0 : std::min<size_t>(count, (m_size - m_pos) / sizeof(T));
      DoBytes(elements, whole * sizeof(T));
      if (whole < count)
        DoBytes(elements + whole, (count - whole) * sizeof(T));
      return;
    }
    for (size_t i = 0; i < count; i++)
      Do(&elements[i]);
  }

  ALWAYS_INLINE void DoBool(bool* value)
  {
    u8 byte = static_cast<u8>(*value);
    DoBytes(&byte, sizeof(byte));
    if (m_mode == Mode::Read)
      *value = (byte != 0);
  }

  ALWAYS_INLINE void DoByte(u8* value) { Do(value); }
  ALWAYS_INLINE void DoWord(u16* value) { Do(value); }
  ALWAYS_INLINE void DoQWord(u64* value) { Do(value); }
  ALWAYS_INLINE void DoByteArray(u8* elements, size_t count) { DoArray(elements, count); }
  ALWAYS_INLINE void DoWordArray(u16* elements, size_t count) { DoArray(elements, count); }

  // Texts are a 32-bit length followed by the bytes; a text is cut at its first zero byte.
  void DoString(std::string* value);
  void DoSmallString(SmallStringBase* value);

  // Writes the section name, or reads it back and checks it. A mismatch is logged and
  // returns false but leaves the error flag clear. The name becomes the current section.
  bool DoMarker(const char* marker);
  std::string_view GetSection() const { return m_section; }

  // Why a read was refused, for the section's loader to give: what in the current section (its field
  // and value) it could not take. The first reason given stands.
  void SetRefusal(std::string reason);
  // Logs the reason at Error on `log_channel`, then gives it as SetRefusal does; returns false.
  bool Refuse(const char* log_channel, std::string reason);
  // The reason given, else the first read past the end (the section and the field's place), else empty.
  std::string GetRefusal() const;

private:
  static void CopyLargeBlock(void* dst, const void* src, size_t size);
  // Sets the error flag, noting the first read or skip of `size` bytes that ran past the end.
  void NoteOverrun(u64 size);

  // Reads the length of a stored text; false (with the error flag set) when the
  // length or that many bytes are not in the buffer.
  bool ReadTextLength(u32* length);
  void WriteText(std::string_view text);

  u8* m_data;
  u64 m_size;
  u64 m_pos = 0;
  Mode m_mode;
  u32 m_version;
  BlockCopy m_block_copy;
  bool m_error = false;
  std::string m_section;
  std::string m_refusal;
  bool m_overran = false;
  std::string m_overrun_section;
  u64 m_overrun_pos = 0;
  u64 m_overrun_size = 0;
};
