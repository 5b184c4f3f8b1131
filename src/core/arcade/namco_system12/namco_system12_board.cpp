// The Namco System 12 board's life cycle: the boot from its content, the machine reset, the
// shutdown and the machine handler's hooks.
#include "core/arcade/arcade_input.h"
#include "core/arcade/namco_system12/namco_system12_board.h"
#include "core/arcade/namco_system12/namco_system12_printer.h"
#include "core/board_hooks.h"
#include "core/bus.h"
#include "core/dma.h"
#include "core/arcade/cyber_lead/cabinet.h"
#include "core/host.h"
#include "core/settings.h"
#include "core/system.h"

#include "common/error.h"
#include "common/log.h"
#include "common/path.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

// Boots, resets and shuts down the one active board. Initialize checks and patches the content,
// builds a complete new BoardState beside a running one, and only then copies the program into the
// BIOS area, releases the old board and installs the hooks. The hook table holds raw pointers into
// the board, so it must be withdrawn before the board is destroyed. Differences between games come
// from the DECISIONS table, which compares the content's strings with lists of values. The
// remaining functions serve the machine handler and have defined answers when no board is running.
LOG_CHANNEL(NamcoSystem12);

namespace NamcoSystem12
{
namespace
{

constexpr u32 POINT_BLANK_2_PATCH_OFFSET = 0x331C4;
constexpr u32 POINT_BLANK_2_DMA_WAIT = 0x1040FFFB;
constexpr u32 TRUCKK_STARTUP_OFFSET = 0x376E4;
constexpr u32 TRUCKK_STARTUP_WORDS = 7;

// Decides uses the row it finds without a further test, so every Decision passed to it needs a row
// here.
constexpr std::array<DecisionRule, 10> DECISIONS = {{
  {Decision::HSCLinkRing, Field::MachineConfig, {"kartduel"}},
  {Decision::GunInterface, Field::StateClass, {"ptblank2_state"}},
  {Decision::TestToggle, Field::MachineConfig, {"cdxa_pcb", "kartduel", "golgo13", "truckk"}},
  {Decision::InputProfileFlag, Field::InputProfile, {"mdhorse", "pacapp", "pacapp2"}},
  {Decision::PointBlank2Patch, Field::SetName, {"ptblank2", "gunbarl"}},
  {Decision::TruckkWorkaround, Field::SetName, {"truckk"}},
  {Decision::KartDuelImage, Field::SetName, {"kartduel"}},
  {Decision::TechnoDriveImage, Field::SetName, {"technodr"}},
  {Decision::TruckkInputPorts, Field::SetName, {"truckk"}},
  {Decision::UjlNowInputPort1, Field::SetName, {"ujlnow"}},
}};

struct State
{
  std::unique_ptr<BoardState> board;
  // Kept outside the board because BoardHooks receives this table's address, which has to stay the
  // same from one board to the next.
  BoardHooks::NamcoSystem12 hooks = {};
};
State s_state;

// The copy works at any alignment. The caller must leave four bytes after the offset, which the
// exact program ROM size required by IsContentValid provides.
u32 ReadWord(const std::vector<u8>& rom, u32 offset)
{
  u32 value;
  std::memcpy(&value, rom.data() + offset, sizeof(value));
  return value;
}

bool IsContentValid(const LoadedContent& content)
{
  // The fixed sizes matter later: the patches and the BIOS copy read at set offsets without
  // testing the length again. The banked ROM only has to be non-empty.
  return !content.set_name.empty() && content.program_rom.size() == PROGRAM_ROM_SIZE && !content.banked_rom.empty() &&
         content.sub_rom.size() == SUB_ROM_SIZE && content.c352_rom.size() == C352_ROM_SIZE;
}

bool ApplyCompatibilityPatches(LoadedContent& content, Error* error)
{
  std::vector<u8>& rom = content.program_rom;
  if (Decides(content, Decision::PointBlank2Patch))
  {
    const u32 found = ReadWord(rom, POINT_BLANK_2_PATCH_OFFSET);
    // A different word means the ROM isn't the one the patch was made for, so the boot fails and
    // nothing is overwritten.
    if (found != POINT_BLANK_2_DMA_WAIT)
    {
      Error::SetStringFmt(error,
                          "Point Blank 2 compatibility patch validation failed at 0x{:X}: expected {:08X}, got {:08X}.",
                          POINT_BLANK_2_PATCH_OFFSET, POINT_BLANK_2_DMA_WAIT, found);
      return false;
    }
    std::fill_n(rom.begin() + POINT_BLANK_2_PATCH_OFFSET, sizeof(u32), u8{0});
    INFO_LOG("Applied Point Blank 2/Gunbarl DMA completion-wait compatibility patch set='{}' offset={:08X}",
             content.set_name, POINT_BLANK_2_PATCH_OFFSET);
  }
  if (Decides(content, Decision::TruckkWorkaround))
  {
    // The first two words of the start-up sequence move behind the other five.
    const auto first = rom.begin() + TRUCKK_STARTUP_OFFSET;
    // Words 0 1 2 3 4 5 6 end up as 2 3 4 5 6 0 1. The rotation must run once per load, as a
    // second pass would shift them again.
    std::rotate(first, first + 2 * sizeof(u32), first + TRUCKK_STARTUP_WORDS * sizeof(u32));
    INFO_LOG("Applied Truck Kyosokyoku DMA5 startup-order compatibility workaround.");
  }
  return true;
}

// The Cyber Lead cabinet and its LED board, as the set and the LED hardware setting want them.
void PrepareCyberLead(BoardState& board)
{
  const u8 support = CyberLead::GetCabinetSupport(board.content.set_name);
  const bool led_setting = g_settings.arcade_namco_system12_cyber_lead_led_hardware_enabled;
  // Support 1 means the cabinet is present regardless of the setting, while support 2 needs the
  // setting on. With support 1 and the setting off, the cabinet exists but its LED hardware stays
  // disabled.
  board.cyber_lead_present = (support == 1) || (support == 2 && led_setting);
  board.cyber_lead_led_enabled = board.cyber_lead_present && led_setting;
  if (board.cyber_lead_led_enabled)
    board.content.led_firmware = CyberLead::LoadFactoryLEDFirmware();
}

bool PrepareCDXA(BoardState& board, Error* error)
{
  board.cdxa = Arcade::Namco::System12CDXA::Initialize();
  // No object is accepted as a board without CD-XA, which is why later code tests board.cdxa
  // before using it. Only a disc that can't be attached stops the boot.
  if (!board.cdxa)
    return true;
  if (!board.content.cdrom_path.empty() && !board.cdxa->AttachCDROM(board.content.cdrom_path, error))
    return false;
  // One slice lasts about a millisecond: 33,868,800 ticks per second would give 33,868. The lower
  // bound keeps the period from becoming zero.
  board.cdxa_slice_period = static_cast<s32>(std::max<u32>(1, System::GetTicksPerSecond() / 1000));
  board.cdxa_event = Arcade::Namco::System12CDXA::CreateSH7014Event(*board.cdxa, board.cdxa_slice_period);
  if (board.cdxa_event)
    board.cdxa_event->Schedule(board.cdxa_slice_period);
  return true;
}

InputMachine ChooseInputMachine(std::string_view machine_config)
{
  if (machine_config == "golgo13")
    return InputMachine::Golgo13;
  if (machine_config == "kartduel")
    return InputMachine::KartDuel;
  if (machine_config == "aplarail")
    return InputMachine::AplaRail;
  return InputMachine::Other;
}

// Steps of the boot up to the commit; the prepared board is dropped on failure.
std::unique_ptr<BoardState> PrepareBoard(LoadedContent content, Error* error)
{
  auto board = std::make_unique<BoardState>();
  // Everything below reads the strings from the board's own copy, since the parameter is empty of
  // meaning after the move.
  board->content = std::move(content);
  PrepareCyberLead(*board);
  if (Decides(board->content, Decision::HSCLinkRing))
  {
    board->hsc = Arcade::Namco::System12HSC::Create(fmt::format("namco_system12_hsc/{}", board->content.set_name));
  }
  board->gun_interface = Decides(board->content, Decision::GunInterface);
  board->test_toggle = Decides(board->content, Decision::TestToggle);
  board->input_profile_flag = Decides(board->content, Decision::InputProfileFlag);
  // Copies the flag decided on the line above, so the two must stay in this order.
  board->cyber_lead.four_button_layout = board->input_profile_flag;
  board->input_machine = ChooseInputMachine(board->content.machine_config);
  board->truckk_ports = Decides(board->content, Decision::TruckkInputPorts);
  board->ujlnow_port1 = Decides(board->content, Decision::UjlNowInputPort1);
  if (UsesCDXABoard(board->content) && !PrepareCDXA(*board, error))
    return nullptr;
  if (!LoadEEPROM(*board, error))
    return nullptr;
  board->io_cpu = std::make_unique<H8Core>();
  // A failed LED flash set-up is not a boot failure: the firmware is dropped and the board carries
  // on.
  if (board->cyber_lead_led_enabled && !board->content.led_firmware.empty() &&
      !CyberLead::InitializeLEDFlash(board->cyber_lead, board->content.led_firmware,
                                     Path::Combine(board->at28c16_folder, "cl1-leda.ic5")))
  {
    board->content.led_firmware.clear();
  }
  return board;
}

// Runs at the end of a boot and again through the reset hook. It leaves the EEPROM contents and
// the loaded ROMs alone.
void ResetBoard()
{
  BoardState* board = GetBoard();
  if (!board)
    return;
  board->boot_reset_requested = false;
  board->warm_boot_resumed = false;
  board->shared_memory.fill(0);
  // Boards with a configuration feed start with the I/O CPU held back; the others release it at
  // once.
  board->io_cpu_released = !board->content.board_config_feed;
  board->bank_register = 0;
  board->dma_source_offset = 0;
  board->dma_transfer_count = 0;
  board->feed_header = {};
  board->feed_bulk_count = 0;
  board->feed_finalize_position = 0;
  board->feed_finalize_phase = false;
  if (board->hsc)
    board->hsc->Reset();
  if (board->cdxa)
  {
    board->cdxa->Reset();
    board->cdxa_slice_remainder = 0;
    board->cdxa_slice_count = 0;
  }
  DMA::SetRequest(DMA::Channel::PIO, false);
  // Comes last, after the shared memory and the release flag have their starting values.
  ResetH8(true);
}

// The board's files are written and its objects released; the record leaves the bus.
void ReleaseBoard()
{
  // Callers must have checked that a board exists.
  BoardState& board = *s_state.board;
  // The events stop first, so that no callback runs while the parts they work on are being taken
  // down.
  if (board.io_cpu_event)
    board.io_cpu_event->Deactivate();
  if (board.cdxa_event)
    board.cdxa_event->Deactivate();
  if (board.hsc)
    board.hsc->Shutdown();
  // Both saves need the board's memory and therefore come before its destruction.
  SaveEEPROM(board);
  CyberLead::SaveLEDFlash(board.cyber_lead);
  BoardHooks::Install(static_cast<const BoardHooks::NamcoSystem12*>(nullptr));
  BoardHooks::InstallCDMedia(nullptr);
  // The displayed cabinet is withdrawn only if it belongs to this board, so that one published by
  // other code stays.
  if (CyberLead::g_displayed_cabinet == &board.cyber_lead)
    CyberLead::PublishCabinet(nullptr);
  Arcade::Namco::System12HSC::Destroy(std::move(board.hsc));
  // Cleared before the object is destroyed, so the global pointer never refers to a dead board.
  g_board = nullptr;
  s_state.board.reset();
}

// Also works without a board: the DMA request and the service pulse are put back in any case.
void ShutdownBoard()
{
  // The printer's last pages are written before the machine goes.
  FlushTechnoDrivePrints();
  DMA::SetRequest(DMA::Channel::PIO, false);
  if (s_state.board)
    ReleaseBoard();
  ArcadeInput::SetServicePulseDuration(0);
}

void InstallHooks(BoardState& board)
{
  BoardHooks::NamcoSystem12& hooks = s_state.hooks;
  // Clearing the table first keeps optional entries, such as the CD-XA audio callback, from
  // surviving from an earlier board.
  hooks = {};
  hooks.read_exp1 = ReadEXP1;
  hooks.write_exp1 = WriteEXP1;
  // The table points straight into the content's vectors and strings, so these must not be resized
  // or replaced while it is installed.
  hooks.banked_rom = board.content.banked_rom.data();
  hooks.banked_rom_size = static_cast<u32>(board.content.banked_rom.size());
  hooks.bank_register = &board.bank_register;
  hooks.dma = {.active = &board.active, .dma_read = DMARead, .dma_write = nullptr};
  hooks.bios_window_rom = board.content.program_rom.data();
  hooks.bios_window_rom_size = static_cast<u32>(board.content.program_rom.size());
  hooks.set_vblank = SetVBlank;
  hooks.render_audio = RenderAudio;
  if (board.cdxa)
    hooks.render_cdxa_audio = RenderCDXAAudio;
  hooks.cyber_lead_cabinet_support = CyberLead::GetCabinetSupport(board.content.set_name);
  hooks.ram_preserving_reset_request = &board.boot_reset_requested;
  hooks.warm_boot = &board.warm_boot_resumed;
  hooks.reset_h8 = ResetH8;
  hooks.machine_name = board.content.machine_config.c_str();
  hooks.reset = ResetBoard;
  hooks.shutdown = ShutdownBoard;
  BoardHooks::Install(&hooks);
  // Passing null on boards without CD-XA also removes a disc image installed earlier.
  BoardHooks::InstallCDMedia(board.cdxa ? board.cdxa->cd_image.get() : nullptr);
}

bool IsLEDBoardPresent(const BoardState& board)
{
  return board.cyber_lead.led_board && board.cyber_lead.led_board->present;
}

} // namespace

BoardState* g_board = nullptr;

bool Decides(const LoadedContent& content, Decision decision)
{
  const auto rule = std::find_if(DECISIONS.begin(), DECISIONS.end(),
                                 [decision](const DecisionRule& r) { return r.decision == decision; });
  // The order must follow the Field enum, whose value is the index. For set "gunbarl",
  // PointBlank2Patch looks at the set name and finds it in its list.
  const std::array<std::string_view, 4> fields = {content.set_name, content.machine_config, content.state_class,
                                                  content.input_profile};
  const std::string_view text = fields[static_cast<size_t>(rule->field)];
  // An empty field matches no rule, so a string the content lacks decides nothing.
  return !text.empty() && std::find(rule->values.begin(), rule->values.end(), text) != rule->values.end();
}

bool Initialize(LoadedContent content, Error* error)
{
  if (!IsContentValid(content))
  {
    Error::SetStringView(error, "Invalid Namco System 12 ROM content.");
    return false;
  }
  if (!Bus::g_bios_base)
  {
    Error::SetStringView(error, "System 12 cannot install its program ROM before Bus initialization.");
    return false;
  }
  // Works on this call's own content, so a failed patch leaves a running board's ROM unchanged.
  if (!ApplyCompatibilityPatches(content, error))
    return false;

  // A running board's files are brought up to date first, so that a boot of the same set reads
  // what it wrote and a failed boot leaves it running with its files saved.
  if (s_state.board)
  {
    SaveEEPROM(*s_state.board);
    CyberLead::SaveLEDFlash(s_state.board->cyber_lead);
  }
  std::unique_ptr<BoardState> board = PrepareBoard(std::move(content), error);
  if (!board)
    return false;

  // The BIOS copy waits for the commit too: a running board keeps fetching its own program.
  std::memcpy(Bus::g_bios_base, board->content.program_rom.data(), BIOS_COPY_SIZE);
  // The old board has to go before the new hooks are installed, because its release clears the
  // installed record.
  if (s_state.board)
    ReleaseBoard();
  s_state.board = std::move(board);
  g_board = s_state.board.get();
  BoardState& active = *s_state.board;
  active.active = true;
  // The hooks take addresses inside the board, so it must already be in its final place in
  // s_state.
  InstallHooks(active);
  if (active.cyber_lead_led_enabled)
    CyberLead::PublishCabinet(&active.cyber_lead);
  ArcadeInput::SetServicePulseDuration(SERVICE_PULSE_MS);
  // Follows the installation of the hooks, so the reset acts on the new board through g_board.
  ResetBoard();
  INFO_LOG("Namco System 12 initialized for '{}'", active.content.set_name);
  return true;
}

void GetNVRAMRegions(std::vector<Arcade::NVRAMComponent>& components)
{
  BoardState* board = GetBoard();
  if (!board)
    return;
  // The components point into the live board and are valid only until it is released.
  components.push_back({.name = "at28c16",
                        .data = board->at28c16.data(),
                        .size = board->at28c16.size(),
                        .persistence = &board->at28c16_record});
  // The flash is offered only when it has a file path and the LED board is actually there.
  if (!board->cyber_lead.led_flash_path.empty() && IsLEDBoardPresent(*board))
  {
    components.push_back({.name = "cyberlead_led",
                          .data = board->cyber_lead.led_board->flash.data(),
                          .size = board->cyber_lead.led_board->flash.size(),
                          .persistence = &board->cyber_lead.led_flash_record});
  }
}

bool CanSaveState(Error* error)
{
  const BoardState* board = GetBoard();
  // Without a board there is nothing to wait for, so saving is allowed.
  if (!board || !CyberLead::IsLEDBoardBusy(board->cyber_lead))
    return true;
  Error::SetStringView(error, Host::LookupTranslationString("System", "The Cyber Lead LED board is still initializing "
                                                                      "or programming its flash. Try saving again "
                                                                      "after it finishes."));
  return false;
}

bool DeferStateSave(std::string& reason)
{
  const BoardState* board = GetBoard();
  // Same test as in CanSaveState with the opposite sense: true here means the save has to wait,
  // and reason is written only then.
  if (!board || !CyberLead::IsLEDBoardBusy(board->cyber_lead))
    return false;
  reason = Host::LookupTranslationString(
    "System", "The Cyber Lead LED board is busy. The state will be saved as soon as it finishes (up to 30 seconds).");
  return true;
}

void FormatHardwareInfo(std::string& text)
{
  const BoardState* board = GetBoard();
  if (!board || !board->cyber_lead_present)
    return;
  text += fmt::format("cyberlead_led={}\n", IsLEDBoardPresent(*board) ? "present" : "absent");
  // Added for a cabinet that is present while the LED setting was off at boot.
  if (!board->cyber_lead_led_enabled)
    text += "cyberlead_led_hardware=disabled\n";
}

} // namespace NamcoSystem12
