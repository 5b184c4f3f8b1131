// The game database: one entry per arcade game of the arcade database, found by set name, and
// what an entry says about the settings of its game.
#pragma once

#include "common/types.h"

#include <span>
#include <string>
#include <string_view>

struct Settings;

namespace GameDatabase {

struct Entry
{
  std::string serial; // the set name
  std::string title;

  // Warns about PGXP options the game does not need; the settings are left as they are.
  void ApplySettings(Settings& settings, bool display_osd_messages) const;
};

// Builds the view on first use; a failed load is not tried again.
void EnsureLoaded();
// Every entry in the arcade database's order; entries never move once loaded.
std::span<const Entry> GetEntries();
// Exact, case-sensitive; null for an empty or unknown serial.
const Entry* GetEntryForSerial(std::string_view serial);
// The serial's entry, else the one named "HASH-{:X}" after the hash.
const Entry* GetEntryForSerialOrHash(std::string_view serial, u64 hash);

// Forgets the view so the next use loads it again.
void ResetForTest();

} // namespace GameDatabase
