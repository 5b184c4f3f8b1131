// The achievements library's runtime, called directly: achievements, leaderboards and rich presence
// from the server activated and replaced, frames run over fuzzed guest memory, and the progress block
// written and read back, or read from the input as a downloaded save state's block would be.
//
// An input is a list of records: one byte, a little-endian u16 length, then that many body bytes. The
// byte's low nibble picks the step, its high bits the achievement or leaderboard id; the body is the
// definition, the guest memory of a frame, a progress block or an address. With VORLAX_FUZZ_SEED_DIR set,
// sessions with the definitions of the client's tests are written there as seeds first.
#include "achievements_fuzz_seeds.h"

#include <rcheevos/rc_runtime.h>
#include <rcheevos/rcheevos.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t MEMORY_SIZE = 0x100;

enum Action : uint8_t
{
  ACTIVATE_ACHIEVEMENT,
  ACTIVATE_LEADERBOARD,
  ACTIVATE_RICH_PRESENCE,
  DEACTIVATE,
  FRAME,
  QUERIES,
  PROGRESS_ROUND_TRIP,
  PROGRESS_FROM_INPUT,
  RESET,
  INVALIDATE_ADDRESS,
  STEP_COUNT
};

struct Session
{
  rc_runtime_t runtime;
  std::array<uint8_t, MEMORY_SIZE> memory = {};
};

Session* s_session = nullptr;

unsigned Peek(unsigned address, unsigned num_bytes, void*)
{
  return AchievementsFuzz::Peek(s_session->memory.data(), MEMORY_SIZE, address, num_bytes);
}

int ValidAddress(unsigned address)
{
  return address < MEMORY_SIZE;
}

void Sink(const char* text)
{
  const size_t length = std::strlen(text);
  asm volatile("" : : "r"(length));
}

// What the client does with each event: looks the achievement or leaderboard up and formats its figures.
void EventHandler(const rc_runtime_event_t* event)
{
  char buffer[32];
  switch (event->type)
  {
    case RC_RUNTIME_EVENT_LBOARD_STARTED:
    case RC_RUNTIME_EVENT_LBOARD_UPDATED:
    case RC_RUNTIME_EVENT_LBOARD_TRIGGERED:
      if (rc_runtime_get_lboard(&s_session->runtime, event->id))
      {
        for (const int format : {RC_FORMAT_SCORE, RC_FORMAT_FRAMES, RC_FORMAT_FLOAT2})
        {
          rc_runtime_format_lboard_value(buffer, sizeof(buffer), event->value, format);
          Sink(buffer);
        }
      }
      break;
    case RC_RUNTIME_EVENT_ACHIEVEMENT_PROGRESS_UPDATED:
    case RC_RUNTIME_EVENT_ACHIEVEMENT_PRIMED:
      rc_runtime_format_achievement_measured(&s_session->runtime, event->id, buffer, sizeof(buffer));
      Sink(buffer);
      break;
    default:
      break;
  }
}

unsigned IdOf(uint8_t op)
{
  return 1u + (op >> 6);
}

void Queries()
{
  for (unsigned id = 1; id <= 4; id++)
  {
    unsigned value = 0, target = 0;
    rc_runtime_get_achievement_measured(&s_session->runtime, id, &value, &target);
    for (const size_t size : {size_t{1}, size_t{5}, size_t{32}})
    {
      std::vector<char> buffer(size);
      rc_runtime_format_achievement_measured(&s_session->runtime, id, buffer.data(), size);
      Sink(buffer.data());
    }
  }
  for (const unsigned size : {1u, 8u, 512u})
  {
    std::vector<char> buffer(size);
    rc_runtime_get_richpresence(&s_session->runtime, buffer.data(), size, &Peek, nullptr, nullptr);
    Sink(buffer.data());
  }
}

// The block written and read back, each in a buffer of exactly its size.
void ProgressRoundTrip()
{
  const int size = rc_runtime_progress_size(&s_session->runtime, nullptr);
  if (size <= 0)
    return;
  std::vector<uint8_t> block(static_cast<size_t>(size));
  if (rc_runtime_serialize_progress(block.data(), &s_session->runtime, nullptr) != RC_OK)
    return;
  rc_runtime_deserialize_progress(&s_session->runtime, block.data(), static_cast<unsigned>(block.size()), nullptr);
}

