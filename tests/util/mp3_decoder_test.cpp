/*
 * Checks the public MP3 decoder from header parsing up to saved states. Streams are encoded by
 * lame while a test runs, then decoded frame by frame: each call gets the rest of the stream, and
 * its consumed count moves the position on. One test compares the samples with mpg123's, others
 * compare two runs of the same decoder, so a late start or a restored state must give exactly the
 * samples of an uninterrupted decode. The state tests read and patch the saved record at fixed
 * offsets, which therefore have to follow the decoder's record layout.
 */
#include "util/mp3_decoder.h"
#include "util/mp3_fixtures.h"

#include "support/allocation_counter.h"
#include "support/temp_dir.h"

#include "common/error.h"
#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using MP3Test::Signal;
using MP3Test::SignalKind;

// The record starts with the overlap and synthesis values at four bytes each, followed by the
// reservoir byte count and then the free-format frame size. Moving a field in the saved state
// means changing these offsets too.
constexpr size_t RESERVOIR_COUNT_OFFSET = MP3::Decoder::OVERLAP_VALUES * 4 + MP3::Decoder::SYNTH_VALUES * 4;
constexpr size_t FREE_FORMAT_OFFSET = RESERVOIR_COUNT_OFFSET + 4;

// Copies instead of casting the pointer, so p needs no alignment. The value is read in host byte
// order.
u32 ReadU32(const u8* p)
{
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}

// Frame offsets of a stream without free-format frames.
std::vector<size_t> FrameOffsets(std::span<const u8> stream)
{
  std::vector<size_t> offsets;
  MP3::FrameHeader header;
  size_t pos = 0;
  // A free-format header parses with frame_bytes 0, which would leave pos where it is, so the walk
  // ends there. It also ends at the first position that holds no header, without searching ahead.
  while (pos + 4 <= stream.size() && MP3::ParseHeader(&stream[pos], &header) && header.frame_bytes != 0)
  {
    offsets.push_back(pos);
    pos += header.frame_bytes;
  }
  return offsets;
}

class MP3StreamTest : public testing::Test
{
protected:
  std::vector<u8> Encode(const Signal& signal, const std::vector<std::string>& args)
  {
    std::vector<u8> mp3 = MP3Test::EncodeWithLame(m_dir.Path(), signal, args);
    // EXPECT rather than ASSERT, because gtest's fatal checks can only return from void functions.
    // A failed encode therefore reaches the caller as an empty vector.
    EXPECT_FALSE(mp3.empty()) << "lame failed";
    return mp3;
  }

  // A 44.1 kHz joint-stereo stream with block switching and a busy reservoir.
  std::vector<u8> MakeStereoStream()
  {
    // One second at 44100 Hz is about 38 frames of 1152 samples, which is what the tests asking
    // for more than 20 or 30 frames rely on.
    return Encode({44100, 2, 1.0, SignalKind::Clicks}, {"-b", "128", "-m", "j"});
  }

  TestSupport::TempDir m_dir;
};

