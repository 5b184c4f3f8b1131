// The Sony ZN machine handlers: one per daughterboard maker, and Taito G-Net. Each checks that the
// set and its hardware profile are a combination its board supports, loads the 512 KiB ZN BIOS from
// the system's firmware archive, lets the maker's loader fill its content record and hands both to
// the maker's set-up at boot.
#include "core/arcade/machine_handlers_private.h"
#include "core/emu_folders.h"
#include "core/gpu/gpu.h"

#include "common/path.h"

#include <fmt/format.h>

namespace Arcade::MachineHandlers {
namespace {

using SonyZNEntries = BoardEntryPoints::SonyZNEntries;

// The signature shared by the content loaders. Having one type per record lets the handler
// templates name a loader by its place in SonyZNEntries. An empty result means failure.
template<typename Record>
using ContentLoader = std::optional<Record> (*)(std::string_view content_path, const ArcadeDatabase::GameEntry& game,
                                                std::string_view firmware_archive_path,
                                                const ArcadeDatabase::FirmwareEntry& firmware, Error* error);
// The BIOS is lent by reference and stays with the handler, while the record is passed by value,
// so the board's set-up takes it over.
template<typename Record>
using BoardInitializer = bool (*)(const BIOS::Image& bios, Record content, std::string_view persistence_directory,
                                  Error* error);

// The texts that tell one family from another in errors and in the log. The views refer to string
// literals, and handlers keep references to these objects, so they are declared as constants at
// namespace scope.
struct ZNFamily
{
  std::string_view missing_definition;  // no game record or no firmware
  std::string_view invalid_boot_content; // no BIOS or no content at boot
  std::string_view log_family;          // " family='...'" of the dispatch line; empty for none
};

// Common ground of the ZN handlers. A derived Prepare calls CheckDefinition, then its own set and
// profile check, then LoadBIOS, then a content loader; a derived Boot ends in BootBoard. State and
// NVRAM calls go to the one sony_zn part of the board table, whichever maker's board is running.
class ZNHandler : public MachineHandler
{
public:
  bool SupportsSaveStates(const ArcadeDatabase::GameEntry&) const override { return true; }
  void AppendNVRAMComponents(std::vector<NVRAMComponent>& components) const override
  {
    Boards().sony_zn.get_nvram_regions(components);
  }
  bool DoState(StateWrapper& sw) override { return Boards().sony_zn.do_state(sw); }
  bool CheckLoadedState() const override { return Boards().sony_zn.check_loaded_state(); }
  const BIOS::Image* GetBIOSImage() const override { return m_bios ? &*m_bios : nullptr; }

protected:
  // Prepare's first step: a game record and a firmware entry must exist.
  static bool CheckDefinition(const MachineBootContext& context, std::string_view message, Error* error)
  {
    // Both pointers are tested here because the later steps read through them without looking
    // again.
    if (context.game && context.firmware)
      return true;
    Error::SetStringView(error, message);
    return false;
  }

  // Returns false in every case, so Prepare can end with it in a single return. The text must take
  // two arguments in this order: set name, then profile. It needs the game record, so
  // CheckDefinition comes first.
  static bool RefuseCombination(std::string_view format, const MachineBootContext& context, Error* error)
  {
    // The text arrives as a variable, which fmt cannot check at compile time; fmt::runtime says
    // so, and a bad placeholder shows up only when the message is built.
    Error::SetStringFmt(error, fmt::runtime(format), context.set_name, context.game->hardwareProfile);
    return false;
  }

  // Loads the BIOS into the handler (replacing or clearing the old one) and gives the archive path the
  // content loaders read the firmware from.
  bool LoadBIOS(const MachineBootContext& context, std::string_view variant, std::string* firmware_archive_path,
                Error* error)
  {
    *firmware_archive_path = Path::Combine(EmuFolders::Bios, context.firmware->archive);
    // An earlier image does not survive a failed load: the slot is cleared, and Boot then refuses.
    return Store(m_bios, Boards().sony_zn.load_bios(*firmware_archive_path, *context.firmware, variant, error));
  }

