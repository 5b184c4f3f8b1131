#include "board_doubles.h"

#include "core/bios.h"

#include "common/error.h"

#include <algorithm>
#include <type_traits>

namespace ArcadeTest {
namespace {

struct DoubleState
{
  std::vector<std::string> calls;
  // Names in the "group.member" form that the DOUBLE macro builds.
  std::set<std::string> failing;
  u64 bios_size = 0;
  std::string folder;
  // Borrowed address, good for comparing only: the image it pointed into may be gone by the time a
  // test asks.
  const u8* content_data = nullptr;
  // Handed out by address to callers of `get_board_state`, so it has to outlive the call.
  SonyZN::BoardState zn_board = {};
  NamcoSystem10::StateSizeFacts system10 = {};
};
// Static because the doubles are plain function pointers and have no object to carry state in.
DoubleState s_doubles;

// Lets a string literal be a template argument, so that each entry point gets its own `Double` and
// knows its own name.
template<size_t N>
struct Name
{
  char text[N];
  // N counts the closing NUL: "sony_zn.do_state" gives N = 17, and `View` returns the 16
  // characters before it.
  constexpr Name(const char (&value)[N]) { std::copy_n(value, N, text); }
  std::string_view View() const { return {text, N - 1}; }
};

// The first image of a record, which the loader doubles fill and the set-up doubles report.
template<typename Record>
std::vector<u8>* FirstImage(Record& record)
{
  // The first member that exists wins, so the order matters for a record with several of them. A
  // record with none of them yields null.
  if constexpr (requires { record.bankedRom; })
    return &record.bankedRom;
  else if constexpr (requires { record.banked_rom; })
    return &record.banked_rom;
  else if constexpr (requires { record.programRom; })
    return &record.programRom;
  else if constexpr (requires { record.program_flash; })
    return &record.program_flash;
  else if constexpr (requires { record.u30Image; })
    return &record.u30Image;
  else if constexpr (requires { record.sound_program; })
    return &record.sound_program;
  else if constexpr (requires { record.nand_images; })
    return record.nand_images.empty() ? nullptr : &record.nand_images.front();
  else
    return nullptr;
}

// Builds what a successful loader returns. `game` is null when the entry point takes no game
// entry; the System 12 branch reads it untested, so a loader of that record has to take one.
template<typename Record>
Record MakeRecord(const ArcadeDatabase::GameEntry* game)
{
  Record record{};
  // Must come before `FirstImage`, which returns null while `nand_images` is empty.
  if constexpr (requires { record.nand_images; })
    record.nand_images.resize(1);
  if (std::vector<u8>* image = FirstImage(record))
    image->assign(64, 0x5A);
  if constexpr (std::is_same_v<Record, SonyZN::CapcomContent>)
    record.isZN2 = game && game->hardwareProfile == "coh3002c";
  if constexpr (std::is_same_v<Record, Arcade::Namco::System12ROMContent>)
  {
    record.machine_config = game->hardwareProfile;
    // A "machineConfig" property overrides the hardware profile set above; if there are several,
    // the last one counts.
    for (const auto& [key, value] : game->properties)
    {
      if (key == "machineConfig")
        record.machine_config = value;
    }
  }
  // Given the full BIOS size so that `LastBIOSSize` can show the image reached a set-up whole.
  if constexpr (std::is_same_v<Record, BIOS::Image>)
    record.data.assign(BIOS::BIOS_SIZE, 0);
  if constexpr (std::is_same_v<Record, KonamiGVContent>)
    record.chd_path = "gv.chd";
  return record;
}

// Sorts an argument by its type alone: a BIOS image leaves its size, a string view is taken as the
// persistence folder, and any class not excluded below is tried as a content record. A later
// argument of the same sort overwrites the earlier one.
template<typename T>
void Observe(const T& argument)
{
  if constexpr (std::is_same_v<T, BIOS::Image>)
    s_doubles.bios_size = argument.data.size();
  else if constexpr (std::is_same_v<T, std::string_view>)
    s_doubles.folder = argument;
  else if constexpr (std::is_class_v<T> && !std::is_same_v<T, ArcadeDatabase::GameEntry> &&
                     !std::is_same_v<T, ArcadeDatabase::FirmwareEntry> && !std::is_same_v<T, std::string> &&
                     !std::is_same_v<T, StateWrapper> && !std::is_same_v<T, std::vector<Arcade::NVRAMComponent>>)
  {
    // `FirstImage` returns a pointer to a mutable vector, which a const record cannot give.
    // Nothing is written through it.
    T& record = const_cast<T&>(argument);
    if (const std::vector<u8>* image = FirstImage(record))
      s_doubles.content_data = image->data();
  }
}

// Left undefined, so an entry that is not a plain function pointer fails to compile.
template<Name N, typename F>
struct Double;

// Takes the function pointer type apart, so that `Call` has exactly the signature of the entry it
// replaces.
template<Name N, typename R, typename... Args>
struct Double<N, R (*)(Args...)>
{
  static R Call(Args... args)
  {
    const std::string name(N.View());
    // Logged before the outcome is decided, so calls that fail are in the list too.
    s_doubles.calls.push_back(name);
    const bool fail = s_doubles.failing.contains(name);
    Error* error = nullptr;
    const ArcadeDatabase::GameEntry* game = nullptr;
    (
      [&](const auto& argument) {
        using T = std::remove_cvref_t<decltype(argument)>;
        if constexpr (std::is_same_v<T, Error*>)
          error = argument;
        else if constexpr (std::is_same_v<T, ArcadeDatabase::GameEntry>)
          game = &argument;
        else if constexpr (!std::is_pointer_v<T>)
          Observe(argument);
      }(args),
      ...);
    if (fail)
      Error::SetStringView(error, "double failed");

    // Only the bool and optional results can show a failure. The board state, the size facts and
    // the disk path come back the same whether or not the name is set to fail.
    if constexpr (std::is_same_v<R, bool>)
      return !fail;
    else if constexpr (std::is_same_v<R, const SonyZN::BoardState*>)
      return &s_doubles.zn_board;
    else if constexpr (std::is_same_v<R, NamcoSystem10::StateSizeFacts>)
      return s_doubles.system10;
    else if constexpr (std::is_same_v<R, std::string>)
      return "gq.chd";
    else if constexpr (!std::is_void_v<R>)
    {
      if (fail)
        return std::nullopt;
      // Reached by optional results only; `value_type` is the record inside.
      return MakeRecord<typename R::value_type>(game);
    }
  }
};

// Both the name and the signature come from the table: `DOUBLE(sony_zn, load_bios)` is logged as
// "sony_zn.load_bios", the spelling `Fail` needs.
#define DOUBLE(group, member)                                                                                          \
  entries.group.member = &Double<#group "." #member, decltype(entries.group.member)>::Call

// An entry point without a line here keeps what a fresh table holds and is not recorded.
Arcade::BoardEntryPoints MakeDoubles()
{
  Arcade::BoardEntryPoints entries;
  DOUBLE(sony_zn, get_board_state);
  DOUBLE(sony_zn, load_bios);
  DOUBLE(sony_zn, load_capcom_content);
  DOUBLE(sony_zn, load_video_system_content);
  DOUBLE(sony_zn, load_atlus_content);
  DOUBLE(sony_zn, load_eighting_raizing_content);
  DOUBLE(sony_zn, load_bust_a_move_2_content);
  DOUBLE(sony_zn, load_time_warner_content);
  DOUBLE(sony_zn, load_acclaim_content);
  DOUBLE(sony_zn, load_taito_fx1a_content);
  DOUBLE(sony_zn, load_taito_fx1b_content);
  DOUBLE(sony_zn, load_tecmo_tps_content);
  DOUBLE(sony_zn, validate_taito_gnet_content);
  DOUBLE(sony_zn, initialize_capcom);
  DOUBLE(sony_zn, initialize_video_system);
  DOUBLE(sony_zn, initialize_atlus);
  DOUBLE(sony_zn, initialize_eighting_raizing);
  DOUBLE(sony_zn, initialize_bust_a_move_2);
  DOUBLE(sony_zn, initialize_time_warner);
  DOUBLE(sony_zn, initialize_acclaim);
  DOUBLE(sony_zn, initialize_taito_fx1a);
  DOUBLE(sony_zn, initialize_taito_fx1b);
  DOUBLE(sony_zn, initialize_tecmo_tps);
  DOUBLE(sony_zn, initialize_taito_gnet);
  DOUBLE(sony_zn, get_nvram_regions);
  DOUBLE(sony_zn, do_state);
  DOUBLE(namco_system10, load_mem_m_content);
  DOUBLE(namco_system10, load_mem_n_content);
  DOUBLE(namco_system10, initialize_mem_m);
  DOUBLE(namco_system10, initialize_mem_n);
  DOUBLE(namco_system10, get_state_size_facts);
  DOUBLE(namco_system10, get_nvram_regions);
  DOUBLE(namco_system10, can_save_state);
  DOUBLE(namco_system10, defer_state_save);
  DOUBLE(namco_system10, format_hardware_info);
  DOUBLE(namco_system10, do_state);
  DOUBLE(namco_system11, load_roms);
  DOUBLE(namco_system11, initialize);
  DOUBLE(namco_system11, get_at28c16_component);
  DOUBLE(namco_system11, do_state);
  DOUBLE(namco_system12, load_roms);
  DOUBLE(namco_system12, initialize);
  DOUBLE(namco_system12, get_nvram_regions);
  DOUBLE(namco_system12, can_save_state);
  DOUBLE(namco_system12, defer_state_save);
  DOUBLE(namco_system12, format_hardware_info);
  DOUBLE(namco_system12, do_state);
  DOUBLE(konami, load_gv_bios);
  DOUBLE(konami, load_gq_bios);
  DOUBLE(konami, load_gv_content);
  DOUBLE(konami, load_gq_content);
  DOUBLE(konami, initialize_gv);
  DOUBLE(konami, initialize_gq);
  DOUBLE(konami, get_gv_nvram_regions);
  DOUBLE(konami, get_gq_eeprom_component);
  DOUBLE(konami, get_gq_hard_disk_path);
  DOUBLE(konami, do_gv_state);
  DOUBLE(konami, do_gq_state);
  return entries;
}

#undef DOUBLE

Arcade::BoardEntryPoints s_saved_entry_points;

} // namespace

// Clears the record before the doubles go in, so results of an earlier object stay readable until
// the next one is made.
BoardDoubles::BoardDoubles()
{
  s_doubles = DoubleState();
  s_saved_entry_points = Arcade::SetBoardEntryPoints(MakeDoubles());
}

BoardDoubles::~BoardDoubles()
{
  Arcade::SetBoardEntryPoints(s_saved_entry_points);
}

// A mutable reference, so a test can clear the log between steps.
std::vector<std::string>& BoardDoubles::Calls()
{
  return s_doubles.calls;
}

// Counts by name: "konami.load_gv_bios" and "sony_zn.validate_taito_gnet_content" match,
// "sony_zn.do_state" does not. Failed attempts count as well.
size_t BoardDoubles::FileOpenCount()
{
  return static_cast<size_t>(std::count_if(s_doubles.calls.begin(), s_doubles.calls.end(), [](const std::string& call) {
    return call.find(".load_") != std::string::npos || call.find(".validate_") != std::string::npos;
  }));
}

// Names are not checked against the table; a misspelt one is stored and matches no call.
void BoardDoubles::Fail(std::string name)
{
  s_doubles.failing.insert(std::move(name));
}

void BoardDoubles::Succeed(std::string name)
{
  s_doubles.failing.erase(name);
}

// Stays 0 until some double is handed a BIOS image.
u64 BoardDoubles::LastBIOSSize()
{
  return s_doubles.bios_size;
}

std::string BoardDoubles::LastPersistenceFolder()
{
  return s_doubles.folder;
}

const u8* BoardDoubles::LastContentData()
{
  return s_doubles.content_data;
}

// Replaces the whole board state, dropping earlier changes. With false the board is still a G-NET
// one, but neither running nor programming.
void BoardDoubles::SetGNetWaveFlashProgramming(bool programming)
{
  s_doubles.zn_board = SonyZN::BoardState();
  s_doubles.zn_board.running = programming;
  s_doubles.zn_board.boardType = SonyZN::KIND_TAITO_GNET;
  s_doubles.zn_board.gnetWaveFlashProgramming = programming;
}

void BoardDoubles::SetSystem10StateSize(const NamcoSystem10::StateSizeFacts& facts)
{
  s_doubles.system10 = facts;
}

} // namespace ArcadeTest
