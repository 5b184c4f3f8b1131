// Every reply parser of the achievements library, called directly with what a server may send. The first
// byte picks the parser; the rest is the reply, handed over as the text the HTTP layer receives. Each
// parsed reply lives on the stack, as it does in the client, and every text and list in it is read.
//
// With VORLAX_FUZZ_SEED_DIR set, the fake service's answer to each request the client makes (and its
// failures) is written there as a seed for the parser of that request, with hand-made replies for the
// parsers the client never calls.
#include "achievements_fuzz_seeds.h"

#include "support/fake_achievements_server.h"

#include <rcheevos/rc_api_editor.h>
#include <rcheevos/rc_api_info.h>
#include <rcheevos/rc_api_request.h>
#include <rcheevos/rc_api_runtime.h>
#include <rcheevos/rc_api_user.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Server = TestSupport::FakeAchievementsServer;

// FillServer registers its one game under this hash. The known resolve request, the award and the
// leaderboard submission carry the same text, so a change here keeps them in step.
constexpr const char* HASH = "0123456789abcdef0123456789abcdef";

// The values are the input format: Run reduces the first byte of an input to one of them and
// WriteSeed writes one as that byte and into the file name. Inserting or reordering a name makes
// stored inputs reach a different parser, so a new parser belongs just before PARSER_COUNT. Even
// then the modulus grows, and bytes of 17 and above map anew.
enum Parser : uint8_t
{
  LOGIN,
  START_SESSION,
  USER_UNLOCKS,
  RESOLVE_HASH,
  GAME_DATA,
  PING,
  AWARD_ACHIEVEMENT,
  SUBMIT_LBOARD_ENTRY,
  ACHIEVEMENT_INFO,
  LEADERBOARD_INFO,
  GAMES_LIST,
  CODE_NOTES,
  UPDATE_CODE_NOTE,
  UPDATE_ACHIEVEMENT,
  UPDATE_LEADERBOARD,
  BADGE_RANGE,
  ADD_GAME_HASH,
  PARSER_COUNT
};

// It gathers the lengths and numbers read from the replies and is carried on from one input to the
// next. The total means nothing; being unsigned, it may wrap without harm.
size_t s_sink = 0;

// Measuring the length walks the text up to its terminator, so a text without one runs on past its
// end, where the sanitizer can see it.
void Read(const char* text)
{
  // A field may be null when the reply gave no text for it, and strlen takes no null pointer.
  if (text)
    s_sink += std::strlen(text);
}

// This is the part shared by the responses of all the parsers. Parse reads it whether the reply
// was accepted or refused, which is why the visitors below don't touch it.
void Read(const rc_api_response_t& response)
{
  Read(response.error_message);
  Read(response.skipped_entry);
  s_sink += static_cast<size_t>(response.succeeded) + response.num_skipped_entries;
}

// Only Response is named by the caller; the library's process and destroy functions and the
// visitor are deduced from the arguments. Response must have the common part as a member called
// response.
template<typename Response, typename Process, typename Destroy, typename Visit>
void Parse(const char* reply, Process process, Destroy destroy, Visit visit)
{
  // Nothing is initialised here. The common part is read and the whole handed to destroy even
  // after a failed parse, so the process function has to leave both usable for a reply it refuses.
  Response response;
  // The lists and texts of a particular response are visited only after RC_OK. After another
  // result their counts and pointers are not relied on.
  if (process(&response, reply) == RC_OK)
    visit(response);
  // This comes before destroy because the error text may lie in memory that destroy releases.
  // Nothing may keep a pointer from the response beyond this function.
  Read(response.response);
  destroy(&response);
}