// Sample counts must agree exactly, and the samples themselves may differ only by rounding-sized
// errors.
TEST_F(MP3StreamTest, LameStreamsDecodeWithinTheReferenceDecodersErrorBound)
{
  struct Case
  {
    const char* name;
    Signal signal;
    std::vector<std::string> args;
  };
  const Case cases[] = {
    {"MPEG-1 44.1 kHz joint stereo CBR", {44100, 2, 2.0, SignalKind::TonesAndNoise}, {"-b", "128", "-m", "j"}},
    {"MPEG-1 48 kHz stereo CBR", {48000, 2, 1.5, SignalKind::TonesAndNoise}, {"-b", "192", "-m", "s"}},
    {"MPEG-1 32 kHz mono CBR", {32000, 1, 1.5, SignalKind::TonesAndNoise}, {"-b", "64", "-m", "m"}},
    {"MPEG-1 44.1 kHz VBR", {44100, 2, 1.5, SignalKind::TonesAndNoise}, {"-V", "2"}},
    {"MPEG-1 free format", {44100, 2, 1.5, SignalKind::TonesAndNoise}, {"--freeformat", "-b", "200"}},
    {"MPEG-1 click train (short blocks)", {44100, 2, 1.5, SignalKind::Clicks}, {"-b", "128", "-m", "j"}},
    {"MPEG-2 22.05 kHz joint stereo", {22050, 2, 1.5, SignalKind::TonesAndNoise}, {"-b", "64", "-m", "j"}},
    {"MPEG-2 24 kHz stereo", {24000, 2, 1.5, SignalKind::TonesAndNoise}, {"-b", "64", "-m", "s"}},
    {"MPEG-2 16 kHz mono VBR", {16000, 1, 1.5, SignalKind::TonesAndNoise}, {"-V", "4", "-m", "m"}},
    {"MPEG-2 22.05 kHz click train", {22050, 1, 1.5, SignalKind::Clicks}, {"-b", "48", "-m", "m"}},
    {"MPEG-2.5 11.025 kHz mono", {11025, 1, 1.5, SignalKind::TonesAndNoise}, {"-b", "24", "-m", "m"}},
    {"MPEG-2.5 8 kHz joint stereo", {8000, 2, 1.5, SignalKind::TonesAndNoise}, {"-b", "16", "-m", "j"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // Pins the output rate to the input rate, since lame may pick a lower one by itself at low bit
    // rates. The option takes kHz, so 22050 becomes 22.050000.
    args.insert(args.end(), {"--resample", std::to_string(c.signal.rate / 1000.0)});
    const std::vector<u8> mp3 = Encode(c.signal, args);
    const MP3Test::Decoded ours = MP3Test::DecodeWithOurs(mp3);
    const MP3Test::Decoded ref = MP3Test::DecodeWithReference(mp3);
    // Decoding starts at the first frame, so no frame should refer to reservoir bytes that were
    // not seen.
    EXPECT_EQ(ours.silent_frames, 0u);
    EXPECT_EQ(ours.sample_rate, c.signal.rate);
    EXPECT_EQ(ours.channels, c.signal.channels);
    EXPECT_EQ(ref.channels, c.signal.channels);
    ASSERT_FALSE(ours.pcm.empty());
    // Fatal because the loop below indexes both vectors with one size; the check before it also
    // keeps the mean from dividing by zero.
    ASSERT_EQ(ours.pcm.size(), ref.pcm.size());

    double squares = 0.0;
    int peak = 0;
    for (size_t i = 0; i < ours.pcm.size(); i++)
    {
      // Both samples are promoted to int, so even a difference of 65535 does not overflow.
      const int diff = ours.pcm[i] - ref.pcm[i];
      squares += static_cast<double>(diff) * diff;
      peak = std::max(peak, std::abs(diff));
    }
    const double rms = std::sqrt(squares / ours.pcm.size()) / 32768.0;
    const double rms_dbfs = (rms > 0.0) ? 20.0 * std::log10(rms) : -std::numeric_limits<double>::infinity();
    // -90 dBFS is an RMS error of about 1.04 sixteen-bit steps (32768 * 10^-4.5). The peak limit
    // catches a short burst of error that the average over the whole stream would hide.
    EXPECT_LT(rms_dbfs, -90.0);
    EXPECT_LE(peak, 4);
  }
}

TEST(MP3HeaderTest, ParsesLayerThreeHeadersAndRefusesOthers)
{
  struct Case
  {
    std::array<u8, 4> bytes;
    bool valid;
    // The defaults let a refused header be listed with its bytes and false alone.
    MP3::Version version = MP3::Version::MPEG1;
    u32 sample_rate = 0;
    u32 kbps = 0;
    u32 frame_bytes = 0;
    MP3::ChannelMode mode = MP3::ChannelMode::Stereo;
    u8 mode_extension = 0;
    bool crc = false;
  };
  using enum MP3::Version;
  using enum MP3::ChannelMode;
  // Layer III frame lengths are 144 * bit rate / sample rate for MPEG-1 and 72 * bit rate / sample
  // rate for MPEG-2 and 2.5, rounded down, plus one byte when padded. For example 144 * 128000 /
  // 44100 = 417.96 gives 417, or 418 with padding, and 72 * 64000 / 22050 = 208.98 gives 208.
  const Case cases[] = {
    {{0xFF, 0xFB, 0x90, 0x64}, true, MPEG1, 44100, 128, 417, JointStereo, 2, false},
    {{0xFF, 0xFB, 0x92, 0x64}, true, MPEG1, 44100, 128, 418, JointStereo, 2, false},  // padding
    {{0xFF, 0xFA, 0xEA, 0x00}, true, MPEG1, 32000, 320, 1441, Stereo, 0, true},
    {{0xFF, 0xFB, 0x14, 0x80}, true, MPEG1, 48000, 32, 96, DualChannel, 0, false},
    {{0xFF, 0xF3, 0x80, 0xC4}, true, MPEG2, 22050, 64, 208, Mono, 0, false},
    {{0xFF, 0xE3, 0x28, 0x70}, true, MPEG25, 8000, 16, 144, JointStereo, 3, false},
    {{0xFF, 0xFB, 0x00, 0x00}, true, MPEG1, 44100, 0, 0, Stereo, 0, false},  // free format
    {{0xFF, 0xFD, 0x90, 0x64}, false},                                        // Layer II
    {{0xFF, 0xFF, 0x90, 0x64}, false},                                        // Layer I
    {{0xFF, 0xF9, 0x90, 0x64}, false},                                        // reserved layer
    {{0xFF, 0xEB, 0x90, 0x64}, false},                                        // reserved version
    {{0xFF, 0xFB, 0xF0, 0x64}, false},                                        // bad bit rate
    {{0xFF, 0xFB, 0x9C, 0x64}, false},                                        // reserved sample rate
    {{0xFE, 0xFB, 0x90, 0x64}, false},                                        // no sync
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.bytes[1]} << " " << int{c.bytes[2]} << " " << int{c.bytes[3]});
    MP3::FrameHeader h;
    ASSERT_EQ(MP3::ParseHeader(c.bytes.data(), &h), c.valid);
    if (!c.valid)
      continue;
    EXPECT_EQ(h.layer, 3);
    EXPECT_EQ(h.version, c.version);
    EXPECT_EQ(h.sample_rate, c.sample_rate);
    EXPECT_EQ(h.bitrate_kbps, c.kbps);
    // A kbps of 0 in the table doubles as the mark of a free-format row.
    EXPECT_EQ(h.free_format, c.kbps == 0);
    EXPECT_EQ(h.frame_bytes, c.frame_bytes);
    EXPECT_EQ(h.mode, c.mode);
    EXPECT_EQ(h.mode_extension, c.mode_extension);
    EXPECT_EQ(h.has_crc, c.crc);
    EXPECT_EQ(h.padding, (c.bytes[2] & 2) != 0);
  }
}

