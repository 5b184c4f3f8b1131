// The System 10 MEM(P3) board and its LC82310 decoder: the host and sub-CPU tables, the decoder's
// FIFO, synchronisation and volumes, songs streamed by a real sub-CPU program and compared sample for
// sample with the MP3 decoder's own output, and save states taken mid-song.
#include "core/arcade/namco_system10/namco_system10_exio.h"
#include "core/arcade/namco_system10/namco_system10_mem_p3.h"
#include "core/cpu-cores/tlcs900h.h"
#include "core/machine_clock.h"
#include "core/timing_event.h"

#include "core/arcade/sony_zn/sony_zn_sound_test_util.h"
#include "support/mem_p3_feeder.h"
#include "support/temp_dir.h"
#include "support/tlcs900_emitter.h"
#include "util/mp3_fixtures.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using NamcoSystem10::LC82310;
using NamcoSystem10::MemP3Board;
using Emitter = TestSupport::TLCS900Emitter;
using Feeder = TestSupport::MemP3Feeder;
using Sample = std::pair<s32, s32>;

constexpr u32 RAM_BASE = MemP3Board::RAM_BASE;
constexpr u32 SLICE_TICKS = 33868800 / 2000;

std::vector<u8> SaveState(const std::function<bool(StateWrapper&)>& save, size_t capacity = 0x900000)
{
  std::vector<u8> state(capacity);
  StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Write, 1);
  EXPECT_TRUE(save(sw));
  state.resize(sw.GetPosition());
  return state;
}

bool LoadState(const std::function<bool(StateWrapper&)>& load, std::vector<u8> state)
{
  StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Read, 1);
  return load(sw);
}

class NamcoSystem10MemP3Test : public testing::Test
{
protected:
  void SetUp() override { m_board = MemP3Board::Initialize(nullptr); }
  void TearDown() override
  {
    m_board.reset();
    TMP95C061::s_active = nullptr;
    MachineClock::SetEffectiveRatio({1, 1});
  }

  u32 Host(u32 size, u32 offset) const
  {
    u32 value = 0xDEADBEEF;
    EXPECT_TRUE(m_board->ReadHost(size, offset, &value)) << std::hex << offset;
    return value;
  }
  Feeder::HostWrite HostWriter()
  {
    return [this](u32 size, u32 offset, u32 value) { ASSERT_TRUE(m_board->WriteHost(size, offset, value)); };
  }
  u8 RAM(u32 offset) const
  {
    u32 value;
    m_board->WriteHost(2, 0x30000C, offset >> 17);
    m_board->ReadHost(1, 0x320000 + (offset & 0x1FFFF), &value);
    return static_cast<u8>(value);
  }
  // A program at RAM 0x1000 with its vector, and anything else at RAM offsets.
  void UploadProgram(const Emitter& program)
  {
    const Feeder::HostWrite write = HostWriter();
    Feeder::Upload(write, Feeder::CODE_OFFSET, program.Bytes());
    const u8 vector[] = {0x00, 0x10, 0x80, 0x00};
    Feeder::Upload(write, Feeder::VECTOR_OFFSET, vector);
  }
  void Start() { ASSERT_TRUE(m_board->WriteHost(2, 0x300000, 1)); }

  std::unique_ptr<MemP3Board> m_board;
};

TEST_F(NamcoSystem10MemP3Test, StartRunsFromTheVectorOnlyForOne)
{
  Emitter e(RAM_BASE + Feeder::CODE_OFFSET);
  e.StoreAbsolute(RAM_BASE + 0x10, u8{0x5A});
  Emitter::Label done;
  e.Bind(done);
  e.Branch(Emitter::ALWAYS, done);
  UploadProgram(e);
  m_board->RunSlice(SLICE_TICKS);
  EXPECT_EQ(RAM(0x10), 0) << "held in reset until started";

  Start();
  EXPECT_EQ(m_board->GetSubCPU().GetPC(), RAM_BASE + Feeder::CODE_OFFSET);
  m_board->RunSlice(SLICE_TICKS);
  EXPECT_EQ(RAM(0x10), 0x5A);

  ASSERT_TRUE(m_board->WriteHost(2, 0x30000C, 0));
  ASSERT_TRUE(m_board->WriteHost(1, 0x320010, 0));
  ASSERT_TRUE(m_board->WriteHost(2, 0x300000, 2));
  m_board->RunSlice(SLICE_TICKS);
  EXPECT_EQ(RAM(0x10), 0) << "2 does nothing";
  ASSERT_TRUE(m_board->WriteHost(4, 0x300000, 0x10001));
  m_board->RunSlice(SLICE_TICKS);
  EXPECT_EQ(RAM(0x10), 0x5A) << "1 in the low 16 bits restarts it";

  m_board->Reset();
  EXPECT_TRUE(m_board->GetSubCPU().IsInReset());
  m_board->RunSlice(SLICE_TICKS);
  EXPECT_EQ(RAM(0x10), 0);
}

