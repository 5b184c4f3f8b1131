/*
 * Feeds the start-up helpers of the Qt host with small inputs and compares what they return, show
 * in a box or leave on disk. The command line tests call ParseCommandLine() and, where the boot
 * itself matters, hand the same options to CheckBootRequest(), which may refuse the start with a
 * message that a DialogQueue collects. The settings tests open real INI files in a temporary
 * folder, or run migration and defaults on settings held in memory. Several tests change state of
 * the whole process, such as EmuFolders::SaveStates or XDG_DATA_HOME, so they cannot share a
 * process with tests running at the same time.
 */
#include "qt/qthost_config.h"
#include "qt_test_support.h"

#include "../core/arcade/arcade_test_util.h"
#include "../core/arcade/archive_writer.h"
#include "../core/save_state/arcade/arcade_save_files.h"

#include "core/emu_folders.h"
#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/ini_settings_interface.h"
#include "common/memory_settings_interface.h"

#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

using QtHost::CommandLineOptions;
using QtHost::CommandLineResult;

// One row of the argument table. The arguments come without the program name, which the loop puts
// in front, and boot_path and no_gui are compared only when the result is Continue.
struct ParseCase
{
  QStringList args;
  CommandLineResult result;
  const char* boot_path; // null: no boot request
  bool no_gui;
};

TEST(QtHostCommandLine, ArgumentTable)
{
  // Words that are not options are joined with single spaces, so "my" and "game.zip" boot "my
  // game.zip". After "--" nothing is an option any more: in the third row the first "-nogui" sets
  // the mode and the second ends up in the name "a -nogui". Option names are case-sensitive, an
  // option that lacks its value is reported as unknown itself, and "-version" ends the parse
  // before "-bogus" can be rejected.
  const ParseCase cases[] = {
    {{"my", "game.zip"}, CommandLineResult::Continue, "my game.zip", false},
    {{"--", "-odd.zip"}, CommandLineResult::Continue, "-odd.zip", false},
    {{"-nogui", "--", "a", "-nogui"}, CommandLineResult::Continue, "a -nogui", true},
    {{"-nogui"}, CommandLineResult::Continue, nullptr, true},
    {{"-NoGui"}, CommandLineResult::UnknownParameter, nullptr, false},
    {{"game.zip", "-state"}, CommandLineResult::UnknownParameter, "game.zip", false},
    {{"-settings"}, CommandLineResult::UnknownParameter, nullptr, false},
    {{"-version", "-bogus"}, CommandLineResult::Version, nullptr, false},
    {{"-help"}, CommandLineResult::Help, nullptr, false},
  };
  for (const ParseCase& c : cases)
  {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    CommandLineOptions options;
    QString unknown;
    QStringList args = c.args;
    args.prepend(QStringLiteral("vorlax-qt"));
    EXPECT_EQ(QtHost::ParseCommandLine(args, &options, &unknown), c.result);
    // In each failing row the rejected parameter is the last argument. A new row with the bad
    // option further forward would need an expected name of its own.
    if (c.result == CommandLineResult::UnknownParameter)
    {
      EXPECT_EQ(unknown, c.args.back());
    }
    // A parse that stopped early is judged by its result alone, so the "game.zip" in front of the
    // incomplete "-state" is not compared.
    if (c.result != CommandLineResult::Continue)
      continue;
    // This has to be an ASSERT, since the next check dereferences options.boot. It also covers the
    // opposite case: "-nogui" alone must not create a boot request.
    ASSERT_EQ(options.boot != nullptr, c.boot_path != nullptr);
    if (c.boot_path)
    {
      EXPECT_EQ(options.boot->filename, c.boot_path);
    }
    // The one option "-nogui" has to set both flags, and without it both stay off.
    EXPECT_EQ(options.no_main_window, c.no_gui);
    EXPECT_EQ(options.exit_with_machine, c.no_gui);
  }
}

