// The CD-XA board's drive scripted through the SH-2 external-bus handlers, without SH-2 code.
#include "namco_system12_cdxa_fixture.h"

#include "core/cdrom/cd_image.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

namespace
{

using Arcade::Namco::System12CDXA;

// Drives the emulated ATAPI drive purely through its task file registers and checks status, error,
// sense and data after each command. SetUp boots the board with the test disc and switches the
// drive on, which leaves a unit attention waiting for the first packet. A packet command goes out
// through SendPacket, and ReadDataIn then drains the data register until the drive leaves its
// data-in state. Some tests also plant sense values straight into the board object to see which
// commands clear or keep them.
class NamcoSystem12CDXADriveTest : public NamcoSystem12CDXAFixture
{
protected:
  void SetUp() override
  {
    NamcoSystem12CDXAFixture::SetUp();
    ASSERT_TRUE(BootCDXA());
    EnableDrive();
  }

  static u8 Status() { return static_cast<u8>(SH2Read16(TaskFile(7))); }
  static u8 ErrorRegister() { return static_cast<u8>(SH2Read16(TaskFile(1))); }
  // The count is split over two registers, low byte in 4 and high byte in 5, so it holds 16 bits
  // and a 65536-byte transfer reads as 0.
  static u32 ByteCount()
  {
    return static_cast<u32>(SH2Read16(TaskFile(4)) | (SH2Read16(TaskFile(5)) << 8));
  }

  // The first TEST UNIT READY fails and uses up the unit attention, the second succeeds, so later
  // failures come from the command under test.
  static void ClearUnitAttention()
  {
    SendPacket({0x00});
    SendPacket({0x00});
  }
};

TEST_F(NamcoSystem12CDXADriveTest, ResetTaskFileAndIdentifyData)
{
  struct Register
  {
    u32 index;
    u16 value;
  };
  // 0x14 and 0xEB in registers 4 and 5 are the signature by which a host tells a packet device
  // from a plain ATA disk.
  for (const Register& r : std::vector<Register>{{1, 0}, {2, 0x01}, {3, 0}, {4, 0x14}, {5, 0xEB}, {6, 0}, {7, 0x50}})
    EXPECT_EQ(SH2Read16(TaskFile(r.index)), r.value) << "register " << r.index;
  EXPECT_EQ(SH2Read16(0xC20000), 0x50) << "alternate status";
  EXPECT_EQ(SH2Read16(0xC24000), 0xFFFF);

  SH2Write16(TaskFile(7), 0xA1);
  EXPECT_EQ(Status(), 0x58);
  // For a packet device the sector count register holds the interrupt reason: 1 asks for the
  // packet, 2 offers data to the host, 3 reports completion.
  EXPECT_EQ(SH2Read16(TaskFile(2)), 2);
  EXPECT_EQ(ByteCount(), 0x200u);
  std::vector<u16> words;
  // All 256 words, the 0x200 bytes announced, must be read: the drive drops its data request (0x58
  // back to 0x50) only with the last one.
  for (u32 i = 0; i < 256; i++)
    words.push_back(SH2Read16(DATA_REGISTER));
  EXPECT_EQ(words[0], 0x8580);
  std::string model;
  // The model name takes 20 words with the first character of each pair in the high byte, padded
  // with spaces to 40 characters.
  for (u32 w = 27; w <= 46; w++)
  {
    model += static_cast<char>(words[w] >> 8);
    model += static_cast<char>(words[w] & 0xFF);
  }
  EXPECT_EQ(model, "TOSHIBA CD-ROM XM-6402B                 ");
  EXPECT_EQ(words[49], 0x0200);
  EXPECT_EQ(words[53], 0x0003);
  EXPECT_EQ(words[63], 0x0007);
  EXPECT_EQ(words[255], 0);
  // The transfer ends after word 255.
  EXPECT_EQ(Status(), 0x50);
  EXPECT_EQ(SH2Read16(TaskFile(2)), 3);
  EXPECT_EQ(SH2Read16(DATA_REGISTER), 0xFFFF);
}

TEST_F(NamcoSystem12CDXADriveTest, UnitAttentionAndRequestSense)
{
  SendPacket({0x00});
  EXPECT_EQ(Status(), 0x51);
  // The upper four bits of the error register carry the sense key, so key 6, unit attention, shows
  // as 0x60.
  EXPECT_EQ(ErrorRegister(), 0x60);
  EXPECT_EQ(SH2Read16(TaskFile(2)), 3);
  SendPacket({0x00});
  EXPECT_EQ(Status(), 0x50);
  EXPECT_EQ(ErrorRegister(), 0);

  struct Case
  {
    u8 allocation;
    size_t length;
  };
  // An allocation of 0 still returns 4 bytes, 20 is cut to the 18 bytes the sense data has, and 13
  // ends the reply in the middle of a word.
  for (const Case& c : std::vector<Case>{{0, 4}, {20, 18}, {13, 13}})
  {
    // The sense has to be planted again in each round, because REQUEST SENSE clears it once
    // reported.
    CDXA().sense_key = 0x06;
    CDXA().asc = 0x28;
    CDXA().ascq = 0x01;
    SendPacket({0x03, 0, 0, 0, c.allocation});
    EXPECT_EQ(Status(), 0x58);
    EXPECT_EQ(ByteCount(), c.length);
    std::vector<u8> sense = ReadDataIn();
    // ReadDataIn collects whole words, so a 13-byte reply arrives as 14 bytes and the padding byte
    // is dropped here.
    sense.resize(c.length);
    ASSERT_GE(sense.size(), 4u);
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2], 0x06);
    // Bytes 12 and 13 are both present only in the full reply; its length byte 0x0A counts the 10
    // bytes after byte 7, giving 18.
    if (c.length == 18)
    {
      EXPECT_EQ(sense[7], 0x0A);
      EXPECT_EQ(sense[12], 0x28);
      EXPECT_EQ(sense[13], 0x01);
    }
    EXPECT_EQ(Status(), 0x50) << "allocation " << int{c.allocation};
    EXPECT_EQ(CDXA().sense_key, 0);
  }
}

