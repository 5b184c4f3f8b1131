// A recording double of the posting functions of the on-screen messages: nothing is shown, every
// message is kept for the test.
#include "support/osd_recorder.h"

#include "util/imgui_manager.h"

#include <deque>
#include <iterator>
#include <mutex>

namespace {

constexpr size_t MAX_RECORDS = 64;

struct Records
{
  std::mutex lock;
  std::deque<TestSupport::OSDMessageRecord> messages;
};
Records s_records;

void Keep(TestSupport::OSDMessageRecord record)
{
  std::unique_lock lock(s_records.lock);
  // The check comes before the push, so the deque never exceeds the cap: with 64 messages held,
  // the 65th drops the oldest.
  if (s_records.messages.size() == MAX_RECORDS)
    s_records.messages.pop_front();
  s_records.messages.push_back(std::move(record));
}

} // namespace

std::vector<TestSupport::OSDMessageRecord> TestSupport::TakeOSDMessageRecords()
{
  std::unique_lock lock(s_records.lock);
  // Moves the strings out, which leaves moved-from records in the deque; the clear below, under
  // the same lock, drops them so that the next call returns only newer messages.
  std::vector<OSDMessageRecord> taken(std::make_move_iterator(s_records.messages.begin()),
                                      std::make_move_iterator(s_records.messages.end()));
  s_records.messages.clear();
  return taken;
}

void ImGuiManager::ShowKeyedOSDMessage(std::string_view key, std::string_view message, float duration_seconds)
{
  Keep({std::string(key), {}, std::string(message), duration_seconds});
}

void ImGuiManager::ShowOSDMessage(std::string_view message, float duration_seconds)
{
  Keep({{}, {}, std::string(message), duration_seconds});
}

void ImGuiManager::ShowIconOSDMessage(std::string_view key, const char* icon, std::string_view message,
                                      float duration_seconds)
{
  // A null icon is kept as an empty string, since building a std::string from a null pointer is
  // undefined.
  Keep({std::string(key), icon ? icon : "", std::string(message), duration_seconds});
}

// Hiding leaves the records alone, so a message posted and then hidden still reaches the test.
void ImGuiManager::HideKeyedOSDMessage(std::string_view)
{
}
