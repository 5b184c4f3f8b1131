// The game window's machine configuration page over a synthetic database: the switch group each
// set gets, the rows' initial selections and clamps, the Cyber Lead rows' enabled states and what
// the rows write.
#include "qt_settings_window_fixture.h"

#include "qt/inputbindingwidgets.h"

#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTextEdit>

#include <fmt/format.h>

namespace {

// Loads a small made-up arcade database, opens a game's settings window for one of its sets and
// checks the machine configuration page against the game's INI file. Rows() walks the page's form,
// Shown() turns the rows into comparable text, and MachineSection() reads back what reached the
// file. The database must be loaded before OpenGame(), as the page is chosen from the set's entry.
// CloseWindows() comes before a set is opened again, so that its page is built anew from the file.
class MachineConfigurationPage : public SettingsWindowFixture
{
protected:
  void SetUp() override
  {
    SettingsWindowFixture::SetUp();
    const auto game = [](const char* name, const char* system, const char* profile = "p",
                         const char* properties = nullptr) {
      // Doubled braces come out as single ones, so a set becomes one line such as "fx1game:
      // {title: Title, system: taito_fx1, ..., year: 1998}". Properties, when given, are added
      // inside the braces as a nested map.
      return fmt::format("  {}: {{title: Title, system: {}, manufacturer: Maker, hardwareProfile: {}, "
                         "setFormat: non_merged, status: working, year: 1998{}}}\n",
                         name, system, profile,
                         properties ? fmt::format(", properties: {{{}}}", properties) : std::string());
    };
    std::string systems;
    // Each system id that the games below refer to needs an entry here.
    for (const char* id : {"capcom_zn1", "atlus_zn1", "taito_fx1", "capcom_zn2", "video_system_zn1",
                           "namco_system11", "namco_system12"})
    {
      systems += fmt::format("  {}: {{name: S, manufacturer: M, hardwareFamily: zn, machineHandler: h, "
                             "maxPlayers: 2}}\n",
                             id);
    }
    // The sets differ in what the page is chosen by: the set name (cryptklr, bam2), the system id,
    // the hardware profile (coh1002e) or the Cyber Lead properties. A new case should vary just
    // one of these.
    const std::string games =
      game("cryptklr", "capcom_zn1") + game("bam2", "capcom_zn1") + game("vsgame", "video_system_zn1") +
      game("s11game", "namco_system11") + game("znplain", "atlus_zn1") + game("zncoh", "capcom_zn1", "coh1002e") +
      game("fx1game", "taito_fx1") + game("zn2game", "capcom_zn2") +
      game("clupload", "namco_system12", "p", "ioBoard: cyberlead, cyberLeadLed: upload") +
      game("clenable", "namco_system12", "p", "ioBoard: cyberlead, cyberLeadLed: enable") +
      game("clcontrol", "namco_system12", "p", "ioBoard: fca1, cyberLeadCabinet: compatible, cyberLeadLed: control") +
      game("clnone", "namco_system12", "p", "ioBoard: cyberlead");
    // Cleared before loading, so that entries and layout tables from an earlier test cannot answer
    // for this database.
    ArcadeDatabase::Internal::ResetForTest();
    ArcadeInput::Internal::ResetLayoutTablesForTest();
    ASSERT_TRUE(m_db.Load(ArcadeTest::MakeDocument(games, systems)));
  }

  struct Row
  {
    QString label;
    QWidget* field;
  };

  // Returns null when the window has no such page, which the test with an unknown archive relies
  // on.
  static QWidget* Page(const SettingsWindow* window)
  {
    return window->findChild<QWidget*>(QStringLiteral("machineConfiguration"));
  }

  static std::vector<Row> Rows(const QWidget* page)
  {
    std::vector<Row> rows;
    const QFormLayout* form = page->findChild<QFormLayout*>(QStringLiteral("machineConfigurationForm"));
    // A page without the form gives an empty list. Each row must have both a label item and a
    // field item, since itemAt() is dereferenced for both.
    for (int row = 0; form && row < form->rowCount(); row++)
    {
      const QLabel* label = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget());
      rows.push_back({label ? label->text() : QString(), form->itemAt(row, QFormLayout::FieldRole)->widget()});
    }
    return rows;
  }

