/*
 * Binds real Qt widgets to one setting and checks what they show, what a change stores and in
 * which layer. Without a settings interface a widget edits the base layer and a change asks for a
 * commit; with a game's interface it edits that game's file and leaves the base layer alone. Most
 * value types run through one table of cases, built from small functions that create, bind,
 * describe and change a widget. Separate tests cover Reset, labels, folder choices with queued
 * dialog answers, and coalesced saves. The final test runs the emulation thread, so that queued
 * requests reach the core.
 */
#include "qt/settingwidgetbinder.h"
#include "qt/qtemuthread.h"
#include "qt/qthost_services.h"
#include "qt_host_commit.h"
#include "qt_settings_fixture.h"
#include "qt_test_support.h"

#include "core/settings.h"
#include "core/system.h"

#include "common/error.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <fmt/format.h>

#include <functional>

namespace SWB = SettingWidgetBinder;

namespace {

enum class Fruit
{
  Apple,
  Pear,
  Plum,
};
// Indexed by the enum's value, so the order here must be that of Fruit.
constexpr const char* FRUIT_NAMES[] = {"Apple", "Pear", "Plum"};

// Matches case and all, and gives no value for an unknown name, which lets the binding tell a bad
// stored text from a valid choice.
std::optional<Fruit> ParseFruit(const char* name)
{
  for (int i = 0; i < 3; i++)
  {
    if (std::string_view(name) == FRUIT_NAMES[i])
      return static_cast<Fruit>(i);
  }
  return std::nullopt;
}
// Takes one of the three enumerators; the index is not checked.
const char* FruitName(Fruit fruit)
{
  return FRUIT_NAMES[static_cast<int>(fruit)];
}

// The null closes the table and is not a choice: the combo bound to it has three items against
// these four entries.
constexpr const char* NUMBER_NAMES[] = {"one", "two", "three", nullptr};

// --- Widgets as a page makes them, and how they look -----------------------------------------

QComboBox* IntCombo(QWidget* parent)
{
  QComboBox* box = new QComboBox(parent);
  box->addItems({"A", "B", "C", "D"});
  return box;
}

// Covers the kinds of item a string binding meets: two with data of their own, one whose data is
// empty, and one without data, for which the text itself is stored.
QComboBox* StringCombo(QWidget* parent)
{
  QComboBox* box = new QComboBox(parent);
  box->addItem("Alpha", QStringLiteral("a"));
  box->addItem("Beta", QStringLiteral("b"));
  box->addItem("Nothing", QString());
  box->addItem("textonly");
  return box;
}

// The item texts differ from the stored names by a "!", so a binding that wrote the visible text
// instead of the name would fail.
QComboBox* FruitCombo(QWidget* parent)
{
  QComboBox* box = new QComboBox(parent);
  box->addItems({"Apple!", "Pear!", "Plum!"});
  return box;
}

// Qt numbers the states 0 unchecked, 1 partially checked and 2 checked. On a game's page, state 1
// means that the global setting is used.
QString ShowCheck(QWidget* w)
{
  const QCheckBox* box = static_cast<QCheckBox*>(w);
  return QStringLiteral("state %1").arg(static_cast<int>(box->checkState()));
}
// Value, prefix and style sheet in one text: "12||" is a widget with a value of its own, and
// "7|Default: |font-style: italic;" one that follows the global 7.
QString ShowSpin(QWidget* w)
{
  const QSpinBox* box = static_cast<QSpinBox*>(w);
  // Prefix and style sheet go into one arg() call, which replaces both places at once; text from
  // the first cannot be taken for a place marker by the second.
  return QStringLiteral("%1|%2|%3").arg(box->value()).arg(box->prefix(), box->styleSheet());
}
QString ShowDoubleSpin(QWidget* w)
{
  const QDoubleSpinBox* box = static_cast<QDoubleSpinBox*>(w);
  return QStringLiteral("%1|%2|%3").arg(box->value()).arg(box->prefix(), box->styleSheet());
}
// Index, count and first item together reveal the extra entry on a game's page: four items become
// "of 5", the first reads "Use Global Setting [...]", and the page's own items move up by one.
QString ShowCombo(QWidget* w)
{
  const QComboBox* box = static_cast<QComboBox*>(w);
  return QStringLiteral("%1 of %2: %3").arg(box->currentIndex()).arg(box->count()).arg(box->itemText(0));
}
QString ShowSlider(QWidget* w)
{
  return QStringLiteral("%1%2").arg(static_cast<QSlider*>(w)->value()).arg(w->isEnabled() ? "" : " disabled");
}
QString ShowLine(QWidget* w)
{
  return static_cast<QLineEdit*>(w)->text() + (w->isEnabled() ? "" : " disabled");
}

using Binder = std::function<QWidget*(SettingsInterface*, QWidget*)>;

// One row of the table: the stored values before, the widget to build, its look once bound, a
// user's change, and the value expected afterwards. The values stay text, so that unparsable ones
// can be set up too.
struct BindCase
{
  const char* name;
  bool per_game;
  const char* base; // S/K in settings.ini, null = absent
  const char* game; // S/K in the game's file, null = absent
  Binder bind;
  std::function<QString(QWidget*)> show;
  QString shown;
  std::function<void(QWidget*)> change;
  // S/K afterwards in the layer the window edits; no value = deleted.
  std::optional<std::string> written;
};

// Lets a row work on its real widget type while the table holds a single function type. The cast
// is unchecked, so W must be the type that the row's binder creates.
template<typename W>
std::function<void(QWidget*)> Do(std::function<void(W*)> f)
{
  return [f](QWidget* w) { f(static_cast<W*>(w)); };
}

// The default is true, so an absent or unparsable value shows as "state 2" on the global page,
// distinct from a stored false.
const Binder kCheck = [](SettingsInterface* sif, QWidget* p) {
  QCheckBox* w = new QCheckBox(p);
  SWB::BindWidgetToBoolSetting(sif, w, "S", "K", true);
  return w;
};
const Binder kSpin = [](SettingsInterface* sif, QWidget* p) {
  QSpinBox* w = new QSpinBox(p);
  // The range is set before binding. Set afterwards, it could clamp the value and emit a change,
  // which the binding would take for an edit by the user.
  w->setRange(0, 100);
  SWB::BindWidgetToIntSetting(sif, w, "S", "K", 5);
  return w;
};
const Binder kDoubleSpin = [](SettingsInterface* sif, QWidget* p) {
  QDoubleSpinBox* w = new QDoubleSpinBox(p);
  SWB::BindWidgetToFloatSetting(sif, w, "S", "K", 2.5f);
  return w;
};
const Binder kIntCombo = [](SettingsInterface* sif, QWidget* p) {
  QComboBox* w = IntCombo(p);
  SWB::BindWidgetToIntSetting(sif, w, "S", "K", 0);
  return w;
};
const Binder kStringCombo = [](SettingsInterface* sif, QWidget* p) {
  QComboBox* w = StringCombo(p);
  SWB::BindWidgetToStringSetting(sif, w, "S", "K", "b");
  return w;
};
// Pear, the default, is not the first item. "Banana" in the base layer must therefore lead to
// index 1, which tells the default apart from a plain fallback to index 0.
const Binder kFruitCombo = [](SettingsInterface* sif, QWidget* p) {
  QComboBox* w = FruitCombo(p);
  SWB::BindWidgetToEnumSetting(sif, w, "S", "K", &ParseFruit, &FruitName, Fruit::Pear);
  return w;
};
const Binder kNamesCombo = [](SettingsInterface* sif, QWidget* p) {
  QComboBox* w = new QComboBox(p);
  w->addItems({"One", "Two", "Three"});
  SWB::BindWidgetToEnumSetting(sif, w, "S", "K", NUMBER_NAMES, "one");
  return w;
};
// Slider steps are hundredths of the setting. A stored 0.337 gives 33.7 and shows as 33, the
// fraction cut off; moving to 34 stores 34 / 100, "0.34".
const Binder kNormalized = [](SettingsInterface* sif, QWidget* p) {
  QSlider* w = new QSlider(p);
  w->setRange(0, 100);
  SWB::BindWidgetToNormalizedSetting(sif, w, "S", "K", 100.0f, 1.0f);
  return w;
};
// A slider holds whole numbers, so 3.7 shows as 3. As binding must not write, the stored 3.7 keeps
// its fraction until the slider is moved.
const Binder kFloatSlider = [](SettingsInterface* sif, QWidget* p) {
  QSlider* w = new QSlider(p);
  w->setRange(0, 10);
  SWB::BindWidgetToFloatSetting(sif, w, "S", "K", 1.0f);
  return w;
};
const Binder kLine = [](SettingsInterface* sif, QWidget* p) {
  QLineEdit* w = new QLineEdit(p);
  SWB::BindWidgetToStringSetting(sif, w, "S", "K", "dflt");
  return w;
};

// Adds to the settings fixture a page that owns the widgets as their Qt parent, so tests may
// create them with new and leave the deletion to it.
class SettingsBinder : public SettingsFixture
{
protected:
  void SetUp() override
  {
    SettingsFixture::SetUp();
    m_page = std::make_unique<QWidget>();
  }
  void TearDown() override
  {
    // The page goes first, so that no bound widget is left when the base fixture takes its
    // settings down.
    m_page.reset();
    SettingsFixture::TearDown();
  }

