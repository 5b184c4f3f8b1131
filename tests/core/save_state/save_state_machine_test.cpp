// Saving and loading a booted machine: determinism, undo, refused files, atomic writes.
#include "save_state_fixture.h"

#include <csignal>
#include <random>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Checks that a machine put back from a file, memory or undo state has the bytes it had when
// saved, and that a refused load or a broken-off write changes nothing. The damage tests share one
// booted machine: SetUp keeps a good state, FileWithData wraps altered state bytes in a file, and
// CheckLoad loads that file and, if it went through, puts the good state back for the next case.
// The write tests compare the target file before and after the save that goes wrong.
std::vector<u8> ReadFile(const std::string& path)
{
  std::optional<HeapByteArray> data = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
  if (!data.has_value())
    return {};
  return std::vector<u8>(data->data(), data->data() + data->size());
}

TEST_F(SaveStateMachineTest, StatesOfAStoppedMachineAreRefused)
{
  Error error;
  SaveStateBuffer buffer;
  EXPECT_FALSE(System::SaveStateToBuffer(&buffer, &error, 0));
  EXPECT_EQ(error.GetDescription(), "System is invalid.");
  EXPECT_FALSE(System::LoadState(m_state_folder.File("x.sav").c_str(), &error, false));
  EXPECT_EQ(error.GetDescription(), "System is not booted.");
}

TEST_F(SaveStateMachineTest, LoadedFileAndMemoryStatesReplayTheSameFrames)
{
  Boot();
  RunFrames(5);
  const std::string path = m_state_folder.File("game_1.sav");
  Error error;
  ASSERT_TRUE(System::SaveStateToFile(path, &error, false)) << error.GetDescription();
  System::MemorySaveState memory;
  ASSERT_TRUE(System::SaveMemoryState(&memory));
  const std::vector<u8> at_save = MachineBytes();

  RunFrames(7);
  const std::vector<u8> after_run = MachineBytes();
  ASSERT_NE(after_run, at_save); // the shell counts in RAM

  ASSERT_TRUE(System::LoadState(path.c_str(), &error, true)) << error.GetDescription();
  EXPECT_EQ(FirstDifference(MachineBytes(), at_save), -1);
  // Equal bytes right after the load are not enough: anything the state left out would show only
  // as a difference some frames later.
  RunFrames(7);
  EXPECT_EQ(FirstDifference(MachineBytes(), after_run), -1);

  ASSERT_TRUE(System::LoadMemoryState(memory));
  RunFrames(7);
  EXPECT_EQ(FirstDifference(MachineBytes(), after_run), -1);

  // The undo state is the machine from just before the file load.
  ASSERT_TRUE(System::HasUndoLoadState());
  ASSERT_TRUE(System::UndoLoadState());
  EXPECT_EQ(FirstDifference(MachineBytes(), after_run), -1);
  EXPECT_FALSE(System::HasUndoLoadState());
}

TEST_F(SaveStateMachineTest, BootingWithAStateResumesIt)
{
  Boot();
  RunFrames(4);
  const std::string path = m_state_folder.File("boot.sav");
  ASSERT_TRUE(System::SaveStateToFile(path, nullptr, false));
  const std::vector<u8> saved = MachineBytes();
  System::ShutdownSystem(false);

  SystemBootParameters parameters;
  parameters.save_state = path;
  Error error;
  ASSERT_TRUE(System::BootSystem(std::move(parameters), &error)) << error.GetDescription();
  EXPECT_EQ(FirstDifference(MachineBytes(), saved), -1);
}

// Every file that fails to load leaves the machine as it was; those that load must run.
class HostileStateTest : public SaveStateMachineTest
{
protected:
  void SetUp() override
  {
    SaveStateMachineTest::SetUp();
    Boot();
    RunFrames(3);
    SaveStateBuffer buffer;
    ASSERT_TRUE(System::SaveStateToBuffer(&buffer, nullptr, 0));
    // Only the first state_size bytes of state_data belong to the state. The copy has to come
    // before the move below, which hands the buffer's contents on.
    m_good.assign(buffer.state_data.data(), buffer.state_data.data() + buffer.state_size);
    m_good_buffer = std::move(buffer);
    m_path = m_state_folder.File("hostile.sav");
  }

  std::vector<u8> FileWithData(const std::vector<u8>& data)
  {
    SaveStateBuffer buffer;
    buffer.state_data = DynamicHeapArray<u8>(std::span<const u8>(data));
    buffer.state_size = data.size();
    std::FILE* fp = std::tmpfile();
    // Uncompressed, so a changed byte reaches the state loader as it is instead of failing in a
    // decompressor first.
    EXPECT_TRUE(System::WriteSaveStateBufferToFile(buffer, fp, nullptr, SaveStateCompressionMode::Uncompressed));
    std::fseek(fp, 0, SEEK_END);
    std::vector<u8> bytes(static_cast<size_t>(std::ftell(fp)));
    std::rewind(fp);
    EXPECT_EQ(std::fread(bytes.data(), bytes.size(), 1, fp), 1u);
    std::fclose(fp);
    return bytes;
  }

