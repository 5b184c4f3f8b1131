/*
 * Fills the load and save state menus for several contexts and compares each, flattened to text by
 * Snapshot, with a list that Join puts together from fixed entries and the ten rows of Slots. The
 * fixture points the shared save state folder at a temporary directory, where Touch creates files
 * with chosen modification times, so the expected labels are known in advance. Files are created
 * before a menu is filled. Some entries are then triggered, with a dialog queue recording the
 * requests and supplying the answers.
 */
#include "qt/savestatemenus.h"

#include "qt_test_support.h"

#include "core/emu_folders.h"

#include "common/file_system.h"
#include "common/path.h"

#include "support/temp_dir.h"

#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

#include <utime.h>

namespace {

using SaveStateMenus::Context;

// The menu as text: "-" for a separator, "[x]" after a disabled entry, "{...}" around a submenu's
// title.
std::vector<QString> Snapshot(const QMenu& menu)
{
  std::vector<QString> texts;
  for (QAction* action : menu.actions())
  {
    // Separators are sorted out first and submenus second; a submenu's own enabled state does not
    // appear in the text.
    if (action->isSeparator())
      texts.push_back(QStringLiteral("-"));
    else if (action->menu())
      texts.push_back(QStringLiteral("{%1}").arg(action->text()));
    else
      texts.push_back(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" [x]")));
  }
  return texts;
}

// Builds the expected rows for slots 1 to 10. With kind Game, a filled pair of 3 and a time, and
// load set, row 3 reads "Game Slot 3 (time)" and the other nine end in "(Empty) [x]", as an empty
// slot cannot be loaded. Without load no row is marked disabled.
std::vector<QString> Slots(const QString& kind, std::initializer_list<std::pair<int, QString>> filled, bool load)
{
  std::vector<QString> texts;
  for (int slot = 1; slot <= 10; slot++)
  {
    QString text = QStringLiteral("%1 Slot %2 (Empty)").arg(kind).arg(slot);
    bool exists = false;
    for (const auto& [n, time] : filled)
    {
      if (n == slot)
      {
        text = QStringLiteral("%1 Slot %2 (%3)").arg(kind).arg(slot).arg(time);
        exists = true;
      }
    }
    texts.push_back(text + ((load && !exists) ? QStringLiteral(" [x]") : QString()));
  }
  return texts;
}

std::vector<QString> Join(std::initializer_list<std::vector<QString>> parts)
{
  std::vector<QString> all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

class QtStateMenus : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_saved_folder = EmuFolders::SaveStates;
    EmuFolders::SaveStates = m_dir.Path();
  }
  void TearDown() override { EmuFolders::SaveStates = m_saved_folder; }

  // Creates a small file, sets its access and modification time, and returns the time as the
  // menu's own formatter writes it, so the expected labels hold in whatever time zone the test
  // runs.
  QString Touch(const std::string& name, s64 time)
  {
    const std::string path = m_dir.File(name);
    EXPECT_TRUE(FileSystem::WriteStringToFile(path.c_str(), "state", nullptr));
    const utimbuf times = {static_cast<time_t>(time), static_cast<time_t>(time)};
    EXPECT_EQ(utime(path.c_str(), &times), 0);
    return SaveStateMenus::FormatTimestamp(time);
  }

  Context Running() const
  {
    Context context;
    context.system_valid = true;
    context.save_states_supported = true;
    return context;
  }

  TestSupport::TempDir m_dir;
  std::string m_saved_folder;
  DialogQueue m_dialogs;
};

TEST_F(QtStateMenus, GameOutsideTheDatabase)
{
  // The names decide the rows: mygame_3.sav fills slot 3 of the game mygame, savestate_2.sav the
  // global slot 2.
  const QString game_time = Touch("mygame_3.sav", 1700000000);
  const QString global_time = Touch("savestate_2.sav", 1700003600);

  QMenu load;
  SaveStateMenus::PopulateLoadStateMenu(&load, QStringLiteral("mygame"), Running());
  EXPECT_EQ(Snapshot(load),
            Join({{QStringLiteral("Load From File..."), QStringLiteral("Undo Load State [x]"), QStringLiteral("-")},
                  Slots(QStringLiteral("Game"), {{3, game_time}}, true),
                  {QStringLiteral("-")},
                  Slots(QStringLiteral("Global"), {{2, global_time}}, true)}));

  // Every save entry is enabled, also the empty slot 3 of a game without saves.
  QMenu save;
  SaveStateMenus::PopulateSaveStateMenu(&save, QStringLiteral("other"), Running());
  EXPECT_EQ(Snapshot(save), Join({{QStringLiteral("Save To File..."), QStringLiteral("-")},
                                  Slots(QStringLiteral("Game"), {}, false),
                                  {QStringLiteral("-")},
                                  Slots(QStringLiteral("Global"), {{2, global_time}}, false)}));
}

