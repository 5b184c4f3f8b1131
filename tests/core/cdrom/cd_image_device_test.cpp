// Host CD drives through a fake drive: table of contents, read-mode choice and sub-channel Q.
#include "cdrom_test_disc.h"

#include "core/cdrom/cd_image_device.h"

#include "common/error.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// What the fake drive does to the Q data it returns: nothing, a damaged checksum, or a position
// one frame too far.
enum class QKind
{
  Good,
  BadCRC,
  WrongMSF,
};

// Answers as a drive would, with faults chosen through its public fields, which are set before the
// drive is handed to OpenWith. Its sector addresses are the drive's own, 150 below the LBAs of the
// image.
class FakeDrive : public CdDeviceIo
{
public:
  // Each entry holds track number, control bits and start address; number 0xAA is the lead-out,
  // which ends the last track.
  std::vector<TocEntry> toc = {{1, 0x41, 0}, {0xAA, 0x41, 300000}};
  bool read_write_ok = true;
  bool scsi_ok = true;
  u8 scsi_q_mode_supported = 3; // bit 0: full sub-code, bit 1: Q only
  QKind q = QKind::Good;
  std::vector<u32> scsi_lengths;
  bool opened_read_write = false;

  bool Open(const char*, bool read_write, Error* error) override
  {
    if (read_write && !read_write_ok)
    {
      Error::SetStringView(error, "open(O_RDWR) failed");
      return false;
    }
    opened_read_write = read_write;
    return true;
  }
  bool SelectSpeed(u32, Error*) override { return true; }
  bool ReadTOC(std::vector<TocEntry>* entries, Error*) override
  {
    *entries = toc;
    return true;
  }

  // Builds Q with the absolute position in BCD and the CRC over the first ten bytes, high byte
  // first. WrongMSF moves the position before the CRC is computed, so that checksum stays valid
  // and only a comparison of positions can reject it. BadCRC spoils the low CRC byte alone.
  CDImage::SubChannelQ MakeQ(u32 drive_lba) const
  {
    CDImage::SubChannelQ subq{};
    const CDImage::Position p = CDImage::Position::FromLBA(drive_lba + 150 + (q == QKind::WrongMSF ? 1 : 0));
    subq.data[0] = 0x41;
    subq.data[1] = 0x01;
    subq.data[2] = 0x01;
    subq.data[7] = CDImage::BinaryToBCD(p.minute);
    subq.data[8] = CDImage::BinaryToBCD(p.second);
    subq.data[9] = CDImage::BinaryToBCD(p.frame);
    const u16 crc = CDImage::SubChannelQ::ComputeCRC(subq.data.data(), 10);
    subq.data[10] = static_cast<u8>(crc >> 8);
    subq.data[11] = static_cast<u8>(crc ^ (q == QKind::BadCRC ? 0x55 : 0));
    return subq;
  }

  std::optional<u32> ScsiCommand(const u8* cdb, u8* buffer, u32 length, Error* error) override
  {
    // Recorded before any check, so refused commands leave an entry too and an empty list proves
    // that none was sent.
    scsi_lengths.push_back(length);
    const u32 lba = (u32(cdb[2]) << 24) | (u32(cdb[3]) << 16) | (u32(cdb[4]) << 8) | cdb[5];
    // Accepts just READ CD (0xBE) for one whole raw sector. Byte 10 selects the sub-code: 1 for
    // all of it, 2 for Q only, the same values as the bits in scsi_q_mode_supported. With 0 no
    // sub-code is asked for, and the command passes whatever that field says.
    if (!scsi_ok || cdb[0] != 0xBE || cdb[9] != 0xF8 || cdb[8] != 1 ||
        (cdb[10] != 0 && !(scsi_q_mode_supported & cdb[10])))
    {
      Error::SetStringView(error, "ioctl(SG_IO) failed");
      return std::nullopt;
    }
    TestDisc::MakeDataSector(buffer, lba + 150);
    const CDImage::SubChannelQ subq = MakeQ(lba);
    if (cdb[10] == 2)
    {
      std::memcpy(buffer + 2352, subq.data.data(), 12);
    }
    else if (cdb[10] == 1)
    {
      // Q is bit 6 of each interleaved sub-code byte, most significant bit first.
      for (u32 i = 0; i < 96; i++)
        buffer[2352 + i] = ((subq.data[i / 8] >> (7 - (i % 8))) & 1) ? 0x40 : 0x00;
    }
    return length;
  }

  // Reads without SCSI and without sub-code, and does not depend on scsi_ok, so sectors stay
  // readable when every SCSI command fails.
  bool ReadRaw(u32 lba, u8* buffer, Error*) override
  {
    TestDisc::MakeDataSector(buffer, lba + 150);
    return true;
  }
};

struct Opened
{
  std::unique_ptr<CDImage> image;
  FakeDrive* drive;
};

Opened OpenWith(std::unique_ptr<FakeDrive> drive, bool ignore_subcode = false)
{
  // Taken before the move, which leaves drive empty. The pointer is for looking at the fake while
  // the image is alive, so tests check the image first.
  FakeDrive* raw = drive.get();
  Error error;
  std::unique_ptr<CDImage> image = CDImageDevice::Open("/dev/sr0", std::move(drive), ignore_subcode, &error);
  EXPECT_TRUE(image) << error.GetDescription();
  return {std::move(image), raw};
}

