// The achievements and leaderboards windows drawn by the fullscreen toolkit on llvmpipe, with their data
// from the fake service through the client's lists and entry fetches.
#include "achievements_fixture.h"

#include "util/imgui_fullscreen.h"
#include "util/imgui_manager.h"

#include "common/error.h"

#include "support/host_notifications.h"
#include "support/imgui_drawn_text.h"
#include "support/imgui_test_frame.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace AchievementsTest;
using Achievements::s_state;

// The tint expected on the logged-in user's leaderboard row. The tests compare it for equality
// with a line's first glyph colour, so alpha and every channel must match.
constexpr ImU32 OWN_ROW_COLOR = IM_COL32(255, 242, 0, 255);

// Draws the real windows and reads them back as text from the ImGui draw lists. Drawing a window
// can start requests, and their results show in a later frame, so the tests alternate between
// drawing a frame and waiting with RequestsDone().
class AchievementsWindowsTest : public AchievementsFixture
{
protected:
  // Reads m_height when it creates the frame, so a derived fixture has to set its height before it
  // calls this.
  void SetUp() override
  {
    AchievementsFixture::SetUp();
    Error error;
    TestSupport::ImGuiTestFrame::Options options;
    options.height = m_height;
    ASSERT_TRUE(m_frame.Create(options, &error)) << error.GetDescription();
    ASSERT_TRUE(ImGuiManager::AddFullscreenFontsIfMissing());
    ASSERT_TRUE(ImGuiFullscreen::Initialize("images/placeholder.png"));
    ImGuiFullscreen::UpdateLayoutScale();
    // An ASSERT in a helper returns from that helper alone; the wrapper makes the caller stop too,
    // here and around the other helpers.
    ASSERT_NO_FATAL_FAILURE(StartLoggedIn());
  }

  void TearDown() override
  {
    // The client goes first, while the toolkit is still initialised. m_frame is a member, so it
    // outlives both and is destroyed with the fixture object.
    StopClient();
    ImGuiFullscreen::Shutdown();
    AchievementsFixture::TearDown();
  }

  // Ann with these softcore unlocks.
  void SetUnlocks(std::set<u32> unlocks)
  {
    // Changes the server's record and nothing in the client, so the tests call it before
    // LoadGame() and the load brings the unlocks in. The token stays the fixture's own.
    Server::UserDef user;
    user.token = FIXTURE_TOKEN;
    user.softcore_unlocks = std::move(unlocks);
    m_server.AddUser("ann", user);
  }

  // Another machine's game: the last one is cleared first (a load over a loaded game is a media change).
  void LoadGame(Server::GameDef game)
  {
    // Read before the definition is moved into AddDisc(); the check below needs it afterwards.
    const u32 id = game.id;
    Achievements::IdentifyGame(std::string(), nullptr);
    ASSERT_NO_FATAL_FAILURE(LoadDisc(AddDisc(std::move(game))));
    ASSERT_EQ(Achievements::GetGameID(), id);
  }

  // One complete frame. Mouse and key events are queued beforehand, and the drawn glyphs stay
  // readable afterwards until the window is begun again.
  void Frame(void (*draw)())
  {
    ImGuiFullscreen::BeginLayout();
    draw();
    ImGuiFullscreen::EndLayout();
    m_frame.StepFrame();
  }
  void AchievementsFrame() { Frame(&Achievements::DrawAchievementsWindow); }
  void LeaderboardsFrame() { Frame(&Achievements::DrawLeaderboardsWindow); }

  // One line as read back from the screen. Its position is that of the first glyph, which Click()
  // uses as its target.
  struct DrawnLine
  {
    std::string text;
    ImU32 color; // of its first glyph
    float x;
    float y;
  };

