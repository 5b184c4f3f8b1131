// The controller's save-state section: round trips, older layouts and damaged sections.
#include "cdrom_test_disc.h"
#include "core/peripheral_fixture.h"

#include "core/cdrom/cdrom.h"
#include "core/core_types.h"
#include "core/machine_clock.h"
#include "core/settings.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Saves the controller into a byte buffer and loads it back, to check that a state resumes exactly
// where it was taken and that a bad one is refused. Current-layout tests get their bytes from
// Save, while the older layouts are built by hand field by field. The damage test patches fixed
// byte offsets, so a change to the saved fields or their order means working those offsets out
// again.
constexpr u32 VERSION = 75;

class CDROMStateTest : public PeripheralTest
{
protected:
  void SetUp() override
  {
    PeripheralTest::SetUp();
    MachineClock::SetEffectiveRatio({1, 1});
    CDROMTestDrive::UseTestSettings();
    CDROM::Initialize();
  }

  void TearDown() override
  {
    CDROM::Shutdown();
    PeripheralTest::TearDown();
  }

  // Trimming the buffer to the written length lets two saves be compared byte for byte.
  static std::vector<u8> Save(u32 version = VERSION)
  {
    std::vector<u8> buffer(1 << 20);
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, version);
    EXPECT_TRUE(CDROM::DoState(sw));
    buffer.resize(sw.GetPosition());
    return buffer;
  }

  // Takes the buffer by value, so the caller's bytes stay as they were. It returns the result
  // without checking it, since some tests expect a refusal.
  static bool Load(std::vector<u8> buffer, u32 version = VERSION)
  {
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, version);
    return CDROM::DoState(sw);
  }

  static void Command(u8 command, std::initializer_list<u8> params = {})
  {
    CDROMTestDrive::Command(command, params);
  }

  // Gives 0 if nothing is flagged within 80,000,000 ticks. It leaves index 1 selected, so index 0
  // must be chosen again before requesting data.
  static u8 WaitInterrupt()
  {
    for (u32 t = 0; t < 80000000; t += 200)
    {
      CDROM::WriteRegister(0, 1);
      if (CDROM::ReadRegister(3) & 0x1F)
        return CDROM::ReadRegister(3) & 0x1F;
      RunCycles(200);
    }
    return 0;
  }

  static void Ack()
  {
    while (CDROM::ReadRegister(0) & 0x20)
      CDROM::ReadRegister(1);
    CDROM::WriteRegister(0, 1);
    CDROM::WriteRegister(3, 0x1F);
  }
};

TEST_F(CDROMStateTest, MidSectorRoundTrip)
{
  CDROM::InsertMedia(std::make_unique<TestDisc>(600), ConsoleRegion::NTSC_U);
  RunCycles(MachineClock::MASTER_CLOCK + 10);
  Command(0x02, {0x00, 0x03, 0x00});
  ASSERT_EQ(WaitInterrupt(), 3);
  Ack();
  Command(0x06);
  ASSERT_EQ(WaitInterrupt(), 3);
  Ack();
  ASSERT_EQ(WaitInterrupt(), 1);
  CDROM::WriteRegister(0, 0);
  CDROM::WriteRegister(3, 0x80);
  // Moves the read position to 100, so the saved state has to carry a position within the sector
  // and the bytes compared later are 100 to 149.
  for (u32 i = 0; i < 100; i++)
    CDROM::ReadRegister(2);
  const std::vector<u8> state = Save();
  std::vector<u8> expected(50);
  for (u8& b : expected)
    b = CDROM::ReadRegister(2);

  // Disturb everything, then load.
  CDROM::Reset();
  ASSERT_TRUE(Load(state));
  // Compared before any data byte is read, because each such read moves the buffer position and
  // would change the second save.
  EXPECT_EQ(Save(), state);
  EXPECT_TRUE(CDROM::ReadRegister(0) & 0x40); // BFRD kept
  for (u32 i = 0; i < expected.size(); i++)
    ASSERT_EQ(CDROM::ReadRegister(2), expected[i]) << i;
}

TEST_F(CDROMStateTest, PendingCommandStaysBehindUnacknowledgedInterrupt)
{
  CDROM::InsertMedia(std::make_unique<TestDisc>(600), ConsoleRegion::NTSC_U);
  RunCycles(MachineClock::MASTER_CLOCK + 10);
  Command(0x01);
  ASSERT_EQ(WaitInterrupt(), 3);
  // The first answer is still unacknowledged, so this command is accepted but cannot be scheduled
  // yet.
  Command(0x01);
  const std::vector<u8> state = Save();
  CDROM::Reset();
  ASSERT_TRUE(Load(state));
  EXPECT_EQ(TimingEvents::FindActiveEvent("CDROM Command Event"), nullptr);
  Ack();
  // The acknowledge alone schedules the command, which shows that the load kept it pending.
  EXPECT_NE(TimingEvents::FindActiveEvent("CDROM Command Event"), nullptr);
}

