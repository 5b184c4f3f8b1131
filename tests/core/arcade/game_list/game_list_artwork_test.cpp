// Custom titles, the covers folder's artwork and the artwork download from a server of the test's own.
#include "game_list_fixture.h"

#include "support/file_size_limit.h"
#include "support/http_test_server.h"
#include "support/log_recorder.h"

#include <algorithm>
#include <set>

using namespace GameListTest;

namespace {

// Checks how the game list finds artwork for a set, names picked images, stores custom titles and
// fills the covers folder by download. The lookup tests put invented entries straight into the
// lookup or the list, while the title test scans a real zip and the download tests talk to a local
// HTTP server. That server answers by set name, so choosing an entry's serial chooses the reply: a
// good image, a 404, an empty or cut body. Results are read back from the temporary covers tree,
// the request log and the save callback. Settings, folders and the list are global, so each test
// relies on the fixture's set-up and tear-down.
class GameListArtworkTest : public GameListFixture
{
protected:
  // The path is only a name: no such zip is written. Without `file_title` the file is named after
  // the serial, so "parent" gives "/roms/parent.zip"; with "dump" the file title differs from the
  // set name and can be looked up on its own.
  GameList::Entry MakeEntry(std::string_view serial, std::string_view title, std::string_view file_title = {})
  {
    GameList::Entry entry;
    entry.serial = serial;
    entry.title = title;
    entry.path = fmt::format("/roms/{}.zip", file_title.empty() ? serial : file_title);
    return entry;
  }

  // Replaces the whole list under its lock without a scan, so no folder, database or zip is
  // needed.
  void List(const std::vector<GameList::Entry>& entries)
  {
    const auto lock = GameList::LockEntries();
    GameList::Internal::GetState().entries = entries;
  }

  std::string Cover(const std::string& name) { return WriteFile("covers/" + name); }

  // The files of a covers sub-folder, by name.
  std::set<std::string> Files(const std::string& relative)
  {
    // Hidden files are included, so a leftover of an unfinished write would show up in the counts
    // as well.
    std::vector<FileSystem::FindResult> found;
    FileSystem::FindFiles(m_root.File(relative).c_str(), "*",
                          FileSystem::FindFlags::Files | FileSystem::FindFlags::HiddenFiles, &found);
    std::set<std::string> names;
    for (const FileSystem::FindResult& file : found)
      names.emplace(Path::GetFileName(file.file_name));
    return names;
  }
};

} // namespace

TEST_F(GameListArtworkTest, LooseCoversAreFoundExtensionFirstAndNeverOutsideTheFolder)
{
  struct Case
  {
    std::vector<std::string> files; // in the covers folder, relative to it
    std::string title;
    std::string file_title;
    std::string expected; // empty: nothing
  };
  // The first two rows fix the order. With "Pretty Title.jpg" and "parent.png" the jpg wins
  // although it carries the title; with both as jpg, "parent.jpg" wins. So the extension is
  // decided first and the set name comes before the title within one extension. The third row adds
  // that a jpeg named after the zip beats a png named after the set.
  const Case cases[] = {
    {{"Pretty Title.jpg", "parent.png"}, "Pretty Title", "", "Pretty Title.jpg"},
    {{"Pretty Title.jpg", "parent.jpg"}, "Pretty Title", "", "parent.jpg"},
    {{"dump.jpeg", "parent.png"}, "Pretty Title", "dump", "dump.jpeg"},
    {{"parent.webp"}, "Pretty Title", "", "parent.webp"},
    {{}, "Pretty Title", "", ""},
    // A title naming a file above the covers folder is not looked up; the set name still is.
    {{"../outside.jpg", "parent.webp"}, "../outside", "", "parent.webp"},
    {{"../outside.jpg"}, "../outside", "", ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.expected);
    // Each row starts from an empty folder; a cover left by the row before could win the lookup.
    FileSystem::RecursiveDeleteDirectory(EmuFolders::Covers.c_str());
    MakeFolder("covers");
    for (const std::string& file : c.files)
      Cover(file);
    const GameList::Entry entry = MakeEntry("parent", c.title, c.file_title);
    const std::string found = GameList::FindArtworkFile(entry, entry.serial, entry.title);
    // An empty expectation is compared as an empty string, as joining it to the folder would not
    // give "nothing".
    EXPECT_EQ(found, c.expected.empty() ? std::string() : Path::Combine(EmuFolders::Covers, c.expected));
    // "../outside.jpg" lands beside the covers folder, where the recursive delete at the top of
    // the loop does not reach it.
    FileSystem::DeleteFile(m_root.File("outside.jpg").c_str(), nullptr);
  }
}