  // Runs the "Reset" entry of a widget's context menu.
  static void ChooseReset(QWidget* widget)
  {
    bool found = false;
    // Queued before the signal is sent, because the menu runs its own event loop inside the
    // signal's handler and the call below does not return until the menu closes. The zero timer
    // fires within that loop, when the menu is the active popup.
    QTimer::singleShot(0, [&found]() {
      if (QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
      {
        for (QAction* action : menu->actions())
        {
          if (action->text() == QStringLiteral("Reset"))
          {
            found = true;
            action->trigger();
          }
        }
        // Triggering an action from code does not close its menu. Without this the menu's loop
        // would go on and the test would hang.
        menu->close();
      }
    });
    ASSERT_EQ(widget->contextMenuPolicy(), Qt::CustomContextMenu);
    emit widget->customContextMenuRequested(QPoint(1, 1));
    EXPECT_TRUE(found);
  }

  std::unique_ptr<QWidget> m_page;
};

TEST_F(SettingsBinder, WidgetsShowAndStoreTheirSetting)
{
  // The two layers treat emptiness differently. Globally, the item "Nothing" or an emptied line
  // edit deletes the key; for a game it is stored as an empty text, since a missing key there
  // means the global value. A game's combo deletes its key through item 0: with base 1 and game 2
  // it starts at "3 of 5", and item 0 removes the key. setValue() and setText() work on disabled
  // widgets too, so those rows can still be changed.
  const BindCase cases[] = {
    // Global mode: the base layer's value, the default when absent or unparsable.
    {"check absent", false, nullptr, nullptr, kCheck, ShowCheck, "state 2",
     Do<QCheckBox>([](QCheckBox* w) { w->click(); }), "false"},
    {"check unparsable", false, "maybe", nullptr, kCheck, ShowCheck, "state 2",
     Do<QCheckBox>([](QCheckBox* w) { w->click(); }), "false"},
    {"check valid", false, "false", nullptr, kCheck, ShowCheck, "state 0",
     Do<QCheckBox>([](QCheckBox* w) { w->click(); }), "true"},
    {"spin valid", false, "12", nullptr, kSpin, ShowSpin, "12||", Do<QSpinBox>([](QSpinBox* w) { w->setValue(20); }),
     "20"},
    {"spin unparsable", false, "x", nullptr, kSpin, ShowSpin, "5||", Do<QSpinBox>([](QSpinBox* w) { w->setValue(6); }),
     "6"},
    {"double spin", false, "0.75", nullptr, kDoubleSpin, ShowDoubleSpin, "0.75||",
     Do<QDoubleSpinBox>([](QDoubleSpinBox* w) { w->setValue(1.25); }), "1.25"},
    {"int combo", false, "2", nullptr, kIntCombo, ShowCombo, "2 of 4: A",
     Do<QComboBox>([](QComboBox* w) { w->setCurrentIndex(1); }), "1"},
    {"string combo by data", false, "a", nullptr, kStringCombo, ShowCombo, "0 of 4: Alpha",
     Do<QComboBox>([](QComboBox* w) { w->setCurrentIndex(3); }), "textonly"},
    {"string combo by text", false, "textonly", nullptr, kStringCombo, ShowCombo, "3 of 4: Alpha",
     Do<QComboBox>([](QComboBox* w) { w->setCurrentIndex(1); }), "b"},
    {"string combo empty deletes", false, "a", nullptr, kStringCombo, ShowCombo, "0 of 4: Alpha",
     Do<QComboBox>([](QComboBox* w) { w->setCurrentIndex(2); }), std::nullopt},
    {"enum unparsable", false, "Banana", nullptr, kFruitCombo, ShowCombo, "1 of 3: Apple!",
     Do<QComboBox>([](QComboBox* w) { w->setCurrentIndex(2); }), "Plum"},
    {"names table", false, "two", nullptr, kNamesCombo, ShowCombo, "1 of 3: One",
     Do<QComboBox>([](QComboBox* w) { w->setCurrentIndex(2); }), "three"},
    {"names table case-sensitive", false, "TWO", nullptr, kNamesCombo, ShowCombo, "0 of 3: One",
     Do<QComboBox>([](QComboBox* w) { w->setCurrentIndex(1); }), "two"},
    {"normalized", false, "0.337", nullptr, kNormalized, ShowSlider, "33",
     Do<QSlider>([](QSlider* w) { w->setValue(34); }), "0.34"},
    {"float slider", false, "3.7", nullptr, kFloatSlider, ShowSlider, "3",
     Do<QSlider>([](QSlider* w) { w->setValue(4); }), "4"},
    {"line edit", false, "abc", nullptr, kLine, ShowLine, "abc", Do<QLineEdit>([](QLineEdit* w) { w->setText(""); }),
     std::nullopt},
    {"line edit absent", false, nullptr, nullptr, kLine, ShowLine, "dflt",
     Do<QLineEdit>([](QLineEdit* w) { w->setText("x y"); }), "x y"},

    // Per game: the game's own value, else the use-global state.
    {"game check absent", true, "false", nullptr, kCheck, ShowCheck, "state 1",
     Do<QCheckBox>([](QCheckBox* w) { w->click(); }), "true"},
    {"game check unparsable", true, "false", "maybe", kCheck, ShowCheck, "state 1",
     Do<QCheckBox>([](QCheckBox* w) { w->click(); }), "true"},
    {"game check valid", true, "true", "false", kCheck, ShowCheck, "state 0",
     Do<QCheckBox>([](QCheckBox* w) { w->click(); }), std::nullopt},
    {"game spin absent", true, "7", nullptr, kSpin, ShowSpin, "7|Default: |font-style: italic;",
     Do<QSpinBox>([](QSpinBox* w) { w->setValue(9); }), "9"},
    {"game spin unparsable", true, "7", "x", kSpin, ShowSpin, "7|Default: |font-style: italic;",
     Do<QSpinBox>([](QSpinBox* w) { w->setValue(8); }), "8"},
    {"game spin valid", true, "7", "30", kSpin, ShowSpin, "30||", Do<QSpinBox>([](QSpinBox* w) { w->setValue(31); }),
     "31"},
    {"game double spin absent", true, "0.5", nullptr, kDoubleSpin, ShowDoubleSpin, "0.5|Default: |font-style: italic;",
     Do<QDoubleSpinBox>([](QDoubleSpinBox* w) { w->setValue(3.5); }), "3.5"},
    {"game int combo item 0 deletes", true, "1", "2", kIntCombo, ShowCombo, "3 of 5: Use Global Setting [B]",
     Do<QComboBox>([](QComboBox* w) { w->setCurrentIndex(0); }), std::nullopt},
    {"game int combo item 3", true, "1", nullptr, kIntCombo, ShowCombo, "0 of 5: Use Global Setting [B]",
     Do<QComboBox>([](QComboBox* w) { w->setCurrentIndex(3); }), "2"},
    {"game string combo no global match", true, "zzz", "b", kStringCombo, ShowCombo, "2 of 5: Use Global Setting []",
     Do<QComboBox>([](QComboBox* w) { w->setCurrentIndex(3); }), ""},
    {"game string combo by text", true, "a", "textonly", kStringCombo, ShowCombo,
     "4 of 5: Use Global Setting [Alpha]", Do<QComboBox>([](QComboBox* w) { w->setCurrentIndex(0); }), std::nullopt},
    {"game enum unparsable global", true, "Banana", "Nope", kFruitCombo, ShowCombo,
     "0 of 4: Use Global Setting [Apple!]", Do<QComboBox>([](QComboBox* w) { w->setCurrentIndex(3); }), "Plum"},
    {"game enum valid", true, "Plum", "Apple", kFruitCombo, ShowCombo, "1 of 4: Use Global Setting [Plum!]",
     Do<QComboBox>([](QComboBox* w) { w->setCurrentIndex(2); }), "Pear"},
    {"game names table", true, "three", "one", kNamesCombo, ShowCombo, "1 of 4: Use Global Setting [Three]",
     Do<QComboBox>([](QComboBox* w) { w->setCurrentIndex(3); }), "three"},
    {"game names not in table", true, "bad", "four", kNamesCombo, ShowCombo, "0 of 4: Use Global Setting []",
     Do<QComboBox>([](QComboBox* w) { w->setCurrentIndex(1); }), "one"},
    {"game normalized", true, "0.5", "0.337", kNormalized, ShowSlider, "33",
     Do<QSlider>([](QSlider* w) { w->setValue(34); }), "0.34"},
    {"game normalized absent", true, "0.5", nullptr, kNormalized, ShowSlider, "50",
     Do<QSlider>([](QSlider* w) { w->setValue(60); }), "0.6"},
    {"game float slider", true, "3.7", nullptr, kFloatSlider, ShowSlider, "3 disabled",
     Do<QSlider>([](QSlider* w) { w->setValue(6); }), "6"},
    {"game line edit absent", true, "abc", nullptr, kLine, ShowLine, " disabled",
     Do<QLineEdit>([](QLineEdit* w) { w->setText("own"); }), "own"},
    {"game line edit valid", true, "abc", "mine", kLine, ShowLine, "mine disabled",
     Do<QLineEdit>([](QLineEdit* w) { w->setText(""); }), ""},
  };

  for (const BindCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Every row starts from an empty base layer and no game file, whatever the row before it
    // stored.
    m_base->Clear();
    if (c.base)
      m_base->SetStringValue("S", "K", c.base);
    FileSystem::DeleteFile(GamePath().c_str(), nullptr);
    SettingsInterface* sif = nullptr;
    if (c.per_game)
    {
      // The unrelated key keeps the file from becoming empty. Rows that delete K would otherwise
      // take the last key away, and the file with it.
      const std::string text = std::string("[Other]\nKeep = 1\n") + (c.game ? fmt::format("[S]\nK = {}\n", c.game) : "");
      sif = Game(text.c_str());
    }

    // Taken before binding, so that this one number serves to show both that binding commits
    // nothing and how much the change commits.
    const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
    QWidget* widget = c.bind(sif, m_page.get());
    EXPECT_EQ(c.show(widget), c.shown);
    // Binding writes nothing.
    EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits);
    EXPECT_EQ(BaseValue("S", "K"), c.base ? std::optional<std::string>(c.base) : std::nullopt);

    c.change(widget);
    if (c.per_game)
    {
      // A game's change is read from the file itself, which shows that it was saved at once. The
      // base value and the commit count must both stay as they were.
      EXPECT_EQ(FileValue(GamePath(), "S", "K"), c.written);
      EXPECT_EQ(BaseValue("S", "K"), c.base ? std::optional<std::string>(c.base) : std::nullopt);
      EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits);
    }
    else
    {
      EXPECT_EQ(BaseValue("S", "K"), c.written);
      // Exactly one more: a change that went through two signals would commit twice and fail here.
      EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 1);
      EXPECT_FALSE(FileSystem::FileExists(GamePath().c_str()));
    }
    // Deleted now instead of with the page, so that no widget bound in this row is still there
    // when the next one replaces the settings.
    delete widget;
  }
}

