// The ATAPI CD-ROM drive of a System 10 board, driven through the board's EXP3 registers and DMA
// channel 5 over discs made here: an ISO 9660 data track, a raw Mode 2 track and an audio track, as a
// cue sheet with its files and as a CHD.
#include "core/arcade/atapi_cdrom.h"
#include "core/arcade/namco_system10/namco_system10_runtime.h"
#include "core/arcade_boards.h"
#include "core/cdrom/cd_image.h"
#include "core/dma.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "util/cd_sector.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/state_wrapper.h"

#include "drive_test_util.h"
#include "core/arcade/namco_system10/namco_system10_fixture.h"
#include "support/chd_writer.h"
#include "support/cpu_clock.h"
#include "support/cpu_harness.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

using Arcade::Namco::System10MEMNContent;
using NamcoSystem10::NANDDevice;

namespace {

// The two seconds before LBA 0. Positions in this code count from the start of the lead-in, so
// position = LBA + 150; mixing the two shifts a read by 150 sectors.
constexpr u32 LEAD_IN = 150;
// 12 bytes of sync, 4 of header and 2,336 of body, or 2,352 bytes of samples on an audio track.
constexpr u32 RAW = 2352;
constexpr u32 DATA = 2048;
constexpr u32 MODE2_SECTORS = 8; // Form 2 at odd sectors of the track
constexpr u32 AUDIO_SECTORS = 4;
// Start of the task file in EXP3. The registers lie two bytes apart, so STATUS, index 7, is at
// 0x1C000E.
constexpr u32 EXP3_ATAPI = 0x1C0000;

// Register indices of the task file.
constexpr u32 DATA_PORT = 0, ERROR_REG = 1, FEATURES = 1, REASON = 2, SECTOR_NUMBER = 3, BYTE_COUNT_LOW = 4,
              BYTE_COUNT_HIGH = 5, DRIVE_SELECT = 6, STATUS = 7, COMMAND = 7;

using Packet = std::array<u8, 12>;

// Bytes not listed stay zero. Each value is cut to its low eight bits, which lets the callers pass
// a shifted LBA without masking it. The list must not be longer than 12.
Packet MakePacket(std::initializer_list<u32> bytes)
{
  Packet packet = {};
  u32 i = 0;
  for (const u32 b : bytes)
    packet[i++] = static_cast<u8>(b);
  return packet;
}

// READ (10), with LBA and count big-endian: LBA 0x12345 becomes the bytes 00 01 23 45.
Packet Read10(u32 lba, u32 count)
{
  return MakePacket({0x28, 0, lba >> 24, lba >> 16, lba >> 8, lba, 0, count >> 8, count});
}

// READ CD. Unlike READ (10) it has a 24-bit count, and byte 9 selects which fields of the sector
// are returned.
Packet ReadCD(u32 lba, u32 count, u8 flags)
{
  return MakePacket({0xBE, 0, lba >> 24, lba >> 16, lba >> 8, lba, count >> 16, count >> 8, count, flags});
}

// Depends on sector and offset, so data from the wrong place shows up. j * 7 alone repeats every
// 256 bytes, and the j >> 8 term breaks that; for position 151 and offset 0 the result is 4681 &
// 0xFF = 0x49.
u8 PatternByte(u32 position, u32 j)
{
  return static_cast<u8>(position * 31 + j * 7 + (j >> 8));
}

// Fills the first 16 bytes: sync, the address in BCD and the mode. Position 166 (LBA 16) is 2 * 75
// + 16, so its address bytes are 00 02 16.
void PutHeader(u8* sector, u32 position, u8 mode)
{
  CDSector::WriteSync(sector);
  const CDImage::Position p = CDImage::Position::FromLBA(position);
  sector[12] = CDImage::BinaryToBCD(p.minute);
  sector[13] = CDImage::BinaryToBCD(p.second);
  sector[14] = CDImage::BinaryToBCD(p.frame);
  sector[15] = mode;
}

// A raw Mode 2 sector with a patterned body (EDC area included) and a data or Form 2 subheader.
std::vector<u8> Mode2Sector(u32 position, bool form2)
{
  std::vector<u8> sector(RAW);
  for (u32 j = 16; j < RAW; j++)
    sector[j] = PatternByte(position, j);
  PutHeader(sector.data(), position, 2);
  // Bit 0x20 of the third byte marks Form 2 and 0x08 marks data. The four bytes are stored twice
  // in a row, as CD-ROM XA requires, and replace the pattern there.
  const u8 subheader[4] = {1, 0, static_cast<u8>(form2 ? 0x28 : 0x08), 0};
  std::memcpy(&sector[16], subheader, 4);
  std::memcpy(&sector[20], subheader, 4);
  return sector;
}

// Samples fill the whole sector, so there is no sync or mode byte to recognise it by.
std::vector<u8> AudioSector(u32 position)
{
  std::vector<u8> sector(RAW);
  for (u32 j = 0; j < RAW; j++)
    sector[j] = PatternByte(position, j);
  return sector;
}

// A failed ASSERT leaves just this helper; the caller carries on with the test marked as failed.
void WriteFile(const std::string& path, const std::vector<u8>& bytes)
{
  ASSERT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), bytes.data(), bytes.size(), nullptr)) << path;
}

// An ISO 9660 image holding one patterned file, made by xorriso.
std::vector<u8> MakeISO()
{
  TestSupport::TempDir dir;
  const std::string tree = dir.File("tree");
  FileSystem::CreateDirectory(tree.c_str(), false, nullptr);
  std::vector<u8> file(160 * 1024);
  // 2,048 * 13 is a multiple of 256, so without the i >> 11 term every sector of the file would
  // hold the same bytes and a read of the wrong one would pass.
  for (size_t i = 0; i < file.size(); i++)
    file[i] = static_cast<u8>(i * 13 + (i >> 11));
  WriteFile(tree + "/DATA.BIN", file);
  const std::string iso = dir.File("disc.iso");
  const std::string command =
    fmt::format("{} -as mkisofs -quiet -no-pad -o '{}' '{}' >/dev/null 2>&1", XORRISO_PROGRAM, iso, tree);
  // EXPECT rather than ASSERT because the function returns a value; if the image cannot be read
  // the result is empty.
  EXPECT_EQ(std::system(command.c_str()), 0);
  const auto bytes = FileSystem::ReadBinaryFile(iso.c_str(), nullptr);
  return bytes ? std::vector<u8>(bytes->begin(), bytes->end()) : std::vector<u8>();
}

const std::vector<u8>& ISO()
{
  // Built on first use and kept for the rest of the run, so the external program is started once.
  static const std::vector<u8> iso = MakeISO();
  return iso;
}

u32 ISOSectors()
{
  return static_cast<u32>(ISO().size() / DATA);
}

// A disc of three tracks: Mode 1 (the ISO), raw Mode 2, audio.
struct Disc
{
  // Both the source of the disc files and the reference for what the drive must return. The
  // positions include the lead-in.
  std::string path;
  std::array<u32, 3> track_start; // disc positions
  // The position after the last sector, lead-in included, so the last LBA is lba_count - 151.
  u32 lba_count;
  bool reader_rebuilds_mode1; // the cue reader hands over whole sectors with EDC/ECC

  // The raw sector the drive shows at a disc position.
  std::vector<u8> RawSector(u32 position) const
  {
    // The tracks are tried from the last to the first, so reaching the end means track 1. The
    // position must lie in a stored track: one in a gap would index past the end of the ISO.
    if (position >= track_start[2])
      return AudioSector(position);
    // Parity counts from the start of the track, not of the disc: its first sector is Form 1, the
    // next Form 2.
    if (position >= track_start[1])
      return Mode2Sector(position, ((position - track_start[1]) & 1) != 0);
    std::vector<u8> sector(RAW, 0);
    std::memcpy(&sector[16], &ISO()[static_cast<size_t>(position - track_start[0]) * DATA], DATA);
    // A reader that hands over cooked data leaves the error correction bytes zero, while the cue
    // reader computes them. The expected sector has to follow whichever reader is in use.
    if (reader_rebuilds_mode1)
      CDSector::BuildMode1Sector(sector.data(), position);
    else
      PutHeader(sector.data(), position, 1);
    return sector;
  }
};

