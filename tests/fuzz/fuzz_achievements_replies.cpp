// What the network hands the achievements client: a sequence of replies (login, game id, patch data,
// session, unlocks, awards, leaderboard entries and scoreboards, pings, server errors) fed through the
// real client with the HTTP layer replaced by a queue. Each input starts from a fresh client, so nothing
// carries over from one input to the next.
//
// An input is a list of records: one byte, a little-endian u16 length, then that many body bytes. While a
// request waits, the next record answers the oldest one (the byte picks the HTTP status); otherwise the
// byte picks the client's next step (log in, load the game, run a frame over guest memory taken from the
// body, idle past the ping and retry times, fetch leaderboard entries, save and restore progress, lists).
// With VORLAX_FUZZ_SEED_DIR set, sessions against the fake service are recorded there as seeds first.
#include "core/achievements/achievements_client.h"

#include "common/file_system.h"
#include "support/fake_achievements_server.h"

#include <fmt/format.h>

#include <rcheevos/rc_api_request.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using Server = TestSupport::FakeAchievementsServer;

constexpr const char* HASH = "0123456789abcdef0123456789abcdef";
constexpr size_t MEMORY_SIZE = 0x100;
constexpr int STATUSES[] = {200, 200, 200, 401, 500, 404, RCClient::SERVER_RESPONSE_CLIENT_ERROR,
                            RCClient::SERVER_RESPONSE_RETRYABLE_CLIENT_ERROR};

struct PendingRequest
{
  std::string form;
  bool post;
  RCClient::ServerCallback callback;
  void* callback_data;
};

// One input's session: the client, its guest memory, its clock and the requests it has made.
struct Session
{
  std::array<u8, MEMORY_SIZE> memory = {};
  std::deque<PendingRequest> pending;
  u64 now_ms = 1000;
};

Session* s_session = nullptr;

u32 ReadMemory(u32 address, u8* buffer, u32 num_bytes, RCClient::Client*)
{
  if (address + u64{num_bytes} > MEMORY_SIZE)
    return 0;
  std::memcpy(buffer, &s_session->memory[address], num_bytes);
  return num_bytes;
}

void ServerCall(const rc_api_request_t* request, RCClient::ServerCallback callback, void* callback_data,
                RCClient::Client*)
{
  // The request must be whole and readable: a request built from uninitialised memory fails here.
  std::string form(Server::RequestForm(request));
  const size_t url_length = std::strlen(request->url);
  asm volatile("" : : "r"(url_length));
  s_session->pending.push_back({std::move(form), request->post_data != nullptr, callback, callback_data});
}

void Answer(int status, const char* body, size_t length)
{
  PendingRequest request = std::move(s_session->pending.front());
  s_session->pending.pop_front();
  const RCClient::ServerResponse response = {body, length, status};
  request.callback(&response, request.callback_data);
}

void CancelPending()
{
  while (!s_session->pending.empty())
    Answer(RCClient::SERVER_RESPONSE_CLIENT_ERROR, nullptr, 0);
}

void LoadCallback(int, const char*, RCClient::Client*, void*) {}

void EntriesCallback(int, const char*, RCClient::LeaderboardEntryList* list, RCClient::Client*, void*)
{
  RCClient::DestroyLeaderboardEntryList(list);
}

void EventHandler(const RCClient::Event* event, RCClient::Client*)
{
  // Every text an event carries is read, as the overlays do.
  size_t sink = 0;
  if (event->achievement)
    sink += std::strlen(event->achievement->title) + std::strlen(event->achievement->description);
  if (event->leaderboard)
    sink += std::strlen(event->leaderboard->title) + std::strlen(event->leaderboard->tracker_value);
  if (event->server_error)
    sink += std::strlen(event->server_error->error_message) + std::strlen(event->server_error->api);
  if (event->leaderboard_scoreboard)
  {
    for (u32 i = 0; i < event->leaderboard_scoreboard->num_top_entries; i++)
      sink += std::strlen(event->leaderboard_scoreboard->top_entries[i].username);
  }
  asm volatile("" : : "r"(sink));
}

