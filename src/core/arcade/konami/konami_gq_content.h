// The Konami GQ game table, built once from the arcade database, and the boot content check.
#pragma once

#include "core/arcade/konami/konami.h"

#include <span>
#include <string_view>

namespace Konami {

// One GQ game; the texts are views into the database records, which live as long as the program.
struct GQGameDefinition
{
  std::string_view canonicalSet;
  std::string_view title;
  std::string_view hardwareProfile;
  std::string_view diskName;
  std::string_view diskSha1;
};

// The table in database order; empty until the first content preparation filled it.
std::span<const GQGameDefinition> GetGQGameDefinitions();

// The table is filled once per process; tests start again from an unfilled table.
void ResetGQGameDefinitionsForTest();

} // namespace Konami
