// Arcade states of synthetic sets whose timing events tell the scheduler how far ahead their devices
// ever put them: a saved state edited to put one event at that distance, or to repeat it at that
// interval, loads; one tick farther it is refused with a reason naming the event.
#include "core/save_state.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "support/namco_system10_boot_set.h"
#include "support/namco_system11_boot_set.h"
#include "support/s12_boot_set.h"
#include "support/zn_machine.h"

#include "common/error.h"
#include "common/state_wrapper.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Case
{
  const char* name;
  TestSupport::ZNSet (*make_set)();
  const char* event;

  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

TestSupport::ZNSet CDXASet()
{
  return TestSupport::MakeSystem12CDXAGameSet();
}

class EventReachStateTest : public ::testing::TestWithParam<Case>
{
};

template<typename T>
T ReadAt(const std::vector<u8>& bytes, size_t at)
{
  T value;
  std::memcpy(&value, &bytes[at], sizeof(value));
  return value;
}

template<typename T>
void WriteAt(std::vector<u8>& bytes, size_t at, T value)
{
  std::memcpy(&bytes[at], &value, sizeof(value));
}

struct SavedEvent
{
  std::string name;
  std::vector<u8> bytes; // the whole entry: length, name, times, period and interval
};

// The state with one event's due time (and, where given, its interval) set, the event list kept in due
// order as the scheduler saves it. The state was saved at a frame's end, where no event runs.
std::vector<u8> WithEventDueAt(const std::vector<u8>& state, const std::string& name, u64 due,
                               std::optional<s32> interval = std::nullopt)
{
  static constexpr u8 MARKER[] = {6, 0, 0, 0, 'E', 'v', 'e', 'n', 't', 's'};
  const auto marker = std::search(state.begin(), state.end(), std::begin(MARKER), std::end(MARKER));
  EXPECT_NE(marker, state.end());
  const size_t list_at = static_cast<size_t>(marker - state.begin()) + sizeof(MARKER) + 2 * sizeof(u64);
  const u32 count = ReadAt<u32>(state, list_at);

  std::vector<SavedEvent> events;
  size_t at = list_at + sizeof(u32);
  for (u32 i = 0; i < count; i++)
  {
    const u32 length = ReadAt<u32>(state, at);
    const size_t size = sizeof(u32) + length + 2 * sizeof(u64) + 2 * sizeof(s32);
    events.push_back({std::string(reinterpret_cast<const char*>(&state[at + sizeof(u32)]), length),
                      std::vector<u8>(state.begin() + at, state.begin() + at + size)});
    at += size;
  }
  EXPECT_EQ(ReadAt<s32>(state, at), -1);

  const auto due_of = [](const SavedEvent& e) { return ReadAt<u64>(e.bytes, sizeof(u32) + e.name.size()); };
  const auto edited = std::find_if(events.begin(), events.end(), [&](const SavedEvent& e) { return e.name == name; });
  EXPECT_NE(edited, events.end()) << name;
  WriteAt(edited->bytes, sizeof(u32) + name.size(), due);
  if (interval)
    WriteAt(edited->bytes, sizeof(u32) + name.size() + 2 * sizeof(u64) + sizeof(s32), *interval);
  std::stable_sort(events.begin(), events.end(),
                   [&](const SavedEvent& a, const SavedEvent& b) { return due_of(a) < due_of(b); });

  std::vector<u8> edited_state = state;
  at = list_at + sizeof(u32);
  for (const SavedEvent& e : events)
  {
    std::copy(e.bytes.begin(), e.bytes.end(), edited_state.begin() + static_cast<ptrdiff_t>(at));
    at += e.bytes.size();
  }
  return edited_state;
}

// Loads the state as the slot's load does; the refusal's reason, empty when it loaded.
std::string Load(std::vector<u8> state, u32 version, bool* loaded)
{
  StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Read, version);
  *loaded = System::DoState(sw, false, false);
  return sw.GetRefusal();
}

// A state of the board after ten frames, with the event's reach (below `reach_limit`) and next run.
struct Saved
{
  u64 reach = 0;
  u64 due = 0;
  u32 version = 0;
  std::vector<u8> state;
};