TEST_F(GameListArtworkTest, TypedArtworkFollowsTheDefaultArtworkType)
{
  // One image per type for the same set, so the returned path shows which type was used. The 2D
  // box is a jpg and the others are png, so the typed lookup has to try more than one extension.
  const std::string logo = WriteFile("covers/vorlax/clear-logo/parent.png");
  const std::string box_2d = WriteFile("covers/vorlax/box-2d/parent.jpg");
  const std::string box_3d = WriteFile("covers/vorlax/box-3d/parent.png");
  struct Case
  {
    std::optional<s32> setting;
    std::string expected;
  };
  // 0, 1 and 2 each pick their own folder; 5, -1 and a missing value all end at the 3D box. The
  // missing value comes last, so the checks after the loop run with that default.
  const Case cases[] = {{0, logo}, {1, box_2d}, {2, box_3d}, {5, box_3d}, {-1, box_3d}, {std::nullopt, box_3d}};
  const GameList::Entry entry = MakeEntry("parent", "Title");
  for (const Case& c : cases)
  {
    {
      // The inner block releases the settings lock before the lookup below runs.
      const auto lock = Host::GetSettingsLock();
      if (c.setting)
        m_settings.SetIntValue("GameList", "DefaultArtworkType", *c.setting);
      else
        m_settings.DeleteValue("GameList", "DefaultArtworkType");
    }
    // 99 only labels the row without a setting in a failure message.
    EXPECT_EQ(GameList::GetArtworkPath(entry, entry.serial, entry.title), c.expected) << c.setting.value_or(99);
  }
  // The serial passed in counts here, not the one in the entry: with an empty one the typed images
  // of "parent" are not found.
  EXPECT_EQ(GameList::GetArtworkPath(entry, "", entry.title), "");
  // A loose cover beats the typed image that the same call returned before. It is written after
  // the loop because it would otherwise win in every row.
  const std::string loose = Cover("parent.jpeg");
  EXPECT_EQ(GameList::GetArtworkPath(entry, entry.serial, entry.title), loose);

  const std::string icon = WriteFile("icons/parent.png");
  EXPECT_EQ(GameList::GetGameIconPath("parent"), icon);
  // A set without an icon file and an empty serial both give an empty path.
  EXPECT_EQ(GameList::GetGameIconPath("clone"), "");
  EXPECT_EQ(GameList::GetGameIconPath(""), "");
}

TEST_F(GameListArtworkTest, PickedImagesReplaceTheCoverOfTheirExtensionOrGetASafeName)
{
  const GameList::Entry entry = MakeEntry("parent", "Pretty Title");
  const std::string existing = Cover("parent.png");
  // The picked image's extension decides: a png maps onto the existing "parent.png", while a jpg
  // finds no jpg to replace and gets a new name. That name is the title, or the set name when the
  // last argument is true.
  EXPECT_EQ(GameList::GetArtworkPathForImage(entry, "/pictures/new.png", false), existing);
  EXPECT_EQ(GameList::GetArtworkPathForImage(entry, "/pictures/new.jpg", false),
            Path::Combine(EmuFolders::Covers, "Pretty Title.jpg"));
  EXPECT_EQ(GameList::GetArtworkPathForImage(entry, "/pictures/new.jpg", true),
            Path::Combine(EmuFolders::Covers, "parent.jpg"));
  // A title that would leave the covers folder is not used as a file name; the set name takes its
  // place.
  EXPECT_EQ(GameList::GetArtworkPathForImage(MakeEntry("parent", "../x"), "/pictures/new.jpg", false),
            Path::Combine(EmuFolders::Covers, "parent.jpg"));
  // Without an extension there is no name to build, and the empty result says so.
  EXPECT_EQ(GameList::GetArtworkPathForImage(entry, "/pictures/noextension", false), "");
}