  // Boot's common steps: BIOS and record present, the record moved into the set-up with the
  // persistence folder, the dispatch line on success.
  template<typename Record, typename Initializer>
  bool BootBoard(const MachineBootContext& context, std::optional<Record>& content, Initializer initialize,
                 const ZNFamily& family, Error* error)
  {
    // Both slots are tested before anything is moved, so a boot refused for want of a BIOS leaves
    // the content where it was.
    if (!m_bios || !content)
    {
      Error::SetStringView(error, family.invalid_boot_content);
      return false;
    }
    const std::string folder = GetNVRAMPath(context.data_directory, context.set_name);
    // The content slot is empty after this call even if the set-up fails, while m_bios stays
    // filled for GetBIOSImage. Booting again therefore needs a new Prepare.
    if (!initialize(*m_bios, TakeContent(content), folder, error))
      return false;
    // The separating space is added only when there is a family text. With an empty one the line
    // ends in profile='coh1000c'; otherwise it ends like profile='coh3002c' family='capcom_zn2'.
    LogDispatchReady(fmt::format("SonyZN.Loader dispatch_ready canonical_set='{}' profile='{}'{}{}", context.set_name,
                                 context.game->hardwareProfile, family.log_family.empty() ? "" : " ",
                                 family.log_family));
    return true;
  }

  // The ZN boards configured here share one GPU type and differ only in VRAM height, 512 or 1024.
  static void ConfigureType2(u32 vram_height)
  {
    SetGPUHardwareLayout("CXD8561Q/type-2", GPUHardwareType::Type2, vram_height);
  }

  std::optional<BIOS::Image> m_bios;
};

// --- Capcom ZN-1 --------------------------------------------------------------------------------------

constexpr ZNFamily CAPCOM_ZN1 = {"Missing Capcom ZN-1 game or firmware definition.", "Invalid Capcom ZN-1 boot content.",
                                 ""};

// Kept apart from SingleKindHandler for two reasons: it asks for the BIOS variant "j", and its
// VRAM height depends on the set. It shares its record type, loader and set-up with
// CapcomZN2Handler.
class CapcomZN1Handler final : public ZNHandler
{
public:
  bool Prepare(const MachineBootContext& context, Error* error) override
  {
    if (!CheckDefinition(context, CAPCOM_ZN1.missing_definition, error))
      return false;
    // Set names are matched whole, so a further clone is refused until it is added to the list of
    // its board.
    const bool coh1000c = IsOneOf(context.set_name, {"ts2", "ts2u", "ts2j", "ts2ua", "ts2ja", "glpracr", "glpracrj",
                                                     "starglad", "stargladj"});
    const bool coh1002c = IsOneOf(context.set_name, {"sfex", "sfexu", "sfexa", "sfexj", "sfexp", "sfexpj", "sfex01",
                                                     "sfexpu1", "sfexpj1", "sfexp01"});
    const std::string_view profile = context.game->hardwareProfile;
    // The set and the profile have to agree: "ts2" with "coh1000c" passes, but "ts2" with
    // "coh1002c" is refused although both names are known.
    if (!((coh1000c && profile == "coh1000c") || (coh1002c && profile == "coh1002c")))
    {
      return RefuseCombination("Capcom ZN-1 supports TS2/Star Gladiator/Gallop Racer on COH-1000C and Street Fighter "
                               "EX/EX Plus on COH-1002C; requested '{}' with profile '{}'.",
                               context, error);
    }
    // Kept for ConfigureHardware, which gets no context: "sfex" leads to a VRAM height of 1024 and
    // "ts2" to 512.
    m_coh1002c = coh1002c;
    std::string archive;
    if (!LoadBIOS(context, "j", &archive, error))
      return false;
    // Needs the archive path that LoadBIOS has just written, so the BIOS step cannot be moved
    // below it.
    return Store(m_content, Boards().sony_zn.load_capcom_content(context.content_path, *context.game, archive,
                                                                 *context.firmware, error));
  }

  void ConfigureHardware() override { ConfigureType2(m_coh1002c ? 1024 : 512); }