TEST_F(CDROMStateTest, DamagedSectionsAreRefusedUntouched)
{
  const std::vector<u8> good = Save();
  struct Case
  {
    const char* what;
    size_t offset;
    std::vector<u8> bytes;
  };
  // Values are little-endian and mostly just out of range: 0x0100 exceeds a byte-sized command, 17
  // exceeds the sixteen FIFO slots, index 8 follows buffers 0 to 7, and 0x0925 is 2341, one more
  // than a 2340-byte sector.
  const Case cases[] = {
    {"command", 0, {0x00, 0x01}},
    {"second response", 2, {0x20, 0x01}},
    {"drive state", 4, {15}},
    {"pending interrupt", 20, {6}},
    {"XA ring position", 239, {32}},
    {"XA phase", 240, {7}},
    {"parameter FIFO count", 241, {17, 0, 0, 0}},
    {"response FIFO count", 245, {17, 0, 0, 0}},
    {"read buffer index", 253, {8, 0, 0, 0}},
    {"buffer size", 261, {0x25, 0x09, 0, 0}},
    {"buffer position", 265, {1, 0, 0, 0}},
    {"audio FIFO count", 325, {0x89, 0x58, 0x01, 0}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::vector<u8> bad = good;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.offset));
    // The good state holds index 0, so a load that had applied anything before failing would be
    // likely to show here.
    CDROM::WriteRegister(0, 2); // a state the failed load must leave alone
    EXPECT_FALSE(Load(bad));
    EXPECT_EQ(CDROM::ReadRegister(0) & 3, 2);
    CDROM::WriteRegister(0, 0);
  }
  std::vector<u8> truncated(good.begin(), good.begin() + 100);
  EXPECT_FALSE(Load(truncated));
  EXPECT_TRUE(Load(good));
}

// The section as an older writer laid it out.
std::vector<u8> LegacyState(u32 version, u32 data_fifo_count, u8 mode)
{
  // Fields are appended in stream order without padding, so each width and version condition must
  // match what the loader reads; one byte too many shifts everything after it.
  std::vector<u8> out;
  auto put = [&out](const void* p, size_t n) { out.insert(out.end(), static_cast<const u8*>(p), static_cast<const u8*>(p) + n); };
  auto u8v = [&put](u8 v) { put(&v, 1); };
  auto u16v = [&put](u16 v) { put(&v, 2); };
  auto u32v = [&put](u32 v) { put(&v, 4); };
  u16v(0xFFFF);
  if (version >= 53)
    u16v(0xFFFF);
  u8v(0);     // drive
  u8v(0x18);  // status
  u8v(0x02);  // stat
  u8v(mode);
  u8v(0);     // double speed
  u8v(0x1F);
  u8v(0);
  if (version >= 57)
    u32v(5);  // ack tick
  u8v(0);
  u8v(0), u8v(2), u8v(0);
  u32v(150), u32v(0), u32v(0);
  if (version >= 49)
  {
    u32v(150);
    u32v(0);
  }
  if (version >= 54)
    u32v(0);
  for (int i = 0; i < 5 + 4 + 1 + 8 + 1 + 12 + 3 + 1 + 8; i++)
    u8v(i == 28 ? 0xFF : 0);
  for (int i = 0; i < 16 + 128; i++)
    u8v(0);
  u8v(0), u8v(6);
  u32v(0), u32v(0), u32v(0); // byte FIFOs
  // These bytes count up from 0 and differ from the sector buffer's pattern, so a test can tell
  // which of the two a read came from.
  u32v(data_fifo_count);
  for (u32 i = 0; i < data_fifo_count; i++)
    u8v(static_cast<u8>(i));
  u32v(1), u32v(1); // read and write buffer
  // Byte i of buffer b holds b + i. Only buffer 1, the one both indices select, has a size.
  for (u32 b = 0; b < 8; b++)
  {
    for (u32 i = 0; i < 2340; i++)
      u8v(static_cast<u8>(b + i));
    u32v(b == 1 ? 2048 : 0);
  }
  u32v(0);   // audio FIFO
  u32v(151); // queued LBA
  return out;
}

TEST_F(CDROMStateTest, LegacyLayouts)
{
  // Version 64: 48 bytes of the data FIFO were left: the read buffer resumes 48 bytes from its end.
  ASSERT_TRUE(Load(LegacyState(64, 48, 0x00), 64));
  EXPECT_TRUE(CDROM::ReadRegister(0) & 0x40);
  // 2048 - 48 = 2000 is the resume position, and buffer 1 holds 1 + 2000 there, which is 209 as a
  // byte.
  EXPECT_EQ(CDROM::ReadRegister(2), static_cast<u8>(1 + 2000));
  for (u32 i = 1; i < 48; i++)
    CDROM::ReadRegister(2);
  EXPECT_FALSE(CDROM::ReadRegister(0) & 0x40);

  // Version 56 has no acknowledgement tick: it is taken as 1000 ticks before the load, so an
  // interrupt right after the load is not held back.
  CDROM::InsertMedia(std::make_unique<TestDisc>(600), ConsoleRegion::NTSC_U);
  RunCycles(5000);
  ASSERT_TRUE(Load(LegacyState(56, 0, 0x00), 56));
  // With no data FIFO bytes left nothing is ready to read, although buffer 1 still has its 2048
  // bytes.
  EXPECT_FALSE(CDROM::ReadRegister(0) & 0x40);
  CDROM::RemoveMedia(false);
  CDROM::WriteRegister(0, 1);
  // The removal's error must be flagged at once, as no cycles run between the load and this read.
  EXPECT_EQ(CDROM::ReadRegister(3) & 0x1F, 5);
}

} // namespace
