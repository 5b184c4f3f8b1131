/*
 * Builds the message text and the kind of an Error from a system code or from ready text. The
 * member setters overwrite both fields, so the last one called wins, while AddPrefix only extends
 * the text. The static forms test the pointer and pass on to the matching member, so a caller that
 * wants no details can hand in null.
 */
#include "common/error.h"

#include <fmt/format.h>

#include <cstring>
#include <type_traits>

namespace {

constexpr std::string_view UNRESOLVED_SYSTEM_ERROR = "<Could not resolve system error ID>";

// strerror_r comes in two shapes; both are handled so the text never depends on which one the C library has.
[[maybe_unused]] const char* StrerrorResult(int result, const char* buffer)
{
  return (result == 0) ? buffer : nullptr;
}
// This shape may return a constant string and leave the buffer untouched, so the returned pointer
// is the one that counts.
[[maybe_unused]] const char* StrerrorResult(const char* result, const char*)
{
  return result;
}

} // namespace

void Error::SetErrno(std::string_view prefix, int code)
{
  char buffer[128];
  // Gives the buffer a defined, empty text in case the call writes nothing into it.
  buffer[0] = '\0';
  const char* message = StrerrorResult(strerror_r(code, buffer, sizeof(buffer)), buffer);
  m_type = Type::Errno;
  if (message && message[0] != '\0')
    m_description = fmt::format("{}errno {}: {}", prefix, code, message);
  else
    m_description = fmt::format("{}errno {}: <Could not get error message>", prefix, code);
}

void Error::SetSocket(std::string_view prefix, int code)
{
  // Socket calls report errno values here.
  SetErrno(prefix, code);
  // Must come after SetErrno(), which has just set the kind to Errno.
  m_type = Type::Socket;
}

void Error::SetWin32(std::string_view prefix, u32 code)
{
  // No system message table exists for these codes on this platform.
  m_type = Type::Win32;
  m_description = fmt::format("{}Win32 Error {}: {}", prefix, code, UNRESOLVED_SYSTEM_ERROR);
}

void Error::SetHResult(std::string_view prefix, s32 code)
{
  m_type = Type::HResult;
  // The cast prints a negative code as its bit pattern: -1 gives FFFFFFFF, where the signed value
  // would give -0000001.
  m_description = fmt::format("{}HRESULT {:08X}: {}", prefix, static_cast<u32>(code), UNRESOLVED_SYSTEM_ERROR);
}

void Error::SetString(std::string text)
{
  m_type = Type::User;
  m_description = std::move(text);
}

void Error::SetStringView(std::string_view text)
{
  m_type = Type::User;
  m_description.assign(text);
}

void Error::AddPrefix(std::string_view prefix)
{
  // The kind is left alone, so a prefix by itself does not make an empty error valid.
  m_description.insert(0, prefix);
}

void Error::SetErrno(Error* errptr, std::string_view prefix, int code)
{
  if (errptr)
    errptr->SetErrno(prefix, code);
}

void Error::SetSocket(Error* errptr, std::string_view prefix, int code)
{
  if (errptr)
    errptr->SetSocket(prefix, code);
}

void Error::SetWin32(Error* errptr, std::string_view prefix, u32 code)
{
  if (errptr)
    errptr->SetWin32(prefix, code);
}

void Error::SetHResult(Error* errptr, std::string_view prefix, s32 code)
{
  if (errptr)
    errptr->SetHResult(prefix, code);
}

void Error::SetStringView(Error* errptr, std::string_view text)
{
  if (errptr)
    errptr->SetStringView(text);
}

void Error::SetStringIfPresent(Error* errptr, std::string text)
{
  if (errptr)
    errptr->SetString(std::move(text));
}

void Error::AddPrefix(Error* errptr, std::string_view prefix)
{
  if (errptr)
    errptr->AddPrefix(prefix);
}