void Run(const uint8_t* data, size_t size)
{
  // Without a first byte there is no parser to pick, and data[0] and data + 1 below would lie
  // outside the input.
  if (size == 0)
    return;
  // A copy of exactly the reply and its terminator: a read past it is seen.
  std::vector<char> text(data + 1, data + size);
  // An input of one byte becomes an empty reply, just the terminator. A zero byte within the reply
  // stays in the copy, but the parser gets a plain C string and takes it as the end.
  text.push_back('\0');
  // The pointer is taken after the terminator is added, since push_back may move the buffer.
  const char* reply = text.data();
  // The remainder makes every byte value valid. With 17 parsers, byte 20 gives 20 % 17 = 3, which
  // is RESOLVE_HASH, and byte 255 gives 0, which is LOGIN.
  switch (static_cast<Parser>(data[0] % PARSER_COUNT))
  {
    case LOGIN:
      Parse<rc_api_login_response_t>(reply, rc_api_process_login_response, rc_api_destroy_login_response,
                                     [](const rc_api_login_response_t& r) {
                                       Read(r.username);
                                       Read(r.api_token);
                                       Read(r.display_name);
                                     });
      break;
    case START_SESSION:
      // The empty visitor means that only the common part is read for this reply, by Parse itself.
      // The parsers below with the same visitor work alike.
      Parse<rc_api_start_session_response_t>(reply, rc_api_process_start_session_response,
                                             rc_api_destroy_start_session_response, [](const auto&) {});
      break;
    case USER_UNLOCKS:
      Parse<rc_api_fetch_user_unlocks_response_t>(reply, rc_api_process_fetch_user_unlocks_response,
                                                  rc_api_destroy_fetch_user_unlocks_response,
                                                  [](const rc_api_fetch_user_unlocks_response_t& r) {
                                                    // The bound is the count the parser reported, so a
                                                    // count larger than the list it allocated shows up
                                                    // as a read past it. With a count of zero the
                                                    // pointer is never used.
                                                    for (unsigned i = 0; i < r.num_achievement_ids; i++)
                                                      s_sink += r.achievement_ids[i];
                                                  });
      break;
    case RESOLVE_HASH:
      Parse<rc_api_resolve_hash_response_t>(reply, rc_api_process_resolve_hash_response,
                                            rc_api_destroy_resolve_hash_response,
                                            [](const rc_api_resolve_hash_response_t& r) { s_sink += r.game_id; });
      break;
    case GAME_DATA:
      Parse<rc_api_fetch_game_data_response_t>(
        reply, rc_api_process_fetch_game_data_response, rc_api_destroy_fetch_game_data_response,
        [](const rc_api_fetch_game_data_response_t& r) {
          Read(r.title);
          Read(r.image_name);
          Read(r.rich_presence_script);
          // Both lists of the game are walked in full, as one bad definition in the middle would
          // not show in the title or the script.
          for (unsigned i = 0; i < r.num_achievements; i++)
          {
            const rc_api_achievement_definition_t& a = r.achievements[i];
            Read(a.title);
            Read(a.description);
            Read(a.definition);
            Read(a.author);
            Read(a.badge_name);
          }
          for (unsigned i = 0; i < r.num_leaderboards; i++)
          {
            const rc_api_leaderboard_definition_t& l = r.leaderboards[i];
            Read(l.title);
            Read(l.description);
            Read(l.definition);
          }
        });
      break;
    case PING:
      Parse<rc_api_ping_response_t>(reply, rc_api_process_ping_response, rc_api_destroy_ping_response,
                                    [](const auto&) {});
      break;
    case AWARD_ACHIEVEMENT:
      Parse<rc_api_award_achievement_response_t>(reply, rc_api_process_award_achievement_response,
                                                 rc_api_destroy_award_achievement_response, [](const auto&) {});
      break;
    case SUBMIT_LBOARD_ENTRY:
      Parse<rc_api_submit_lboard_entry_response_t>(reply, rc_api_process_submit_lboard_entry_response,
                                                   rc_api_destroy_submit_lboard_entry_response,
                                                   [](const rc_api_submit_lboard_entry_response_t& r) {
                                                     for (unsigned i = 0; i < r.num_top_entries; i++)
                                                       Read(r.top_entries[i].username);
                                                   });
      break;
    case ACHIEVEMENT_INFO:
      Parse<rc_api_fetch_achievement_info_response_t>(reply, rc_api_process_fetch_achievement_info_response,
                                                      rc_api_destroy_fetch_achievement_info_response,
                                                      [](const rc_api_fetch_achievement_info_response_t& r) {
                                                        for (unsigned i = 0; i < r.num_recently_awarded; i++)
                                                          Read(r.recently_awarded[i].username);
                                                      });
      break;
    case LEADERBOARD_INFO:
      Parse<rc_api_fetch_leaderboard_info_response_t>(reply, rc_api_process_fetch_leaderboard_info_response,
                                                      rc_api_destroy_fetch_leaderboard_info_response,
                                                      [](const rc_api_fetch_leaderboard_info_response_t& r) {
                                                        Read(r.title);
                                                        Read(r.description);
                                                        Read(r.definition);
                                                        Read(r.author);
                                                        for (unsigned i = 0; i < r.num_entries; i++)
                                                          Read(r.entries[i].username);
                                                      });
      break;
    case GAMES_LIST:
      Parse<rc_api_fetch_games_list_response_t>(reply, rc_api_process_fetch_games_list_response,
                                                rc_api_destroy_fetch_games_list_response,
                                                [](const rc_api_fetch_games_list_response_t& r) {
                                                  for (unsigned i = 0; i < r.num_entries; i++)
                                                    Read(r.entries[i].name);
                                                });
      break;
    case CODE_NOTES:
      Parse<rc_api_fetch_code_notes_response_t>(reply, rc_api_process_fetch_code_notes_response,
                                                rc_api_destroy_fetch_code_notes_response,
                                                [](const rc_api_fetch_code_notes_response_t& r) {
                                                  for (unsigned i = 0; i < r.num_notes; i++)
                                                  {
                                                    Read(r.notes[i].author);
                                                    Read(r.notes[i].note);
                                                  }
                                                });
      break;
    case UPDATE_CODE_NOTE:
      Parse<rc_api_update_code_note_response_t>(reply, rc_api_process_update_code_note_response,
                                                rc_api_destroy_update_code_note_response, [](const auto&) {});
      break;
    case UPDATE_ACHIEVEMENT:
      Parse<rc_api_update_achievement_response_t>(reply, rc_api_process_update_achievement_response,
                                                  rc_api_destroy_update_achievement_response, [](const auto&) {});
      break;
    case UPDATE_LEADERBOARD:
      Parse<rc_api_update_leaderboard_response_t>(reply, rc_api_process_update_leaderboard_response,
                                                  rc_api_destroy_update_leaderboard_response, [](const auto&) {});
      break;
    case BADGE_RANGE:
      Parse<rc_api_fetch_badge_range_response_t>(reply, rc_api_process_fetch_badge_range_response,
                                                 rc_api_destroy_fetch_badge_range_response, [](const auto&) {});
      break;
    case ADD_GAME_HASH:
    // The remainder in the switch is at most 16, so this label is never the one chosen. It shares
    // a branch so that the switch names every value of the enum.
    case PARSER_COUNT:
      Parse<rc_api_add_game_hash_response_t>(reply, rc_api_process_add_game_hash_response,
                                             rc_api_destroy_add_game_hash_response, [](const auto&) {});
      break;
  }
  // The empty assembly takes the total as an input, so the compiler must work it out. Without a
  // use like this it could drop the total and with it the reads that are the point of the run.
  asm volatile("" : : "r"(s_sink));
}