  // The drawn lines of a window in one font; a gap wider than a glyph's advance reads as one blank.
  // Empty when the window was not drawn in the last frame.
  static std::vector<DrawnLine> ColoredLines(const char* window, ImFont* font)
  {
    std::vector<DrawnLine> lines;
    const ImGuiWindow* w = ImGui::FindWindowByName(window);
    // ImGui moves Active to WasActive when a new frame begins, so after StepFrame() it is
    // WasActive that tells whether the finished frame drew the window.
    if (!w || !w->WasActive)
      return lines;
    TestSupport::GlyphsByTextureCorner glyphs;
    TestSupport::AddGlyphsByTextureCorner(font, &glyphs);
    float line_y = -1.0f, next_x = 0.0f;
    TestSupport::ForEachDrawnGlyph(w->DrawList, glyphs, [&](const ImFontGlyph& glyph, float x, float y, ImU32 col) {
      // ImGui draws no quad for a space, so blanks are recovered from positions, with one pixel of
      // tolerance. With a glyph at x 100 and an advance of 10, the next is expected at 110: one at
      // 110 continues the word, one at 118 gets a blank before it, and one at 105 starts a new
      // line. Table columns of one row thus join into a single line such as "1 b1".
      if (lines.empty() || y != line_y || x < next_x - 1.0f)
        lines.push_back({{}, col, x, y});
      else if (x > next_x + 1.0f)
        lines.back().text.push_back(' ');
      // Anything beyond ASCII, icons included, becomes a question mark, which keeps one char per
      // glyph.
      lines.back().text.push_back(glyph.Codepoint < 0x80 ? static_cast<char>(glyph.Codepoint) : '?');
      line_y = y;
      // The advance is used unscaled, so the result is right for text drawn at the font's own
      // size.
      next_x = x + glyph.AdvanceX;
    });
    return lines;
  }
  // Text in another font does not show up in the result: a window mixing large titles with medium
  // details has to be read once per font.
  static std::vector<std::string> Lines(const char* window, ImFont* font = ImGuiFullscreen::g_large_font)
  {
    std::vector<std::string> texts;
    for (DrawnLine& line : ColoredLines(window, font))
      texts.push_back(std::move(line.text));
    return texts;
  }
  // Compares the start of the line, case included: "Locked" does not find "Unlocked", but "1 a1"
  // would also find "1 a10".
  static bool HasLine(const char* window, std::string_view start, ImFont* font = ImGuiFullscreen::g_large_font)
  {
    const std::vector<std::string> lines = Lines(window, font);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
  }

  // Clicks the first line of `window` that starts with `text` (large font), over two frames.
  void Click(const char* window, std::string_view text, void (*draw)())
  {
    // Works on the last drawn frame, so the line must already be on screen; with several matches
    // the first one drawn is clicked.
    const std::vector<DrawnLine> lines = ColoredLines(window, ImGuiFullscreen::g_large_font);
    const auto it =
      std::find_if(lines.begin(), lines.end(), [&](const DrawnLine& l) { return l.text.starts_with(text); });
    ASSERT_NE(it, lines.end()) << text;
    // The offset moves the pointer from the corner of the first glyph into the row. Move, press
    // and release each get a frame of their own, because ImGui needs the item hovered before the
    // press and sees the click at the release.
    ImGuiManager::AddMousePositionEvent(it->x + 4.0f, it->y + 8.0f);
    Frame(draw);
    ImGuiManager::AddMouseButtonEvent(0, true);
    Frame(draw);
    ImGuiManager::AddMouseButtonEvent(0, false);
    Frame(draw);
    // Draws what the click changed. The move away below is just queued and takes effect in the
    // next frame the caller draws.
    Frame(draw);
    // Away again, so that no row stays hovered.
    ImGuiManager::AddMousePositionEvent(-100.0f, -100.0f);
  }

  // Key down and key up go into separate frames so that ImGui sees both states; the last frame
  // draws the result.
  void PressKey(ImGuiManager::Key key, void (*draw)())
  {
    ImGuiManager::AddKeyEvent(key, true);
    Frame(draw);
    ImGuiManager::AddKeyEvent(key, false);
    Frame(draw);
    Frame(draw);
  }

  // Waits for the whole downloader queue, badge images as well as entry fetches, and draws no
  // frame meanwhile. It cannot succeed while the server holds a reply, so tests with a held
  // request count the arrived requests instead.
  bool RequestsDone()
  {
    return Pump([] { return !s_state.http_downloader->HasAnyRequests(); });
  }

  u32 m_height = 720;
  TestSupport::ImGuiTestFrame m_frame;
};

