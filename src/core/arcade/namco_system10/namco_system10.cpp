// The Namco System 10 runtime life cycle: building the board from its content, the machine reset,
// the shutdown, and the lines of the CD-ROM drive and the MEM(P3) board.
#include "core/arcade/arcade_input.h"
#include "core/arcade/namco_system10/namco_system10_runtime.h"
#include "core/board_hooks.h"
#include "core/bus.h"
#include "core/cdrom/cd_image.h"
#include "core/interrupt_controller.h"

#include "common/error.h"
#include "common/log.h"

#include <algorithm>
#include <cmath>
#include <tuple>

// Builds a board as a local RuntimeState, moves it into the one static s_state and registers
// s_hooks, through which the rest of the emulator reaches it. Both initializers run the steps that
// can return an error before that move, so a refused load leaves s_state as it was. The I/O boards
// and the base-board timer come after it, because they look the runtime up in the installed state.
// Reset works in place on the same object, while shutdown saves first, then withdraws outside
// pointers and replaces the runtime with an empty one.
LOG_CHANNEL(NamcoSystem10);

namespace NamcoSystem10 {
namespace {

void ResetBoard();
void ShutdownBoard();
void RenderMP3(s32* left, s32* right);

struct State
{
  RuntimeState runtime;
  // Gates the runtime: while false, GetRuntime returns null and the hook functions here do nothing
  // or return a default. The hook table hands out this flag's address, so State has to stay
  // static.
  bool active = false;
};
State s_state;

void WriteEXIOHost(u32 offset, u16 value);
u16 ReadEXIOHalfword(u32 offset);
void WriteMGEXIOHost(u32 offset, u16 value);
u16 ReadMGEXIOHalfword(u32 offset);

// The I/O board rows are filled in once the boards are chosen.
BoardHooks::NamcoSystem10 s_hooks = {
  .read_exp1 = ReadEXP1,
  .write_exp1 = WriteEXP1,
  .read_exp3 = ReadEXP3,
  .write_exp3 = WriteEXP3,
  .board_active = &s_state.active,
  .dma_read_exp1 = DMAReadEXP1,
  .read_cartridge = ReadCartridgeImage,
  .read_boot_window = ReadBootWindow,
  .render_mp3 = RenderMP3,
  .watchdog_frames = &s_state.runtime.watchdog_frames,
  .reset = ResetBoard,
  .save_persistence = ShutdownBoard,
};

// True means refused, and the caller then returns false. Installing over a live runtime would
// replace it without ShutdownBoard having saved its persistence.
bool RefuseWhileActive(Error* error)
{
  if (!s_state.active)
    return false;
  Error::SetStringView(error, "Namco System 10 runtime is already active.");
  return true;
}

bool AttachCDROM(RuntimeState& runtime, const std::string& path, Error* error)
{
  std::unique_ptr<CDImage> image = CDImage::Open(path.c_str(), false, error);
  if (!image)
    return false;
  runtime.atapi = std::make_unique<ATAPICDROM>(std::move(image));
  // The callbacks carry no pointer to `runtime`, which is still a local object about to be moved.
  // They go through s_state instead, so they have no effect until InstallRuntime sets the active
  // flag.
  runtime.atapi->SetCallbacks({
    .user_data = nullptr,
    .interrupt_request = [](void*, u8 level) { OnATAPIInterruptLine(level); },
    .dma_request = [](void*, u8 level) { OnATAPIDMARequest(level); },
  });
  return true;
}

void ResetCartridge(RuntimeState& runtime)
{
  if (runtime.cartridge_kind == CartridgeKind::MemM)
  {
    // Restarts the flash command state; the bytes in program_flash, including any loaded
    // persistence, are kept.
    runtime.flash = FlashState();
    runtime.memm_bank = 0;
    runtime.memm_direct = false;
    return;
  }
  for (NANDDevice& nand : runtime.nand_devices)
    nand.ResetState();
  runtime.memn_control = 0;
  runtime.memn_chip_select = 0;
  // Filled in place, not resized: the bus code checks accesses against CARTRIDGE_RAM_SIZE, not
  // against the vector.
  std::fill(runtime.cartridge_ram.begin(), runtime.cartridge_ram.end(), u8{0});
}

// The cabinet's JVS reset and then the full machine reset of its LED board and link.
void ResetCabinetLink(CyberLead::CabinetState& cabinet)
{
  CyberLead::ResetCabinetJVS(cabinet);
  CyberLead::ResetLEDCPU(cabinet.led_board.get());
  CyberLead::ClearLEDLink(cabinet);
}

void WriteEXIOHost(u32 offset, u16 value)
{
  // The rows in s_hooks stay set until the next CreateCabinetBoards, so each call checks again
  // that the runtime and its board exist.
  if (s_state.active && s_state.runtime.exio)
    s_state.runtime.exio->WriteHost(offset, value);
}

u16 ReadEXIOHalfword(u32 offset)
{
  u16 value = 0xFFFF;
  if (s_state.active && s_state.runtime.exio)
    s_state.runtime.exio->ReadHost(offset, &value);
  return value;
}

void WriteMGEXIOHost(u32 offset, u16 value)
{
  if (s_state.active && s_state.runtime.mgexio)
    s_state.runtime.mgexio->WriteHost(offset, value);
}

u16 ReadMGEXIOHalfword(u32 offset)
{
  // The board is asked for a 2-byte read through a 32-bit result, of which the low half is
  // returned. Without a board the answer is 0xFFFF.
  u32 value = 0xFFFF;
  if (s_state.active && s_state.runtime.mgexio)
    s_state.runtime.mgexio->ReadHost(2, offset, &value);
  return static_cast<u16>(value);
}

// The board chosen for the cabinet takes the bus writes of the boot window's I/O rows.
void CreateCabinetBoards()
{
  // Has to run first: the rows below are chosen by which board pointer it left set in the runtime.
  // A null row means that the board is not fitted.
  CreateIOBoards();
  const RuntimeState& runtime = s_state.runtime;
  s_hooks.exio_write_host = runtime.exio ? WriteEXIOHost : nullptr;
  s_hooks.exio_read_host = runtime.exio ? ReadEXIOHalfword : nullptr;
  s_hooks.mgexio_write_host = runtime.mgexio ? WriteMGEXIOHost : nullptr;
  s_hooks.mgexio_host_halfword = runtime.mgexio ? ReadMGEXIOHalfword : nullptr;
}

void ResetBoard()
{
  // Restores power-on state without rebuilding anything: images, fitted boards and the chosen
  // profiles stay, so the cartridge view and the installed hooks remain valid.
  if (!s_state.active)
    return;
  RuntimeState& runtime = s_state.runtime;
  runtime.watchdog_frames = 0;
  ResetCartridge(runtime);
  if (runtime.atapi)
    runtime.atapi->Reset();
  // Cleared after the drive's own reset, so the flag ends false even if that reset calls
  // OnATAPIDMARequest.
  runtime.atapi_dma_request = false;
  if (runtime.mem_p3)
    runtime.mem_p3->Reset();
  ResetCabinet(runtime);
  ResetCabinetLink(runtime.cabinet);
  ResetRegisters(runtime);
  // Last, because it clears irq_status and lowers the interrupt line, wiping what the resets above
  // may have raised, and starts a full new timer period.
  AttachBaseboardIO(true);
}

void RenderMP3(s32* left, s32* right)
{
  // Without an MP3 board the two outputs are left untouched, so the caller has to set them
  // beforehand.
  if (!s_state.active || !s_state.runtime.mem_p3)
    return;
  std::tie(*left, *right) = s_state.runtime.mem_p3->RenderSample();
}

void ShutdownBoard()
{
  // Kept in a local because the two events are freed even when no runtime is active, while the
  // rest is done just for an active one.
  const bool was_active = s_state.active;
  if (was_active)
  {
    RuntimeState& runtime = s_state.runtime;
    SaveCartridgePersistence(runtime);
    runtime.irq_status = 0;
    InterruptController::SetLineState(InterruptController::IRQ::EXTERNAL, false);
    // Called while the active flag is still true, so that GetRuntime finds the runtime and the
    // timer is stopped before the boards go away.
    AttachBaseboardIO(false);
    if (runtime.cyber_lead_present)
    {
      CyberLead::SaveLEDFlash(runtime.cabinet);
      CyberLead::PublishCabinet(nullptr);
    }
    runtime.exio.reset();
    // The backup is saved while the board still exists; the reset below destroys it.
    if (runtime.mgexio)
      SaveMGEXIOBackup(runtime);
    runtime.mgexio.reset();
  }
  FreeCabinetIOEvent();
  FreeBaseboardIOEvent();
  if (!was_active)
    return;
  // The view holds raw pointers into the NAND and flash images, and the installed CD medium is a
  // raw pointer into the drive. Both are withdrawn before the runtime that owns them is
  // overwritten.
  AttachCartridgeView(nullptr);
  BoardHooks::InstallCDMedia(nullptr);
  s_state.runtime = RuntimeState();
  s_state.active = false;
  Bus::g_no_direct_bios_access = false;
  // The cast selects the Install overload for this board's hook type, which a bare nullptr would
  // not name.
  BoardHooks::Install(static_cast<const BoardHooks::NamcoSystem10*>(nullptr));
}

} // namespace

RuntimeState* GetRuntime()
{
  // The address is that of a static object, so it stays the same from one runtime to the next; its
  // contents are replaced at shutdown.
  return s_state.active ? &s_state.runtime : nullptr;
}

void InstallRuntime(RuntimeState&& runtime)
{
  s_state.runtime = std::move(runtime);
  s_state.active = true;
  // The boot window answers BIOS reads; compiled code must ask the bus every time.
  Bus::g_no_direct_bios_access = true;
  // Taken from s_state after the move, since that object now owns the images. The view must be
  // attached before the hooks let the bus read through it.
  AttachCartridgeView(&s_state.runtime);
  BoardHooks::Install(&s_hooks);
  // Hands over a pointer without ownership; the drive keeps the image alive until ShutdownBoard.
  BoardHooks::InstallCDMedia(s_state.runtime.atapi ? s_state.runtime.atapi->GetImage() : nullptr);
}

bool InitializeMemN(Arcade::Namco::System10MEMNContent content, Error* error)
{
  if (RefuseWhileActive(error))
    return false;
  if (content.set_name.empty())
  {
    Error::SetStringView(error, "Namco System 10 MEM(N) content has no set identity.");
    return false;
  }

  RuntimeState runtime;
  runtime.set_name = std::move(content.set_name);
  runtime.cartridge_kind = CartridgeKind::MemN;
  runtime.memn_profile = content.profile;
  runtime.pdrive_program = std::move(content.pdrive_program);
  // Stores the address of the returned reference, so ChooseIOProfile has to return a lasting
  // object.
  runtime.input_profile = &ChooseIOProfile(runtime.set_name);
  if (content.nand_images.size() < 2)
  {
    Error::SetStringView(error, "Namco System 10 MEM(N) content must contain at least two NAND devices.");
    return false;
  }
  runtime.nand_devices.resize(content.nand_images.size());
  for (size_t i = 0; i < content.nand_images.size(); i++)
  {
    // Stops at the first image that fails; the chips loaded so far are discarded with the local
    // runtime.
    if (!runtime.nand_devices[i].LoadImage(std::move(content.nand_images[i]), error))
      return false;
  }
  if (!LoadMemNPersistence(runtime, error))
    return false;
  runtime.cartridge_ram.assign(CARTRIDGE_RAM_SIZE, 0);
  if (!content.cdrom_path.empty() && !AttachCDROM(runtime, content.cdrom_path, error))
    return false;
  ResetRegisters(runtime);

  VERBOSE_LOG("Namco System 10 MEM(N) runtime initialized set='{}' NAND devices={}.", runtime.set_name,
              runtime.nand_devices.size());
  // Copied out before the move, after which `runtime` must not be read. It may be null, which
  // means no expansion.
  const MemNProfile* profile = runtime.memn_profile;
  InstallRuntime(std::move(runtime));
  CreateCabinetBoards();
  if (profile && profile->expansion == MemNExpansion::MemP3)
  {
    // Created after installation, because its analog callback answers 0 until s_state is active
    // and has an input profile.
    s_state.runtime.mem_p3 = MemP3Board::Initialize(ReadMemP3Analog);
  }
  AttachBaseboardIO(true);
  return true;
}

bool InitializeMemM(Arcade::Namco::System10MEMMContent content, Error* error)
{
  if (RefuseWhileActive(error))
    return false;
  if (content.set_name.empty())
  {
    Error::SetStringView(error, "Namco System 10 MEM(M) content has no set identity.");
    return false;
  }
  // The sizes are exact: 8 MiB of flash fills four 2 MiB banks and 32 MiB of mask data fills
  // sixteen, the bank ranges that ReadMemMHalf indexes.
  if (content.profile_id == 0 || content.program_flash.size() != 0x800000 || content.mask_data.size() != 0x2000000)
  {
    Error::SetStringView(error, "Namco System 10 MEM(M) content has an invalid board profile or ROM layout.");
    return false;
  }

  RuntimeState runtime;
  runtime.set_name = std::move(content.set_name);
  runtime.cartridge_kind = CartridgeKind::MemM;
  runtime.memm_profile_id = content.profile_id;
  runtime.program_flash = std::move(content.program_flash);
  runtime.mask_data = std::move(content.mask_data);
  runtime.input_profile = &ChooseIOProfile(runtime.set_name);
  if (!LoadMemMProgramFlashPersistence(runtime, error))
    return false;
  ResetCartridge(runtime);
  ResetRegisters(runtime);

  INFO_LOG("Namco System 10 MEM(M) runtime initialized set='{}' flash={} data={}.", runtime.set_name,
           runtime.program_flash.size(), runtime.mask_data.size());
  InstallRuntime(std::move(runtime));
  CreateCabinetBoards();
  AttachBaseboardIO(true);
  return true;
}

void OnATAPIInterruptLine(u32 level)
{
  if (!s_state.active)
    return;
  u16& status = s_state.runtime.irq_status;
  // Worked out before the status bit is overwritten. A level of 1 while the bit is already set is
  // no new edge and raises no second interrupt.
  const bool rising = !(status & IRQ_STATUS_ATAPI) && level != 0;
  status = static_cast<u16>((status & ~IRQ_STATUS_ATAPI) | (level ? IRQ_STATUS_ATAPI : 0));
  if (!rising)
    return;
  // The controller latches on a rising edge, so the line is dropped at once to be ready for the
  // next one. The status bit stays set until it is acknowledged or the drive lowers its line.
  InterruptController::SetLineState(InterruptController::IRQ::EXTERNAL, true);
  InterruptController::SetLineState(InterruptController::IRQ::EXTERNAL, false);
}

void OnATAPIDMARequest(u32 level)
{
  // DMAReadEXP1 tests this flag to choose between the drive and the NAND data port.
  if (s_state.active)
    s_state.runtime.atapi_dma_request = (level != 0);
}

u16 ReadMemP3Analog(u32 channel)
{
  if (!s_state.active || channel > 1)
    return 0;
  const IOProfile* profile = s_state.runtime.input_profile;
  if (!profile || profile->analog_mode != LIGHTGUN_ANALOG_MODE)
    return 0;
  const ArcadeInput::LightgunState guns = ArcadeInput::GetLightgunState();
  const float x = std::clamp(guns.players[0].x, 0.0f, 1.0f);
  const float y = std::clamp(guns.players[0].y, 0.0f, 1.0f);
  // Channel 1 is the first player's x, channel 0 the y turned upside down, both scaled to 0..1023
  // and rounded. A y of 0.25 on channel 0 gives 0.75 * 1023 + 0.5 = 767.75, so 767.
  const float v = (channel == 1) ? x : (1.0f - y);
  return static_cast<u16>(v * 1023.0f + 0.5f);
}

StateSizeFacts GetStateSizeFacts()
{
  StateSizeFacts facts;
  // With no runtime the defaults are returned, with `running` false.
  if (!s_state.active)
    return facts;
  facts.running = true;
  facts.has_mp3_board = (s_state.runtime.mem_p3 != nullptr);
  facts.has_mgexio_board = (s_state.runtime.mgexio != nullptr);
  facts.mgexio_buffer_size = facts.has_mgexio_board ? MGEXIOBoard::MEMORY_SIZE : 0;
  facts.has_atapi_cdrom = (s_state.runtime.atapi != nullptr);
  return facts;
}

} // namespace NamcoSystem10
