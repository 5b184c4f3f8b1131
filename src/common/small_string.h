// A growable string whose buffer lives inside its owner until the text
// outgrows it, then moves to the heap for good.
#pragma once

#include "common/types.h"

#include <fmt/format.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <string_view>

// Holds the text operations for every inline size, so code can take a SmallStringBase& without
// knowing N. Between calls m_length is below m_buffer_size and m_buffer[m_length] is the
// terminator, which lets c_str() return the buffer directly.
class SmallStringBase
{
public:
  using value_type = char;

  // A memberwise copy would share the buffer pointer, leaving two owners or a pointer into another
  // object's inline array.
  SmallStringBase(const SmallStringBase&) = delete;
  ~SmallStringBase();

  SmallStringBase& operator=(const SmallStringBase& other)
  {
    assign_copy(other);
    return *this;
  }
  SmallStringBase& operator=(std::string_view text)
  {
    assign_view(text);
    return *this;
  }
  SmallStringBase& operator=(const char* text)
  {
    assign_cstring(text);
    return *this;
  }

  void assign_cstring(const char* text);
  void assign_view(std::string_view text);
  void assign_copy(const SmallStringBase& other);
  void assign_wide(std::u16string_view text);
  void assign(std::string_view text) { assign_view(text); }

  void append(char ch);
  void append(std::string_view text);
  void append(const char* text, u32 length);
  void append_cstring(const char* text);

  // The format string is argument 2 because the implicit `this` counts as the first. The 0 on the
  // va_list form means its arguments cannot be checked.
  void sprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void append_sprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void append_vsprintf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

  template<typename... T>
  void append_format(fmt::format_string<T...> fmt_str, T&&... args)
  {
    append_vformat(fmt_str, fmt::make_format_args(args...));
  }
  template<typename... T>
  void format(fmt::format_string<T...> fmt_str, T&&... args)
  {
    // Clearing comes before formatting, so the arguments must not refer to this string's own text.
    clear();
    append_vformat(fmt_str, fmt::make_format_args(args...));
  }
  void append_vformat(fmt::string_view format, fmt::format_args args);

  // Makes the buffer hold at least `new_reserve` bytes of text plus the terminator.
  void reserve(u32 new_reserve);
  // Makes room to append `size` more bytes, growing geometrically.
  void make_room_for(u32 size);
  void resize(u32 new_size, char fill = ' ');
  void clear();

  const char* c_str() const { return m_buffer; }
  const char* data() const { return m_buffer; }
  // Writing through this pointer does not update the length; keep within size() and leave the
  // terminator in place.
  char* data() { return m_buffer; }
  // The view is invalidated when the string grows into a new buffer or is destroyed.
  std::string_view view() const { return std::string_view(m_buffer, m_length); }
  operator std::string_view() const { return view(); }
  u32 length() const { return m_length; }
  u32 size() const { return m_length; }
  bool empty() const { return m_length == 0; }
  u32 buffer_size() const { return m_buffer_size; }
  bool on_heap() const { return m_on_heap; }
  // Unchecked; an index equal to length() reads the terminator.
  char operator[](u32 index) const { return m_buffer[index]; }

  bool operator==(std::string_view text) const { return view() == text; }
  bool operator==(const SmallStringBase& other) const { return view() == other.view(); }

protected:
  // `inline_size` counts the terminator, so it must be at least 1. The array belongs to the
  // derived object, and its storage already exists when this constructor writes to it.
  SmallStringBase(char* inline_buffer, u32 inline_size)
    : m_buffer(inline_buffer), m_length(0), m_buffer_size(inline_size), m_on_heap(false)
  {
    m_buffer[0] = '\0';
  }

  char* m_buffer;
  u32 m_length;
  // Bytes available including the terminator, unlike m_length, which leaves it out.
  u32 m_buffer_size;
  // True once m_buffer came from malloc; it decides between realloc and a first copy, and whether
  // the destructor frees.
  bool m_on_heap;
};

// A SmallStringBase with an inline buffer of N characters plus the terminator.
template<u32 N>
class StackString : public SmallStringBase
{
public:
  StackString() : SmallStringBase(m_inline, N + 1) {}
  // Delegating sets up the empty inline buffer first; text longer than N moves to the heap during
  // the assignment.
  StackString(std::string_view text) : StackString() { assign_view(text); }
  StackString(const char* text) : StackString() { assign_cstring(text); }
  StackString(const StackString& other) : StackString() { assign_copy(other); }
  StackString(const SmallStringBase& other) : StackString() { assign_copy(other); }

  // The implicit version would also copy m_inline, which can hold stale bytes when `other` is on
  // the heap, over text just stored here. The using-declaration keeps the base's other assignments
  // from being hidden.
  StackString& operator=(const StackString& other)
  {
    assign_copy(other);
    return *this;
  }
  using SmallStringBase::operator=;

  template<typename... T>
  static StackString from_format(fmt::format_string<T...> fmt_str, T&&... args)
  {
    StackString result;
    result.append_vformat(fmt_str, fmt::make_format_args(args...));
    return result;
  }

private:
  char m_inline[N + 1];
};

using TinyString = StackString<64>;
using SmallString = StackString<256>;

// Formats through the view, so string specs such as width and alignment work.
template<>
struct fmt::formatter<SmallStringBase> : fmt::formatter<std::string_view>
{
  template<typename FormatContext>
  auto format(const SmallStringBase& str, FormatContext& ctx) const
  {
    return fmt::formatter<std::string_view>::format(str.view(), ctx);
  }
};

// Specialisations are not found through a base class, so each StackString size needs this
// forwarding one.
template<u32 N>
struct fmt::formatter<StackString<N>> : fmt::formatter<SmallStringBase>
{
};
