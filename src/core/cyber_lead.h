// The Namco Cyber Lead cabinet: which sets run in it and whether its LED board is running.
#pragma once

#include "common/types.h"

#include <string_view>

namespace CyberLead {

// 0: the set has no Cyber Lead cabinet; 1: its I/O board is the Cyber Lead board; 2: it is marked
// Cyber Lead compatible.
u8 GetCabinetSupport(std::string_view set_name);
// Set while a System 10 or System 12 board runs the LED board and publishes its cabinet.
bool IsLEDBoardActive();
void SetLEDBoardActive(bool active);

} // namespace CyberLead
