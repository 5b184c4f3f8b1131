// The synthetic Konami GV set booted in this process through the system core, its BIOS loaded by the
// synthetic set's loader in place of the board's.
#pragma once

#include "support/arcade_machine.h"
#include "support/gv_boot_set.h"

#include "core/arcade/board_entry_points.h"
#include "core/arcade/konami/konami_gv_content.h"

#include <string>
#include <utility>

namespace TestSupport {

class GVMachine : public ArcadeMachine
{
public:
  ~GVMachine()
  {
    // The board keeps pointers into the GV game table until it shuts down.
    Stop();
    Konami::ResetGVGameDefinitionsForTest();
    if (m_entry_points_replaced)
      Arcade::SetBoardEntryPoints(m_saved_entry_points);
  }

  bool Boot(Error* error) { return Boot(MakeGVBootSet(), error); }

  bool Boot(GVSet set, Error* error)
  {
    m_set = std::move(set);
    const std::string roms = RomsFolder();
    if (m_set.bios.empty() || !WriteGVSet(m_set, roms))
    {
      Error::SetStringView(error, "The synthetic GV set could not be written.");
      return false;
    }
    SyntheticGVBIOSSHA1() = ZNHashText(m_set.bios);
    Arcade::BoardEntryPoints entry_points = Arcade::GetBoardEntryPoints();
    entry_points.konami.load_gv_bios = &LoadSyntheticGVBIOS;
    m_saved_entry_points = Arcade::SetBoardEntryPoints(entry_points);
    m_entry_points_replaced = true;
    Konami::ResetGVGameDefinitionsForTest();
    return Start(MakeGVDatabase(m_set), roms + "/" + m_set.game.set_name + ".zip", error);
  }

  const GVSet& Set() const { return m_set; }
  std::string StatePath() const { return EmuFolders::SaveStates + "/" + m_set.game.set_name + ".sav"; }

private:
  GVSet m_set;
  Arcade::BoardEntryPoints m_saved_entry_points;
  bool m_entry_points_replaced = false;
};

} // namespace TestSupport