  // "label=selection" per row: a combo's current text, a check box's [x] or [ ], a binding "*".
  static QStringList Shown(const QWidget* page)
  {
    QStringList shown;
    for (const Row& row : Rows(page))
    {
      // The "*" is left standing for a binding widget. A field of another kind turns into "?", so
      // an unexpected widget fails the comparison instead of passing as a binding.
      QString value = QStringLiteral("*");
      if (const QComboBox* combo = qobject_cast<QComboBox*>(row.field))
        value = combo->currentText();
      else if (const QCheckBox* box = qobject_cast<QCheckBox*>(row.field))
        value = box->isChecked() ? QStringLiteral("[x]") : QStringLiteral("[ ]");
      else if (!qobject_cast<InputBindingWidget*>(row.field))
        value = QStringLiteral("?");
      shown.push_back(row.label + QLatin1Char('=') + value);
    }
    return shown;
  }

  static QString Introduction(const QWidget* page)
  {
    return Child<QLabel>(page, "machineConfigurationIntroduction")->text();
  }

  // The game file's "ArcadeMachine" section as "key=value" lines; empty when there is no file.
  static QStringList MachineSection(const char* set_name)
  {
    QStringList lines;
    INISettingsInterface ini(GameFile(set_name));
    // The file is loaded afresh on each call, so the result is what is on disk at that moment, not
    // what an open window holds in memory.
    if (FileSystem::FileExists(GameFile(set_name).c_str()) && ini.Load())
    {
      for (const auto& [key, value] : ini.GetKeyValueList("ArcadeMachine"))
        lines.push_back(QString::fromStdString(key + "=" + value));
    }
    return lines;
  }

  static void CloseWindows()
  {
    SettingsWindow::closeGamePropertiesDialogs();
    // Carries out the deferred deletions at once, as no event loop runs between a close and the
    // next OpenGame().
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  static QString HelpOf(SettingsWindow* window, QWidget* widget)
  {
    window->setCategory("Operator");
    // The help text follows the mouse, so an enter event is sent to the widget in place of a real
    // pointer. Being sent directly, it also reaches a disabled row.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(widget, &enter);
    return window->helpText()->toPlainText();
  }
};

// The trailing space is part of the text: the sentence on the game's own use of the panel follows
// it directly.
const QString kCyberLeadIntroduction = QStringLiteral("Namco Cyber Lead cabinet LED panel (96 x 16 dot matrix). ");

TEST_F(MachineConfigurationPage, EachSetGetsItsGroupAndDefaultsAndBuildingWritesNothing)
{
  struct Case
  {
    const char* set;
    const char* introduction; // its first line
    QStringList shown;
  };
  // Shared by clupload and clcontrol: how a game drives the panel changes the introduction but not
  // the rows or their defaults.
  const QStringList cyber_lead = {"Enable LED Hardware Emulation:=[ ]", "LED Display Mode:=Off",
                                  "LED Display Size:=Medium",           "LED Color:=Amber",
                                  "LED Mode A:=*",                      "LED Mode B:=*",
                                  "LED Display Monitor:=Default / Current Monitor",
                                  "Separate Window:=[ ]"};
  const Case cases[] = {
    // First match wins: both have a Sony ZN system id.
    {"cryptklr",
     "Crypt Killer GQ420 physical DIP switches.",
     {"Sound Output:=Stereo", "Stage Set:=6 Stage End", "Mirror:=No", "Woofer:=No", "Number of Players:=3",
      "Coin Mechanism (2-player only):=Common"}},
    {"bam2",
     "Bust-A-Move 2 COH-1002E motherboard S551 DIP switches.",
     {"Cabinet Type (S551:1):=Dedicated Cab", "BIOS Service Mode (S551:2):=Off", "Region (S551:3-4):=Japanese"}},
    {"s11game",
     "Namco System 11 physical DIP SW2 switches.",
     {"DIP1 Test (SW2:1):=Off", "DIP2 Freeze (SW2:2):=Off"}},
    {"vsgame",
     "Video System COH-1002V motherboard S551 DIP switches.",
     {"BIOS Service Mode (S551:2):=Off", "Game Test Mode (S551:3):=Off", "Save (S551:4):=Yes"}},
    {"znplain", "Sony ZN motherboard S551 physical DIP switches.", {"BIOS Service Mode (S551:2):=Off"}},
    {"zncoh",
     "Sony ZN motherboard S551 physical DIP switches.",
     {"BIOS Service Mode (S551:2):=Off", "Game Test Mode (S551:4):=Off"}},
    {"fx1game",
     "Sony ZN motherboard S551 physical DIP switches.",
     {"BIOS Service Mode (S551:2):=Off", "Game Test Mode (S551:4):=Off"}},
    {"zn2game", "No physical DIP switch settings are available for this game.", {}},
    {"clupload", "Namco Cyber Lead cabinet LED panel (96 x 16 dot matrix).", cyber_lead},
    {"clcontrol", "Namco Cyber Lead cabinet LED panel (96 x 16 dot matrix).", cyber_lead},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.set);
    SettingsWindow* window = OpenGame(c.set);
    ASSERT_NE(window, nullptr);
    const QWidget* page = Page(window);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Titles(window).contains("Operator"));
    EXPECT_EQ(Child<QGroupBox>(page, "machineConfigurationGroup")->title(), "Machine Configuration");
    const QString introduction = Introduction(page);
    EXPECT_TRUE(introduction.startsWith(QString::fromUtf8(c.introduction))) << introduction.toStdString();
    // The restart sentence belongs to the switch groups. It is not expected for zn2game, whose
    // list is empty, nor for the Cyber Lead sets, whose list equals cyber_lead.
    EXPECT_EQ(introduction.endsWith("Restart the game after changing a switch."),
              !c.shown.empty() && c.shown != cyber_lead);
    EXPECT_EQ(Shown(page), c.shown);
    CloseWindows();
    // Giving the rows their initial selections must not count as a change by the user, or opening
    // the page would fill the game's file with defaults.
    EXPECT_EQ(MachineSection(c.set), QStringList());
  }

  // An archive no entry names has no machine configuration page.
  SettingsWindow* unknown = OpenGame("notindatabase", "/roms/notindatabase.zip");
  ASSERT_NE(unknown, nullptr);
  EXPECT_EQ(Page(unknown), nullptr);
  EXPECT_FALSE(Titles(unknown).contains("Operator"));
}

