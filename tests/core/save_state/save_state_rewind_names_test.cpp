// Rewind and run-ahead lists and counters; the names, lists and descriptions of state files.
#include "save_state_fixture.h"
#include "support/log_recorder.h"

#include <sys/time.h>

namespace {

// Rewind tests change settings, drive saves and playback by hand or through whole frames, and read
// back list lengths, counters and frame numbers. Values put into m_settings count only after
// LoadSettings and then UpdateMemorySaveStateSettings, as in EnableRewind; a direct write to
// g_settings lasts until the next LoadSettings. The name tests fill the state folder through Touch
// with tiny files of chosen times, then check which ones the lists, the deletion and the search
// for the newest resume state pick.
class RewindTest : public SaveStateMachineTest
{
protected:
  void EnableRewind(const char* frequency, const char* slots)
  {
    m_settings.SetBoolValue("Main", "RewindEnable", true);
    m_settings.SetStringValue("Main", "RewindFrequency", frequency);
    m_settings.SetStringValue("Main", "RewindSaveSlots", slots);
    System::LoadSettings(false);
    System::UpdateMemorySaveStateSettings();
  }
};

TEST_F(RewindTest, SaveAndLoadFrequenciesFollowTheSettings)
{
  Boot();
  struct Case
  {
    const char* frequency;
    // Rounded to the nearest frame: 0.1 x 59.94 = 5.994 gives 6, and 10 x 59.94 = 599.4 gives 599.
    s32 save_frequency;
    // Frames between loads, held to 60: ten seconds give 60, not 600.
    s32 load_frequency;
    // Zero means a save on every frame, which the message words as 1.
    const char* log;
  };
  // Frames at the NTSC display rate of the GPU, 59.94 a second.
  for (const Case& c : {Case{"0.1", 6, 6, "6"}, Case{"0", 0, 0, "1"}, Case{"10", 599, 60, "599"}})
  {
    SCOPED_TRACE(c.frequency);
    TestSupport::LogRecorder log;
    EnableRewind(c.frequency, "10");
    EXPECT_TRUE(log.Contains(fmt::format(
      "Rewind is enabled, saving every {} frames, with 10 slots and 50MB RAM and 20MB VRAM usage", c.log)));
    EXPECT_EQ(System::GetRewindCounters().save_frequency, c.save_frequency);
    System::SetRewindState(true);
    EXPECT_EQ(System::GetRewindCounters().load_frequency, c.load_frequency);
    System::SetRewindState(false);
    EXPECT_EQ(System::GetRewindCounters().load_frequency, -1);
  }
}

TEST_F(RewindTest, ListsNeverOutgrowTheirSlotsAndBadCountsAreClamped)
{
  Boot();
  EnableRewind("0", "10");
  for (u32 frame = 0; frame < 25; frame++)
    System::DoMemoryStateFrameSaves();
  EXPECT_EQ(System::GetRewindStateCount(), 10u);

  // Every 7th frame with a frequency of 6.
  EnableRewind("0.1", "10");
  for (u32 frame = 0; frame < 15; frame++)
    System::DoMemoryStateFrameSaves();
  // Three saves, seven frames apart, fit into 15 frames only at 1, 8 and 15, so the first frame
  // saves at once. The ten states from before are gone: the new settings emptied the list.
  EXPECT_EQ(System::GetRewindStateCount(), 3u);

  EnableRewind("0", "0");
  // Set past LoadSettings, so the saving itself has to cope with zero slots; it still keeps one
  // state.
  g_settings.rewind_save_slots = 0;
  for (u32 frame = 0; frame < 3; frame++)
    System::DoMemoryStateFrameSaves();
  EXPECT_EQ(System::GetRewindStateCount(), 1u);

  m_settings.SetBoolValue("Main", "RewindEnable", false);
  System::LoadSettings(false);
  // Written after LoadSettings, which would replace it. The update turns -3 into 0.
  g_settings.runahead_frames = -3;
  System::UpdateMemorySaveStateSettings();
  EXPECT_EQ(System::GetRewindCounters().runahead_frames, 0);
  g_settings.runahead_frames = 2;
  System::UpdateMemorySaveStateSettings();
  for (u32 frame = 0; frame < 5; frame++)
    System::DoMemoryStateFrameSaves();
  EXPECT_EQ(System::GetRunaheadStateCount(), 2u);
  EXPECT_EQ(System::GetRewindStateCount(), 0u);
}

TEST_F(RewindTest, PlaybackStepsBackOneStatePerLoadPeriod)
{
  Boot();
  EnableRewind("0.05", "10"); // load frequency ceil(0.05 * 60) = 3
  // The frame loop saves every fourth frame.
  std::vector<u32> saved_frames;
  // A save shows as a longer list. This works only below the ten slots, as a full list keeps its
  // length.
  while (saved_frames.size() < 4)
  {
    const size_t count = System::GetRewindStateCount();
    RunFrames(1);
    if (System::GetRewindStateCount() != count)
      saved_frames.push_back(System::GetFrameNumber());
  }
  // Moves past the newest state without reaching the next save, which is due four frames after the
  // last.
  RunFrames(2);

  System::SetRewindState(true);
  // The first load brings back the newest state and keeps it.
  ASSERT_EQ(System::GetRewindStateCount(), 4u);
  ASSERT_EQ(System::GetRewindCounters().load_counter, 0);
  ASSERT_TRUE(System::DoRewindPlaybackPass());
  EXPECT_EQ(System::GetFrameNumber(), saved_frames[3]);
  EXPECT_EQ(System::GetRewindStateCount(), 4u);
  // With a load frequency of 3, three passes only count down and the fourth loads. The rounds go
  // back through the third, second and first saved frame.
  for (s32 back = 2; back >= 0; back--)
  {
    for (u32 pass = 0; pass < 3; pass++)
      EXPECT_FALSE(System::DoRewindPlaybackPass());
    ASSERT_TRUE(System::DoRewindPlaybackPass());
    EXPECT_EQ(System::GetFrameNumber(), saved_frames[back]);
  }
  EXPECT_EQ(System::GetRewindStateCount(), 1u);
  System::SetRewindState(false);
  EXPECT_FALSE(System::DoRewindPlaybackPass());
}

TEST_F(RewindTest, MemoryEstimate)
{
  u64 ram = 0, vram = 0;
  System::CalculateRewindMemoryUsage(10, &ram, &vram);
  EXPECT_EQ(ram, 52428800u);
  // 512 lines of 1024 pixels at 4 bytes make 2 MiB a slot. At scale 4 both sides grow, so 20 MiB
  // becomes 16 x 20 = 320 MiB.
  EXPECT_EQ(vram, 10u * 512 * 4096);
  g_settings.gpu_resolution_scale = 4;
  System::CalculateRewindMemoryUsage(10, &ram, &vram);
  EXPECT_EQ(vram, 335544320u);
  g_settings.enable_8mb_ram = true;
  // 11 MiB: the 5 MiB a slot takes above, plus 6 for RAM of 8 MB in place of 2.
  EXPECT_EQ(System::GetSaveStateSizeEstimate(), 11534336u);
  System::LoadSettings(false);
}

class SaveStateNamesTest : public SaveStateMachineTest
{
protected:
  void Touch(const std::string& name, s64 mtime)
  {
    const std::string path = m_state_folder.File(name);
    ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), "x", nullptr));
    // Set after the write, which would move the modification time to now. The first entry is the
    // access time, the second the modification time.
    const struct timeval times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
  }
};