// Track 1 follows the lead-in; `gap` unstored sectors come before track 2.
Disc LayOutDisc(std::string path, bool reader_rebuilds_mode1, u32 gap)
{
  Disc disc;
  disc.path = std::move(path);
  disc.reader_rebuilds_mode1 = reader_rebuilds_mode1;
  disc.track_start[0] = LEAD_IN;
  // With no gap track 2 follows the ISO directly. With a gap of 150 its first sector has LBA
  // ISOSectors() + 150.
  disc.track_start[1] = LEAD_IN + ISOSectors() + gap;
  disc.track_start[2] = disc.track_start[1] + MODE2_SECTORS;
  disc.lba_count = disc.track_start[2] + AUDIO_SECTORS;
  return disc;
}

Disc WriteCueDisc(const TestSupport::TempDir& dir)
{
  // The cue reader rebuilds whole Mode 1 sectors, and none of the three tracks has a pregap.
  const Disc disc = LayOutDisc(dir.File("disc.cue"), true, 0);

  WriteFile(dir.File("data.iso"), ISO());
  std::vector<u8> mode2, audio;
  for (u32 i = 0; i < MODE2_SECTORS; i++)
  {
    // Taken from RawSector, so the file and the later expectations cannot drift apart.
    const std::vector<u8> sector = disc.RawSector(disc.track_start[1] + i);
    mode2.insert(mode2.end(), sector.begin(), sector.end());
  }
  for (u32 i = 0; i < AUDIO_SECTORS; i++)
  {
    const std::vector<u8> sector = AudioSector(disc.track_start[2] + i);
    audio.insert(audio.end(), sector.begin(), sector.end());
  }
  WriteFile(dir.File("mode2.bin"), mode2);
  WriteFile(dir.File("audio.bin"), audio);
  const std::string sheet = "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                            "FILE \"mode2.bin\" BINARY\n  TRACK 02 MODE2/2352\n    INDEX 01 00:00:00\n"
                            "FILE \"audio.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n";
  WriteFile(disc.path, std::vector<u8>(sheet.begin(), sheet.end()));
  return disc;
}

// The CHD stores the Mode 1 track cooked (data at the start of each frame), gives the raw Mode 2
// track an unstored 150-sector pregap and the audio track none; audio samples are big-endian.
Disc WriteCHDDisc(const TestSupport::TempDir& dir)
{
  // The gap is the 150-sector pregap of track 2. It takes up disc positions although the file
  // holds nothing for it.
  const Disc disc = LayOutDisc(dir.File("disc.chd"), false, LEAD_IN);

  const std::vector<TestSupport::ChdCDTrack> tracks = {
    {"MODE1", "NONE", ISOSectors()}, {"MODE2_RAW", "NONE", MODE2_SECTORS}, {"AUDIO", "NONE", AUDIO_SECTORS}};
  const auto layout = TestSupport::BuildChdCDLayout(tracks, [&disc](u32 t, u32 f, u8* out) {
    // f counts from the start of the track and t from zero, so frame f of track 0 is sector f of
    // the ISO.
    if (t == 0)
    {
      std::memcpy(out, &ISO()[static_cast<size_t>(f) * DATA], DATA);
      return;
    }
    const std::vector<u8> sector = disc.RawSector(disc.track_start[t] + f);
    std::memcpy(out, sector.data(), RAW);
    if (t == 2)
    {
      // RawSector describes samples as the drive returns them, low byte first, so the bytes of
      // each pair change places for the file.
      for (u32 j = 0; j < RAW; j += 2)
        std::swap(out[j], out[j + 1]);
    }
  });
  const TestSupport::ChdImage chd = TestSupport::WriteChd(TestSupport::ChdOptions(), layout.data, layout.metadata);
  WriteFile(disc.path, chd.file);
  return disc;
}

std::vector<u8> TwoNANDs()
{
  // Erased NAND flash reads as all ones, so this is a blank image.
  return std::vector<u8>(NANDDevice::SMALL_IMAGE_SIZE, u8{0xFF});
}

// A PIO or failed reply as the host saw it.
struct Reply
{
  // What Run() collected: the data of the DRQ blocks joined together, and the registers as they
  // stood after the last step.
  std::vector<u8> data;
  std::vector<u32> blocks; // Byte Count of each DRQ block
  u8 status = 0;
  u8 error = 0;
  u8 reason = 0;
};

// Boots a board with a disc, counts the drive's interrupts and plays the host: it writes the task
// file, sends packets and drains replies. The helpers advance emulated time themselves, one
// interrupt period per step, so a test sees exactly the interrupts that fell into that step.
class ATAPICDROMTest : public NamcoSystem10Fixture
{
protected:
  void TearDown() override
  {
    NamcoSystem10Fixture::TearDown();
    // One test changes the CPU clock ratio. It is a global setting, so it is put back for the
    // tests that follow.
    System::SetCPUClockRatio(1, 1);
  }

  // A MEM(N) board with the disc in its drive and a recorder on the drive's interrupt line.
  void Boot(const std::string& cdrom_path)
  {
    System10MEMNContent content;
    content.set_name = "atapiset";
    content.profile = NamcoSystem10::FindMemNProfile("ns10_taiko2");
    content.nand_images = {TwoNANDs(), TwoNANDs()};
    content.cdrom_path = cdrom_path;
    Error error;
    // InitializeMemN takes the content by move, so `content` must not be used after this call.
    ASSERT_TRUE(NamcoSystem10::InitializeMemN(std::move(content), &error)) << error.GetDescription();
    Record();
  }

  // A drive without a disc in place of the board's.
  void BootWithoutDisc()
  {
    // The board needs a disc image to boot here, so the drive is exchanged afterwards for one
    // created with a null image.
    ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
    Runtime().atapi = std::make_unique<ATAPICDROM>(nullptr);
    // The new drive has no callbacks yet; without this its interrupts would reach neither the
    // counter nor the board.
    Record();
  }

  void Record()
  {
    // Puts the test between the drive and the board: both lines are still forwarded to the board's
    // own handlers, so its interrupt status and DMA request behave as usual.
    Drive().SetCallbacks({this, &ATAPICDROMTest::OnInterruptLine, &ATAPICDROMTest::OnDMARequest});
    m_interrupts = 0;
  }

  static void OnInterruptLine(void* user, u8 level)
  {
    // Counts just the raising of the line; the lowering that follows an acknowledgement is
    // forwarded uncounted.
    if (level)
      static_cast<ATAPICDROMTest*>(user)->m_interrupts++;
    NamcoSystem10::OnATAPIInterruptLine(level);
  }
  static void OnDMARequest(void*, u8 level) { NamcoSystem10::OnATAPIDMARequest(level); }

  static NamcoSystem10::RuntimeState& Runtime() { return *NamcoSystem10::GetRuntime(); }
  static ATAPICDROM& Drive() { return *Runtime().atapi; }

  // A 16-bit read of one register. Reading STATUS has a side effect, since it acknowledges a
  // pending interrupt, so the order of the reads in a test matters.
  static u16 Get(u32 reg)
  {
    u32 value = 0;
    EXPECT_TRUE(NamcoSystem10::ReadEXP3(2, EXP3_ATAPI + reg * 2, &value));
    return static_cast<u16>(value);
  }
  static void Set(u32 reg, u32 value) { EXPECT_TRUE(NamcoSystem10::WriteEXP3(2, EXP3_ATAPI + reg * 2, value)); }
  // Puts the two halves together. A value of 0 stands for a block of 65,536 bytes, which Run()
  // takes into account.
  static u32 ByteCount() { return Get(BYTE_COUNT_LOW) | (Get(BYTE_COUNT_HIGH) << 8); }

  // Interrupts delivered within one interrupt period from now.
  u32 TakeInterrupts()
  {
    // One period is just enough for a request made right before the call to be delivered. The
    // counter is then cleared, so the next call reports new interrupts alone.
    TestSupport::RunCPUCycles(Drive().GetInterruptPeriod());
    const u32 n = m_interrupts;
    m_interrupts = 0;
    return n;
  }

  // Follows the PACKET protocol: the registers first, then command 0xA0, then the 12 bytes as six
  // words. `byte_count` is the largest block the host accepts for a PIO reply.
  void SendPacket(const Packet& packet, u32 byte_count = 0x800, bool dma = false)
  {
    // Bit 0 of FEATURES asks for the data by DMA. It has to be set before the command is written.
    Set(FEATURES, dma ? 1 : 0);
    Set(BYTE_COUNT_LOW, byte_count & 0xFF);
    Set(BYTE_COUNT_HIGH, byte_count >> 8);
    Set(COMMAND, 0xA0);
    // 0x58 is the ready status 0x50 with DRQ (0x08) added, and reason 1 says that the drive is
    // waiting for a command packet.
    EXPECT_EQ(Get(STATUS), 0x58);
    EXPECT_EQ(Get(REASON), 1);
    for (u32 i = 0; i < packet.size(); i += 2)
      Set(DATA_PORT, packet[i] | (packet[i + 1] << 8));
  }