// Headers are written here as one number with the first stream byte on top. Fields that may change
// between frames of one stream must not break the match, while those that fix the stream's format
// must.
TEST(MP3HeaderTest, MatchRuleComparesVersionLayerRateAndFreeFormat)
{
  const u32 base = 0xFFFB9064;
  EXPECT_TRUE(MP3::HeadersMatch(base, 0xFFFBA2C4));   // bit rate, padding, mode differ
  EXPECT_TRUE(MP3::HeadersMatch(base, 0xFFFA9064));   // check word present
  EXPECT_FALSE(MP3::HeadersMatch(base, 0xFFFB9464));  // sample rate
  EXPECT_FALSE(MP3::HeadersMatch(base, 0xFFF39064));  // version
  EXPECT_FALSE(MP3::HeadersMatch(base, 0xFFFD9064));  // layer
  EXPECT_FALSE(MP3::HeadersMatch(base, 0xFFFB0064));  // free format against a bit rate
  // Two free-format headers match each other; these differ in the padding bit only.
  EXPECT_TRUE(MP3::HeadersMatch(0xFFFB0064, 0xFFFB02C4));
}

TEST_F(MP3StreamTest, FrameSearchSkipsJunkFalseSyncsAndOtherLayers)
{
  const std::vector<u8> stream = MakeStereoStream();
  const std::vector<size_t> frames = FrameOffsets(stream);
  ASSERT_GT(frames.size(), 4u);
  // The first frame starts at offset 0, so the second offset is also its length.
  const u32 first_length = static_cast<u32>(frames[1]);

  // Junk with a Layer II header and a Layer III false sync whose frame ends in more junk.
  std::vector<u8> junk(700, 0x00);
  const u8 layer2[4] = {0xFF, 0xFD, 0x90, 0x64};
  // This header announces 417 bytes, so its successor would have to sit at 517, which is still
  // inside the 700 bytes of junk and holds zeros.
  const u8 false_sync[4] = {0xFF, 0xFB, 0x90, 0x64};
  std::memcpy(&junk[10], layer2, 4);
  std::memcpy(&junk[100], false_sync, 4);
  std::vector<u8> buffer = junk;
  buffer.insert(buffer.end(), stream.begin(), stream.end());

  // FindHeader accepts the false sync at 100, as it passes over the Layer II header but does not
  // look for a following frame. Rejecting the false sync is left to DecodeFrame below.
  EXPECT_EQ(MP3::FindHeader(buffer), std::optional<size_t>(100));
  EXPECT_EQ(MP3::FindHeader(std::span<const u8>(junk).first(50)), std::nullopt);

  MP3::Decoder decoder;
  std::vector<s16> pcm(MP3::MAX_OUTPUT_SAMPLES);
  const MP3::Decoder::Result r = decoder.DecodeFrame(buffer, pcm.data());
  // The count includes the skipped junk, so a caller advancing by it lands on the second real
  // frame.
  EXPECT_EQ(r.consumed, junk.size() + first_length);
  EXPECT_EQ(r.samples, 1152u);
  EXPECT_EQ(r.channels, 2u);
  EXPECT_EQ(r.sample_rate, 44100u);
}