void Step(uint8_t op, std::string_view body)
{
  // Copies of exactly the body's size: a read past it is seen.
  const std::string_view definition = body.substr(0, body.find('\0'));
  std::vector<char> text(definition.begin(), definition.end());
  text.push_back('\0');
  switch (static_cast<Action>((op & 0x0F) % STEP_COUNT))
  {
    case ACTIVATE_ACHIEVEMENT:
      rc_runtime_activate_achievement(&s_session->runtime, IdOf(op), text.data(), nullptr, 0);
      break;
    case ACTIVATE_LEADERBOARD:
      rc_runtime_activate_lboard(&s_session->runtime, IdOf(op), text.data(), nullptr, 0);
      break;
    case ACTIVATE_RICH_PRESENCE:
      rc_runtime_activate_richpresence(&s_session->runtime, text.data(), nullptr, 0);
      break;
    case DEACTIVATE:
      if (op & 0x10)
        rc_runtime_deactivate_lboard(&s_session->runtime, IdOf(op));
      else
        rc_runtime_deactivate_achievement(&s_session->runtime, IdOf(op));
      break;
    case FRAME:
      std::memcpy(s_session->memory.data(), body.data(), std::min(body.size(), MEMORY_SIZE));
      rc_runtime_do_frame(&s_session->runtime, &EventHandler, &Peek, nullptr, nullptr);
      break;
    case QUERIES:
      Queries();
      break;
    case PROGRESS_ROUND_TRIP:
      ProgressRoundTrip();
      break;
    case PROGRESS_FROM_INPUT:
    {
      const std::vector<uint8_t> block(body.begin(), body.end());
      rc_runtime_deserialize_progress(&s_session->runtime, block.empty() ? nullptr : block.data(),
                                      static_cast<unsigned>(block.size()), nullptr);
      break;
    }
    case RESET:
      rc_runtime_reset(&s_session->runtime);
      rc_runtime_validate_addresses(&s_session->runtime, &EventHandler, &ValidAddress);
      break;
    case INVALIDATE_ADDRESS:
    case STEP_COUNT:
    {
      unsigned address = 0;
      std::memcpy(&address, body.data(), std::min(body.size(), sizeof(address)));
      rc_runtime_invalidate_address(&s_session->runtime, address);
      break;
    }
  }
}

void Run(const uint8_t* data, size_t size)
{
  Session session;
  s_session = &session;
  rc_runtime_init(&session.runtime);
  size_t pos = 0;
  while (pos + 3 <= size)
  {
    const uint8_t op = data[pos];
    const size_t length = std::min<size_t>(data[pos + 1] | (data[pos + 2] << 8), size - pos - 3);
    Step(op, std::string_view(reinterpret_cast<const char*>(&data[pos + 3]), length));
    pos += 3 + length;
  }
  rc_runtime_destroy(&session.runtime);
  s_session = nullptr;
}

// Seeds: the definitions activated, frames run over zero and counting memory, the progress written and
// read back; the last one also hands the block it wrote back as input.
struct SeedWriter
{
  std::string out;

  void Record(uint8_t op, std::string_view body)
  {
    out.push_back(static_cast<char>(op));
    out.push_back(static_cast<char>(body.size() & 0xFF));
    out.push_back(static_cast<char>(body.size() >> 8));
    out.append(body);
    Step(op, body);
  }

  void Frames()
  {
    std::string counting(MEMORY_SIZE, '\0');
    for (size_t i = 0; i < MEMORY_SIZE; i++)
      counting[i] = static_cast<char>(i + 1);
    Record(FRAME, std::string(MEMORY_SIZE, '\0'));
    Record(FRAME, counting);
    Record(FRAME, counting);
    Record(QUERIES, {});
    Record(PROGRESS_ROUND_TRIP, {});
  }
};

void WriteSeeds(const std::string& folder)
{
  using namespace AchievementsFuzz;
  auto session = [&](const std::string& name, auto&& activate) {
    Session s;
    s_session = &s;
    rc_runtime_init(&s.runtime);
    SeedWriter writer;
    activate(writer);
    writer.Frames();
    // The block as it stands, handed back as a downloaded state's block would be.
    const int size = rc_runtime_progress_size(&s.runtime, nullptr);
    if (size > 0)
    {
      std::string block(static_cast<size_t>(size), '\0');
      rc_runtime_serialize_progress(block.data(), &s.runtime, nullptr);
      writer.Record(PROGRESS_FROM_INPUT, block);
      writer.Record(FRAME, std::string(MEMORY_SIZE, '\x01'));
    }
    rc_runtime_destroy(&s.runtime);
    s_session = nullptr;
    AchievementsFuzz::WriteSeed(folder + "/" + name, writer.out);
  };

  for (size_t i = 0; i < std::size(TRIGGERS); i++)
    session("achievement_" + std::to_string(i), [&](SeedWriter& w) { w.Record(ACTIVATE_ACHIEVEMENT, TRIGGERS[i]); });
  for (size_t i = 0; i < std::size(LEADERBOARDS); i++)
    session("leaderboard_" + std::to_string(i), [&](SeedWriter& w) { w.Record(ACTIVATE_LEADERBOARD, LEADERBOARDS[i]); });
  for (size_t i = 0; i < std::size(RICH_PRESENCE); i++)
    session("rich_presence_" + std::to_string(i), [&](SeedWriter& w) { w.Record(ACTIVATE_RICH_PRESENCE, RICH_PRESENCE[i]); });
  // A whole set: four achievements, two leaderboards and rich presence, with one of each replaced.
  session("set", [&](SeedWriter& w) {
    for (uint8_t id = 0; id < 4; id++)
      w.Record(static_cast<uint8_t>(ACTIVATE_ACHIEVEMENT | (id << 6)), TRIGGERS[1 + id]);
    w.Record(ACTIVATE_LEADERBOARD, LEADERBOARDS[0]);
    w.Record(static_cast<uint8_t>(ACTIVATE_LEADERBOARD | (1 << 6)), LEADERBOARDS[4]);
    w.Record(ACTIVATE_RICH_PRESENCE, RICH_PRESENCE[0]);
    w.Record(static_cast<uint8_t>(ACTIVATE_ACHIEVEMENT | (1 << 6)), TRIGGERS[6]);
    w.Record(static_cast<uint8_t>(DEACTIVATE | (3 << 6)), {});
    w.Record(RESET, {});
  });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  if (const char* folder = std::getenv("VORLAX_FUZZ_SEED_DIR"))
    WriteSeeds(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Run(data, size);
  return 0;
}
