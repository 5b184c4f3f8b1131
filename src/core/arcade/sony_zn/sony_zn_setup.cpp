// The makers' board set-ups: each checks its content once more, stops the daughterboards a
// previous game may have left running, builds a fresh board record with its persistent memories,
// starts its own daughterboards and drives, copies the BIOS and installs the board. A set-up that
// fails stops again whatever it started and leaves no board behind.
#include "core/arcade/sony_zn/sony_zn_setup.h"
#include "core/arcade/sony_zn/sony_zn_bam2.h"
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/sony_zn_gnet.h"

#include "core/bios.h"
#include "core/bus.h"
#include "core/settings.h"
#include "core/timing_event.h"

#include "util/chd_file.h"

#include "common/error.h"
#include "common/log.h"
#include "common/path.h"

#include <cstring>
#include <utility>

LOG_CHANNEL(SonyZN);

namespace SonyZN {
namespace {

// The sizes are built up from KiB so that the checks below read as they would on a data sheet: 36
// * MiB is 37,748,736 bytes and 512 * KiB is 0x80000.
constexpr size_t KiB = 1024;
constexpr size_t MiB = 1024 * KiB;
// SetUp uses this one constant for both the BIOS size check and the copy, so the copy cannot read
// past the image.
constexpr size_t BIOS_SIZE = 512 * KiB;

// Shared by the set-ups and by the public get and set functions. Default construction fills the
// table with the boards' own functions, so the set-ups work without a call to
// SetDaughterboardEntryPoints.
struct State
{
  DaughterboardEntryPoints entry_points;
};
State s_state;

// Returns a reference, so each use sees the table as it stands at that moment. If the table is
// replaced between a start and its stop, the stop goes to the new table.
const DaughterboardEntryPoints& Boards()
{
  return s_state.entry_points;
}

// The enum value is the index into the shutdown array, so the order of the enum and of that array
// must match. Count is not a board and would index one past the end.
void Stop(Daughterboard board)
{
  Boards().shutdown[static_cast<size_t>(board)]();
}

// What a set-up has started so far, stopped again newest first when a later step fails.
class StartedBoards
{
public:
  // Passes the result of a start straight through, so a step can start a board, record it and
  // return in one expression. A failed start is not recorded and so gets no shutdown call from
  // StopAll.
  bool Add(Daughterboard board, bool started)
  {
    if (started)
      m_boards[m_count++] = board;
    return started;
  }
  // The count drops before each stop, so the list is empty afterwards and a second call does
  // nothing. With CBAJ added first and GR2 second, GR2 stops and then CBAJ.
  void StopAll()
  {
    while (m_count > 0)
      Stop(m_boards[--m_count]);
  }

private:
  // At most two: the Tecmo CBAJ sound and GR2 link boards.
  std::array<Daughterboard, 2> m_boards = {};
  // Number of slots filled from the front. Add does not check it against the array, so a set-up
  // that starts a third board needs a larger array first.
  u32 m_count = 0;
};

// One maker's set-up: the steps where the makers differ, in the order they run.
template<typename Content>
struct Maker
{
  // Also reported when the BIOS has the wrong size, since both checks share one failure path.
  // Later steps are handed the error object and set their own text.
  std::string_view invalid_message;
  // Runs before anything is stopped, started or moved, so rejected content leaves the running
  // state as it was. It is called without a null check, as are board_name, build and facts; the
  // other steps may be null.
  bool (*valid)(const Content&);
  bool taito_watchdog;
  bool time_warner_watchdog;
  std::span<const Daughterboard> stopped_first;
  // Started before the record exists (the FX-1A sound board).
  bool (*start_early)(Content&, StartedBoards&, Error*);
  std::string_view (*board_name)(const Content&);
  // Moves what the record keeps out of the content. A later step that reads the content can use
  // only the fields this one left alone.
  void (*build)(BoardState&, Content&);
  // Devices opened before the persistent memories (the G-Net PC Card).
  bool (*before_persistence)(BoardState&, Content&, Error*) = nullptr;
  // The span points into the content and is asked for after build, so build must leave the seed
  // buffer where it is. A null step counts as no seed.
  std::span<const u8> (*at28c16_seed)(const Content&);
  // The last step that can fail while the board is still a local record. Daughterboards started
  // here must go through StartedBoards, or a failure would leave them running.
  bool (*before_install)(BoardState&, Content&, StartedBoards&, Error*);
  // Receives the installed board instead of the local record, so the buffers it hands to a
  // daughterboard are those at their final place.
  bool (*after_install)(BoardState&, Error*);
  // Called once everything has succeeded. It gets the board and not the content, whose strings and
  // ROMs may have been moved out by then.
  std::string (*facts)(const BoardState&);
  LOGLEVEL summary_level = LOGLEVEL::Verbose;
};

// Clears a timing event left pending by an earlier game, so that it cannot fire into the new
// board. An event that is not active is left alone.
void PrepareEvent(BoardEvent which)
{
  TimingEvent* event = GetBoardEvent(which);
  if (event->IsActive())
    event->Deactivate();
}

// Runs one maker's steps in a fixed order: check, stop, early start, build, persistent memories,
// late start, BIOS copy, install, final start. Content is taken by value, so steps may move from
// it freely; whatever they leave in it is destroyed on return.
template<typename Content>
bool SetUp(const Maker<Content>& maker, const BIOS::Image& bios, Content content,
           std::string_view persistence_directory, Error* error)
{
  if (bios.data.size() != BIOS_SIZE || !maker.valid(content))
  {
    Error::SetStringView(error, maker.invalid_message);
    return false;
  }

  // The two MCU events are cleared for each maker, the watchdogs just for makers that set the
  // flag.
  PrepareEvent(BoardEvent::MCUDSRAssert);
  PrepareEvent(BoardEvent::MCUDSRRelease);
  if (maker.taito_watchdog)
    PrepareEvent(BoardEvent::TaitoMB3773Watchdog);
  if (maker.time_warner_watchdog)
    PrepareEvent(BoardEvent::TimeWarnerDS1232Watchdog);

  for (const Daughterboard board : maker.stopped_first)
    Stop(board);
  // Lives outside the record, because boards can start before the record exists and must still be
  // stoppable after the record has been moved into place.
  StartedBoards started;
  // Needs no StopAll: the one early start that can fail adds a single board, and a failed start is
  // not recorded.
  if (maker.start_early && !maker.start_early(content, started, error))
    return false;

  // Read before build moves the content's fields away. The names are string literals, so the view
  // is still good when the summary is logged at the end.
  const std::string_view board_name = maker.board_name(content);
  BoardState record;
  // Set before build so that QSound is off unless a maker turns it on; Capcom's build is the one
  // that does.
  record.qsoundEnabled = false;
  maker.build(record, content);
  // Must follow build, as it acts on the filled record. 0x0C is 1100 in binary, so bits 1:0, which
  // the Eighting/Raizing summary names as its bank select, start at 0.
  WriteSelectLatch(record, 0x0C);

  const std::span<const u8> seed = maker.at28c16_seed ? maker.at28c16_seed(content) : std::span<const u8>();
  // The chain stops at its first failure, so the order matters: devices first, then the AT28C16,
  // then the late start. One cleanup path serves all three, since StopAll does nothing when no
  // board was recorded and ReleaseBoardState deals with whatever the record had opened.
  if ((maker.before_persistence && !maker.before_persistence(record, content, error)) ||
      !InitializeAT28C16(record, persistence_directory, error, seed) ||
      (maker.before_install && !maker.before_install(record, content, started, error)))
  {
    started.StopAll();
    ReleaseBoardState(record);
    return false;
  }

  // Done after the steps above have passed, so a failure there leaves the BIOS memory unchanged.
  // With no BIOS memory mapped the copy is skipped and set-up goes on.
  if (Bus::g_bios_base)
    std::memcpy(Bus::g_bios_base, bios.data.data(), BIOS_SIZE);
  InstallContent(std::move(record));

  // The record has been moved from, so everything below must work on the installed board.
  BoardState& board = *GetInstalledBoard();
  if (maker.after_install && !maker.after_install(board, error))
  {
    // The board is already in place by now, so undoing it means removing the installed board, not
    // just releasing the local record.
    started.StopAll();
    RemoveInstalledBoard();
    return false;
  }

  GENERIC_LOG(vorlax_log_channel, maker.summary_level, "SonyZN initialized set='{}' board={} {}", board.setName,
              board_name, maker.facts(board));
  ReleaseBoardState(record);
  return true;
}

// For makers whose AT28C16 gets no initial contents from the content. InitializeAT28C16 then
// receives an empty span, the same as with a null step.
template<typename Content>
std::span<const u8> NoSeed(const Content&)
{
  return {};
}

const char* OnOff(bool value)
{
  return value ? "on" : "off";
}

// --- Capcom ZN-1 and ZN-2 -------------------------------------------------------------------------------

const Maker<CapcomContent> CAPCOM = {
  .invalid_message = "Invalid Capcom ZN content.",
  .valid =
    [](const CapcomContent& c) {
      // A ZN-2 set needs 48 MiB of banked ROM and a ZN-1 set 36 MiB. The country ROM's 512 KiB
      // fills its window exactly: 0x1FB80000 to 0x1FBFFFFF is 0x80000 bytes. The sound ROM sizes
      // are checked whether or not QSound is enabled.
      return c.countryRom.size() == 512 * KiB && c.bankedRom.size() == (c.isZN2 ? 48 : 36) * MiB &&
             c.audioCpuRom.size() == 256 * KiB && c.qsoundRom.size() == 4 * MiB;
    },
  .taito_watchdog = false,
  .time_warner_watchdog = false,
  .stopped_first = {},
  .start_early = nullptr,
  .board_name = [](const CapcomContent& c) -> std::string_view {
    // The ZN-2 test comes first, so the video memory size chooses the name only on ZN-1 boards.
    return c.isZN2 ? "COH-3002C" : c.vram2MiB ? "COH-1002C" : "COH-1000C";
  },
  .build =
    [](BoardState& b, CapcomContent& c) {
      b.boardType = c.isZN2 ? KIND_CAPCOM_ZN2 : KIND_CAPCOM_ZN1;
      b.isZN2 = c.isZN2;
      b.setName = std::move(c.setName);
      b.vram2MiB = c.vram2MiB;
      // Overrides the false that SetUp put in the record. The late start reads this field to
      // decide whether the sound board runs.
      b.qsoundEnabled = c.qsoundEnabled;
      b.countryRom = std::move(c.countryRom);
      b.bankedRom = std::move(c.bankedRom);
      b.soundProgramRom = std::move(c.audioCpuRom);
      b.soundSampleRom = std::move(c.qsoundRom);
    },
  .at28c16_seed = NoSeed<CapcomContent>,
  .before_install =
    [](BoardState& b, CapcomContent&, StartedBoards& started, Error* error) {
      // Nothing is stopped up front for Capcom, so a set without sound has to stop a QSound board
      // left from an earlier game here.
      if (!b.qsoundEnabled)
      {
        Stop(Daughterboard::QSound);
        return true;
      }
      return started.Add(Daughterboard::QSound, Boards().qsound(b.soundProgramRom, b.soundSampleRom, error));
    },
  .after_install = nullptr,
  .facts =
    [](const BoardState& b) {
      // The bool counts as 0 or 1, so 1 + vram2MiB prints 1 or 2 MiB.
      return fmt::format("ram=4MiB vram={}MiB exp1=0x1F000000-0x1F7FFFFF bank_register=0x1FB00000 "
                         "country_rom=0x1FB80000-0x1FBFFFFF qsound='{}' at28c16='2KiB persistent, 200us data polling'",
                         1 + b.vram2MiB, b.qsoundEnabled ? "Z80 8MHz + DL-1425 HLE" : "disabled (ROM sockets unpopulated)");
    },
};

// --- Video System ---------------------------------------------------------------------------------------

constexpr Daughterboard VIDEO_SYSTEM_STOPPED[] = {Daughterboard::QSound, Daughterboard::TaitoFX1ASound,
                                                  Daughterboard::TaitoFX1BZoom, Daughterboard::AcclaimATA,
                                                  Daughterboard::AcclaimRAX};

// The fixed ROM check of 2,621,440 bytes is 0x280000, exactly the span 0x1F000000 to 0x1F27FFFF.
// The 24 MiB of banked ROM seen through a 1 MiB window gives the 24 bank entries named in the
// summary. No daughterboard is started, so after the stops the AT28C16 is the one step that can
// fail.
const Maker<VideoSystemContent> VIDEO_SYSTEM = {
  .invalid_message = "Invalid Video System ZN-1 content.",
  .valid =
    [](const VideoSystemContent& c) { return c.fixedRom.size() == 2621440 && c.bankedRom.size() == 24 * MiB; },
  .taito_watchdog = false,
  .time_warner_watchdog = false,
  .stopped_first = VIDEO_SYSTEM_STOPPED,
  .start_early = nullptr,
  .board_name = [](const VideoSystemContent&) -> std::string_view { return "COH-1002V"; },
  .build =
    [](BoardState& b, VideoSystemContent& c) {
      b.boardType = KIND_VIDEO_SYSTEM;
      b.vram2MiB = true;
      b.setName = std::move(c.setName);
      b.videoSystemFixedRom = std::move(c.fixedRom);
      b.bankedRom = std::move(c.bankedRom);
    },
  .at28c16_seed = NoSeed<VideoSystemContent>,
  .before_install = nullptr,
  .after_install = nullptr,
  .facts =
    [](const BoardState&) {
      // The switches are read from the settings at set-up time for the log line alone; nothing
      // here stores them in the board.
      return fmt::format("ram=4MiB vram=2MiB fixed_rom=0x1F000000-0x1F27FFFF "
                         "banked_window=0x1FB00000-0x1FBFFFFF (1MiB window) bank_register=0x1FB00000 (low byte, 24 "
                         "entries) at28c16=2KiB S551:2_bios_service={} S551:3_test={} S551:4_save={}",
                         OnOff(g_settings.arcade_video_system_zn1_bios_service_mode),
                         OnOff(g_settings.arcade_video_system_zn1_test_mode),
                         g_settings.arcade_video_system_zn1_save ? "yes" : "no");
    },
};

// --- Atlus ----------------------------------------------------------------------------------------------

constexpr Daughterboard ATLUS_STOPPED[] = {
  Daughterboard::AtlusSound,     Daughterboard::EightingRaizingSound, Daughterboard::QSound,
  Daughterboard::TaitoFX1ASound, Daughterboard::TaitoFX1BZoom,        Daughterboard::TecmoCBAJSound,
  Daughterboard::TecmoGR2Link,   Daughterboard::AcclaimATA,           Daughterboard::AcclaimRAX};

const Maker<AtlusContent> ATLUS = {
  .invalid_message = "Invalid Atlus ZN-1 content.",
  .valid =
    [](const AtlusContent& c) {
      // 32 MiB seen through the 8 MiB window makes four banks, which is what the two bank bits can
      // select.
      return c.bankedRom.size() == 32 * MiB && c.audioCpuRom.size() == 256 * KiB && c.sampleRom.size() == 8 * MiB;
    },
  .taito_watchdog = false,
  .time_warner_watchdog = false,
  .stopped_first = ATLUS_STOPPED,
  .start_early = nullptr,
  .board_name = [](const AtlusContent&) -> std::string_view { return "COH-1001L"; },
  .build =
    [](BoardState& b, AtlusContent& c) {
      b.boardType = KIND_ATLUS;
      b.vram2MiB = true;
      b.setName = std::move(c.setName);
      b.bankedRom = std::move(c.bankedRom);
      b.atlusProgramRom = std::move(c.audioCpuRom);
      b.atlusSampleRom = std::move(c.sampleRom);
    },
  .at28c16_seed = NoSeed<AtlusContent>,
  .before_install =
    [](BoardState& b, AtlusContent&, StartedBoards& started, Error* error) {
      // The sound ROMs travel from content to record to sound board. They are handed over with
      // std::move, so the record's two ROM fields must not be relied on after this call.
      return started.Add(Daughterboard::AtlusSound, Boards().atlus_sound(std::move(b.atlusProgramRom),
                                                                         std::move(b.atlusSampleRom), error));
    },
  .after_install = nullptr,
  .facts =
    [](const BoardState&) {
      return std::string("ram=4MiB vram=2MiB exp1=0x1F000000-0x1F7FFFFF (8MiB bank window) "
                         "bank_register=0x1FB00002 (low byte, bits 1:0) "
                         "sound='ATHG-01: MC68000 10MHz + YMZ280B 16.9344MHz' at28c16=2KiB");
    },
};

// --- Eighting/Raizing -----------------------------------------------------------------------------------

constexpr Daughterboard EIGHTING_RAIZING_STOPPED[] = {
  Daughterboard::AtlusSound,    Daughterboard::EightingRaizingSound, Daughterboard::QSound,
  Daughterboard::TaitoFX1ASound, Daughterboard::TaitoFX1BZoom,       Daughterboard::TecmoCBAJSound,
  Daughterboard::AcclaimATA,    Daughterboard::AcclaimRAX};

const Maker<EightingRaizingContent> EIGHTING_RAIZING = {
  .invalid_message = "Invalid Eighting/Raizing ZN-1 content.",
  .valid =
    [](const EightingRaizingContent& c) {
      // The program ROM may be anything from 512 KiB to 1 MiB, both ends included, while the other
      // two sizes are exact. 24 MiB of banked ROM is three 8 MiB windows.
      return c.bankedRom.size() == 24 * MiB && c.audioCpuRom.size() >= 512 * KiB &&
             c.audioCpuRom.size() <= 1 * MiB && c.ymf271Rom.size() == 4 * MiB;
    },
  .taito_watchdog = false,
  .time_warner_watchdog = false,
  .stopped_first = EIGHTING_RAIZING_STOPPED,
  .start_early = nullptr,
  .board_name = [](const EightingRaizingContent& c) -> std::string_view {
    return c.isPS9805 ? "COH-1002M/MG01 + Eighting-Raizing PS9805" : "COH-1002E / Eighting-Raizing";
  },
  .build =
    [](BoardState& b, EightingRaizingContent& c) {
      b.boardType = KIND_EIGHTING_RAIZING;
      b.vram2MiB = true;
      b.setName = std::move(c.setName);
      b.bankedRom = std::move(c.bankedRom);
      b.ps9805Flash = c.hasPS9805Flash;
    },
  .at28c16_seed = [](const EightingRaizingContent& c) { return std::span<const u8>(c.at28c16Seed); },
  .before_install =
    [](BoardState&, EightingRaizingContent& c, StartedBoards& started, Error* error) {
      // Takes the sound ROMs straight from the content, which works because build left these two
      // fields in place. The board record does not keep them.
      return started.Add(Daughterboard::EightingRaizingSound,
                         Boards().eighting_raizing_sound(std::move(c.audioCpuRom), std::move(c.ymf271Rom), error));
    },
  .after_install = nullptr,
  .facts =
    [](const BoardState&) {
      return std::string("ram=4MiB vram=2MiB bank_window=8MiB bank_select='select latch bits 1:0' "
                         "sound='MC68000 12MHz + YMF271 16.9344MHz, polled timers' at28c16=2KiB");
    },
};

// --- Bust a Move 2 -------------------------------------------------------------------------------------

constexpr Daughterboard BUST_A_MOVE_2_STOPPED[] = {
  Daughterboard::AtlusSound,    Daughterboard::EightingRaizingSound, Daughterboard::QSound,
  Daughterboard::TaitoFX1ASound, Daughterboard::TaitoFX1BZoom,       Daughterboard::TecmoCBAJSound,
  Daughterboard::AcclaimRAX,    Daughterboard::AcclaimATA};

// The banked ROM check of 0x2C00000 bytes is 44 MiB, or eleven times 4 MiB.
const Maker<BustAMove2Content> BUST_A_MOVE_2 = {
  .invalid_message = "Invalid Bust a Move 2 content.",
  .valid = [](const BustAMove2Content& c) { return c.bankedRom.size() == 0x2C00000; },
  .taito_watchdog = false,
  .time_warner_watchdog = false,
  .stopped_first = BUST_A_MOVE_2_STOPPED,
  .start_early = nullptr,
  .board_name = [](const BustAMove2Content&) -> std::string_view { return "COH-1002E + MTR990601-(A)"; },
  .build =
    [](BoardState& b, BustAMove2Content& c) {
      b.boardType = KIND_BUST_A_MOVE_2;
      b.vram2MiB = true;
      b.setName = std::move(c.setName);
      b.bankedRom = std::move(c.bankedRom);
      // Starts on bank 1, the reset bank the summary line reports.
      b.bankRegister = 1;
      // Must exist before the late start, which dereferences it to mount the medium.
      b.bam2.reset(new BAM2Board());
      b.bam2->mediaKind = c.isCDROM ? 1 : 0;
    },
  .at28c16_seed = NoSeed<BustAMove2Content>,
  .before_install =
    [](BoardState& b, BustAMove2Content& c, StartedBoards&, Error* error) {
      // The same flag that set mediaKind picks the mount function, so the two agree. The medium is
      // not entered in StartedBoards; if mounting fails, the record holding this board is
      // released.
      return c.isCDROM ? MountBAM2CDROM(*b.bam2, c.mediaPath, error) : MountBAM2HardDisk(*b.bam2, c.mediaPath, error);
    },
  .after_install = nullptr,
  .facts =
    [](const BoardState& b) {
      return fmt::format("ram=4MiB vram=2MiB fixed_rom=0x1F000000-0x1F3FFFFF "
                         "bank_window=0x1F400000-0x1F7FFFFF (4MiB, H8 register 0 bits 3-0, reset bank 1) "
                         "h8='0x1FB00000 bank, 0x1FB00002 command, 0x1FB00004 status, 0x1FB00006 lamps' media={}",
                         b.bam2->mediaKind == 1 ? "CD-ROM" : "HDD");
    },
};

// --- Acclaim --------------------------------------------------------------------------------------------

constexpr Daughterboard ACCLAIM_STOPPED[] = {Daughterboard::TaitoFX1ASound, Daughterboard::TaitoFX1BZoom,
                                             Daughterboard::QSound, Daughterboard::AcclaimRAX,
                                             Daughterboard::TimeWarnerATA};

// One table serves two variants. The RAX board waits until after installation because it is given
// the ROM held by the installed board. It is not entered in StartedBoards: it is the last step, so
// if it starts, nothing after it can fail.
const Maker<AcclaimContent> ACCLAIM = {
  .invalid_message = "Invalid Acclaim ZN-1 content.",
  .valid =
    [](const AcclaimContent& c) {
      // The Judge Dredd variant must come without a RAX ROM, so a set carrying both kinds of data
      // is refused. The other variant needs 32 MiB of banked ROM and 8 MiB for the RAX.
      if (c.isJudgeDredd)
        return c.bankedRom.size() == 2 * MiB && c.raxRom.empty();
      return c.bankedRom.size() == 32 * MiB && c.raxRom.size() == 8 * MiB;
    },
  .taito_watchdog = false,
  .time_warner_watchdog = false,
  .stopped_first = ACCLAIM_STOPPED,
  .start_early = nullptr,
  .board_name = [](const AcclaimContent&) -> std::string_view { return "COH-1000A"; },
  .build =
    [](BoardState& b, AcclaimContent& c) {
      b.boardType = KIND_ACCLAIM;
      b.vram2MiB = true;
      b.setName = std::move(c.setName);
      b.bankedRom = std::move(c.bankedRom);
      b.raxRom = std::move(c.raxRom);
      // Later steps branch on this number: 1 uses the hard disk, 0 uses the SRAM and the RAX
      // board.
      b.acclaimVariant = c.isJudgeDredd ? 1 : 0;
    },
  .at28c16_seed = NoSeed<AcclaimContent>,
  .before_install =
    [](BoardState& b, AcclaimContent& c, StartedBoards& started, Error* error) {
      if (b.acclaimVariant == 1)
        return started.Add(Daughterboard::AcclaimATA, Boards().acclaim_ata(c.hardDiskPath, error));
      if (!OpenAcclaimSRAM(b, error))
        return false;
      // The stop list leaves this drive out because the other variant starts it; a variant without
      // a disk has to stop it here.
      Stop(Daughterboard::AcclaimATA);
      return true;
    },
  .after_install =
    [](BoardState& b, Error* error) { return b.acclaimVariant == 1 || Boards().acclaim_rax(b.raxRom, error); },
  .facts =
    [](const BoardState& b) {
      return fmt::format("ram=4MiB vram=2MiB at28c16=2KiB profile='{}' sram='{}' rax_rom={} bytes",
                         b.acclaimVariant == 1 ? "jdredd" : "nbajamex",
                         b.acclaimVariant == 1 ? "n/a" : "71256 32KiB persistent", b.raxRom.size());
    },
};

// --- Time Warner ----------------------------------------------------------------------------------------

constexpr Daughterboard TIME_WARNER_STOPPED[] = {Daughterboard::TaitoFX1ASound, Daughterboard::TaitoFX1BZoom,
                                                 Daughterboard::QSound,         Daughterboard::AcclaimRAX,
                                                 Daughterboard::AcclaimATA,     Daughterboard::TimeWarnerATA};

const Maker<HardDiskContent> TIME_WARNER = {
  .invalid_message = "Invalid Time Warner ZN-1 content.",
  .valid =
    [](const HardDiskContent& c) {
      // The auxiliary image becomes the AT28C16 seed, so it must match that chip's size exactly.
      // The path is only checked for being non-empty; whether the disk opens is found out in the
      // late start.
      return c.programRom.size() == 2 * MiB && c.auxiliaryImage.size() == AT28C16_SIZE && !c.hardDiskPath.empty();
    },
  .taito_watchdog = false,
  .time_warner_watchdog = true,
  .stopped_first = TIME_WARNER_STOPPED,
  .start_early = nullptr,
  .board_name = [](const HardDiskContent&) -> std::string_view { return "COH-1000W + Atari PSXTRA"; },
  .build =
    [](BoardState& b, HardDiskContent& c) {
      b.boardType = KIND_TIME_WARNER;
      b.vram2MiB = true;
      b.setName = std::move(c.setName);
      b.bankedRom = std::move(c.programRom);
    },
  .at28c16_seed = [](const HardDiskContent& c) { return std::span<const u8>(c.auxiliaryImage); },
  .before_install =
    [](BoardState&, HardDiskContent& c, StartedBoards& started, Error* error) {
      return started.Add(Daughterboard::TimeWarnerATA, Boards().time_warner_ata(c.hardDiskPath, error));
    },
  .after_install =
    [](BoardState&, Error*) {
      // SetUp cleared this event at the beginning. Clearing it again makes sure the installed
      // board begins with no watchdog pending, even if one was armed during set-up.
      PrepareEvent(BoardEvent::TimeWarnerDS1232Watchdog);
      return true;
    },
  .facts =
    [](const BoardState&) {
      return std::string("ram=8MiB vram=2MiB program_rom=0x1F000000-0x1F1FFFFF via=0x1F7E4000 "
                         "interrupt_controller=0x1F7E8000 data_port=0x1F7F4000 (32-bit) dma='PIO, channel 5' "
                         "irq=IRQ10 at28c16='2KiB persistent, factory seed'");
    },
};

// --- Taito FX-1A ----------------------------------------------------------------------------------------

const Maker<AtlusContent> TAITO_FX1A = {
  .invalid_message = "Invalid Taito FX-1A content.",
  .valid =
    [](const AtlusContent& c) {
      // Uses the same content type as Atlus, so these sizes are what keeps the two apart: an Atlus
      // set with 32 MiB of banked ROM fails here. Samples may be 2 MiB or 4 MiB, nothing in
      // between.
      return c.bankedRom.size() == 16 * MiB && c.audioCpuRom.size() == 128 * KiB &&
             (c.sampleRom.size() == 2 * MiB || c.sampleRom.size() == 4 * MiB);
    },
  .taito_watchdog = true,
  .time_warner_watchdog = false,
  .stopped_first = {},
  .start_early =
    [](AtlusContent& c, StartedBoards& started, Error* error) {
      // Recorded in StartedBoards, so a later AT28C16 failure stops the sound board again. The two
      // ROMs are not moved into the record and are freed with the content when SetUp returns.
      return started.Add(Daughterboard::TaitoFX1ASound, Boards().taito_fx1a_sound(c.audioCpuRom, c.sampleRom, error));
    },
  .board_name = [](const AtlusContent&) -> std::string_view { return "COH-1000TA"; },
  .build =
    [](BoardState& b, AtlusContent& c) {
      b.boardType = KIND_TAITO_FX1A;
      b.setName = std::move(c.setName);
      b.bankedRom = std::move(c.bankedRom);
    },
  .at28c16_seed = NoSeed<AtlusContent>,
  .before_install =
    [](BoardState&, AtlusContent&, StartedBoards&, Error*) {
      // This maker has no stop list, so QSound is stopped here, once the AT28C16 has been opened.
      Stop(Daughterboard::QSound);
      return true;
    },
  .after_install = nullptr,
  .facts =
    [](const BoardState&) {
      return std::string("ram=4MiB vram=1MiB bank_window=8MiB bank_register=0x1FB40000 (bits 1:0) "
                         "sound='TC0140SYT: Z80 4MHz + YM2610B 8MHz (level interrupt)' at28c16=2KiB");
    },
};

// --- Taito FX-1B ----------------------------------------------------------------------------------------

constexpr Daughterboard TAITO_FX1B_STOPPED[] = {Daughterboard::TaitoFX1ASound, Daughterboard::QSound,
                                                Daughterboard::TaitoFX1BZoom};

const Maker<TaitoFX1BContent> TAITO_FX1B = {
  .invalid_message = "Invalid Taito FX-1B content.",
  .valid =
    [](const TaitoFX1BContent& c) {
      // 16 MiB of banked ROM is two 8 MiB windows. The sample ROM has two accepted sizes, 4 MiB
      // and 6 MiB.
      return c.bankedRom.size() == 16 * MiB && c.mn10200Rom.size() == 512 * KiB &&
             (c.zsg2Rom.size() == 4 * MiB || c.zsg2Rom.size() == 6 * MiB);
    },
  .taito_watchdog = true,
  .time_warner_watchdog = false,
  .stopped_first = TAITO_FX1B_STOPPED,
  .start_early = nullptr,
  .board_name = [](const TaitoFX1BContent& c) -> std::string_view {
    return c.vram2MiB ? "COH-1002TB" : "COH-1000TB";
  },
  .build =
    [](BoardState& b, TaitoFX1BContent& c) {
      b.boardType = KIND_TAITO_FX1B;
      b.vram2MiB = c.vram2MiB;
      b.setName = std::move(c.setName);
      b.bankedRom = std::move(c.bankedRom);
      b.zoomProgramRom = std::move(c.mn10200Rom);
      b.zoomSampleRom = std::move(c.zsg2Rom);
      // Cleared before the board is installed, since the ZOOM board is later given this memory to
      // share with the host.
      b.zoomSharedRam.fill(0);
    },
  .at28c16_seed = NoSeed<TaitoFX1BContent>,
  .before_install = [](BoardState& b, TaitoFX1BContent&, StartedBoards&, Error* error) {
    return OpenTaitoFX1BFRAM(b, error);
  },
  .after_install =
    [](BoardState& b, Error* error) {
      // This start function takes no error object, so the message is set here. It is given the
      // installed board's ROMs and shared RAM, which is why it cannot run earlier on the record.
      if (Boards().taito_fx1b_zoom(b.zoomProgramRom, b.zoomSampleRom, b.zoomSharedRam))
        return true;
      Error::SetStringView(error, "Failed to initialize Taito FX-1B ZOOM sound board.");
      return false;
    },
  .facts =
    [](const BoardState& b) {
      return fmt::format("ram=4MiB vram={}MiB bank_window=8MiB bank_register=0x1FB40000 (bits 1:0) "
                         "fram='FM1208S 512 bytes persistent' "
                         "zoom_host='M66220 shared RAM, interrupt/status and gain registers' "
                         "zoom_sound='MN1020012A 12.5MHz, ZSG-2 25MHz, TMS57002 12.5MHz'",
                         1 + b.vram2MiB);
    },
};

// --- Tecmo TPS ------------------------------------------------------------------------------------------

constexpr Daughterboard TECMO_TPS_STOPPED[] = {Daughterboard::QSound,        Daughterboard::TaitoFX1ASound,
                                               Daughterboard::TaitoFX1BZoom, Daughterboard::TecmoCBAJSound,
                                               Daughterboard::TecmoGR2Link,  Daughterboard::AcclaimATA,
                                               Daughterboard::AcclaimRAX};

const Maker<TecmoTPSContent> TECMO_TPS = {
  .invalid_message = "Invalid Tecmo TPS content.",
  .valid =
    [](const TecmoTPSContent& c) {
      // Each optional board's ROMs are checked only when its flag is set. With neither board
      // fitted, 72 MiB of banked ROM is enough; with GR2 alone, a 256 KiB link ROM is needed as
      // well.
      return c.bankedRom.size() == 72 * MiB &&
             (!c.hasCBAJSound || (c.audioCpuRom.size() == 256 * KiB && c.ymz280bRom.size() == 8 * MiB)) &&
             (!c.hasGR2Link || c.linkCpuRom.size() == 256 * KiB);
    },
  .taito_watchdog = false,
  .time_warner_watchdog = false,
  .stopped_first = TECMO_TPS_STOPPED,
  .start_early = nullptr,
  .board_name = [](const TecmoTPSContent& c) -> std::string_view {
    return c.hasGR2Link ? "COH-1002ML" : "COH-1002M";
  },
  .build =
    [](BoardState& b, TecmoTPSContent& c) {
      b.boardType = KIND_TECMO_TPS;
      b.vram2MiB = true;
      b.setName = std::move(c.setName);
      b.bankedRom = std::move(c.bankedRom);
      b.cbajSoundFitted = c.hasCBAJSound;
      b.gr2LinkFitted = c.hasGR2Link;
    },
  .at28c16_seed = [](const TecmoTPSContent& c) { return std::span<const u8>(c.at28c16Seed); },
  .before_install =
    [](BoardState&, TecmoTPSContent& c, StartedBoards& started, Error* error) {
      // The one set-up that can start two boards. If CBAJ starts and GR2 then fails, the false
      // return makes SetUp stop CBAJ through StartedBoards.
      if (c.hasCBAJSound &&
          !started.Add(Daughterboard::TecmoCBAJSound, Boards().tecmo_cbaj_sound(c.audioCpuRom, c.ymz280bRom, error)))
      {
        return false;
      }
      return !c.hasGR2Link || started.Add(Daughterboard::TecmoGR2Link, Boards().tecmo_gr2_link(c.linkCpuRom, error));
    },
  .after_install = nullptr,
  .facts =
    [](const BoardState& b) {
      return fmt::format("ram=4MiB vram=2MiB bank_window=8MiB bank_register=0x1FB00006 (low byte) at28c16=2KiB "
                         "cbaj_sound='{}' gr2_link='{}'",
                         b.cbajSoundFitted ? "Z80 4MHz + dual FIFO + YMZ280B 16.9344MHz" : "not fitted",
                         b.gr2LinkFitted ? "Z80 4MHz + host FIFO + uPD72103A" : "not fitted");
    },
};

// --- Taito G-Net ----------------------------------------------------------------------------------------

constexpr Daughterboard TAITO_GNET_STOPPED[] = {
  Daughterboard::AtlusSound,     Daughterboard::EightingRaizingSound, Daughterboard::QSound,
  Daughterboard::TaitoFX1ASound, Daughterboard::TaitoFX1BZoom,        Daughterboard::TecmoCBAJSound,
  Daughterboard::TecmoGR2Link,   Daughterboard::AcclaimATA,           Daughterboard::TimeWarnerATA,
  Daughterboard::AcclaimRAX};

// The card's disk, its CIS and IDENTIFY items, and JP1 fitted exactly on an installer card.
bool OpenGNetCard(BoardState& b, TaitoGNetContent& c, Error* error)
{
  // Build has already created the G-Net board, so it can be dereferenced here. On failure the
  // caller releases the record, along with whatever this function opened.
  GNetBoard& g = *b.gnet;
  GNetCard& card = g.card;
  if (!card.disk.Open(c.pcCardPath.c_str(), error))
    return false;
  const std::string_view name = Path::GetFileName(c.pcCardPath);
  // An item that is present but empty counts as missing, because the manufacturer is read from the
  // CIS below.
  if (!card.disk.ReadMetadata(CHDMakeTag('C', 'I', 'S', ' '), 0, &card.cis) || card.cis.empty())
  {
    Error::SetStringFmt(error, "Taito G-Net PC Card CHD '{}' is missing CIS metadata.", name);
    return false;
  }
  if (!card.disk.ReadMetadata(CHDMakeTag('I', 'D', 'N', 'T'), 0, &card.identify) || card.identify.empty())
  {
    Error::SetStringFmt(error, "Taito G-Net PC Card CHD '{}' is missing ATA IDENTIFY metadata.", name);
    return false;
  }
  card.installer = ReadGNetCISManufacturer(card.cis) == GNET_INSTALLER_MANUFACTURER;
  // A first setting only: the late start can take the jumper off again once the flash contents are
  // loaded.
  g.jp1Fitted = card.installer;
  // 0xFF is what erased flash reads as. U30 is left out because build has already put its image
  // there, and filling it would wipe that image.
  g.chips[GNET_U27].data.assign(GNET_U27_SIZE, 0xFF);
  // The upper bound is included, and the loop relies on the chip constants from GNET_U56 to
  // GNET_U29 being consecutive.
  for (u32 chip = GNET_U56; chip <= GNET_U29; chip++)
    g.chips[chip].data.assign(GNET_WAVE_SIZE, 0xFF);
  return true;
}

const Maker<TaitoGNetContent> TAITO_GNET = {
  .invalid_message = "Invalid Taito G-Net validated content.",
  .valid =
    [](const TaitoGNetContent& c) { return c.u30Image.size() == GNET_U30_SIZE && c.f35Image.size() == GNET_F35_SIZE; },
  .taito_watchdog = true,
  .time_warner_watchdog = false,
  .stopped_first = TAITO_GNET_STOPPED,
  .start_early =
    [](TaitoGNetContent&, StartedBoards&, Error*) {
      // The communication board has no entry in the daughterboard table, so it is shut down
      // directly here and a replaced table does not affect it.
      TaitoGNetComm::Shutdown();
      return true;
    },
  .board_name = [](const TaitoGNetContent& c) -> std::string_view { return c.zn1Board ? "COH-1002T" : "COH-3002T"; },
  .build =
    [](BoardState& b, TaitoGNetContent& c) {
      b.boardType = KIND_TAITO_GNET;
      b.setName = std::move(c.setName);
      b.isZN2 = !c.zn1Board;
      b.vram2MiB = true;
      // Compares the record's name, not the content's, which was moved from a few lines above.
      b.mawasunda = b.setName == "mawasunda";
      // Comes before the lines that fill it, and before the card is opened, which also needs it.
      b.gnet.reset(new GNetBoard());
      b.gnet->chips[GNET_U30].data = std::move(c.u30Image);
      b.gnet->f35 = std::move(c.f35Image);
      b.gnet->communicationBoard = c.communicationBoard;
    },
  .before_persistence = OpenGNetCard,
  .at28c16_seed = NoSeed<TaitoGNetContent>,
  .before_install =
    [](BoardState& b, TaitoGNetContent&, StartedBoards&, Error* error) {
      // Must come before the marker test, which has to look at U30 as it stands after loading.
      if (!LoadGNetFlashes(b, error))
        return false;
      // An installer card on a ZN-2 board with the marker in U30 ends with the jumper off. The
      // same card on a ZN-1 board, or with no marker, keeps it on.
      GNetBoard& g = *b.gnet;
      // An installer card on a ZN-2 board whose U30 already holds a finished installation boots it.
      if (g.card.installer && b.isZN2 && HasGNetInstallMarker(g.chips[GNET_U30].data))
        g.jp1Fitted = false;
      return true;
    },
  .after_install =
    [](BoardState& b, Error*) {
      // Attached last and unable to fail, so it needs no entry in StartedBoards.
      TaitoGNetComm::Attach(b.gnet->communicationBoard);
      return true;
    },
  .facts =
    [](const BoardState& b) {
      const GNetCard& card = b.gnet->card;
      return fmt::format("cpu='{}' pccard='{}' cis={}B identify={}B blocks={} jp1={}",
                         b.isZN2 ? "ZN2 148%" : "ZN1 100%", card.disk.GetPath(), card.cis.size(),
                         card.identify.size(), card.disk.GetBlockCount(), b.gnet->jp1Fitted ? "fitted" : "removed");
    },
  .summary_level = LOGLEVEL::Info,
};

} // namespace

// The reference follows later replacements. A caller that wants to restore the table must copy it,
// or keep the value the set function returns.
const DaughterboardEntryPoints& GetDaughterboardEntryPoints()
{
  return s_state.entry_points;
}

// The old table comes back by value, so passing it in again restores the earlier state. Boards
// already running are not touched, and their later stops go to the new table.
DaughterboardEntryPoints SetDaughterboardEntryPoints(const DaughterboardEntryPoints& entry_points)
{
  return std::exchange(s_state.entry_points, entry_points);
}

// Each public function just binds a content type to a maker's table and moves its content on.
// InitializeAtlus and InitializeTaitoFX1A take the same type, so the table named here is what
// separates them.
#define SONY_ZN_SET_UP(name, record, maker)                                                                         \
  bool name(const BIOS::Image& bios, record content, std::string_view persistence_directory, Error* error)          \
  {                                                                                                                 \
    return SetUp(maker, bios, std::move(content), persistence_directory, error);                                    \
  }
SONY_ZN_SET_UP(InitializeCapcom, CapcomContent, CAPCOM)
SONY_ZN_SET_UP(InitializeVideoSystem, VideoSystemContent, VIDEO_SYSTEM)
SONY_ZN_SET_UP(InitializeAtlus, AtlusContent, ATLUS)
SONY_ZN_SET_UP(InitializeEightingRaizing, EightingRaizingContent, EIGHTING_RAIZING)
SONY_ZN_SET_UP(InitializeBustAMove2, BustAMove2Content, BUST_A_MOVE_2)
SONY_ZN_SET_UP(InitializeTimeWarner, HardDiskContent, TIME_WARNER)
SONY_ZN_SET_UP(InitializeAcclaim, AcclaimContent, ACCLAIM)
SONY_ZN_SET_UP(InitializeTaitoFX1A, AtlusContent, TAITO_FX1A)
SONY_ZN_SET_UP(InitializeTaitoFX1B, TaitoFX1BContent, TAITO_FX1B)
SONY_ZN_SET_UP(InitializeTecmoTPS, TecmoTPSContent, TECMO_TPS)
SONY_ZN_SET_UP(InitializeTaitoGNet, TaitoGNetContent, TAITO_GNET)
#undef SONY_ZN_SET_UP

} // namespace SonyZN
