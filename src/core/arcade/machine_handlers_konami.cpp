// The Konami GV and GQ machine handlers. Each loads its board's BIOS through a loader of its own,
// then the game's content, and boots the board with both and the persistence folder.
#include "core/arcade/machine_handlers_private.h"
#include "core/emu_folders.h"
#include "core/gpu/gpu.h"

#include <fmt/format.h>

namespace Arcade::MachineHandlers {
namespace {

// Adapts the two Konami boards to the machine-handler interface, with the BIOS and content slots
// linking its two main steps. Prepare checks the game record and fills the slots; Boot refuses to
// start unless both are filled. State, NVRAM and set-up calls go on to the board table. The GV
// content stays in its slot after Boot, while the GQ content is moved out, so booting GQ again
// needs another Prepare.
class KonamiHandler : public MachineHandler
{
public:
  // Points into the handler's own slot: the next Prepare overwrites or empties the image behind
  // it.
  const BIOS::Image* GetBIOSImage() const override { return m_bios ? &*m_bios : nullptr; }

protected:
  static bool CheckGame(const MachineBootContext& context, std::string_view message, Error* error)
  {
    if (context.game)
      return true;
    Error::SetStringView(error, message);
    return false;
  }

  std::optional<BIOS::Image> m_bios;
};

class KonamiGVHandler final : public KonamiHandler
{
public:
  bool SupportsSaveStates(const ArcadeDatabase::GameEntry& game) const override
  {
    // This is an allow-list, so a new GV profile has no save states until it is named here.
    return IsOneOf(game.hardwareProfile, {"konamigv_standard", "konamigv_simpbowl", "konamigv_kdeadeye",
                                          "konamigv_tokimeki", "konamigv_btchamp"});
  }
  void AppendNVRAMComponents(std::vector<NVRAMComponent>& components) const override
  {
    Boards().konami.get_gv_nvram_regions(components);
  }
  bool DoState(StateWrapper& sw) override { return Boards().konami.do_gv_state(sw); }
  std::optional<u32> GetRAMSize() const override { return std::nullopt; }
  void ConfigureHardware() override { SetGPUHardwareLayout("standard PS1/GV", GPUHardwareType::Standard, 512); }
  // The GV board has no BIOS image of its own to report.
  const BIOS::Image* GetBIOSImage() const override { return nullptr; }

  bool Prepare(const MachineBootContext& context, Error* error) override
  {
    if (!CheckGame(context, "Missing Konami GV game definition.", error))
      return false;
    // A failed BIOS load clears m_bios, and that alone makes Boot refuse, even if m_content still
    // holds an earlier record.
    if (!Store(m_bios, Boards().konami.load_gv_bios(EmuFolders::Bios, error)))
      return false;
    return Store(m_content, Boards().konami.load_gv_content(context.content_path, *context.game, error));
  }

  // The board copies what it keeps: the record is lent, not moved.
  bool Boot(const MachineBootContext& context, Error* error) override
  {
    // Tests the member itself, because GetBIOSImage answers null for this board even with a BIOS
    // loaded.
    if (!m_bios || !m_content)
    {
      Error::SetStringView(error, "Invalid Konami GV boot content.");
      return false;
    }
    const std::string folder = GetNVRAMPath(context.data_directory, context.set_name);
    if (!Boards().konami.initialize_gv(*m_bios, *m_content, folder, error))
      return false;
    // The disc path can still be read from m_content here because the set-up did not take the
    // record.
    LogDispatchReady(fmt::format("KonamiGV.Loader dispatch_ready canonical_set='{}' chd_path='{}'", context.set_name,
                                 m_content->chd_path));
    return true;
  }

private:
  std::optional<KonamiGVContent> m_content;
};

// Unlike GV, this board gets its BIOS from the game's own content path, and it reports that image
// through the base class.
class KonamiGQHandler final : public KonamiHandler
{
public:
  bool SupportsSaveStates(const ArcadeDatabase::GameEntry&) const override { return true; }
  void AppendNVRAMComponents(std::vector<NVRAMComponent>& components) const override
  {
    NVRAMComponent eeprom;
    // The list stays as it was when the board has no EEPROM component to give.
    if (Boards().konami.get_gq_eeprom_component(&eeprom))
      components.push_back(eeprom);
  }
  bool DoState(StateWrapper& sw) override { return Boards().konami.do_gq_state(sw); }
  bool CheckLoadedState() const override { return Boards().konami.check_loaded_gq_state(); }
  void ConfigureHardware() override { SetGPUHardwareLayout("CXD8538Q/type-1", GPUHardwareType::Type1, 1024); }

  bool Prepare(const MachineBootContext& context, Error* error) override
  {
    if (!CheckGame(context, "Missing Konami GQ game definition.", error))
      return false;
    if (!Store(m_bios, Boards().konami.load_gq_bios(context.content_path, *context.game, error)))
      return false;
    return Store(m_content, Boards().konami.load_gq_content(context.content_path, *context.game, error));
  }

  bool Boot(const MachineBootContext& context, Error* error) override
  {
    if (!m_bios || !m_content)
    {
      Error::SetStringView(error, "Invalid Konami GQ boot content.");
      return false;
    }
    const std::string folder = GetNVRAMPath(context.data_directory, context.set_name);
    // Both sizes are read before the set-up call: TakeContent empties the slot, and reading
    // through it afterwards would be undefined.
    const size_t sound_program_size = m_content->sound_program.size();
    const size_t pcm_size = m_content->pcm_samples.size();
    // The slot is emptied even if the set-up fails, so a retry has to start from Prepare.
    if (!Boards().konami.initialize_gq(*m_bios, TakeContent(m_content), folder, error))
      return false;
    // The hard disk path comes from the board, since the record is gone from the handler by now.
    LogDispatchReady(fmt::format(
      "KonamiGQ.Loader dispatch_ready canonical_set='{}' sound_program_size={} pcm_size={} chd_path='{}'",
      context.set_name, sound_program_size, pcm_size, Boards().konami.get_gq_hard_disk_path()));
    return true;
  }

private:
  std::optional<KonamiGQContent> m_content;
};

} // namespace

std::unique_ptr<MachineHandler> CreateKonamiHandler(std::string_view id)
{
  if (id == "konami_gv")
    return std::make_unique<KonamiGVHandler>();
  if (id == "konami_gq")
    return std::make_unique<KonamiGQHandler>();
  return nullptr;
}

} // namespace Arcade::MachineHandlers
