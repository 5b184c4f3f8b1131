// The Namco System 10, 11 and 12 machine handlers. The boards carry their own program: the handlers
// load no BIOS and pass no persistence folder; the boards open their persistent memories themselves.
#include "core/arcade/machine_handlers_private.h"
#include "core/emu_folders.h"
#include "core/gpu/gpu.h"
#include "core/system.h"

#include "common/log.h"
#include "common/path.h"

#include <fmt/format.h>

namespace Arcade::MachineHandlers {
namespace {

// --- System 10 ----------------------------------------------------------------------------------------

constexpr std::string_view MEM_M_PROFILE = "ns10_mrdrilr2";

// Serves two kinds of content, chosen by profile: MEM_M_PROFILE fills m_mem_m, and a profile found
// by FindMemNProfile fills m_mem_n. Prepare leaves at most one of the slots filled, and Boot picks
// the set-up by looking at which one holds a record.
class NamcoSystem10Handler final : public MachineHandler
{
public:
  // Only the medal and ticket profiles with the MGEXIO board keep no states; a profile the board does
  // not know fails in Prepare anyway.
  bool SupportsSaveStates(const ArcadeDatabase::GameEntry& game) const override
  {
    const NamcoSystem10::MemNProfile* profile = NamcoSystem10::FindMemNProfile(game.hardwareProfile);
    // The null test has to come first, because the second half reads through the pointer.
    return !profile || profile->io_board_kind != NamcoSystem10::MGEXIO_BOARD_KIND;
  }
  void AppendNVRAMComponents(std::vector<NVRAMComponent>& components) const override
  {
    Boards().namco_system10.get_nvram_regions(components);
  }
  bool CanSaveState(Error* error) const override { return Boards().namco_system10.can_save_state(error); }
  void AppendStateVersionInfo(std::string& text) const override
  {
    Boards().namco_system10.format_hardware_info(text);
  }
  u64 GetExtraStateSize() const override
  {
    const NamcoSystem10::StateSizeFacts board = Boards().namco_system10.get_state_size_facts();
    // Without a running board there are no board sections to make room for, so the other facts are
    // not looked at.
    if (!board.running)
      return 0;
    // Adds a fixed 1 MiB to the room each fitted part needs. With an MP3 board, an ATAPI drive, no
    // MGEXIO board and an empty expansion buffer this gives 1 MiB + 8 MiB + 65,536 = 9,502,720
    // bytes.
    return u64{1} * MiB + board.expansion_buffer_size + (board.has_mp3_board ? u64{8} * MiB : 0) +
           (board.has_mgexio_board ? board.mgexio_buffer_size : 0) + (board.has_atapi_cdrom ? 64 * 1024 : 0);
  }
  bool DeferStateSave(std::string& reason) const override { return Boards().namco_system10.defer_state_save(reason); }
  bool DoState(StateWrapper& sw) override { return Boards().namco_system10.do_state(sw); }

  bool Prepare(const MachineBootContext& context, Error* error) override
  {
    if (!context.game)
    {
      Error::SetStringView(error, "Missing Namco System 10 game definition.");
      return false;
    }
    // Both slots are emptied before the profile is looked at. Boot tests m_mem_n first, so a
    // record left from an earlier game would be started in place of a new m_mem_m one.
    m_mem_n.reset();
    m_mem_m.reset();
    const std::string_view profile = context.game->hardwareProfile;
    // Tested before the lookup below, so this profile reaches its own loader whether or not
    // FindMemNProfile knows it.
    if (profile == MEM_M_PROFILE)
      return Store(m_mem_m, Boards().namco_system10.load_mem_m_content(context.content_path, *context.game, error));
    if (profile.empty() || !NamcoSystem10::FindMemNProfile(profile))
    {
      Error::SetStringFmt(error, "Namco System 10 profile '{}' is not implemented.", profile);
      return false;
    }
    return Store(m_mem_n, Boards().namco_system10.load_mem_n_content(context.content_path, *context.game, error));
  }

  void ConfigureHardware() override
  {
    // Of the Namco handlers here, this is the only one that changes the machine's clock ratio.
    System::SetMachineClockRatio(881, 588);
    SetGPUHardwareLayout("CXD8561CQ/type-2", GPUHardwareType::Type2, 1024);
  }

  bool Boot(const MachineBootContext& context, Error* error) override
  {
    bool booted;
    // TakeContent empties the slot before the set-up runs. After a failed set-up both slots are
    // empty, and another Boot without Prepare ends in the invalid-content error.
    if (m_mem_n)
      booted = Boards().namco_system10.initialize_mem_n(TakeContent(m_mem_n), error);
    else if (m_mem_m)
      booted = Boards().namco_system10.initialize_mem_m(TakeContent(m_mem_m), error);
    else
    {
      Error::SetStringView(error, "Invalid Namco System 10 boot content.");
      return false;
    }
    if (!booted)
      return false;
    // The context must carry its game record at boot too, as the profile is read from it. The RAM
    // figure is a fixed argument, not a value asked from the board.
    Log::WriteFormatted("ArcadeMachineHandler", LOGLEVEL::Info,
                        "NamcoSystem10.Loader active canonical_set='{}' profile='{}' physical_ram={} MiB.",
                        context.set_name, context.game->hardwareProfile, 4);
    return true;
  }

private:
  std::optional<Namco::System10MEMNContent> m_mem_n;
  std::optional<Namco::System10MEMMContent> m_mem_m;
};

// --- System 11 ----------------------------------------------------------------------------------------

class NamcoSystem11Handler final : public MachineHandler
{
public:
  bool SupportsSaveStates(const ArcadeDatabase::GameEntry&) const override { return true; }
  void AppendNVRAMComponents(std::vector<NVRAMComponent>& components) const override
  {
    NVRAMComponent at28c16;
    // Adds a component only when the board fills one in; otherwise the list is left unchanged.
    if (Boards().namco_system11.get_at28c16_component(&at28c16))
      components.push_back(at28c16);
  }
  bool DoState(StateWrapper& sw) override { return Boards().namco_system11.do_state(sw); }

