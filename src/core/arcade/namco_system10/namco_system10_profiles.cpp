/*
 * Holds the fixed table of known MEM(N) sets and looks a set up in it by name; callers get views
 * or pointers into the constant table, which stay valid for the whole run and must not be freed.
 */
#include "core/arcade/namco_system10/namco_system10.h"

#include <algorithm>
#include <array>

namespace NamcoSystem10 {
namespace {
using enum MemNExpansion;
// The count is part of the type: a new row needs 34 raised, and a count above the rows given would
// add default rows at the end.
constexpr std::array<MemNProfile, 34> s_memn_profiles = {{
  {"ns10_ballpom", None, 3},  {"ns10_chocovdr", None, 0},  {"ns10_gahaha", None, 1},    {"ns10_gahaha2", None, 1},
  {"ns10_gamshara", None, 0}, {"ns10_gegemdb", None, 3},   {"ns10_gjspace", None, 0},   {"ns10_kd2001", None, 1},
  {"ns10_keroro", None, 3},   {"ns10_knpuzzle", None, 0},  {"ns10_konotako", None, 0},  {"ns10_medalnt", None, 4},
  {"ns10_medalnt2", None, 4}, {"ns10_mrdrilrg", None, 0},  {"ns10_nflclsfb", None, 1},  {"ns10_pacmball", None, 3},
  {"ns10_panikuru", None, 0}, {"ns10_ptblank3", None, 2},  {"ns10_puzzball", None, 3},  {"ns10_sekaikh", None, 3},
  {"ns10_slotouji", None, 3}, {"ns10_startrgn", None, 0},  {"ns10_sugorotic", None, 3}, {"ns10_taiko2", None, 1},
  {"ns10_taiko3", None, 1},   {"ns10_taiko4", None, 1},    {"ns10_taiko5", None, 1},    {"ns10_taiko6", None, 1},
  {"ns10_taikort", None, 1},  {"ns10_g13jnr", MemP3, 0},   {"ns10_nicetsuk", MemP3, 0}, {"ns10_squizchs", MemP3, 0},
  {"ns10_ippo", MemIO, 0},    {"ns10_ippo2", MemIO, 0},
}};
} // namespace

std::span<const MemNProfile> GetMemNProfiles()
{
  return s_memn_profiles;
}

// A linear search for the exact, case-sensitive name: "ns10_taiko2" finds its row, while
// "ns10_taiko" matches none and gives null.
const MemNProfile* FindMemNProfile(std::string_view name)
{
  const auto it = std::find_if(s_memn_profiles.begin(), s_memn_profiles.end(),
                               [name](const MemNProfile& row) { return row.name == name; });
  return (it != s_memn_profiles.end()) ? &*it : nullptr;
}

} // namespace NamcoSystem10
