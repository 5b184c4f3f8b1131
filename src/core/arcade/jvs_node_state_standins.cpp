// Stand-ins until the JVS nodes' save-state records are built: they save and restore nothing.
#include "core/arcade/jvs.h"
#include "core/arcade/namco_system12_fca1.h"

namespace Arcade::JVS {

bool NamcoEMIO102::DoState(StateWrapper&)
{
  return true;
}

bool NamcoEMPri101::DoState(StateWrapper&)
{
  return true;
}

} // namespace Arcade::JVS

namespace NamcoSystem12::FCA1 {

bool DoState(State&, StateWrapper&)
{
  return true;
}

} // namespace NamcoSystem12::FCA1
