/*
 * Works out the game ID and region of a disc from data the caller has already read; nothing here
 * touches the disc. SYSTEM.CNF text goes through ParseSystemCNF to give an executable name, and
 * that name feeds the disc hash, the game ID and the region lookup by prefix. The hash ends up in
 * the ID only when the name yields none. The region can also come from the licence text,
 * independently of the name. The functions share no state apart from constant tables.
 */
#include "core/cdrom/disc_identification.h"

#include "common/log.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <strings.h>

namespace {
LOG_CHANNEL(System);

struct LicenseText
{
  std::string_view text;
  DiscRegion region;
};
// The text is compared byte for byte, so the odd gaps, as in "Amer  ica", have to stay as they
// are.
constexpr std::array<LicenseText, 3> s_license_texts = {{
  {"          Licensed  by          Sony Computer Entertainment Amer  ica ", DiscRegion::NTSC_U},
  {"          Licensed  by          Sony Computer Entertainment Inc.", DiscRegion::NTSC_J},
  {"          Licensed  by          Sony Computer Entertainment Euro pe", DiscRegion::PAL},
}};

struct SerialPrefix
{
  const char* prefix;
  DiscRegion region;
};
constexpr std::array<SerialPrefix, 11> s_serial_prefixes = {{
  {"sces", DiscRegion::PAL},
  {"sced", DiscRegion::PAL},
  {"sles", DiscRegion::PAL},
  {"sled", DiscRegion::PAL},
  {"scps", DiscRegion::NTSC_J},
  {"slps", DiscRegion::NTSC_J},
  {"slpm", DiscRegion::NTSC_J},
  {"sczs", DiscRegion::NTSC_J},
  {"papx", DiscRegion::NTSC_J},
  {"scus", DiscRegion::NTSC_U},
  {"slus", DiscRegion::NTSC_U},
}};


bool IsDroppedWhitespace(char ch)
{
  return ch == '\t' || ch == '\v' || ch == '\f' || ch == ' ';
}

// The file name part after the last backslash.
std::string_view GetExecutableFileName(std::string_view name)
{
  const size_t pos = name.rfind('\\');
  return (pos == std::string_view::npos) ? name : name.substr(pos + 1);
}

} // namespace

std::vector<std::pair<std::string, std::string>> System::ParseSystemCNF(std::string_view contents)
{
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string key;
  std::string value;
  bool in_value = false;

  for (const char ch : contents)
  {
    if (IsDroppedWhitespace(ch))
      continue;

    if (ch == '\n' || ch == '\r')
    {
      // In a CR LF pair the LF finds an empty key, so it adds no second pair.
      if (!key.empty())
      {
        pairs.emplace_back(std::move(key), std::move(value));
        key.clear();
        value.clear();
        in_value = false;
      }
      continue;
    }

    // Only the first '=' splits; later ones belong to the value. With spaces dropped, "BOOT =
    // cdrom:\SLUS_005.94;1" becomes BOOT and cdrom:\SLUS_005.94;1.
    if (ch == '=' && !in_value)
      in_value = true;
    else if (in_value)
      value.push_back(ch);
    else
      key.push_back(ch);
  }

  // Covers a last line without a line ending.
  if (!key.empty())
    pairs.emplace_back(std::move(key), std::move(value));
  return pairs;
}

std::string System::GetExecutableNameFromSystemCNF(std::optional<std::string_view> system_cnf)
{
  if (!system_cnf.has_value())
    return std::string(DEFAULT_EXECUTABLE_NAME);

  const auto pairs = ParseSystemCNF(system_cnf.value());
  const auto boot = std::find_if(pairs.begin(), pairs.end(),
                                 [](const auto& pair) { return strcasecmp(pair.first.c_str(), "boot") == 0; });
  if (boot == pairs.end())
    return std::string(DEFAULT_EXECUTABLE_NAME);

  std::string_view name = boot->second;
  constexpr std::string_view device_prefix = "cdrom:";
  // The prefix match is case-sensitive. A path with another prefix keeps it and still goes through
  // the trimming below.
  if (name.size() > 5 && name.starts_with(device_prefix))
    name.remove_prefix(device_prefix.size());
  else
    WARNING_LOG("Unknown prefix in executable path: '{}'", name);

  while (!name.empty() && (name.front() == '\\' || name.front() == '/'))
    name.remove_prefix(1);

  // Without a ';' find gives npos, and substr then takes the whole name.
  return std::string(name.substr(0, name.find(';')));
}

u64 System::CalculateDiscHash(std::string_view executable_name, std::span<const u8> executable,
                              std::span<const u8> primary_volume_descriptor, u32 track_length_in_sectors)
{
  XXH64_state_t* state = XXH64_createState();
  XXH64_reset(state, 0);
  // The order of the updates is part of the result; changing it changes the hashes and the HASH-
  // IDs built from them.
  XXH64_update(state, executable_name.data(), executable_name.size());
  XXH64_update(state, executable.data(), executable.size());
  XXH64_update(state, primary_volume_descriptor.data(), primary_volume_descriptor.size());
  // Spelled out as little-endian bytes so that the hash does not depend on the host: 0x00012345 is
  // fed in as 45 23 01 00.
  const u8 length_bytes[4] = {static_cast<u8>(track_length_in_sectors),
                              static_cast<u8>(track_length_in_sectors >> 8),
                              static_cast<u8>(track_length_in_sectors >> 16),
                              static_cast<u8>(track_length_in_sectors >> 24)};
  XXH64_update(state, length_bytes, sizeof(length_bytes));
  const u64 hash = XXH64_digest(state);
  XXH64_freeState(state);
  DEV_LOG("Hash for '{}' - {:016X}", executable_name, hash);
  return hash;
}

std::string System::GetGameIdFromExecutable(std::string_view executable_name, u64 hash)
{
  std::string id;
  if (executable_name != DEFAULT_EXECUTABLE_NAME)
  {
    for (const char ch : GetExecutableFileName(executable_name))
    {
      if (ch == '.')
        continue;
      id.push_back((ch == '_') ? '-' : static_cast<char>((ch >= 'a' && ch <= 'z') ? (ch - 'a' + 'A') : ch));
    }
  }

  // The ID is empty here for PSX.EXE, and for a file name that is empty or made only of dots.
  if (id.empty())
    id = fmt::format("HASH-{:X}", hash);
  return id;
}

std::optional<DiscRegion> System::GetRegionForLicenseText(std::span<const u8> user_data)
{
  for (const LicenseText& license : s_license_texts)
  {
    // The size test keeps memcmp inside a short or empty buffer.
    if (user_data.size() >= license.text.size() &&
        std::memcmp(user_data.data(), license.text.data(), license.text.size()) == 0)
    {
      return license.region;
    }
  }
  return std::nullopt;
}

DiscRegion System::GetRegionForExecutableName(std::string_view executable_name)
{
  const std::string_view file_name = GetExecutableFileName(executable_name);
  // strncasecmp may read four characters below, and the view has no terminator to stop it.
  if (file_name.size() < 4)
    return DiscRegion::Other;

  for (const SerialPrefix& entry : s_serial_prefixes)
  {
    if (strncasecmp(file_name.data(), entry.prefix, 4) == 0)
      return entry.region;
  }
  return DiscRegion::Other;
}
