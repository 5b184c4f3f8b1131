/*
 * Saves and loads values through a wrapper around a byte buffer, whose mode decides whether a call
 * copies the variable into the buffer or the buffer into the variable. One sequence of calls thus
 * serves both directions, and the order must match between saving and loading. The tests pin the
 * byte layout, what an overrun leaves behind, the copying of large blocks, the checks on stored
 * texts and the logging of a wrong marker. Once an overrun has set the error, it stays set and
 * later calls no longer move the position.
 */
#include "common/log.h"
#include "common/small_string.h"
#include "common/state_wrapper.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 VERSION = 73;

struct Machine
{
  u8 byte = 0;
  u16 word = 0;
  u32 dword = 0;
  u64 qword = 0;
  s32 signed_value = 0;
  bool flag = false;
  std::array<u8, 5> bytes{};
  std::array<u16, 3> words{};
  std::string text;
  SmallString small_text;

  // Serves writing and reading alike, so the order of the calls is the layout of the data. A wrong
  // marker ends it before any member is touched.
  bool DoState(StateWrapper& sw)
  {
    if (!sw.DoMarker("Machine"))
      return false;
    sw.DoByte(&byte);
    sw.DoWord(&word);
    sw.Do(&dword);
    sw.DoQWord(&qword);
    sw.Do(&signed_value);
    sw.DoBool(&flag);
    sw.DoByteArray(bytes.data(), bytes.size());
    sw.DoWordArray(words.data(), words.size());
    sw.DoString(&text);
    sw.DoSmallString(&small_text);
    // Errors stick, so one check after the last call covers all of them.
    return !sw.HasError();
  }
};

} // namespace

TEST(StateWrapper, EveryTypeRoundTripsInLittleEndianLayout)
{
  Machine saved;
  // The bytes within each larger value differ, so a wrong byte order shows in the layout check.
  saved.byte = 0x12;
  saved.word = 0x3456;
  saved.dword = 0x789ABCDE;
  saved.qword = 0x0102030405060708ull;
  saved.signed_value = -2;
  saved.flag = true;
  saved.bytes = {1, 2, 3, 4, 5};
  saved.words = {0x1111, 0x2222, 0x3333};
  saved.text = "hello";
  saved.small_text = "world";

  // The fill value reveals a write past the end of the state.
  std::vector<u8> buffer(256, 0xCC);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, VERSION);
  ASSERT_TRUE(saved.DoState(writer));

  // Marker: length then letters; every value follows without padding.
  const std::vector<u8> expected_start = {7, 0, 0, 0, 'M', 'a', 'c', 'h', 'i', 'n', 'e', 0x12, 0x56, 0x34,
                                          0xDE, 0xBC, 0x9A, 0x78, 8, 7, 6, 5, 4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF, 1};
  EXPECT_EQ(std::vector<u8>(buffer.begin(), buffer.begin() + expected_start.size()), expected_start);
  // The marker takes 4 + 7 = 11 bytes and each text 4 + 5; the total is 60.
  const u64 size = 11 + 1 + 2 + 4 + 8 + 4 + 1 + 5 + 6 + (4 + 5) + (4 + 5);
  EXPECT_EQ(writer.GetPosition(), size);
  EXPECT_TRUE(std::all_of(buffer.begin() + size, buffer.end(), [](u8 b) { return b == 0xCC; }));

  Machine loaded;
  // The reader gets only the bytes written, so reading one too many would raise an error.
  StateWrapper reader(buffer.data(), size, StateWrapper::Mode::Read, VERSION);
  ASSERT_TRUE(loaded.DoState(reader));
  EXPECT_EQ(reader.GetVersion(), VERSION);
  EXPECT_EQ(loaded.byte, saved.byte);
  EXPECT_EQ(loaded.word, saved.word);
  EXPECT_EQ(loaded.dword, saved.dword);
  EXPECT_EQ(loaded.qword, saved.qword);
  EXPECT_EQ(loaded.signed_value, saved.signed_value);
  EXPECT_EQ(loaded.flag, saved.flag);
  EXPECT_EQ(loaded.bytes, saved.bytes);
  EXPECT_EQ(loaded.words, saved.words);
  EXPECT_EQ(loaded.text, saved.text);
  EXPECT_EQ(loaded.small_text.view(), saved.small_text.view());
  EXPECT_EQ(reader.GetPosition(), size);
}

