// Whether a System 10 or System 12 board runs the Cyber Lead LED board, for the presentation code.
#pragma once

#include "common/types.h"

namespace CyberLead {

// Set while a System 10 or System 12 board runs the LED board and publishes its cabinet.
bool IsLEDBoardActive();
void SetLEDBoardActive(bool active);

} // namespace CyberLead
