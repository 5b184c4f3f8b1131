/*
 * Checks the register behaviour of the SIO port and the saved-state layouts of the SIO and Pad
 * modules. The SIO tests start from a reset port and drive it through its register reads and
 * writes, looking at log text where an access has no other visible effect. The Pad tests build
 * byte records with PadRecord, feed them to Pad::DoState through LoadPad, and compare the result
 * and the final stream position. That position matters because a record read with the wrong length
 * would shift whatever follows it in the stream.
 */
#include "peripheral_fixture.h"
#include "support/log_recorder.h"

#include "core/pad.h"
#include "core/sio.h"

#include "common/state_wrapper.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 SIO_STAT = 0x4, SIO_MODE = 0x8, SIO_CTRL = 0xA, SIO_BAUD = 0xE;

// Static storage keeps the pointer given to Install valid after the test body returns.
BoardHooks::KonamiGV s_gv_hooks = {};

class SIOTest : public PeripheralTest
{
protected:
  void SetUp() override
  {
    PeripheralTest::SetUp();
    SIO::Reset();
  }
};

TEST_F(SIOTest, ResetStatusDependsOnTheKonamiGVBoard)
{
  EXPECT_EQ(SIO::ReadRegister(SIO_STAT), 0x185u);
  EXPECT_EQ(SIO::ReadRegister(SIO_BAUD), 220u);

  TestSupport::LogRecorder log;
  BoardHooks::Install(&s_gv_hooks);
  SIO::Reset();
  EXPECT_EQ(SIO::ReadRegister(SIO_STAT), 5u);
  EXPECT_TRUE(log.Contains("KonamiGV.SIO source_compatible_reset_status=0x00000005"));
}

TEST_F(SIOTest, ControlBit6ResetsThePort)
{
  // Bit 6 wins over the other bits written with it: 0x0041 also sets bit 0, yet control reads back
  // 0. Later, 0x0013 has bit 6 clear and is stored as written.
  for (u32 control : {0x0040u, 0x0041u})
  {
    SIO::WriteRegister(SIO_MODE, 0x4E);
    SIO::WriteRegister(SIO_BAUD, 0x1234);
    EXPECT_EQ(SIO::ReadRegister(SIO_BAUD), 0x1234u);
    SIO::WriteRegister(SIO_CTRL, control);
    EXPECT_EQ(SIO::ReadRegister(SIO_CTRL), 0u);
    EXPECT_EQ(SIO::ReadRegister(SIO_MODE), 0u);
    EXPECT_EQ(SIO::ReadRegister(SIO_BAUD), 220u);
  }
  SIO::WriteRegister(SIO_CTRL, 0x0013);
  EXPECT_EQ(SIO::ReadRegister(SIO_CTRL), 0x13u);
}

TEST_F(SIOTest, DataAndUnknownRegistersAreLoggedAndIgnored)
{
  TestSupport::LogRecorder log;
  SIO::WriteRegister(SIO_STAT, 0);
  EXPECT_EQ(SIO::ReadRegister(SIO_STAT), 0x185u);
  EXPECT_TRUE(log.Contains("Unknown register write: 0x4 <- 0x00000000"));
  EXPECT_EQ(SIO::ReadRegister(0x2), 0xFFFFFFFFu);
  EXPECT_TRUE(log.Contains("Unknown register read: 0x2"));
  EXPECT_EQ(SIO::ReadRegister(0x0), 0xFFFFFFFFu);
  EXPECT_TRUE(log.Contains("Read SIO_DATA"));
  SIO::WriteRegister(0x0, 0x5A);
  EXPECT_TRUE(log.Contains("SIO_DATA (W) <- 0x5A"));
}

TEST_F(SIOTest, SaveStateRoundTripAndShortRecord)
{
  SIO::WriteRegister(SIO_MODE, 0x4D);
  std::vector<u8> buffer(16);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 73);
  ASSERT_TRUE(SIO::DoState(writer));
  EXPECT_EQ(writer.GetPosition(), 10u);

  SIO::Reset();
  StateWrapper reader(buffer.data(), 10, StateWrapper::Mode::Read, 73);
  ASSERT_TRUE(SIO::DoState(reader));
  EXPECT_EQ(SIO::ReadRegister(SIO_MODE), 0x4Du);

  // The full record is 10 bytes, and 8 bytes end before the baud value. The failed load still
  // overwrites that register, with 0 and not the reset value 220.
  StateWrapper short_reader(buffer.data(), 8, StateWrapper::Mode::Read, 73);
  EXPECT_FALSE(SIO::DoState(short_reader));
  EXPECT_EQ(SIO::ReadRegister(SIO_BAUD), 0u) << "a register the stream did not supply becomes 0";
}

// ---- Pad records ----