TEST_F(MP3StreamTest, TruncatedFrameIsNotConsumed)
{
  const std::vector<u8> stream = MakeStereoStream();
  const std::vector<size_t> frames = FrameOffsets(stream);
  ASSERT_GT(frames.size(), 3u);
  std::vector<s16> pcm(MP3::MAX_OUTPUT_SAMPLES);

  MP3::Decoder decoder;
  // Two whole frames and the first 100 bytes of the third. Frames of this 128 kbps stream are 417
  // or 418 bytes long, so the third is cut short.
  const std::span<const u8> two_and_a_bit(stream.data(), frames[2] + 100);
  MP3::Decoder::Result r = decoder.DecodeFrame(two_and_a_bit, pcm.data());
  EXPECT_EQ(r.consumed, frames[1]);
  r = decoder.DecodeFrame(two_and_a_bit.subspan(frames[1]), pcm.data());
  EXPECT_EQ(r.consumed, frames[2] - frames[1]);
  r = decoder.DecodeFrame(two_and_a_bit.subspan(frames[2]), pcm.data());
  // Zero consumed leaves the partial frame with the caller, who can offer it again once more bytes
  // have arrived. Empty input gives the same answer.
  EXPECT_EQ(r.consumed, 0u);
  EXPECT_EQ(r.samples, 0u);
  EXPECT_EQ(decoder.DecodeFrame({}, pcm.data()).consumed, 0u);
}

TEST_F(MP3StreamTest, FreeFormatSizeIsFoundAndKept)
{
  const std::vector<u8> stream = Encode({44100, 2, 0.5, SignalKind::TonesAndNoise}, {"--freeformat", "-b", "256"});
  MP3::FrameHeader first;
  ASSERT_TRUE(MP3::ParseHeader(stream.data(), &first));
  ASSERT_TRUE(first.free_format);
  // The search starts after the first header, or it would find that one again. The four skipped
  // bytes are added back to get the frame's length.
  const std::optional<size_t> second = MP3::FindHeader(std::span<const u8>(stream).subspan(4));
  ASSERT_TRUE(second.has_value());
  const u32 first_length = static_cast<u32>(*second + 4);

  MP3::Decoder decoder;
  std::vector<s16> pcm(MP3::MAX_OUTPUT_SAMPLES);
  MP3::Decoder::Result r = decoder.DecodeFrame(stream, pcm.data());
  EXPECT_EQ(r.consumed, first_length);
  EXPECT_EQ(r.samples, 1152u);
  std::array<u8, MP3::Decoder::STATE_SIZE> record;
  decoder.SaveState(record);
  // The kept size excludes the padding byte, because padding varies from frame to frame; each
  // frame's own padding bit is added to it, as next_length does below.
  EXPECT_EQ(ReadU32(&record[FREE_FORMAT_OFFSET]), first_length - (first.padding ? 1 : 0));

  // A lone frame with no header after it takes the kept size.
  MP3::FrameHeader next;
  ASSERT_TRUE(MP3::ParseHeader(&stream[first_length], &next));
  const u32 next_length = ReadU32(&record[FREE_FORMAT_OFFSET]) + (next.padding ? 1 : 0);
  r = decoder.DecodeFrame(std::span<const u8>(stream).subspan(first_length, next_length), pcm.data());
  EXPECT_EQ(r.consumed, next_length);

  // Without a kept size a lone free-format frame cannot be measured.
  MP3::Decoder fresh;
  EXPECT_EQ(fresh.DecodeFrame(std::span<const u8>(stream).first(first_length), pcm.data()).consumed, 0u);
}