// Seeds.
void WriteSeed(const std::string& folder, Parser parser, const std::string& name, std::string_view reply)
{
  // The value is below PARSER_COUNT, so the remainder in Run gives it back unchanged and the seed
  // reaches the parser it was written for.
  std::string seed(1, static_cast<char>(parser));
  seed.append(reply);
  // LOGIN with the name token gives the file 0_token. The number keeps parsers apart, so two of
  // them can share a name such as skipped, but names must differ within one parser.
  AchievementsFuzz::WriteSeed(folder + "/" + std::to_string(parser) + "_" + name, seed);
}

// The fake service's tables: a user, a game with achievements (one unofficial), two leaderboards and rich
// presence, and a leaderboard's entries.
void FillServer(Server& server)
{
  Server::UserDef user;
  // The token and password must match those in the requests of WriteServerSeeds, or the seeds
  // meant as successes turn into refusals.
  user.token = "token";
  user.password = "password";
  // The name holds real double quotes and a backslash followed by u00e9 as plain characters, not
  // the accented letter, so it puts characters that are special in JSON into a reply.
  user.display_name = "Fuzz \"quoted\" \\u00e9";
  // The ids are those of the three achievements below. The two sets differ so that the two unlock
  // requests, one for each mode, ask for different lists.
  user.hardcore_unlocks = {1, 2};
  user.softcore_unlocks = {3};
  server.AddUser("fuzz", user);
  Server::GameDef game;
  // The game requests ask for this id; 7 is the one used for a game that does not exist.
  game.id = 1;
  game.title = "Fuzz";
  game.rich_presence =
    "Lookup:Stage\n0=A\n1=B\n\nDisplay:\n?0xH0010=1?Boss\nAt @Stage(0xH0013) @Score(0xH0014*2_0xH0015)\n";
  game.achievements = {{1, "First", "0xH0001=1"}, {2, "Second", "0xH0002=1.2."}, {3, "Test", "0xH0003=1", 5, 5}};
  game.leaderboards = {{9, "Race", "STA:0xH0020=1::CAN:0xH0020=2::SUB:0xH0020=3::VAL:0xH0022*2_0xH0023", "SCORE"},
                       {10, "Time", "STA:0xH0030=1::CAN:0=1::SUB:0xH0031=1::VAL:0xX0032", "FRAMES", 3, 40}};
  server.AddGame(HASH, game);
  // Only leaderboard 9 gets entries. They include the user the second leaderboard request is
  // centred on, and a negative number.
  server.SetLeaderboardEntries(9, {{"fuzz", 10, 1}, {"other", 5, 2}, {"third", -3, 3}});
}

