// Cache of the host's translations: each (context, source text) pair is
// translated once, then found under a shared lock as a view into a string arena.

#include "core/host.h"

#include "common/assert.h"
#include "common/log.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

LOG_CHANNEL(Host);

namespace {

constexpr u32 ARENA_SIZE = 0x400000;
// One byte is always left for the terminator.
constexpr u32 ARENA_TEXT_CAPACITY = ARENA_SIZE - 1;

struct StringHash
{
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

template<typename T>
using StringMap = std::unordered_map<std::string, T, StringHash, std::equal_to<>>;

struct CachedText
{
  u32 offset;
  u32 length;
};

struct ArenaDeleter
{
  void operator()(char* arena) const { std::free(arena); }
};
using Arena = std::unique_ptr<char[], ArenaDeleter>;

struct State
{
  std::shared_mutex lock;
  StringMap<StringMap<CachedText>> index; // context -> source text -> text
  char* arena = nullptr;                  // where new translations go; null until the first miss
  u32 position = 0;
  // Every arena ever used. Clearing the cache starts a fresh arena instead of
  // overwriting the old one, so views handed out earlier stay valid.
  std::vector<Arena> arenas;
};
State s_state;

void ClearLocked()
{
  s_state.index.clear();
  if (s_state.position == 0)
    return;
  s_state.arena = nullptr;
  s_state.position = 0;
}

void EnsureArenaLocked()
{
  if (s_state.arena)
    return;
  char* arena = static_cast<char*>(std::calloc(ARENA_SIZE, 1));
  if (!arena)
    Panic("Failed to allocate translation string arena.");
  s_state.arenas.emplace_back(arena);
  s_state.arena = arena;
  s_state.position = 0;
}

s32 TranslateIntoArenaLocked(std::string_view context, std::string_view msg)
{
  // A text whose terminator took the last byte leaves no room at all, not even
  // for an empty text's terminator.
  if (s_state.position > ARENA_TEXT_CAPACITY)
    return -1;
  return Host::TranslateStringToBuffer(context, msg, s_state.arena + s_state.position,
                                       ARENA_TEXT_CAPACITY - s_state.position);
}

std::string_view FindLocked(std::string_view context, std::string_view msg)
{
  const auto cit = s_state.index.find(context);
  if (cit == s_state.index.end())
    return {};
  const auto mit = cit->second.find(msg);
  if (mit == cit->second.end())
    return {};
  return std::string_view(s_state.arena + mit->second.offset, mit->second.length);
}

} // namespace

std::string_view Host::LookupTranslationString(std::string_view context, std::string_view msg)
{
  if (msg.empty())
    return std::string_view("", 0);

  {
    std::shared_lock lock(s_state.lock);
    if (const std::string_view text = FindLocked(context, msg); text.data())
      return text;
  }

  std::unique_lock lock(s_state.lock);
  EnsureArenaLocked();
  s32 length = TranslateIntoArenaLocked(context, msg);
  if (length < 0)
  {
    ERROR_LOG("WARNING: Clearing translation string cache, it might need to be larger.");
    ClearLocked();
    EnsureArenaLocked();
    length = TranslateIntoArenaLocked(context, msg);
    if (length < 0)
      Panic("Failed to get translated string after clearing cache.");
  }

  const u32 offset = s_state.position;
  s_state.arena[offset + static_cast<u32>(length)] = '\0';

  // Another thread may have added the pair between the two locks; its entry stays.
  StringMap<CachedText>& context_map = s_state.index.try_emplace(std::string(context)).first->second;
  context_map.try_emplace(std::string(msg), CachedText{offset, static_cast<u32>(length)});

  s_state.position += static_cast<u32>(length) + 1;
  return std::string_view(s_state.arena + offset, static_cast<u32>(length));
}

std::string Host::TranslateToString(std::string_view context, std::string_view msg)
{
  return std::string(LookupTranslationString(context, msg));
}

void Host::ClearTranslationCache()
{
  std::unique_lock lock(s_state.lock);
  ClearLocked();
}

namespace {
std::atomic<Host::PluralTranslator> s_plural_translator{nullptr};
} // namespace

void Host::SetPluralTranslator(PluralTranslator translator)
{
  s_plural_translator.store(translator);
}

std::string Host::TranslatePluralToString(std::string_view context, std::string_view msg,
                                          std::string_view disambiguation, int count)
{
  if (const PluralTranslator translator = s_plural_translator.load())
    return translator(context, msg, disambiguation, count);

  const std::string number = std::to_string(count);
  std::string text;
  for (size_t i = 0; i < msg.size(); i++)
  {
    if (msg[i] == '%' && i + 1 < msg.size() && msg[i + 1] == 'n')
    {
      text += number;
      i++;
      continue;
    }
    text += msg[i];
  }
  return text;
}
