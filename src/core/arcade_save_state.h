// Arcade saves of a set: the "*.sav" files the machine handlers write for it.
#pragma once

#include "common/types.h"

#include <string>
#include <string_view>
#include <vector>

class Error;

namespace ArcadeSaveState {

struct SaveEntry
{
  std::string path;
  s64 timestamp = 0;
  // -1 resume save, 0 named save, above 0 a slot.
  s32 slot = 0;
  std::string name;
  // Another save of the set has the same non-zero slot.
  bool duplicate = false;
};

// The set's saves, slots first, then by slot number, then by time.
std::vector<SaveEntry> GetSaveList(std::string_view serial);
// Rewrites an existing save under another slot or name.
bool RewriteSave(std::string_view path, s32 new_slot, std::string_view new_name, Error* error);

} // namespace ArcadeSaveState
