// The Konami GV game table, built once from the arcade database, and the boot content check.
#pragma once

#include "core/arcade/konami/konami.h"

#include <span>
#include <string>
#include <string_view>

namespace Konami {

// One GV game; the texts are views into the database records, which live as long as the program.
struct GVGameDefinition
{
  std::string_view setName;
  std::string_view title;
  std::string_view hardwareProfile;
  std::string_view discName;
  std::string_view discSHA1;
};

// The table in database order; empty until the first content preparation filled it.
std::span<const GVGameDefinition> GetGVGameDefinitions();

// The table is filled once per process; tests start again from an unfilled table.
void ResetGVGameDefinitionsForTest();

} // namespace Konami
