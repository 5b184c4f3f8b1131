// The machine configuration page of a game window: the physical switches of the game's board, or
// the Cyber Lead cabinet's LED panel options. Every value is read from the game's own file (an
// absent key shows the row's default) and every selection is made before its signal is
// connected, so building the page writes nothing.
#include "qt/inputbindingwidgets.h"
#include "qt/settingswindow.h"

#include "core/arcade/arcade_database.h"
#include "core/arcade/cyber_lead/cabinet.h"
#include "core/arcade_database.h"

#include "common/ini_settings_interface.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// All rows of this page, the two push button bindings included, live under this one section of the
// game's file. Being a namespace-scope constant, it is usable inside the signal lambdas without
// being captured.
constexpr const char* SECTION = "ArcadeMachine";

// An exact, case-sensitive comparison by content: "taito_fx1" gives true, while "namco_system11"
// and the empty view used for a game without a database entry give false.
bool IsSonyZNSystem(std::string_view system)
{
  static constexpr std::array<std::string_view, 7> systems = {
    "capcom_zn1", "acclaim_zn1", "atlus_zn1", "tecmo_tps", "taito_fx1", "time_warner_zn1", "eighting_raizing_zn1"};
  return std::find(systems.begin(), systems.end(), system) != systems.end();
}

// A combo box named after its key, its items' data 0, 1, ... unless given.
QComboBox* MakeCombo(QWidget* parent, const char* name, const QStringList& items, int first_data = 0)
{
  // Adding the first item to an empty combo box selects it, so the result comes back with index 0
  // current. Callers set the stored selection before they connect a signal, or that change would
  // be written to the file.
  QComboBox* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromLatin1(name));
  // With three items and first_data 1 the stored values are 1, 2 and 3 at indexes 0, 1 and 2. Item
  // order therefore fixes what a number in the settings file means, and inserting an item in the
  // middle would change the meaning of values already saved.
  for (int i = 0; i < items.size(); i++)
    combo->addItem(items[i], first_data + i);
  return combo;
}

} // namespace