  // Sends the packet and drains its reply by PIO: every step, block or completion, brings exactly
  // one interrupt.
  Reply Run(const Packet& packet, u32 byte_count = 0x800)
  {
    SendPacket(packet, byte_count);
    Reply reply;
    for (;;)
    {
      // Time has to pass before the registers are read, because a read of STATUS would acknowledge
      // an interrupt that is due.
      EXPECT_EQ(TakeInterrupts(), 1u) << "step " << reply.blocks.size();
      const u8 status = static_cast<u8>(Get(STATUS));
      reply.reason = static_cast<u8>(Get(REASON));
      // Reason 2 with DRQ is a block for the host. Anything else is the completion, good or
      // failed. The limit of 200 blocks ends the loop if a drive never finishes.
      if (status != 0x58 || reply.reason != 2 || reply.blocks.size() > 200)
      {
        reply.status = status;
        reply.error = static_cast<u8>(Get(ERROR_REG));
        break;
      }
      const u32 count = ByteCount() ? ByteCount() : 0x10000;
      reply.blocks.push_back(count);
      // Steps by words, so an odd count still takes a last word. For 5 bytes there are three
      // reads, and the third has one data byte and a zero.
      for (u32 i = 0; i < count; i += 2)
      {
        const u16 word = Get(DATA_PORT);
        reply.data.push_back(static_cast<u8>(word));
        if (i + 1 < count)
          reply.data.push_back(static_cast<u8>(word >> 8));
        else
          EXPECT_EQ(word >> 8, 0) << "odd final byte in the low half";
      }
    }
    // The completion must not be followed by another interrupt.
    EXPECT_EQ(TakeInterrupts(), 0u);
    return reply;
  }

  // Sense key, ASC and ASCQ lie at bytes 2, 12 and 13 of the 18-byte reply. A reply of another
  // length gives three zeros next to the failed check. Reading the sense also clears it in the
  // drive.
  std::array<u8, 3> Sense()
  {
    const Reply reply = Run(MakePacket({0x03, 0, 0, 0, 18}));
    EXPECT_EQ(reply.data.size(), 18u);
    return reply.data.size() == 18 ? std::array<u8, 3>{reply.data[2], reply.data[12], reply.data[13]} :
                                     std::array<u8, 3>{};
  }

  // Clears the unit attention left by creation or reset.
  void ClearUnitAttention()
  {
    // TEST UNIT READY fails with the attention and Sense() then collects it, after which commands
    // run normally. Tests that want data call this right after Boot().
    Run(MakePacket({0x00}));
    Sense();
  }

  std::vector<u8> ExpectedData(const Disc& disc, u32 lba, u32 count) const
  {
    std::vector<u8> data;
    for (u32 i = 0; i < count; i++)
    {
      // `lba` counts from the first sector after the lead-in, while RawSector wants a disc
      // position.
      const std::vector<u8> sector = disc.RawSector(lba + LEAD_IN + i);
      // User data begins after sync and header at 16, or at 24 when a Mode 2 subheader comes
      // between. Byte 15 is the mode just on data tracks, so the range must not reach the audio
      // track.
      const u32 offset = (sector[15] == 2) ? 24 : 16;
      data.insert(data.end(), sector.begin() + offset, sector.begin() + offset + DATA);
    }
    return data;
  }

  std::vector<u8> SaveState()
  {
    // Large enough for the pending data of a whole small disc, about 21 MB in the last test. It is
    // cut to the bytes really written, so the tests can count offsets back from the end.
    std::vector<u8> state(64 * 1024 * 1024);
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Write, 1);
    EXPECT_TRUE(Drive().DoState(sw));
    state.resize(sw.GetPosition());
    return state;
  }
  bool LoadState(std::vector<u8> state)
  {
    // The state is taken by value because the wrapper works on a writable buffer, and the caller
    // may want the original for another attempt.
    StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Read, 1);
    return Drive().DoState(sw);
  }

  TestSupport::TempDir m_dir;
  // Must stay below m_dir: members are initialised in order of declaration, and the disc files are
  // written into that folder.
  Disc m_cue = WriteCueDisc(m_dir);
  u32 m_interrupts = 0;
};

TEST_F(ATAPICDROMTest, IdentityAndSignatureAfterCreation)
{
  ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
  // 0x14 and 0xEB in the byte count registers are how an ATAPI device tells a host that it is not
  // a plain ATA disk.
  const std::vector<std::pair<u32, u16>> signature = {
    {ERROR_REG, 0x01}, {REASON, 0x01}, {SECTOR_NUMBER, 0x01}, {BYTE_COUNT_LOW, 0x14}, {BYTE_COUNT_HIGH, 0xEB},
    {DRIVE_SELECT, 0x00}, {STATUS, 0x50}};
  for (const auto& [reg, value] : signature)
    EXPECT_EQ(Get(reg), value) << "register " << reg;
  // Byte reads take the lane of the offset.
  u32 value = 0;
  // The registers are eight bits wide, so the even offset gives the value and the odd one zero.
  ASSERT_TRUE(NamcoSystem10::ReadEXP3(1, EXP3_ATAPI + BYTE_COUNT_HIGH * 2, &value));
  EXPECT_EQ(value, 0xEBu);
  ASSERT_TRUE(NamcoSystem10::ReadEXP3(1, EXP3_ATAPI + BYTE_COUNT_HIGH * 2 + 1, &value));
  EXPECT_EQ(value, 0x00u);

  const Reply inquiry = Run(MakePacket({0x12, 0, 0, 0, 96}));
  ASSERT_EQ(inquiry.data.size(), 96u);
  // Type 5 is a CD-ROM drive and 0x80 marks removable media. The length byte 0x5B is 91, the bytes
  // after the first five: 96 - 5.
  EXPECT_EQ(std::vector<u8>(inquiry.data.begin(), inquiry.data.begin() + 8),
            (std::vector<u8>{0x05, 0x80, 0x00, 0x21, 0x5B, 0, 0, 0}));
  EXPECT_EQ(std::string(inquiry.data.begin() + 8, inquiry.data.begin() + 36), "MATSHITACD-ROM CR-589   GS0N");
  // The identity strings end at byte 36, so the other 60 of the 96 bytes are zero.
  EXPECT_EQ(std::count(inquiry.data.begin() + 36, inquiry.data.end(), 0), 60);
  EXPECT_EQ(inquiry.status, 0x50);
  EXPECT_EQ(inquiry.reason, 3);
}

TEST_F(ATAPICDROMTest, WithoutABoardDriveTheRegistersReadOpenBus)
{
  ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
  // Removes the drive while the board keeps running.
  Runtime().atapi.reset();
  for (u32 reg = 0; reg < 8; reg++)
    EXPECT_EQ(Get(reg), 0xFFFF);
  // A write must be accepted as well, although there is nothing behind the register.
  Set(COMMAND, 0xA1);
}

TEST_F(ATAPICDROMTest, InterruptArrivesOnePeriodAfterTheRequest)
{
  struct Case
  {
    u32 numerator, denominator, period;
  };
  // The period is a ten-thousandth of a second: 33,868,800 / 10,000 = 3,386 cycles. At double
  // clock it is 6,773 and not 2 * 3,386, so the ratio is applied before the fraction is dropped.
  for (const Case c : {Case{1, 1, 3386}, Case{2, 1, 6773}})
  {
    SCOPED_TRACE(c.period);
    System::SetCPUClockRatio(c.numerator, c.denominator);
    ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
    EXPECT_EQ(Drive().GetInterruptPeriod(), c.period);
    // SET FEATURES transfers no data, so its completion interrupt is the one thing it schedules.
    Set(COMMAND, 0xEF);
    const TimingEvent* event = TimingEvents::FindActiveEvent("ATAPI CD-ROM interrupt");
    ASSERT_NE(event, nullptr);
    // The first request would be due half a period after the second. Running to one cycle short of
    // the second's own time passes that moment, so an interrupt left over from the first would be
    // counted.
    TestSupport::RunCPUCycles(c.period / 2);
    Set(COMMAND, 0xEF); // the newest request wins
    TestSupport::RunCPUCycles(c.period - 1);
    EXPECT_EQ(m_interrupts, 0u);
    EXPECT_EQ(Runtime().irq_status & NamcoSystem10::IRQ_STATUS_ATAPI, 0);
    TestSupport::RunCPUCycles(1);
    EXPECT_EQ(m_interrupts, 1u);
    // The event is active just while an interrupt is on its way.
    EXPECT_EQ(TimingEvents::FindActiveEvent("ATAPI CD-ROM interrupt"), nullptr);
    EXPECT_EQ(Runtime().irq_status & NamcoSystem10::IRQ_STATUS_ATAPI, NamcoSystem10::IRQ_STATUS_ATAPI);
    // Checked before STATUS is read, because that read drops the line and clears the board's
    // status bit along with it.
    EXPECT_TRUE(Drive().IsInterruptPending());
    EXPECT_EQ(Get(STATUS), 0x50);
    EXPECT_FALSE(Drive().IsInterruptPending());
    EXPECT_EQ(Runtime().irq_status & NamcoSystem10::IRQ_STATUS_ATAPI, 0);
    NamcoSystem10::SavePersistence();
  }
}

