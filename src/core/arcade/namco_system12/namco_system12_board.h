// The running Namco System 12 board: sizes of its content and the entry points its files share.
#pragma once

#include "core/arcade/namco_system12.h"

namespace NamcoSystem12 {

inline constexpr u32 PROGRAM_ROM_SIZE = 0x400000;
inline constexpr u32 BANK_SIZE = 0x200000;
inline constexpr u32 SUB_ROM_SIZE = 0x80000;
inline constexpr u32 C352_ROM_SIZE = 0x1000000;

// The game's "machineConfig" property, else its hardware profile.
std::string GetMachineConfig(const ArcadeDatabase::GameEntry& game);

} // namespace NamcoSystem12
