// Helpers of the ZN sound board tests: a sample ROM holding a looped sine, the board's output
// taken through the SPU hook, and its spectrum.
#pragma once

#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"

#include "core/arcade_boards.h"

#include "common/state_wrapper.h"

#include "support/spectrum.h"
#include "support/test_paths.h"
#include "support/zn_sound_samples.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace ArcadeTest {

using TestSupport::SINE_AMPLITUDE;
using TestSupport::SINE_LENGTH;
using TestSupport::SINE_OFFSET;
using TestSupport::SineSampleROM;
using TestSupport::Analyse;
using TestSupport::DecibelsBetween;
using TestSupport::Spectrum;

inline std::vector<u8> LoadSoundProgram(const std::string& name, size_t size)
{
  std::ifstream file(TestSupport::GuestProgramPath(name), std::ios::binary);
  std::vector<u8> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.empty() || bytes.size() > size)
    return {};
  bytes.resize(size, 0xFF);
  return bytes;
}

// Left channel of `frames` calls of the SPU's hook.
inline std::vector<s32> MixFrames(u32 frames)
{
  std::vector<s32> out;
  out.reserve(frames);
  for (u32 i = 0; i < frames; i++)
  {
    s32 left = 0, right = 0;
    SonyZN::MixSoundBoardAudio(&left, &right);
    out.push_back(left);
  }
  return out;
}

// A board's save-state section written into a buffer of its own size, and read back.
using BoardStateFunction = bool (*)(StateWrapper& sw);
inline std::vector<u8> SaveBoard(BoardStateFunction do_state)
{
  std::vector<u8> buffer(1 << 21);
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  if (!do_state(sw))
    return {};
  buffer.resize(sw.GetPosition());
  return buffer;
}
inline bool LoadBoard(BoardStateFunction do_state, std::vector<u8> buffer)
{
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
  return do_state(sw);
}

using TestSupport::Analyse;
using TestSupport::DecibelsBetween;
using TestSupport::Spectrum;

} // namespace ArcadeTest
