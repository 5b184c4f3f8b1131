// The Konami GV BIOS loader of the synthetic sets: member "999a01.7e" of "konamigv.zip" checked
// against the SHA-1 the test gives, since a synthetic BIOS cannot carry the real chip's.
#pragma once

#include "core/arcade/arcade_database.h"
#include "core/arcade/konami/konami_bios.h"

#include <optional>
#include <string>
#include <string_view>

namespace TestSupport {

inline constexpr const char* GV_BIOS_MEMBER = "999a01.7e";

inline std::string& SyntheticGVBIOSSHA1()
{
  static std::string sha1;
  return sha1;
}

// Takes the place of `BIOS::LoadKonamiGVBIOS` in the board entry points.
inline std::optional<BIOS::Image> LoadSyntheticGVBIOS(std::string_view folder, Error* error)
{
  ArcadeDatabase::ROMEntry member;
  member.name = GV_BIOS_MEMBER;
  member.sha1 = SyntheticGVBIOSSHA1();
  member.size = BIOS::BIOS_SIZE;
  return BIOS::LoadKonamiGVBIOSMember(folder, member, error);
}

} // namespace TestSupport