TEST(StateWrapper, WriteOverrunIsStickyAndWritesNothing)
{
  std::array<u8, 7> buffer{};
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, VERSION);
  u32 value = 0xAABBCCDD;
  sw.Do(&value);
  ASSERT_FALSE(sw.HasError());

  sw.Do(&value); // 3 bytes left
  EXPECT_TRUE(sw.HasError());
  // A value that does not fit is not written in part: the position stays behind the first one.
  EXPECT_EQ(sw.GetPosition(), 4u);
  EXPECT_EQ(buffer[4], 0);

  u8 small = 1;
  sw.DoByte(&small); // would fit, but the error is sticky
  EXPECT_EQ(sw.GetPosition(), 4u);
  EXPECT_EQ(buffer[4], 0);
}

TEST(StateWrapper, ArrayWriteOverrunWritesTheWholeElementsThatFit)
{
  std::array<u8, 7> buffer{};
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, VERSION);
  // Seven bytes hold three whole elements, 6 bytes. The last byte stays 0 instead of taking half
  // of the fourth element.
  std::array<u16, 5> words = {0x0201, 0x0403, 0x0605, 0x0807, 0x0A09};
  sw.DoWordArray(words.data(), words.size());
  EXPECT_TRUE(sw.HasError());
  EXPECT_EQ(sw.GetPosition(), 6u);
  EXPECT_EQ(buffer, (std::array<u8, 7>{1, 2, 3, 4, 5, 6, 0}));
}

TEST(StateWrapper, StreamedBlocksRoundTripAtEveryAlignmentWithoutTouchingTheirNeighbours)
{
  // Blocks from the size where the copy changes method, after a prefix that shifts them off every alignment.
  constexpr u8 GUARD = 0xA5;
  constexpr StateWrapper::BlockCopy STREAMING = StateWrapper::BlockCopy::Streaming;
  for (const size_t size : {STREAMING_COPY_THRESHOLD - 1, STREAMING_COPY_THRESHOLD, STREAMING_COPY_THRESHOLD + 1,
                            STREAMING_COPY_THRESHOLD + 63, 3 * STREAMING_COPY_THRESHOLD + 17})
  {
    for (const size_t shift : {0u, 1u, 7u, 15u, 33u})
    {
      SCOPED_TRACE(testing::Message() << "size " << size << " shift " << shift);
      std::vector<u8> machine(shift + size + 64, GUARD);
      // The product alone repeats every 256 bytes; the shifted index changes the pattern every
      // 2048, so a chunk copied to the wrong place is noticed. Index 1 gives 131, index 2048 gives
      // 1.
      for (size_t i = 0; i < size; i++)
        machine[shift + i] = static_cast<u8>((i * 131) ^ (i >> 11));

      std::vector<u8> buffer(shift + size + 64, GUARD);
      StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, VERSION, STREAMING);
      // Skipping moves the position without writing, so the guard bytes in front stay.
      writer.SkipBytes(shift);
      writer.DoBytes(machine.data() + shift, size);
      ASSERT_FALSE(writer.HasError());
      EXPECT_EQ(writer.GetPosition(), shift + size);
      // Both vectors have `shift` guard bytes in front and 64 behind, so this comparison covers
      // the block and its neighbours.
      EXPECT_EQ(buffer, machine);

      // The extra 3 bytes give the destination another offset than the source, so the two are not
      // aligned alike.
      std::vector<u8> restored(shift + 3 + size + 64, GUARD);
      StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, VERSION, STREAMING);
      reader.SkipBytes(shift);
      reader.DoBytes(restored.data() + shift + 3, size);
      ASSERT_FALSE(reader.HasError());
      EXPECT_TRUE(std::all_of(restored.begin(), restored.begin() + shift + 3, [](u8 b) { return b == GUARD; }));
      EXPECT_TRUE(std::equal(restored.begin() + shift + 3, restored.begin() + shift + 3 + size, machine.begin() + shift));
      EXPECT_TRUE(std::all_of(restored.begin() + shift + 3 + size, restored.end(), [](u8 b) { return b == GUARD; }));
    }
  }
}