TEST(CDImageDeviceTest, TableOfContents)
{
  Opened o = OpenWith(std::make_unique<FakeDrive>());
  ASSERT_TRUE(o.image);
  EXPECT_EQ(o.image->GetTrackCount(), 1u);
  EXPECT_EQ(o.image->GetTrack(1).start_lba, 150u);
  EXPECT_EQ(o.image->GetTrack(1).length, 300000u);
  EXPECT_EQ(o.image->GetTrackMode(1), CDImage::TrackMode::Mode2Raw);
  // The lead-out at drive address 300000 plus the 150 sectors in front of the first track.
  EXPECT_EQ(o.image->GetLBACount(), 300150u);

  auto mixed = std::make_unique<FakeDrive>();
  mixed->toc = {{1, 0x41, 0}, {2, 0x01, 1000}, {3, 0x01, 1500}, {0xAA, 0x01, 2000}};
  Opened m = OpenWith(std::move(mixed));
  ASSERT_TRUE(m.image);
  EXPECT_EQ(m.image->GetTrackCount(), 3u);
  EXPECT_EQ(m.image->GetTrack(1).control, 0x41);
  EXPECT_EQ(m.image->GetTrackMode(2), CDImage::TrackMode::Audio);
  // A track ends where the next one starts: 1500 - 1000 = 500. Track 3 then starts at 1500 + 150 =
  // 1650.
  EXPECT_EQ(m.image->GetTrack(2).length, 500u);
  EXPECT_EQ(m.image->GetTrackStartPosition(3), 1650u);

  auto bad = std::make_unique<FakeDrive>();
  // Track 2 is listed before track 1, and such a table must be refused.
  bad->toc = {{2, 0x41, 0}, {1, 0x41, 10}, {0xAA, 0x41, 20}};
  Error error;
  EXPECT_FALSE(CDImageDevice::Open("/dev/sr0", std::move(bad), false, &error));
}

TEST(CDImageDeviceTest, ReadModeChoice)
{
  struct Case
  {
    const char* what;
    bool read_write;
    bool scsi;
    u8 q_modes;
    QKind q;
    bool ignore_subcode;
    CDImageDevice::ReadMode mode;
    bool drive_subq;
  };
  using M = CDImageDevice::ReadMode;
  // Full sub-code wins when both kinds are offered. Q that fails its checks, or is to be ignored,
  // leaves SCSI reads without sub-code (Raw); without SCSI or write access the mode is None.
  const Case cases[] = {
    {"full sub-code", true, true, 3, QKind::Good, false, M::Full, true},
    {"Q only", true, true, 2, QKind::Good, false, M::SubQOnly, true},
    {"bad CRC", true, true, 3, QKind::BadCRC, false, M::Raw, false},
    {"wrong MSF", true, true, 3, QKind::WrongMSF, false, M::Raw, false},
    {"ignore host sub-code", true, true, 3, QKind::Good, true, M::Raw, false},
    {"no SCSI", true, false, 3, QKind::Good, false, M::None, false},
    {"read-only", false, true, 3, QKind::Good, false, M::None, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    auto drive = std::make_unique<FakeDrive>();
    drive->read_write_ok = c.read_write;
    drive->scsi_ok = c.scsi;
    drive->scsi_q_mode_supported = c.q_modes;
    drive->q = c.q;
    Opened o = OpenWith(std::move(drive), c.ignore_subcode);
    ASSERT_TRUE(o.image);
    EXPECT_EQ(CDImageDevice::GetReadMode(o.image.get()), c.mode);
    EXPECT_EQ(CDImageDevice::UsesDriveSubQ(o.image.get()), c.drive_subq);
    if (!c.read_write)
    {
      // Without write access no SCSI command is even tried.
      EXPECT_TRUE(o.drive->scsi_lengths.empty());
    }

    // Sectors and Q read back through the image.
    ASSERT_TRUE(o.image->Seek(160));
    std::array<u8, CDImage::RAW_SECTOR_SIZE> raw;
    CDImage::SubChannelQ subq;
    ASSERT_TRUE(o.image->ReadRawSector(raw.data(), &subq));
    EXPECT_EQ(CDImageFile::ReadLE32(&raw[24]), 160u);
    // LBA 160 is 2 * 75 + 10 frames. This holds in every row: with WrongMSF the drive's own Q
    // would say 0x11, so rejected Q must not reach the caller.
    EXPECT_EQ(subq.data[9], 0x10); // 00:02:10
    if (c.q == QKind::Good)
    {
      EXPECT_TRUE(subq.IsCRCValid());
    }
  }
}

TEST(CDImageDeviceTest, OpenRoutesDevicePaths)
{
  EXPECT_TRUE(CDImage::IsDeviceName("/dev/sr0"));
  EXPECT_FALSE(CDImage::IsDeviceName("/home/sr0.cue"));

  Error error;
  // No drive exists at these paths: the error comes from the drive reader, not the name checks.
  EXPECT_FALSE(CDImage::Open("/dev/vorlax-no-such-drive", false, &error));
  // The text "open(" marks an error from the drive reader, which shows that the path was taken for
  // a device.
  EXPECT_NE(error.GetDescription().find("open("), std::string::npos) << error.GetDescription();
  EXPECT_FALSE(CDImage::Open("/dev/vorlax-no-such.foo", false, &error));
  EXPECT_NE(error.GetDescription().find("open("), std::string::npos) << error.GetDescription();
  // A cue sheet under /dev/shm is still an image.
  EXPECT_FALSE(CDImage::Open("/dev/shm/vorlax-no-such.cue", false, &error));
  EXPECT_EQ(error.GetDescription().find("open("), std::string::npos) << error.GetDescription();
  EXPECT_FALSE(CDImage::Open("/home/noext", false, &error));
  EXPECT_NE(error.GetDescription().find("Invalid filename"), std::string::npos);
}

} // namespace
