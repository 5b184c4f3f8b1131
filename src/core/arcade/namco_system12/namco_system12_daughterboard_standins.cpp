// The HSC board and the I/O CPU are not part of this build yet: no HSC board is ever fitted,
// and the I/O CPU has nothing to restart.
#include "core/arcade/namco_system12/namco_system12_board.h"
#include "core/arcade/namco_system12/namco_system12_daughterboards.h"

namespace Arcade::Namco
{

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

void ResetH8(bool) {}

void SetVBlank(bool) {}

} // namespace NamcoSystem12