TEST_F(AchievementsWindowsTest, HeadingSummarisesTheUnlocksWithARoundedBar)
{
  struct Case
  {
    u32 count;
    u32 unlocked;
    u32 points;
    const char* summary;
    const char* percent; // empty: no bar
  };
  // The percentages pin the rounding: 2 of 3 is 66.7 and shows 67, and 1 of 8 is 12.5 and shows
  // 13, which neither truncation nor rounding halves to even would give. Points are per
  // achievement, so the second case has 8 times 5, or 40, possible.
  const Case cases[] = {
    {3, 2, 5, "You have unlocked 2 of 3 achievements, earning 10 of 15 possible points.", "67%"},
    {8, 1, 5, "You have unlocked 1 of 8 achievements, earning 5 of 40 possible points.", "13%"},
    {4, 4, 30, "You have unlocked all achievements and earned 120 points!", "100%"},
    {0, 0, 5, "This game has no achievements.", ""},
  };
  // Each case gets its own game, and achievement ids derive from the game's: game 100 has 10001 to
  // 10003, game 101 has 10101 to 10108, so no unlock carries over to another case.
  u32 game_id = 100;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.summary);
    Server::GameDef game;
    game.id = game_id++;
    game.title = "Summary Game";
    std::set<u32> unlocks;
    for (u32 i = 1; i <= c.count; i++)
    {
      game.achievements.push_back({game.id * 100 + i, fmt::format("A{}", i), "0xH0001=1", c.points});
      if (i <= c.unlocked)
        unlocks.insert(game.id * 100 + i);
    }
    // A game without core achievements still has an unofficial one, so that it loads a set.
    if (c.count == 0)
      game.achievements.push_back({game.id * 100, "Test", "0xH0001=1", 5, 5});
    SetUnlocks(unlocks);
    ASSERT_NO_FATAL_FAILURE(LoadGame(game));
    ASSERT_TRUE(Achievements::PrepareAchievementsWindow());
    AchievementsFrame();

    EXPECT_TRUE(HasLine("achievements_heading", "Summary Game"));
    std::vector<std::string> expected = {c.summary};
    if (*c.percent)
      expected.push_back(c.percent);
    // Compares the complete list of medium lines, so a bar label drawn for the game without
    // achievements would fail here as well.
    EXPECT_EQ(Lines("achievements_heading", ImGuiFullscreen::g_medium_font), expected);
  }

  // Hardcore mode: the title says so, and the counts are those of that mode (the unlock was softcore).
  Server::GameDef game;
  game.id = game_id;
  game.title = "Summary Game";
  // No points are given, so the default of 5 applies to both, which makes the 10 possible points
  // expected below.
  game.achievements = {{game.id * 100 + 1, "A1", "0xH0001=1"}, {game.id * 100 + 2, "A2", "0xH0001=1"}};
  SetUnlocks({game.id * 100 + 1});
  ASSERT_NO_FATAL_FAILURE(LoadGame(game));
  // Switched after the load and before the window is prepared, so that the window is prepared in
  // the new mode.
  Achievements::SetHardcoreMode(true, false);
  ASSERT_TRUE(Achievements::PrepareAchievementsWindow());
  AchievementsFrame();
  EXPECT_TRUE(HasLine("achievements_heading", "Summary Game (Hardcore Mode)"));
  EXPECT_EQ(Lines("achievements_heading", ImGuiFullscreen::g_medium_font),
            (std::vector<std::string>{"You have unlocked 0 of 2 achievements, earning 0 of 10 possible points.", "0%"}));
}