TEST_F(NamcoSystem12CDXADriveTest, ReadCDFieldSelectors)
{
  ClearUnitAttention();
  struct Case
  {
    u32 lba;
    u32 sectors;
    u8 fields;
    u32 user_bytes; // per sector
    bool subheader;
  };
  // The last two cases are the largest transfers accepted: 32 × 2048 fills 65536 bytes exactly,
  // and 28 sectors with sub-headers stay below it even at the Form 2 size, 28 × 2336 = 65408.
  const std::vector<Case> cases = {
    {MODE1_SECTOR, 1, 0x10, 2048, false}, {FORM1_SECTOR, 1, 0x50, 2048, true}, {FORM2_SECTOR, 1, 0x50, 2328, true},
    {0, 32, 0x10, 2048, false},           {3, 28, 0x50, 2048, true},
  };
  for (const Case& c : cases)
  {
    SendPacket(ReadCDPacket(c.lba, c.sectors, c.fields));
    const u32 per_sector = c.user_bytes + (c.subheader ? 8 : 0);
    const u32 expected_length = per_sector * c.sectors;
    // For the 32-sector case the expected count wraps to 0, so the real length can only be checked
    // by draining the data.
    EXPECT_EQ(ByteCount(), expected_length & 0xFFFF);
    const std::vector<u8> bytes = ReadDataIn();
    ASSERT_EQ(bytes.size(), expected_length) << "lba " << c.lba << " fields " << int{c.fields};
    for (u32 s = 0; s < c.sectors; s++)
    {
      const u32 sector = c.lba + s;
      const u8* out = &bytes[s * per_sector];
      if (c.subheader)
      {
        for (u32 j = 0; j < 8; j++)
          ASSERT_EQ(out[j], RawByte(sector, 16 + j)) << "sub-header byte " << j;
        out += 8;
      }
      // The expected user data starts at raw byte 24, after 12 sync, 4 header and 8 sub-header
      // bytes.
      for (u32 j = 0; j < c.user_bytes; j++)
        ASSERT_EQ(out[j], RawByte(sector, 24 + j)) << "sector " << sector << " byte " << j;
    }
    EXPECT_EQ(Status(), 0x50);
    EXPECT_EQ(SH2Read16(TaskFile(2)), 3);
  }
}

