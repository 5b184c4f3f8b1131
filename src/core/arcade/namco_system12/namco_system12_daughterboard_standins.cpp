// Daughterboards that are not part of this build yet: no board is ever fitted, and the Techno Drive
// printer prints nothing.
#include "core/arcade/namco_system12/namco_system12_board.h"
#include "core/arcade/namco_system12/namco_system12_daughterboards.h"
#include "core/timing_event.h"

namespace Arcade::Namco
{

std::unique_ptr<System12CDXA> System12CDXA::Initialize()
{
  return nullptr;
}
std::unique_ptr<TimingEvent> System12CDXA::CreateSH7014Event(System12CDXA&, s32)
{
  return nullptr;
}
void System12CDXA::Reset() {}
bool System12CDXA::AttachCDROM(const std::string&, Error*)
{
  return true;
}
bool System12CDXA::WriteHost(u32, u32, u32)
{
  return false;
}
bool System12CDXA::IsProgramLoadMode() const
{
  return false;
}
const u8* System12CDXA::GetWindowMemory(u32* size) const
{
  *size = 0;
  return nullptr;
}
bool System12CDXA::DoState(StateWrapper&)
{
  return false;
}

std::unique_ptr<System12HSC> System12HSC::Create(std::string_view)
{
  return nullptr;
}
void System12HSC::Destroy(std::unique_ptr<System12HSC>) {}
void System12HSC::Reset() {}
void System12HSC::Shutdown() {}
bool System12HSC::ReadHost(u32, u32, u32*)
{
  return false;
}
bool System12HSC::WriteHost(u32, u32, u32)
{
  return false;
}

} // namespace Arcade::Namco

namespace NamcoSystem12
{

void RenderTechnoDrivePrintPage(std::span<const u8>) {}

} // namespace NamcoSystem12