TEST_F(SettingsBinder, GameCheckBoxCyclesThroughUseGlobal)
{
  INISettingsInterface* sif = Game();
  QCheckBox* box = static_cast<QCheckBox*>(kCheck(sif, m_page.get()));
  ASSERT_EQ(box->checkState(), Qt::PartiallyChecked);

  // Qt steps a three-state box from partial to checked, to unchecked and back to partial. In the
  // file that is "true", then "false", then no key.
  box->click();
  EXPECT_EQ(box->checkState(), Qt::Checked);
  EXPECT_EQ(FileValue(GamePath(), "S", "K"), "true");
  box->click();
  EXPECT_EQ(FileValue(GamePath(), "S", "K"), "false");
  box->click();
  EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
  // That was the file's last key: the file goes with it.
  EXPECT_FALSE(FileSystem::FileExists(GamePath().c_str()));
}

TEST_F(SettingsBinder, GameSpinBoxLeavesAndReturnsToTheGlobalValue)
{
  m_base->SetIntValue("S", "K", 7);
  // The key under Other lets the file survive the Reset below, which makes it possible to see that
  // K alone was removed.
  QSpinBox* box = static_cast<QSpinBox*>(kSpin(Game("[Other]\nKeep = 1\n"), m_page.get()));
  EXPECT_TRUE(box->property(SWB::IS_NULL_PROPERTY).toBool());
  // The widget carries the global value along as a property, apart from the value it displays,
  // which is 40 after the next step.
  EXPECT_EQ(box->property(SWB::GLOBAL_VALUE_PROPERTY).toInt(), 7);

  box->setValue(40);
  EXPECT_EQ(ShowSpin(box), "40||");
  EXPECT_FALSE(box->property(SWB::IS_NULL_PROPERTY).toBool());
  EXPECT_EQ(FileValue(GamePath(), "S", "K"), "40");

  // Reset removes the game's value and brings back the global 7 together with prefix and italics,
  // not the binding's default of 5.
  ChooseReset(box);
  EXPECT_EQ(ShowSpin(box), "7|Default: |font-style: italic;");
  EXPECT_TRUE(box->property(SWB::IS_NULL_PROPERTY).toBool());
  EXPECT_EQ(FileValue(GamePath(), "S", "K"), std::nullopt);
  EXPECT_EQ(FileValue(GamePath(), "Other", "Keep"), "1");

  // Global widgets have no Reset menu.
  QSpinBox* global = static_cast<QSpinBox*>(kSpin(nullptr, m_page.get()));
  EXPECT_NE(global->contextMenuPolicy(), Qt::CustomContextMenu);
  EXPECT_FALSE(global->property(SWB::IS_NULLABLE_PROPERTY).isValid());
}