TEST_F(AchievementsWindowsTest, SectionsInTheirOrderStayCollapsedAcrossReopenAndGames)
{
  SetUnlocks({301});
  Server::GameDef game;
  game.id = 30;
  game.title = "Sections";
  // One achievement for each section: locked, unlocked by the set above, and one whose condition
  // does not parse, which lands under Unsupported.
  game.achievements = {{300, "Still Locked", "0xH0001=1"}, {301, "Got It", "0xH0002=1"}, {302, "Broken", "0xHzzzz=1"}};
  ASSERT_NO_FATAL_FAILURE(LoadGame(game));
  ASSERT_TRUE(Achievements::PrepareAchievementsWindow());
  AchievementsFrame();

  // The list's own order is locked first; the window shows unlocked first. Heading icons read '?'.
  const std::vector<std::string> lines = Lines("achievements");
  // Gives the index of the first line with that start, or lines.size() when there is none.
  const auto position = [&](std::string_view start) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); }) -
           lines.begin();
  };
  // Makes sure the last heading exists. The comparisons up to it then also prove that the lines
  // before it were found, since a missing one would have the index lines.size().
  ASSERT_LT(position("Unsupported"), static_cast<long>(lines.size())) << fmt::format("{}", fmt::join(lines, "|"));
  EXPECT_LT(position("Unlocked"), position("Got It"));
  EXPECT_LT(position("Got It"), position("Locked"));
  EXPECT_LT(position("Locked"), position("Still Locked"));
  EXPECT_LT(position("Still Locked"), position("Unsupported"));
  EXPECT_LT(position("Unsupported"), position("Broken"));
  // The service gives no time for an unlock of an earlier session: no date is made up for it.
  EXPECT_FALSE(HasLine("achievements", "Unlocked:", ImGuiFullscreen::g_medium_font));
  // Each row's icon, the last glyph of its title line, is the atlas's own glyph for its state (not the fallback).
  const auto icon_on = [](std::string_view title) {
    // ColoredLines() has turned icons into question marks, so this just finds the row's height; a
    // second walk over the same draw list picks up the real codepoint. Glyphs on that height
    // overwrite one another, which leaves the last.
    const std::vector<DrawnLine> drawn = ColoredLines("achievements", ImGuiFullscreen::g_large_font);
    const auto row =
      std::find_if(drawn.begin(), drawn.end(), [&](const DrawnLine& l) { return l.text.starts_with(title); });
    // Stays 0 when the row is missing, which equals neither of the expected icons.
    u32 icon = 0;
    if (row == drawn.end())
      return icon;
    TestSupport::GlyphsByTextureCorner glyphs;
    TestSupport::AddGlyphsByTextureCorner(ImGuiFullscreen::g_large_font, &glyphs);
    TestSupport::ForEachDrawnGlyph(ImGui::FindWindowByName("achievements")->DrawList, glyphs,
                                   [&](const ImFontGlyph& glyph, float, float y, ImU32) {
                                     if (y == row->y)
                                       icon = glyph.Codepoint;
                                   });
    return icon;
  };
  EXPECT_NE(ImGuiFullscreen::g_large_font->FindGlyphNoFallback(0xF09C), nullptr);
  EXPECT_EQ(icon_on("Got It"), 0xF09Cu);       // unlock
  EXPECT_EQ(icon_on("Still Locked"), 0xF023u); // lock

  // Hits the section heading, since the row "Still Locked" does not start with this text. The
  // lambda captures nothing and so converts to the plain function pointer Click() takes.
  ASSERT_NO_FATAL_FAILURE(Click("achievements", "Locked", [] { Achievements::DrawAchievementsWindow(); }));
  AchievementsFrame();
  EXPECT_FALSE(HasLine("achievements", "Still Locked"));
  EXPECT_TRUE(HasLine("achievements", "Got It"));

  // Reopened: still collapsed.
  ASSERT_TRUE(Achievements::PrepareAchievementsWindow());
  AchievementsFrame();
  EXPECT_TRUE(HasLine("achievements", "Locked"));
  EXPECT_FALSE(HasLine("achievements", "Still Locked"));

  // Another game: its locked section is collapsed too.
  Server::GameDef other;
  other.id = 31;
  other.title = "Other";
  other.achievements = {{310, "Other Locked", "0xH0001=1"}};
  ASSERT_NO_FATAL_FAILURE(LoadGame(other));
  ASSERT_TRUE(Achievements::PrepareAchievementsWindow());
  AchievementsFrame();
  EXPECT_TRUE(HasLine("achievements", "Locked"));
  EXPECT_FALSE(HasLine("achievements", "Other Locked"));

  // Expanded again for the later tests of this process.
  ASSERT_NO_FATAL_FAILURE(Click("achievements", "Locked", [] { Achievements::DrawAchievementsWindow(); }));
  AchievementsFrame();
  EXPECT_TRUE(HasLine("achievements", "Other Locked"));
}