TEST_F(NamcoSystem12CDXADriveTest, RejectedReadCDAbortsAndKeepsTheSense)
{
  ClearUnitAttention();
  struct Case
  {
    std::array<u8, 12> packet;
    const char* warning;
  };
  // With sub-headers the size check assumes the larger Form 2 sector: 29 × 2336 = 67744 is
  // refused, although 29 Form 1 sectors would need only 59624 bytes. LBA 100000 lies far past the
  // end of the 48-sector disc.
  const std::vector<Case> cases = {
    {ReadCDPacket(0, 33, 0x10),
     "System12 CDXA ATAPI READ-CD transfer too large lba=0 sectors=33 bytes=67584 fields=10"},
    {ReadCDPacket(0, 29, 0x50),
     "System12 CDXA ATAPI READ-CD transfer too large lba=0 sectors=29 max_bytes=67744 fields=50"},
    {ReadCDPacket(0, 0, 0x10), "System12 CDXA ATAPI READ-CD unsupported/media-missing lba=0 sectors=0 fields=10 "
                               "sub=00 media=1"},
    {ReadCDPacket(0, 1, 0x10, 2), "System12 CDXA ATAPI READ-CD unsupported/media-missing lba=0 sectors=1 fields=10 "
                                  "sub=02 media=1"},
    {ReadCDPacket(0, 1, 0xF8), "System12 CDXA ATAPI READ-CD unsupported fields lba=0 sectors=1 fields=F8 sub=00"},
    {ReadCDPacket(100000, 1, 0x10), "System12 CDXA ATAPI READ-CD failed lba=100000 sectors=1 fields=10"},
    {ReadCDPacket(100000, 1, 0x50), "System12 CDXA ATAPI READ-CD raw read failed lba=100000 sectors=1 fields=50"},
    {{0x12}, "System12 CDXA ATAPI unsupported packet opcode=12"},
  };
  for (const Case& c : cases)
  {
    // A recognisable sense is set beforehand to show that a rejected packet leaves it alone. The
    // error register then holds just the abort bit, 0x04, with no sense key above it.
    CDXA().sense_key = 0x02;
    CDXA().asc = 0x3A;
    TestSupport::LogRecorder log;
    SendPacket(c.packet);
    EXPECT_TRUE(log.Contains(c.warning)) << c.warning;
    EXPECT_EQ(Status(), 0x51) << c.warning;
    EXPECT_EQ(ErrorRegister(), 0x04);
    EXPECT_EQ(SH2Read16(TaskFile(2)), 3);
    EXPECT_EQ(CDXA().sense_key, 0x02);
    EXPECT_EQ(CDXA().asc, 0x3A);
    EXPECT_EQ(SH2Read16(DATA_REGISTER), 0xFFFF);
  }
}