TEST_F(SettingsBinder, LabelFollowsTheGameValueInBold)
{
  m_base->SetIntValue("S", "K", 100);
  QSlider* slider = new QSlider(m_page.get());
  slider->setRange(0, 200);
  QLabel* label = new QLabel(m_page.get());
  // Three different numbers tell the sources apart: 75 is the game's, 100 the global value and 50
  // the default.
  SWB::BindWidgetAndLabelToIntSetting(Game("[S]\nK = 75\n[Other]\nKeep = 1\n"), slider, label, "%", "S", "K", 50);
  EXPECT_EQ(label->text(), "75%");
  EXPECT_EQ(label->font().weight(), QFont::Bold);

  ChooseReset(slider);
  // Back to the global 100 in normal weight: bold marks a value that belongs to the game.
  EXPECT_EQ(label->text(), "100%");
  EXPECT_EQ(label->font().weight(), QFont::Normal);
  EXPECT_EQ(FileValue(GamePath(), "S", "K"), std::nullopt);

  // The binding still works after a Reset: moving the slider gives the game its own value again,
  // and the bold returns.
  slider->setValue(120);
  EXPECT_EQ(label->text(), "120%");
  EXPECT_EQ(label->font().weight(), QFont::Bold);
  EXPECT_EQ(FileValue(GamePath(), "S", "K"), "120");

  // Globally the label shows the value in its own font.
  QSlider* global = new QSlider(m_page.get());
  global->setRange(0, 200);
  QLabel* global_label = new QLabel(m_page.get());
  SWB::BindWidgetAndLabelToIntSetting(nullptr, global, global_label, " dB", "S", "K", 50);
  EXPECT_EQ(global_label->text(), "100 dB");
  global->setValue(3);
  EXPECT_EQ(global_label->text(), "3 dB");
  EXPECT_EQ(BaseValue("S", "K"), "3");
  EXPECT_EQ(global_label->font().weight(), QFont::Normal);
}

