// Identifying a console disc from its SYSTEM.CNF, boot executable and licence sector.
#pragma once

#include "core/core_types.h"

#include "common/types.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace System {

inline constexpr std::string_view DEFAULT_EXECUTABLE_NAME = "PSX.EXE";

// SYSTEM.CNF as key/value pairs, in file order.
std::vector<std::pair<std::string, std::string>> ParseSystemCNF(std::string_view contents);

// The boot executable named by SYSTEM.CNF (without device prefix, leading separators and
// version suffix); PSX.EXE when the disc has no SYSTEM.CNF or it names no executable.
std::string GetExecutableNameFromSystemCNF(std::optional<std::string_view> system_cnf);

// XXH64 over the executable's name and bytes, the primary volume descriptor and the first
// track's length in sectors.
u64 CalculateDiscHash(std::string_view executable_name, std::span<const u8> executable,
                      std::span<const u8> primary_volume_descriptor, u32 track_length_in_sectors);

// Serial derived from the executable name (SLUS_005.94 gives SLUS-00594); HASH-{hash} for PSX.EXE.
std::string GetGameIdFromExecutable(std::string_view executable_name, u64 hash);

// Region from the licence text of the disc's licence sector, when it is one of the three known.
std::optional<DiscRegion> GetRegionForLicenseText(std::span<const u8> user_data);
// Region from the executable's file name prefix; Other when none matches.
DiscRegion GetRegionForExecutableName(std::string_view executable_name);

} // namespace System