TEST(QtHostCommandLine, OptionsWithValues)
{
  CommandLineOptions options;
  QString unknown;
  // The bad number "x7" does not stop the parse: the index becomes 0 and the options after it are
  // still read.
  ASSERT_EQ(QtHost::ParseCommandLine({"vorlax-qt", "-state", "x7", "-statefile", "a.sav", "-arcadegame", "clone",
                                      "-fullscreen", "-settings", "my.ini", "-setupwizard", "-updatecleanup"},
                                     &options, &unknown),
            CommandLineResult::Continue);
  EXPECT_EQ(options.state_index, 0); // not a number
  // No boot filename was given, yet the options that describe a boot are enough to create the
  // request.
  ASSERT_TRUE(options.boot);
  EXPECT_EQ(options.boot->save_state, "a.sav");
  EXPECT_EQ(options.boot->arcade_game_id, "clone");
  EXPECT_EQ(options.boot->override_fullscreen, true);
  // "-fullscreen" counts twice, for the booted game and for Big Picture Mode.
  EXPECT_TRUE(options.fullscreen_ui_starts_fullscreen);
  EXPECT_EQ(options.settings_filename, "my.ini");
  EXPECT_TRUE(options.wizard_requested);
  EXPECT_TRUE(options.update_cleanup_requested);

  CommandLineOptions resume;
  ASSERT_EQ(QtHost::ParseCommandLine({"vorlax-qt", "-resume", "-nofullscreen"}, &resume, &unknown),
            CommandLineResult::Continue);
  // -1 stands for the resume state, the same slot number the arcade resume save gets in the state
  // file test below.
  EXPECT_EQ(resume.state_index, -1);
  EXPECT_EQ(resume.boot->override_fullscreen, false);
  EXPECT_FALSE(resume.start_fullscreen_ui);

  // Big Picture Mode takes no value and asks for no boot.
  CommandLineOptions big_picture;
  ASSERT_EQ(QtHost::ParseCommandLine({"vorlax-qt", "-bigpicture"}, &big_picture, &unknown), CommandLineResult::Continue);
  EXPECT_TRUE(big_picture.start_fullscreen_ui);
  EXPECT_FALSE(big_picture.boot);
}

