// MP3 streams, optionally after a restored decoder state: the first byte's bit 0 says whether a state
// record of the decoder's size comes first. A buffer is decoded frame by frame, at most
// MAX_FRAMES_PER_INPUT frames; a state the decoder saves must load back. With VORLAX_FUZZ_SEED_DIR set,
// lame streams are written there first, cut into pieces of that many frames, each after the state the
// frames before it left.
#include "util/mp3_decoder.h"
#include "util/mp3_fixtures.h"

#include "support/temp_dir.h"

#include "common/file_system.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The decoder carries nothing from frame to frame but its state record, which a restored input sets
// directly: later frames of a long input reach nothing the first few and a state do not.
constexpr u32 MAX_FRAMES_PER_INPUT = 4;

void WriteSeed(const std::string& path, bool with_state, std::span<const u8> state, std::span<const u8> stream)
{
  std::vector<u8> seed = {static_cast<u8>(with_state ? 1 : 0)};
  seed.insert(seed.end(), state.begin(), state.end());
  seed.insert(seed.end(), stream.begin(), stream.end());
  FileSystem::WriteBinaryFile(path.c_str(), seed.data(), seed.size(), nullptr);
}

void WriteSeeds(const char* folder)
{
  FileSystem::CreateDirectory(folder, true, nullptr);
  struct Seed
  {
    const char* name;
    MP3Test::Signal signal;
    std::vector<std::string> args;
  };
  const Seed seeds[] = {
    {"mpeg1_joint_clicks", {44100, 2, 0.2, MP3Test::SignalKind::Clicks}, {"-b", "128", "-m", "j"}},
    {"mpeg1_free_format", {32000, 2, 0.2, MP3Test::SignalKind::TonesAndNoise}, {"--freeformat", "-b", "160"}},
    {"mpeg2_mono", {22050, 1, 0.3, MP3Test::SignalKind::TonesAndNoise}, {"-b", "32", "-m", "m"}},
    {"mpeg25_stereo", {8000, 2, 0.5, MP3Test::SignalKind::Clicks}, {"-b", "16", "-m", "s"}},
  };
  TestSupport::TempDir dir;
  for (const Seed& s : seeds)
  {
    const std::vector<u8> stream = MP3Test::EncodeWithLame(dir.Path(), s.signal, s.args);
    if (stream.empty())
      continue;
    MP3::Decoder decoder;
    std::vector<s16> pcm(MP3::MAX_OUTPUT_SAMPLES);
    std::array<u8, MP3::Decoder::STATE_SIZE> state;
    size_t pos = 0;
    for (u32 piece = 0; pos < stream.size(); piece++)
    {
      decoder.SaveState(state);
      const size_t start = pos;
      for (u32 frame = 0; frame < MAX_FRAMES_PER_INPUT && pos < stream.size(); frame++)
      {
        const u32 consumed = decoder.DecodeFrame(std::span<const u8>(stream).subspan(pos), pcm.data()).consumed;
        if (consumed == 0)
        {
          pos = stream.size();
          break;
        }
        pos += consumed;
      }
      WriteSeed(std::string(folder) + "/" + s.name + "_" + std::to_string(piece), piece != 0,
                piece != 0 ? std::span<const u8>(state) : std::span<const u8>(),
                std::span<const u8>(stream).subspan(start, pos - start));
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  if (const char* folder = std::getenv("VORLAX_FUZZ_SEED_DIR"); folder && *folder)
    WriteSeeds(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  std::span<const u8> input(data + 1, size - 1);
  static MP3::Decoder decoder;
  decoder.Reset();
  if (data[0] & 1)
  {
    if (!decoder.LoadState(input, nullptr))
      return 0;
    input = input.subspan(MP3::Decoder::STATE_SIZE);
  }

  std::array<s16, MP3::MAX_OUTPUT_SAMPLES> pcm;
  for (u32 frame = 0; frame < MAX_FRAMES_PER_INPUT; frame++)
  {
    const MP3::Decoder::Result r = decoder.DecodeFrame(input, pcm.data());
    if (r.consumed == 0)
      break;
    if (r.consumed > input.size() || (r.samples != 0 && r.samples != 576 && r.samples != 1152))
      std::abort();
    input = input.subspan(r.consumed);
  }

  std::array<u8, MP3::Decoder::STATE_SIZE> state;
  decoder.SaveState(state);
  if (!decoder.LoadState(state, nullptr))
    std::abort();
  return 0;
}
