#pragma once

#include "common/types.h"

namespace QtTestSupport {
// How often the base settings layer was committed so far.
u32 GetBaseSettingCommitCount();
} // namespace QtTestSupport