// "-resume" and "-state" become the state file they name: the game's with a boot file, else the
// newest resume state or a global slot. A missing file ends the start with a box.
TEST(QtHostCommandLine, StateIndexNamesTheStateFile)
{
  // The database knows one set, "par", so par.zip is recognised as that game and its own states
  // can be looked up.
  ArcadeTest::DatabaseFixture db;
  ASSERT_TRUE(db.Load(ArcadeTest::MakeDocument("  par: {" + ArcadeTest::GameFields() + "}\n")));
  const std::string zip = db.Dir().File("par.zip");
  ASSERT_TRUE(ArcadeTest::WriteZip(zip, {{"p.bin", ArcadeTest::Bytes(16, 1)}}));
  TestSupport::TempDir states;
  const std::string saved_folder = EmuFolders::SaveStates;
  // The state folder is a global that the lookup reads, so it points to the temporary folder until
  // the last line puts the saved value back.
  EmuFolders::SaveStates = states.Path();
  // Sets the file time explicitly, since the newest resume state is chosen by age: an age of 10
  // means ten seconds in the past. Without it the choice would depend on how fast the files were
  // written.
  const auto touch = [&states](const char* name, int age_seconds) {
    const std::string path = states.File(name);
    FileSystem::WriteStringToFile(path.c_str(), "state", nullptr);
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                             std::chrono::seconds(age_seconds));
    return path;
  };
  // Parses and then checks the request as a start would, and returns null when the start is
  // refused. The OK press is queued first because the refusal box opens inside CheckBootRequest().
  const auto check = [](QStringList args, DialogQueue& dialogs) {
    args.prepend(QStringLiteral("vorlax-qt"));
    CommandLineOptions options;
    QString unknown;
    EXPECT_EQ(QtHost::ParseCommandLine(args, &options, &unknown), CommandLineResult::Continue);
    dialogs.PushButton(QMessageBox::Ok);
    const bool accepted = QtHost::CheckBootRequest(&options);
    return accepted ? options.boot : std::shared_ptr<SystemBootParameters>();
  };

  struct Case
  {
    QStringList args;
    const char* state; // null: the start is refused
  };
  // These rows must run before the files below are written, since each of them would then find a
  // state.
  const Case missing[] = {{{"-state", "2"}, nullptr}, {{"-resume"}, nullptr}, {{"-state", "2", zip.c_str()}, nullptr}};
  for (const Case& c : missing)
  {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    DialogQueue dialogs;
    EXPECT_FALSE(check(c.args, dialogs));
    EXPECT_THAT(dialogs.Messages(), testing::ElementsAre(QStringLiteral("The specified save state does not exist.")));
  }

  const std::string global = touch("savestate_2.sav", 0);
  // "par" is a known set: its files carry the arcade names.
  // "par" is a known set: its states are arcade saves, found by their metadata.
  const auto arcade_save = [](s32 slot, int age_seconds) {
    const std::string path = System::GetGameSaveStateFileName("par", slot);
    ArcadeTest::WriteSaveFile(path, ArcadeTest::MakeSaveMetadata("par", slot, 0));
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                             std::chrono::seconds(age_seconds));
    return path;
  };
  // The game's resume save is made older (60 s) than the foreign one (10 s). "-resume" alone
  // therefore has to pick other_resume.sav, while "-resume" with par.zip has to pick the older
  // file because it belongs to the game. The slot 2 files are newer than both but are no resume
  // states.
  const std::string game = arcade_save(2, 0);
  const std::string game_resume = arcade_save(-1, 60);
  const std::string newest_resume = touch("other_resume.sav", 10);
  // In the last row the index wins over the file named by "-statefile", so "x.sav" is replaced by
  // the global slot 2. The rows only borrow the paths, so the strings above must outlive the
  // table.
  const Case found[] = {{{"-state", "2"}, global.c_str()},
                        {{"-state", "2", zip.c_str()}, game.c_str()},
                        {{"-resume"}, newest_resume.c_str()},
                        {{"-resume", zip.c_str()}, game_resume.c_str()},
                        {{"-statefile", "x.sav", "-state", "2"}, global.c_str()}};
  for (const Case& c : found)
  {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    DialogQueue dialogs;
    const std::shared_ptr<SystemBootParameters> boot = check(c.args, dialogs);
    ASSERT_TRUE(boot);
    EXPECT_EQ(boot->save_state, c.state);
    // Only the two rows with par.zip name a boot file, and only those count as a public launch.
    // Starting from a state alone does not.
    EXPECT_EQ(boot->public_launch, !boot->filename.empty());
    EXPECT_TRUE(dialogs.Messages().empty());
  }
  EmuFolders::SaveStates = saved_folder;
}

// No game and no state: the window starts empty, while batch mode, with nothing to run, is refused.
TEST(QtHostCommandLine, NothingToBootIsRefusedOnlyInBatchMode)
{
  for (const bool no_gui : {false, true})
  {
    SCOPED_TRACE(no_gui);
    CommandLineOptions options;
    QString unknown;
    const QStringList args = no_gui ? QStringList{"vorlax-qt", "-nogui"} : QStringList{"vorlax-qt"};
    ASSERT_EQ(QtHost::ParseCommandLine(args, &options, &unknown), CommandLineResult::Continue);
    DialogQueue dialogs;
    // The press is queued in both passes, but only batch mode opens a box that uses it.
    dialogs.PushButton(QMessageBox::Ok);
    EXPECT_EQ(QtHost::CheckBootRequest(&options), !no_gui);
    EXPECT_FALSE(options.boot);
    if (no_gui)
    {
      EXPECT_THAT(dialogs.Messages(), testing::ElementsAre(QStringLiteral(
                                        "Cannot use no-gui mode, because no boot filename was specified.")));
    }
    else
    {
      EXPECT_TRUE(dialogs.Messages().empty());
    }
  }
}

