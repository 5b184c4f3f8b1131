// Parts of the Namco System 10 board that are not built yet, as far as the runtime life cycle calls
// them. What can run without inventing the hardware does nothing; the CD-ROM drive cannot, so a game
// with a CD-ROM does not boot.
#include "core/arcade/namco_system10_runtime.h"

#include "core/cd_image.h"

#include "common/error.h"

#include <fmt/format.h>

namespace NamcoSystem10 {

// The registers keep the record's power-on values.
void ResetRegisters(RuntimeState&)
{
}

// No base-board I/O event exists yet; attaching still clears the interrupt status.
void AttachBaseboardIO(bool attach)
{
  RuntimeState* runtime = GetRuntime();
  if (attach && runtime)
    runtime->irq_status = 0;
}

void FreeBaseboardIOEvent()
{
}

// No cabinet I/O daughterboard is fitted and no cabinet I/O event runs.
void CreateIOBoards()
{
}

void FreeCabinetIOEvent()
{
}

// No persistence file is read or written: the database images stand, and names are given so that
// the chips can be told apart.
bool LoadNANDPersistence(RuntimeState& runtime, Error*)
{
  runtime.nand_names.clear();
  for (size_t i = 0; i < runtime.nand_devices.size(); i++)
    runtime.nand_names.push_back(fmt::format("nand{}", i));
  runtime.nand_records.assign(runtime.nand_devices.size(), {});
  return true;
}

bool LoadFlashPersistence(RuntimeState&, Error*)
{
  return true;
}

void SaveCartridgePersistence(RuntimeState&)
{
}

// No memory map yet: nothing is claimed and the boot window reads open bus.
bool ReadEXP1(u32, u32, u32*)
{
  return false;
}
bool WriteEXP1(u32, u32, u32)
{
  return false;
}
bool ReadEXP3(u32, u32, u32*)
{
  return false;
}
bool WriteEXP3(u32, u32, u32)
{
  return false;
}
bool DMAReadEXP1(u32*, u32)
{
  return false;
}
u32 ReadBootWindow(u32, u32)
{
  return 0xFFFFFFFFu;
}

// The MEM(P3) board decodes nothing yet and stays silent.
std::unique_ptr<MemP3Board> MemP3Board::Initialize(AnalogSource analog)
{
  return std::unique_ptr<MemP3Board>(new MemP3Board(analog));
}
MemP3Board::~MemP3Board() = default;
void MemP3Board::Reset()
{
}

} // namespace NamcoSystem10

std::unique_ptr<ATAPICDROM> ATAPICDROM::Create(std::unique_ptr<CDImage>, const Callbacks&, Error* error)
{
  Error::SetStringView(error, "The ATAPI CD-ROM drive is not built yet.");
  return nullptr;
}
ATAPICDROM::~ATAPICDROM() = default;
void ATAPICDROM::Reset()
{
}
