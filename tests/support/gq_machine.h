// The synthetic Konami GQ set booted in this process through the system core.
#pragma once

#include "support/arcade_machine.h"
#include "support/gq_boot_set.h"

#include "core/arcade/konami/konami_gq_content.h"

#include <string>

namespace TestSupport {

class GQMachine : public ArcadeMachine
{
public:
  ~GQMachine()
  {
    // The board keeps pointers into the GQ game table until it shuts down.
    Stop();
    Konami::ResetGQGameDefinitionsForTest();
  }

  bool Boot(Error* error)
  {
    m_set = MakeGQBootSet();
    const std::string roms = RomsFolder();
    if (m_set.chd.empty() || !WriteGQSet(m_set, roms))
    {
      Error::SetStringView(error, "The synthetic GQ set could not be written.");
      return false;
    }
    Konami::ResetGQGameDefinitionsForTest();
    return Start(MakeGQDatabase(m_set), roms + "/" + m_set.game.set_name + ".zip", error);
  }

  const GQSet& Set() const { return m_set; }
  std::string StatePath() const { return EmuFolders::SaveStates + "/" + m_set.game.set_name + ".sav"; }

private:
  GQSet m_set;
};

} // namespace TestSupport
