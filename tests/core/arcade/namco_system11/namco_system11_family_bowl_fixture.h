// A Family Bowl board whose C76 does not run: the test plays the C76's side of serial port 1 through
// the real core (commands into the transmit buffer, replies read from the receive buffer) and calls
// the model's per-tick steps as the scheduler would. The game-state words come from a fake reader.
#pragma once

#include "namco_system11_fixture.h"

#include <optional>
#include <vector>

class FamilyBowlFixture : public NamcoSystem11Fixture
{
protected:
  using Words = NamcoSystem11::FamilyBowlState;

  static constexpr Words READY = {3, 0, 0, 0, 0x102, 0, 1, 0};
  static constexpr Words AIM_SCREEN = {2, 0, 0, 0, 0x80, 0, 0, 0};
  static constexpr Words THROW_SCREEN = {2, 0, 0, 0, 0x80, 0, 1, 1};
  static constexpr Words THROW_ALLOWED = {2, 0, 0, 0, 0x105, 0, 1, 1};
  static constexpr Words ELSEWHERE = {1, 0, 0, 0, 0, 0, 0, 0};

  void SetUp() override
  {
    NamcoSystem11Fixture::SetUp();
    m_saved_reader = NamcoSystem11::SetFamilyBowlStateReader(FakeRead);
    Restart();
  }
  // A fresh board, the game elsewhere.
  static void Restart()
  {
    s_words = ELSEWHERE;
    s_readable = true;
    ASSERT_TRUE(NamcoSystem11::Initialize(MakeContent({.family_bowl = true}), nullptr));
    Board().c76_event->Deactivate();
    EnableReceiver();
  }
  void TearDown() override
  {
    NamcoSystem11::SetFamilyBowlStateReader(m_saved_reader);
    NamcoSystem11Fixture::TearDown();
  }

  static M37710& Core() { return *Board().c76_core; }
  static void EnableReceiver() { Core().Write8(0x3D, 0x04); }
  // The C76 sends a command byte.
  static void Command(u8 byte) { Core().Write8(0x3A, byte); }
  static void Commands(std::initializer_list<u8> bytes)
  {
    for (const u8 b : bytes)
      Command(b);
  }
  static bool ReceiverFull() { return (Core().GetOnChipRegisters().serial_control1[1] & 0x08) != 0; }
  // The C76 takes the byte waiting in its receiver, if any.
  static std::optional<u8> Receive()
  {
    if (!ReceiverFull())
      return std::nullopt;
    EXPECT_TRUE(Core().GetRegisters().irq_request & (1u << M37710::SOURCE_SERIAL1_RECEIVE));
    return Core().Read8(0x3E);
  }
  // Runs ticks, the C76 reading every byte; returns the bytes with the tick (1-based) each came in.
  struct Byte
  {
    u32 tick;
    u8 value;
    bool operator==(const Byte&) const = default;
  };
  static std::vector<Byte> Ticks(u32 count)
  {
    std::vector<Byte> bytes;
    for (u32 t = 1; t <= count; t++)
    {
      NamcoSystem11::StepFamilyBowl();
      if (const std::optional<u8> b = Receive())
        bytes.push_back({t, *b});
    }
    return bytes;
  }
  static std::vector<u8> Values(const std::vector<Byte>& bytes)
  {
    std::vector<u8> values;
    for (const Byte& b : bytes)
      values.push_back(b.value);
    return values;
  }
  // The handshake through to its end: skews, 250 quiet ticks and the two event bytes.
  static void Handshake(s8 skew_x = 0, s8 skew_y = 0)
  {
    Commands({0xB3, static_cast<u8>(skew_x), static_cast<u8>(skew_y)});
    Ticks(252);
    ASSERT_EQ(Board().throw_state, 3u);
  }

  static bool FakeRead(u32 address, u16* value)
  {
    constexpr std::array<u32, 8> addresses = {0x802A1720, 0x802914F0, 0x802EE14C, 0x802917C4,
                                              0x802A16CC, 0x8029C59C, 0x8029C5E4, 0x8029CABC};
    for (u32 i = 0; i < addresses.size(); i++)
    {
      if (addresses[i] == address)
      {
        *value = s_words[i];
        return s_readable || i != 5;
      }
    }
    ADD_FAILURE() << "read at " << std::hex << address;
    return false;
  }

  static inline Words s_words = {};
  static inline bool s_readable = true;
  NamcoSystem11::HalfWordReader m_saved_reader = nullptr;
};