void Step(RCClient::Client* client, u8 action, const u8* body, size_t length)
{
  switch (action % 8)
  {
    case 0:
      RCClient::BeginLoginWithToken(client, "fuzz", "token", &LoadCallback, nullptr);
      break;
    case 1:
      RCClient::BeginLoginWithPassword(client, "fuzz", "password", &LoadCallback, nullptr);
      break;
    case 2:
      RCClient::BeginLoadGame(client, HASH, &LoadCallback, nullptr);
      break;
    case 3:
    case 4:
    {
      std::memcpy(s_session->memory.data(), body, std::min(length, MEMORY_SIZE));
      RCClient::DoFrame(client);
      char rich_presence[512];
      RCClient::GetRichPresenceMessage(client, rich_presence, sizeof(rich_presence));
      break;
    }
    case 5:
      s_session->now_ms += 130 * 1000;
      RCClient::Idle(client);
      break;
    case 6:
    {
      RCClient::LeaderboardList* list = RCClient::CreateLeaderboardList(client);
      if (list && !list->buckets.empty() && !list->buckets[0].leaderboards.empty())
      {
        const u32 id = list->buckets[0].leaderboards[0]->id;
        if (action & 0x80)
          RCClient::BeginFetchLeaderboardEntriesAroundUser(client, id, 10, &EntriesCallback, nullptr);
        else
          RCClient::BeginFetchLeaderboardEntries(client, id, 1, 10, &EntriesCallback, nullptr);
      }
      RCClient::DestroyLeaderboardList(list);
      RCClient::DestroyAchievementList(
        RCClient::CreateAchievementList(client, RCClient::ACHIEVEMENT_CATEGORY_CORE_AND_UNOFFICIAL, action & 1));
      break;
    }
    case 7:
    {
      std::vector<u8> block(RCClient::ProgressSize(client));
      if (RCClient::SerializeProgressSized(client, block.data(), block.size()) == RCClient::RESULT_OK)
        RCClient::DeserializeProgressSized(client, block.data(), block.size());
      RCClient::SetHardcoreEnabled(client, (action & 0x80) != 0);
      break;
    }
  }
}

RCClient::Client* CreateClient()
{
  RCClient::Client* client = RCClient::Create(&ReadMemory, &ServerCall);
  RCClient::SetEventHandler(client, &EventHandler);
  RCClient::SetTimeSource(client, [] { return s_session->now_ms; });
  RCClient::SetUnofficialEnabled(client, true);
  return client;
}

void Run(const u8* data, size_t size)
{
  Session session;
  s_session = &session;
  RCClient::Client* client = CreateClient();
  RCClient::BeginLoginWithToken(client, "fuzz", "token", &LoadCallback, nullptr);
  size_t pos = 0;
  while (pos + 3 <= size)
  {
    const u8 op = data[pos];
    const size_t length = std::min<size_t>(data[pos + 1] | (data[pos + 2] << 8), size - pos - 3);
    const char* body = reinterpret_cast<const char*>(&data[pos + 3]);
    pos += 3 + length;
    if (!session.pending.empty())
      Answer(STATUSES[op % std::size(STATUSES)], body, length);
    else
      Step(client, op, reinterpret_cast<const u8*>(body), length);
  }
  // The client goes with requests still waiting; as the downloader does, their calls end cancelled.
  RCClient::Destroy(client);
  CancelPending();
  s_session = nullptr;
}

// Seeds: scripted sessions answered by the fake service, each reply written as a record.
void Record(std::string* out, u8 op, std::string_view body)
{
  out->push_back(static_cast<char>(op));
  out->push_back(static_cast<char>(body.size() & 0xFF));
  out->push_back(static_cast<char>(body.size() >> 8));
  out->append(body);
}

