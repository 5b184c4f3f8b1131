// Controller-port save-state section: the machines have no console controllers or memory
// cards, so the section is a fixed "nothing connected" record, and stored records of older
// layouts are read past without using them.
#pragma once

#include "common/types.h"

class StateWrapper;

namespace Pad {

bool DoState(StateWrapper& sw);

} // namespace Pad