TEST_F(NamcoSystem10MemP3Test, SubCPURegistersAndPorts)
{
  TMP95C061& cpu = m_board->GetSubCPU();
  struct Row
  {
    u32 address;
    u16 value;
  };
  const Row rows[] = {{0x100000, 0x0000}, {0x100002, 0xFFFF}, {0x100004, 0xFFFF}, {0x100008, 0xFFFF},
                      {0x10000E, 0x0001}, {0x100010, 0x0000}, {0x10001E, 0x0001}, {0x100024, 0x0001},
                      {0x10002E, 0x0001}, {0x100030, 0xFFFF}, {0x100032, 0x0000}, {0x10003E, 0xFFFF},
                      {0x10000A, 0xFFFF}};
  for (const Row& row : rows)
  {
    EXPECT_EQ(cpu.BusRead8(row.address), row.value & 0xFF) << std::hex << row.address;
    EXPECT_EQ(cpu.BusRead8(row.address + 1), row.value >> 8) << std::hex << row.address;
  }
  EXPECT_EQ(cpu.BusRead8(0x100040), 0xFF);
  EXPECT_EQ(cpu.BusRead8(0x000100), 0xFF);
  cpu.BusWrite8(0x000100, 0x12);
  EXPECT_EQ(cpu.BusRead8(0x000100), 0xFF);

  // Latches change by byte lane.
  cpu.BusWrite8(0x100005, 0x12);
  cpu.BusWrite8(0x100010, 0x34);
  EXPECT_EQ(cpu.BusRead16(0x100004), 0x12FF);
  EXPECT_EQ(cpu.BusRead16(0x100010), 0x0034);

  // The FIFO takes low-lane bytes only; the enable resets the decoder on 1 -> 0 alone.
  LC82310& decoder = m_board->GetDecoder();
  cpu.BusWrite8(0x100031, 0x11);
  EXPECT_TRUE(decoder.GetFIFO().empty());
  cpu.BusWrite8(0x100030, 0x11);
  EXPECT_EQ(decoder.GetFIFO().size(), 1u);
  cpu.BusWrite8(0x100032, 0x00);
  EXPECT_EQ(decoder.GetFIFO().size(), 1u) << "0 -> 0 resets nothing";
  cpu.BusWrite8(0x100033, 0x01);
  EXPECT_EQ(cpu.BusRead8(0x100032), 0) << "the high lane does not set it";
  cpu.BusWrite8(0x100032, 0x03);
  EXPECT_EQ(cpu.BusRead8(0x100032), 1);
  cpu.BusWrite8(0x100032, 0x00);
  EXPECT_TRUE(decoder.GetFIFO().empty());

  // Port 8 tells the FIFO's room; port 4 reads its value with data out in bit 0.
  EXPECT_EQ(cpu.ReadRegister(0x1F), 1);
  for (u32 i = 0; i < LC82310::FIFO_SIZE; i++)
    cpu.BusWrite8(0x100030, 0);
  EXPECT_EQ(cpu.ReadRegister(0x1F), 0);
  cpu.WriteRegister(0x13, 0xFF);
  EXPECT_EQ(cpu.ReadRegister(0x13), 0xFE);
  cpu.BusWrite8(0x100030, 0);
  EXPECT_EQ(decoder.GetFIFO().size(), LC82310::FIFO_SIZE);

  // Port 7 remembers what the program wrote, whatever its direction register holds, and the
  // board's state carries it.
  ASSERT_EQ(cpu.ReadRegister(0x2C), 0) << "port A's direction register at its reset value";
  cpu.WriteRegister(0x1E, 0x5A);
  EXPECT_EQ(cpu.ReadRegister(0x1E), 0x5A);
  const std::vector<u8> state = SaveState([&](StateWrapper& sw) { return m_board->DoState(sw); });
  cpu.WriteRegister(0x1E, 0x00);
  ASSERT_TRUE(LoadState([&](StateWrapper& sw) { return m_board->DoState(sw); }, state));
  EXPECT_EQ(m_board->GetSubCPU().ReadRegister(0x1E), 0x5A);
}