  bool Boot(const MachineBootContext& context, Error* error) override
  {
    return BootBoard(context, m_content, Boards().sony_zn.initialize_capcom, CAPCOM_ZN1, error);
  }

private:
  std::optional<SonyZN::CapcomContent> m_content;
  bool m_coh1002c = false;
};

// --- Makers with one content kind ---------------------------------------------------------------------

// A handler whose sets all load one record kind through one loader and one set-up.
template<typename Record>
class SingleKindHandler : public ZNHandler
{
public:
  // The loader and initializer are pointers to members of SonyZNEntries, not function addresses.
  // They are looked up in the current board table at each use, so a handler may be built before
  // the table is installed. The accepts check is a plain function pointer, which a lambda converts
  // to only if it captures nothing. The family is held by reference and must outlive the handler.
  SingleKindHandler(const ZNFamily& family, std::string_view unsupported,
                    bool (*accepts)(std::string_view, std::string_view),
                    ContentLoader<Record> SonyZNEntries::*loader, BoardInitializer<Record> SonyZNEntries::*initializer,
                    u32 ram_size = 4 * MiB)
    : m_family(family), m_unsupported(unsupported), m_accepts(accepts), m_loader(loader), m_initializer(initializer),
      m_ram_size(ram_size)
  {
  }

  bool Prepare(const MachineBootContext& context, Error* error) override
  {
    if (!CheckDefinition(context, m_family.missing_definition, error))
      return false;
    // Refuses a wrong combination before any file is opened; it reads the profile through
    // context.game, which the check above has shown to exist.
    if (!m_accepts(context.set_name, context.game->hardwareProfile))
      return RefuseCombination(m_unsupported, context, error);
    std::string archive;
    if (!LoadBIOS(context, {}, &archive, error))
      return false;
    // The parentheses around the member access are needed: a call binds tighter than .*, so
    // without them the compiler would try to call m_loader itself.
    return Store(m_content, (Boards().sony_zn.*m_loader)(context.content_path, *context.game, archive,
                                                         *context.firmware, error));
  }

  // Fixed at construction, so unlike the VRAM choice of some other handlers it does not depend on
  // Prepare.
  std::optional<u32> GetRAMSize() const override { return m_ram_size; }
  void ConfigureHardware() override { ConfigureType2(1024); }

  bool Boot(const MachineBootContext& context, Error* error) override
  {
    // Runs before BootBoard because that moves the record out; a check placed later would find the
    // slot empty.
    if (!BootCheck(error))
      return false;
    return BootBoard(context, m_content, Boards().sony_zn.*m_initializer, m_family, error);
  }

protected:
  // Family checks of the record before the common boot steps.
  virtual bool BootCheck(Error*) { return true; }

  // Protected rather than private so that a BootCheck override can inspect the loaded record.
  std::optional<Record> m_content;
  const ZNFamily& m_family;

private:
  std::string_view m_unsupported;
  bool (*m_accepts)(std::string_view, std::string_view);
  // Points to a member that is itself a function pointer, hence the two steps at the call: pick
  // the entry from the table, then call it.
  ContentLoader<Record> SonyZNEntries::*m_loader;
  BoardInitializer<Record> SonyZNEntries::*m_initializer;
  u32 m_ram_size;
};

constexpr ZNFamily CAPCOM_ZN2 = {"Missing Capcom ZN-2 game or firmware definition.", "Invalid Capcom ZN-2 boot content.",
                                 "family='capcom_zn2'"};

// Accepts a set by its profile alone, without a list of names. As the loader is the one
// CapcomZN1Handler uses, BootCheck confirms that the record it produced is of the ZN-2 kind.
class CapcomZN2Handler final : public SingleKindHandler<SonyZN::CapcomContent>
{
public:
  CapcomZN2Handler()
    : SingleKindHandler(
        CAPCOM_ZN2, "Capcom ZN-2 handler requires COH-3002C; requested '{}' with profile '{}'.",
        [](std::string_view, std::string_view profile) { return profile == "coh3002c"; },
        &SonyZNEntries::load_capcom_content, &SonyZNEntries::initialize_capcom)
  {
  }

protected:
  bool BootCheck(Error* error) override
  {
    // An empty slot passes on purpose: BootBoard tests for it and reports the same message. Only a
    // loaded record with isZN2 false is stopped here.
    if (!m_content || m_content->isZN2)
      return true;
    Error::SetStringView(error, CAPCOM_ZN2.invalid_boot_content);
    return false;
  }
};

constexpr ZNFamily TAITO_GNET = {"Missing Taito G-Net game or firmware definition.", "Invalid Taito G-Net boot content.",
                                 "family='taito_gnet'"};

// Goes by profile alone as well, and its content slot is filled by validate_taito_gnet_content,
// which has the same signature as the other loaders. It limits save states twice: by profile, and
// for as long as the sound flash is being programmed.
class TaitoGNetHandler final : public SingleKindHandler<SonyZN::TaitoGNetContent>
{
public:
  TaitoGNetHandler()
    : SingleKindHandler(
        TAITO_GNET, "Taito G-Net handler does not support '{}' with profile '{}'.",
        [](std::string_view, std::string_view profile) {
          // All three profiles can boot, but "coh3002t_comm" is turned down by SupportsSaveStates
          // below.
          return IsOneOf(profile, {"coh3002t_comm", "coh1002t", "coh3002t"});
        },
        &SonyZNEntries::validate_taito_gnet_content, &SonyZNEntries::initialize_taito_gnet)
  {
  }