TEST_F(AchievementsWindowsTest, APressedRowOpensItsPageAndOnlyVisibleRowsFetchBadges)
{
  Server::GameDef game;
  game.id = 40;
  game.title = "Many";
  for (u32 i = 1; i <= 40; i++)
    game.achievements.push_back({400 + i, fmt::format("Row {}", i), "0xH0001=1", 5, 3, fmt::format("{:05}", i)});
  ASSERT_NO_FATAL_FAILURE(LoadGame(game));
  // Lets the images requested by the load itself finish first, so that those after images_before
  // come from drawing the window.
  ASSERT_TRUE(RequestsDone());
  const size_t images_before = m_server.Requests("image").size();
  ASSERT_TRUE(Achievements::PrepareAchievementsWindow());
  AchievementsFrame();
  ASSERT_TRUE(RequestsDone());

  std::vector<std::string> paths;
  const std::vector<Server::Request> images = m_server.Requests("image");
  for (size_t i = images_before; i < images.size(); i++)
    paths.push_back(images[i].Param("path"));
  // The rows are locked, so the first one asks for the locked variant of its badge. Row 40 lies
  // far below the visible part and must not ask at all; the limit of 20 is a loose bound on what
  // fits, not an exact count.
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/Badge/00001_lock.png"), paths.end());
  EXPECT_EQ(std::find(paths.begin(), paths.end(), "/Badge/00040_lock.png"), paths.end());
  EXPECT_LT(paths.size(), 20u);

  // Drops what was recorded before the click.
  TestSupport::TakeHostNotifications();
  // "Row 20" and later rows start the same way, but Row 2 is drawn before them and is the first
  // match. Its id is 400 + 2, hence the 402 in the address.
  ASSERT_NO_FATAL_FAILURE(Click("achievements", "Row 2", [] { Achievements::DrawAchievementsWindow(); }));
  const std::vector<std::string> notes = TestSupport::TakeHostNotifications();
  EXPECT_NE(std::find(notes.begin(), notes.end(), fmt::format("OpenURL({}/achievement/402)", m_server.Host())),
            notes.end())
    << fmt::format("{}", fmt::join(notes, "|"));
  EXPECT_TRUE(m_log.Contains(fmt::format("Opening achievement details: {}/achievement/402", m_server.Host())));
}

// Leaderboards: users a1.. of one board, b1.. of another, with ann at `ann_rank` (0: none).
std::vector<Server::LeaderboardEntryDef> Entries(char prefix, u32 count, u32 ann_rank)
{
  // Ranks start at 1, so an ann_rank of 0 matches nobody. Scores fall as the rank number grows:
  // rank 1 has 4999, rank 25 has 4975.
  std::vector<Server::LeaderboardEntryDef> entries;
  for (u32 rank = 1; rank <= count; rank++)
    entries.push_back({rank == ann_rank ? std::string("ann") : fmt::format("{}{}", prefix, rank),
                       static_cast<s32>(5000 - rank), rank});
  return entries;
}

class LeaderboardsWindowTest : public AchievementsWindowsTest
{
protected:
  void SetUp() override
  {
    // Tall enough for two pages of best entries and the row below them.
    m_height = 1440;
    AchievementsWindowsTest::SetUp();
  }

  // Leaves the list drawn once, so that Open() can find a board's title on screen straight away.
  void LoadBoards(std::vector<Server::LeaderboardDef> boards)
  {
    Server::GameDef game;
    game.id = 50;
    game.title = "Boards";
    game.achievements = {{500, "One", "0xH0001=1"}};
    game.leaderboards = std::move(boards);
    ASSERT_NO_FATAL_FAILURE(LoadGame(game));
    ASSERT_TRUE(RequestsDone());
    ASSERT_TRUE(Achievements::PrepareLeaderboardsWindow());
    LeaderboardsFrame();
  }

  static void Draw() { Achievements::DrawLeaderboardsWindow(); }

  // Does not wait for the entries: a test can look at the page while its fetch is still running,
  // and calls RequestsDone() when it needs the rows.
  void Open(std::string_view title)
  {
    ASSERT_NO_FATAL_FAILURE(Click("leaderboards", title, &Draw));
    LeaderboardsFrame();
  }
};

// Starts when the byte at 0x20 is 1, cancels at 2, submits at 3, and takes its value from the byte
// at 0x21. The window tests need it just as a definition the client accepts.
constexpr const char* BOARD = "STA:0xH0020=1::CAN:0xH0020=2::SUB:0xH0020=3::VAL:0xH0021";