// A file that is missing or cannot be read gives an empty string, so the comparison in the test
// fails with a readable difference.
std::string ReadText(const std::string& path)
{
  return FileSystem::ReadFileToString(path.c_str(), nullptr).value_or(std::string());
}

TEST(QtHostCommandLine, HelpText)
{
  TestSupport::TempDir dir;
  const std::string path = dir.File("help.txt");
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(fp);
  QtHost::PrintCommandLineHelp(fp, "vorlax-qt");
  std::fclose(fp);
  const std::string text = ReadText(path);
  // rfind() with position 0 can only match at the start, so this checks that the text begins with
  // the program's name.
  EXPECT_EQ(text.rfind("Vorlax ", 0), 0u);
  EXPECT_NE(text.find("\nUsage: vorlax-qt [parameters] [--] [boot filename]\n\n  -help: Displays this information and "
                      "exits.\n  -version: Displays version information and exits.\n"),
            std::string::npos);
  EXPECT_NE(text.find("  --: Signals that no more arguments will follow and the remaining\n    parameters make up the "
                      "filename. Use when the filename contains\n    spaces or starts with a dash.\n\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n  -bigpicture: Starts Big Picture Mode, the fullscreen interface for\n    keyboards and "
                      "controllers (with -fullscreen, in fullscreen).\n"),
            std::string::npos);
  // The parser accepts these two options, as the test above shows, but the help must not list
  // them.
  EXPECT_EQ(text.find("-setupwizard"), std::string::npos);
  EXPECT_EQ(text.find("-updatecleanup"), std::string::npos);
}