TEST(StateWrapper, ReadOverrunGivesZeros)
{
  std::array<u8, 7> buffer;
  buffer.fill(0xFF);
  {
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, VERSION);
    u32 value = 1;
    // The first read fills the value with ones, so the 0 after the second must come from the
    // overrun and not from an untouched variable.
    sw.Do(&value);
    sw.Do(&value); // 3 bytes left
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(sw.HasError());
    bool flag = true;
    // One byte would still fit, but after the error a read yields false and the position stays at
    // 4.
    sw.DoBool(&flag);
    EXPECT_FALSE(flag);
    EXPECT_EQ(sw.GetPosition(), 4u);
  }
  {
    // Arrays keep the elements read before the overrun; blocks are zeroed whole.
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, VERSION);
    // The fill shows that the last two elements are set to zero and not merely skipped.
    std::array<u16, 5> words;
    words.fill(0x1234);
    sw.DoWordArray(words.data(), words.size());
    EXPECT_EQ(words, (std::array<u16, 5>{0xFFFF, 0xFFFF, 0xFFFF, 0, 0}));

    StateWrapper block_sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, VERSION);
    std::array<u8, 8> bytes;
    bytes.fill(0x55);
    // 8 bytes wanted and 7 present: none of the 7 is kept.
    block_sw.DoBytes(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, (std::array<u8, 8>{}));
  }
}

TEST(StateWrapper, StoredTextsAreCheckedAndCutAtZero)
{
  struct Case
  {
    std::vector<u8> stored;
    bool error;
    std::string expected; // what both string kinds hold afterwards
  };
  // A stored text is a 4-byte length followed by its characters. The first row has length 5 with a
  // zero after "ab", so the rest is cut. On an error the string keeps its old content, unlike
  // numbers, which become zero.
  const Case cases[] = {
    {{5, 0, 0, 0, 'a', 'b', 0, 'c', 'd'}, false, "ab"},
    {{0, 0, 0, 0}, false, ""},
    {{9, 0, 0, 0, 'a', 'b'}, true, "unchanged"}, // length beyond the buffer
    {{2, 0}, true, "unchanged"},                // length itself cut off
  };
  for (const Case& c : cases)
  {
    std::vector<u8> buffer = c.stored;
    std::string text = "unchanged";
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, VERSION);
    sw.DoString(&text);
    EXPECT_EQ(sw.HasError(), c.error);
    EXPECT_EQ(text, c.expected);

    SmallString small("unchanged");
    // A wrapper of its own, since the first has already moved on or failed.
    StateWrapper small_sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, VERSION);
    small_sw.DoSmallString(&small);
    EXPECT_EQ(small_sw.HasError(), c.error);
    EXPECT_EQ(small.view(), c.expected);
  }
}

TEST(StateWrapper, MarkerMismatchIsLoggedWithoutError)
{
  std::array<u8, 32> buffer{};
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, VERSION);
  std::string_view name = "GPU";
  // Writes the same form as a marker: 4 bytes of length and 3 letters, 7 bytes in all.
  writer.Do(&name);

  // Started after the writing, so only the entries of the read are counted.
  TestSupport::LogRecorder log;
  StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, VERSION);
  EXPECT_FALSE(reader.DoMarker("CDROM"));
  EXPECT_FALSE(reader.HasError());
  // The marker found is consumed even though it does not match, which is also why the message
  // names offset 7.
  EXPECT_EQ(reader.GetPosition(), 7u);
  ASSERT_EQ(log.Entries().size(), 1u);
  const TestSupport::LogRecorder::Entry& entry = log.Entries()[0];
  EXPECT_EQ(entry.level, LOGLEVEL::Error);
  EXPECT_EQ(entry.channel, "StateWrapper");
  EXPECT_EQ(entry.function, "DoMarker");
  EXPECT_EQ(entry.message, "Marker mismatch at offset 7: found 'GPU' expected 'CDROM'");

  // The first reader is past the marker, so a second one starts at the front.
  StateWrapper again(buffer.data(), buffer.size(), StateWrapper::Mode::Read, VERSION);
  EXPECT_TRUE(again.DoMarker("GPU"));
}