TEST_F(GameListArtworkTest, CustomTitlesAreStoredAppliedAndCleared)
{
  // The two hashes only fill the G-Net disk entries, which this test does not use, so any 40
  // characters will do.
  ASSERT_TRUE(m_db.Load(MakeDatabase(std::string(40, 'a'), std::string(40, 'b'))));
  const std::string folder = MakeFolder("roms");
  const std::string parent = WriteZip("roms/parent.zip");
  // Written before the first refresh so that the entry starts with a played time. The name is
  // padded to 32 columns and the numbers to 20; the 77 is checked again after the title is
  // cleared.
  WriteFile("data/playtime.dat", fmt::format("{:<32} {:<20} {:<20}\n", "parent", 77, 1234));
  SetFolders({folder});
  GameList::Refresh(false, false, nullptr);

  std::string upper = parent;
  // "parent.zip" has 10 characters, so only the file name changes case and the folder part stays
  // as it was.
  upper.replace(upper.size() - 10, 10, "PARENT.ZIP");
  GameList::SaveCustomTitleForPath(parent, "My Title");
  EXPECT_EQ(GameList::GetCustomTitleForPath(upper), "My Title");
  // Drops the list in memory, so the title seen after the next refresh must have come from disk.
  GameList::Internal::ResetForTest();
  GameList::Refresh(false, false, nullptr);
  ASSERT_EQ(Entries().size(), 1u);
  EXPECT_EQ(Entries()[0].title, "My Title");
  EXPECT_TRUE(Entries()[0].has_custom_title);

  // Cleared for an excluded file: the list keeps the old title until the next refresh.
  SetFolders({folder}, {}, {folder});
  GameList::SaveCustomTitleForPath(parent, "");
  EXPECT_EQ(GameList::GetCustomTitleForPath(parent), "My Title");

  // Cleared for a listed file: the database title comes back, with the played time.
  SetFolders({folder});
  // A title is set first so that the clearing after it has something to undo in the listed entry.
  GameList::SaveCustomTitleForPath(parent, "Again");
  GameList::SaveCustomTitleForPath(parent, "");
  const std::vector<GameList::Entry> entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].title, "Parent Game");
  EXPECT_FALSE(entries[0].has_custom_title);
  EXPECT_EQ(entries[0].total_played_time, 77u);
  EXPECT_EQ(GameList::GetCustomTitleForPath(parent), "");
  const std::string ini = FileSystem::ReadFileToString(m_root.File("data/custom_properties.ini").c_str(), nullptr)
                            .value_or("<missing>");
  // The path must be gone altogether: an empty section left for the file would still contain its
  // name.
  EXPECT_EQ(ini.find("parent.zip"), std::string::npos) << ini;

  // A file that cannot be saved changes nothing.
  FileSystem::DeleteFile(m_root.File("data/custom_properties.ini").c_str(), nullptr);
  // A folder in the file's place makes the save fail.
  MakeFolder("data/custom_properties.ini");
  TestSupport::LogRecorder log;
  GameList::SaveCustomTitleForPath(parent, "Lost");
  EXPECT_EQ(log.CountContaining("Failed to save custom attributes: "), 1u);
  EXPECT_EQ(Entries()[0].title, "Parent Game");
}

namespace {

// The artwork server: "/art/box-3d/{set}.png" answered by the set name. "oddparent" gets a loose
// cover while its request is served; unnamed sets get 200 with "image-{set}".
class ArtworkServer
{
public:
  explicit ArtworkServer(std::string covers) : m_covers(std::move(covers)) {}

  // Ends in "/art"; the downloader appends the type folder and file name that `Serve` takes apart
  // again.
  std::string BaseURL() const { return m_server.URL("/art"); }
  std::vector<std::string> Requests()
  {
    std::vector<std::string> requests;
    // `Serve` appends through `Update` too, as requests can arrive while the test is running.
    m_server.Update([&] { requests = m_requests; });
    return requests;
  }

  // The reply for the set "big". Set it before the download starts, because `Serve` reads it
  // without going through `Update`.
  std::string big_body;

private:
  using Server = TestSupport::HTTPTestServer;