// Builds a stored Pad section of an older layout.
class PadRecord
{
public:
  PadRecord& U32(u32 value) { return Bytes(&value, 4); }
  PadRecord& U8(u8 value) { return Bytes(&value, 1); }
  PadRecord& Zeros(size_t count)
  {
    m_data.insert(m_data.end(), count, 0);
    return *this;
  }
  PadRecord& Marker(const char* text)
  {
    // The text is stored as a 4-byte length and then its characters, without a terminator, so
    // "Controller" takes 14 bytes.
    const u32 length = static_cast<u32>(std::strlen(text));
    U32(length);
    return Bytes(text, length);
  }
  std::vector<u8>& Data() { return m_data; }

private:
  PadRecord& Bytes(const void* data, size_t size)
  {
    const size_t offset = m_data.size();
    m_data.resize(offset + size);
    std::memcpy(m_data.data() + offset, data, size);
    return *this;
  }
  std::vector<u8> m_data;
};

bool LoadPad(std::vector<u8>& data, u32 version, u64* position = nullptr)
{
  StateWrapper reader(data.data(), data.size(), StateWrapper::Mode::Read, version);
  const bool result = Pad::DoState(reader);
  if (position)
    *position = reader.GetPosition();
  return result;
}

TEST(PadState, WrittenRecordSaysNothingIsConnectedAndReadsBack)
{
  // The 0xEE fill exposes bytes that the writer skips, since all but the four at offset 128 must
  // come out as 0.
  std::vector<u8> buffer(256, 0xEE);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 73);
  ASSERT_TRUE(Pad::DoState(writer));
  ASSERT_EQ(writer.GetPosition(), 140u);
  u32 value;
  std::memcpy(&value, &buffer[128], 4);
  EXPECT_EQ(value, 5u);
  for (size_t i = 0; i < 140; i++)
  {
    if (i < 128 || i >= 132)
    {
      EXPECT_EQ(buffer[i], 0u) << i;
    }
  }

  buffer.resize(140);
  u64 position = 0;
  EXPECT_TRUE(LoadPad(buffer, 73, &position));
  EXPECT_EQ(position, 140u);
}

TEST(PadState, OlderLayoutsAreReadPast)
{
  struct Case
  {
    const char* name;
    u32 version;
    PadRecord record;
    bool loads;
  };
  // An empty port is 5 bytes: a 4-byte controller type of 0 and a 1-byte memory card flag of 0.
  auto empty_ports = [](PadRecord& record, u32 count) -> PadRecord& {
    for (u32 i = 0; i < count; i++)
      record.U32(0).U8(0);
    return record;
  };

  std::vector<Case> cases;
  {
    PadRecord r;
    empty_ports(r, 2).Zeros(18);
    cases.push_back({"version 49: two ports, no multitap block", 49, r, true});
  }
  {
    PadRecord r;
    r.U32(2).Marker("Controller").Zeros(26).U8(0);
    // Seven more ports make eight, then come 82 bytes of multitap state and an 18-byte tail. With
    // the first port's 45 bytes the record is 45 + 35 + 100 = 180 bytes.
    empty_ports(r, 7).Zeros(82 + 18);
    cases.push_back({"type 2 in version 73", 73, r, true});
  }
  {
    PadRecord r;
    // The missing byte shifts the rest, but the following bytes are zeros, so the shortage shows
    // at the end of the stream, with 179 bytes where 180 are needed.
    r.U32(2).Marker("Controller").Zeros(25).U8(0);
    empty_ports(r, 7).Zeros(82 + 18);
    cases.push_back({"type 2 in version 73 one byte short", 73, r, false});
  }
  {
    PadRecord r;
    r.U32(9).U8(0);
    empty_ports(r, 7).Zeros(82 + 18);
    cases.push_back({"type 9", 73, r, false});
  }
  {
    PadRecord r;
    // Here the controller type is 0 and the card flag is 1, so the card's marker and data follow
    // the flag directly.
    r.U32(0).U8(1).Marker("MemoryCard").Zeros(0x20008);
    empty_ports(r, 7).Zeros(82 + 18);
    cases.push_back({"memory card", 73, r, true});
  }
  {
    PadRecord r;
    // The marker is misspelt on purpose, so the comparison has to fail.
    r.U32(5).Marker("Controler").Zeros(11).U8(0);
    empty_ports(r, 7).Zeros(82 + 18);
    cases.push_back({"missing marker", 73, r, false});
  }
  {
    PadRecord r;
    r.U32(7).Marker("Controller").Zeros(8).U8(0);
    empty_ports(r, 1).Zeros(18);
    cases.push_back({"type 7 in version 44", 44, r, true});
  }

  for (Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    u64 position = 0;
    EXPECT_EQ(LoadPad(c.record.Data(), c.version, &position), c.loads);
    if (c.loads)
    {
      EXPECT_EQ(position, c.record.Data().size());
    }
  }
}

} // namespace