// The form a request built by the library carries, answered by the service.
template<typename Params, typename Init>
std::string Ask(Server& server, Init init, const Params& params)
{
  // The library's init function fills this in. The request owns the memory behind its texts, so it
  // has to outlive the call to the service.
  rc_api_request_t request;
  std::string body;
  // If the request can't be built, the body stays empty and the seed is the parser byte alone.
  // Whether there is post data tells the service which kind of request it was.
  if (init(&request, &params) == RC_OK)
    body = server.Answer(Server::RequestForm(&request), request.post_data != nullptr).body;
  rc_api_destroy_request(&request);
  return body;
}

void WriteServerSeeds(const std::string& folder)
{
  Server server;
  FillServer(server);
  // It only binds the folder. It captures by reference, so it must not outlive this function.
  const auto seed = [&](Parser parser, const std::string& name, const std::string& reply) {
    WriteSeed(folder, parser, name, reply);
  };

  // The fields are user, token and password. Each login gives one credential and leaves the other
  // null, which selects the way of logging in.
  const rc_api_login_request_t token_login = {"fuzz", "token", nullptr};
  const rc_api_login_request_t password_login = {"fuzz", nullptr, "password"};
  const rc_api_login_request_t wrong_login = {"fuzz", nullptr, "wrong"};
  seed(LOGIN, "token", Ask(server, rc_api_init_login_request, token_login));
  seed(LOGIN, "password", Ask(server, rc_api_init_login_request, password_login));
  seed(LOGIN, "wrong_password", Ask(server, rc_api_init_login_request, wrong_login));
  const rc_api_resolve_hash_request_t known = {"fuzz", "token", HASH};
  const rc_api_resolve_hash_request_t unknown = {"fuzz", "token", "ffffffffffffffffffffffffffffffff"};
  seed(RESOLVE_HASH, "known", Ask(server, rc_api_init_resolve_hash_request, known));
  seed(RESOLVE_HASH, "unknown", Ask(server, rc_api_init_resolve_hash_request, unknown));
  const rc_api_fetch_game_data_request_t patch = {"fuzz", "token", 1};
  const rc_api_fetch_game_data_request_t unknown_patch = {"fuzz", "token", 7};
  seed(GAME_DATA, "game", Ask(server, rc_api_init_fetch_game_data_request, patch));
  seed(GAME_DATA, "unknown_game", Ask(server, rc_api_init_fetch_game_data_request, unknown_patch));
  const rc_api_start_session_request_t session = {"fuzz", "token", 1};
  seed(START_SESSION, "session", Ask(server, rc_api_init_start_session_request, session));
  for (const int hardcore : {0, 1})
  {
    const rc_api_fetch_user_unlocks_request_t unlocks = {"fuzz", "token", 1, hardcore};
    seed(USER_UNLOCKS, "unlocks_" + std::to_string(hardcore),
         Ask(server, rc_api_init_fetch_user_unlocks_request, unlocks));
  }
  const rc_api_ping_request_t ping = {"fuzz", "token", 1, "At A"};
  seed(PING, "ping", Ask(server, rc_api_init_ping_request, ping));
  // Achievement 1 is already among the user's hardcore unlocks, so this asks for an award the user
  // holds.
  const rc_api_award_achievement_request_t award = {"fuzz", "token", 1, 1, HASH};
  seed(AWARD_ACHIEVEMENT, "award", Ask(server, rc_api_init_award_achievement_request, award));
  const rc_api_submit_lboard_entry_request_t entry = {"fuzz", "token", 10, 1234, HASH};
  seed(SUBMIT_LBOARD_ENTRY, "entry", Ask(server, rc_api_init_submit_lboard_entry_request, entry));
  // The fields are the leaderboard, the number of entries, the first entry and a user. This one
  // starts at entry 1, while the next names a user and leaves the first entry at 0. Both ask for
  // 10 entries where the service has three.
  const rc_api_fetch_leaderboard_info_request_t page = {9, 10, 1, nullptr};
  const rc_api_fetch_leaderboard_info_request_t around = {9, 10, 0, "fuzz"};
  seed(LEADERBOARD_INFO, "page", Ask(server, rc_api_init_fetch_leaderboard_info_request, page));
  seed(LEADERBOARD_INFO, "around_user", Ask(server, rc_api_init_fetch_leaderboard_info_request, around));

  // The service's failures, each for every parser the client uses.
  server.FailNext("login", Server::Failure::ApiFailure, 1, "Invalid user/token combination.");
  // FailNext is set right before the login it is meant for, after the seeds of ordinary replies
  // have been made. One login stands in for all requests, as its reply body is reused below.
  const std::string api_failure = Ask(server, rc_api_init_login_request, token_login);
  server.FailNext("login", Server::Failure::BadJson);
  const std::string bad_json = Ask(server, rc_api_init_login_request, token_login);
  server.FailNext("login", Server::Failure::Status500);
  // Ask returns only the body, so the status itself is not part of the seed.
  const std::string status_500 = Ask(server, rc_api_init_login_request, token_login);
  // Nine parsers with three failures each give 27 seeds.
  for (const Parser parser : {LOGIN, START_SESSION, USER_UNLOCKS, RESOLVE_HASH, GAME_DATA, PING, AWARD_ACHIEVEMENT,
                              SUBMIT_LBOARD_ENTRY, LEADERBOARD_INFO})
  {
    seed(parser, "api_failure", api_failure);
    seed(parser, "bad_json", bad_json);
    seed(parser, "status_500", status_500);
  }
}