  bool SupportsSaveStates(const ArcadeDatabase::GameEntry& game) const override
  {
    return game.hardwareProfile != "coh3002t_comm";
  }

  bool CanSaveState(Error* error) const override
  {
    const SonyZN::BoardState* board = Boards().sony_zn.get_board_state();
    // Saving is refused only when every condition holds: a board state exists, it is running, it
    // has this board type and its flash programming flag is set. The null test comes first because
    // the others read through the pointer.
    if (!board || !board->running || board->boardType != 2 || !board->gnetWaveFlashProgramming)
      return true;
    // The refusal is temporary, so the message asks for another try; the flag is read anew at each
    // call.
    Error::SetStringView(error, "The G-Net sound program is being installed. Save again after installation finishes.");
    return false;
  }
};

constexpr ZNFamily VIDEO_SYSTEM = {"Missing Video System ZN-1 game or firmware definition.",
                                   "Invalid Video System ZN-1 boot content.", "family='video_system_zn1'"};
constexpr ZNFamily ATLUS = {"Missing Atlus ZN-1 game or firmware definition.", "Invalid Atlus ZN-1 boot content.",
                            "family='atlus_zn1'"};
constexpr ZNFamily ACCLAIM = {"Missing Acclaim ZN-1 game or firmware definition.", "Invalid Acclaim ZN-1 boot content.",
                              "family='acclaim_zn1'"};
constexpr ZNFamily TIME_WARNER = {"Missing Time Warner ZN-1 game or firmware definition.",
                                  "Invalid Time Warner ZN-1 boot content.", "family='time_warner_zn1'"};

// The makers built by functions like this one need no class of their own, since they differ from
// SingleKindHandler only in constructor arguments.
std::unique_ptr<MachineHandler> CreateVideoSystemHandler()
{
  return std::make_unique<SingleKindHandler<SonyZN::VideoSystemContent>>(
    VIDEO_SYSTEM, "Unsupported Video System ZN-1 set '{}' with profile '{}'.",
    [](std::string_view set, std::string_view profile) {
      // Three set names share one profile, and both parts must match; "aerofgts" with any profile
      // but "coh1002v" is refused.
      return IsOneOf(set, {"aerofgts", "aerofgtst", "sncwgltd"}) && profile == "coh1002v";
    },
    &SonyZNEntries::load_video_system_content, &SonyZNEntries::initialize_video_system);
}

std::unique_ptr<MachineHandler> CreateAtlusHandler()
{
  // The template argument ties the loader to the set-up: a pair made for different record types
  // would not compile. TaitoFX1Handler uses this same record type for its first kind, with its own
  // loader.
  return std::make_unique<SingleKindHandler<SonyZN::AtlusContent>>(
    ATLUS, "Unsupported Atlus ZN-1 set '{}' with profile '{}'.",
    [](std::string_view set, std::string_view profile) { return set == "hvnsgate" && profile == "coh1001l"; },
    &SonyZNEntries::load_atlus_content, &SonyZNEntries::initialize_atlus);
}

std::unique_ptr<MachineHandler> CreateAcclaimHandler()
{
  return std::make_unique<SingleKindHandler<SonyZN::AcclaimContent>>(
    ACCLAIM, "Unsupported Acclaim ZN-1 set '{}' with profile '{}'.",
    [](std::string_view set, std::string_view profile) {
      // Each group of sets is bound to its own profile, so "jdreddb" with "jdredd" passes while
      // "jdreddb" with "nbajamex" does not.
      return (IsOneOf(set, {"nbajamex", "nbajamexa"}) && profile == "nbajamex") ||
             (IsOneOf(set, {"jdredd", "jdreddb"}) && profile == "jdredd");
    },
    &SonyZNEntries::load_acclaim_content, &SonyZNEntries::initialize_acclaim);
}

std::unique_ptr<MachineHandler> CreateTimeWarnerHandler()
{
  // The only handler of this template that passes a RAM size: 8 MiB, or 8,388,608 bytes, in place
  // of the default 4 MiB.
  return std::make_unique<SingleKindHandler<SonyZN::HardDiskContent>>(
    TIME_WARNER, "Unsupported Time Warner ZN-1 set '{}' with profile '{}'.",
    [](std::string_view set, std::string_view profile) { return set == "primrag2" && profile == "coh1000w"; },
    &SonyZNEntries::load_time_warner_content, &SonyZNEntries::initialize_time_warner, 8 * MiB);
}

// --- Makers with two content kinds --------------------------------------------------------------------

// The two record kinds of a board whose sets pick one of two loaders and set-ups.
template<typename First, typename Second>
struct TwoKindFamily
{
  // Filled with the set name and then the profile by RefuseCombination, so it needs two
  // placeholders.
  std::string_view unsupported;
  // References, not copies: the two families must live as long as the table that names them.
  const ZNFamily& first_family;
  const ZNFamily& second_family;
  // Each loader and its initializer share a record type, so swapping the entries of two kinds with
  // different records fails to compile.
  ContentLoader<First> SonyZNEntries::*first_loader;
  BoardInitializer<First> SonyZNEntries::*first_initializer;
  ContentLoader<Second> SonyZNEntries::*second_loader;
  BoardInitializer<Second> SonyZNEntries::*second_initializer;
};

// Classify, supplied by the derived class, chooses the kind in Prepare; m_use_second carries that
// choice to Boot. The class overrides neither GetRAMSize nor ConfigureHardware, so a derived
// handler that needs other values has to add them.
template<typename First, typename Second>
class TwoKindHandler : public ZNHandler
{
public:
  explicit TwoKindHandler(const TwoKindFamily<First, Second>& kinds) : m_kinds(kinds) {}

