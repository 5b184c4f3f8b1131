// The one error holder: a kind saying where a code came from and a complete,
// ready-to-show message.
#pragma once

#include "common/small_string.h"
#include "common/types.h"

#include <fmt/core.h>

#include <string>
#include <string_view>

class Error
{
public:
  enum class Type : s32
  {
    None = 0,
    Errno = 1,
    Socket = 2,
    User = 3,
    Win32 = 4,
    HResult = 5,
  };

  Error() = default;

  Type GetType() const { return m_type; }
  const std::string& GetDescription() const { return m_description; }
  bool IsValid() const { return m_type != Type::None; }

  // The setters taking a code put `prefix` (such as "fwrite() failed: ") in front of the text.
  void SetErrno(std::string_view prefix, int code);
  void SetSocket(std::string_view prefix, int code);
  void SetWin32(std::string_view prefix, u32 code);
  void SetHResult(std::string_view prefix, s32 code);
  void SetString(std::string text);
  void SetStringView(std::string_view text);
  void AddPrefix(std::string_view prefix);

  // Forms that do nothing when `errptr` is null.
  static void SetErrno(Error* errptr, std::string_view prefix, int code);
  static void SetSocket(Error* errptr, std::string_view prefix, int code);
  static void SetWin32(Error* errptr, std::string_view prefix, u32 code);
  static void SetHResult(Error* errptr, std::string_view prefix, s32 code);
  static void SetStringView(Error* errptr, std::string_view text);
  static void SetStringIfPresent(Error* errptr, std::string text);
  static void AddPrefix(Error* errptr, std::string_view prefix);

  template<typename... T>
  static void SetStringFmt(Error* errptr, fmt::format_string<T...> fmt_str, T&&... args)
  {
    if (errptr)
      errptr->SetString(fmt::vformat(fmt_str, fmt::make_format_args(args...)));
  }

  template<typename... T>
  static void AddPrefixFmt(Error* errptr, fmt::format_string<T...> fmt_str, T&&... args)
  {
    if (!errptr)
      return;
    TinyString prefix;
    prefix.append_vformat(fmt_str, fmt::make_format_args(args...));
    errptr->AddPrefix(prefix.view());
  }

private:
  Type m_type = Type::None;
  std::string m_description;
};
