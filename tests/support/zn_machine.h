// A synthetic set of the ZN shape booted in this process through the system core: by default the
// Video System ZN-1 set with the given BIOS guest program and the end-to-end tests' fixed and banked
// ROMs; any other synthetic ZN set, or a System 10 set (which has no BIOS).
#pragma once

#include "core/arcade_save_state.h"
#include "core/save_state.h"

#include "support/arcade_machine.h"
#include "support/gpu_frames.h"
#include "support/zn_boot_set.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

class ZNMachine : public ArcadeMachine
{
public:
  // The Video System set with `bios_program` as its BIOS.
  bool Boot(const char* bios_program, Error* error)
  {
    ZNSet set = MakeZNBootSet();
    set.bios = ReadGuestProgram(bios_program);
    if (set.bios.empty())
    {
      Error::SetStringView(error, "The synthetic ZN set could not be written.");
      return false;
    }
    return Boot(std::move(set), error);
  }

  bool Boot(ZNSet set, Error* error)
  {
    m_set = std::move(set);
    const std::string roms = RomsFolder();
    if (m_set.roms.empty() || !WriteZNArchives(m_set, roms, roms))
    {
      Error::SetStringView(error, "The synthetic ZN set could not be written.");
      return false;
    }
    return Start(MakeZNDatabase(m_set), roms + "/" + m_set.set_name + ".zip", error);
  }

  const ZNSet& Set() const { return m_set; }
  std::string EEPROMPath() const { return NVRAMPath("at28c16"); }
  std::string NVRAMPath(const std::string& name) const
  {
    return EmuFolders::DataRoot + "/nvram/" + m_set.set_name + "/" + name;
  }

  // Saves the machine into a slot of the set; returns the file's path.
  std::string SaveSlot(s32 slot) const
  {
    const std::string path = ArcadeSaveState::GetSavePathForSlot(m_set.set_name, m_set.set_name, slot, nullptr);
    Error error;
    EXPECT_TRUE(System::SaveState(path, &error, false)) << error.GetDescription();
    return path;
  }

  // Runs whole frames and stops paused.
  static void RunFrames(u32 frames)
  {
    System::PauseSystem(false);
    GPUFrames::Run(frames, GPUFrames::AtEnd::Pause);
  }

  // Everything a state holds of the machine, as bytes.
  static std::vector<u8> MachineBytes()
  {
    SaveStateBuffer buffer;
    Error error;
    EXPECT_TRUE(System::SaveStateToBuffer(&buffer, &error, 0)) << error.GetDescription();
    return std::vector<u8>(buffer.state_data.data(), buffer.state_data.data() + buffer.state_size);
  }

private:
  ZNSet m_set;
};

} // namespace TestSupport