  bool Prepare(const MachineBootContext& context, Error* error) override
  {
    // Cleared ahead of every check. Boot follows m_use_second alone, so after a refused Prepare it
    // must find empty slots and fail, not start the game loaded before.
    m_first.reset();
    m_second.reset();
    // The kind is not known yet, so the first family's message stands for both.
    if (!CheckDefinition(context, m_kinds.first_family.missing_definition, error))
      return false;
    // Three answers are possible: true for the second kind, false for the first, empty for a
    // refusal. In EightingRaizingZN1Handler "bam2" with "bam2hdd" gives true, "beastrzr" with
    // "coh1002e" gives false, and "bam2" with "coh1002e" gives no value.
    const std::optional<bool> second = Classify(context.set_name, context.game->hardwareProfile);
    if (!second.has_value())
      return RefuseCombination(m_kinds.unsupported, context, error);
    // Set before the load, so that Boot looks at the slot this load was meant for even when the
    // load fails.
    m_use_second = *second;
    std::string archive;
    if (!LoadBIOS(context, {}, &archive, error))
      return false;
    const SonyZNEntries& boards = Boards().sony_zn;
    // The two kinds have different record types and so different slots; only one of them is filled
    // by a Prepare.
    if (m_use_second)
      return Store(m_second, (boards.*m_kinds.second_loader)(context.content_path, *context.game, archive,
                                                              *context.firmware, error));
    return Store(m_first, (boards.*m_kinds.first_loader)(context.content_path, *context.game, archive,
                                                          *context.firmware, error));
  }