TEST_F(SettingsBinder, IncompatibleMarksEndTheBinding)
{
  m_base->SetBoolValue("S", "K", true);
  QCheckBox* box = static_cast<QCheckBox*>(kCheck(nullptr, m_page.get()));
  box->setText("Option");
  // True as second argument means that the option is compatible, and the box stays as it was.
  SWB::MarkCheckBoxIncompatible(box, true);
  EXPECT_TRUE(box->isEnabled());
  SWB::MarkCheckBoxIncompatible(box, false);
  EXPECT_EQ(box->text(), "Option [incompatible]");
  EXPECT_EQ(box->checkState(), Qt::Unchecked);
  EXPECT_FALSE(box->isEnabled());
  // Clearing the tick of an incompatible box must not pass for an edit. The stored value remains
  // "true" for the cases where the option can be used.
  EXPECT_EQ(BaseValue("S", "K"), "true");

  const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
  QComboBox* combo = static_cast<QComboBox*>(kIntCombo(nullptr, m_page.get()));
  SWB::MarkComboBoxIncompatible(combo, false);
  // All four items are replaced by the one notice. Both the clearing and the new item change the
  // current index, and neither may reach the setting, as the two checks below confirm.
  EXPECT_EQ(ShowCombo(combo), "0 of 1: Incompatible with this game.");
  EXPECT_FALSE(combo->isEnabled());
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits);
  EXPECT_EQ(BaseValue("S", "K"), "true");
}

