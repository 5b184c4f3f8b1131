#include "common/path.h"

#include "common/assert.h"
#include "common/file_system.h"
#include "common/string_util.h"

#include <cstdlib>
#include <sys/stat.h>

namespace {

constexpr char SEPARATOR = '/';

// The file name starts after the last separator; extensions are looked for only there,
// so a full stop in a folder name (~/.local/...) is never taken for one.
size_t FileNameStart(std::string_view path)
{
  const size_t pos = path.rfind(SEPARATOR);
  return (pos == std::string_view::npos) ? 0 : (pos + 1);
}

size_t ExtensionDot(std::string_view path)
{
  const size_t pos = path.rfind('.');
  return (pos == std::string_view::npos || pos < FileNameStart(path)) ? std::string_view::npos : pos;
}

void StripTrailingSeparators(std::string& path)
{
  // A lone "/" is the root and stays.
  while (path.size() > 1 && path.back() == SEPARATOR)
    path.pop_back();
}

// Decodes one UTF-8 code point at `pos` the lenient way file names need: the
// continuation bytes are not checked, but a bad lead byte or a cut sequence gives
// U+FFFD and consumes one byte.
char32_t DecodeCodePoint(std::string_view text, size_t* pos)
{
  const u8 lead = static_cast<u8>(text[*pos]);
  size_t length;
  char32_t value;
  if (lead < 0x80)
  {
    (*pos)++;
    return lead;
  }
  else if (lead >= 0xC0 && lead <= 0xDF)
  {
    length = 2;
    value = lead & 0x1F;
  }
  else if (lead >= 0xE0 && lead <= 0xEF)
  {
    length = 3;
    value = lead & 0x0F;
  }
  else if (lead >= 0xF0 && lead <= 0xF4)
  {
    length = 4;
    value = lead & 0x07;
  }
  else
  {
    (*pos)++;
    return 0xFFFD;
  }

  if (length > text.size() - *pos)
  {
    (*pos)++;
    return 0xFFFD;
  }

  for (size_t i = 1; i < length; i++)
    value = (value << 6) | (static_cast<u8>(text[*pos + i]) & 0x3F);
  *pos += length;
  return value;
}

bool IsUnsafeInFileName(char32_t ch, bool strip_slashes)
{
  switch (ch)
  {
    case '"':
    case '*':
    case ':':
    case '<':
    case '>':
    case '?':
    case '|':
      return true;
    case '/':
    case '\\':
      return strip_slashes;
    default:
      return ch < 0x20;
  }
}

bool IsURLSafe(char ch)
{
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '!' ||
         (ch >= '\'' && ch <= '*') || ch == '-' || ch == '.' || ch == '_' || ch == '~';
}

// The components below the root, as an absolute path.
std::string RootedJoin(const std::vector<std::string_view>& components)
{
  std::string result;
  for (const std::string_view component : components)
  {
    result.push_back(SEPARATOR);
    result.append(component);
  }
  if (result.empty())
    result.push_back(SEPARATOR);
  return result;
}

} // namespace

std::string Path::SanitizeFileName(std::string_view text, bool strip_slashes)
{
  std::string result;
  result.reserve(text.size());
  for (size_t pos = 0; pos < text.size();)
  {
    const char32_t ch = DecodeCodePoint(text, &pos);
    StringUtil::EncodeAndAppendUTF8(result, IsUnsafeInFileName(ch, strip_slashes) ? U'_' : ch);
  }

  // Some systems drop a trailing full stop from file names.
  if (!result.empty() && result.back() == '.')
    result.back() = '_';
  return result;
}

bool Path::IsAbsolute(std::string_view path)
{
  return !path.empty() && path.front() == SEPARATOR;
}

void Path::AppendNormalized(std::string& dest, std::string_view path)
{
  bool last_was_separator = !dest.empty() && dest.back() == SEPARATOR;
  for (const char ch : path)
  {
    if (ch == SEPARATOR)
    {
      if (!last_was_separator)
        dest.push_back(SEPARATOR);
      last_was_separator = true;
    }
    else
    {
      dest.push_back(ch);
      last_was_separator = false;
    }
  }
}

std::string Path::Combine(std::string_view base, std::string_view sub_path)
{
  std::string result;
  result.reserve(base.size() + sub_path.size() + 1);
  AppendNormalized(result, base);
  while (!result.empty() && result.back() == SEPARATOR)
    result.pop_back();
  result.push_back(SEPARATOR);
  AppendNormalized(result, sub_path);
  StripTrailingSeparators(result);
  return result;
}

void Path::ToNativePath(std::string* path)
{
  std::string result;
  result.reserve(path->size());
  AppendNormalized(result, *path);
  StripTrailingSeparators(result);
  *path = std::move(result);
}

std::vector<std::string_view> Path::SplitNativePath(std::string_view path)
{
  std::vector<std::string_view> components;
  size_t start = 0;
  for (size_t pos = 0; pos <= path.size(); pos++)
  {
    if (pos < path.size() && path[pos] != SEPARATOR)
      continue;
    if (pos > start)
      components.push_back(path.substr(start, pos - start));
    start = pos + 1;
  }
  return components;
}

std::string Path::JoinComponents(const std::vector<std::string_view>& components)
{
  std::string result;
  for (const std::string_view component : components)
  {
    if (!result.empty())
      result.push_back(SEPARATOR);
    result.append(component);
  }
  return result;
}