  bool Prepare(const MachineBootContext& context, Error* error) override
  {
    if (!context.game)
    {
      Error::SetStringView(error, "Missing Namco System 11 game definition.");
      return false;
    }
    // Remembered here because ConfigureHardware gets no context to read the profile from. The
    // match is exact: "tekken" and "tekken2o" select the type-1 GPU, while "tekken2" would get
    // type-2.
    m_type1_gpu = IsOneOf(context.game->hardwareProfile, {"tekken", "tekken2o"});
    // The entry is needed before the load, since it names the archive and is itself handed to
    // load_roms.
    if (!context.firmware)
    {
      Error::SetStringView(error, "Missing Namco System 11 C76 firmware definition.");
      return false;
    }
    const std::string archive = Path::Combine(EmuFolders::Bios, context.firmware->archive);
    return Store(m_content, Boards().namco_system11.load_roms(context.content_path, *context.game, archive,
                                                              *context.firmware, error));
  }

  void ConfigureHardware() override
  {
    // Depends on the flag Prepare set, so it has to run after Prepare; before that the flag is
    // false and type-2 is chosen.
    if (m_type1_gpu)
      SetGPUHardwareLayout("CXD8538Q/type-1", GPUHardwareType::Type1, 1024);
    else
      SetGPUHardwareLayout("CXD8561Q/type-2", GPUHardwareType::Type2, 1024);
  }

  bool Boot(const MachineBootContext& context, Error* error) override
  {
    if (!m_content)
    {
      Error::SetStringView(error, "Invalid Namco System 11 boot content.");
      return false;
    }
    // The record is moved into the board, win or lose, so each boot attempt needs a Prepare before
    // it.
    if (!Boards().namco_system11.initialize(TakeContent(m_content), error))
      return false;
    LogDispatchReady(fmt::format("NamcoSystem11.Loader dispatch_ready canonical_set='{}' profile='{}'",
                                 context.set_name, context.game->hardwareProfile));
    return true;
  }

private:
  std::optional<NamcoSystem11::LoadedContent> m_content;
  bool m_type1_gpu = false;
};

// --- System 12 ----------------------------------------------------------------------------------------

class NamcoSystem12Handler final : public MachineHandler
{
public:
  bool SupportsSaveStates(const ArcadeDatabase::GameEntry& game) const override
  {
    // The board decides from the whole game entry rather than from a profile list kept here.
    return NamcoSystem12::IsGameSupported(game);
  }
  void AppendNVRAMComponents(std::vector<NVRAMComponent>& components) const override
  {
    Boards().namco_system12.get_nvram_regions(components);
  }
  bool CanSaveState(Error* error) const override { return Boards().namco_system12.can_save_state(error); }
  void AppendStateVersionInfo(std::string& text) const override
  {
    Boards().namco_system12.format_hardware_info(text);
  }
  bool DeferStateSave(std::string& reason) const override { return Boards().namco_system12.defer_state_save(reason); }
  bool DoState(StateWrapper& sw) override { return Boards().namco_system12.do_state(sw); }
  // The board's sections, and the RAM of a 16 MiB machine above the 8 MiB the base size covers.
  u64 GetExtraStateSize() const override { return u64{1} * MiB + (m_coh716 ? u64{8} * MiB : 0); }

  bool Prepare(const MachineBootContext& context, Error* error) override
  {
    if (!context.game)
    {
      Error::SetStringView(error, "Missing Namco System 12 game definition.");
      return false;
    }
    // Must succeed before the next step, which reads machine_config through m_content; an empty
    // slot there would be undefined behaviour.
    if (!Store(m_content, Boards().namco_system12.load_roms(context.content_path, *context.game, error)))
      return false;
    // Either source is enough: the loaded record or the game's profile may name the larger
    // machine. The flag then drives both the RAM size and the room for save states, which keeps
    // the two in step.
    m_coh716 = (m_content->machine_config == "coh716") || (context.game->hardwareProfile == "coh716");
    return true;
  }

  // Gives 16,777,216 bytes for coh716 and 4,194,304 otherwise. The answer is right only after
  // Prepare has set the flag.
  std::optional<u32> GetRAMSize() const override { return (m_coh716 ? 16 : 4) * MiB; }

  bool Boot(const MachineBootContext& context, Error* error) override
  {
    if (!m_content)
    {
      Error::SetStringView(error, "Invalid Namco System 12 boot content.");
      return false;
    }
    // The log line below uses the context, because the record has left the slot by then.
    if (!Boards().namco_system12.initialize(TakeContent(m_content), error))
      return false;
    LogDispatchReady(fmt::format("NamcoSystem12.Loader dispatch_ready canonical_set='{}' profile='{}'",
                                 context.set_name, context.game->hardwareProfile));
    return true;
  }

private:
  std::optional<Namco::System12ROMContent> m_content;
  bool m_coh716 = false;
};

} // namespace

std::unique_ptr<MachineHandler> CreateNamcoHandler(std::string_view id)
{
  // Ids are compared whole and case-sensitively; the null at the end lets the registry go on to
  // the next family.
  if (id == "namco_system10")
    return std::make_unique<NamcoSystem10Handler>();
  if (id == "namco_system11")
    return std::make_unique<NamcoSystem11Handler>();
  if (id == "namco_system12")
    return std::make_unique<NamcoSystem12Handler>();
  return nullptr;
}

} // namespace Arcade::MachineHandlers
