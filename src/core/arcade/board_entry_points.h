// The board functions the machine handlers call, gathered in one table. The defaults are the boards'
// own functions; tests put doubles in their place.
#pragma once

#include "core/arcade/konami/konami.h"
#include "core/arcade/namco_system10/namco_system10.h"
#include "core/arcade/namco_system11/namco_system11.h"
#include "core/arcade/namco_system12/namco_system12.h"
#include "core/arcade/sony_zn/sony_zn.h"
#include "core/bios.h"

namespace Arcade {

// Declares a pointer whose type is taken from the function itself, so a changed signature carries
// over to the table and a double that no longer matches fails to compile. The function must not be
// overloaded, because decltype(&function) would then be ambiguous.
#define BOARD_ENTRY(member, function) decltype(&function) member = &function

// A default-constructed table points at the boards' own functions, with no null entries. To swap
// one function, copy the table, change that member and pass the copy to SetBoardEntryPoints;
// passing back the table it returned undoes the change. The default initialisers take the address
// of each function, so a program that builds a default table must link them all, even those it
// never calls.
struct BoardEntryPoints
{
  struct SonyZNEntries
  {
    // The ZN content loaders pair by name with an initialize entry: load_capcom_content goes with
    // initialize_capcom. The entries for board state, NVRAM and save states are shared by the
    // whole group.
    BOARD_ENTRY(get_board_state, SonyZN::GetBoardState);
    BOARD_ENTRY(load_bios, SonyZN::LoadBIOS);
    BOARD_ENTRY(load_capcom_content, SonyZN::LoadCapcomContent);
    BOARD_ENTRY(load_video_system_content, SonyZN::LoadVideoSystemContent);
    BOARD_ENTRY(load_atlus_content, SonyZN::LoadAtlusContent);
    BOARD_ENTRY(load_eighting_raizing_content, SonyZN::LoadEightingRaizingContent);
    BOARD_ENTRY(load_bust_a_move_2_content, SonyZN::LoadBustAMove2Content);
    BOARD_ENTRY(load_time_warner_content, SonyZN::LoadTimeWarnerContent);
    BOARD_ENTRY(load_acclaim_content, SonyZN::LoadAcclaimContent);
    BOARD_ENTRY(load_taito_fx1a_content, SonyZN::LoadTaitoFX1AContent);
    BOARD_ENTRY(load_taito_fx1b_content, SonyZN::LoadTaitoFX1BContent);
    BOARD_ENTRY(load_tecmo_tps_content, SonyZN::LoadTecmoTPSContent);
    // G-Net is the exception to the pairing: its content entry validates instead of loading, and
    // its partner is initialize_taito_gnet.
    BOARD_ENTRY(validate_taito_gnet_content, SonyZN::ValidateTaitoGNetContent);
    BOARD_ENTRY(initialize_capcom, SonyZN::InitializeCapcom);
    BOARD_ENTRY(initialize_video_system, SonyZN::InitializeVideoSystem);
    BOARD_ENTRY(initialize_atlus, SonyZN::InitializeAtlus);
    BOARD_ENTRY(initialize_eighting_raizing, SonyZN::InitializeEightingRaizing);
    BOARD_ENTRY(initialize_bust_a_move_2, SonyZN::InitializeBustAMove2);
    BOARD_ENTRY(initialize_time_warner, SonyZN::InitializeTimeWarner);
    BOARD_ENTRY(initialize_acclaim, SonyZN::InitializeAcclaim);
    BOARD_ENTRY(initialize_taito_fx1a, SonyZN::InitializeTaitoFX1A);
    BOARD_ENTRY(initialize_taito_fx1b, SonyZN::InitializeTaitoFX1B);
    BOARD_ENTRY(initialize_tecmo_tps, SonyZN::InitializeTecmoTPS);
    BOARD_ENTRY(initialize_taito_gnet, SonyZN::InitializeTaitoGNet);
    BOARD_ENTRY(get_nvram_regions, SonyZN::GetNVRAMRegions);
    BOARD_ENTRY(do_state, SonyZN::DoState);
    BOARD_ENTRY(check_loaded_state, SonyZN::CheckLoadedState);
  } sony_zn;

