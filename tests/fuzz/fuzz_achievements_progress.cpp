// Arbitrary progress blocks for the achievements client's sized reader, over a loaded game whose
// definitions use every part of the block (memory references, hit counts, alternatives, operand states,
// a leaderboard and rich presence). Whatever the block holds, nothing outside it may be read. With
// VORLAX_FUZZ_SEED_DIR set, the blocks of the game at a few points of play are written there first.
#include "core/achievements/achievements_client.h"

#include "common/file_system.h"
#include "support/fake_achievements_server.h"

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Server = TestSupport::FakeAchievementsServer;

constexpr const char* HASH = "0123456789abcdef0123456789abcdef";

std::array<u8, 0x100> s_memory = {};

u32 ReadMemory(u32 address, u8* buffer, u32 num_bytes, RCClient::Client*)
{
  if (address + u64{num_bytes} > s_memory.size())
    return 0;
  std::memcpy(buffer, &s_memory[address], num_bytes);
  return num_bytes;
}

struct Fixture
{
  Server server;
  RCClient::Client* client = nullptr;

  Fixture()
  {
    Server::UserDef user;
    user.token = "token";
    server.AddUser("fuzz", user);
    Server::GameDef game;
    game.id = 1;
    game.title = "Fuzz";
    game.rich_presence = "Lookup:Stage\n0=A\n1=B\n\nDisplay:\n?0xH0010=1?Boss\n?0xH0011=2_0xH0012=3?Two\nAt @Stage(0xH0013)\n";
    game.achievements = {
      {1, "Hits", "0xH0001=1.10._0xH0002>d0xH0002"},
      {2, "Alternatives", "0xH0003=1SA:0xH0004=1.3._R:0xH0005=1S0xH0006=2.2."},
      {3, "Sources", "A:0xH0007_B:0x 0008_0xH0009=5.4._P:0xH000a=1"},
      {4, "Measured", "M:0xH000b=8_Q:0xH000c=1"},
    };
    game.leaderboards = {
      {9, "Race", "STA:0xH0020=1_0xH0021>d0xH0021::CAN:0xH0020=2::SUB:0xH0020=3::VAL:0xH0022*2_0xH0023", "SCORE"},
    };
    server.AddGame(HASH, game);

    client = RCClient::Create(&ReadMemory, &Server::DirectCall);
    RCClient::SetUserdata(client, &server);
    RCClient::SetHardcoreEnabled(client, true);
    RCClient::BeginLoginWithToken(client, "fuzz", "token", nullptr, nullptr);
    RCClient::BeginLoadGame(client, HASH, nullptr, nullptr);
    if (!RCClient::IsGameLoaded(client))
      std::abort();
  }
};

Fixture& GetFixture()
{
  static Fixture* fixture = new Fixture();
  return *fixture;
}

void WriteSeeds(const std::string& folder)
{
  Fixture& f = GetFixture();
  for (int step = 0; step < 4; step++)
  {
    for (u32 i = 0; i < 0x30; i++)
      s_memory[i] = static_cast<u8>((i * (step + 3)) & 3);
    RCClient::DoFrame(f.client);
    std::vector<u8> block(RCClient::ProgressSize(f.client));
    RCClient::SerializeProgressSized(f.client, block.data(), block.size());
    FileSystem::WriteBinaryFile(fmt::format("{}/block{}", folder, step).c_str(), block.data(), block.size(), nullptr);
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  GetFixture();
  if (const char* folder = std::getenv("VORLAX_FUZZ_SEED_DIR"); folder && *folder)
    WriteSeeds(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // An exact copy: the sanitizer then sees any read past the block.
  std::unique_ptr<u8[]> block(new u8[size ? size : 1]);
  std::memcpy(block.get(), data, size);
  Fixture& f = GetFixture();
  RCClient::DeserializeProgressSized(f.client, block.get(), size);
  RCClient::DoFrame(f.client);
  return 0;
}