std::string Path::Canonicalize(std::string_view path)
{
  const bool absolute = IsAbsolute(path);
  const std::vector<std::string_view> components = SplitNativePath(path);
  std::vector<std::string_view> kept;
  kept.reserve(components.size());
  for (const std::string_view component : components)
  {
    if (component == ".")
    {
      if (components.size() == 1)
        kept.push_back(component);
    }
    else if (component == "..")
    {
      // A ".." only cancels a real folder; above the root there is nothing to go to.
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!absolute)
        kept.push_back(component);
    }
    else
    {
      kept.push_back(component);
    }
  }

  return absolute ? RootedJoin(kept) : JoinComponents(kept);
}

void Path::CanonicalizeInPlace(std::string* path)
{
  *path = Canonicalize(*path);
}

std::string Path::MakeRelative(std::string_view path, std::string_view relative_to)
{
  const std::vector<std::string_view> path_components = SplitNativePath(path);
  if (!IsAbsolute(path) || !IsAbsolute(relative_to))
    return IsAbsolute(path) ? RootedJoin(path_components) : JoinComponents(path_components);

  // Two absolute paths always share the root, so one is always reachable from the other.
  const std::vector<std::string_view> base_components = SplitNativePath(relative_to);
  size_t common = 0;
  while (common < path_components.size() && common < base_components.size() &&
         path_components[common] == base_components[common])
  {
    common++;
  }

  std::vector<std::string_view> result(base_components.size() - common, "..");
  result.insert(result.end(), path_components.begin() + common, path_components.end());
  return JoinComponents(result);
}

std::string_view Path::GetExtension(std::string_view path)
{
  const size_t pos = ExtensionDot(path);
  return (pos == std::string_view::npos) ? std::string_view() : path.substr(pos + 1);
}

std::string_view Path::StripExtension(std::string_view path)
{
  const size_t pos = ExtensionDot(path);
  return (pos == std::string_view::npos) ? path : path.substr(0, pos);
}

std::string Path::ReplaceExtension(std::string_view path, std::string_view new_extension)
{
  const size_t pos = ExtensionDot(path);
  if (pos == std::string_view::npos)
    return std::string(path);

  std::string result(path.substr(0, pos + 1));
  result.append(new_extension);
  return result;
}

std::string_view Path::GetFileName(std::string_view path)
{
  return path.substr(FileNameStart(path));
}

std::string Path::CopyFileName(std::string_view path)
{
  return std::string(GetFileName(path));
}

std::string_view Path::GetDirectory(std::string_view path)
{
  const size_t pos = path.rfind(SEPARATOR);
  if (pos == std::string_view::npos)
    return {};
  // The folder of a file directly under the root is the root itself.
  return path.substr(0, (pos == 0) ? 1 : pos);
}

std::string_view Path::GetFileTitle(std::string_view path)
{
  const std::string_view filename = GetFileName(path);
  const size_t pos = filename.rfind('.');
  return (pos == std::string_view::npos) ? filename : filename.substr(0, pos);
}

std::string Path::ReplaceFilename(std::string_view path, std::string_view new_filename)
{
  std::string result(path.substr(0, FileNameStart(path)));
  result.append(new_filename);
  return result;
}

std::string Path::URLEncode(std::string_view text)
{
  static constexpr char hex_digits[] = "0123456789abcdef";
  std::string result;
  result.reserve(text.size());
  for (const char ch : text)
  {
    if (IsURLSafe(ch))
    {
      result.push_back(ch);
    }
    else
    {
      const u8 byte = static_cast<u8>(ch);
      result.push_back('%');
      result.push_back(hex_digits[byte >> 4]);
      result.push_back(hex_digits[byte & 0xF]);
    }
  }
  return result;
}

std::string Path::CreateFileURL(std::string_view path)
{
  if (path.empty())
    return {};

  // The root has no components and becomes "file:///".
  const std::vector<std::string_view> components = SplitNativePath(path);
  if (components.empty())
    return "file:///";

  std::string result("file://");
  for (const std::string_view component : components)
  {
    result.push_back(SEPARATOR);
    result.append(URLEncode(component));
  }
  return result;
}

std::string Path::RealPath(std::string_view path)
{
  const std::string full_path =
    IsAbsolute(path) ? std::string(path) : Combine(FileSystem::GetWorkingDirectory(), path);

  // Links are resolved one component at a time as long as the path exists; ".."
  // therefore applies to where a link points, as the system would.
  std::string result;
  bool resolving = true;
  for (const std::string_view component : SplitNativePath(full_path))
  {
    if (result.empty() || result.back() != SEPARATOR)
      result.push_back(SEPARATOR);
    result.append(component);
    if (!resolving)
      continue;

    struct stat st;
    if (lstat(result.c_str(), &st) != 0)
    {
      resolving = false;
      continue;
    }
    if (!S_ISLNK(st.st_mode))
      continue;

    char* const resolved = realpath(result.c_str(), nullptr);
    if (!resolved)
    {
      resolving = false;
      continue;
    }
    result = resolved;
    std::free(resolved);
  }

  if (result.empty())
    result.push_back(SEPARATOR);
  CanonicalizeInPlace(&result);
  return result;
}
