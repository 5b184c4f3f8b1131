// The Konami GQ board record: the game it runs, its firmware and sound ROMs and its hard disk.
// Present between a successful start-up and the shutdown; the cabinet is the process-wide
// `g_gq_cabinet` (cabinet_latches.h), which the input layer writes.
#pragma once

#include "common/types.h"

#include <optional>
#include <string>
#include <vector>

namespace Konami {

struct GQGameDefinition;

struct GQBoardState
{
  const GQGameDefinition* definition = nullptr;
  std::string canonicalSet;
  std::string title;
  std::string hardwareProfile;
  std::vector<u8> biosImage; // 0x80000 bytes
  std::vector<u8> soundProgram;
  std::vector<u8> pcmSamples;
  std::string chdPath;
  bool dispatchActive = false;
};

extern std::optional<GQBoardState> g_gq_board;

} // namespace Konami