  bool Boot(const MachineBootContext& context, Error* error) override
  {
    const SonyZNEntries& boards = Boards().sony_zn;
    // Passes the matching family too, so errors and the dispatch line name the kind that was
    // chosen.
    if (m_use_second)
      return BootBoard(context, m_second, boards.*m_kinds.second_initializer, m_kinds.second_family, error);
    return BootBoard(context, m_first, boards.*m_kinds.first_initializer, m_kinds.first_family, error);
  }

protected:
  // Whether the set takes the second record kind; empty when the board does not take the combination.
  virtual std::optional<bool> Classify(std::string_view set_name, std::string_view profile) = 0;

  // Held by reference, so the table given to the constructor has to outlive the handler.
  const TwoKindFamily<First, Second>& m_kinds;
  std::optional<First> m_first;
  std::optional<Second> m_second;
  bool m_use_second = false;
};

constexpr ZNFamily EIGHTING_RAIZING = {"Missing Eighting/Raizing ZN-1 game or firmware definition.",
                                       "Invalid Eighting/Raizing ZN-1 boot content.", "family='eighting_raizing_zn1'"};
// Borrows both messages from the first family; only the log text differs, which is what tells the
// kinds apart in the dispatch line.
constexpr ZNFamily EIGHTING_RAIZING_BAM2 = {EIGHTING_RAIZING.missing_definition, EIGHTING_RAIZING.invalid_boot_content,
                                            "family='eighting_raizing_zn1/bam2'"};
// The values follow the member order of TwoKindFamily: refusal text, both families, then loader
// and initializer of the first kind and of the second.
constexpr TwoKindFamily<SonyZN::EightingRaizingContent, SonyZN::BustAMove2Content> EIGHTING_RAIZING_KINDS = {
  "Eighting/Raizing ZN-1 does not support '{}' with profile '{}'.",
  EIGHTING_RAIZING,
  EIGHTING_RAIZING_BAM2,
  &SonyZNEntries::load_eighting_raizing_content,
  &SonyZNEntries::initialize_eighting_raizing,
  &SonyZNEntries::load_bust_a_move_2_content,
  &SonyZNEntries::initialize_bust_a_move_2};

class EightingRaizingZN1Handler final
  : public TwoKindHandler<SonyZN::EightingRaizingContent, SonyZN::BustAMove2Content>
{
public:
  EightingRaizingZN1Handler() : TwoKindHandler(EIGHTING_RAIZING_KINDS) {}

  bool SupportsSaveStates(const ArcadeDatabase::GameEntry& game) const override
  {
    // Names the same three profiles that Classify accepts, so a new profile has to be added in
    // both places.
    return IsOneOf(game.hardwareProfile, {"coh1002e", "bam2hdd", "bam2cdrom"});
  }

protected:
  // The second kind is Bust a Move 2.
  std::optional<bool> Classify(std::string_view set, std::string_view profile) override
  {
    // Each set goes with one storage profile: "bam2" with "bam2cdrom" matches neither pair and
    // ends as a refusal.
    if ((set == "bam2a" && profile == "bam2cdrom") || (set == "bam2" && profile == "bam2hdd"))
      return true;
    // False is a positive answer here: the set is supported and takes the first kind.
    if (IsOneOf(set, {"beastrzr", "beastrzra", "bldyroar", "bldyror2", "bldyror2u", "bldyror2a", "bldyror2j"}) &&
        profile == "coh1002e")
    {
      return false;
    }
    return std::nullopt;
  }
};

constexpr ZNFamily TECMO = {"Missing Tecmo TPS game or firmware definition.", "Invalid Tecmo TPS boot content.",
                            "family='tecmo_tps'"};
constexpr ZNFamily TECMO_BRAVE_BLADE = {TECMO.missing_definition, TECMO.invalid_boot_content,
                                        "family='tecmo_tps/brave_blade_hybrid'"};
// The second kind reuses the record, loader and set-up that are the first kind in
// EIGHTING_RAIZING_KINDS, so a change to those entries affects both handlers.
constexpr TwoKindFamily<SonyZN::TecmoTPSContent, SonyZN::EightingRaizingContent> TECMO_KINDS = {
  "Tecmo TPS handler does not yet support '{}' with profile '{}'.",
  TECMO,
  TECMO_BRAVE_BLADE,
  &SonyZNEntries::load_tecmo_tps_content,
  &SonyZNEntries::initialize_tecmo_tps,
  &SonyZNEntries::load_eighting_raizing_content,
  &SonyZNEntries::initialize_eighting_raizing};

class TecmoTPSHandler final : public TwoKindHandler<SonyZN::TecmoTPSContent, SonyZN::EightingRaizingContent>
{
public:
  TecmoTPSHandler() : TwoKindHandler(TECMO_KINDS) {}