// A page that rebuilds its lists clears the bound combo: index -1 is no value.
TEST_F(SettingsBinder, ClearedComboBoxesWriteNothing)
{
  for (const Binder& bind : {kIntCombo, kStringCombo, kFruitCombo, kNamesCombo})
  {
    for (bool per_game : {false, true})
    {
      m_base->Clear();
      // "keep" and "mine" match no item of the four combos, so whatever a combo might write would
      // differ from them and be noticed.
      m_base->SetStringValue("S", "K", "keep");
      INISettingsInterface* sif = per_game ? Game("[S]\nK = mine\n") : nullptr;
      const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
      QComboBox* combo = static_cast<QComboBox*>(bind(sif, m_page.get()));
      // clear() drops the current index to -1 and signals it just like a choice, so each combo
      // binding has to ignore that index on its own.
      combo->clear();
      EXPECT_EQ(BaseValue("S", "K"), "keep");
      EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits);
      if (per_game)
      {
        EXPECT_EQ(FileValue(GamePath(), "S", "K"), "mine");
      }
      delete combo;
    }
  }
}

TEST_F(SettingsBinder, ProfileSliderWritesTheInterfaceItIsGiven)
{
  // Game() serves here merely as a file to write to. The profile binding treats its interface as
  // the sole store and has no global state to fall back on.
  INISettingsInterface* profile = Game("[S]\nK = 0.5\n");
  QSlider* slider = new QSlider(m_page.get());
  slider->setRange(0, 100);
  SWB::BindSliderToNormalizedProfileSetting(profile, slider, "S", "K", 1.0f);
  EXPECT_EQ(slider->value(), 50);
  EXPECT_FALSE(slider->property(SWB::IS_NULLABLE_PROPERTY).isValid());
  // Zero is a value like any other for a profile, not a request to remove the key.
  slider->setValue(0);
  // Never deleted, even as the file's only key.
  EXPECT_EQ(FileValue(GamePath(), "S", "K"), "0");
  EXPECT_EQ(BaseValue("S", "K"), std::nullopt);
}

TEST_F(SettingsBinder, GlobalChangesCoalesceIntoOneSave)
{
  // With this switch on, a commit queues a real save besides being counted. It is a shared switch,
  // so it goes off again at the end.
  QtTestSupport::SetCommitsQueueSettingsSave(true);
  QSpinBox* box = static_cast<QSpinBox*>(kSpin(nullptr, m_page.get()));
  const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
  // The box starts at its default of 5, and every step differs from the value before it, even i =
  // 5, which follows 4. That makes 20 changes and 20 commits; an unchanged value would emit no
  // signal.
  for (int i = 1; i <= 20; i++)
    box->setValue(i);
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 20);
  EXPECT_TRUE(QtHost::IsSettingsSavePending());
  // The events have not run since the changes, so the file cannot be there yet. This shows that
  // the commits themselves did not write it.
  EXPECT_FALSE(FileSystem::FileExists(BasePath().c_str()));

  ASSERT_TRUE(WaitFor([]() { return !QtHost::IsSettingsSavePending(); }));
  // The single save holds the last of the twenty values.
  EXPECT_EQ(FileValue(BasePath(), "S", "K"), "20");
  QtTestSupport::SetCommitsQueueSettingsSave(false);
}

// --- Folders -----------------------------------------------------------------------------------

class FolderBinding : public SettingsBinder
{
protected:
  void SetUp() override
  {
    SettingsBinder::SetUp();
    // The default folder must exist, since choosing a missing one asks the user first.
    ASSERT_TRUE(FileSystem::CreateDirectory(Data("cache").c_str(), true, nullptr));
    m_edit = new QLineEdit(m_page.get());
    m_browse = new QPushButton(m_page.get());
    m_open = new QPushButton(m_page.get());
    m_reset = new QPushButton(m_page.get());
  }