// Builds the frame shared by all games, then fills the form from the first branch that matches:
// set name, system or Cyber Lead cabinet support. A game matching none of them gets only the
// explanatory text. The page is parented to the container here but not added to it; it is returned
// for that.
QWidget* SettingsWindow::addMachineConfigurationPage()
{
  QWidget* page = new QWidget(m_ui.settingsContainer);
  page->setObjectName(QStringLiteral("machineConfiguration"));
  QVBoxLayout* page_layout = new QVBoxLayout(page);
  QGroupBox* group = new QGroupBox(tr("Machine Configuration"), page);
  group->setObjectName(QStringLiteral("machineConfigurationGroup"));
  page_layout->addWidget(group);
  // The stretch takes the spare height, which keeps the group at the top of the page at its
  // natural size.
  page_layout->addStretch(1);

  QVBoxLayout* group_layout = new QVBoxLayout(group);
  QLabel* introduction = new QLabel(group);
  introduction->setObjectName(QStringLiteral("machineConfigurationIntroduction"));
  // The Cyber Lead introduction runs to several sentences; without wrapping, the label would ask
  // for the width of its longest line and widen the page with it.
  introduction->setWordWrap(true);
  group_layout->addWidget(introduction);
  QFormLayout* form = new QFormLayout();
  form->setObjectName(QStringLiteral("machineConfigurationForm"));
  // The form was created without a parent, and this call hands its ownership to the group's
  // layout. The row widgets are created with the group as their parent.
  group_layout->addLayout(form);

  const std::string& set_name = m_set_name;
  const ArcadeDatabase::GameEntry* entry = ArcadeDatabase::GetGame(set_name);
  // A set name missing from the database leaves this view empty, so the system tests below fail
  // without touching the null entry. The branches that test the set name still work in that case.
  const std::string_view system = entry ? std::string_view(entry->system) : std::string_view();
  const QString off = tr("Off"), on = tr("On"), no = tr("No"), yes = tr("Yes");
  const QString restart = tr("Restart the game after changing a switch.");

  // The order of the tests matters. Branches for a single set come before the general ZN branch,
  // so such a game gets its own rows even when its system is also in the ZN list.
  if (set_name == "cryptklr")
  {
    introduction->setText(tr("Crypt Killer GQ420 physical DIP switches.") + QLatin1Char('\n') + restart);
    // The default applies when the key is absent, and true always stands for the second of the two
    // texts: here a missing key shows Stereo. The recommended text is only for the help box and is
    // not checked against the default, so both have to be changed together.
    addBooleanOptionRow(group, form, tr("Sound Output:"), "CryptKillerStereo", true, tr("Mono"), tr("Stereo"),
                        tr("Stereo"), tr("Physical DIP switch 1. Selects stereo or mono cabinet audio output."));
    addBooleanOptionRow(group, form, tr("Stage Set:"), "CryptKillerEndlessStages", false, tr("6 Stage End"),
                        tr("Endless"), tr("6 Stage End"),
                        tr("Physical DIP switch 2. Selects the normal six-stage ending or endless play."));
    addBooleanOptionRow(group, form, tr("Mirror:"), "CryptKillerMirror", false, no, yes, no,
                        tr("Physical DIP switch 3. Enables the cabinet mirror configuration."));
    addBooleanOptionRow(group, form, tr("Woofer:"), "CryptKillerWoofer", false, no, yes, no,
                        tr("Physical DIP switch 4. Enables the cabinet woofer configuration."));
    // The player count is stored as a boolean, not as a number: false is two players, true is
    // three.
    addBooleanOptionRow(group, form, tr("Number of Players:"), "CryptKillerThreePlayers", true, tr("2"), tr("3"),
                        tr("3"), tr("Physical DIP switch 5. Selects a two-player or three-player cabinet."));
    addBooleanOptionRow(
      group, form, tr("Coin Mechanism (2-player only):"), "CryptKillerCommonCoinMechanism", true, tr("Independent"),
      tr("Common"), tr("Common"),
      tr("Physical DIP switch 6. Selects common or independent coin mechanisms in two-player mode."));
  }
  else if (system == "namco_system11")
  {
    introduction->setText(tr("Namco System 11 physical DIP SW2 switches.") + QLatin1Char('\n') + restart);
    addBooleanOptionRow(group, form, tr("DIP1 Test (SW2:1):"), "NamcoSystem11DIPTest", false, off, on, off,
                        tr("Physical DIP SW2:1. This is separate from the cabinet Test switch/hotkey."));
    addBooleanOptionRow(group, form, tr("DIP2 Freeze (SW2:2):"), "NamcoSystem11DIPFreeze", false, off, on, off,
                        tr("Physical DIP SW2:2. Freezes game execution when enabled by the game hardware."));
  }
  else if (system == "video_system_zn1")
  {
    introduction->setText(tr("Video System COH-1002V motherboard S551 DIP switches.") + QLatin1Char('\n') +
                          restart);
    addBooleanOptionRow(group, form, tr("BIOS Service Mode (S551:2):"), "VideoSystemZN1BIOSServiceMode", false, off,
                        on, off,
                        tr("Physical motherboard DIP S551:2. Forces the ZN BIOS service/test-mode configuration."));
    addBooleanOptionRow(group, form, tr("Game Test Mode (S551:3):"), "VideoSystemZN1TestMode", false, off, on, off,
                        tr("Physical motherboard DIP S551:3 used by the Video System game software for test mode."));
    // Unlike the two rows above, this one defaults to true, so a game file without the key shows
    // Yes.
    addBooleanOptionRow(
      group, form, tr("Save (S551:4):"), "VideoSystemZN1Save", true, no, yes, yes,
      tr("Physical motherboard DIP S551:4. Yes is the normal setting; No disables the game's save setting."));
  }
  else if (set_name == "bam2" || set_name == "bam2a")
  {
    introduction->setText(tr("Bust-A-Move 2 COH-1002E motherboard S551 DIP switches.") + QLatin1Char('\n') +
                          restart);
    // Bound to no key: only the dedicated cabinet's wiring is supported.
    const QString cabinet_label = tr("Cabinet Type (S551:1):");
    QComboBox* cabinet = new QComboBox(group);
    cabinet->setObjectName(QStringLiteral("BustAMove2CabinetType"));
    cabinet->addItem(tr("Generic Cab (Unsupported)"), false);
    cabinet->addItem(tr("Dedicated Cab"), true);
    // Index 1 is the dedicated cabinet. Selecting and then disabling it makes the row purely
    // informative, as no signal is connected and no value is read.
    cabinet->setCurrentIndex(1);
    cabinet->setEnabled(false);
    form->addRow(cabinet_label, cabinet);
    addWidgetHelp(cabinet, cabinet_label, tr("Dedicated Cab"),
                  tr("Physical motherboard DIP S551:1 exists, but Generic Cab support is currently disabled in "
                     "Vorlax. Bust-A-Move 2 is fixed to the verified Dedicated Cab wiring."));

    // This is the same key that the general ZN branch uses, so both pages describe one setting.
    // The Video System branch has a separate key of its own.
    addBooleanOptionRow(group, form, tr("BIOS Service Mode (S551:2):"), "SonyZNBIOSServiceMode", false, off, on, off,
                        tr("Physical motherboard DIP S551:2. Forces the ZN BIOS service/test-mode configuration."));

    const QString region_label = tr("Region (S551:3-4):");
    // The item data equals the index, 0 to 3, and that number is what gets stored, so the order of
    // the names must stay as it is.
    QComboBox* region = MakeCombo(group, "BustAMove2Region",
                                  {tr("English"), tr("Japanese (2)"), tr("Korean"), tr("Japanese")});
    const int value = getOptionalIntValue(SECTION, "BustAMove2Region", 3).value_or(3);
    // Anything outside 0 to 2 becomes 3, the default: a stored 1 selects "Japanese (2)", while
    // both -1 and 7 select "Japanese". A clamp would instead have turned -1 into 0, "English".
    region->setCurrentIndex((value >= 0 && value <= 2) ? value : 3);
    connect(region, &QComboBox::currentIndexChanged, this, [this, region](int index) {
      setIntSettingValue(SECTION, "BustAMove2Region", region->itemData(index).toInt());
    });
    form->addRow(region_label, region);
    addWidgetHelp(region, region_label, tr("Japanese"),
                  tr("Physical motherboard DIP S551:3-4 region encoding used by Bust-A-Move 2."));
  }
  else if (IsSonyZNSystem(system))
  {
    introduction->setText(tr("Sony ZN motherboard S551 physical DIP switches.") + QLatin1Char('\n') + restart);
    addBooleanOptionRow(group, form, tr("BIOS Service Mode (S551:2):"), "SonyZNBIOSServiceMode", false, off, on, off,
                        tr("Physical motherboard DIP S551:2. Forces the ZN BIOS service/test-mode configuration."));
    // The entry can be dereferenced here without a test: the ZN check succeeded, which needs a
    // non-empty system, and that only comes from an existing entry.
    if (system == "taito_fx1" || entry->hardwareProfile == "coh1002e")
    {
      addBooleanOptionRow(group, form, tr("Game Test Mode (S551:4):"), "SonyZNGameTestMode", false, off, on, off,
                          tr("Physical motherboard DIP S551:4 used by this hardware profile for game test mode."));
    }
  }
  else if (CyberLead::GetCabinetSupport(set_name) != CyberLead::CABINET_NONE)
  {
    QString usage;
    // The usage only chooses the sentence placed into the introduction. The rows are the same for
    // every Cyber Lead game, including those in the default case that send no LED commands.
    switch (CyberLead::GetLEDUsage(set_name))
    {
      case CyberLead::LED_USAGE_UPLOAD:
        usage = tr("This game installs its own LED graphics into the panel. Some games first ask the operator "
                   "whether to transfer them; if the transfer is declined, the panel keeps the board's factory "
                   "display.");
        break;
      case CyberLead::LED_USAGE_ENABLE:
        usage = tr("This game enables the panel without installing graphics, so the panel plays the Cyber Lead "
                   "board's factory display.");
        break;
      case CyberLead::LED_USAGE_CONTROL:
        usage = tr("This game selects the panel's scenes directly without installing graphics.");
        break;
      default:
        usage = tr("This game sends no LED commands. In a Cyber Lead cabinet the panel plays the board's factory "
                   "display (cabinet default) once the I/O board's own setup timeout expires, about a minute after "
                   "the game addresses the cabinet's JVS I/O.");
        break;
    }
    introduction->setText(
      tr("Namco Cyber Lead cabinet LED panel (96 x 16 dot matrix). %1\nAttached modes reserve space above or below "
         "the game image. Separate Window can be placed on another monitor. The firmware-backed display needs "
         "namco_cyberlead_led.zip (or loose cl1-leda.ic5) in the BIOS folder.")
        .arg(usage));
    addCyberLeadRows(group, form);
  }
  else
  {
    introduction->setText(tr("No physical DIP switch settings are available for this game."));
  }
  return page;
}

