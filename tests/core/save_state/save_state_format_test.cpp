// The state file: header bytes, every compression mode, the reader's limits and versions.
#include "core/save_state.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <zstd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Lets unique_ptr close the stream on every way out of a test. unique_ptr does not call its
// deleter on null, so a failed tmpfile() never reaches fclose.
struct FileCloser
{
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Returns a temporary file that holds the bytes and is positioned at its start, where the reader
// expects the header. The file disappears when the handle closes it.
File MemoryFile(const std::vector<u8>& bytes)
{
  File fp(std::tmpfile());
  if (!bytes.empty())
    std::fwrite(bytes.data(), bytes.size(), 1, fp.get());
  std::rewind(fp.get());
  return fp;
}

// Takes the length from the end position, then reads from the start. The seek also makes the
// switch from writing to reading valid on the same stream. The caller keeps ownership of it.
std::vector<u8> FileBytes(std::FILE* fp)
{
  std::fseek(fp, 0, SEEK_END);
  std::vector<u8> bytes(static_cast<size_t>(std::ftell(fp)));
  std::rewind(fp);
  if (!bytes.empty())
  {
    EXPECT_EQ(std::fread(bytes.data(), bytes.size(), 1, fp), 1u);
  }
  return bytes;
}

// The content depends on the two sizes alone, so a second call with the same sizes gives an equal
// buffer to compare with. A screenshot size of 0 gives no pixels, and 16 gives 16 x 16 = 256.
SaveStateBuffer MakeBuffer(u32 data_size, u32 screenshot_size = 0)
{
  SaveStateBuffer buffer;
  buffer.media_path = "/discs/game.cue";
  buffer.media_subimage_index = 2;
  buffer.state_data.resize(data_size + 16); // capacity beyond what is in use is not written
  // i * 7 repeats every 256 bytes in its low byte, and i >> 9 alters the pattern every 512 bytes.
  // Byte 600 is 4200 ^ 1 = 0x1069, stored as 0x69.
  for (u32 i = 0; i < data_size; i++)
    buffer.state_data[i] = static_cast<u8>((i * 7) ^ (i >> 9));
  buffer.state_size = data_size;
  std::vector<u32> pixels(screenshot_size * screenshot_size);
  // Each of a pixel's four bytes steps at its own rate, so swapped bytes show up: pixel 3 is
  // 0x0306090C.
  for (size_t i = 0; i < pixels.size(); i++)
    pixels[i] = static_cast<u32>(i * 0x01020304u);
  buffer.screenshot.SetPixels(screenshot_size, screenshot_size, std::move(pixels));
  return buffer;
}

// Goes through the real writer and returns the whole file. The check is an EXPECT because gtest's
// ASSERT macros need a function that returns void, so after a failed write the bytes so far are
// still returned.
std::vector<u8> WriteToBytes(const SaveStateBuffer& buffer, SaveStateCompressionMode mode)
{
  File fp(std::tmpfile());
  Error error;
  EXPECT_TRUE(System::WriteSaveStateBufferToFile(buffer, fp.get(), &error, mode)) << error.GetDescription();
  return FileBytes(fp.get());
}

// Copies the header out, so the vector needs no particular alignment. It must hold at least
// sizeof(SaveStateHeader) bytes, which is not checked here.
SaveStateHeader HeaderOf(const std::vector<u8>& bytes)
{
  SaveStateHeader header;
  std::memcpy(&header, bytes.data(), sizeof(header));
  return header;
}

// Overwrites the header in place and leaves the sections behind it alone, so a test can make the
// header disagree with its payload.
void PutHeader(std::vector<u8>& bytes, const SaveStateHeader& header)
{
  std::memcpy(bytes.data(), &header, sizeof(header));
}

// Reads everything; the error text on failure, empty on success.
std::string ReadAll(const std::vector<u8>& bytes, SaveStateBuffer* out = nullptr)
{
  SaveStateBuffer buffer;
  File fp = MemoryFile(bytes);
  Error error;
  if (!System::ReadSaveStateFileHeader(out ? out : &buffer, fp.get(), &error, true, true, true))
    return std::string(error.GetDescription());
  return {};
}

TEST(SaveStateFormat, HeaderBytesOfAConsoleState)
{
  const std::vector<u8> bytes = WriteToBytes(MakeBuffer(100), SaveStateCompressionMode::Uncompressed);
  // Header, media path, then data, with no gap and no terminator after the path. The data
  // therefore starts at 216 + 15 = 231, the value expected at offset 212.
  ASSERT_EQ(bytes.size(), 216u + 15u + 100u);
  const u8 expected_start[] = {'Q', 'B', 'S', 'T', 73, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(bytes.data(), expected_start, sizeof(expected_start)));

  // Reads by raw file offset instead of through SaveStateHeader. If a field of the struct moved,
  // the writer and HeaderOf would still agree with each other, and these offsets would catch it.
  const auto word = [&bytes](size_t offset) {
    u32 value;
    std::memcpy(&value, &bytes[offset], 4);
    return value;
  };
  EXPECT_EQ(word(168), 15u);       // media length
  EXPECT_EQ(word(172), 216u);      // media offset
  EXPECT_EQ(word(176), 2u);        // sub-image
  EXPECT_EQ(word(184), 0u);        // no screenshot
  EXPECT_EQ(word(196), 0u);
  EXPECT_EQ(word(200), 0u);        // data stored raw
  EXPECT_EQ(word(204), 100u);
  EXPECT_EQ(word(208), 100u);
  EXPECT_EQ(word(212), 231u);
  EXPECT_EQ(0, std::memcmp(&bytes[216], "/discs/game.cue", 15));

  // MakeBuffer has also set a media path here, but for an arcade state the media section carries
  // the metadata: its length is 3, not 15.
  SaveStateBuffer arcade = MakeBuffer(8);
  arcade.arcade = true;
  arcade.arcade_metadata = {1, 2, 3};
  const std::vector<u8> arcade_bytes = WriteToBytes(arcade, SaveStateCompressionMode::Uncompressed);
  EXPECT_EQ(0, std::memcmp(arcade_bytes.data(), "VXAS", 4));
  EXPECT_EQ(HeaderOf(arcade_bytes).media_length, 3u);
}

TEST(SaveStateFormat, EveryCompressionModeRoundTrips)
{
  struct Case
  {
    SaveStateCompressionMode mode;
    SaveStateCompressionType type;
  };
  // The three levels of a method share one type in the header, which is all the reader gets to
  // choose a decoder by.
  for (const Case c : {Case{SaveStateCompressionMode::Uncompressed, SaveStateCompressionType::None},
                       Case{SaveStateCompressionMode::DeflateLow, SaveStateCompressionType::Deflate},
                       Case{SaveStateCompressionMode::DeflateDefault, SaveStateCompressionType::Deflate},
                       Case{SaveStateCompressionMode::DeflateHigh, SaveStateCompressionType::Deflate},
                       Case{SaveStateCompressionMode::ZstLow, SaveStateCompressionType::Zstandard},
                       Case{SaveStateCompressionMode::ZstDefault, SaveStateCompressionType::Zstandard},
                       Case{SaveStateCompressionMode::ZstHigh, SaveStateCompressionType::Zstandard}})
  {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const SaveStateBuffer original = MakeBuffer(70000, 16);
    const std::vector<u8> bytes = WriteToBytes(original, c.mode);
    const SaveStateHeader header = HeaderOf(bytes);
    EXPECT_EQ(header.data_compression, static_cast<u32>(c.type));
    EXPECT_EQ(header.screenshot_compression, static_cast<u32>(c.type));
    // The stored size is pinned for raw data alone, since compressed sizes can change with the
    // compression library.
    if (c.type == SaveStateCompressionType::None)
    {
      EXPECT_EQ(header.data_compressed_size, 70000u);
    }

    SaveStateBuffer read;
    ASSERT_EQ(ReadAll(bytes, &read), "");
    EXPECT_EQ(read.media_path, original.media_path);
    EXPECT_EQ(read.media_subimage_index, 2u);
    // Has to stop the test on a mismatch, because the memcmp below reads 70000 bytes from the
    // result.
    ASSERT_EQ(read.state_size, 70000u);
    EXPECT_EQ(0, std::memcmp(read.state_data.data(), original.state_data.data(), 70000));
    EXPECT_EQ(read.screenshot.GetPixels(), original.screenshot.GetPixels());
  }

  Error error;
  SaveStateCompressionType type;
  File fp(std::tmpfile());
  const u8 byte = 0;
  // Count has no method behind it. The call reports failure by returning 0 bytes, with the same
  // text the reader gives for an unknown kind in the header.
  EXPECT_EQ(System::CompressAndWriteStateData(fp.get(), std::span<const u8>(&byte, 1),
                                              SaveStateCompressionMode::Count, &type, &error),
            0u);
  EXPECT_EQ(error.GetDescription(), "Unknown method.");
}

TEST(SaveStateFormat, StretchesOfOneByteRoundTripAsStandardZstdFrames)
{
  // Runs of one byte, aligned and not, next to other runs and to data that does not repeat, and a short tail.
  constexpr size_t BLOCK = 128 * 1024;
  // The zeros fill exactly three blocks, and the mixed data ends 777 bytes past a block boundary,
  // at 525065. The 0xFF run from there covers just one whole aligned block, and the second run of
  // zeros, from 787214 to 918286, covers none.
  std::vector<u8> data;
  data.insert(data.end(), 3 * BLOCK, 0x00);
  for (u32 i = 0; i < BLOCK + 777; i++)
    data.push_back(static_cast<u8>((i * 13) ^ (i >> 7)));
  data.insert(data.end(), 2 * BLOCK + 5, 0xFF);
  data.insert(data.end(), BLOCK, 0x00);
  data.insert(data.end(), 1000, 0x5A);
  data.push_back(0x01);

  SaveStateBuffer original;
  original.state_data = DynamicHeapArray<u8>(std::span<const u8>(data));
  original.state_size = data.size();
  for (const SaveStateCompressionMode mode : {SaveStateCompressionMode::ZstLow, SaveStateCompressionMode::ZstDefault,
                                              SaveStateCompressionMode::ZstHigh})
  {
    SCOPED_TRACE(static_cast<int>(mode));
    const std::vector<u8> bytes = WriteToBytes(original, mode);
    const SaveStateHeader header = HeaderOf(bytes);

    // The stored section is a zstd stream any decoder reads.
    const u8* stored = bytes.data() + header.data_offset;
    std::vector<u8> decoded(data.size());
    // Decodes with the library directly, so a layout that just our own reader understood would
    // fail. ZSTD_decompress accepts several frames in a row but needs their exact total size, so
    // this checks data_compressed_size too.
    EXPECT_EQ(ZSTD_decompress(decoded.data(), decoded.size(), stored, header.data_compressed_size), data.size());
    EXPECT_EQ(decoded, data);

    // Read into a buffer that still holds a larger block of an earlier state.
    SaveStateBuffer read;
    // The 0xEE fill exposes a reader that skips writing runs of zeros in the belief that the
    // memory is already clear, or that takes the size from the old block.
    read.state_data = DynamicHeapArray<u8>(std::vector<u8>(data.size() + 4096, 0xEE));
    File fp = MemoryFile(bytes);
    Error error;
    ASSERT_TRUE(System::ReadSaveStateFileHeader(&read, fp.get(), &error, true, true, true)) << error.GetDescription();
    ASSERT_EQ(read.state_size, data.size());
    EXPECT_EQ(0, std::memcmp(read.state_data.data(), data.data(), data.size()));
  }
}

TEST(SaveStateFormat, TitleAndSerialFieldsReadUpToTheirFirstZero)
{
  std::vector<u8> bytes = WriteToBytes(MakeBuffer(4), SaveStateCompressionMode::Uncompressed);
  SaveStateHeader header = HeaderOf(bytes);
  std::memset(header.title, 'T', sizeof(header.title)); // no terminator at all
  // Ten characters, the zero and "junk" make 15 bytes, so the literal's own terminator is not
  // copied.
  std::memcpy(header.serial, "ABCD-00001\0junk", 15);
  PutHeader(bytes, header);
  SaveStateBuffer read;
  ASSERT_EQ(ReadAll(bytes, &read), "");
  EXPECT_EQ(read.title, std::string(128, 'T'));
  EXPECT_EQ(read.serial, "ABCD-00001");
}

TEST(SaveStateFormat, ReaderLimitsAndVersions)
{
  const std::vector<u8> good = WriteToBytes(MakeBuffer(64), SaveStateCompressionMode::Uncompressed);
  const std::string corrupted = "Save state header is corrupted.";
  struct Case
  {
    const char* name;
    void (*change)(SaveStateHeader& h);
    std::string error;
  };
  // The unchanged file is 216 + 15 + 64 = 295 bytes long and its data ends at the last byte, so a
  // stored size of 65 already runs past the end. Each limit is tested one step beyond the accepted
  // value, such as 33554433 for 32 MiB.
  const Case cases[] = {
    {"version 41", [](SaveStateHeader& h) { h.version = 41; },
     "Save state is incompatible: minimum version is 42 but state is version 41."},
    {"version 42", [](SaveStateHeader& h) { h.version = 42; }, ""},
    {"version 73", [](SaveStateHeader& h) { h.version = 73; }, ""},
    {"version 74", [](SaveStateHeader& h) { h.version = 74; },
     "Save state is incompatible: maximum version is 73 but state is version 74."},
    {"bad magic", [](SaveStateHeader& h) { h.magic = 0x12345678; }, "File is not a save state."},
    {"width 32768", [](SaveStateHeader& h) { h.screenshot_width = 32768; }, corrupted},
    {"height 32768", [](SaveStateHeader& h) { h.screenshot_height = 32768; }, corrupted},
    {"data 33554433", [](SaveStateHeader& h) { h.data_uncompressed_size = 33554433; }, corrupted},
    {"empty data", [](SaveStateHeader& h) { h.data_uncompressed_size = 0; }, corrupted},
    {"data past the end", [](SaveStateHeader& h) { h.data_compressed_size = 65; }, corrupted},
    {"raw data longer than stored", [](SaveStateHeader& h) { h.data_uncompressed_size = 65; }, corrupted},
    {"media past the end", [](SaveStateHeader& h) { h.media_offset = 0xFFFFFFF0u; }, corrupted},
    {"kind 3", [](SaveStateHeader& h) { h.data_compression = 3; }, "Unknown method."},
    {"4 GiB screenshot before v69",
     [](SaveStateHeader& h) {
       h.version = 68;
       // 32767 x 32767 pixels of 4 bytes are 4294705156 bytes, which still fits in 32 bits, so the
       // refusal cannot depend on an overflow.
       h.screenshot_width = 32767;
       h.screenshot_height = 32767;
     },
     corrupted},
    {"4 GiB zstd screenshot",
     [](SaveStateHeader& h) {
       h.screenshot_width = 32767;
       h.screenshot_height = 32767;
       h.screenshot_compression = 2;
       // Eight bytes at 216 lie inside the file, on the media path, so the section's bounds are
       // fine and the claimed dimensions are what must be refused.
       h.screenshot_size = 8;
       h.screenshot_offset = 216;
     },
     corrupted},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that one change does not carry over into the next.
    std::vector<u8> bytes = good;
    SaveStateHeader header = HeaderOf(bytes);
    c.change(header);
    PutHeader(bytes, header);
    EXPECT_EQ(ReadAll(bytes), c.error);
  }
}

TEST(SaveStateFormat, SizesAtTheLimitsAreAccepted)
{
  // 32 MiB of zeros compress to little; 32767 wide by 1 high stays small too.
  SaveStateBuffer buffer;
  buffer.state_data.resize(33554433);
  std::memset(buffer.state_data.data(), 0, buffer.state_data.size());
  // Exactly 32 MiB is in use, the largest size accepted. The array is one byte longer, which must
  // not count.
  buffer.state_size = 33554432;
  buffer.screenshot.SetPixels(32767, 1, std::vector<u32>(32767, 0xFF00FF00u));
  std::vector<u8> bytes = WriteToBytes(buffer, SaveStateCompressionMode::ZstLow);
  SaveStateBuffer read;
  ASSERT_EQ(ReadAll(bytes, &read), "");
  EXPECT_EQ(read.state_size, 33554432u);
  EXPECT_EQ(read.screenshot.GetPixels(), buffer.screenshot.GetPixels());

  // A long console media path is fine where it lies in the file; arcade metadata is capped.
  SaveStateBuffer media = MakeBuffer(8);
  // Longer than the 65536 bytes allowed for arcade metadata, so one cap shared by both kinds would
  // fail here.
  media.media_path.assign(70000, 'm');
  SaveStateBuffer media_read;
  ASSERT_EQ(ReadAll(WriteToBytes(media, SaveStateCompressionMode::Uncompressed), &media_read), "");
  EXPECT_EQ(media_read.media_path.size(), 70000u);
  SaveStateBuffer arcade = MakeBuffer(8);
  arcade.arcade = true;
  arcade.arcade_metadata.assign(65536, 1);
  EXPECT_EQ(ReadAll(WriteToBytes(arcade, SaveStateCompressionMode::Uncompressed)), "");
  // The writer accepts this length, as WriteToBytes expects success, so the limit is the reader's.
  arcade.arcade_metadata.assign(65537, 1);
  EXPECT_EQ(ReadAll(WriteToBytes(arcade, SaveStateCompressionMode::Uncompressed)), "Save state header is corrupted.");
}

TEST(SaveStateFormat, Version68ScreenshotIsRawWhateverItsFieldsSay)
{
  std::vector<u8> bytes = WriteToBytes(MakeBuffer(8, 4), SaveStateCompressionMode::Uncompressed);
  SaveStateHeader header = HeaderOf(bytes);
  header.version = 68;
  // Both values are false for the 4 x 4 raw pixels in the file, which take 64 bytes. A reader that
  // used them would try to decode zstd or stop after one byte.
  header.screenshot_compression = 2;
  header.screenshot_size = 1;
  PutHeader(bytes, header);
  SaveStateBuffer read;
  ASSERT_EQ(ReadAll(bytes, &read), "");
  EXPECT_EQ(read.screenshot.GetPixels(), MakeBuffer(8, 4).screenshot.GetPixels());
}

TEST(SaveStateFormat, ShortOrPaddedCompressedSections)
{
  // Deflate with trailing bytes inside its stored size loads; zstd that decodes short fails.
  std::vector<u8> deflate = WriteToBytes(MakeBuffer(5000), SaveStateCompressionMode::DeflateLow);
  SaveStateHeader header = HeaderOf(deflate);
  // The data is the last section, so bytes appended to the file extend it once the stored size
  // grows by 3. A deflate stream marks its own end, which leaves them unread.
  deflate.insert(deflate.end(), {0xAA, 0xBB, 0xCC});
  header.data_compressed_size += 3;
  PutHeader(deflate, header);
  EXPECT_EQ(ReadAll(deflate), "");

  std::vector<u8> zstd = WriteToBytes(MakeBuffer(5000), SaveStateCompressionMode::ZstLow);
  header = HeaderOf(zstd);
  // The stored bytes stay intact and decode without an error, so the shortfall shows up in the
  // decoded count alone.
  header.data_uncompressed_size = 5001;
  PutHeader(zstd, header);
  EXPECT_EQ(ReadAll(zstd), "Only decompressed 5000 of 5001 bytes");
}

TEST(SaveStateFormat, AHugeScreenshotHeaderIsRefusedWithoutAllocating)
{
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's reservations exceed any small address-space limit";
#else
  // 32767 x 32767 pixels stored raw (version 68) or as 8 zstd bytes: 4 GiB each if trusted.
  std::vector<u8> raw = WriteToBytes(MakeBuffer(8), SaveStateCompressionMode::Uncompressed);
  std::vector<u8> zstd = raw;
  SaveStateHeader header = HeaderOf(raw);
  header.version = 68;
  header.screenshot_width = header.screenshot_height = 32767;
  PutHeader(raw, header);
  // The same header continues with its huge dimensions, now as a version whose screenshot fields
  // count.
  header.version = 73;
  header.screenshot_compression = 2;
  header.screenshot_size = 8;
  header.screenshot_offset = 216;
  PutHeader(zstd, header);

  // The address-space limit applies to a whole process, and a lowered hard limit cannot normally
  // be raised again, so a child takes it and the other tests keep their memory. Both files are
  // built before the fork.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0)
  {
    // 256 MiB as soft and hard limit, far below the 4 GiB of pixels: a reader that allocated them
    // first could not succeed.
    const rlimit limit = {256u << 20, 256u << 20};
    setrlimit(RLIMIT_AS, &limit);
    const bool refused = ReadAll(raw) == "Save state header is corrupted." &&
                         ReadAll(zstd) == "Save state header is corrupted.";
    // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent, and
    // keeps the child from running on into the remaining tests.
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit code means something only after a normal exit, so a child killed by a signal fails
  // the first half.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
}

} // namespace