  std::string Data(const char* sub) const { return EmuFolders::DataRoot + "/" + sub; }

  // An empty default stands for the cache folder made in SetUp; a test that needs a missing
  // default passes its own.
  void Bind(SettingsInterface* sif = nullptr, const std::string& default_value = {})
  {
    SWB::BindWidgetToFolderSetting(sif, m_edit, m_browse, "Pick", m_open, m_reset, "Folders", "Cache",
                                   default_value.empty() ? Data("cache") : default_value);
  }

  void Enter(const std::string& text)
  {
    m_edit->setText(QString::fromStdString(text));
    // setText() does not emit this signal. Qt sends it on Return or when the focus leaves, so it
    // is sent by hand to finish the edit.
    emit m_edit->editingFinished();
  }

  // Answers are pushed before the step that asks for them, and the requests are kept in order for
  // the checks.
  DialogQueue m_dialogs;
  QLineEdit* m_edit = nullptr;
  QPushButton* m_browse = nullptr;
  QPushButton* m_open = nullptr;
  QPushButton* m_reset = nullptr;
};

TEST_F(FolderBinding, StoresRelativeInsideOrBesideTheDataFolderElseAbsolute)
{
  // There is no folder "sub", so ".." has to be resolved in the text of the path and not on the
  // disk.
  m_base->SetStringValue("Folders", "Cache", "sub/../cache");
  Bind();
  EXPECT_EQ(m_edit->text().toStdString(), Data("cache"));

  const std::string beside = m_dir.File("other");
  // The folder chosen and the text stored for it. The data folder itself becomes ".", a trailing
  // slash is dropped, and a direct neighbour gets a single "..". "/usr/share" is not beside the
  // data folder and stays absolute.
  const std::pair<std::string, std::string> cases[] = {
    {Data("cache2"), "cache2"},
    {Data("a/b/"), "a/b"},
    {EmuFolders::DataRoot, "."},
    {beside, "../other"},
    {"/usr/share", "/usr/share"},
  };
  for (const auto& [chosen, stored] : cases)
  {
    SCOPED_TRACE(chosen);
    // Each choice has to exist, or the question about creating it would come up. The second half
    // accepts those that are there already, such as the data folder.
    ASSERT_TRUE(FileSystem::CreateDirectory(chosen.c_str(), true, nullptr) || FileSystem::DirectoryExists(chosen.c_str()));
    Enter(chosen);
    EXPECT_EQ(BaseValue("Folders", "Cache"), stored);
  }
  EXPECT_TRUE(m_dialogs.Requests().empty());

  // Each stored form reads back as the absolute folder.
  m_base->SetStringValue("Folders", "Cache", "../other");
  QLineEdit* again = new QLineEdit(m_page.get());
  // The buttons are optional: null for all three binds the line edit alone. The default "x" must
  // not appear, because a value is stored.
  SWB::BindWidgetToFolderSetting(nullptr, again, nullptr, {}, nullptr, nullptr, "Folders", "Cache", "x");
  EXPECT_EQ(again->text().toStdString(), beside);
}

TEST_F(FolderBinding, RefusedEditsShowTheStoredFolderAgain)
{
  m_base->SetStringValue("Folders", "Cache", "cache");
  Bind();
  const u32 commits = QtTestSupport::GetBaseSettingCommitCount();

  // Emptiness is checked before existence: one error and no offer to create a folder.
  Enter("");
  ASSERT_EQ(m_dialogs.Requests().size(), 1u);
  EXPECT_EQ(m_dialogs.Requests()[0].kind, QtDialogs::Kind::Critical);
  EXPECT_EQ(m_dialogs.Requests()[0].title, "Error");
  EXPECT_EQ(m_dialogs.Requests()[0].text, "Folder path cannot be empty.");
  EXPECT_EQ(m_edit->text().toStdString(), Data("cache"));

  const std::string missing = Data("missing");
  // Refusing to create the folder refuses the edit too: the field returns to the stored folder and
  // nothing is committed.
  m_dialogs.PushButton(QMessageBox::No);
  Enter(missing);
  ASSERT_EQ(m_dialogs.Requests().size(), 2u);
  EXPECT_EQ(m_dialogs.Requests()[1].title, "Confirm Folder");
  EXPECT_EQ(m_dialogs.Requests()[1].text.toStdString(), "The chosen directory does not currently exist:\n\n" + missing +
                                                          "\n\nDo you want to create this directory?");
  EXPECT_EQ(m_edit->text().toStdString(), Data("cache"));
  EXPECT_EQ(BaseValue("Folders", "Cache"), "cache");
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits);

  // A cancelled browse changes nothing.
  m_dialogs.PushText(std::nullopt);
  m_browse->click();
  EXPECT_EQ(m_dialogs.Requests().back().kind, QtDialogs::Kind::ExistingDirectory);
  EXPECT_EQ(m_dialogs.Requests().back().title, "Pick");
  EXPECT_EQ(BaseValue("Folders", "Cache"), "cache");

  m_dialogs.PushButton(QMessageBox::Yes);
  Enter(missing);
  EXPECT_EQ(BaseValue("Folders", "Cache"), "missing");
  // One commit over the whole test: the empty text, the refusal and the cancelled browse added
  // none.
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 1);
  // The binding leaves creating it to the folder update.
  EXPECT_FALSE(FileSystem::DirectoryExists(missing.c_str()));
}