  bool SupportsSaveStates(const ArcadeDatabase::GameEntry& game) const override
  {
    // Classify accepts this profile only for "glpracr2l", so that is the one set of this handler
    // that plays without save states.
    return game.hardwareProfile != "coh1002ml";
  }

protected:
  // The second kind is Brave Blade on the Eighting/Raizing PS9805 board.
  std::optional<bool> Classify(std::string_view set, std::string_view profile) override
  {
    // EightingRaizingZN1Handler accepts "coh1002e" as well; here the set name decides that the
    // game belongs to this handler.
    if (IsOneOf(set, {"brvblade", "brvbladeu", "brvbladea", "brvbladej"}) && profile == "coh1002e")
      return true;
    // Three separate pairings, each binding sets to a profile. "glpracr2" needs "coh1002m" and
    // "glpracr2l" needs "coh1002ml"; exchanging the two profiles gets both refused.
    if ((IsOneOf(set, {"doapp", "doappk", "doapp01", "doapp02", "lpadv", "mfjump", "tondemo", "1on1gov", "glpracr2",
                       "glpracr2j", "glpracr3", "glpracr3j", "flamegun", "flamegunj", "shngmtkb", "tblkkuzu",
                       "twcupmil"}) &&
         profile == "coh1002m") ||
        (IsOneOf(set, {"cbaj", "cbajbl"}) && profile == "cbaj") || (set == "glpracr2l" && profile == "coh1002ml"))
    {
      return false;
    }
    return std::nullopt;
  }
};

// --- Taito FX-1 ---------------------------------------------------------------------------------------

constexpr ZNFamily TAITO_FX1A = {"Missing Taito FX-1 game or firmware definition.",
                                 "Invalid Taito FX-1A boot content.", "family='taito_fx1a'"};
// Has its own boot message, unlike the other second families, so a failed boot tells FX-1A from
// FX-1B.
constexpr ZNFamily TAITO_FX1B = {TAITO_FX1A.missing_definition, "Invalid Taito FX-1B boot content.",
                                 "family='taito_fx1b'"};
// The first kind fills an AtlusContent record but through a loader and set-up of its own.
constexpr TwoKindFamily<SonyZN::AtlusContent, SonyZN::TaitoFX1BContent> TAITO_FX1_KINDS = {
  "Taito FX-1 support covers the FX-1A families on COH-1000TA; RayStorm and Fighters' Impact families on COH-1000TB; "
  "and G-Darius on COH-1002TB; requested '{}' with profile '{}'.",
  TAITO_FX1A,
  TAITO_FX1B,
  &SonyZNEntries::load_taito_fx1a_content,
  &SonyZNEntries::initialize_taito_fx1a,
  &SonyZNEntries::load_taito_fx1b_content,
  &SonyZNEntries::initialize_taito_fx1b};

// Adds to the two-kind scheme a record of which hardware was recognised. Classify sets it as a
// side effect, ConfigureHardware reads m_g_darius for the VRAM height, and Boot uses m_hardware to
// refuse when nothing was chosen.
class TaitoFX1Handler final : public TwoKindHandler<SonyZN::AtlusContent, SonyZN::TaitoFX1BContent>
{
public:
  TaitoFX1Handler() : TwoKindHandler(TAITO_FX1_KINDS) {}