TEST_F(LeaderboardsWindowTest, OpeningAnotherBoardAbortsTheHeldFetch)
{
  // The different name prefixes tell from the drawn rows which board's reply filled the page.
  m_server.SetLeaderboardEntries(61, Entries('a', 5, 2));
  m_server.SetLeaderboardEntries(62, Entries('b', 5, 3));
  ASSERT_NO_FATAL_FAILURE(LoadBoards({{61, "Alpha Race", BOARD}, {62, "Beta Race", BOARD}}));
  EXPECT_TRUE(HasLine("leaderboards_heading", "This game has 2 leaderboards.", ImGuiFullscreen::g_medium_font));

  m_server.Hold("lbinfo");
  ASSERT_NO_FATAL_FAILURE(Open("Alpha Race"));
  // Going back before the request has reached the server would leave nothing held to abort.
  ASSERT_TRUE(Pump([&] { return m_server.Requests("lbinfo").size() == 1; }));
  EXPECT_TRUE(HasLine("leaderboard", "Downloading leaderboard data, please wait..."));

  // Back to the list (the held fetch is aborted) and the other board.
  PressKey(ImGuiManager::Key::Escape, &Draw);
  LeaderboardsFrame();
  ASSERT_NO_FATAL_FAILURE(Open("Beta Race"));
  ASSERT_TRUE(Pump([&] { return m_server.Requests("lbinfo").size() == 2; }));
  // Released after the second request has arrived, so replies to both could now be sent; the page
  // must show Beta's rows and nothing of Alpha's.
  m_server.Release("lbinfo");
  ASSERT_TRUE(RequestsDone());
  LeaderboardsFrame();

  const std::vector<std::string> lines = Lines("leaderboard");
  EXPECT_TRUE(HasLine("leaderboard", "1 b1")) << fmt::format("{}", fmt::join(lines, "|"));
  EXPECT_FALSE(HasLine("leaderboard", "1 a1"));
  // Leaving the page is no failure, so the aborted fetch must not raise the download error toast.
  EXPECT_TRUE(TakeFullscreenRecord().toasts.empty());
}

TEST_F(LeaderboardsWindowTest, BestPagesFollowTheLoadingRowAndStopAtAShortPage)
{
  // 25 entries make one full page of 20 and a short one of 5, which marks the end of the board.
  m_server.SetLeaderboardEntries(71, Entries('a', 25, 4));
  ASSERT_NO_FATAL_FAILURE(LoadBoards({{71, "Race", BOARD}}));
  ASSERT_NO_FATAL_FAILURE(Open("Race"));
  ASSERT_TRUE(RequestsDone());
  LeaderboardsFrame();
  // Nearby: ann's row in yellow, the others not.
  for (const DrawnLine& line : ColoredLines("leaderboard", ImGuiFullscreen::g_large_font))
  {
    if (line.text.starts_with("4 ann") || line.text.starts_with("1 a1"))
    {
      EXPECT_EQ(line.color == OWN_ROW_COLOR, line.text.starts_with("4 ann")) << line.text;
    }
  }
  // The loop above passes when it meets no such line, so the row's presence is checked separately.
  EXPECT_TRUE(HasLine("leaderboard", "4 ann"));

  // Switches from the nearby entries to the best ones, which starts the first page.
  PressKey(ImGuiManager::Key::RightArrow, &Draw);
  ASSERT_TRUE(RequestsDone());
  EXPECT_TRUE(m_log.Contains("Fetching entries 1 to 21"));
  // With the first page in, this frame draws the loading row below it, and that row being in view
  // requests the second page.
  LeaderboardsFrame();
  ASSERT_TRUE(RequestsDone());
  EXPECT_TRUE(m_log.Contains("Fetching entries 21 to 41"));
  // Further frames give a third page the chance to be requested; the count below shows that none
  // was.
  for (int i = 0; i < 5; i++)
  {
    LeaderboardsFrame();
    ASSERT_TRUE(RequestsDone());
  }

  // 1 nearby and 2 pages: the 5-entry page ended the paging though the row would be in view.
  const std::vector<Server::Request> requests = m_server.Requests("lbinfo");
  ASSERT_EQ(requests.size(), 3u);
  // The best pages are not asked for around a user. Their offset is the number of entries already
  // there: none for the first page, 20 for the second.
  EXPECT_FALSE(requests[1].params.contains("u"));
  EXPECT_EQ(requests[1].Param("o"), ""); // from the top
  EXPECT_EQ(requests[2].Param("o"), "20");
  EXPECT_TRUE(HasLine("leaderboard", "25 a25"));
  EXPECT_FALSE(HasLine("leaderboard", "Loading..."));
  for (const DrawnLine& line : ColoredLines("leaderboard", ImGuiFullscreen::g_large_font))
  {
    if (line.text.starts_with("4 ann") || line.text.starts_with("5 a5"))
    {
      EXPECT_EQ(line.color == OWN_ROW_COLOR, line.text.starts_with("4 ann")) << line.text;
    }
  }
}