TEST_F(MP3StreamTest, FramesReachingBeforeTheReservoirAreSilentThenOutputJoinsTheWholeDecode)
{
  const std::vector<u8> stream = MakeStereoStream();
  const std::vector<size_t> frames = FrameOffsets(stream);
  ASSERT_GT(frames.size(), 20u);
  std::vector<s16> pcm(MP3::MAX_OUTPUT_SAMPLES);

  std::vector<std::vector<s16>> whole;
  MP3::Decoder full;
  for (size_t pos = 0; pos < stream.size();)
  {
    const MP3::Decoder::Result r = full.DecodeFrame(std::span<const u8>(stream).subspan(pos), pcm.data());
    ASSERT_GT(r.consumed, 0u);
    // A call that yields no samples still adds an empty entry, so whole[n] stays in step with
    // frames[n].
    whole.emplace_back(pcm.begin(), pcm.begin() + r.samples * r.channels);
    pos += r.consumed;
  }

  // Starts at the third frame with an empty reservoir. Frames whose data begins in earlier, unseen
  // frames are consumed but give no samples until enough bytes have been gathered.
  MP3::Decoder late;
  size_t frame = 2;
  size_t silent = 0;
  for (; frame < frames.size(); frame++)
  {
    const MP3::Decoder::Result r = late.DecodeFrame(std::span<const u8>(stream).subspan(frames[frame]), pcm.data());
    ASSERT_GT(r.consumed, 0u);
    if (r.samples != 0)
      break;
    silent++;
  }
  EXPECT_GT(silent, 0u) << "the stream should reach back into the reservoir";
  // Makes sure that enough frames remain for the comparison to mean something.
  ASSERT_LT(frame + 10, frames.size());
  // The first decoded frame still overlaps silence; from the next one on the decodes agree.
  for (frame++; frame < frames.size(); frame++)
  {
    const MP3::Decoder::Result r = late.DecodeFrame(std::span<const u8>(stream).subspan(frames[frame]), pcm.data());
    // Checked first because pcm is reused between calls; after a shorter result its tail would
    // still hold old samples.
    ASSERT_EQ(r.samples * r.channels, whole[frame].size());
    ASSERT_TRUE(std::equal(whole[frame].begin(), whole[frame].end(), pcm.begin())) << "frame " << frame;
  }
}

