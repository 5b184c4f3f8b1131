// The benchmarks' achievements game: 200 achievements of five conditions each (1,000 in all) of
// mixed widths spread over a 2 MiB memory array; none holds on zeroed memory.
#pragma once

#include "support/fake_achievements_server.h"

#include <fmt/format.h>

#include <string>

namespace AchievementsBench {

inline constexpr u32 ACHIEVEMENT_COUNT = 200;
inline constexpr u32 CONDITIONS_PER_ACHIEVEMENT = 5;
inline constexpr u32 MEMORY_SIZE = 2 * 1024 * 1024;
inline constexpr const char* HASH = "0123456789abcdef0123456789abcdef";
inline constexpr const char* TOKEN = "token";

inline std::string Definition(u32 index)
{
  std::string text;
  const char* prefixes[] = {"0xH", "0x ", "0xX", "0xH", "0x "};
  for (u32 c = 0; c < CONDITIONS_PER_ACHIEVEMENT; c++)
  {
    const u32 address = ((index * CONDITIONS_PER_ACHIEVEMENT + c) * 2087u) % (MEMORY_SIZE - 4);
    text += fmt::format("{}{}{:06x}=1", c ? "_" : "", prefixes[c], address);
  }
  return text;
}

// The user "bench" and the game, served for HASH.
inline void AddBenchGame(TestSupport::FakeAchievementsServer& server)
{
  TestSupport::FakeAchievementsServer::UserDef user;
  user.token = TOKEN;
  server.AddUser("bench", user);
  TestSupport::FakeAchievementsServer::GameDef game;
  game.id = 1;
  game.title = "Bench";
  for (u32 i = 0; i < ACHIEVEMENT_COUNT; i++)
    game.achievements.push_back({i + 1, fmt::format("A{}", i), Definition(i)});
  server.AddGame(HASH, game);
}

} // namespace AchievementsBench
