#pragma once

#include "common/types.h"

namespace QtTestSupport {
// How often the base settings layer was committed so far.
u32 GetBaseSettingCommitCount();
// While set, each commit also schedules the real save of the base settings file.
void SetCommitsQueueSettingsSave(bool enabled);
} // namespace QtTestSupport