TEST_F(NamcoSystem12CDXADriveTest, ReadTOC)
{
  ClearUnitAttention();
  const u32 lead_out = CDXA().cd_image->GetLBACount();
  // MSF addresses start two seconds, 150 frames, before LBA 0, with 75 frames to a second and 4500
  // to a minute. An LBA of 48 would become 198, or 0:02:48.
  const u32 n = lead_out + 150;
  const std::vector<u8> msf_lead_out = {0, static_cast<u8>(n / 4500), static_cast<u8>((n / 75) % 60),
                                        static_cast<u8>(n % 75)};

  // Byte 1 asks for MSF form and bytes 7 and 8 give the allocation length. The 20-byte reply is a
  // 4-byte header and two 8-byte descriptors, for track 1 and the lead-out; its length field says
  // 18 because it leaves out its own two bytes.
  SendPacket({0x43, 0x02, 0, 0, 0, 0, 0, 0, 100});
  std::vector<u8> toc = ReadDataIn();
  ASSERT_EQ(toc.size(), 20u);
  EXPECT_EQ(std::vector<u8>(toc.begin(), toc.begin() + 4), (std::vector<u8>{0, 18, 1, 1}));
  EXPECT_EQ(std::vector<u8>(toc.begin() + 4, toc.begin() + 12), (std::vector<u8>{0, 0x14, 1, 0, 0, 0, 2, 0}));
  EXPECT_EQ(std::vector<u8>(toc.begin() + 12, toc.begin() + 16), (std::vector<u8>{0, 0x14, 0xAA, 0}));
  EXPECT_EQ(std::vector<u8>(toc.begin() + 16, toc.end()), msf_lead_out);

  // Lead-out alone, in LBA form, cut to the allocation length.
  SendPacket({0x43, 0, 0, 0, 0, 0, 0xAA, 0, 11});
  toc = ReadDataIn();
  // Six words deliver 12 bytes, one more than allocated. The length field still gives 10, the size
  // of the uncut reply, while the lowest LBA byte is lost.
  toc.resize(11);
  EXPECT_EQ(toc, (std::vector<u8>{0, 10, 1, 1, 0, 0x14, 0xAA, 0, static_cast<u8>(lead_out >> 24),
                                  static_cast<u8>(lead_out >> 16), static_cast<u8>(lead_out >> 8)}));
  EXPECT_EQ(Status(), 0x50);

  // An allocation length of 0 completes the command as good, with no data phase to wait for.
  SendPacket({0x43, 0x02, 0, 0, 0, 0, 1, 0, 0});
  EXPECT_EQ(Status(), 0x50);
  EXPECT_EQ(CDXA().transfer_state, System12CDXA::TRANSFER_IDLE);
  EXPECT_EQ(SH2Read16(TaskFile(2)), 3);
  EXPECT_EQ(ByteCount(), 0u);

  TestSupport::LogRecorder log;
  SendPacket({0x43, 0x02, 0x01});
  EXPECT_TRUE(log.Contains("System12 CDXA ATAPI READ-TOC unsupported format=1 start_track=00 msf=1"));
  SendPacket({0x43, 0, 0, 0, 0, 0, 2});
  EXPECT_TRUE(log.Contains("System12 CDXA ATAPI READ-TOC unsupported format=0 start_track=02 msf=0"));
  EXPECT_EQ(Status(), 0x51);

  // This leaves the drive without a disc, so the checks that need a TOC come before it.
  ASSERT_TRUE(CDXA().AttachCDROM("", nullptr));
  SendPacket({0x43, 0, 0, 0, 0, 0, 0, 0, 100});
  EXPECT_TRUE(log.Contains("System12 CDXA ATAPI READ-TOC without attached media"));
  EXPECT_EQ(ErrorRegister(), 0x04);
}