TEST_F(LeaderboardsWindowTest, AnEmptyFirstPageStopsThePagingToo)
{
  // The server is given no entries for this board, so its first page comes back with zero rows.
  ASSERT_NO_FATAL_FAILURE(LoadBoards({{72, "Empty Race", BOARD}}));
  ASSERT_NO_FATAL_FAILURE(Open("Empty Race"));
  ASSERT_TRUE(RequestsDone());
  PressKey(ImGuiManager::Key::GamepadR1, &Draw);
  for (int i = 0; i < 5; i++)
  {
    LeaderboardsFrame();
    ASSERT_TRUE(RequestsDone());
  }
  // One nearby fetch and one best page. An empty page ends the paging like a short one; otherwise
  // the loading row would ask again in each of the five frames.
  EXPECT_EQ(m_server.Requests("lbinfo").size(), 2u);
  EXPECT_FALSE(HasLine("leaderboard", "Loading..."));
}

TEST_F(LeaderboardsWindowTest, AFailedFetchShowsTheToastAndReturnsToTheList)
{
  ASSERT_NO_FATAL_FAILURE(LoadBoards({{81, "Failing Race", BOARD}}));
  // Empties the record, so that the single toast counted below is the one from the failed fetch.
  TakeFullscreenRecord();
  m_server.FailNext("lbinfo", Server::Failure::Status404);
  ASSERT_NO_FATAL_FAILURE(Open("Failing Race"));
  ASSERT_TRUE(RequestsDone());
  LeaderboardsFrame();

  const FullscreenRecord record = TakeFullscreenRecord();
  ASSERT_EQ(record.toasts.size(), 1u);
  EXPECT_EQ(record.toasts[0].title, "Leaderboard download failed");
  EXPECT_FALSE(record.toasts[0].message.empty());
  EXPECT_EQ(record.toasts[0].duration, 10.0f);
  EXPECT_TRUE(HasLine("leaderboards", "Failing Race"));
  EXPECT_TRUE(HasLine("leaderboards_heading", "This game has 1 leaderboards.", ImGuiFullscreen::g_medium_font));
}

TEST_F(LeaderboardsWindowTest, ScoreColumnIsTitledByFormatAndHardcoreHidesTheReadOnlyNote)
{
  ASSERT_NO_FATAL_FAILURE(LoadBoards({{91, "Timed", BOARD, "TIME"}, {92, "Scored", BOARD, "SCORE"},
                                      {93, "Valued", BOARD, "VALUE"}}));
  const char* note = "Submitting scores is disabled because hardcore mode is off.";
  EXPECT_TRUE(HasLine("leaderboards_heading", note, ImGuiFullscreen::g_medium_font));

  const std::pair<const char*, const char*> cases[] = {{"Timed", "Time"}, {"Scored", "Score"}, {"Valued", "Value"}};
  for (const auto& [board, column] : cases)
  {
    SCOPED_TRACE(board);
    ASSERT_NO_FATAL_FAILURE(Open(board));
    LeaderboardsFrame();
    // The heading's columns are separate texts on one row, read back with one blank per gap, for
    // example "Rank Name Time Date Submitted".
    EXPECT_TRUE(HasLine("leaderboards_heading", fmt::format("Rank Name {} Date Submitted", column)))
      << fmt::format("{}", fmt::join(Lines("leaderboards_heading"), "|"));
    // Back to the list, where the next round has to find its board's title to click.
    PressKey(ImGuiManager::Key::Escape, &Draw);
    LeaderboardsFrame();
  }

  Achievements::SetHardcoreMode(true, false);
  ASSERT_TRUE(Achievements::PrepareLeaderboardsWindow());
  LeaderboardsFrame();
  EXPECT_TRUE(HasLine("leaderboards_heading", "Boards"));
  // The check before this matches by prefix and would accept a mode suffix too; this one rules it
  // out. Unlike the achievements window, this title stays the same in hardcore mode.
  EXPECT_FALSE(HasLine("leaderboards_heading", "Boards ("));
  EXPECT_FALSE(HasLine("leaderboards_heading", note, ImGuiFullscreen::g_medium_font));
}

} // namespace
