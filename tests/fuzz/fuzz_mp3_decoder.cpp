// MP3 streams, optionally after a restored decoder state: the first byte's bit 0 says whether a state
// record of the decoder's size comes first. Every buffer is decoded frame by frame to its end; a state
// the decoder saves must load back. With VORLAX_FUZZ_SEED_DIR set, lame streams are written there first.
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
    WriteSeed(std::string(folder) + "/" + s.name, false, {}, stream);

    // The state after the first half of the stream, then the second half.
    MP3::Decoder decoder;
    std::vector<s16> pcm(MP3::MAX_OUTPUT_SAMPLES);
    size_t pos = 0;
    while (pos < stream.size() / 2)
    {
      const u32 consumed = decoder.DecodeFrame(std::span<const u8>(stream).subspan(pos), pcm.data()).consumed;
      if (consumed == 0)
        break;
      pos += consumed;
    }
    std::array<u8, MP3::Decoder::STATE_SIZE> state;
    decoder.SaveState(state);
    WriteSeed(std::string(folder) + "/" + s.name + "_restored", true, state, std::span<const u8>(stream).subspan(pos));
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
  for (;;)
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