void Act(RCClient::Client* client, std::string* out, u8 op, std::string_view body = {})
{
  Record(out, op, body);
  Step(client, op, reinterpret_cast<const u8*>(body.data()), body.size());
}

void AnswerFromServer(Server& server, std::string* out)
{
  while (!s_session->pending.empty())
  {
    const Server::Reply reply = server.Answer(s_session->pending.front().form, s_session->pending.front().post);
    const int status = reply.status == 0 ? 500 : reply.status;
    u8 op = 0;
    for (u8 i = 0; i < std::size(STATUSES); i++)
    {
      if (STATUSES[i] == status)
      {
        op = i;
        break;
      }
    }
    Record(out, op, reply.body);
    Answer(status, reply.body.data(), reply.body.size());
  }
}

// The fake service's tables for the seeds: a game with achievements (one unofficial), a leaderboard and
// rich presence.
void FillServer(Server& server)
{
  Server::UserDef user;
  user.token = "token";
  user.password = "password";
  server.AddUser("fuzz", user);
  Server::GameDef game;
  game.id = 1;
  game.title = "Fuzz";
  game.rich_presence = "Lookup:Stage\n0=A\n1=B\n\nDisplay:\n?0xH0010=1?Boss\nAt @Stage(0xH0013) @Score(0xH0014*2_0xH0015)\n";
  game.achievements = {{1, "First", "0xH0001=1"}, {2, "Second", "0xH0002=1.2."}, {3, "Test", "0xH0003=1", 5, 5}};
  game.leaderboards = {{9, "Race", "STA:0xH0020=1::CAN:0xH0020=2::SUB:0xH0020=3::VAL:0xH0022*2_0xH0023", "SCORE"}};
  server.AddGame(HASH, game);
  server.SetLeaderboardEntries(9, {{"fuzz", 10, 1}, {"other", 5, 2}});
}

void WriteSeeds(const std::string& folder)
{
  auto frame = [](RCClient::Client* client, std::string* out, std::initializer_list<std::pair<u32, u8>> bytes) {
    std::string memory(MEMORY_SIZE, '\0');
    for (const auto& [address, value] : bytes)
      memory[address] = static_cast<char>(value);
    Act(client, out, 3, memory);
  };

  for (int variant = 0; variant < 3; variant++)
  {
    Server server;
    FillServer(server);
    Session session;
    s_session = &session;
    RCClient::Client* client = CreateClient();
    std::string out;
    if (variant == 2)
      server.FailNext("login", Server::Failure::ApiFailure);
    RCClient::BeginLoginWithToken(client, "fuzz", "token", &LoadCallback, nullptr);
    AnswerFromServer(server, &out);
    if (variant == 2)
    {
      Act(client, &out, 1);
      AnswerFromServer(server, &out);
    }
    Act(client, &out, 2);
    AnswerFromServer(server, &out);
    frame(client, &out, {});
    frame(client, &out, {{0x10, 1}, {0x13, 1}, {0x20, 1}, {0x22, 7}});
    frame(client, &out, {{0x01, 1}, {0x02, 1}, {0x20, 1}, {0x22, 8}});
    if (variant == 1)
      server.FailNext("awardachievement", Server::Failure::Status500);
    AnswerFromServer(server, &out);
    frame(client, &out, {{0x02, 1}, {0x03, 1}, {0x20, 3}});
    AnswerFromServer(server, &out);
    Act(client, &out, 5);
    AnswerFromServer(server, &out);
    Act(client, &out, static_cast<u8>(6 | (variant << 7)));
    AnswerFromServer(server, &out);
    Act(client, &out, 7);
    RCClient::Destroy(client);
    CancelPending();
    s_session = nullptr;
    FileSystem::WriteBinaryFile(fmt::format("{}/session_{}", folder, variant).c_str(), out.data(), out.size(), nullptr);
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  if (const char* folder = std::getenv("VORLAX_FUZZ_SEED_DIR"))
    WriteSeeds(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
  Run(data, size);
  return 0;
}