// The host command raises INT5 unless register 0x2E masks it; the program's handler acknowledges.
TEST_F(NamcoSystem10MemP3Test, CommandHandshakeThroughINT5)
{
  constexpr u32 COUNTER = RAM_BASE + 0x20;
  constexpr u32 HANDLER = RAM_BASE + 0x2000;
  Emitter e(RAM_BASE + Feeder::CODE_OFFSET);
  e.Load(Emitter::XSP, RAM_BASE + 0x7F0000);
  e.StoreIO(0x71, 0x50); // INT5 at level 5
  e.Ei(0);
  Emitter::Label idle;
  e.Bind(idle);
  e.Branch(Emitter::ALWAYS, idle);
  UploadProgram(e);
  Emitter handler(HANDLER);
  handler.LoadAbsolute(Emitter::A, COUNTER);
  handler.Increment(Emitter::A, 1);
  handler.StoreAbsolute(COUNTER, Emitter::A);
  handler.StoreAbsolute(0x100008, u8{0});
  handler.Reti();
  const Feeder::HostWrite write = HostWriter();
  Feeder::Upload(write, HANDLER - RAM_BASE, handler.Bytes());
  const u8 vector[] = {0x00, 0x20, 0x80, 0x00};
  Feeder::Upload(write, Feeder::VECTOR_OFFSET + 0x30, vector);
  Start();
  m_board->RunSlice(SLICE_TICKS);

  const auto command = [this] { ASSERT_TRUE(m_board->WriteHost(2, 0x300006, 0x1234)); };
  command();
  EXPECT_EQ(Host(2, 0x300006), 0u) << "busy";
  m_board->RunSlice(SLICE_TICKS);
  EXPECT_EQ(RAM(0x20), 1);
  EXPECT_EQ(Host(2, 0x300006), 1u);

  // Masked: no request; busy stays.
  TMP95C061& cpu = m_board->GetSubCPU();
  cpu.WriteRegister(0x2E, 0x02);
  command();
  m_board->RunSlice(SLICE_TICKS);
  EXPECT_EQ(RAM(0x20), 1);
  EXPECT_EQ(Host(2, 0x300006), 0u);
  // Unmasked, the line is still high: no edge, no request.
  cpu.WriteRegister(0x2E, 0x00);
  command();
  m_board->RunSlice(SLICE_TICKS);
  EXPECT_EQ(RAM(0x20), 1);
  // Acknowledged, the next command is taken.
  cpu.BusWrite8(0x100009, 0);
  EXPECT_EQ(Host(2, 0x300006), 1u);
  command();
  m_board->RunSlice(SLICE_TICKS);
  EXPECT_EQ(RAM(0x20), 2);
}

// MPEG frames made by lame: a 48 kHz stereo stream (1,152 pairs, 384 or 385 bytes a frame at 128 kbit/s).
class LC82310Test : public testing::Test
{
protected:
  std::vector<u8> Encode(const MP3Test::Signal& signal, const std::vector<std::string>& args)
  {
    std::vector<u8> mp3 = MP3Test::EncodeWithLame(m_dir.Path(), signal, args);
    EXPECT_FALSE(mp3.empty()) << "lame failed";
    return mp3;
  }
  // Offsets of the stream's frames.
  static std::vector<size_t> Frames(const std::vector<u8>& stream)
  {
    std::vector<size_t> offsets;
    MP3::FrameHeader header;
    for (size_t at = 0; at + 4 <= stream.size() && MP3::ParseHeader(&stream[at], &header); at += header.frame_bytes)
      offsets.push_back(at);
    return offsets;
  }
  static void Push(LC82310& decoder, std::span<const u8> bytes)
  {
    for (u8 b : bytes)
      decoder.PushByte(b);
  }
  static void SendSerial(LC82310& decoder, u8 value)
  {
    for (u32 bit = 0; bit < 8; bit++)
    {
      const u8 data = static_cast<u8>(((value >> bit) & 1) << 1);
      decoder.WriteSerial(data);
      decoder.WriteSerial(data | 0x04);
    }
  }

