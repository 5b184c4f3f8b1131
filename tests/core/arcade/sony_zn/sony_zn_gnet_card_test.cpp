// The G-Net PC Card behind the RF5C296: the ATA task file and its transfers, the host I/O window's
// lanes, the controller's register file, the attribute memory and the CIS walk.
#include "core/arcade/sony_zn/sony_zn_gnet.h"

#include "support/zn_media.h"

#include "core/arcade/drive_test_util.h"

#include <gtest/gtest.h>

#include <span>

namespace {

using DriveTest::SectorData;

// 100 cylinders x 3 heads x 1 sector, as in the geometry string below. It leaves room for a
// 256-sector read that starts at sector 10.
constexpr u32 BLOCKS = 300;

class GNetCardTest : public DriveTest::DriveFixture
{
protected:
  void SetUp() override
  {
    DriveFixture::SetUp();
    const std::string path = Write({.blocks = BLOCKS, .geometry = "CYLS:100,HEADS:3,SECS:1,BPS:512"});
    Error error;
    ASSERT_TRUE(m_card.disk.Open(path.c_str(), &error)) << error.GetDescription();
    m_card.identify = TestSupport::MakeIdentify(BLOCKS);
    // Writing an index to 0x3E0 picks the register that 0x3E1 then reaches. The index stays at
    // 0x06, which the lane test reads back.
    SelectRegister(0x06);
    WriteIO(1, 0x3E1, 0x40); // I/O window 0 on: the task file answers
  }

  u32 ReadIO(u32 width, u32 port) { return SonyZN::ReadCardIO(m_card, width, port); }
  void WriteIO(u32 width, u32 port, u32 value) { SonyZN::WriteCardIO(m_card, width, port, value); }
  void SelectRegister(u8 index) { WriteIO(1, 0x3E0, index); }

  // Splits the address over ports 3 to 6: 0x0A0B0C becomes 0C, 0B and 0A, and the top four bits go
  // beside 0xE0, whose bit 6 asks for LBA addressing. A count of 0 means 256 sectors.
  void SetLBA(u32 lba, u8 count)
  {
    WriteIO(1, 0x02, count);
    WriteIO(1, 0x03, lba & 0xFF);
    WriteIO(1, 0x04, (lba >> 8) & 0xFF);
    WriteIO(1, 0x05, (lba >> 16) & 0xFF);
    WriteIO(1, 0x06, 0xE0 | ((lba >> 24) & 0x0F));
  }
  u32 RegisterLBA()
  {
    return ReadIO(1, 0x03) | (ReadIO(1, 0x04) << 8) | (ReadIO(1, 0x05) << 16) | ((ReadIO(1, 0x06) & 0x0F) << 24);
  }
  // Takes one sector through the data port as 128 four-byte reads, lowest lane first. Each read
  // uses up data, so in a longer transfer the next call gives the next sector.
  std::vector<u8> ReadSectorData()
  {
    std::vector<u8> bytes;
    for (u32 i = 0; i < 512; i += 4)
    {
      const u32 word = ReadIO(4, 0x00);
      for (u32 b = 0; b < 4; b++)
        bytes.push_back(static_cast<u8>(word >> (8 * b)));
    }
    return bytes;
  }