  // The MEM(M) and MEM(N) variants differ only in their load and initialize entries; the remaining
  // ones serve both, so those functions have to cope with either variant.
  struct NamcoSystem10Entries
  {
    BOARD_ENTRY(load_mem_m_content, NamcoSystem10::LoadMemMContent);
    BOARD_ENTRY(load_mem_n_content, NamcoSystem10::LoadMemNContent);
    BOARD_ENTRY(initialize_mem_m, NamcoSystem10::InitializeMemM);
    BOARD_ENTRY(initialize_mem_n, NamcoSystem10::InitializeMemN);
    BOARD_ENTRY(get_state_size_facts, NamcoSystem10::GetStateSizeFacts);
    BOARD_ENTRY(get_nvram_regions, NamcoSystem10::GetNVRAMRegions);
    BOARD_ENTRY(can_save_state, NamcoSystem10::CanSaveState);
    BOARD_ENTRY(defer_state_save, NamcoSystem10::DeferStateSave);
    BOARD_ENTRY(format_hardware_info, NamcoSystem10::FormatHardwareInfo);
    BOARD_ENTRY(do_state, NamcoSystem10::DoState);
  } namco_system10;

  struct NamcoSystem11Entries
  {
    BOARD_ENTRY(load_roms, NamcoSystem11::LoadROMs);
    BOARD_ENTRY(initialize, NamcoSystem11::Initialize);
    // System 11 hands out its AT28C16 component here, where the ZN, System 10 and System 12 groups
    // have get_nvram_regions.
    BOARD_ENTRY(get_at28c16_component, NamcoSystem11::GetAT28C16Component);
    BOARD_ENTRY(do_state, NamcoSystem11::DoState);
  } namco_system11;

  struct NamcoSystem12Entries
  {
    BOARD_ENTRY(load_roms, NamcoSystem12::LoadROMs);
    BOARD_ENTRY(initialize, NamcoSystem12::Initialize);
    BOARD_ENTRY(get_nvram_regions, NamcoSystem12::GetNVRAMRegions);
    // System 10 has the same save-state pair, can_save_state and defer_state_save; the other
    // groups offer do_state without them.
    BOARD_ENTRY(can_save_state, NamcoSystem12::CanSaveState);
    BOARD_ENTRY(defer_state_save, NamcoSystem12::DeferStateSave);
    BOARD_ENTRY(format_hardware_info, NamcoSystem12::FormatHardwareInfo);
    BOARD_ENTRY(do_state, NamcoSystem12::DoState);
  } namco_system12;

  // Two boards share this group, so the members carry gv or gq in their names. Their BIOS loaders
  // come from the BIOS namespace, not from Konami.
  struct KonamiEntries
  {
    BOARD_ENTRY(load_gv_bios, BIOS::LoadKonamiGVBIOS);
    BOARD_ENTRY(load_gq_bios, BIOS::LoadKonamiGQBIOS);
    // For both boards the content entry is the function that ensures the game definitions are
    // initialized.
    BOARD_ENTRY(load_gv_content, Konami::EnsureGVGameDefinitionsInitialized);
    BOARD_ENTRY(load_gq_content, Konami::EnsureGQGameDefinitionsInitialized);
    BOARD_ENTRY(initialize_gv, Konami::InitializeGV);
    BOARD_ENTRY(initialize_gq, Konami::InitializeGQ);
    BOARD_ENTRY(get_gv_nvram_regions, Konami::GetGVNVRAMRegions);
    BOARD_ENTRY(get_gq_eeprom_component, Konami::GetGQEEPROMComponent);
    BOARD_ENTRY(get_gq_hard_disk_path, Konami::GetGQHardDiskPath);
    BOARD_ENTRY(do_gv_state, Konami::DoGVState);
    BOARD_ENTRY(do_gq_state, Konami::DoGQState);
    // Only GQ and the ZN group have a separate check for a loaded state; GV has do_gv_state alone.
    BOARD_ENTRY(check_loaded_gq_state, Konami::CheckLoadedGQState);
  } konami;
};

#undef BOARD_ENTRY

// The table the handlers call through.
const BoardEntryPoints& GetBoardEntryPoints();
// Replaces the table (tests); returns the one it replaced.
BoardEntryPoints SetBoardEntryPoints(const BoardEntryPoints& entry_points);

} // namespace Arcade