  TestSupport::TempDir m_dir;
};

TEST_F(LC82310Test, FIFODropsTheOldestByte)
{
  LC82310 decoder;
  for (u32 i = 0; i <= LC82310::FIFO_SIZE; i++)
    decoder.PushByte(static_cast<u8>(i * 7));
  ASSERT_EQ(decoder.GetFIFO().size(), LC82310::FIFO_SIZE);
  EXPECT_EQ(decoder.GetFIFO().front(), 7) << "the first byte is gone";
  EXPECT_EQ(decoder.GetFIFO().back(), static_cast<u8>(LC82310::FIFO_SIZE * 7));

  // Full of junk: each attempt drops one byte.
  EXPECT_FALSE(decoder.DecodeFrame());
  EXPECT_EQ(decoder.GetFIFO().size(), LC82310::FIFO_SIZE - 1);
  EXPECT_FALSE(decoder.DecodeFrame());
  EXPECT_EQ(decoder.GetFIFO().size(), LC82310::FIFO_SIZE - 1) << "no longer full: nothing dropped";
  EXPECT_EQ(decoder.RenderSample(), (Sample{0, 0}));
}

TEST_F(LC82310Test, SynchronisesOnThreeMatchingFrames)
{
  const std::vector<u8> stream = Encode({48000, 2, 0.5, MP3Test::SignalKind::TonesAndNoise}, {"-b", "128"});
  const std::vector<u8> other = Encode({32000, 2, 0.5, MP3Test::SignalKind::TonesAndNoise}, {"-b", "128"});
  const std::vector<size_t> frames = Frames(stream);
  const std::vector<size_t> other_frames = Frames(other);
  ASSERT_GE(frames.size(), 4u);
  const std::vector<u8> junk = {0x00, 0x12, 0xFF, 0x00, 0x34};

  struct Case
  {
    const char* name;
    std::vector<u8> fifo;
    bool synchronised;
  };
  std::vector<u8> junk_then_three = junk;
  junk_then_three.insert(junk_then_three.end(), stream.begin(), stream.begin() + frames[3]);
  std::vector<u8> mismatched_third(stream.begin(), stream.begin() + frames[2]);
  mismatched_third.insert(mismatched_third.end(), other.begin(), other.begin() + other_frames[1]);
  const Case cases[] = {
    {"junk, then three frames", junk_then_three, true},
    {"two frames and the third's header", {stream.begin(), stream.begin() + frames[2] + 4}, true},
    {"two frames and three header bytes", {stream.begin(), stream.begin() + frames[2] + 3}, false},
    {"only two frames", {stream.begin(), stream.begin() + frames[2]}, false},
    {"a third frame at another rate", mismatched_third, false},
  };
  for (const Case& c : cases)
  {
    LC82310 decoder;
    Push(decoder, c.fifo);
    EXPECT_EQ(decoder.DecodeFrame(), c.synchronised) << c.name;
    EXPECT_EQ(decoder.IsSynchronised(), c.synchronised) << c.name;
    if (c.synchronised)
      EXPECT_LE(decoder.GetFIFO().size(), c.fifo.size() - (frames[1] - frames[0])) << c.name;
    else
      EXPECT_EQ(decoder.GetFIFO().size(), c.fifo.size()) << c.name << ": nothing consumed";
  }
}