// Each step: a packet and the status, error and sense that follow it; REQUEST SENSE rows check the
// sense they return.
struct SessionStep
{
  const char* what;
  Packet packet;
  u8 status;
  // Compared just for steps whose status has the error bit set.
  u8 error;
  std::array<u8, 3> sense; // for REQUEST SENSE rows: the returned sense
};

TEST_F(ATAPICDROMTest, UnitAttentionOnceAfterCreationAndBoardReset)
{
  ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
  const Packet tur = MakePacket({0x00});
  const Packet sense = MakePacket({0x03, 0, 0, 0, 18});
  // The error register holds the sense key in its upper half and the abort bit 0x04 below: key 6
  // gives 0x64 and key 5 gives 0x54. The order of the steps counts, since each sense row reports
  // on the failure before it.
  const std::vector<SessionStep> steps = {
    {"first TEST UNIT READY", tur, 0x51, 0x64, {}},
    {"sense of the attention", sense, 0x50, 0x00, {0x06, 0x28, 0x00}},
    {"sense cleared", sense, 0x50, 0x00, {0, 0, 0}},
    {"ready", tur, 0x50, 0x00, {}},
    {"unsupported", MakePacket({0xFF}), 0x51, 0x54, {}},
    {"its sense", sense, 0x50, 0x00, {0x05, 0x20, 0x00}},
    {"accepted without effect", MakePacket({0x1B, 0, 0, 0, 1}), 0x50, 0x00, {}},
  };
  for (int round = 0; round < 2; round++)
  {
    for (const SessionStep& step : steps)
    {
      SCOPED_TRACE(fmt::format("round {}: {}", round, step.what));
      const Reply reply = Run(step.packet);
      EXPECT_EQ(reply.status, step.status);
      EXPECT_EQ(reply.reason, 3);
      if (step.status & 1)
      {
        EXPECT_EQ(reply.error, step.error);
      }
      if (step.packet[0] == 0x03)
      {
        ASSERT_EQ(reply.data.size(), 18u);
        EXPECT_EQ((std::array<u8, 3>{reply.data[2], reply.data[12], reply.data[13]}), step.sense);
      }
    }
    NamcoSystem10::Reset();
    // Installs the counting callbacks again after the reset and starts the second round from a
    // count of zero.
    Record();
    // Read directly after the reset, before a command could change the registers.
    EXPECT_EQ(Get(STATUS), 0x50);
    EXPECT_EQ(Get(ERROR_REG), 0x01);
  }
}

TEST_F(ATAPICDROMTest, WithoutADiscOnlySenseAndInquiryWork)
{
  ASSERT_NO_FATAL_FAILURE(BootWithoutDisc());
  struct Case
  {
    Packet packet;
    bool works;
  };
  // The disc is checked before the opcode and before the unit attention: even the unknown 0xFF and
  // the first TEST UNIT READY report 02/3A/00, "medium not present". INQUIRY and REQUEST SENSE are
  // answered without a disc.
  const std::vector<Case> cases = {
    {MakePacket({0x12, 0, 0, 0, 36}), true},  {MakePacket({0x03, 0, 0, 0, 18}), true},
    {MakePacket({0x00}), false},              {Read10(0, 1), false},
    {MakePacket({0x25}), false},              {MakePacket({0x43, 0, 0, 0, 0, 0, 0, 0, 12}), false},
    {MakePacket({0x1A, 0, 0x3F, 0, 255}), false}, {MakePacket({0x1B}), false},
    {MakePacket({0xFF}), false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("packet {:02X}", c.packet[0]));
    const Reply reply = Run(c.packet);
    EXPECT_EQ(reply.status, c.works ? 0x50 : 0x51);
    if (!c.works)
    {
      // Sense key 2, not ready, in the upper half, and the abort bit below.
      EXPECT_EQ(reply.error, 0x24);
      EXPECT_EQ(Sense(), (std::array<u8, 3>{0x02, 0x3A, 0x00}));
    }
  }
}

TEST_F(ATAPICDROMTest, DeviceResetRestoresTheSignatureWithoutAnInterrupt)
{
  ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
  ClearUnitAttention();
  // Leaves a read waiting with its first block offered, so that the reset has something to throw
  // away.
  SendPacket(Read10(0, 2));
  EXPECT_EQ(TakeInterrupts(), 1u);
  // DEVICE RESET. Unlike the other commands here it reports no completion interrupt, and it leaves
  // STATUS at 0x00 where creation leaves 0x50.
  Set(COMMAND, 0x08);
  EXPECT_EQ(TakeInterrupts(), 0u);
  EXPECT_EQ(Get(STATUS), 0x00);
  EXPECT_EQ(Get(ERROR_REG), 0x01);
  EXPECT_EQ(Get(REASON), 0x01);
  EXPECT_EQ(ByteCount(), 0xEB14u);
  // The offered block is gone, so the data port reads all ones.
  EXPECT_EQ(Get(DATA_PORT), 0xFFFF);
  EXPECT_EQ(Drive().GetTransferState(), ATAPICDROM::TransferState::Idle);
  EXPECT_EQ(Run(MakePacket({0x00})).error, 0x64) << "unit attention again";
}