TEST_F(FolderBinding, ResetBrowseAndOpen)
{
  // Outside the data folder and different from the default, so that Reset has something to change.
  m_base->SetStringValue("Folders", "Cache", "/usr");
  const std::string missing_default = Data("fresh");
  Bind(nullptr, missing_default);

  // The default does not exist: asked first, like an edit.
  m_dialogs.PushButton(QMessageBox::Yes);
  m_reset->click();
  ASSERT_EQ(m_dialogs.Requests().size(), 1u);
  EXPECT_EQ(m_dialogs.Requests()[0].title, "Confirm Folder");
  // The default was given as an absolute path and is stored in the same relative form as a typed
  // one.
  EXPECT_EQ(BaseValue("Folders", "Cache"), "fresh");

  // This folder exists, so browsing to it raises no question, and the single pushed answer is
  // enough.
  m_dialogs.PushText(QString::fromStdString(Data("cache")));
  m_browse->click();
  EXPECT_EQ(BaseValue("Folders", "Cache"), "cache");

  URLCatcher urls(QStringLiteral("file"));
  m_open->click();
  ASSERT_EQ(urls.URLs().size(), 1u);
  EXPECT_EQ(urls.URLs()[0], QUrl::fromLocalFile(QString::fromStdString(Data("cache"))));
  // Without editingFinished the stored folder stays "cache"; just the field is empty. The open
  // button goes by the field, so there is no second URL.
  m_edit->setText(QString());
  m_open->click();
  EXPECT_EQ(urls.URLs().size(), 1u);
}

TEST_F(FolderBinding, GameWindowShowsTheFolderReadOnly)
{
  m_base->SetStringValue("Folders", "Cache", "cache");
  URLCatcher urls(QStringLiteral("file"));
  Bind(Game("[Other]\nKeep = 1\n"));
  EXPECT_EQ(m_edit->text().toStdString(), Data("cache"));
  EXPECT_FALSE(m_edit->isEnabled());
  EXPECT_FALSE(m_browse->isEnabled());
  EXPECT_FALSE(m_reset->isEnabled());
  EXPECT_TRUE(m_open->isEnabled());
  m_open->click();
  // Sent by hand, the signal reaches even a disabled edit. No dialog and no key in the game's file
  // show that the folder binding does not act on it for a game.
  emit m_edit->editingFinished();
  EXPECT_TRUE(urls.URLs().empty());
  EXPECT_TRUE(m_dialogs.Requests().empty());
  EXPECT_EQ(FileValue(GamePath(), "Folders", "Cache"), std::nullopt);
}

// With the emulation thread running (no machine), the queued requests reach the core. One thread
// per process: the whole thread's life is in this test.
TEST_F(SettingsBinder, QueuedRequestsReachTheCore)
{
  // Qt has to know the argument types before signals can carry them to another thread through its
  // event queue.
  QtHost::RegisterMetaTypes();
  Error error;
  ASSERT_TRUE(System::ProcessStartup(&error)) << error.GetDescription();
  // The process-wide startup comes first and the thread after it; the end of the test undoes both
  // in reverse order.
  EmuThread::start(false);

  QCheckBox* box = new QCheckBox(m_page.get());
  SWB::BindWidgetToBoolSetting(nullptr, box, "Main", "StartPaused", false);
  ASSERT_FALSE(g_settings.start_paused);
  box->click();
  // The click returns before the core has taken up the setting, as that happens on the other
  // thread. Hence the wait instead of a direct check.
  EXPECT_TRUE(WaitFor([]() { return g_settings.start_paused; }));

  DialogQueue dialogs;
  // The folder does not exist yet, so the answer to the question must be ready before the edit
  // ends.
  dialogs.PushButton(QMessageBox::Yes);
  QLineEdit* edit = new QLineEdit(m_page.get());
  SWB::BindWidgetToFolderSetting(nullptr, edit, nullptr, {}, nullptr, nullptr, "Folders", "Cache",
                                 EmuFolders::DataRoot + "/cache");
  const std::string created = EmuFolders::DataRoot + "/made";
  edit->setText(QString::fromStdString(created));
  emit edit->editingFinished();
  // The setting is stored by the time the signal returns, whereas the folder itself appears later,
  // made by the running core. In the tests without the thread it stays missing.
  EXPECT_EQ(BaseValue("Folders", "Cache"), "made");
  EXPECT_TRUE(WaitFor([&]() { return FileSystem::DirectoryExists(created.c_str()); }));

  // The thread still uses what the process startup set up, so it has to end before the shutdown.
  EmuThread::stop();
  System::ProcessShutdown();
}

} // namespace