TEST_F(LC82310Test, VolumesArriveLeastSignificantBitFirst)
{
  EXPECT_EQ(LC82310::VolumeTable[0], 1.0f);
  EXPECT_FLOAT_EQ(LC82310::VolumeTable[22], 9.0f / 31.0f);
  EXPECT_FLOAT_EQ(LC82310::VolumeTable[23], 8.5f / 31.0f);
  EXPECT_FLOAT_EQ(LC82310::VolumeTable[59], 0.5f / 31.0f);
  EXPECT_EQ(LC82310::VolumeTable[76], 0.0f);

  struct Case
  {
    u8 address;
    u8 value;
    float left;
    float right;
  };
  const float v22 = LC82310::VolumeTable[22];
  const Case cases[] = {{0x13, 0, 1.0f, 0.0f},          {0x15, 22, 1.0f, v22}, {0x14, 0, 1.0f, v22},
                        {0x13, 76, 0.0f, v22},          {0x15, 200, 0.0f, 0.0f},
                        {0x13, 0x24, LC82310::VolumeTable[36], 0.0f}};
  LC82310 decoder;
  EXPECT_EQ(decoder.GetLeftVolume(), 0.0f) << "silent until written";
  for (const Case& c : cases)
  {
    SendSerial(decoder, c.address);
    SendSerial(decoder, c.value);
    EXPECT_EQ(decoder.GetLeftVolume(), c.left) << int(c.address) << " " << int(c.value);
    EXPECT_EQ(decoder.GetRightVolume(), c.right) << int(c.address) << " " << int(c.value);
  }
  // Clock edges while deselected shift nothing.
  decoder.WriteSerial(0x08);
  decoder.WriteSerial(0x0C | 0x02);
  SendSerial(decoder, 0x15);
  SendSerial(decoder, 0);
  EXPECT_EQ(decoder.GetRightVolume(), 1.0f);
  EXPECT_FALSE(decoder.GetDataOut());
}

// The board's output as the MP3 decoder's frames through the repeat-or-skip rule and the volumes.
std::vector<Sample> ReferenceOutput(std::span<const u8> song, float left, float right)
{
  struct Frame
  {
    std::vector<s16> pcm; // stereo
    u32 pairs;
    u32 rate;
  };
  std::vector<Frame> frames;
  MP3::Decoder decoder;
  std::vector<s16> pcm(MP3::MAX_OUTPUT_SAMPLES);
  for (size_t at = 0; at < song.size();)
  {
    const MP3::Decoder::Result r = decoder.DecodeFrame(song.subspan(at), pcm.data());
    if (r.consumed == 0)
      break;
    at += r.consumed;
    Frame frame{std::vector<s16>(size_t{r.samples} * 2), r.samples, r.sample_rate};
    for (u32 i = 0; i < r.samples; i++)
    {
      frame.pcm[i * 2] = pcm[i * r.channels];
      frame.pcm[i * 2 + 1] = pcm[i * r.channels + r.channels - 1];
    }
    frames.push_back(std::move(frame));
  }
  std::vector<Sample> out;
  const Frame* current = nullptr;
  u32 position = 0, accumulator = 0;
  for (size_t next = 0;;)
  {
    if (!current || position >= current->pairs)
    {
      if (next == frames.size())
        break;
      const Frame& frame = frames[next++];
      if (frame.pairs == 0)
      {
        out.push_back({0, 0});
        continue;
      }
      current = &frame;
      position = 0;
    }
    out.push_back({static_cast<s32>(current->pcm[position * 2] * left),
                   static_cast<s32>(current->pcm[position * 2 + 1] * right)});
    accumulator += current->rate;
    position += accumulator / 44100;
    accumulator %= 44100;
  }
  return out;
}

// Runs a board in 500 us slices, taking the 44.1 kHz samples that fall in each.
struct Player
{
  MemP3Board& board;
  u64 ticks = 0;
  u64 samples = 0;

  void Run(u32 slices, std::vector<Sample>* out, const std::function<void()>& between = {})
  {
    for (u32 i = 0; i < slices; i++)
    {
      board.RunSlice(SLICE_TICKS);
      ticks += SLICE_TICKS;
      if (between)
        between();
      if (!out)
        continue;
      for (const u64 due = ticks * 44100 / 33868800; samples < due; samples++)
        out->push_back(board.RenderSample());
    }
  }
};

