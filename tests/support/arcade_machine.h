// An arcade set booted in this process through the system core: a database, ROM folder and data
// folder of its own, the software renderer, unthrottled. The set's own fixture writes its files into
// `RomsFolder` and calls `Start`.
#pragma once

#include "core/arcade/arcade_test_util.h"

#include "core/arcade/arcade_core_hooks.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"

#include "core/bus.h"
#include "core/gpu/gpu.h"
#include "core/spu.h"
#include "core/spu_private.h"

#include "support/audio_test_stream.h"
#include "support/gpu_frames.h"
#include "support/temp_dir.h"

#include "common/error.h"
#include "common/sha1_digest.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"

#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace TestSupport {

// A fresh output stream for the running machine: what it plays from now on.
inline void ListenFromHere()
{
  AudioStreamParameters parameters;
  parameters.stretch_mode = AudioStretchMode::None;
  parameters.buffer_ms = 1000;
  SPU::SetOutputStreamForTest(TestAudioStream::Create(parameters));
}

// Runs the frames, draining the output stream after each; interleaved stereo.
inline std::vector<s16> RunFramesRecording(u32 frames)
{
  std::vector<s16> audio;
  for (u32 i = 0; i < frames; i++)
  {
    System::PauseSystem(false);
    GPUFrames::Run(1, GPUFrames::AtEnd::Pause);
    auto* stream = static_cast<TestAudioStream*>(SPU::GetOutputStream());
    const std::vector<s16> part = stream->Read(stream->GetBufferedFrames());
    audio.insert(audio.end(), part.begin(), part.end());
  }
  return audio;
}

// SHA-1 texts of the guest RAM, the VRAM and the recorded audio.
struct MachineDigests
{
  std::string ram, vram, audio;
};

inline std::string DigestText(std::span<const u8> bytes)
{
  return SHA1Digest::DigestToString(SHA1Digest::GetDigestOfSpan(bytes));
}

inline MachineDigests DigestMachine(const std::vector<s16>& audio)
{
  return {DigestText(std::span<const u8>(Bus::g_ram_base, Bus::g_ram_size)),
          DigestText(std::span<const u8>(reinterpret_cast<const u8*>(g_vram), sizeof(g_vram))),
          DigestText(std::span<const u8>(reinterpret_cast<const u8*>(audio.data()), audio.size() * sizeof(s16)))};
}

struct ToneSide
{
  double rms;
  double hz;
};

// One side of interleaved stereo at the rate: its level and, from its sign changes, its frequency.
inline ToneSide MeasureTone(const std::vector<s16>& audio, u32 channel, u32 rate = 44100)
{
  double sum = 0.0;
  u32 crossings = 0;
  const size_t frames = audio.size() / 2;
  for (size_t i = 0; i < frames; i++)
  {
    const s16 sample = audio[i * 2 + channel];
    sum += static_cast<double>(sample) * sample;
    if (i > 0 && (sample >= 0) != (audio[(i - 1) * 2 + channel] >= 0))
      crossings++;
  }
  const double seconds = static_cast<double>(frames) / rate;
  return {frames ? std::sqrt(sum / frames) : 0.0, seconds > 0.0 ? crossings / (2.0 * seconds) : 0.0};
}

class ArcadeMachine
{
public:
  ArcadeMachine()
  {
    m_settings.SetBoolValue("Main", "InhibitScreensaver", false);
    m_settings.SetStringValue("GPU", "Renderer", "Software");
    m_settings.SetFloatValue("Main", "EmulationSpeed", 0.0f);
  }

  ~ArcadeMachine()
  {
    Stop();
    Host::Internal::SetBaseSettingsLayer(nullptr);
    EmuFolders::SaveStates.clear();
    EmuFolders::DataRoot.clear();
    EmuFolders::Bios.clear();
  }

  // Settings the boot reads, to be changed before the boot.
  MemorySettingsInterface& Settings() { return m_settings; }

  // Shuts the machine down, once.
  void Stop()
  {
    if (!m_started)
      return;
    m_started = false;
    System::ShutdownSystem(false);
    System::ProcessShutdown();
  }

protected:
  // Created by the first call.
  std::string RomsFolder() const
  {
    const std::string roms = m_dir.File("roms");
    if (!FileSystem::DirectoryExists(roms.c_str()))
      FileSystem::CreateDirectory(roms.c_str(), false, nullptr);
    return roms;
  }

  // Loads the database and boots the content (a path in the ROM folder); the ROM folder is the BIOS
  // folder.
  bool Start(const std::string& database, const std::string& content, Error* error)
  {
    Arcade::InstallCoreHooks();
    if (!m_db.Load(database))
    {
      Error::SetStringView(error, "The synthetic set's database could not be loaded.");
      return false;
    }
    EmuFolders::Bios = RomsFolder();
    EmuFolders::DataRoot = m_dir.File("data");
    EmuFolders::SaveStates = m_dir.File("savestates");
    if (!FileSystem::CreateDirectory(EmuFolders::DataRoot.c_str(), false, error) ||
        !FileSystem::CreateDirectory(EmuFolders::SaveStates.c_str(), false, error))
    {
      return false;
    }
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    System::LoadSettings(false);

    SystemBootParameters parameters;
    parameters.filename = content;
    parameters.force_software_renderer = true;
    m_started = System::ProcessStartup(error);
    return m_started && System::BootSystem(parameters, error);
  }

private:
  ArcadeTest::DatabaseFixture m_db;
  TempDir m_dir;
  MemorySettingsInterface m_settings;
  bool m_started = false;
};

} // namespace TestSupport
