#include "core/host.h"

#include "support/host_translator.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Translates msg as "T(context):msg"; texts named "big..." become `big_size` bytes of '#'.
s32 Translate(std::string_view context, std::string_view msg, char* buffer, size_t size, size_t big_size = 0)
{
  const std::string text = (msg.starts_with("big") && big_size > 0) ?
                             std::string(big_size, '#') :
                             "T(" + std::string(context) + "):" + std::string(msg);
  if (text.size() > size)
    return -1;
  // Copies no terminator, so the '\0' that the first test finds behind a text has to come from the
  // cache.
  text.copy(buffer, text.size());
  return static_cast<s32>(text.size());
}

class TranslationCacheTest : public testing::Test
{
protected:
  // The cache outlives a single test; an entry left by another one would answer a lookup here and
  // throw off the request counts.
  void SetUp() override { Host::ClearTranslationCache(); }
  void TearDown() override { Host::ClearTranslationCache(); }
};

TEST_F(TranslationCacheTest, EachPairIsTranslatedOncePerContext)
{
  TestSupport::ScopedTranslator translator([](auto context, auto msg, char* buffer, size_t size) {
    return Translate(context, msg, buffer, size);
  });

  const std::string_view first = Host::LookupTranslationString("System", "Hello");
  const std::string_view again = Host::LookupTranslationString("System", "Hello");
  EXPECT_EQ(first, "T(System):Hello");
  // Equal pointers show that both lookups returned the same stored bytes, not merely equal text.
  EXPECT_EQ(first.data(), again.data());
  // Reads one past the end of the view, which is valid only while the cache stores a terminator
  // after each text.
  EXPECT_EQ(first.data()[first.size()], '\0');
  EXPECT_EQ(TestSupport::GetTranslationRequestCount(), 1u);

  EXPECT_EQ(Host::LookupTranslationString("OSDMessage", "Hello"), "T(OSDMessage):Hello");
  EXPECT_EQ(TestSupport::GetTranslationRequestCount(), 2u);

  // An empty message must not reach the translator, which would have returned "T(System):".
  EXPECT_EQ(Host::LookupTranslationString("System", ""), "");
  EXPECT_EQ(TestSupport::GetTranslationRequestCount(), 2u);

  EXPECT_EQ(Host::TranslateToString("System", "Hello"), "T(System):Hello");
  EXPECT_EQ(TestSupport::GetTranslationRequestCount(), 2u);
}

TEST_F(TranslationCacheTest, ClearingAsksAgainAndKeepsEarlierTextIntact)
{
  TestSupport::ScopedTranslator translator([](auto context, auto msg, char* buffer, size_t size) {
    return Translate(context, msg, buffer, size);
  });

  const std::string_view before = Host::LookupTranslationString("System", "Hello");
  Host::ClearTranslationCache();
  // A different text goes in first after the clear: if storage were reused from its start, this
  // would overwrite the bytes that before points to.
  const std::string_view other = Host::LookupTranslationString("System", "Other text");
  const std::string_view after = Host::LookupTranslationString("System", "Hello");

  EXPECT_EQ(TestSupport::GetTranslationRequestCount(), 3u);
  EXPECT_EQ(after, "T(System):Hello");
  EXPECT_EQ(other, "T(System):Other text");
  EXPECT_EQ(before, "T(System):Hello"); // not overwritten by later translations
}

TEST_F(TranslationCacheTest, FullArenaStartsAfreshWithOneWarning)
{
  // Two such texts (3 MiB) must fit beside the small one and a third (4.5 MiB in total) must not;
  // a change to the arena's size may need a new value here.
  constexpr size_t big_size = 1536 * 1024;
  TestSupport::ScopedTranslator translator([](auto context, auto msg, char* buffer, size_t size) {
    return Translate(context, msg, buffer, size, big_size);
  });
  TestSupport::LogRecorder log;

  const std::string_view small = Host::LookupTranslationString("System", "Hello");
  const std::string_view big1 = Host::LookupTranslationString("System", "big1");
  const std::string_view big2 = Host::LookupTranslationString("System", "big2");
  EXPECT_TRUE(log.Entries().empty());
  const std::string_view big3 = Host::LookupTranslationString("System", "big3");

  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].level, LOGLEVEL::Error);
  EXPECT_EQ(log.Entries()[0].channel, "Host");
  EXPECT_EQ(log.Entries()[0].message, "WARNING: Clearing translation string cache, it might need to be larger.");
  EXPECT_EQ(big3, std::string(big_size, '#'));
  EXPECT_EQ(big1.size(), big_size);
  EXPECT_EQ(big2, std::string(big_size, '#'));
  EXPECT_EQ(small, "T(System):Hello");

  // The full arena's entries are gone: the next lookup asks the host again.
  const u32 requests = TestSupport::GetTranslationRequestCount();
  EXPECT_EQ(Host::LookupTranslationString("System", "Hello"), "T(System):Hello");
  EXPECT_EQ(TestSupport::GetTranslationRequestCount(), requests + 1);
}

TEST_F(TranslationCacheTest, ConcurrentReadersSeeStableTextWhileCacheIsCleared)
{
  TestSupport::ScopedTranslator translator([](auto context, auto msg, char* buffer, size_t size) {
    return Translate(context, msg, buffer, size);
  });

  constexpr int num_texts = 64;
  std::vector<std::string> texts;
  for (int i = 0; i < num_texts; i++)
    texts.push_back("Text " + std::to_string(i));

  std::atomic<bool> stop{false};
  std::atomic<u32> mismatches{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; t++)
  {
    readers.emplace_back([&, t]() {
      std::vector<std::pair<std::string_view, std::string>> held;
      for (int round = 0; round < 200; round++)
      {
        // 7 and 64 share no factor, so a reader visits all 64 texts before repeating one; reader 1
        // takes 1, 8, 15 and so on.
        const std::string& msg = texts[static_cast<size_t>((round * 7 + t) % num_texts)];
        const std::string_view text = Host::LookupTranslationString("Ctx", msg);
        held.emplace_back(text, "T(Ctx):" + msg);
        // Checks the older views again in each round, to catch text that changes after it was
        // returned.
        for (const auto& [view, expected] : held)
          mismatches += (view != expected) ? 1u : 0u;
        if (held.size() > 16)
          held.erase(held.begin());
      }
    });
  }
  std::thread clearer([&]() {
    while (!stop.load())
    {
      Host::ClearTranslationCache();
      std::this_thread::yield();
    }
  });

  for (std::thread& reader : readers)
    reader.join();
  // Stop only after the readers have finished, so that clearing overlaps all their lookups; the
  // clearer's loop ends on nothing else, so this must precede its join.
  stop.store(true);
  clearer.join();
  EXPECT_EQ(mismatches.load(), 0u);
}

} // namespace