// Replies to the requests the client never makes, in the shape the library's parsers read.
void WriteHandMadeSeeds(const std::string& folder)
{
  WriteSeed(folder, ACHIEVEMENT_INFO, "info",
            R"({"Success":true,"AchievementID":1,"Response":{"GameID":1,"NumEarned":2,"TotalPlayers":3,)"
            R"("RecentWinner":[{"User":"fuzz","DateAwarded":1700000000},{"User":"other","DateAwarded":1}]}})");
  // In a raw string the backslash stays as it is, so the parser meets the escape and has to decode
  // it. The game ids are the keys of the object here, not fields of entries.
  WriteSeed(folder, GAMES_LIST, "games", R"({"Success":true,"Response":{"1":"Fuzz","20":"Other \u00e9"}})");
  // The second note is empty, so a text of length zero is covered beside one with escaped line
  // breaks.
  WriteSeed(folder, CODE_NOTES, "notes",
            R"({"Success":true,"CodeNotes":[{"User":"fuzz","Address":"0x001234","Note":"Lives\r\n[8-bit]"},)"
            R"({"User":"fuzz","Address":"0x000010","Note":""}]})");
  WriteSeed(folder, UPDATE_CODE_NOTE, "note", R"({"Success":true})");
  WriteSeed(folder, UPDATE_ACHIEVEMENT, "achievement", R"({"Success":true,"AchievementID":1234})");
  WriteSeed(folder, UPDATE_LEADERBOARD, "leaderboard", R"({"Success":true,"LeaderboardID":1234})");
  WriteSeed(folder, BADGE_RANGE, "range", R"({"Success":true,"FirstBadge":1,"NextBadge":20})");
  WriteSeed(folder, ADD_GAME_HASH, "hash", R"({"Success":true,"Response":{"GameID":1234}})");
  // Entries the parsers leave out: a number out of range, one that is no object, an unlock that is no id.
  WriteSeed(folder, GAME_DATA, "skipped",
            R"({"Success":true,"PatchData":{"ID":1,"Title":"T","ConsoleID":12,"ImageIcon":"/Images/1.png",)"
            R"("RichPresencePatch":"","Achievements":[7,{"ID":2,"Title":"A","Description":"D","Flags":3,)"
            R"("Points":1.0e+30,"MemAddr":"0=1","Author":"x","BadgeName":"1","Created":1,"Modified":1}],)"
            R"("Leaderboards":[{"ID":-3,"Title":"L","Description":"D","Mem":"0=1","Format":"SCORE"}]}})");
  // 4294967296 is 2^32, one more than a 32-bit unsigned id can hold; cut to 32 bits it would
  // become 0. The plain ids 1 and 2 stand at both ends, so the list goes on after the bad entries.
  WriteSeed(folder, USER_UNLOCKS, "skipped", R"({"Success":true,"UserUnlocks":[1,-3,4294967296,"x",2]})");
}

} // namespace

// libFuzzer calls this once, before the first input. Without the variable it does nothing, and
// fuzzing goes on after the seeds are written.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  if (const char* folder = std::getenv("VORLAX_FUZZ_SEED_DIR"))
  {
    WriteServerSeeds(folder);
    WriteHandMadeSeeds(folder);
  }
  return 0;
}

// The data belongs to libFuzzer and must not be changed, which the copy made in Run respects. A
// refused reply is an ordinary outcome, so the result is 0 for it too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Run(data, size);
  return 0;
}