TEST_F(MachineConfigurationPage, StoredValuesOutOfRangeAreShownClampedAndLeftAsStored)
{
  struct Case
  {
    const char* set;
    const char* file;
    const char* row;
    const char* shown;
  };
  // Size and colour go to the nearest end: 0 becomes Small and 9 Large, -4 Amber and 12 White. The
  // region shows Japanese for 7, for -1 and for text alike. The mode falls back to the older
  // position key when its own is absent, and the two count differently: position 2 is Above Game,
  // while mode 2 is Below Game. When both are present, the mode wins.
  const Case cases[] = {
    {"bam2", "BustAMove2Region = 7", "BustAMove2Region", "Japanese"},
    {"bam2", "BustAMove2Region = -1", "BustAMove2Region", "Japanese"},
    {"bam2", "BustAMove2Region = abc", "BustAMove2Region", "Japanese"},
    {"bam2", "BustAMove2Region = 2", "BustAMove2Region", "Korean"},
    {"cryptklr", "CryptKillerStereo = maybe", "CryptKillerStereo", "Stereo"},
    {"cryptklr", "CryptKillerStereo = false", "CryptKillerStereo", "Mono"},
    {"clupload", "NamcoSystem12CyberLeadLEDSize = 0", "NamcoSystem12CyberLeadLEDSize", "Small"},
    {"clupload", "NamcoSystem12CyberLeadLEDSize = 9", "NamcoSystem12CyberLeadLEDSize", "Large"},
    {"clupload", "NamcoSystem12CyberLeadLEDColor = 12", "NamcoSystem12CyberLeadLEDColor", "White"},
    {"clupload", "NamcoSystem12CyberLeadLEDColor = -4", "NamcoSystem12CyberLeadLEDColor", "Amber"},
    {"clupload", "NamcoSystem12CyberLeadLEDMode = 7", "NamcoSystem12CyberLeadLEDMode", "Separate Window"},
    {"clupload", "NamcoSystem12CyberLeadLEDPosition = 0", "NamcoSystem12CyberLeadLEDMode", "Off"},
    {"clupload", "NamcoSystem12CyberLeadLEDPosition = 2", "NamcoSystem12CyberLeadLEDMode", "Above Game"},
    {"clupload", "NamcoSystem12CyberLeadLEDMode = 2\nNamcoSystem12CyberLeadLEDPosition = 0",
     "NamcoSystem12CyberLeadLEDMode", "Below Game"},
    {"clupload", "NamcoSystem12CyberLeadLEDMonitor = NO-SUCH-OUTPUT", "NamcoSystem12CyberLeadLEDMonitor",
     "Default / Current Monitor"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.set) + ": " + c.file);
    // Replaces the whole file, so a key from the previous case of the same set does not carry
    // over.
    ASSERT_TRUE(
      FileSystem::WriteStringToFile(GameFile(c.set).c_str(), std::string("[ArcadeMachine]\n") + c.file + "\n", nullptr));
    // Read with the same helper as the later check, so spacing in the file plays no part in the
    // comparison.
    const QStringList before = MachineSection(c.set);
    SettingsWindow* window = OpenGame(c.set);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Child<QComboBox>(Page(window), c.row)->currentText(), c.shown);
    CloseWindows();
    // The clamped value is for display: 7 stays 7 in the file until the user picks something.
    EXPECT_EQ(MachineSection(c.set), before);
  }
}

