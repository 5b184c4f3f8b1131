// The read-ahead reader against a slow in-memory disc, with and without its worker.
#include "../cdrom_test_disc.h"

#include "core/cdrom/cdrom_async_reader.h"

#include <gtest/gtest.h>

namespace {

class CDROMReaderTest : public ::testing::TestWithParam<u32>
{
protected:
  void SetUp() override
  {
    auto disc = std::make_unique<TestDisc>(400);
    m_disc = disc.get();
    m_disc->read_delay_us = 50;
    if (GetParam() > 0)
      m_reader.StartThread(GetParam());
    m_reader.SetMedia(std::move(disc));
  }

  void TearDown() override { m_reader.StopThread(); }

  u32 ReadTag(u32 lba)
  {
    m_reader.QueueReadSector(lba);
    EXPECT_TRUE(m_reader.WaitForReadToComplete());
    EXPECT_EQ(m_reader.GetLastReadSector(), lba);
    return CDImageFile::ReadLE32(m_reader.GetSectorBuffer() + 24);
  }

  CDROMAsyncReader m_reader;
  TestDisc* m_disc = nullptr;
};

TEST_P(CDROMReaderTest, SequentialAndRandomReads)
{
  EXPECT_EQ(m_reader.IsUsingThread(), GetParam() > 0);
  for (u32 lba = 200; lba < 260; lba++)
    ASSERT_EQ(ReadTag(lba), lba);
  // The same sector twice leaves the ring alone.
  const u32 reads = m_disc->reads;
  m_reader.QueueReadSector(259);
  EXPECT_TRUE(m_reader.WaitForReadToComplete());
  if (!m_reader.IsUsingThread())
  {
    EXPECT_EQ(m_disc->reads, reads + 1);
  }
  // A jump discards the ring.
  EXPECT_EQ(ReadTag(170), 170u);
  EXPECT_EQ(ReadTag(171), 171u);
}

TEST_P(CDROMReaderTest, UnreachableSectorFailsOnce)
{
  m_reader.QueueReadSector(100000);
  EXPECT_FALSE(m_reader.WaitForReadToComplete());
  EXPECT_EQ(ReadTag(180), 180u);
}

TEST_P(CDROMReaderTest, FailedReadIsReportedBySlot)
{
  m_disc->failing_lba = 205;
  m_reader.QueueReadSector(204);
  EXPECT_TRUE(m_reader.WaitForReadToComplete());
  m_reader.QueueReadSector(205);
  EXPECT_FALSE(m_reader.WaitForReadToComplete());
  m_disc->failing_lba = 0xFFFFFFFFu;
  m_reader.QueueReadSector(206);
  EXPECT_TRUE(m_reader.WaitForReadToComplete());
}

TEST_P(CDROMReaderTest, UncachedReadDuringReadahead)
{
  ReadTag(300);
  CDImage::SubChannelQ subq;
  std::array<u8, CDImage::RAW_SECTOR_SIZE> raw;
  ASSERT_TRUE(m_reader.ReadSectorUncached(160, &subq, raw.data()));
  EXPECT_EQ(CDImageFile::ReadLE32(&raw[24]), 160u);
  EXPECT_TRUE(subq.IsCRCValid());
  for (u32 lba = 301; lba < 320; lba++)
    ASSERT_EQ(ReadTag(lba), lba);
}

TEST_P(CDROMReaderTest, MediaSwapWhileReading)
{
  ReadTag(220);
  m_reader.QueueReadSector(221);
  std::unique_ptr<CDImage> old = m_reader.RemoveMedia();
  ASSERT_NE(old, nullptr);
  m_reader.SetMedia(std::move(old));
  EXPECT_EQ(ReadTag(230), 230u);
}

// A loaded state can ask for the sector of a seek with no disc in the reader: nothing is coming,
// so the wait fails rather than blocking the emulation for ever.
TEST_P(CDROMReaderTest, WaitWithNothingQueuedFails)
{
  CDROMAsyncReader empty;
  if (GetParam() > 0)
    empty.StartThread(GetParam());
  EXPECT_FALSE(empty.WaitForReadToComplete());
  if (m_reader.IsUsingThread())
  {
    // Taking the disc out cancels the read-ahead and empties the ring.
    ReadTag(240);
    std::unique_ptr<CDImage> old = m_reader.RemoveMedia();
    EXPECT_FALSE(m_reader.WaitForReadToComplete());
    m_reader.SetMedia(std::move(old));
    EXPECT_EQ(ReadTag(241), 241u);
  }
  empty.StopThread();
}

INSTANTIATE_TEST_SUITE_P(Readahead, CDROMReaderTest, ::testing::Values(0u, 1u, 8u));

} // namespace
