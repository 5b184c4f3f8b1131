// The on-screen messages posted while it lives. Executables that use it link the recording posting
// functions (osd_recorder.cpp, target vorlax_test_osd_recorder) in place of the manager's.
#pragma once

#include "core/imgui_manager.h"

#include <string>
#include <vector>

namespace TestSupport {

struct OSDMessageRecord
{
  std::string key;
  std::string icon; // empty for messages without one
  std::string message;
  float duration_seconds;
};

// The latest 64 messages posted (oldest first); taking them empties the record.
std::vector<OSDMessageRecord> TakeOSDMessageRecords();

class OSDRecorder
{
public:
  OSDRecorder()
  {
    TakeOSDMessageRecords();
  }

  // Everything since construction or the last call.
  std::vector<OSDMessageRecord> TakeMessages() { return TakeOSDMessageRecords(); }
};

} // namespace TestSupport