TEST_F(MachineConfigurationPage, BustAMove2RowsWriteTheirKeysAndTheCabinetTypeNothing)
{
  SettingsWindow* window = OpenGame("bam2");
  ASSERT_NE(window, nullptr);
  QWidget* page = Page(window);
  QComboBox* cabinet = Child<QComboBox>(page, "BustAMove2CabinetType");
  EXPECT_FALSE(cabinet->isEnabled());
  // Selecting an entry from code must not write either; the empty section below shows that this
  // row has no key of its own.
  cabinet->setCurrentIndex(0);
  EXPECT_EQ(MachineSection("bam2"), QStringList());

  Child<QComboBox>(page, "SonyZNBIOSServiceMode")->setCurrentIndex(1);
  Child<QComboBox>(page, "BustAMove2Region")->setCurrentIndex(0);
  // The service mode is stored as a boolean, so index 1 becomes "true", while the region is stored
  // as its index. Index 0 is a change here, because the default, Japanese, is not the first entry.
  EXPECT_EQ(MachineSection("bam2"), (QStringList{"SonyZNBIOSServiceMode=true", "BustAMove2Region=0"}));
  EXPECT_TRUE(HelpOf(window, cabinet).contains("Recommended Value: Dedicated Cab"));
}

TEST_F(MachineConfigurationPage, CyberLeadRowsFollowTheEnableBoxAndTheMode)
{
  // Only the older position key is stored, so the mode row has to derive Above Game from it.
  ASSERT_TRUE(FileSystem::WriteStringToFile(GameFile("clupload").c_str(),
                                            "[ArcadeMachine]\nNamcoSystem12CyberLeadLEDPosition = 2\n", nullptr));
  SettingsWindow* window = OpenGame("clupload");
  ASSERT_NE(window, nullptr);
  QWidget* page = Page(window);
  // Lists the enabled rows by object name without the common prefix, so
  // NamcoSystem12CyberLeadLEDModeA becomes ModeA.
  const auto enabled = [page]() {
    QStringList names;
    for (const Row& row : Rows(page))
    {
      if (row.field->isEnabled())
        names.push_back(row.field->objectName().remove("NamcoSystem12CyberLeadLED"));
    }
    return names;
  };
  // With the hardware off, its own check box is the one row left usable, since it is the way to
  // switch the others on.
  EXPECT_EQ(enabled(), QStringList({"HardwareEnabled"}));
  EXPECT_TRUE(Child<QLabel>(page, "machineConfigurationIntroduction")->isEnabled());

  Child<QCheckBox>(page, "NamcoSystem12CyberLeadLEDHardwareEnabled")->setChecked(true);
  // In an attached mode, six of the eight rows are usable. The monitor and the "Separate Window:"
  // check box stay disabled, as they concern the mode with its own window.
  EXPECT_EQ(enabled(), QStringList({"HardwareEnabled", "Mode", "Size", "Color", "ModeA", "ModeB"}));
  EXPECT_EQ(Child<QComboBox>(page, "NamcoSystem12CyberLeadLEDMode")->currentText(), "Above Game");

  // Index 3 is the separate window mode, which brings in the remaining two rows.
  Child<QComboBox>(page, "NamcoSystem12CyberLeadLEDMode")->setCurrentIndex(3);
  EXPECT_EQ(enabled().size(), 8);
  // The older position key is only read.
  EXPECT_EQ(MachineSection("clupload"),
            (QStringList{"NamcoSystem12CyberLeadLEDPosition=2", "NamcoSystem12CyberLeadLEDHardwareEnabled=true",
                         "NamcoSystem12CyberLeadLEDMode=3"}));

  // One item per screen, stored by name; the default item stores an empty value that stays.
  QComboBox* monitor = Child<QComboBox>(page, "NamcoSystem12CyberLeadLEDMonitor");
  const QList<QScreen*> screens = QGuiApplication::screens();
  // One more than the screens, for the default item at index 0; the first screen is therefore item
  // 1.
  ASSERT_EQ(monitor->count(), screens.size() + 1);
  ASSERT_FALSE(screens.empty());
  EXPECT_EQ(monitor->itemText(1), QStringLiteral("Monitor 1 - %1").arg(screens[0]->name()));
  monitor->setCurrentIndex(1);
  EXPECT_EQ(FileValue(GameFile("clupload"), "ArcadeMachine", "NamcoSystem12CyberLeadLEDMonitor"),
            screens[0]->name().toStdString());
  monitor->setCurrentIndex(0);
  EXPECT_EQ(FileValue(GameFile("clupload"), "ArcadeMachine", "NamcoSystem12CyberLeadLEDMonitor"), "");

  // Back to an attached mode: the two rows for the separate window are disabled again, which
  // leaves six.
  Child<QComboBox>(page, "NamcoSystem12CyberLeadLEDMode")->setCurrentIndex(1);
  EXPECT_EQ(enabled().size(), 6);
  Child<QCheckBox>(page, "NamcoSystem12CyberLeadLEDHardwareEnabled")->setChecked(false);
  EXPECT_EQ(enabled(), QStringList({"HardwareEnabled"}));
  EXPECT_EQ(FileValue(GameFile("clupload"), "ArcadeMachine", "NamcoSystem12CyberLeadLEDHardwareEnabled"), "false");

  // Rebuilt pages read the stored values again.
  CloseWindows();
  window = OpenGame("clupload");
  // The stored mode 1 and the position 2 from the start both read as Above Game. Switching the
  // hardware off did not clear the choice.
  EXPECT_EQ(Child<QComboBox>(Page(window), "NamcoSystem12CyberLeadLEDMode")->currentText(), "Above Game");
  EXPECT_EQ(Child<QComboBox>(Page(window), "NamcoSystem12CyberLeadLEDMonitor")->currentIndex(), 0);
}

