// The achievements library's own definition parsers, called directly with what a server may send: a
// trigger, a value, a leaderboard, a rich presence script or a format name, each sized, parsed into a
// block of exactly the size it asked for, and evaluated over a few frames of guest memory.
//
// An input is one byte picking the parser, the definition up to the first zero byte, then the guest
// memory of the frames (256 bytes each, the last one repeated). With VORLAX_FUZZ_SEED_DIR set, the
// definitions of the client's tests are written there as seeds first.
#include "achievements_fuzz_seeds.h"

#include <rcheevos/rcheevos.h>
#include <rcheevos/rc_runtime.h>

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
constexpr int FRAMES = 4;

enum Kind : uint8_t
{
  TRIGGER,
  VALUE,
  LEADERBOARD,
  RICH_PRESENCE,
  FORMAT,
  KIND_COUNT
};

struct Memory
{
  std::array<uint8_t, MEMORY_SIZE> bytes = {};

  void Load(std::string_view frame) { std::copy(frame.begin(), frame.end(), bytes.begin()); }
};

unsigned Peek(unsigned address, unsigned num_bytes, void* ud)
{
  return AchievementsFuzz::Peek(static_cast<const Memory*>(ud)->bytes.data(), MEMORY_SIZE, address, num_bytes);
}

// The block the parser fills, of exactly the size the sizing pass asked for: the address sanitizer
// sees every write outside it. Null when the definition is refused.
template<typename T>
T* Parse(std::vector<uint8_t>* block, int (*size_of)(const char*), T* (*parse)(void*, const char*, lua_State*, int),
         const char* text)
{
  const int size = size_of(text);
  if (size <= 0)
    return nullptr;
  block->resize(static_cast<size_t>(size));
  return parse(block->data(), text, nullptr, 0);
}

void Sink(const char* text)
{
  const size_t length = std::strlen(text);
  asm volatile("" : : "r"(length));
}

void Formats(int value, int format)
{
  // A short buffer as well as one large enough: the formatter must stop at either.
  for (const int size : {1, 4, 64})
  {
    std::vector<char> buffer(static_cast<size_t>(size));
    rc_format_value(buffer.data(), size, value, format);
    rc_runtime_format_lboard_value(buffer.data(), size, value, format);
    Sink(buffer.data());
  }
}

void RunTrigger(const char* text, Memory* memory, const std::vector<std::string_view>& frames)
{
  std::vector<uint8_t> block;
  rc_trigger_t* trigger = Parse(&block, &rc_trigger_size, &rc_parse_trigger, text);
  if (!trigger)
    return;
  for (const std::string_view frame : frames)
  {
    memory->Load(frame);
    rc_evaluate_trigger(trigger, &Peek, memory, nullptr);
    rc_test_trigger(trigger, &Peek, memory, nullptr);
  }
  rc_reset_trigger(trigger);
  rc_evaluate_trigger(trigger, &Peek, memory, nullptr);
}

void RunValue(const char* text, Memory* memory, const std::vector<std::string_view>& frames)
{
  std::vector<uint8_t> block;
  rc_value_t* value = Parse(&block, &rc_value_size, &rc_parse_value, text);
  if (!value)
    return;
  for (const std::string_view frame : frames)
  {
    memory->Load(frame);
    const int result = rc_evaluate_value(value, &Peek, memory, nullptr);
    Formats(result, RC_FORMAT_VALUE);
  }
}

void RunLeaderboard(const char* text, Memory* memory, const std::vector<std::string_view>& frames)
{
  std::vector<uint8_t> block;
  rc_lboard_t* lboard = Parse(&block, &rc_lboard_size, &rc_parse_lboard, text);
  if (!lboard)
    return;
  for (const std::string_view frame : frames)
  {
    memory->Load(frame);
    int value = 0;
    rc_evaluate_lboard(lboard, &value, &Peek, memory, nullptr);
    Formats(value, RC_FORMAT_SCORE);
  }
  rc_reset_lboard(lboard);
}