// An EXIO board whose microcontroller sends 0x77 on serial channel 0 over and over.
struct SendingEXIO
{
  SendingEXIO()
  {
    NamcoSystem10::EXIOBoard::Callbacks callbacks;
    callbacks.context = &sent;
    callbacks.transmit_serial = [](void* c, u32, u8 value) { static_cast<std::vector<u8>*>(c)->push_back(value); };
    board = NamcoSystem10::EXIOBoard::Initialize(NamcoSystem10::EXIOBoard::KIND_MCU, callbacks);
    Emitter e(0x3000);
    e.StoreIO(0x52, 0x05); // SC0MOD: 8-bit UART, baud generator
    e.StoreIO(0x53, 0x01);
    Emitter::Label loop, wait;
    e.Bind(loop);
    e.StoreIO(0x50, 0x77);
    e.Bind(wait);
    e.LoadIO(Emitter::A, 0x77);
    e.And(Emitter::A, 0x80);
    e.Branch(Emitter::EQ, wait);
    e.StoreIO(0x77, 0x00);
    e.Branch(Emitter::ALWAYS, loop);
    for (size_t i = 0; i < e.Bytes().size(); i++)
      board->WriteHost(0x6000 + 2 * static_cast<u32>(i), e.Bytes()[i]);
    board->WriteHost(0xFE02, 0x30);
    board->WriteHost(0x10000, 1);
  }

  std::vector<u8> sent;
  std::unique_ptr<NamcoSystem10::EXIOBoard> board;
};

class NamcoSystem10MemP3MusicTest : public NamcoSystem10MemP3Test
{
protected:
  std::vector<u8> Encode(const MP3Test::Signal& signal, const std::vector<std::string>& args)
  {
    std::vector<u8> mp3 = MP3Test::EncodeWithLame(m_dir.Path(), signal, args);
    EXPECT_FALSE(mp3.empty()) << "lame failed";
    return mp3;
  }
  // Uploads and starts the feeder, then lets it fill the FIFO before any sample is taken.
  void Play(std::span<const u8> song, u8 left, u8 right)
  {
    Feeder::UploadSong(HostWriter(), song, left, right);
    Start();
    Player{*m_board}.Run(40, nullptr);
    ASSERT_EQ(m_board->GetDecoder().GetFIFO().size(), std::min<size_t>(song.size(), LC82310::FIFO_SIZE));
  }

  TestSupport::TempDir m_dir;
};

TEST_F(NamcoSystem10MemP3MusicTest, SongsMatchTheDecoderSampleForSample)
{
  struct Case
  {
    MP3Test::Signal signal;
    std::vector<std::string> args;
    u8 left;
    u8 right;
  };
  const Case cases[] = {
    {{48000, 2, 0.6, MP3Test::SignalKind::TonesAndNoise}, {"-b", "128"}, 0, 22},
    {{32000, 1, 0.6, MP3Test::SignalKind::TonesAndNoise}, {"-b", "64", "-m", "m"}, 10, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.signal.rate);
    const std::vector<u8> song = Encode(c.signal, c.args);
    const std::vector<Sample> expected =
      ReferenceOutput(song, LC82310::VolumeTable[c.left], LC82310::VolumeTable[c.right]);
    ASSERT_GT(expected.size(), 20000u);

    m_board->Reset();
    Play(song, c.left, c.right);
    // An EXIO microcontroller runs beside it, switching the TLCS-900 core at every slice.
    SendingEXIO exio;

    std::vector<Sample> output;
    Player player{*m_board};
    const u32 slices = static_cast<u32>(expected.size() * 2000 / 44100 + 40);
    player.Run(slices, &output, [&] { exio.board->RunSlice(SLICE_TICKS); });
    ASSERT_GE(output.size(), expected.size());
    output.resize(expected.size());
    size_t first_difference = 0;
    while (first_difference < expected.size() && output[first_difference] == expected[first_difference])
      first_difference++;
    EXPECT_EQ(first_difference, expected.size()) << "of " << expected.size();
    SendingEXIO alone;
    for (u32 i = 0; i < slices; i++)
      alone.board->RunSlice(SLICE_TICKS);
    EXPECT_GT(exio.sent.size(), 1000u);
    EXPECT_EQ(exio.sent, alone.sent);
  }
}

