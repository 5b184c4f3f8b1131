// The GV board's CD-ROM target is not part of this build yet: the controller still resets and
// shuts down the CD audio player, and every captured command is one the drive cannot perform.
#include "core/arcade/konami/konami_gv_scsi_target.h"

#include "core/arcade/konami_gv.h"
#include "core/arcade/konami_gv_cdrom.h"

namespace Konami {

void GVCDROMTarget::Initialize()
{
  KonamiGVCDROM::Reset();
}

void GVCDROMTarget::Shutdown()
{
  KonamiGVCDROM::Shutdown();
}

void GVCDROMTarget::ResetMedia(GVCDROMMedia&) {}

bool GVCDROMTarget::IsMediumPresent()
{
  return Konami::IsGVActive() && g_gv_board && !g_gv_board->chdPath.empty();
}

void GVCDROMTarget::Execute(u32 pc)
{
  KonamiGVScsi::DeferCommand("unimplemented_target_command", 4, pc);
}

bool GVCDROMTarget::IsReadRunActive(const GVCDROMMedia&)
{
  return false;
}

void GVCDROMTarget::ClearRuns(GVCDROMMedia&) {}

void GVCDROMTarget::ReadRun(u8*, u32) {}

void GVCDROMTarget::DoState(StateWrapper&, GVCDROMMedia&) {}

bool GVCDROMTarget::IsValid(const GVCDROMMedia&)
{
  return true;
}

} // namespace Konami