TEST_F(ATAPICDROMTest, PIOBlocksStateTheirByteCount)
{
  ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
  ClearUnitAttention();
  struct Case
  {
    const char* what;
    Packet packet;
    u32 byte_count;
    std::vector<u32> blocks;
  };
  // The host's byte count is the upper limit of a block, and the last block holds what is left. 40
  // sectors are 81,920 bytes: 0x10000 and then 0x4000. READ (12) of three sectors is 0x1800 bytes:
  // 0x1000 and then 0x800.
  const std::vector<Case> cases = {
    {"five sectors by 2,048", Read10(3, 5), 0x0800, std::vector<u32>(5, 0x800)},
    {"odd byte count rounds down", Read10(3, 2), 0x0801, {0x800, 0x800}},
    {"byte count 0 is 65,536", Read10(0, 40), 0, {0x10000, 0x4000}},
    {"READ (12)", MakePacket({0xA8, 0, 0, 0, 0, 7, 0, 0, 0, 3}), 0x1000, {0x1000, 0x800}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const Reply reply = Run(c.packet, c.byte_count);
    EXPECT_EQ(reply.blocks, c.blocks);
    EXPECT_EQ(reply.status, 0x50);
    EXPECT_EQ(reply.reason, 3);
    // READ (10) and READ (12) keep the LBA in the same four bytes, so one expression serves both.
    const u32 lba = (c.packet[2] << 24) | (c.packet[3] << 16) | (c.packet[4] << 8) | c.packet[5];
    EXPECT_EQ(reply.data, ExpectedData(m_cue, lba, static_cast<u32>(reply.data.size() / DATA)));
  }

  // An odd reply: the last word carries its byte in the low half.
  const Reply inquiry = Run(MakePacket({0x12, 0, 0, 0, 5}));
  // The byte count states the true odd length, 5, although three words cross the port.
  EXPECT_EQ(inquiry.blocks, std::vector<u32>{5});
  EXPECT_EQ(inquiry.data, (std::vector<u8>{0x05, 0x80, 0x00, 0x21, 0x5B}));

  // Nothing pending: all ones and no change.
  EXPECT_EQ(Get(DATA_PORT), 0xFFFF);
  EXPECT_EQ(Get(STATUS), 0x50);
  EXPECT_EQ(Get(REASON), 3);
  // Reading the port with nothing pending must not schedule an interrupt either.
  EXPECT_EQ(TakeInterrupts(), 0u);
}

TEST_F(ATAPICDROMTest, AllocationLengthZeroCompletesWithoutData)
{
  ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
  ClearUnitAttention();
  // INQUIRY, REQUEST SENSE, both MODE SENSE forms, READ TOC and READ SUB-CHANNEL, each asking for
  // zero bytes.
  const std::vector<Packet> packets = {
    MakePacket({0x12}), MakePacket({0x03}), MakePacket({0x1A, 0, 0x3F}), MakePacket({0x5A, 0, 0x3F}),
    MakePacket({0x43}), MakePacket({0x42, 0, 0x40, 1}),
  };
  for (const Packet& packet : packets)
  {
    SCOPED_TRACE(fmt::format("packet {:02X}", packet[0]));
    const Reply reply = Run(packet);
    // The first step Run() sees is already the completion, with one interrupt. Zero must not be
    // taken for 65,536 here, as it is in the byte count registers.
    EXPECT_TRUE(reply.blocks.empty());
    EXPECT_EQ(reply.status, 0x50);
    EXPECT_EQ(reply.reason, 3);
  }
}

TEST_F(ATAPICDROMTest, DMAChannelFiveDrainsASectorRead)
{
  TestSupport::CPUHarness harness;
  DMA::Reset();
  ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
  ClearUnitAttention();
  // Register offsets of the DMA controller: the channels lie 0x10 apart, so channel 5 begins at
  // 0x50, and DPCR follows the seven channels at 0x70.
  constexpr u32 DPCR = 0x70, PIO = 5 * 0x10, MADR = 0, BCR = 4, CHCR = 8, RAM = 0x1000;
  // DPCR has four bits per channel, and the top one enables it: bit 5 * 4 + 3 = 23.
  DMA::WriteRegister(DPCR, DMA::ReadRegister(DPCR) | (8u << 20));
  const auto dma_block = [&](u32 words) {
    // The marker value replaces whatever an earlier transfer left, so a channel that writes
    // nothing cannot pass.
    for (u32 i = 0; i < words + 4; i++)
      harness.WriteRAMWord(RAM + i * 4, 0x5A5A5A5A);
    DMA::WriteRegister(PIO + MADR, RAM);
    DMA::WriteRegister(PIO + BCR, words);
    // Bit 24 starts the channel. The RAM is read straight afterwards, so the block must be
    // complete when this write returns.
    DMA::WriteRegister(PIO + CHCR, 1u << 24);
    std::vector<u8> bytes(words * 4);
    for (u32 i = 0; i < words; i++)
    {
      const u32 word = harness.ReadRAMWord(RAM + i * 4);
      std::memcpy(&bytes[i * 4], &word, 4);
    }
    return bytes;
  };

  // Four sectors in one transfer of 2,048 words: the byte count of 0x800 does not divide a DMA
  // reply into blocks.
  SendPacket(Read10(16, 4), 0x800, true);
  EXPECT_EQ(TakeInterrupts(), 0u) << "a DMA reply starts without an interrupt";
  EXPECT_TRUE(Runtime().atapi_dma_request);
  EXPECT_EQ(Get(STATUS), 0x58);
  EXPECT_EQ(dma_block(4 * DATA / 4), std::vector<u8>(ISO().begin() + 16 * DATA, ISO().begin() + 20 * DATA));
  // Draining the last byte ends the request, and the completion interrupt follows one period
  // later.
  EXPECT_FALSE(Runtime().atapi_dma_request);
  EXPECT_EQ(TakeInterrupts(), 1u);
  EXPECT_EQ(Get(STATUS), 0x50);
  EXPECT_EQ(Get(REASON), 3);

  // A block longer than the reply: halves past its end read all ones, an odd last byte has a zero
  // high byte beside it.
  SendPacket(MakePacket({0x12, 0, 0, 0, 5}), 0x800, true);
  // Three words are 12 bytes: five of reply, one zero beside the odd byte, then six of ones.
  const std::vector<u8> expected = {0x05, 0x80, 0x00, 0x21, 0x5B, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(dma_block(3), expected);
  EXPECT_EQ(TakeInterrupts(), 1u);

  // Without a request the drive is not the source: the NAND data port serves the block.
  u32 words[2] = {};
  EXPECT_TRUE(NamcoSystem10::DMAReadEXP1(words, 2));
  EXPECT_EQ(Drive().GetTransferState(), ATAPICDROM::TransferState::Idle);
  DMA::Reset();
}

TEST_F(ATAPICDROMTest, DMAHalvesAreAllOnesOutsideADMADataIn)
{
  ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
  ClearUnitAttention();
  SendPacket(Read10(0, 1)); // PIO
  TakeInterrupts();
  u32 words[4] = {1, 2, 3, 4};
  // Called directly, without the DMA controller, while the drive holds a PIO block.
  Drive().ReadDMAWords(words, 4);
  for (const u32 word : words)
    EXPECT_EQ(word, 0xFFFFFFFFu);
  // The call must not consume anything: the count still stands, and the next PIO word is the first
  // one of the sector.
  EXPECT_EQ(ByteCount(), 0x800u);
  EXPECT_EQ(Get(DATA_PORT), ISO()[0] | (ISO()[1] << 8)) << "the PIO transfer is untouched";
}

TEST_F(ATAPICDROMTest, ReadRangesAndCapacity)
{
  ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
  ClearUnitAttention();
  // lba_count includes the 150 sectors of the lead-in, and the last LBA is one less than the
  // number of sectors.
  const u32 last = m_cue.lba_count - 151;
  struct Case
  {
    const char* what;
    Packet packet;
    u8 status;
    std::array<u8, 3> sense;
  };
  // A count of 0 succeeds even beyond the end, since nothing is read. For the wrapping row,
  // 0xFFFFFFFF + 2 is 1 in 32 bits, so a range check that adds in 32 bits would let it through.
  // READ CD with sub-channel data requested in byte 10 is refused with the same sense.
  const std::vector<Case> cases = {
    {"last sector", Read10(last, 1), 0x50, {}},
    {"one past", Read10(last, 2), 0x51, {0x05, 0x21, 0x00}},
    {"count 0", Read10(last + 5, 0), 0x50, {}},
    {"READ (12) one past", MakePacket({0xA8, 0, last >> 24, last >> 16, last >> 8, last, 0, 0, 0, 2}), 0x51,
     {0x05, 0x21, 0x00}},
    {"LBA wraps", Read10(0xFFFFFFFF, 2), 0x51, {0x05, 0x21, 0x00}},
    {"READ CD one past", ReadCD(last, 2, 0x10), 0x51, {0x05, 0x21, 0x00}},
    {"READ CD sub-channel", MakePacket({0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0x10, 1}), 0x51, {0x05, 0x21, 0x00}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const Reply reply = Run(c.packet);
    EXPECT_EQ(reply.status, c.status);
    // The sense is fetched straight after the failure, which also leaves the drive clean for the
    // next row.
    if (c.status & 1)
    {
      EXPECT_EQ(reply.error, 0x54);
      EXPECT_EQ(Sense(), c.sense);
    }
  }

  const Reply capacity = Run(MakePacket({0x25}));
  // The last LBA, not the number of sectors, followed by the block size 0x00000800, both
  // big-endian.
  EXPECT_EQ(capacity.data, (std::vector<u8>{static_cast<u8>(last >> 24), static_cast<u8>(last >> 16),
                                            static_cast<u8>(last >> 8), static_cast<u8>(last), 0, 0, 8, 0}));
}

TEST_F(ATAPICDROMTest, ImageReadFailureIsAMediumError)
{
  ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
  ClearUnitAttention();
  // Shortened after the disc was opened, so the drive finds the fault while reading. The first
  // audio sector is still there and the second is not.
  ASSERT_EQ(truncate(m_dir.File("audio.bin").c_str(), RAW), 0);
  const Reply reply = Run(Read10(m_cue.track_start[2] - LEAD_IN, 2));
  EXPECT_EQ(reply.status, 0x51);
  // Sense key 3, medium error, with the abort bit.
  EXPECT_EQ(reply.error, 0x34);
  EXPECT_EQ(Sense(), (std::array<u8, 3>{0x03, 0x11, 0x00}));
}

TEST_F(ATAPICDROMTest, ReadCDFlagsPickTheSectorFields)
{
  TestSupport::TempDir chd_dir;
  const Disc chd = WriteCHDDisc(chd_dir);
  // The same checks over both image formats, because their readers deliver Mode 1 sectors
  // differently. The cast gives the two list entries one pointer type.
  for (const Disc* disc : {static_cast<const Disc*>(&m_cue), &chd})
  {
    SCOPED_TRACE(disc->path);
    ASSERT_NO_FATAL_FAILURE(Boot(disc->path));
    ClearUnitAttention();
    // Two sectors from each: Mode 1, Form 1 then Form 2, Form 2 then Form 1.
    const u32 positions[3] = {disc->track_start[0] + 17, disc->track_start[1] + 2, disc->track_start[1] + 3};
    // Two sectors per read, so a field selection that goes wrong at the boundary or at a change of
    // form is noticed.
    for (const u32 position : positions)
    {
      // The five fields alone, then together, then pairs such as 0x50 and 0xA0 that skip a field
      // between them.
      for (const u8 flags : {0x80, 0x20, 0x40, 0x10, 0x08, 0xF8, 0x30, 0x50, 0x18, 0xA0})
      {
        SCOPED_TRACE(fmt::format("position {} flags {:02X}", position, flags));
        std::vector<u8> expected;
        for (const u32 p : {position, position + 1})
        {
          const std::vector<u8> raw = disc->RawSector(p);
          const bool mode2 = raw[15] == 2;
          const u32 data = mode2 ? 24 : 16;
          // Byte 18 is the submode, and its bit 0x20 means Form 2 with 2,324 bytes of data. The
          // rest of the sector is the EDC/ECC field: 288 bytes in Mode 1, 280 in Form 1 and 4 in
          // Form 2.
          const u32 data_end = data + ((mode2 && (raw[18] & 0x20)) ? 2324 : 2048);
          const auto take = [&](u8 flag, u32 begin, u32 end) {
            if (flags & flag)
              expected.insert(expected.end(), raw.begin() + begin, raw.begin() + end);
          };
          // The fields come in the order of the sector, not of the flag bits: header (0x20) before
          // subheader (0x40).
          take(0x80, 0, 12);
          take(0x20, 12, 16);
          // A Mode 1 sector has no subheader, so the flag 0x40 alone returns no bytes for it.
          if (mode2)
            take(0x40, 16, 24);
          take(0x10, data, data_end);
          take(0x08, data_end, RAW);
        }
        // The byte count is rounded down to 0xFFFE, which holds even two full sectors of 4,704
        // bytes in one block.
        EXPECT_EQ(Run(ReadCD(position - LEAD_IN, 2, flags), 0xFFFF).data, expected);
      }
    }
    NamcoSystem10::SavePersistence();
  }
}

TEST_F(ATAPICDROMTest, CookedTracksGetRebuiltHeaders)
{
  // One CHD track per cooked mode, each stored at the start of its frames.
  struct Case
  {
    // `stored` is how many bytes the CHD keeps of a frame and `offset` where they belong in the
    // full sector.
    const char* type;
    u32 stored;
    u8 mode;
    u32 offset;
  };
  // Just the plain Form 1 data goes behind a subheader, at 24. The other Mode 2 kinds start right
  // after the header; for MODE2, 16 + 2,336 fills the sector exactly.
  const std::vector<Case> cases = {
    {"MODE1", 2048, 1, 16},       {"MODE2", 2336, 2, 16},          {"MODE2_FORM1", 2048, 2, 24},
    {"MODE2_FORM2", 2324, 2, 16}, {"MODE2_FORM_MIX", 2332, 2, 16},
  };
  std::vector<TestSupport::ChdCDTrack> tracks;
  for (const Case& c : cases)
    tracks.push_back({c.type, "NONE", 2});
  // Different for track, frame and byte, so data from a neighbouring frame or track is told apart.
  const auto stored = [](u32 t, u32 f, u32 j) { return static_cast<u8>(t * 40 + f * 3 + j * 5 + 1); };
  const auto layout = TestSupport::BuildChdCDLayout(tracks, [&](u32 t, u32 f, u8* out) {
    for (u32 j = 0; j < cases[t].stored; j++)
      out[j] = stored(t, f, j);
  });
  TestSupport::TempDir dir;
  WriteFile(dir.File("modes.chd"), TestSupport::WriteChd(TestSupport::ChdOptions(), layout.data, layout.metadata).file);
  ASSERT_NO_FATAL_FAILURE(Boot(dir.File("modes.chd")));
  ClearUnitAttention();

  for (u32 t = 0; t < cases.size(); t++)
  {
    const Case& c = cases[t];
    SCOPED_TRACE(c.type);
    // The second frame of track t. A track takes 152 positions, its two frames and the pregap of
    // the next, so for t = 1 this is 150 + 152 + 1 = 303.
    const u32 position = LEAD_IN + t * (LEAD_IN + 2) + 1; // every data track has an unstored pregap
    const Reply reply = Run(ReadCD(position - LEAD_IN, 1, 0xF8), 0xFFFF);
    ASSERT_EQ(reply.data.size(), RAW);
    // What the image does not store stays zero: just sync, address and mode are rebuilt, not a
    // subheader or error correction.
    std::vector<u8> expected(RAW, 0);
    PutHeader(expected.data(), position, c.mode);
    const u32 size = std::min(c.stored, RAW - c.offset);
    // Frame 1 of the track, which is the sector that was read.
    for (u32 j = 0; j < size; j++)
      expected[c.offset + j] = stored(t, 1, j);
    EXPECT_EQ(reply.data, expected);
  }
}

TEST_F(ATAPICDROMTest, TableOfContents)
{
  ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
  ClearUnitAttention();
  const auto& starts = m_cue.track_start;
  // One eight-byte entry. The LBA form subtracts the lead-in and the MSF form keeps it: track 1 is
  // LBA 0 or 00:02:00. The MSF numbers are binary here, not BCD as in a sector header.
  const auto descriptor = [](u8 control, u8 track, u32 position, bool msf) {
    const CDImage::Position p = CDImage::Position::FromLBA(position);
    const u32 lba = position - LEAD_IN;
    return msf ? std::vector<u8>{0, control, track, 0, 0, p.minute, p.second, p.frame} :
                 std::vector<u8>{0,
                                 control,
                                 track,
                                 0,
                                 static_cast<u8>(lba >> 24),
                                 static_cast<u8>(lba >> 16),
                                 static_cast<u8>(lba >> 8),
                                 static_cast<u8>(lba)};
  };
  // Puts the four-byte header before the entries. The fourth byte is the last track for format 0,
  // and the last session for format 1.
  const auto toc = [](u8 last_track, std::vector<std::vector<u8>> descriptors) {
    std::vector<u8> out = {0, 0, 1, last_track};
    for (const auto& d : descriptors)
      out.insert(out.end(), d.begin(), d.end());
    // The length does not count its own two bytes: four entries give 4 + 32 - 2 = 34.
    out[1] = static_cast<u8>(out.size() - 2);
    return out;
  };
  for (const bool msf : {false, true})
  {
    SCOPED_TRACE(msf ? "MSF" : "LBA");
    const u8 form = msf ? 0x02 : 0x00;
    // The lead-out has the track number 0xAA and begins right after the last sector.
    const auto lead_out = descriptor(0x10, 0xAA, m_cue.lba_count, msf);
    struct Case
    {
      const char* what;
      Packet packet;
      std::vector<u8> reply;
    };
    // The control byte is 0x14 for data tracks and 0x10 for audio. A start track above 3 leaves
    // just the lead-out. Format 1 can also be asked for in the top two bits of byte 9, where 0x40
    // is 1 << 6. The shortened reply still states the full length of 34.
    const std::vector<Case> cases = {
      {"format 0",
       MakePacket({0x43, form, 0, 0, 0, 0, 0, 0x01, 0x00}),
       toc(3,
           {descriptor(0x14, 1, starts[0], msf), descriptor(0x14, 2, starts[1], msf),
            descriptor(0x10, 3, starts[2], msf), lead_out})},
      {"from track 2",
       MakePacket({0x43, form, 0, 0, 0, 0, 2, 0x01, 0x00}),
       toc(3, {descriptor(0x14, 2, starts[1], msf), descriptor(0x10, 3, starts[2], msf), lead_out})},
      {"from the lead-out", MakePacket({0x43, form, 0, 0, 0, 0, 0xAA, 0x01, 0x00}), toc(3, {lead_out})},
      {"above the last track", MakePacket({0x43, form, 0, 0, 0, 0, 4, 0x01, 0x00}), toc(3, {lead_out})},
      {"format 1", MakePacket({0x43, form, 1, 0, 0, 0, 0, 0x01, 0x00}),
       toc(1, {descriptor(0x14, 1, starts[0], msf)})},
      {"format 1 from byte 9", MakePacket({0x43, form, 0, 0, 0, 0, 0, 0x01, 0x00, 0x40}),
       toc(1, {descriptor(0x14, 1, starts[0], msf)})},
      {"cut to the allocation length", MakePacket({0x43, form, 0, 0, 0, 0, 0, 0x00, 0x06}),
       std::vector<u8>{0, 34, 1, 3, 0, 0x14}},
    };
    for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      const Reply reply = Run(c.packet);
      EXPECT_EQ(reply.data, c.reply);
      EXPECT_EQ(reply.status, 0x50);
    }
  }

  // Formats above 1 are refused as an invalid field in the packet, 05/24/00.
  const Reply format2 = Run(MakePacket({0x43, 0, 2, 0, 0, 0, 0, 0x01, 0x00}));
  EXPECT_EQ(format2.status, 0x51);
  EXPECT_EQ(format2.error, 0x54);
  EXPECT_EQ(Sense(), (std::array<u8, 3>{0x05, 0x24, 0x00}));
}

TEST_F(ATAPICDROMTest, SubChannelDescribesTheStartOfTrackOne)
{
  ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
  ClearUnitAttention();
  struct Case
  {
    Packet packet;
    std::vector<u8> reply;
  };
  // Without bit 0x40 in byte 2 the reply is the header alone. Byte 3 picks the data format and is
  // copied into the reply, while the position keeps the same layout. With the MSF bit, both the
  // absolute and the relative address read 00:02:00 in place of zero.
  const std::vector<Case> cases = {
    {MakePacket({0x42, 0, 0x00, 1, 0, 0, 0, 0, 16}), {0, 0x15, 0, 0}},
    {MakePacket({0x42, 0, 0x40, 1, 0, 0, 0, 0, 16}), {0, 0x15, 0, 12, 1, 0x14, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
    {MakePacket({0x42, 2, 0x40, 3, 0, 0, 0, 0, 16}), {0, 0x15, 0, 12, 3, 0x14, 1, 1, 0, 0, 2, 0, 0, 0, 2, 0}},
  };
  for (const Case& c : cases)
  {
    const Reply reply = Run(c.packet);
    EXPECT_EQ(reply.data, c.reply);
  }
}

TEST_F(ATAPICDROMTest, ModeSensePages)
{
  ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
  ClearUnitAttention();
  const std::vector<u8> recovery = {0x01, 0x06, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00};
  const std::vector<u8> audio = {0x0E, 0x0E, 0x04, 0x00, 0x00, 0x00, 0x00, 0x4B,
                                 0x01, 0xFF, 0x02, 0xFF, 0x00, 0x00, 0x00, 0x00};
  const std::vector<u8> capabilities = {0x2A, 0x12, 0x00, 0x00, 0x71, 0x60, 0x29, 0x00, 0x05, 0x84,
                                        0x00, 0x10, 0x00, 0x80, 0x05, 0x84, 0x00, 0x00, 0x00, 0x00};
  // Puts a header in front of the given pages in their listed order.
  const auto join = [](std::vector<u8> header, std::initializer_list<const std::vector<u8>*> pages) {
    for (const std::vector<u8>* page : pages)
      header.insert(header.end(), page->begin(), page->end());
    return header;
  };
  struct Case
  {
    Packet packet;
    std::vector<u8> reply;
  };
  // Page 0x3F means all pages. The length leaves out its own field: 4 + 8 + 16 + 20 - 1 = 47 for
  // the short form and 8 + 44 - 2 = 50 for the long one. In 0xEA the top two bits choose which
  // values are wanted, and the page is 0x2A. The last row is cut to six bytes and still states 11.
  const std::vector<Case> cases = {
    {MakePacket({0x1A, 0, 0x3F, 0, 255}), join({47, 1, 0, 0}, {&recovery, &audio, &capabilities})},
    {MakePacket({0x5A, 0, 0x3F, 0, 0, 0, 0, 1, 0}), join({0, 50, 1, 0, 0, 0, 0, 0}, {&recovery, &audio, &capabilities})},
    {MakePacket({0x1A, 0, 0x0E, 0, 255}), join({19, 1, 0, 0}, {&audio})},
    {MakePacket({0x5A, 0, 0xEA, 0, 0, 0, 0, 0, 255}), join({0, 26, 1, 0, 0, 0, 0, 0}, {&capabilities})},
    {MakePacket({0x1A, 0, 0x01, 0, 6}), {11, 1, 0, 0, 0x01, 0x06}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("{:02X} page {:02X}", c.packet[0], c.packet[2]));
    EXPECT_EQ(Run(c.packet).data, c.reply);
  }
  // Page 5 does not exist on this drive, so the packet is refused and no empty reply is given.
  const Reply unknown = Run(MakePacket({0x1A, 0, 0x05, 0, 255}));
  EXPECT_EQ(unknown.status, 0x51);
  EXPECT_EQ(unknown.error, 0x54);
  EXPECT_EQ(Sense(), (std::array<u8, 3>{0x05, 0x24, 0x00}));
}

TEST_F(ATAPICDROMTest, ModeSelectTakesItsParametersByPIO)
{
  ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
  ClearUnitAttention();
  // MODE SELECT (6) and (10), each announcing five bytes of parameters, in byte 4 and in byte 8.
  for (const Packet& packet : {MakePacket({0x15, 0, 0, 0, 5}), MakePacket({0x55, 0, 0, 0, 0, 0, 0, 0, 5})})
  {
    SendPacket(packet);
    EXPECT_EQ(TakeInterrupts(), 1u);
    EXPECT_EQ(Get(STATUS), 0x58);
    // Reason 0 with DRQ means that the drive expects data from the host.
    EXPECT_EQ(Get(REASON), 0);
    EXPECT_EQ(ByteCount(), 5u);
    // Five bytes need three words. The state is checked before each write, so the drive must still
    // be taking data ahead of the third.
    for (int word = 0; word < 3; word++)
    {
      EXPECT_EQ(Drive().GetTransferState(), ATAPICDROM::TransferState::DataOut);
      Set(DATA_PORT, 0x1234);
    }
    // The last word ends the transfer and brings the completion interrupt.
    EXPECT_EQ(TakeInterrupts(), 1u);
    EXPECT_EQ(Get(STATUS), 0x50);
    EXPECT_EQ(Get(REASON), 3);
  }
  // With a parameter length of zero there is no data phase, and the first step is the completion.
  EXPECT_EQ(Run(MakePacket({0x15})).reason, 3) << "nothing to take";
}

TEST_F(ATAPICDROMTest, ATACommands)
{
  ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
  // The sector count is 0x33 before each command.
  struct Case
  {
    u8 command;
    u8 status, error, sector_count;
    bool warns;
  };
  // CHECK POWER MODE (0xE5) answers 0xFF, active, in the sector count. IDENTIFY DEVICE (0xEC) is
  // aborted with the ATAPI signature and without a warning, as hosts use it to tell the drive
  // types apart. A disk read such as 0x20 is aborted in the same way but logged.
  const std::vector<Case> cases = {
    {0xE0, 0x50, 0x00, 0x33, false}, {0xE1, 0x50, 0x00, 0x33, false}, {0xE2, 0x50, 0x00, 0x33, false},
    {0xE3, 0x50, 0x00, 0x33, false}, {0xE6, 0x50, 0x00, 0x33, false}, {0xEF, 0x50, 0x00, 0x33, false},
    {0xE5, 0x50, 0x00, 0xFF, false}, {0xEC, 0x51, 0x04, 0x01, false}, {0x20, 0x51, 0x04, 0x01, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(fmt::format("command {:02X}", c.command));
    // Cleared so that the 0x14 of the signature can come just from the command itself.
    Set(BYTE_COUNT_LOW, 0);
    // On writing, this register is the sector count, so 0x33 shows whether a command left it
    // alone.
    Set(REASON, 0x33);
    TestSupport::LogRecorder log;
    Set(COMMAND, c.command);
    EXPECT_EQ(TakeInterrupts(), 1u);
    EXPECT_EQ(Get(STATUS), c.status);
    EXPECT_EQ(Get(ERROR_REG), c.error);
    EXPECT_EQ(Get(REASON), c.sector_count);
    if (c.status & 1)
    {
      EXPECT_EQ(ByteCount(), 0xEB14u);
    }
    EXPECT_EQ(log.Contains(fmt::format("ATAPI CD-ROM unsupported ATA command {:02X}", c.command)), c.warns);
  }
}

TEST_F(ATAPICDROMTest, IdentifyPacketDevice)
{
  ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
  Set(COMMAND, 0xA1);
  EXPECT_EQ(TakeInterrupts(), 1u);
  EXPECT_EQ(Get(STATUS), 0x58);
  std::array<u16, 256> words;
  for (u16& word : words)
    word = Get(DATA_PORT);
  // The identify data is one block, and reading its last word ends the command without another
  // interrupt.
  EXPECT_EQ(TakeInterrupts(), 0u);
  EXPECT_EQ(Get(STATUS), 0x50);
  EXPECT_EQ(Get(DATA_PORT), 0xFFFF);

  // Word 0 says ATAPI, CD-ROM and removable; words 1 and 255 stand for those that are left zero.
  for (const auto& [index, value] : std::vector<std::pair<u32, u16>>{
         {0, 0x8580}, {49, 0x0300}, {53, 0x0006}, {63, 0x0007}, {64, 0x0003}, {80, 0x001E}, {1, 0}, {255, 0}})
    EXPECT_EQ(words[index], value) << "word " << index;
  // Identify strings keep the first character of each pair in the high byte. They are padded with
  // spaces: four words hold 8 characters and twenty hold 40.
  const auto text = [&](u32 first, u32 count) {
    std::string s;
    for (u32 w = first; w < first + count; w++)
    {
      s += static_cast<char>(words[w] >> 8);
      s += static_cast<char>(words[w] & 0xFF);
    }
    return s;
  };
  EXPECT_EQ(text(23, 4), "GS0N    ");
  EXPECT_EQ(text(27, 20), "MATSHITACD-ROM CR-589                   ");

  TestSupport::TempDir dir;
  // hdparm decodes the same words, as a check that does not depend on the values written out
  // above.
  const std::string report =
    DriveTest::DecodeIdentifyWithHdparm(dir.File("identify.txt"), [&words](u32 w) { return words[w]; });
  for (const char* line : {"ATAPI CD-ROM, with removable media", "Model Number:       MATSHITACD-ROM CR-589",
                           "Firmware Revision:  GS0N", "LBA, IORDY", "DMA: mdma0 mdma1 mdma2"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
}

TEST_F(ATAPICDROMTest, StateRoundTripFinishesTheTransferIdentically)
{
  ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
  ClearUnitAttention();
  // Drains the running transfer and returns its data with the number of interrupts. It starts from
  // whatever point the drive is at, so it can be run once before and once after a load and the two
  // results compared.
  const auto finish = [&] {
    std::vector<u8> data;
    u32 interrupts = 0;
    // The limit of ten steps ends the loop if a loaded state never becomes idle.
    for (int step = 0; step < 10 && Drive().GetTransferState() != ATAPICDROM::TransferState::Idle; step++)
    {
      interrupts += TakeInterrupts();
      Get(STATUS);
      // At most 1,024 words per step, one block of 2,048 bytes. The loop stops early when the
      // transfer ends inside the block.
      for (u32 i = 0; i < 0x400 && Drive().GetTransferState() == ATAPICDROM::TransferState::DataIn; i++)
      {
        const u16 word = Get(DATA_PORT);
        data.push_back(static_cast<u8>(word));
        data.push_back(static_cast<u8>(word >> 8));
      }
    }
    interrupts += TakeInterrupts();
    return std::make_pair(data, interrupts);
  };

  // Saved with an interrupt still on its way, and again halfway through a block.
  SendPacket(Read10(20, 3));
  // Far less than the period of 3,386 cycles, so the first state is saved while the interrupt is
  // still scheduled.
  TestSupport::RunCPUCycles(100);
  for (int round = 0; round < 2; round++)
  {
    SCOPED_TRACE(round);
    const std::vector<u8> state = SaveState();
    const auto first = finish();
    // The load goes over a drive that has just become idle, so the transfer, its buffer and the
    // interrupt must all come out of the state.
    ASSERT_TRUE(LoadState(state));
    EXPECT_EQ(Drive().GetTransferState(), ATAPICDROM::TransferState::DataIn);
    const auto second = finish();
    EXPECT_EQ(first, second);
    EXPECT_GE(first.second, 1u);

    // Prepares the second round: 300 of the 1,024 words of the first block are read, so that state
    // is saved in the middle of a block.
    SendPacket(Read10(20, 3));
    TakeInterrupts();
    Get(STATUS);
    for (int i = 0; i < 300; i++)
      Get(DATA_PORT);
  }
  // The last round leaves a half-read block behind, and a new packet must replace it and succeed.
  EXPECT_EQ(Run(MakePacket({0x00})).status, 0x50);
}

TEST_F(ATAPICDROMTest, DamagedStatesAreRefused)
{
  ASSERT_NO_FATAL_FAILURE(Boot(m_cue.path));
  ClearUnitAttention();
  SendPacket(Read10(0, 1));
  TakeInterrupts();
  const std::vector<u8> state = SaveState();
  const size_t m = DriveTest::MarkerSize("ATAPICDROM");
  // Offsets in the saved state after its marker: the transfer state is the first byte, the size of
  // the buffer is at 29 and the buffer itself follows at 33. A change to the order in DoState has
  // to be repeated here.
  const size_t size_at = m + 29, buffer = m + 33;
  const size_t after_buffer = buffer + DATA;

  struct Case
  {
    const char* what;
    size_t offset;
    u64 value;
    u32 width;
  };
  // Each value is just outside what is allowed. Position and limit come right after the buffer,
  // which holds one sector of 2,048 bytes, so 2,049 points beyond it.
  const std::vector<Case> cases = {
    {"transfer state 4", m, 4, 1},
    {"packet byte count 13", m + 25, 13, 4},
    {"position beyond the buffer", after_buffer, DATA + 1, 8},
    {"limit beyond the buffer", after_buffer + 8, DATA + 1, 8},
    {"buffer above 16 MiB", size_at, 0x1000001, 4},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::vector<u8> damaged = state;
    // Copies the low `width` bytes of the 64-bit value, which relies on a little-endian host.
    std::memcpy(&damaged[c.offset], &c.value, c.width);
    EXPECT_FALSE(LoadState(damaged));
  }
  EXPECT_FALSE(LoadState(std::vector<u8>(state.begin(), state.end() - 1))) << "truncated";
  // Dropping the first byte shifts the whole state, so the marker no longer matches.
  EXPECT_FALSE(LoadState(std::vector<u8>(state.begin() + 1, state.end()))) << "marker";
  // The undamaged state still loads afterwards, so the refusals above came from the damage and a
  // refused load does not block a later one.
  EXPECT_TRUE(LoadState(state));
}

// A transfer larger than 16 MiB is saved and loads again: the limit follows the disc.
TEST_F(ATAPICDROMTest, StateOfAWholeDiscReadLoads)
{
  // 9,000 raw sectors are 21,168,000 bytes, above the 16,777,216 of 16 MiB.
  constexpr u32 SECTORS = 9000;
  TestSupport::TempDir dir;
  const std::string bin = dir.File("big.bin");
  WriteFile(bin, Mode2Sector(LEAD_IN, false));
  // Just the first sector is written. truncate() lengthens the file, and the rest reads as zeros.
  ASSERT_EQ(truncate(bin.c_str(), static_cast<off_t>(SECTORS) * RAW), 0);
  const std::string sheet = "FILE \"big.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  WriteFile(dir.File("big.cue"), std::vector<u8>(sheet.begin(), sheet.end()));
  ASSERT_NO_FATAL_FAILURE(Boot(dir.File("big.cue")));
  ClearUnitAttention();

  // The flags 0xF8 ask for whole sectors, so the pending reply is as large as the disc.
  SendPacket(ReadCD(0, SECTORS, 0xF8), 0xFFFF);
  TakeInterrupts();
  const u16 first = Get(DATA_PORT);
  std::vector<u8> state = SaveState();
  ASSERT_GT(state.size(), 0x1000000u);
  ASSERT_TRUE(LoadState(state));
  // The sync pattern starts 00 FF FF FF. One word was read before the save, so the load must
  // resume at the second one.
  EXPECT_EQ(Get(DATA_PORT), 0xFFFF) << "the sync pattern continues";
  EXPECT_EQ(first, 0xFF00);

  // Position, limit, DRQ block size, unit attention, sense and event flag follow the buffer.
  const size_t size_at = state.size() - (8 + 8 + 4 + 1 + 3 + 1) - static_cast<size_t>(SECTORS) * RAW - 4;
  // One byte more than the whole disc holds, so the size is refused although the bytes behind it
  // are intact.
  const u32 too_big = SECTORS * RAW + 1;
  std::memcpy(&state[size_at], &too_big, 4);
  EXPECT_FALSE(LoadState(std::move(state)));
}

} // namespace