TEST_F(NamcoSystem12CDXADriveTest, ATACommandsAndByteLanes)
{
  struct Case
  {
    u8 command;
    u8 status;
    u8 sector_count;
  };
  // 0xE1 leaves the sector count at its reset value, 0xE5 reports the power mode there as 0xFF,
  // and 0xA0 puts interrupt reason 1 there and waits for a packet. The next command written simply
  // replaces that wait.
  for (const Case& c : std::vector<Case>{{0xE1, 0x50, 0x01}, {0xE5, 0x50, 0xFF}, {0xA0, 0x58, 0x01}})
  {
    SH2Write16(TaskFile(7), c.command);
    EXPECT_EQ(Status(), c.status) << int{c.command};
    EXPECT_EQ(SH2Read16(TaskFile(2)), c.sector_count);
  }

  TestSupport::LogRecorder log;
  SH2Write16(TaskFile(7), 0x20);
  EXPECT_TRUE(log.Contains("System12 CDXA ATA unsupported command=20"));
  EXPECT_EQ(Status(), 0x51);
  EXPECT_EQ(ErrorRegister(), 0x04);

  // A byte written to the even (high) lane of a register leaves its low byte 0.
  SH2Write8(TaskFile(7), 0xE5);
  EXPECT_TRUE(log.Contains("System12 CDXA ATA unsupported command=00"));
  SH2Write8(TaskFile(7) + 1, 0xE5);
  EXPECT_EQ(SH2Read16(TaskFile(2)), 0xFF);
  SH2Write8(TaskFile(6) + 1, 0xA5);
  EXPECT_EQ(SH2Read8(TaskFile(6)), 0x00);
  EXPECT_EQ(SH2Read8(TaskFile(6) + 1), 0xA5);
  // Writes to register 3 are ignored, reads give 0.
  SH2Write16(TaskFile(3), 0x77);
  EXPECT_EQ(SH2Read16(TaskFile(3)), 0);

  // A 32-bit read is two 16-bit reads, the high half first.
  EXPECT_EQ(CDXA().sh7014.external_bus.read32(TaskFile(6) + 0x3FFE), 0x00A50050u);

  // The drive disabled answers nothing and takes nothing.
  NamcoSystem12::WriteEXP1(2, 0x7D6010, 0);
  EXPECT_EQ(SH2Read16(TaskFile(7)), 0xFFFF);
  SH2Write16(TaskFile(7), 0xA1);
  EXPECT_NE(CDXA().transfer_state, System12CDXA::TRANSFER_IDENTIFY);
}

TEST_F(NamcoSystem12CDXADriveTest, HostInterruptAndMailbox)
{
  // Bit 11 is active low: 0x0800 means no host interrupt is pending, and it reads 0 while one is.
  EXPECT_EQ(SH2Read16(0x41C000), 0x0800);
  // The write itself raises the interrupt, so a value of 0 works too; the same holds for the
  // host's acknowledging write to 0x7D601E below.
  SH2Write8(0x41601F, 0);
  EXPECT_TRUE(CDXA().host_interrupt_pending);
  EXPECT_TRUE(InterruptController::GetStatus() & (1u << 10));
  EXPECT_EQ(SH2Read16(0x41C002), 0x0000);
  EXPECT_EQ(SH2Read16(0x41601C), 0xFFFF);
  EXPECT_EQ(SH2Read16(0x400000 - 2), 0xFFFF);

  EXPECT_TRUE(NamcoSystem12::WriteEXP1(2, 0x7D601E, 0));
  EXPECT_FALSE(CDXA().host_interrupt_pending);
  // The line is checked rather than the status bit, which stays latched until the CPU acknowledges
  // it.
  EXPECT_FALSE(InterruptController::GetLineState() & (1u << 10));
  EXPECT_EQ(SH2Read16(0x41C000), 0x0800);

  SH2Write16(0x417000, 0x1234);
  // Unlike the task file, the mailbox merges byte writes: 0x1234 becomes 0xAB34, then 0xABCD. The
  // SH-2 cannot read it back.
  SH2Write8(0x417000, 0xAB);
  EXPECT_EQ(CDXA().mailbox_word, 0xAB34);
  SH2Write8(0x417001, 0xCD);
  EXPECT_EQ(CDXA().mailbox_word, 0xABCD);
  EXPECT_EQ(SH2Read16(0x417000), 0xFFFF);
}

} // namespace