TEST_F(MP3StreamTest, RestoredStateContinuesBitIdentically)
{
  const std::vector<u8> stream = MakeStereoStream();
  const std::vector<size_t> frames = FrameOffsets(stream);
  ASSERT_GT(frames.size(), 30u);
  auto decode_frames = [&](MP3::Decoder& decoder, size_t first, size_t count) {
    std::vector<s16> out;
    std::vector<s16> pcm(MP3::MAX_OUTPUT_SAMPLES);
    for (size_t f = first; f < first + count; f++)
    {
      const MP3::Decoder::Result r = decoder.DecodeFrame(std::span<const u8>(stream).subspan(frames[f]), pcm.data());
      out.insert(out.end(), pcm.begin(), pcm.begin() + r.samples * r.channels);
    }
    return out;
  };

  MP3::Decoder original;
  decode_frames(original, 0, 12);
  std::array<u8, MP3::Decoder::STATE_SIZE> record;
  original.SaveState(record);
  // An empty reservoir would let the test pass without proving that its bytes are saved.
  EXPECT_GT(ReadU32(&record[RESERVOIR_COUNT_OFFSET]), 0u);
  // The original goes on from the very point of the save, frames 12 to 29, and sets the samples
  // that each restored decoder must repeat.
  const std::vector<s16> expected = decode_frames(original, 12, 18);

  MP3::Decoder restored;
  ASSERT_TRUE(restored.LoadState(record, nullptr));
  EXPECT_EQ(decode_frames(restored, 12, 18), expected);

  // The same record through a save state.
  std::vector<u8> state(MP3::Decoder::STATE_SIZE);
  MP3::Decoder source;
  ASSERT_TRUE(source.LoadState(record, nullptr));
  StateWrapper writer(state.data(), state.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(source.DoState(writer));
  MP3::Decoder loaded;
  StateWrapper reader(state.data(), state.size(), StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(loaded.DoState(reader));
  EXPECT_EQ(decode_frames(loaded, 12, 18), expected);
}

TEST_F(MP3StreamTest, DecodingAllocatesNothing)
{
  const std::vector<u8> stream = MakeStereoStream();
  MP3::Decoder decoder;
  std::vector<s16> pcm(MP3::MAX_OUTPUT_SAMPLES);
  u32 frames = 0;
  // Taken after the decoder and the buffer exist, so the difference covers the decode loop alone.
  const u64 before = TestSupport::g_allocation_count;
  for (size_t pos = 0; pos < stream.size(); frames++)
  {
    const u32 consumed = decoder.DecodeFrame(std::span<const u8>(stream).subspan(pos), pcm.data()).consumed;
    if (consumed == 0)
      break;
    pos += consumed;
  }
  EXPECT_EQ(TestSupport::g_allocation_count - before, 0u);
  // Guards against a loop that stops early and so has nothing to count.
  EXPECT_GT(frames, 30u);
}

TEST_F(MP3StreamTest, DamagedStatesAreRefusedAndResetClearsTheRecord)
{
  const std::vector<u8> stream = MakeStereoStream();
  MP3::Decoder decoder;
  std::vector<s16> pcm(MP3::MAX_OUTPUT_SAMPLES);
  // Decoding one frame first gives the decoder a state of its own, against which a partly applied
  // load would show.
  decoder.DecodeFrame(stream, pcm.data());
  std::array<u8, MP3::Decoder::STATE_SIZE> before;
  decoder.SaveState(before);

  struct Case
  {
    const char* name;
    size_t offset;
    u32 value;
    size_t size;
  };
  const Case cases[] = {
    {"reservoir count 512", RESERVOIR_COUNT_OFFSET, 512, MP3::Decoder::STATE_SIZE},
    {"free-format size beyond the largest frame", FREE_FORMAT_OFFSET, MP3::MAX_FRAME_BYTES + 1,
     MP3::Decoder::STATE_SIZE},
    {"truncated", RESERVOIR_COUNT_OFFSET, 0, MP3::Decoder::STATE_SIZE - 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Zeros are a valid state, the same one Reset leaves, so the patched field or the short length
    // is the only reason to refuse.
    std::array<u8, MP3::Decoder::STATE_SIZE> record{};
    std::memcpy(&record[c.offset], &c.value, 4);
    Error error;
    EXPECT_FALSE(decoder.LoadState(std::span<const u8>(record).first(c.size), &error));
    EXPECT_FALSE(error.GetDescription().empty());
    std::array<u8, MP3::Decoder::STATE_SIZE> after;
    decoder.SaveState(after);
    // A refused load must leave the decoder exactly as it was, so the input has to be checked
    // before any member is changed.
    EXPECT_EQ(after, before);
  }

  // The largest permitted values are themselves accepted. Loading them also gives the Reset below
  // nonzero fields to clear.
  std::array<u8, MP3::Decoder::STATE_SIZE> limits{};
  const u32 most_reservoir = MP3::MAX_RESERVOIR_BYTES;
  const u32 most_free_format = MP3::MAX_FRAME_BYTES;
  std::memcpy(&limits[RESERVOIR_COUNT_OFFSET], &most_reservoir, 4);
  std::memcpy(&limits[FREE_FORMAT_OFFSET], &most_free_format, 4);
  EXPECT_TRUE(decoder.LoadState(limits, nullptr));

  decoder.Reset();
  std::array<u8, MP3::Decoder::STATE_SIZE> cleared;
  decoder.SaveState(cleared);
  EXPECT_EQ(cleared, (std::array<u8, MP3::Decoder::STATE_SIZE>{}));
}

} // namespace
