// Console peripherals with a reset SPU, no output stream (frames are taken from the pipeline
// directly) and empty CD audio queues.
#pragma once

#include "core/peripheral_fixture.h"

#include "core/cdrom/cdrom.h"
#include "core/machine_clock.h"
#include "core/spu.h"
#include "core/spu_private.h"
#include "core/system_hooks.h"

#include <vector>

// Tests that need neither a guest program nor an audio device can drive the SPU through this
// fixture. The installed system hooks are set aside during a test and put back afterwards, so
// tests don't affect each other.
class SPUTest : public PeripheralTest
{
protected:
  void SetUp() override
  {
    PeripheralTest::SetUp();
    m_saved_hooks = SystemHooks::g_installed;
    SystemHooks::g_installed = {};
    MachineClock::SetEffectiveRatio({1, 1});
    g_settings.audio_backend = AudioBackend::Null;
    g_settings.cdrom_mute_cd_audio = false;
    SPU::Initialize();
    SPU::SetOutputStreamForTest(nullptr);
    CDROM::s_cd_audio_fifo.Clear();
    CDROM::s_board_cd_audio_fifo.Clear();
    // 0x80 is unit gain, so this matrix passes left to left and right to right unchanged.
    CDROM::s_cd_mix_matrix = {0x80, 0, 0, 0x80};
  }

  void TearDown() override
  {
    SPU::Shutdown();
    MachineClock::SetEffectiveRatio({1, 1});
    SystemHooks::g_installed = m_saved_hooks;
    PeripheralTest::TearDown();
  }

public:
  // These helpers are public and static so that free functions outside the fixture can use them
  // too.
  static void Write(u32 offset, u16 value) { SPU::WriteRegister(offset, value); }
  static u16 Read(u32 offset) { return SPU::ReadRegister(offset); }

  // Stores halfwords into sound RAM by manual transfer writes.
  static void StoreRAM(u32 byte_address, const std::vector<u16>& halfwords)
  {
    // The transfer address counts units of 8 bytes, so byte_address must be a multiple of 8:
    // 0x60000 becomes 0xC000.
    Write(0x1A6, static_cast<u16>(byte_address / 8));
    for (u16 value : halfwords)
      Write(0x1A8, value);
  }

  static u16 RAMHalfword(u32 byte_address)
  {
    const auto ram = SPU::GetRAM();
    return static_cast<u16>(ram[byte_address] | (ram[byte_address + 1] << 8));
  }

  static std::vector<s16> Frames(u32 count)
  {
    // Samples are interleaved left then right, two for one frame.
    std::vector<s16> frames(count * 2);
    SPU::GenerateFrames(frames.data(), count);
    return frames;
  }

protected:
  static bool IRQLine() { return (InterruptController::GetLineState() >> 9) & 1; }

private:
  SystemHooks::Hooks m_saved_hooks;
};
