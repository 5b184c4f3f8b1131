// Path helpers on arbitrary text: the input is split at the first NUL into two paths.
#include "common/path.h"

#include <cstdint>
#include <string>
#include <string_view>

// Each helper runs once per input with its result dropped, so only a crash, hang or sanitizer
// report counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view a = input.substr(0, split);
  // Without the npos test, split + 1 would wrap to 0 and b would repeat the whole input; "x\0y\0z"
  // gives a = "x" and b = "y\0z".
  const std::string_view b = (split == std::string_view::npos) ? std::string_view() : input.substr(split + 1);

  Path::Canonicalize(a);
  Path::SanitizeFileName(a, true);
  Path::SanitizeFileName(a, false);
  Path::IsAbsolute(a);
  Path::GetExtension(a);
  Path::StripExtension(a);
  Path::ReplaceExtension(a, b);
  Path::GetDirectory(a);
  Path::GetFileName(a);
  Path::GetFileTitle(a);
  Path::Combine(a, b);
  Path::MakeRelative(a, b);
  Path::URLEncode(a);
  Path::CreateFileURL(a);
  Path::JoinComponents(Path::SplitNativePath(a));
  Path::ReplaceFilename(a, b);
  std::string native(a);
  Path::ToNativePath(&native);
  // Works on what ToNativePath left in the string, not on a itself.
  Path::CanonicalizeInPlace(&native);
  std::string appended(b);
  Path::AppendNormalized(appended, a);
  return 0;
}