TEST_F(SaveStateNamesTest, FileNamesAndGlobalPaths)
{
  EXPECT_EQ(System::GetGameSaveStateFileName("ABCD-00001", 3), m_state_folder.File("ABCD-00001_3.sav"));
  EXPECT_EQ(System::GetGameSaveStateFileName("ABCD-00001", -5), m_state_folder.File("ABCD-00001_resume.sav"));
  EXPECT_EQ(System::GetGlobalSaveStateFileName(-1), m_state_folder.File("resume.sav"));
  EXPECT_EQ(System::GetGlobalSaveStateFileName(7), m_state_folder.File("savestate_7.sav"));

  struct Case
  {
    const char* path;
    bool global;
  };
  // Only the last part of the path counts, after either kind of slash and in any case of letters.
  // Slot 10 is still a global one; 0 and 11 are not.
  for (const Case c : {Case{"C:\\anything\\SaveState_7.SAV", true}, Case{"/x/RESUME.SAV", true},
                       Case{"RESUME.SAV", true}, Case{"/x/savestate_10.sav", true}, Case{"savestate_11.sav", false},
                       Case{"savestate_0.sav", false}, Case{"/x/game_resume.sav", false}, Case{"/resume.sav/x", false}})
  {
    EXPECT_EQ(System::IsGlobalSaveStatePath(c.path), c.global) << c.path;
  }
}