void RunRichPresence(const char* text, Memory* memory, const std::vector<std::string_view>& frames)
{
  int lines = 0;
  rc_richpresence_size_lines(text, &lines);
  std::vector<uint8_t> block;
  rc_richpresence_t* richpresence = Parse(&block, &rc_richpresence_size, &rc_parse_richpresence, text);
  if (!richpresence)
    return;
  for (const std::string_view frame : frames)
  {
    memory->Load(frame);
    rc_update_richpresence(richpresence, &Peek, memory, nullptr);
    // The display is written into buffers of several sizes, down to a single byte.
    for (const unsigned buffer_size : {1u, 8u, 512u})
    {
      std::vector<char> buffer(buffer_size);
      rc_get_richpresence_display_string(richpresence, buffer.data(), buffer_size, &Peek, memory, nullptr);
      Sink(buffer.data());
    }
    char buffer[512];
    rc_evaluate_richpresence(richpresence, buffer, sizeof(buffer), &Peek, memory, nullptr);
    Sink(buffer);
  }
  rc_reset_richpresence(richpresence);
}

void RunFormat(const char* text, const std::vector<std::string_view>& frames)
{
  const int format = rc_parse_format(text);
  for (const std::string_view frame : frames)
  {
    uint32_t bits = 0;
    for (size_t i = 0; i < std::min(frame.size(), sizeof(bits)); i++)
      bits |= static_cast<uint32_t>(static_cast<uint8_t>(frame[i])) << (8 * i);
    const int value = static_cast<int>(bits);
    Formats(value, format);
  }
}

void Run(const uint8_t* data, size_t size)
{
  if (size == 0)
    return;
  const Kind kind = static_cast<Kind>(data[0] % KIND_COUNT);
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t end = rest.find('\0');
  // A copy of exactly the definition and its terminator: a read past it is seen.
  const std::string_view definition = rest.substr(0, end);
  std::vector<char> text(definition.begin(), definition.end());
  text.push_back('\0');
  std::vector<std::string_view> frames;
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  while (frames.size() < FRAMES)
  {
    frames.push_back(tail.substr(0, std::min(tail.size(), MEMORY_SIZE)));
    tail.remove_prefix(frames.back().size());
    if (tail.empty())
      break;
  }

  Memory memory;
  switch (kind)
  {
    case TRIGGER:
      RunTrigger(text.data(), &memory, frames);
      break;
    case VALUE:
      RunValue(text.data(), &memory, frames);
      break;
    case LEADERBOARD:
      RunLeaderboard(text.data(), &memory, frames);
      break;
    case RICH_PRESENCE:
      RunRichPresence(text.data(), &memory, frames);
      break;
    case FORMAT:
    case KIND_COUNT:
      RunFormat(text.data(), frames);
      break;
  }
}

void WriteSeed(const std::string& folder, Kind kind, size_t index, const char* text)
{
  std::string seed(1, static_cast<char>(kind));
  seed += text;
  seed.push_back('\0');
  // Two frames: all zero, then counting bytes.
  seed.append(MEMORY_SIZE, '\0');
  for (size_t i = 0; i < MEMORY_SIZE; i++)
    seed.push_back(static_cast<char>(i + 1));
  AchievementsFuzz::WriteSeed(folder + "/" + std::to_string(kind) + "_" + std::to_string(index), seed);
}

template<size_t N>
void WriteSeeds(const std::string& folder, Kind kind, const char* const (&texts)[N])
{
  for (size_t i = 0; i < N; i++)
    WriteSeed(folder, kind, i, texts[i]);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  if (const char* folder = std::getenv("VORLAX_FUZZ_SEED_DIR"))
  {
    WriteSeeds(folder, TRIGGER, AchievementsFuzz::TRIGGERS);
    WriteSeeds(folder, VALUE, AchievementsFuzz::VALUES);
    WriteSeeds(folder, LEADERBOARD, AchievementsFuzz::LEADERBOARDS);
    WriteSeeds(folder, RICH_PRESENCE, AchievementsFuzz::RICH_PRESENCE);
    WriteSeeds(folder, FORMAT, AchievementsFuzz::FORMATS);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Run(data, size);
  return 0;
}