TEST(QtHostDataRoot, PortableWritableOrUserFolder)
{
  TestSupport::TempDir dir;
  const std::string program = dir.File("program");
  const std::string xdg = dir.File("xdg");
  ASSERT_TRUE(FileSystem::CreateDirectory(program.c_str(), false, nullptr));
  ASSERT_TRUE(FileSystem::CreateDirectory(xdg.c_str(), false, nullptr));
  // Copied into a string because the setenv() below may invalidate the pointer that getenv()
  // returned.
  const std::string old_xdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  // Keeps the fallback folder inside the temporary folder instead of the home of whoever runs the
  // tests.
  setenv("XDG_DATA_HOME", xdg.c_str(), 1);

  // A writable folder is a portable install.
  EXPECT_EQ(QtHost::GetDataRootForProgramFolder(program, nullptr), program);

  // Root writes anywhere; the read-only case only exists for other users.
  chmod(program.c_str(), 0555);
  if (geteuid() != 0)
  {
    // The test never creates this folder itself, so finding it afterwards shows that the call made
    // it.
    EXPECT_EQ(QtHost::GetDataRootForProgramFolder(program, nullptr), xdg + "/vorlax");
    EXPECT_TRUE(FileSystem::DirectoryExists((xdg + "/vorlax").c_str()));
  }
  // The folder is opened briefly to place portable.txt and closed again: with that file present,
  // even a read-only program folder stays the data root.
  chmod(program.c_str(), 0755);
  ASSERT_TRUE(FileSystem::WriteStringToFile((program + "/portable.txt").c_str(), "", nullptr));
  chmod(program.c_str(), 0555);
  EXPECT_EQ(QtHost::GetDataRootForProgramFolder(program, nullptr), program);
  // Write permission has to come back, or the temporary folder could not be emptied by an ordinary
  // user.
  chmod(program.c_str(), 0755);

  if (old_xdg.empty())
    unsetenv("XDG_DATA_HOME");
  else
    setenv("XDG_DATA_HOME", old_xdg.c_str(), 1);
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder as the
// data root.
class QtHostSettingsFile : public ::testing::Test
{
protected:
  void SetUp() override { EmuFolders::DataRoot = m_dir.Path(); }

  TestSupport::TempDir m_dir;
};

TEST_F(QtHostSettingsFile, VersionCheckAndBackup)
{
  struct Case
  {
    const char* name;
    const char* content; // null: no file
    // True when the file is expected to be replaced by the defaults.
    bool reset;
    std::optional<u32> old_version;
    // Why an existing file could not be read as settings; empty when it could, or was missing.
    const char* unreadable_reason;
  };
  // Version 2 is old, so it is reset and reported as 2, while "3x" is accepted and its values
  // stay. A readable file without a version is treated like random bytes: both are reset with a
  // reason. A missing file also gets the defaults, but that is a normal first start and carries no
  // reason.
  const Case cases[] = {
    {"v2.ini", "[Main]\nSettingsVersion = 2\n[Keep]\nA = 1\n", true, 2u, ""},
    {"v3x.ini", "[Main]\nSettingsVersion = 3x\n[Keep]\nA = 1\n", false, std::nullopt, ""},
    {"noversion.ini", "[Keep]\nA = 1\n", true, std::nullopt, "it is not a settings file of this program"},
    {"random.ini", "\x8f\x13\xd0\x01\xee=\x7f\n\xa3[\x02", true, std::nullopt,
     "it is not a settings file of this program"},
    {"missing.ini", nullptr, true, std::nullopt, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string path = m_dir.File(c.name);
    if (c.content)
    {
      ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), c.content, nullptr));
    }

    Error error;
    QtHost::SettingsFileResult result = QtHost::OpenSettingsFile(path, &error);
    ASSERT_TRUE(result.sif);
    EXPECT_EQ(result.reset, c.reset);
    EXPECT_EQ(result.old_version, c.old_version);
    EXPECT_EQ(result.unreadable_reason, c.unreadable_reason);
    // A copy is made only when an existing file is reset, so v2.ini leaves v2.ini.bak and the
    // missing file leaves nothing.
    EXPECT_EQ(result.kept_copy, (c.content && c.reset) ? path + ".bak" : std::string());
    EXPECT_FALSE(result.save_failed);
    // Keep/A marks the old content: it survives exactly when there was no reset.
    EXPECT_EQ(result.sif->ContainsValue("Keep", "A"), !c.reset);
    if (!c.reset)
      continue;

    // The reset file is on disk with the defaults; what was there before sits beside it.
    INISettingsInterface reread(path);
    // A second interface reads the file again, so the checks see what reached the disk and not
    // what result.sif holds in memory.
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.GetUIntValue("Main", "SettingsVersion", 0u), QtHost::SETTINGS_VERSION);
    EXPECT_TRUE(reread.GetBoolValue("Main", "SetupWizardIncomplete", false));
    EXPECT_EQ(reread.GetStringValue("Hotkeys", "TogglePause", ""), "Keyboard/Space");
    if (c.content)
    {
      EXPECT_EQ(ReadText(path + ".bak"), c.content);
    }
    else
    {
      EXPECT_FALSE(FileSystem::FileExists((path + ".bak").c_str()));
    }
  }
}

// The program's settings file holding the achievements token is narrowed to its owner.
TEST_F(QtHostSettingsFile, ATokenKeepsTheFileOwnerOnly)
{
  const std::string path = m_dir.File("settings.ini");
  Error error;
  QtHost::SettingsFileResult result = QtHost::OpenSettingsFile(path, &error);
  ASSERT_TRUE(result.sif);
  // The mask drops the file type bits of st_mode and leaves the permissions.
  const auto mode = [&] {
    struct stat st = {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 0777;
  };
  // Opened up on purpose before the token is stored: the 0600 found later can then only come from
  // Save().
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);

  result.sif->SetStringValue("Cheevos", "Username", "ann");
  result.sif->SetStringValue("Cheevos", "Token", "secret-token");
  ASSERT_TRUE(result.sif->Save(&error)) << error.GetDescription();
  EXPECT_EQ(mode(), 0600u);
}