  SonyZN::GNetCard m_card;
};

TEST_F(GNetCardTest, ReadSectorsWithCountZeroMoves256SectorsAndTheRegistersFollow)
{
  SetLBA(10, 0);
  WriteIO(1, 0x07, 0x20);
  for (u32 n = 0; n < 256; n++)
  {
    // 0x58 is ready with data waiting (DRQ, 0x08). After the last sector DRQ drops and 0x50 is
    // left.
    ASSERT_EQ(ReadIO(1, 0x07), 0x58u) << n;
    ASSERT_EQ(ReadSectorData(), SectorData(10 + n)) << "sector " << n << ", lowest address in the lowest lane";
  }
  EXPECT_EQ(ReadIO(1, 0x07), 0x50u);
  EXPECT_EQ(ReadIO(1, 0x02), 0u);
  EXPECT_EQ(RegisterLBA(), 266u);
  EXPECT_EQ(ReadIO(4, 0x00), 0xFFFFFFFFu) << "no transfer";
}

TEST_F(GNetCardTest, ReadingPastTheLastSectorAbortsWithTheRegistersPastTheEnd)
{
  // Starts on the last sector, 299. That one is delivered and the second fails, so the registers
  // name sector 300 with one sector still to go.
  SetLBA(BLOCKS - 1, 2);
  WriteIO(1, 0x07, 0x20);
  EXPECT_EQ(ReadSectorData(), SectorData(BLOCKS - 1));
  EXPECT_EQ(ReadIO(1, 0x07), 0x51u);
  EXPECT_EQ(ReadIO(1, 0x01), 0x04u) << "ABRT";
  EXPECT_EQ(RegisterLBA(), BLOCKS);
  EXPECT_EQ(ReadIO(1, 0x02), 1u);
  EXPECT_EQ(ReadIO(2, 0x00), 0xFFFFu);

  // A start beyond the disk aborts at once; a new command replaces the failed one.
  SetLBA(BLOCKS, 1);
  WriteIO(1, 0x07, 0x20);
  EXPECT_EQ(ReadIO(1, 0x07), 0x51u);
  SetLBA(3, 1);
  WriteIO(1, 0x07, 0x20);
  EXPECT_EQ(ReadIO(1, 0x01), 0u) << "each command clears the error first";
  EXPECT_EQ(ReadSectorData(), SectorData(3));
}

TEST_F(GNetCardTest, LanesAreDecodedPortByPortInTheirWindows)
{
  SetLBA(0x0A0B0C, 0x22);
  // Port 1 is features when written and error when read, so 0x33 never shows: the wrapped read
  // below has 0x00 in that lane.
  WriteIO(1, 0x01, 0x33); // features
  struct Case
  {
    const char* what;
    u32 width;
    u32 port;
    u32 value;
  };
  // The lowest port goes in the lowest lane: a 4-byte read at 0x02 joins 22, 0C, 0B and 0A into
  // 0x0A0B0C22. At 0x06 the third lane wraps round to port 0 and reads 0xFF, and the fourth to
  // port 1.
  const Case cases[] = {
    {"drive/head and status", 2, 0x06, 0x50E0},
    {"the command block wraps, the data lane reads nothing", 4, 0x06, 0x00FF50E0},
    {"count, sector and cylinders", 4, 0x02, 0x0A0B0C22},
    {"alternate status and drive address", 2, 0x0E, 0x0150},
    {"the control block ends at 0x0F", 4, 0x0E, 0xFFFF0150},
    {"unused control ports", 2, 0x08, 0xFFFF},
    {"index and register", 2, 0x3E0, 0x4006},
    {"other ports", 1, 0x100, 0xFF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadIO(c.width, c.port), c.value) << c.what;

  SelectRegister(0x40);
  EXPECT_EQ(ReadIO(1, 0x3E1), 0xFFu) << "no register past 0x3F";
  // Has to be dropped, not stored under the last valid index: 0x3F still reads 0 below.
  WriteIO(1, 0x3E1, 0x12);
  SelectRegister(0x3F);
  EXPECT_EQ(ReadIO(1, 0x3E1), 0u);

  // I/O window 0 off: the task file does not answer.
  SelectRegister(0x06);
  WriteIO(1, 0x3E1, 0x00);
  EXPECT_EQ(ReadIO(1, 0x07), 0xFFu);
  // An accepted IDENTIFY would leave status 0x58 with data waiting, so the 0x50 at the end shows
  // that this write was lost.
  WriteIO(1, 0x07, 0xEC);
  SelectRegister(0x06);
  WriteIO(1, 0x3E1, 0x40);
  EXPECT_EQ(ReadIO(1, 0x07), 0x50u) << "the command was ignored";
}

TEST_F(GNetCardTest, WritesGoToTheOverlayAndIdentifyNeedsExactly512Bytes)
{
  std::vector<u8> sector(512);
  for (u32 i = 0; i < 512; i++)
    sector[i] = static_cast<u8>(i * 5 + 1);
  SetLBA(20, 1);
  WriteIO(1, 0x07, 0x30);
  for (u32 i = 0; i < 512; i += 2)
    WriteIO(2, 0x00, sector[i] | (sector[i + 1] << 8));
  EXPECT_EQ(ReadIO(1, 0x07), 0x50u);
  EXPECT_EQ(RegisterLBA(), 21u);
  SetLBA(20, 1);
  WriteIO(1, 0x07, 0x20);
  EXPECT_EQ(ReadSectorData(), sector);
  SetLBA(BLOCKS, 1);
  WriteIO(1, 0x07, 0x30);
  for (u32 i = 0; i < 512; i += 4)
    WriteIO(4, 0x00, 0);
  EXPECT_EQ(ReadIO(1, 0x07), 0x51u) << "past the end";

  WriteIO(1, 0x07, 0xEC);
  EXPECT_EQ(ReadIO(1, 0x07), 0x58u);
  EXPECT_EQ(ReadSectorData(), m_card.identify);
  EXPECT_EQ(ReadIO(1, 0x07), 0x50u);
  m_card.identify.resize(256);
  WriteIO(1, 0x07, 0xEC);
  // The low lane is drive/head, 0xE0, and the high lane is the status, 0x51.
  EXPECT_EQ(ReadIO(2, 0x06), 0x51E0u) << "ABRT without 512 bytes of IDENTIFY data";
  WriteIO(1, 0x07, 0xE7);
  EXPECT_EQ(ReadIO(1, 0x01), 0x04u) << "unsupported";
}

TEST_F(GNetCardTest, ResetsComeFromTheSRSTFallAndEveryRegister3WriteWithBit6Clear)
{
  m_card.cor = 0x41;
  SetLBA(30, 3);
  // Starting a read leaves data waiting (0x58), so the reset has something visible to undo.
  WriteIO(1, 0x07, 0x20);
  WriteIO(1, 0x0E, 0x04);
  EXPECT_EQ(ReadIO(1, 0x07), 0x58u) << "SRST set: nothing yet";
  // Bit 2 goes from 1 to 0 here, and that fall performs the reset.
  WriteIO(1, 0x0E, 0x02);
  EXPECT_EQ(ReadIO(4, 0x02), 0x00000000u);
  EXPECT_EQ(ReadIO(2, 0x06), 0x50E0u);
  EXPECT_EQ(ReadIO(1, 0x0E), 0x50u);
  EXPECT_EQ(m_card.ata.deviceControl, 0x02) << "the new value stays";
  EXPECT_EQ(m_card.cor, 0x41) << "configuration registers untouched";

  // The second pass writes 0x80 over 0x80 and must reset again, so it is the clear bit 6 that
  // counts and not its change.
  for (u32 write = 0; write < 2; write++)
  {
    SetLBA(40, 1);
    m_card.cor = 0x41;
    SelectRegister(0x03);
    WriteIO(1, 0x3E1, 0x80);
    EXPECT_EQ(ReadIO(1, 0x02), 0u) << write;
    EXPECT_EQ(m_card.cor, 0) << write;
  }
  SelectRegister(0x06);
  EXPECT_EQ(ReadIO(1, 0x3E1), 0x40u) << "the register file stays";
  SelectRegister(0x03);
  EXPECT_EQ(ReadIO(1, 0x3E1), 0x80u);
}

TEST_F(GNetCardTest, AttributeMemoryServesTheCISAndTheConfigurationRegisters)
{
  // The CIS uses even addresses only, so 0x0E holds byte 7 and 1198 holds byte 599 (0x57). At 600
  // bytes it reaches past 0x200, which shows that the configuration registers there take
  // precedence over it.
  m_card.cis.assign(600, 0);
  for (u32 i = 0; i < m_card.cis.size(); i++)
    m_card.cis[i] = static_cast<u8>(i);
  m_card.cor = 0x05;
  m_card.ccsr = 0x06;
  const std::pair<u32, u32> reads[] = {{0x200, 0x05}, {0x202, 0x06}, {0x204, 0x2E}, {0x0E, 0x07},
                                       {0x201, 0xFF}, {1198, 599 & 0xFF}, {1200, 0xFF}};
  for (const auto& [address, value] : reads)
    EXPECT_EQ(SonyZN::ReadCardAttribute(m_card, 1, address), value) << address;
  EXPECT_EQ(SonyZN::ReadCardAttribute(m_card, 2, 0x10), 0xFF08u) << "CIS byte low, odd lane 0xFF";
  EXPECT_EQ(SonyZN::ReadCardAttribute(m_card, 4, 0x200), 0xFF06FF05u);
  EXPECT_EQ(SonyZN::ReadCardAttribute(m_card, 3, 0x200), 0xFFFFFFFFu);

  // Lanes 0 and 2 land on 0x200 and 0x202 as 0x41 and 0x47. The odd lanes reach no register.
  EXPECT_TRUE(SonyZN::WriteCardAttribute(m_card, 4, 0x200, 0x00470041));
  EXPECT_EQ(m_card.cor, 0x41);
  EXPECT_EQ(m_card.ccsr, 0x47);
  EXPECT_TRUE(SonyZN::WriteCardAttribute(m_card, 2, 0x204, 0x1234));
  EXPECT_EQ(m_card.prr, 0x2E) << "PRR is read-only";
  EXPECT_FALSE(SonyZN::WriteCardAttribute(m_card, 3, 0x200, 0));
}

TEST(GNetCIS, TheManufacturerComesFromTheFirstMANFIDTuple)
{
  struct Case
  {
    const char* what;
    std::vector<u8> cis;
    u16 code;
  };
  // A tuple is a code, a length and that many bytes. 0x00 stands alone without a length, 0xFF ends
  // the walk, and 0x20 is MANFID, whose first two bytes are the maker, low byte first. 0xFFFF
  // means that none was found. A MANFID of length 2 is stepped over, which is how the "too short"
  // case reaches 0x0046.
  const Case cases[] = {
    {"installer card", TestSupport::MakeGNetCIS(0x0045), 0x0045},
    {"another maker", TestSupport::MakeGNetCIS(0x00AB), 0x00AB},
    {"null tuples first", {0x00, 0x00, 0x20, 0x04, 0x45, 0x00, 0x01, 0x00}, 0x0045},
    {"first tuple is the end", {0xFF, 0x20, 0x04, 0x45, 0x00, 0x01, 0x00}, 0xFFFF},
    {"truncated link", {0x01, 0x08, 0xD9, 0x01, 0xFF, 0x20, 0x04, 0x45}, 0xFFFF},
    {"truncated MANFID", {0x20, 0x04, 0x45, 0x00, 0x01}, 0xFFFF},
    {"MANFID too short", {0x20, 0x02, 0x45, 0x00, 0x20, 0x04, 0x46, 0x00, 0x00, 0x00}, 0x0046},
    {"code at the last byte", {0x01, 0x00, 0x20}, 0xFFFF},
    {"empty", {}, 0xFFFF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SonyZN::ReadGNetCISManufacturer(c.cis), c.code) << c.what;
}

} // namespace