  void Serve(int fd, const std::string& path, const std::string& request)
  {
    // Logged before the reply is chosen, so failed downloads count as requests too.
    m_server.Update([&] { m_requests.push_back(request); });
    const std::string prefix = "/art/box-3d/";
    // Cuts the 12 characters of the prefix and the 4 of ".png": "/art/box-3d/parent.png" has 22,
    // which leaves the 6 of "parent". Any other path gives an empty set name.
    const std::string set = path.starts_with(prefix) ? path.substr(prefix.size(), path.size() - prefix.size() - 4) : "";
    if (set == "lonely")
      return Server::Send(fd, Server::Response("404 Not Found", "no"));
    if (set == "game")
      return Server::Send(fd, Server::Response("200 OK", ""));
    // Promises 100 bytes and sends 10, so the client can notice the cut only by comparing the
    // length.
    if (set == "orphan")
      return Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n0123456789");
    // Written before the reply goes out, so the cover exists by the time the client has the image.
    if (set == "oddparent")
      FileSystem::WriteStringToFile(Path::Combine(m_covers, "oddparent.jpg").c_str(), "loose", nullptr);
    Server::Send(fd, Server::Response("200 OK", set == "big" ? big_body : "image-" + set, "image/png"));
  }

  std::string m_covers;
  std::vector<std::string> m_requests;
  // Declared last, so the members `Serve` uses are built before the server and destroyed after it.
  Server m_server{[this](int fd, const std::string& path, const std::string& request) { Serve(fd, path, request); }};
};

class GameListDownloadTest : public GameListArtworkTest
{
protected:
  void SetUp() override
  {
    // The base set-up comes first: it points the covers folder into the temporary tree and
    // installs the settings written below.
    GameListArtworkTest::SetUp();
    m_server = std::make_unique<ArtworkServer>(EmuFolders::Covers);
    const auto lock = Host::GetSettingsLock();
    m_settings.SetStringValue("GameList", "ArtworkServerURL", m_server->BaseURL().c_str());
  }
  void TearDown() override
  {
    // The server goes first, as its handler writes into the covers folder that the base tear-down
    // switches back.
    m_server.reset();
    GameListArtworkTest::TearDown();
  }

  std::string ReadTyped(const std::string& set)
  {
    // The marker tells an absent file from an empty one.
    return FileSystem::ReadFileToString(m_root.File("covers/vorlax/box-3d/" + set + ".png").c_str(), nullptr)
      .value_or("<missing>");
  }

  std::unique_ptr<ArtworkServer> m_server;
};

} // namespace

TEST_F(GameListDownloadTest, OnlyWholeBodiesOfSetsWithoutArtworkAreWritten)
{
  // Seven entries, of which "covered" and "typed" already have artwork, so five requests are
  // expected. Single failures do not turn the result into false.
  List({MakeEntry("parent", "Parent"), MakeEntry("lonely", "Lonely"), MakeEntry("game", "Game"),
        MakeEntry("orphan", "Orphan"), MakeEntry("oddparent", "Odd"), MakeEntry("covered", "Covered"),
        MakeEntry("typed", "Typed")});
  Cover("covered.png");
  WriteFile("covers/vorlax/box-3d/typed.png", "mine");

  RecordingProgress progress;
  std::vector<std::string> saved;
  EXPECT_TRUE(GameList::DownloadArcadeArtwork(GameList::ArtworkType::Box3D, &progress,
                                              [&saved](const GameList::Entry* entry, const std::string& path) {
                                                saved.push_back(entry->serial + " " + path);
                                              }));

  // 200, 404, an empty body, a body cut short and a cover that appeared meanwhile: one file.
  EXPECT_EQ(Files("covers/vorlax/box-3d"), (std::set<std::string>{"parent.png", "typed.png"}));
  EXPECT_EQ(ReadTyped("parent"), "image-parent");
  EXPECT_EQ(ReadTyped("typed"), "mine");
  EXPECT_EQ(saved, std::vector<std::string>{"parent " + m_root.File("covers/vorlax/box-3d/parent.png")});
  const std::vector<std::string> requests = m_server->Requests();
  EXPECT_EQ(requests.size(), 5u);
  for (const std::string& request : requests)
  {
    EXPECT_NE(request.find("\r\nUser-Agent: Vorlax/"), std::string::npos) << request;
    EXPECT_NE(request.find(" (Linux x86_64)\r\n"), std::string::npos) << request;
  }
  EXPECT_NE(std::find(progress.texts.begin(), progress.texts.end(), "Downloading 3D Box artwork for Parent..."),
            progress.texts.end());
}