TEST_F(QtHostSettingsFile, FailedSaveIsReported)
{
  Error error;
  // The parent folder does not exist, so the defaults cannot be written. The result still reports
  // the reset, together with the failed save and a filled error.
  QtHost::SettingsFileResult result = QtHost::OpenSettingsFile(m_dir.File("nofolder/settings.ini"), &error);
  EXPECT_TRUE(result.reset);
  EXPECT_TRUE(result.save_failed);
  EXPECT_TRUE(error.IsValid());
}

TEST(QtHostSettings, SyncModeMigration)
{
  struct Case
  {
    const char* sync_mode;
    bool display_all_frames;
    bool vsync;
    bool optimal_pacing;
  };
  // SyncMode splits into two switches. "VRR" turns on frame pacing without VSync, "VSync" the
  // reverse, and "VSyncRelaxed" together with DisplayAllFrames turns on both.
  const Case cases[] = {
    {"VRR", false, false, true},
    {"VSync", false, true, false},
    {"VSyncRelaxed", true, true, true},
    {"Disabled", false, false, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.sync_mode);
    MemorySettingsInterface si;
    si.SetStringValue("Display", "SyncMode", c.sync_mode);
    si.SetBoolValue("Display", "DisplayAllFrames", c.display_all_frames);
    EXPECT_TRUE(QtHost::MigrateSettings(si));
    // The default passed in is the opposite of the expected value, so a key that was never written
    // fails the check. For "VRR" VSync must be false, and a missing key would read as true.
    EXPECT_EQ(si.GetBoolValue("Display", "VSync", !c.vsync), c.vsync);
    EXPECT_EQ(si.GetBoolValue("Display", "OptimalFramePacing", !c.optimal_pacing), c.optimal_pacing);
    EXPECT_FALSE(si.ContainsValue("Display", "SyncMode"));
    EXPECT_FALSE(si.ContainsValue("Display", "DisplayAllFrames"));
  }
  // The return value tells whether anything was migrated, and settings without the old keys give
  // false.
  MemorySettingsInterface untouched;
  EXPECT_FALSE(QtHost::MigrateSettings(untouched));
}

TEST(QtHostSettings, Defaults)
{
  MemorySettingsInterface si;
  // These two bindings are not among the defaults, so they show whether the old hotkeys are
  // cleared before the new ones are written.
  si.SetStringValue("Hotkeys", "LoadSelectedSaveState", "Keyboard/F1");
  si.SetStringValue("Hotkeys", "Rewind", "Keyboard/R");
  si.SetStringValue("CPU", "ExecutionMode", "Interpreter");
  si.SetStringValue("GPU", "PGXPCPU", "true");
  si.SetStringValue("Hacks", "DMAMaxSliceTicks", "10");

  // Controller part only: core keys stay.
  QtHost::SetDefaultSettings(si, false, true);
  using Pair = std::pair<std::string, std::string>;
  // The list must match exactly, in any order; a leftover "Rewind" would fail it.
  EXPECT_THAT(si.GetKeyValueList("Hotkeys"),
              ::testing::UnorderedElementsAre(Pair{"FastForward", "Keyboard/Tab"}, Pair{"TogglePause", "Keyboard/Space"},
                                              Pair{"Screenshot", "Keyboard/F10"},
                                              Pair{"ToggleFullscreen", "Keyboard/F11"},
                                              Pair{"OpenPauseMenu", "Keyboard/Escape"}));
  EXPECT_TRUE(si.GetBoolValue("InputSources", "SDL", false));
  EXPECT_TRUE(si.ContainsValue("GPU", "PGXPCPU"));
  EXPECT_TRUE(si.ContainsValue("Hacks", "DMAMaxSliceTicks"));

  // Now the other part alone: the core keys that survived the first call have to go.
  QtHost::SetDefaultSettings(si, true, false);
  EXPECT_FALSE(si.ContainsValue("GPU", "PGXPCPU"));
  EXPECT_TRUE(si.GetKeyValueList("Hacks").empty());
  // Only the presence of the key is checked here, not that it still says "Interpreter".
  EXPECT_TRUE(si.ContainsValue("CPU", "ExecutionMode"));
}

} // namespace