void BootAndSave(TestSupport::ZNMachine& machine, const Case& c, u64 reach_limit, Saved* saved)
{
  Error error;
  ASSERT_TRUE(machine.Boot(c.make_set(), &error)) << error.GetDescription();
  TestSupport::ZNMachine::RunFrames(10);

  const TimingEvent* event = TimingEvents::FindActiveEvent(c.event);
  ASSERT_NE(event, nullptr) << c.event;
  saved->reach = event->GetMostTicksAhead();
  ASSERT_LT(saved->reach, reach_limit) << "the device bounds its event";
  saved->due = event->GetNextRunTime();
  SaveStateBuffer buffer;
  ASSERT_TRUE(System::SaveStateToBuffer(&buffer, &error, 0)) << error.GetDescription();
  saved->version = buffer.version;
  saved->state.assign(buffer.state_data.data(), buffer.state_data.data() + buffer.state_size);
}

TEST_P(EventReachStateTest, AnEventAtItsDevicesReachLoadsAndOneTickFartherIsRefused)
{
  const Case& c = GetParam();
  TestSupport::ZNMachine machine;
  Saved saved;
  ASSERT_NO_FATAL_FAILURE(BootAndSave(machine, c, u64{1} << 32, &saved));
  const u64 reach = saved.reach;
  const std::vector<u8>& state = saved.state;
  const u64 now = TimingEvents::GetGlobalTickCounter();

  bool loaded = false;
  std::string refusal = Load(WithEventDueAt(state, c.event, now + reach + 1), saved.version, &loaded);
  EXPECT_FALSE(loaded);
  EXPECT_NE(refusal.find(std::string("event '") + c.event + "'"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("more than " + std::to_string(reach) + " ticks"), std::string::npos) << refusal;

  refusal = Load(WithEventDueAt(state, c.event, now + reach), saved.version, &loaded);
  EXPECT_TRUE(loaded) << refusal;
  EXPECT_EQ(TimingEvents::FindActiveEvent(c.event)->GetNextRunTime(), now + reach);
  TestSupport::ZNMachine::RunFrames(2);
  EXPECT_TRUE(System::IsValid());
}

// Each run the callback does not schedule again puts the event one interval on: an interval at the
// reach loads and runs, one tick farther is refused.
TEST_P(EventReachStateTest, AnEventRepeatingAtItsDevicesReachLoadsAndOneTickFartherIsRefused)
{
  const Case& c = GetParam();
  TestSupport::ZNMachine machine;
  Saved saved;
  ASSERT_NO_FATAL_FAILURE(BootAndSave(machine, c, u64{1} << 31, &saved));
  const u64 reach = saved.reach;
  const u64 due = saved.due;
  const std::vector<u8>& state = saved.state;

  bool loaded = false;
  std::string refusal = Load(WithEventDueAt(state, c.event, due, static_cast<s32>(reach + 1)), saved.version, &loaded);
  EXPECT_FALSE(loaded);
  EXPECT_NE(refusal.find(fmt::format("event '{}' repeating every {} ticks", c.event, reach + 1)), std::string::npos)
    << refusal;

  refusal = Load(WithEventDueAt(state, c.event, due, static_cast<s32>(reach)), saved.version, &loaded);
  EXPECT_TRUE(loaded) << refusal;
  TestSupport::ZNMachine::RunFrames(2);
  EXPECT_TRUE(System::IsValid());
  EXPECT_LE(TimingEvents::FindActiveEvent(c.event)->GetNextRunTime(), TimingEvents::GetGlobalTickCounter() + reach);
}

TestSupport::ZNSet System10Set()
{
  return TestSupport::MakeNS10BootSet();
}

INSTANTIATE_TEST_SUITE_P(Boards, EventReachStateTest,
                         ::testing::Values(Case{"System11C76", TestSupport::MakeS11BootSet, "Namco System 11 C76"},
                                           Case{"System11CRTC", TestSupport::MakeS11BootSet, "GPU CRTC Tick"},
                                           Case{"ZNSystemClock", TestSupport::MakeZNBootSet, "Timer SysClk Interrupt"},
                                           Case{"System12CDXA", CDXASet, "Namco System 12 CDXA SH7014"},
                                           Case{"System12H8", TestSupport::MakeSystem12GameSet,
                                                "Namco System 12 H8/3002"},
                                           Case{"System10Baseboard", System10Set, "Namco System 10 Baseboard I/O"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
