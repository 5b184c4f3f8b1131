// The cheat tests' game: set "cheattest", a clone of "cheatbase", with its database lookups and a
// cheat file of every kind of cheat over the RAM of a tiny game (tests/core/cheats/guest/cheat_game.s).
#pragma once

#include "core/arcade_database.h"

#include "common/types.h"

#include <optional>
#include <string_view>

namespace TestSupport {

// Physical RAM offsets the cheats write.
inline constexpr u32 CHEAT_GAME_LIVES = 0x100F0;
inline constexpr u32 CHEAT_GAME_LEVEL = 0x100F1;
inline constexpr u32 CHEAT_GAME_BOMBS = 0x100F2;
inline constexpr u32 CHEAT_GAME_CREDITS = 0x100F3;

// The scripts address RAM through its 0x80000000 mirror, so 800100f0 is CHEAT_GAME_LIVES. The
// addresses are literals: moving a byte means changing both the constant and this text.
inline constexpr const char* CHEAT_GAME_CHEATS = R"(<mamecheat version="1">
  <cheat desc="Infinite lives">
    <script state="run"><action>maincpu.pb@800100f0 = 9</action></script>
    <script state="off"><action>maincpu.pb@800100f0 = 3</action></script>
  </cheat>
  <cheat desc="Level">
    <comment>Pick a level</comment>
    <parameter min="0x01" max="0x0C" step="0x0A"/>
    <script state="run"><action>temp0 = 0</action></script>
    <script state="change"><action>maincpu.pb@800100f1 = param</action></script>
  </cheat>
  <cheat desc="Bomb"><script state="on"><action>maincpu.pb@800100f2 = maincpu.pb@800100f2 + 1</action></script></cheat>
  <cheat desc="Credits">
    <parameter><item value="$10">Ten</item><item value="$20">Twenty</item></parameter>
    <script state="change"><action>maincpu.pb@800100f3 = param</action></script>
  </cheat>
  <cheat desc="Score">
    <script state="run">
      <output format="Lives %d" line="1" align="center"><argument>maincpu.pb@800100f0</argument></output>
      <output format="%999999999d"><argument>1</argument></output>
      <output format="%.999999999x"><argument>1</argument></output>
    </script>
  </cheat>
  <cheat desc="Broken"><script state="run"><action>maincpu.pb@0 = )</action></script></cheat>
  <cheat desc="Routine returns 7"><script state="run"><action>maincpu.pb@80020004 = 7</action></script></cheat>
</mamecheat>
)";

// Indices of the cheats in that file.
enum CheatGameCheat : u32
{
  // Counted from 0 in the order of the cheat elements above. A cheat inserted in the text needs
  // its enumerator at the same position, or the later names select the wrong cheat.
  INFINITE_LIVES,
  LEVEL_CHEAT,
  BOMB,
  CREDITS_CHEAT,
  SCORE,
  BROKEN,
  PATCH_ROUTINE,
  // Must stay last: PATCH_ROUTINE is 6, so this is 7, the number of cheat elements.
  CHEAT_GAME_CHEAT_COUNT,
};

// Holds no state: its functions are static, so Describe and Defaults can be installed as plain
// function pointers without an object.
struct CheatTestGame
{
  static ArcadeDatabase::GameEntry MakeEntry()
  {
    // The id and parent must agree with the names in Defaults. Fields not set here keep their
    // default-constructed values.
    ArcadeDatabase::GameEntry game;
    game.id = "cheattest";
    game.title = "Cheat Test";
    game.parent = "cheatbase";
    return game;
  }

  static ArcadeDatabase::GameName Describe(const ArcadeDatabase::GameEntry& game) { return {game.id, game.title}; }

  static std::optional<ArcadeDatabase::GameDefaults> Defaults(std::string_view set_name)
  {
    // The match is exact, so the parent's own name, "cheatbase", gets nullopt like an unknown set.
    if (set_name != "cheattest")
      return std::nullopt;
    ArcadeDatabase::GameDefaults defaults;
    defaults.set_name = "cheattest";
    defaults.parent_set_name = "cheatbase";
    return defaults;
  }

  static void InstallLookups()
  {
    // Lookups go by position; the first three are left null.
    ArcadeDatabase::InstallBootLookups({nullptr, nullptr, nullptr, &Describe, &Defaults});
  }
};

} // namespace TestSupport