TEST_F(SaveStateNamesTest, ListsDeletionAndTheNewestResume)
{
  for (const char* name : {"resume.sav", "savestate_2.sav", "savestate_10.sav", "ABC_resume.sav", "ABC_1.sav",
                           "ABC_4.sav", "OTHER_3.sav", "Game.resume.sav"})
  {
    Touch(name, 1000);
  }

  const auto slots = [](const std::vector<SaveStateInfo>& list) {
    std::vector<std::pair<s32, bool>> result;
    for (const SaveStateInfo& info : list)
      result.emplace_back(info.slot, info.global);
    return result;
  };
  using Slots = std::vector<std::pair<s32, bool>>;
  EXPECT_EQ(slots(System::GetAvailableSaveStates("")), (Slots{{2, true}, {10, true}}));
  const std::vector<SaveStateInfo> game = System::GetAvailableSaveStates("ABC");
  // The game's resume state comes first as slot -1, then its slots, then the global ones, in
  // number order: 2 before 10.
  EXPECT_EQ(slots(game), (Slots{{-1, false}, {1, false}, {4, false}, {2, true}, {10, true}}));
  EXPECT_EQ(game[0].path, m_state_folder.File("ABC_resume.sav"));
  EXPECT_EQ(game[0].timestamp, 1000);

  ASSERT_TRUE(System::GetSaveStateInfo("ABC", 4).has_value());
  EXPECT_FALSE(System::GetSaveStateInfo("ABC", 5).has_value());
  EXPECT_TRUE(System::GetSaveStateInfo("", 2)->global);

  // The newest resume state by modification time, whatever the case of its name; an arcade set's
  // "{title}.resume.sav" counts, a name merely ending in "resume.sav" does not.
  Touch("resume.sav", 36000);
  Touch("ABC_resume.sav", 39600);
  EXPECT_EQ(System::GetMostRecentResumeSaveStatePath(), m_state_folder.File("ABC_resume.sav"));
  Touch("Game.resume.sav", 50000);
  EXPECT_EQ(System::GetMostRecentResumeSaveStatePath(), m_state_folder.File("Game.resume.sav"));
  Touch("Other.RESUME.SAV", 60000);
  Touch("noresume.sav", 70000);
  EXPECT_EQ(System::GetMostRecentResumeSaveStatePath(), m_state_folder.File("Other.RESUME.SAV"));

  // False spares the resume state and true takes it too; the global files and the other game's
  // file stay.
  System::DeleteSaveStates("ABC", false);
  EXPECT_EQ(slots(System::GetAvailableSaveStates("ABC")), (Slots{{-1, false}, {2, true}, {10, true}}));
  System::DeleteSaveStates("ABC", true);
  EXPECT_EQ(slots(System::GetAvailableSaveStates("ABC")), (Slots{{2, true}, {10, true}}));
  EXPECT_TRUE(FileSystem::FileExists(m_state_folder.File("OTHER_3.sav").c_str()));
}

TEST_F(SaveStateNamesTest, DescriptionsOfGoodAndDamagedFiles)
{
  Boot();
  const std::string path = m_state_folder.File("desc.sav");
  ASSERT_TRUE(System::SaveStateToFile(path, nullptr, false));
  std::optional<ExtendedSaveStateInfo> info = System::GetExtendedSaveStateInfo(path.c_str());
  ASSERT_TRUE(info.has_value());
  EXPECT_GT(info->timestamp, 0);
  EXPECT_FALSE(info->arcade);

  // One byte is too short for a header: the file still gets an entry with a title and time 0,
  // whereas a missing file gets none.
  Touch("damaged.sav", 1000);
  info = System::GetExtendedSaveStateInfo(m_state_folder.File("damaged.sav").c_str());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->timestamp, 0);
  EXPECT_FALSE(info->title.empty());
  EXPECT_FALSE(System::GetExtendedSaveStateInfo(m_state_folder.File("missing.sav").c_str()).has_value());

  EXPECT_FALSE(System::GetUndoSaveStateInfo().has_value());
  ASSERT_TRUE(System::LoadState(path.c_str(), nullptr, true));
  EXPECT_TRUE(System::GetUndoSaveStateInfo().has_value());
}

} // namespace