TEST_F(MachineConfigurationPage, IntroductionAndEnableHelpFollowTheGamesCabinetUse)
{
  struct Case
  {
    const char* set;
    const char* usage;
    const char* enable_help;
  };
  // The usage sentence follows the cyberLeadLed property, and clnone, which lacks it, counts as
  // sending no commands. The enable help differs for clcontrol, whose board is fca1 with a
  // compatible cabinet: there the switch connects the game to the cabinet's I/O board.
  const Case cases[] = {
    {"clupload", "This game installs its own LED graphics into the panel.", "Runs the Cyber Lead LED firmware board."},
    {"clenable", "This game enables the panel without installing graphics,", "Runs the Cyber Lead LED firmware board."},
    {"clcontrol", "This game selects the panel's scenes directly without installing graphics.",
     "Connects the game to a Namco Cyber Lead cabinet's JVS I/O board"},
    {"clnone", "This game sends no LED commands.", "Runs the Cyber Lead LED firmware board."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.set);
    SettingsWindow* window = OpenGame(c.set);
    ASSERT_NE(window, nullptr);
    QWidget* page = Page(window);
    EXPECT_TRUE(Introduction(page).startsWith(kCyberLeadIntroduction + QString::fromUtf8(c.usage)))
      << Introduction(page).toStdString();
    // The line feed is part of the check: this sentence starts a line of its own after the usage
    // text, whichever usage the game has.
    EXPECT_TRUE(Introduction(page).contains("\nAttached modes reserve space above or below the game image."));
    EXPECT_TRUE(HelpOf(window, Child<QCheckBox>(page, "NamcoSystem12CyberLeadLEDHardwareEnabled"))
                  .contains(QString::fromUtf8(c.enable_help)));
    CloseWindows();
  }
}

} // namespace