  bool Prepare(const MachineBootContext& context, Error* error) override
  {
    // Reset before the base class calls Classify, which sets these members but does not clear
    // them. Otherwise "gdarius" followed by "raystorm" would keep m_g_darius true and the VRAM
    // height at 1024 instead of 512.
    m_hardware = Hardware::None;
    m_g_darius = false;
    return TwoKindHandler::Prepare(context, error);
  }

  void ConfigureHardware() override { ConfigureType2(m_g_darius ? 1024 : 512); }

  bool Boot(const MachineBootContext& context, Error* error) override
  {
    // Tested ahead of the shared steps so that a missing BIOS gets a message that names neither
    // FX-1A nor FX-1B.
    if (!m_bios)
    {
      Error::SetStringView(error, "Invalid Taito FX-1 boot content.");
      return false;
    }
    // Reached when an earlier Prepare left a BIOS behind but the latest one was refused: m_bios is
    // not cleared by a refusal, while m_hardware is back at None.
    if (m_hardware == Hardware::None)
    {
      Error::SetStringView(error, "Taito FX-1 handler has no selected hardware family.");
      return false;
    }
    // A load that failed after Classify leaves m_hardware set; the shared steps catch that case by
    // the empty content slot.
    return TwoKindHandler::Boot(context, error);
  }

protected:
  // The second kind is FX-1B (RayStorm, Fighters' Impact and G-Darius).
  std::optional<bool> Classify(std::string_view set, std::string_view profile) override
  {
    // The members are written only once both the set and the profile match, so a refused
    // combination leaves them at their reset values.
    if (IsOneOf(set, {"sfchamp", "sfchampo", "sfchampu", "sfchampj", "psyforce", "psyforcej", "psyforcex", "mgcldate",
                      "mgcldtex"}) &&
        profile == "coh1000ta")
    {
      m_hardware = Hardware::FX1A;
      return false;
    }
    if (IsOneOf(set, {"raystorm", "raystormo", "raystormu", "raystormj", "ftimpact", "ftimpcta", "ftimpactu",
                      "ftimpactj"}) &&
        profile == "coh1000tb")
    {
      m_hardware = Hardware::FX1B;
      return true;
    }
    // Uses the same loader and set-up as the sets above but another profile, and it is the one
    // group here that needs the taller VRAM.
    if (IsOneOf(set, {"gdarius", "gdariusu", "gdariusj", "gdarius2"}) && profile == "coh1002tb")
    {
      m_hardware = Hardware::FX1B;
      m_g_darius = true;
      return true;
    }
    return std::nullopt;
  }

private:
  // Boot only compares against None; the choice between the two loaders and set-ups rests on
  // m_use_second.
  enum class Hardware : u8
  {
    None = 0,
    FX1A = 1,
    FX1B = 2,
  };

  Hardware m_hardware = Hardware::None;
  bool m_g_darius = false;
};

} // namespace

std::unique_ptr<MachineHandler> CreateSonyZNHandler(std::string_view id)
{
  // Ids must match exactly. An unknown one reaches the null at the end, and the registry then asks
  // the Namco factory.
  if (id == "capcom_zn1")
    return std::make_unique<CapcomZN1Handler>();
  if (id == "capcom_zn2")
    return std::make_unique<CapcomZN2Handler>();
  if (id == "taito_gnet")
    return std::make_unique<TaitoGNetHandler>();
  if (id == "video_system_zn1")
    return CreateVideoSystemHandler();
  if (id == "atlus_zn1")
    return CreateAtlusHandler();
  if (id == "eighting_raizing_zn1")
    return std::make_unique<EightingRaizingZN1Handler>();
  if (id == "acclaim_zn1")
    return CreateAcclaimHandler();
  if (id == "time_warner_zn1")
    return CreateTimeWarnerHandler();
  if (id == "tecmo_tps")
    return std::make_unique<TecmoTPSHandler>();
  if (id == "taito_fx1")
    return std::make_unique<TaitoFX1Handler>();
  return nullptr;
}

} // namespace Arcade::MachineHandlers
