// Recording doubles of every board function the machine handlers call, installed in place of the
// boards' own for the life of a `BoardDoubles` object.
#pragma once

#include "core/arcade/board_entry_points.h"

#include <set>
#include <string>
#include <vector>

namespace ArcadeTest {

class BoardDoubles
{
public:
  BoardDoubles();
  ~BoardDoubles();

  BoardDoubles(const BoardDoubles&) = delete;
  BoardDoubles& operator=(const BoardDoubles&) = delete;

  // Entry-point names in call order ("sony_zn.load_bios", "konami.initialize_gq", ...).
  static std::vector<std::string>& Calls();
  // Calls of the loaders and BIOS readers: everything that would open a file.
  static size_t FileOpenCount();
  // The named entry points fail ("<name> failed.") from now on.
  static void Fail(std::string name);
  static void Succeed(std::string name);

  // What the doubles of the set-ups received.
  static u64 LastBIOSSize();
  static std::string LastPersistenceFolder();
  // Address of the first byte of the largest image the last set-up received.
  static const u8* LastContentData();

  // Board state the hooks report.
  static void SetGNetWaveFlashProgramming(bool programming);
  static void SetSystem10StateSize(const NamcoSystem10::StateSizeFacts& facts);
};

} // namespace ArcadeTest
