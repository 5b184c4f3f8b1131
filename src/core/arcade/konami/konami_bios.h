// The Konami GV BIOS load with the member definition as an argument: `BIOS::LoadKonamiGVBIOS`
// passes the board's own member, tests a member of their own making.
#pragma once

#include "core/arcade/arcade_database.h"
#include "core/bios.h"

#include <optional>
#include <string_view>

class Error;

namespace BIOS {

std::optional<Image> LoadKonamiGVBIOSMember(std::string_view folder, const ArcadeDatabase::ROMEntry& member,
                                            Error* error);

} // namespace BIOS