  // Loads the file; checks the machine is untouched on failure and still runs on success.
  void CheckLoad(const std::vector<u8>& file)
  {
    // A failed ASSERT here leaves only this helper, so the caller's loop goes on to its next case.
    ASSERT_TRUE(FileSystem::WriteBinaryFile(m_path.c_str(), file.data(), file.size(), nullptr));
    const std::vector<u8> before = MachineBytes();
    Error error;
    if (System::LoadState(m_path.c_str(), &error, false))
    {
      // A damaged state that loads may hold odd values, so a frame is run on it. Without the
      // reload after that, the next case would start from the damaged machine.
      RunFrames(1);
      ASSERT_TRUE(System::LoadStateFromBuffer(m_good_buffer, nullptr));
    }
    else
    {
      EXPECT_FALSE(error.GetDescription().empty());
      ASSERT_EQ(FirstDifference(MachineBytes(), before), -1);
    }
  }

  std::vector<u8> m_good;
  SaveStateBuffer m_good_buffer;
  std::string m_path;
};

TEST_F(HostileStateTest, TruncatedFilesAndStreamsFailCleanly)
{
  const std::vector<u8> file = FileWithData(m_good);
  // The whole file cut anywhere in its header and media, then sampled through the data.
  for (size_t length = 0; length < 240; length += 3)
    CheckLoad(std::vector<u8>(file.begin(), file.begin() + length));

  // The state data itself cut short, with a header that matches: every length around the
  // sections before and after the memory, a sample in between.
  std::vector<size_t> lengths;
  for (size_t length = 1; length < 2048; length += 19)
    lengths.push_back(length);
  // The last 4096 bytes, in steps of 41. The subtraction is unsigned, so the state must be larger
  // than 4096 bytes.
  for (size_t length = m_good.size() - 4096; length < m_good.size(); length += 41)
    lengths.push_back(length);
  for (size_t length = 2048; length < m_good.size() - 4096; length += m_good.size() / 16)
    lengths.push_back(length);
  for (const size_t length : lengths)
  {
    SCOPED_TRACE(length);
    CheckLoad(FileWithData(std::vector<u8>(m_good.begin(), m_good.begin() + length)));
  }
}

TEST_F(HostileStateTest, CorruptedStreamsLoadOrFailCleanly)
{
  // The fixed seed gives the same 120 damaged states on each run, so the index in a failure's
  // trace names a case that can be repeated.
  std::mt19937 random(1234);
  for (u32 i = 0; i < 120; i++)
  {
    std::vector<u8> data = m_good;
    const size_t span = 4096;
    for (u32 flips = 0; flips < 1 + (i % 4); flips++)
    {
      size_t position = random() % (2 * span);
      // Positions 0 to 4095 hit the start of the data, 4096 to 8191 its end: with a size of
      // 1,000,000, position 5000 becomes 1,000,000 - 8192 + 5000 = 996,808. The middle is left
      // alone.
      position = (position < span) ? position : data.size() - 2 * span + position;
      data[position] = static_cast<u8>(random());
    }
    SCOPED_TRACE(i);
    CheckLoad(FileWithData(data));
  }
}

TEST_F(HostileStateTest, AnArcadeOrForeignFileIsRefusedWithItsReason)
{
  std::vector<u8> file = FileWithData(m_good);
  // The first four bytes decide the message: these make it an arcade state, and with the first
  // letter changed below it is no save state at all.
  std::memcpy(file.data(), "VXAS", 4);
  ASSERT_TRUE(FileSystem::WriteBinaryFile(m_path.c_str(), file.data(), file.size(), nullptr));
  Error error;
  EXPECT_FALSE(System::LoadState(m_path.c_str(), &error, false));
  EXPECT_EQ(error.GetDescription(), "This save state belongs to an arcade game.");

  file[0] = 'X';
  ASSERT_TRUE(FileSystem::WriteBinaryFile(m_path.c_str(), file.data(), file.size(), nullptr));
  EXPECT_FALSE(System::LoadState(m_path.c_str(), &error, false));
  EXPECT_EQ(error.GetDescription(), "File is not a save state.");
}

TEST_F(SaveStateMachineTest, AFailedWriteKeepsTheTargetAndItsBackupCopy)
{
  Boot();
  const std::string path = m_state_folder.File("slot.sav");
  ASSERT_TRUE(System::SaveStateToFile(path, nullptr, false));
  const std::vector<u8> old_file = ReadFile(path);

  RunFrames(2);
  g_settings.save_state_compression = SaveStateCompressionMode::Count; // every section write fails
  Error error;
  // The true asks for a backup of the old file. It is made although the write then fails, so
  // slot.sav and slot.bak both hold the old bytes.
  EXPECT_FALSE(System::SaveStateToFile(path, &error, true));
  EXPECT_EQ(error.GetDescription(), "Unknown method.");
  EXPECT_EQ(ReadFile(path), old_file);
  EXPECT_EQ(ReadFile(m_state_folder.File("slot.bak")), old_file);
  System::LoadSettings(false);
}

TEST_F(SaveStateMachineTest, AWriterKilledMidSaveLeavesACompleteFile)
{
  Boot();
  const std::string path = m_state_folder.File("killed.sav");
  // Set before the first save, since files written with different compression would not match byte
  // for byte.
  SetSetting("Main", "SaveStateCompression", "DeflateHigh"); // slow enough to be caught mid-write
  ASSERT_TRUE(System::SaveStateToFile(path, nullptr, false));
  const std::vector<u8> old_file = ReadFile(path);

  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0)
  {
    // Never leaves the loop: a child that returned would go on running the tests a second time.
    for (;;)
      System::SaveStateToFile(path, nullptr, false);
  }
  usleep(300000);
  kill(child, SIGKILL);
  int status = 0;
  // Waits until the child is really gone, so it cannot write while the file is read.
  waitpid(child, &status, 0);
  // The machine did not move, so any complete save has the same bytes.
  EXPECT_EQ(ReadFile(path), old_file);
}

} // namespace