TEST_F(NamcoSystem10MemP3MusicTest, AThousandHertzSourcePlaysAtAThousandHertz)
{
  const std::vector<u8> song = Encode({48000, 2, 1.2, MP3Test::SignalKind::Tone1kHz}, {"-b", "160"});
  Play(song, 0, 0);
  std::vector<Sample> output;
  Player{*m_board}.Run(2000, &output);
  std::vector<s32> left;
  for (size_t i = 8192; i < 8192 + 32768; i++)
    left.push_back(output[i].first);
  const ArcadeTest::Spectrum spectrum = ArcadeTest::Analyse(left);
  EXPECT_NEAR(spectrum.peakHz, 1000.0, 10.0);
  EXPECT_NEAR(spectrum.rms, 0.5 * 32767 / std::sqrt(2.0), 0.5 * 32767 / std::sqrt(2.0) * 0.1);
}

TEST_F(NamcoSystem10MemP3MusicTest, AStateTakenMidSongContinuesIdentically)
{
  const std::vector<u8> song = Encode({48000, 2, 0.8, MP3Test::SignalKind::TonesAndNoise}, {"-b", "128"});
  Play(song, 3, 5);
  Player player{*m_board};
  std::vector<Sample> before;
  player.Run(301, &before);
  const std::vector<u8> state = SaveState([this](StateWrapper& sw) { return m_board->DoState(sw); });
  std::vector<Sample> expected;
  Player(player).Run(400, &expected);

  std::unique_ptr<MemP3Board> fresh = MemP3Board::Initialize(nullptr);
  ASSERT_TRUE(LoadState([&](StateWrapper& sw) { return fresh->DoState(sw); }, state));
  EXPECT_TRUE(fresh->GetEvent()->IsActive());
  std::vector<Sample> continued;
  Player{*fresh, player.ticks, player.samples}.Run(400, &continued);
  EXPECT_EQ(continued, expected);
  EXPECT_NE(std::count(continued.begin(), continued.end(), Sample{0, 0}), static_cast<long>(continued.size()));

  // Cut short, the state fails.
  std::vector<u8> truncated(state.begin(), state.end() - 10);
  EXPECT_FALSE(LoadState([&](StateWrapper& sw) { return fresh->DoState(sw); }, truncated));
}

TEST_F(LC82310Test, StateRefusesValuesOutOfRange)
{
  LC82310 decoder;
  const std::vector<u8> state = SaveState([&](StateWrapper& sw) { return decoder.DoState(sw); }, 0x10000);
  // Offsets after the marker (4 + 7 bytes) and the decoder record.
  const size_t fifo_count = 11 + MP3::Decoder::STATE_SIZE + LC82310::FIFO_SIZE;
  const size_t pairs = fifo_count + 4 + 2 + MP3::MAX_OUTPUT_SAMPLES * 2;
  const size_t position = pairs + 4;
  const size_t bit_count = position + 4 + 4 + 4 + 8 + 5 + 2;
  ASSERT_EQ(bit_count + 5, state.size());
  const auto with = [&](size_t offset, u32 value) {
    std::vector<u8> patched = state;
    for (u32 i = 0; i < 4; i++)
      patched[offset + i] = static_cast<u8>(value >> (8 * i));
    return patched;
  };
  struct Case
  {
    const char* name;
    std::vector<u8> state;
    bool loads;
  };
  std::vector<u8> position_ok = with(pairs, 10);
  const Case cases[] = {
    {"as saved", state, true},
    {"FIFO count 4,096", with(fifo_count, 4096), true},
    {"FIFO count 4,097", with(fifo_count, 4097), false},
    {"pairs 1,153", with(pairs, 1153), false},
    {"position at pairs + 1", [&] { auto s = position_ok; s[position] = 11; return s; }(), true},
    {"position beyond pairs + 1", [&] { auto s = position_ok; s[position] = 12; return s; }(), false},
    {"bit count 7", with(bit_count, 7), true},
    {"bit count 8", with(bit_count, 8), false},
  };
  for (const Case& c : cases)
  {
    LC82310 loaded;
    EXPECT_EQ(LoadState([&](StateWrapper& sw) { return loaded.DoState(sw); }, c.state), c.loads) << c.name;
  }
}

} // namespace