// Images are written while later requests run: all of them are in place on return, and a set listed
// twice is fetched once, its second entry finding the first one's file.
TEST_F(GameListDownloadTest, WritesInFlightAllLandAndASetListedTwiceIsFetchedOnce)
{
  std::vector<GameList::Entry> entries;
  for (const char* set : {"s0", "s1", "s2", "s3", "s4", "s5"})
    entries.push_back(MakeEntry(set, set));
  // The repeats share only the serial; title and path differ. "s5" comes straight after its first
  // entry, when that image may still be on its way to disk, and "s1" comes some entries later.
  // Eight entries thus make six requests.
  entries.push_back(MakeEntry("s5", "s5 again", "s5copy"));
  entries.push_back(MakeEntry("s1", "s1 again", "s1copy"));
  List(entries);

  std::vector<std::string> saved;
  EXPECT_TRUE(GameList::DownloadArcadeArtwork(
    GameList::ArtworkType::Box3D, nullptr,
    [&saved](const GameList::Entry* entry, const std::string&) { saved.push_back(entry->title); }));

  EXPECT_EQ(m_server->Requests().size(), 6u);
  // The saves may be reported in any order, so the titles are sorted before comparing. No "again"
  // title may appear, as the callback runs only for the entry that was fetched.
  std::sort(saved.begin(), saved.end());
  EXPECT_EQ(saved, (std::vector<std::string>{"s0", "s1", "s2", "s3", "s4", "s5"}));
  for (const char* set : {"s0", "s1", "s2", "s3", "s4", "s5"})
    EXPECT_EQ(ReadTyped(set), std::string("image-") + set);
  EXPECT_EQ(Files("covers/vorlax/box-3d").size(), 6u);
}

TEST_F(GameListDownloadTest, AShortWriteLeavesNoFileAndTheNextDownloadRepairsIt)
{
  m_server->big_body = std::string(8192, 'p');
  List({MakeEntry("big", "Big")});
  MakeFolder("covers/vorlax/box-3d");
  {
    // 1024 bytes are allowed and the image has 8192, so the write breaks off partway. The limit
    // ends with the block, which lets the second download succeed.
    const TestSupport::ScopedFileSizeLimit limit(1024);
    EXPECT_TRUE(GameList::DownloadArcadeArtwork(GameList::ArtworkType::Box3D, nullptr, {}));
  }
  // A partial file left here would pass for existing artwork, and the next download would skip the
  // set.
  EXPECT_TRUE(Files("covers/vorlax/box-3d").empty());

  EXPECT_TRUE(GameList::DownloadArcadeArtwork(GameList::ArtworkType::Box3D, nullptr, {}));
  EXPECT_EQ(ReadTyped("big"), m_server->big_body);
}

TEST_F(GameListDownloadTest, CancellingKeepsTheFilesAlreadyWritten)
{
  List({MakeEntry("parent", "Parent"), MakeEntry("clone", "Clone"), MakeEntry("oddclone", "Odd Clone")});
  RecordingProgress progress;
  // Cancels at the first download text. One request and one file still result, and the two
  // remaining sets are not asked for.
  progress.cancel_when = [](std::string_view text) { return text.starts_with("Downloading "); };
  EXPECT_TRUE(GameList::DownloadArcadeArtwork(GameList::ArtworkType::Box3D, &progress, {}));
  EXPECT_EQ(Files("covers/vorlax/box-3d").size(), 1u);
  EXPECT_EQ(m_server->Requests().size(), 1u);
}

TEST_F(GameListDownloadTest, NothingStartsWithoutAServerOrWithAnInvalidType)
{
  List({MakeEntry("parent", "Parent")});
  RecordingProgress progress;
  // The server is still configured here, so this refusal is due to the type alone.
  EXPECT_FALSE(GameList::DownloadArcadeArtwork(GameList::ArtworkType::Count, &progress, {}));
  {
    const auto lock = Host::GetSettingsLock();
    m_settings.DeleteValue("GameList", "ArtworkServerURL");
  }
  EXPECT_FALSE(GameList::DownloadArcadeArtwork(GameList::ArtworkType::Box2D, &progress, {}));
  EXPECT_EQ(progress.errors,
            (std::vector<std::string>{"Invalid Vorlax artwork type.", "No artwork server is configured."}));
  // Not even the type folders are created when a download is refused.
  EXPECT_FALSE(FileSystem::DirectoryExists(m_root.File("covers/vorlax").c_str()));
  EXPECT_TRUE(m_server->Requests().empty());
}
