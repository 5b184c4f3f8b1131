// Recording doubles of the ZN daughterboards and drives: while one lives, the makers' set-ups
// start and stop these instead of the boards, and every call is written down in order.
#pragma once

#include "core/arcade/sony_zn/sony_zn_setup.h"

#include <set>
#include <string>
#include <vector>

namespace ArcadeTest {

class RecordingDaughterboards
{
public:
  RecordingDaughterboards();
  ~RecordingDaughterboards();
  RecordingDaughterboards(const RecordingDaughterboards&) = delete;
  RecordingDaughterboards& operator=(const RecordingDaughterboards&) = delete;

  static const char* Name(SonyZN::Daughterboard board);

  // "stop QSound", "start QSound(262144,4194304)": the board's name, and for a start the sizes of
  // the images (or the disk path) it was given.
  std::vector<std::string> calls;
  // Boards whose start fails, with "<name> refused.".
  std::set<SonyZN::Daughterboard> refusing;
  // Started and not stopped since.
  std::set<SonyZN::Daughterboard> running;

private:
  SonyZN::DaughterboardEntryPoints m_saved;
};

} // namespace ArcadeTest