// Adds one two-way switch as a combo box whose item data is the boolean itself. The key doubles as
// the object name. The signal handler keeps the key as a plain pointer, so it must outlive the
// combo box; callers pass string literals, and a temporary string's buffer would dangle.
void SettingsWindow::addBooleanOptionRow(QWidget* parent, QFormLayout* form, const QString& label, const char* key,
                                         bool default_value, const QString& false_text, const QString& true_text,
                                         const QString& recommended_value, const QString& help)
{
  QComboBox* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromLatin1(key));
  combo->addItem(false_text, false);
  combo->addItem(true_text, true);
  // False was added first, so it is index 0 and true is index 1. In a game window the getter
  // already returns the default for an absent key; value_or then just unwraps the optional.
  combo->setCurrentIndex(getOptionalBoolValue(SECTION, key, default_value).value_or(default_value) ? 1 : 0);
  // Connected only after the items are added and the selection is made, since both steps can
  // change the current index and would otherwise save a value the user never chose.
  connect(combo, &QComboBox::currentIndexChanged, this, [this, combo, key](int index) {
    setBoolSettingValue(SECTION, key, combo->itemData(index).toBool());
  });
  form->addRow(label, combo);
  addWidgetHelp(combo, label, recommended_value, help);
}

// Creates the panel rows in display order and keeps their widgets in m_cyber_lead for the later
// signal handlers. Each stored value is selected before its handler is connected, and the enabled
// states are worked out last, once all the widgets exist.
void SettingsWindow::addCyberLeadRows(QWidget* parent, QFormLayout* form)
{
  // A reference, so the assignments below fill the member itself. A copy would leave the member's
  // pointers null for the handlers and for updateCyberLeadWidgetStates.
  CyberLeadWidgets& w = m_cyber_lead;
  const auto add_row = [this, form](const QString& label, QWidget* widget, const QString& recommended,
                                    const QString& help) {
    form->addRow(label, widget);
    addWidgetHelp(widget, label, recommended, help);
  };
  // To be called after the combo box has its stored selection. The inner handler copies the combo
  // and key pointers because it runs long after this helper has returned. It stores the item's
  // data, not its index, which matters for the size row, where the two differ by one.
  const auto store_index_data = [this](QComboBox* combo, const char* key) {
    connect(combo, &QComboBox::currentIndexChanged, this,
            [this, combo, key](int index) { setIntSettingValue(SECTION, key, combo->itemData(index).toInt()); });
  };

  w.enable = new QCheckBox(parent);
  w.enable->setObjectName(QStringLiteral("NamcoSystem12CyberLeadLEDHardwareEnabled"));
  w.enable->setChecked(
    getOptionalBoolValue(SECTION, "NamcoSystem12CyberLeadLEDHardwareEnabled", false).value_or(false));
  connect(w.enable, &QCheckBox::toggled, this, [this](bool checked) {
    setBoolSettingValue(SECTION, "NamcoSystem12CyberLeadLEDHardwareEnabled", checked);
  });
  // The page is only reached with some cabinet support, so this choice separates games that are
  // merely compatible, where the option also connects the cabinet's I/O board, from the rest,
  // where it only runs the LED board.
  add_row(tr("Enable LED Hardware Emulation:"), w.enable, tr("Disabled"),
          (CyberLead::GetCabinetSupport(m_set_name) == CyberLead::CABINET_COMPATIBLE) ?
            tr("Connects the game to a Namco Cyber Lead cabinet's JVS I/O board and runs its LED firmware board. "
               "When disabled the game keeps its original I/O. On System 12 the cabinet's JVS controls replace the "
               "motherboard inputs; on System 10 the game decides whether it reads the cabinet's JVS controls or its "
               "own board inputs. Vorlax drives both from the same controller bindings. Restart the game after "
               "changing this setting.") :
            tr("Runs the Cyber Lead LED firmware board. Restart the game after changing this setting. Cabinet JVS "
               "controls remain available when it is disabled."));

  // The mode's older key only says whether the panel was shown (above the game).
  w.mode = MakeCombo(parent, "NamcoSystem12CyberLeadLEDMode",
                     {tr("Off"), tr("Above Game"), tr("Below Game"), tr("Separate Window")});
  // The presence of the newer key is tested first because its default of 0 could not be told apart
  // from a stored Off. If present it wins and is clamped, so 7 becomes 3. Otherwise the older key
  // counts: 0 gives Off, and any other number gives 1, Above Game. The result is only shown; the
  // newer key is first written when the user picks a mode.
  int mode = 0;
  if (containsSettingValue(SECTION, "NamcoSystem12CyberLeadLEDMode"))
    mode = std::clamp(getOptionalIntValue(SECTION, "NamcoSystem12CyberLeadLEDMode", 0).value_or(0), 0, 3);
  else if (containsSettingValue(SECTION, "NamcoSystem12CyberLeadLEDPosition"))
    mode = (getOptionalIntValue(SECTION, "NamcoSystem12CyberLeadLEDPosition", 1).value_or(1) == 0) ? 0 : 1;
  w.mode->setCurrentIndex(mode);
  add_row(tr("LED Display Mode:"), w.mode, tr("Off"),
          tr("Places the Cyber Lead LED panel above or below the game without covering it, or renders the panel in "
             "a separate window."));

  w.size = MakeCombo(parent, "NamcoSystem12CyberLeadLEDSize", {tr("Small"), tr("Medium"), tr("Large")}, 1);
  // Sizes are stored as 1 to 3 but indexed from 0, hence the final subtraction. The default 2
  // gives index 1, Medium; a stored 9 is clamped to 3 and gives index 2, Large.
  w.size->setCurrentIndex(
    std::clamp(getOptionalIntValue(SECTION, "NamcoSystem12CyberLeadLEDSize", 2).value_or(2), 1, 3) - 1);
  store_index_data(w.size, "NamcoSystem12CyberLeadLEDSize");
  add_row(tr("LED Display Size:"), w.size, tr("Medium"),
          tr("Controls the attached panel height and the initial size of the separate LED window."));

  w.color = MakeCombo(parent, "NamcoSystem12CyberLeadLEDColor",
                      {tr("Amber"), tr("Red"), tr("Orange"), tr("Yellow"), tr("Green"), tr("Cyan"), tr("Blue"),
                       tr("Violet"), tr("White")});
  // The upper bound is the index of the last of the nine colors, so a stored 12 shows White.
  // Adding a color means raising this bound too, or the new item would never be restored.
  w.color->setCurrentIndex(
    std::clamp(getOptionalIntValue(SECTION, "NamcoSystem12CyberLeadLEDColor", 0).value_or(0), 0, 8));
  store_index_data(w.color, "NamcoSystem12CyberLeadLEDColor");
  add_row(tr("LED Color:"), w.color, tr("Amber"),
          tr("Selects the presentation tint for the four intensity levels produced by the LED firmware."));

  // Binding kind 1.
  const auto make_binding = [this, parent](const char* key) {
    InputBindingWidget* button =
      new InputBindingWidget(parent, m_game_settings.get(), InputBindingInfo::Type::Button, SECTION, key);
    button->setObjectName(QString::fromLatin1(key));
    return button;
  };
  w.mode_a = make_binding("NamcoSystem12CyberLeadLEDModeA");
  add_row(tr("LED Mode A:"), w.mode_a, tr("Not Bound"),
          tr("Binds the Cyber Lead SW1 (A) push button. Hold Mode A and Mode B together to enter the LED firmware "
             "menu."));
  w.mode_b = make_binding("NamcoSystem12CyberLeadLEDModeB");
  add_row(tr("LED Mode B:"), w.mode_b, tr("Not Bound"),
          tr("Binds the Cyber Lead SW2 (B) push button. Hold Mode A and Mode B together to enter the LED firmware "
             "menu."));

  // Screens are stored by name, so reordering the displays keeps the target.
  w.monitor = new QComboBox(parent);
  w.monitor->setObjectName(QStringLiteral("NamcoSystem12CyberLeadLEDMonitor"));
  w.monitor->addItem(tr("Default / Current Monitor"), QString());
  const QList<QScreen*> screens = QGuiApplication::screens();
  // The number shown counts from 1 and is for display only; the item's data is the screen name.
  // The name is substituted last, so a percent sequence within it is not taken for a placeholder.
  for (qsizetype i = 0; i < screens.size(); i++)
    w.monitor->addItem(tr("Monitor %1 - %2").arg(i + 1).arg(screens[i]->name()), screens[i]->name());
  const QString stored = QString::fromStdString(
    getOptionalStringValue(SECTION, "NamcoSystem12CyberLeadLEDMonitor", "").value_or(std::string()));
  const int monitor_index = w.monitor->findData(stored, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
  // A name with no matching screen gives -1, which is raised to 0, the default entry. This happens
  // before the handler is connected, so the name of a disconnected monitor stays in the file until
  // the user selects another entry. If two screens share a name, the first is shown.
  w.monitor->setCurrentIndex(std::max(monitor_index, 0));
  connect(w.monitor, &QComboBox::currentIndexChanged, this, [this](int index) {
    const std::string name = m_cyber_lead.monitor->itemData(index).toString().toStdString();
    // Choosing the default entry stores an empty name; it does not delete the key, because the
    // setter still receives a value.
    setStringSettingValue(SECTION, "NamcoSystem12CyberLeadLEDMonitor", name.c_str());
  });
  add_row(tr("LED Display Monitor:"), w.monitor, tr("Default / Current Monitor"),
          tr("Selects the monitor used by Separate Window mode. The saved screen name is used instead of a numeric "
             "monitor index so display reordering does not change the target."));

  w.borderless = new QCheckBox(tr("Borderless Fullscreen"), parent);
  w.borderless->setObjectName(QStringLiteral("NamcoSystem12CyberLeadLEDBorderlessFullscreen"));
  w.borderless->setChecked(
    getOptionalBoolValue(SECTION, "NamcoSystem12CyberLeadLEDBorderlessFullscreen", false).value_or(false));
  connect(w.borderless, &QCheckBox::toggled, this, [this](bool checked) {
    setBoolSettingValue(SECTION, "NamcoSystem12CyberLeadLEDBorderlessFullscreen", checked);
  });
  add_row(tr("Separate Window:"), w.borderless, tr("Unchecked"),
          tr("Makes the separate Cyber Lead LED window frameless and fills the selected monitor."));

  // Connected only now because updateCyberLeadWidgetStates dereferences the widgets of all the
  // rows. The toggle thus has two handlers, the one above that saves the value and this one that
  // refreshes the other rows.
  connect(w.enable, &QCheckBox::toggled, this, &SettingsWindow::updateCyberLeadWidgetStates);
  // The mode does not use store_index_data because a change must also refresh the monitor and
  // borderless rows, which depend on it.
  connect(w.mode, &QComboBox::currentIndexChanged, this, [this](int index) {
    setIntSettingValue(SECTION, "NamcoSystem12CyberLeadLEDMode", m_cyber_lead.mode->itemData(index).toInt());
    updateCyberLeadWidgetStates();
  });
  // Restoring the selections above triggered no refresh, so the initial enabled states have to be
  // set by hand.
  updateCyberLeadWidgetStates();
}

// Derives the enabled states from the widgets alone, not from the settings file, so it does not
// depend on whether the save handler has run yet. Disabling a row leaves its stored value
// untouched.
void SettingsWindow::updateCyberLeadWidgetStates()
{
  const CyberLeadWidgets& w = m_cyber_lead;
  // Testing one pointer is enough, as addCyberLeadRows creates all the widgets together before it
  // first calls or connects this method.
  if (!w.enable)
    return;
  const bool on = w.enable->isChecked();
  // The casts give the list a single element type; combo boxes and binding widgets have different
  // pointer types, and the loop could not deduce one from them.
  for (QWidget* widget : {static_cast<QWidget*>(w.mode), static_cast<QWidget*>(w.size),
                          static_cast<QWidget*>(w.color), static_cast<QWidget*>(w.mode_a),
                          static_cast<QWidget*>(w.mode_b)})
  {
    widget->setEnabled(on);
  }
  // Mode 3 is Separate Window, the only mode that uses a monitor and a borderless window. With the
  // hardware enabled and mode 1, the mode row stays usable while these two are greyed out; with
  // the hardware disabled they are greyed out even in mode 3.
  const bool separate = on && w.mode->currentData().toInt() == 3;
  w.monitor->setEnabled(separate);
  w.borderless->setEnabled(separate);
}