TEST_F(QtStateMenus, NoGameAndNoMachine)
{
  QMenu load;
  // A null game title drops the Game slots, and a default Context stands for no running machine.
  // In the save menu below that also removes "Save To File...", while the separator stays as the
  // first entry.
  SaveStateMenus::PopulateLoadStateMenu(&load, QString(), Context());
  EXPECT_EQ(Snapshot(load), Join({{QStringLiteral("Load From File..."), QStringLiteral("Undo Load State [x]"),
                                   QStringLiteral("-")},
                                  Slots(QStringLiteral("Global"), {}, true)}));
  QMenu save;
  SaveStateMenus::PopulateSaveStateMenu(&save, QString(), Context());
  EXPECT_EQ(Snapshot(save), Join({{QStringLiteral("-")}, Slots(QStringLiteral("Global"), {}, false)}));

  // Loading from a file without a machine explains itself instead of asking for a file.
  load.actions().front()->trigger();
  ASSERT_EQ(m_dialogs.Requests().size(), 1u);
  EXPECT_EQ(m_dialogs.Requests().front().title, QStringLiteral("Save States Not Available"));
}

TEST_F(QtStateMenus, DatabaseGameListsItsArcadeSavesAndNoGlobalSlots)
{
  // A global save exists on purpose: the load menu must leave out the Global section even when it
  // would have something to list.
  Touch("savestate_1.sav", 1700000000);
  Context context = Running();
  context.database_game = true;
  const std::string resume_a = m_dir.File("sfex_a.sav");
  const std::string resume_b = m_dir.File("sfex_b.sav");
  const auto save_entry = [](std::string path, s64 timestamp, s32 slot, std::string name, bool duplicate) {
    ArcadeSaveState::SaveEntry entry;
    entry.path = std::move(path);
    entry.metadata.timestamp = timestamp;
    entry.metadata.slot = slot;
    entry.metadata.name = std::move(name);
    entry.modification_time = timestamp;
    entry.duplicate = duplicate;
    return entry;
  };
  // Slot -1 entries are listed as resume saves and slot 0 entries by name, or by file name when
  // the name is empty. The slot 1 entry gets no row of its own, and the Game slots still read
  // empty.
  context.arcade_saves = {
    save_entry(m_dir.File("sfex_slot1.sav"), 1700000100, 1, "", false),
    save_entry(resume_a, 1700000200, -1, "", true),
    save_entry(resume_b, 1700000300, -1, "", true),
    save_entry(m_dir.File("sfex_boss.sav"), 1700000400, 0, "Boss", false),
    save_entry(m_dir.File("sfex_plain.sav"), 1700000500, 0, "", false),
  };
  for (const auto& save : context.arcade_saves)
    Touch(std::string(Path::GetFileName(save.path)), save.metadata.timestamp);

  QMenu load;
  SaveStateMenus::PopulateLoadStateMenu(&load, QStringLiteral("sfex"), context);
  const auto time = [](s64 t) { return SaveStateMenus::FormatTimestamp(t); };
  EXPECT_EQ(Snapshot(load),
            Join({{QStringLiteral("Load From File..."), QStringLiteral("Undo Load State [x]"), QStringLiteral("-")},
                  Slots(QStringLiteral("Game"), {}, true),
                  {QStringLiteral("-"), QStringLiteral("{resume - sfex_a.sav (duplicate, %1)}").arg(time(1700000200)),
                   QStringLiteral("{resume - sfex_b.sav (duplicate, %1)}").arg(time(1700000300)),
                   QStringLiteral("Boss (%1)").arg(time(1700000400)),
                   QStringLiteral("sfex_plain.sav (%1)").arg(time(1700000500))}}));

  QMenu save;
  SaveStateMenus::PopulateSaveStateMenu(&save, QStringLiteral("sfex"), context);
  EXPECT_EQ(Snapshot(save), Join({{QStringLiteral("Save To File..."), QStringLiteral("Save As..."), QStringLiteral("-")},
                                  Slots(QStringLiteral("Game"), {}, false)}));

  // A duplicate's submenu: a failed conversion shows the core's error; delete asks first.
  QMenu* duplicate = nullptr;
  // Submenus follow the order of arcade_saves, so the first one found belongs to sfex_a.sav.
  for (QAction* action : load.actions())
  {
    if (action->menu() && !duplicate)
      duplicate = action->menu();
  }
  ASSERT_NE(duplicate, nullptr);
  ASSERT_EQ(duplicate->actions().size(), 2);
  EXPECT_EQ(duplicate->actions()[0]->text(), QStringLiteral("Convert to Named Save"));
  // Touch wrote only the five bytes "state" to the file, which is why the conversion stops with
  // the size error.
  duplicate->actions()[0]->trigger();
  ASSERT_EQ(m_dialogs.Requests().size(), 1u);
  EXPECT_EQ(m_dialogs.Requests()[0].kind, QtDialogs::Kind::Critical);
  EXPECT_EQ(m_dialogs.Requests()[0].text, QStringLiteral("File is too small to be a save state."));

  // The answer is queued before the trigger, because the dialog is answered while the action runs.
  // No has to leave the file in place, and only the second round with Yes removes it.
  m_dialogs.PushButton(QMessageBox::No);
  duplicate->actions()[1]->trigger();
  EXPECT_TRUE(FileSystem::FileExists(resume_a.c_str()));
  m_dialogs.PushButton(QMessageBox::Yes);
  duplicate->actions()[1]->trigger();
  EXPECT_FALSE(FileSystem::FileExists(resume_a.c_str()));
  EXPECT_EQ(m_dialogs.Requests().back().text, QStringLiteral("Delete sfex_a.sav?\n\nThe save will not be recoverable."));
}

} // namespace
