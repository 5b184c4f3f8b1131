// The post-processing page over a temp base file, game file and shader folder: the chain
// operations, adding GLSL stages, the option editor's rows and the ReShade tab.
#include "qt_host_commit.h"
#include "qt_settings_window_fixture.h"
#include "qt_test_support.h"
#include "qt_zip.h"

#include "qt/postprocessingsettingswidget.h"
#include "qt/reshadepackagemanagerdialog.h"
#include "qt/reshadepackages.h"

#include "core/post_processing/post_processing.h"

#include "common/error.h"
#include "common/http_downloader.h"
#include "common/path.h"

#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

namespace {

using PostProcessing::ShaderOption;

// A GLSL stage with one float option named `option` (0 to 1, default 0.5).
std::string GLSLStage(const char* option)
{
  // The same name becomes both the label and the key, so a test can find the option in the editor
  // and in the stage section by one string. The block must close before main(), since it sits
  // inside a GLSL comment.
  return std::string("/*\n[configuration]\n[OptionRangeFloat]\nGUIName = ") + option + "\nOptionName = " + option +
         "\nMinValue = 0.0\nMaxValue = 1.0\nStepAmount = 0.1\nDefaultValue = 0.5\n[/configuration]\n*/\n"
         "void main() { SetOutput(Sample()); }\n";
}

// Points the shader and resource folders at a temp directory for each test and opens settings
// windows over them. Tests write stages straight into m_base, open a window, then compare the list
// widget, the button states and the stored sections with each other.
class PostProcessingPage : public SettingsWindowFixture
{
protected:
  void SetUp() override
  {
    SettingsWindowFixture::SetUp();
    // These folders are globals shared by the whole process. They are saved before being
    // overwritten so that TearDown can give later tests the original paths.
    m_saved_shaders = EmuFolders::Shaders;
    m_saved_resources = EmuFolders::Resources;
    EmuFolders::Shaders = m_dir.File("data/shaders");
    EmuFolders::Resources = m_dir.File("resources");
    // A fatal failure in SetUp makes the test framework skip the test body but still run TearDown,
    // so the saved folders are put back in that case too.
    ASSERT_TRUE(FileSystem::CreateDirectory(EmuFolders::Shaders.c_str(), true, nullptr));
    ASSERT_TRUE(FileSystem::CreateDirectory(EmuFolders::Resources.c_str(), true, nullptr));
  }

  void TearDown() override
  {
    // The window has to go while the temp folders and the base file are still in place. Left to
    // the member's destructor, it would outlive the base fixture's TearDown.
    m_window.reset();
    EmuFolders::Shaders = m_saved_shaders;
    EmuFolders::Resources = m_saved_resources;
    SettingsWindowFixture::TearDown();
  }

  static void WriteShader(const char* name, const std::string& text)
  {
    // A failed ASSERT leaves only this helper, not the calling test. The test goes on and then
    // fails on the shader it cannot find.
    ASSERT_TRUE(FileSystem::WriteStringToFile(Path::Combine(EmuFolders::Shaders, name).c_str(), text, nullptr));
  }

  // Three stages of loadable shaders, each with an option key of its own.
  void StoreThreeStages()
  {
    // Because every stage has a different key as well as a different name, comparing whole
    // sections shows whether a move carried all of a stage's keys or only its ShaderName.
    WriteShader("one.glsl", GLSLStage("A"));
    WriteShader("two.glsl", GLSLStage("B"));
    WriteShader("three.glsl", GLSLStage("C"));
    m_base->SetBoolValue("PostProcessing", "Enabled", true);
    m_base->SetUIntValue("PostProcessing", "StageCount", 3);
    const char* names[] = {"one", "two", "three"};
    const char* keys[] = {"A", "B", "C"};
    for (u32 i = 0; i < 3; i++)
    {
      // Sections count from 1 while list rows and the editor's stage index count from 0: i = 0
      // writes PostProcessing/Stage1 with A = 0.1, and i = 2 writes PostProcessing/Stage3 with C =
      // 0.3.
      const std::string section = fmt::format("PostProcessing/Stage{}", i + 1);
      m_base->SetStringValue(section.c_str(), "ShaderName", names[i]);
      m_base->SetStringValue(section.c_str(), keys[i], fmt::format("0.{}", i + 1).c_str());
    }
  }

  PostProcessingChainConfigWidget* OpenDisplayChain()
  {
    // The window owns the returned chain, so the pointer dies when m_window is reset or when this
    // is called again. Stages must be stored beforehand to be listed by the new page.
    m_window = std::make_unique<SettingsWindow>();
    PostProcessingSettingsWidget* page = m_window->findChild<PostProcessingSettingsWidget*>();
    return page ? page->displayChain() : nullptr;
  }

  SettingsInterface::KeyValueList Section(int stage) const
  {
    // Takes the 1-based section number, not the list row. A stage that has been removed gives an
    // empty list.
    return m_base->GetKeyValueList(fmt::format("PostProcessing/Stage{}", stage).c_str());
  }

  static QStringList Items(const PostProcessingChainConfigWidget* chain)
  {
    QStringList items;
    QListWidget* list = Child<QListWidget>(chain, "stages");
    for (int row = 0; row < list->count(); row++)
      items.push_back(list->item(row)->text());
    return items;
  }

  // Which of clear, reload, remove, up and down are enabled, and whether the editor shows.
  static std::string Controls(const PostProcessingChainConfigWidget* chain)
  {
    // Builds one string so that a single comparison covers every button. With a row in the middle
    // selected it reads "clear reload remove moveUp moveDown | editor"; with nothing enabled the
    // name part is empty and the string starts with the space, as in " | hidden".
    std::string state;
    for (const char* name : {"clear", "reload", "remove", "moveUp", "moveDown"})
    {
      const QWidget* button = Child<QWidget>(chain, name);
      if (button->isEnabled())
        state += std::string(state.empty() ? "" : " ") + name;
    }
    const QScrollArea* area = Child<QScrollArea>(chain, "scrollArea");
    // isHidden() reads the widget's own flag. isVisible() would also need every ancestor to be on
    // screen, and these tests do not show the window.
    state += area->isHidden() ? " | hidden" : " | editor";
    // Checked on each call: the scroll area is shown exactly when the chain has an option editor.
    EXPECT_EQ(!area->isHidden(), chain->optionEditor() != nullptr);
    return state;
  }

  static void Invoke(PostProcessingChainConfigWidget* chain, const char* slot)
  {
    // Calls the slot by name, past the button, because click() does nothing on a disabled button.
    // The direct connection runs it before this returns, and the call fails if no such slot
    // exists.
    ASSERT_TRUE(QMetaObject::invokeMethod(chain, slot, Qt::DirectConnection));
  }

  std::unique_ptr<SettingsWindow> m_window;
  // Answers are queued here before the action that asks, because the question comes up and is
  // answered while that action is still running.
  DialogQueue m_dialogs;
  std::string m_saved_shaders;
  std::string m_saved_resources;
};

TEST_F(PostProcessingPage, ChainOperationsRewriteTheStageSections)
{
  StoreThreeStages();
  PostProcessingChainConfigWidget* chain = OpenDisplayChain();
  ASSERT_NE(chain, nullptr);
  // The same list widget is used for the whole test, so the chain must refill it in place after
  // each operation.
  QListWidget* list = Child<QListWidget>(chain, "stages");
  EXPECT_EQ(Items(chain), (QStringList{"one", "two", "three"}));
  EXPECT_EQ(Controls(chain), "clear reload | hidden");

  // Move stage 2 of 3 down: every key moves with its stage, which stays selected with its editor.
  const SettingsInterface::KeyValueList second = Section(2);
  // Both sections are copied before the move. Section 2 holds two with B = 0.2 and section 3 holds
  // three with C = 0.3, so a correct move is a plain swap of the two copies.
  const SettingsInterface::KeyValueList third = Section(3);
  // Row 1 is the middle of three, the one position here from which both moves are allowed.
  list->setCurrentRow(1);
  EXPECT_EQ(Controls(chain), "clear reload remove moveUp moveDown | editor");
  // A move rewrites two sections, yet it must reach the host as one commit.
  u32 commits = QtTestSupport::GetBaseSettingCommitCount();
  Child<QToolButton>(chain, "moveDown")->click();
  EXPECT_EQ(Section(2), third);
  EXPECT_EQ(Section(3), second);
  EXPECT_EQ(Items(chain), (QStringList{"one", "three", "two"}));
  // The selection follows the stage from row 1 to row 2. That is now the last row, so moveDown
  // goes off in the next check.
  EXPECT_EQ(list->currentRow(), 2);
  EXPECT_EQ(Controls(chain), "clear reload remove moveUp | editor");
  ASSERT_NE(chain->optionEditor(), nullptr);
  // Option B belongs to the shader two. An editor that had stayed with row 1 would show C from the
  // shader three.
  EXPECT_EQ(chain->optionEditor()->options().front().name, "B");
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 1);

  // Up at row 0, and moves the stored count no longer allows, leave the sections alone.
  commits = QtTestSupport::GetBaseSettingCommitCount();
  list->setCurrentRow(0);
  // The slot is called directly so that its own check for the first row is tested, and not just
  // the state of the button.
  Invoke(chain, "onMoveUpButtonClicked");
  EXPECT_EQ(Items(chain), (QStringList{"one", "three", "two"}));
  // The list still shows three rows while the file now counts two, as if something else had
  // changed the file. Row 2 stands for stage 3, which is past the count, so the move must write
  // nothing and commit nothing.
  m_base->SetUIntValue("PostProcessing", "StageCount", 2);
  list->setCurrentRow(2);
  Child<QToolButton>(chain, "moveUp")->click();
  EXPECT_EQ(Section(2), third);
  EXPECT_EQ(Section(3), second);
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits);
  m_base->SetUIntValue("PostProcessing", "StageCount", 3);
  // With the count back at 3 this move would be within range, but section 3 stays as it was
  // because no row is selected any more. The control states below confirm that.
  Invoke(chain, "onMoveUpButtonClicked");
  EXPECT_EQ(Section(3), second);
  EXPECT_EQ(Controls(chain), "clear reload | hidden");

  // Remove stage 2: stage 3's keys become stage 2's.
  list->setCurrentRow(1);
  // The order is now one, three, two. Removing row 1 drops three, and the section of two moves
  // from Stage3 to Stage2, which is why section 2 must equal the copy named second.
  Child<QToolButton>(chain, "remove")->click();
  // The fallback of 99 tells a missing key apart from a stored 2.
  EXPECT_EQ(m_base->GetUIntValue("PostProcessing", "StageCount", 99u), 2u);
  EXPECT_EQ(Section(2), second);
  EXPECT_TRUE(Section(3).empty());
  EXPECT_EQ(Items(chain), (QStringList{"one", "two"}));
  EXPECT_EQ(Controls(chain), "clear reload | hidden");

  // Clear: No leaves everything; Yes removes every stage section and keeps the count key at 0.
  m_dialogs.PushButton(QMessageBox::No);
  Child<QToolButton>(chain, "clear")->click();
  EXPECT_EQ(Items(chain).size(), 2);
  // Only the one question has been asked so far, so the moves and the removal above raised no
  // dialog.
  EXPECT_EQ(m_dialogs.Messages(), (std::vector<QString>{"Are you sure you want to clear all shader stages?"}));
  m_dialogs.PushButton(QMessageBox::Yes);
  Child<QToolButton>(chain, "clear")->click();
  EXPECT_TRUE(Section(1).empty());
  EXPECT_TRUE(Section(2).empty());
  EXPECT_EQ(BaseValue("PostProcessing", "StageCount"), "0");
  // Clearing touches the stages only: the chain's own switch keeps its value.
  EXPECT_EQ(BaseValue("PostProcessing", "Enabled"), "true");
  EXPECT_TRUE(Items(chain).isEmpty());
  EXPECT_EQ(Controls(chain), " | hidden");
}

// A count far beyond the stage sections: the page lists and moves the stages the file holds, and
// clearing empties those sections.
TEST_F(PostProcessingPage, ADamagedCountShowsAndClearsTheStagesThatExist)
{
  StoreThreeStages();
  // This is the largest u32. A loop that believed it would visit over four billion sections, and
  // count + 1 would wrap to 0.
  m_base->SetStringValue("PostProcessing", "StageCount", "4294967295");
  // Stage3 keeps its key C but has no shader name, so it is not listed although its section is not
  // empty.
  m_base->DeleteValue("PostProcessing/Stage3", "ShaderName");
  PostProcessingChainConfigWidget* chain = OpenDisplayChain();
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(Items(chain), (QStringList{"one", "two"}));
  const SettingsInterface::KeyValueList third = Section(3);
  Child<QListWidget>(chain, "stages")->setCurrentRow(1);
  // The stored count would allow a stage 3, but row 1 is the last stage listed. The move must not
  // write over the section left behind there.
  Invoke(chain, "onMoveDownButtonClicked");
  EXPECT_EQ(Section(3), third);

  m_dialogs.PushButton(QMessageBox::Yes);
  Child<QToolButton>(chain, "clear")->click();
  // Section 3 has to be emptied as well, although it never appeared in the list. Otherwise its old
  // key C would turn up in the next stage added at that place.
  for (int stage = 1; stage <= 3; stage++)
    EXPECT_TRUE(Section(stage).empty()) << stage;
  EXPECT_EQ(BaseValue("PostProcessing", "StageCount"), "0");
  EXPECT_TRUE(Items(chain).isEmpty());
}

TEST_F(PostProcessingPage, AddListsGLSLShadersAndReportsLoadFailures)
{
  PostProcessingChainConfigWidget* chain = OpenDisplayChain();
  ASSERT_NE(chain, nullptr);
  QToolButton* add = Child<QToolButton>(chain, "add");
  // The click returns with the menu still open, so the test can read its actions. The menu is
  // built anew on each click, which is how the files written further down get into it.
  add->click();
  ASSERT_NE(chain->addMenu(), nullptr);
  QList<QAction*> actions = chain->addMenu()->actions();
  // An empty folder gives one disabled entry as a notice, so the menu never opens blank.
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions[0]->text(), "No Shaders Available");
  EXPECT_FALSE(actions[0]->isEnabled());
  chain->addMenu()->close();

  WriteShader("good.glsl", GLSLStage("G"));
  // An empty file is still offered. Its content is looked at only when the entry is chosen, and
  // that is where the error below comes from.
  WriteShader("empty.glsl", "");
  add->click();
  ASSERT_NE(chain->addMenu(), nullptr);
  actions = chain->addMenu()->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->text(), "empty [GLSL]");
  EXPECT_EQ(actions[1]->text(), "good [GLSL]");

  // Counted before the failing choice, so that one number covers both outcomes: no commit for the
  // shader that fails to load, one for the shader that is added.
  const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
  actions[0]->trigger();
  ASSERT_EQ(m_dialogs.Requests().size(), 1u);
  EXPECT_EQ(m_dialogs.Requests()[0].kind, QtDialogs::Kind::Critical);
  EXPECT_EQ(m_dialogs.Requests()[0].title, "Error");
  EXPECT_EQ(m_dialogs.Requests()[0].text, "Failed to add shader: Shader file is empty.");
  // The shader is loaded before anything is written, so a failed add leaves even the count key
  // absent.
  EXPECT_EQ(BaseValue("PostProcessing", "StageCount"), std::nullopt);
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits);

  // This action comes from the same menu as the failed one, so the menu and its actions have to
  // outlive the first trigger.
  actions[1]->trigger();
  EXPECT_EQ(BaseValue("PostProcessing", "StageCount"), "1");
  EXPECT_EQ(BaseValue("PostProcessing/Stage1", "ShaderName"), "good");
  EXPECT_EQ(Items(chain), (QStringList{"good"}));
  // Adding a stage does not select it: the editor stays hidden and the stage buttons stay off.
  EXPECT_EQ(Controls(chain), "clear reload | hidden");
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 1);
}

// One line per grid row, from its first column: what a person sees there.
std::vector<std::string> DescribeRows(const QGridLayout* grid)
{
  std::vector<std::string> rows;
  // Rows without an item in column 0 are skipped. A test may use the index of an entry as its grid
  // row only while no such gap comes before it.
  for (int row = 0; row < grid->rowCount(); row++)
  {
    QLayoutItem* item = grid->itemAtPosition(row, 0);
    if (!item)
      continue;
    // A spacer is a layout item without a widget. In the type tests that follow, QLabel has to
    // come before QFrame because it derives from it.
    QWidget* widget = item->widget();
    if (!widget)
      rows.push_back("spacer");
    else if (QCheckBox* box = qobject_cast<QCheckBox*>(widget))
      rows.push_back("check " + box->text().toStdString());
    else if (QLabel* label = qobject_cast<QLabel*>(widget))
      rows.push_back("label " + label->text().toStdString());
    else if (qobject_cast<QDialogButtonBox*>(widget))
      rows.push_back("buttons");
    else if (QFrame* frame = qobject_cast<QFrame*>(widget); frame && frame->frameShape() == QFrame::HLine)
      rows.push_back("line");
    else
      rows.push_back("?");
  }
  return rows;
}

template<typename T>
T* At(const QGridLayout* grid, int row, int column)
{
  QLayoutItem* item = grid->itemAtPosition(row, column);
  T* widget = item ? qobject_cast<T*>(item->widget()) : nullptr;
  // ASSERT cannot be used in a function that returns a value. A miss is recorded with its row and
  // column and null is returned, so a caller that uses the result will crash right after the
  // report.
  EXPECT_NE(widget, nullptr) << row << "," << column;
  return widget;
}

ShaderOption Option(ShaderOption::Type type, const char* name, const char* category, u32 components = 1)
{
  // Range, step and values stay as ShaderOption initialises them, and the tests set what they need
  // on options.back() afterwards. The label equals the name unless a test changes it.
  ShaderOption option;
  option.type = type;
  option.name = name;
  option.ui_name = name;
  option.category = category;
  option.vector_size = components;
  return option;
}

ShaderOption FloatOption(const char* name, const char* category, float min, float max, float step, float value,
                         u32 components = 1)
{
  ShaderOption option = Option(ShaderOption::Type::Float, name, category, components);
  // Each component gets the same numbers, and the default equals the value, so an option starts
  // out unmodified until a test changes one of the two.
  for (u32 i = 0; i < components; i++)
  {
    option.min_value.float_value[i] = min;
    option.max_value.float_value[i] = max;
    option.step_value.float_value[i] = step;
    option.value.float_value[i] = value;
    option.default_value.float_value[i] = value;
  }
  return option;
}

TEST_F(PostProcessingPage, OptionRowsFollowTheOptionTable)
{
  // The editors below work on stage index 0, which is section PostProcessing/Stage1, and a count
  // of 1 makes that a stored stage. The options are passed in directly, so no shader file is
  // needed.
  m_base->SetUIntValue("PostProcessing", "StageCount", 1);
  PostProcessingChainConfigWidget* chain = OpenDisplayChain();
  ASSERT_NE(chain, nullptr);

  std::vector<ShaderOption> options;
  // Step is left at 0 here, so the editor has to derive one from the range.
  options.push_back(Option(ShaderOption::Type::Int, "Count", ""));
  options.back().max_value.int_value[0] = 1000;
  options.back().value.int_value[0] = 500;
  options.back().tooltip = "How many";
  options.push_back(FloatOption("Mix", "", 0.0f, 1.0f, 0.0f, 0.25f));
  // The range divided by the step is 1 / 0.3 = 3.33, not a whole number of steps.
  options.push_back(FloatOption("Past", "", 0.0f, 1.0f, 0.3f, 0.0f));
  // With an empty label this option gets no row. As it is the only one in its category, no heading
  // for Other appears either.
  options.push_back(Option(ShaderOption::Type::Float, "Hidden", "Other"));
  options.back().ui_name.clear();
  // Being a colour, its three components are labelled Red, Green and Blue. Without that flag a
  // vector gets X and Y, as Pos does.
  options.push_back(FloatOption("Tint", "Colour", 0.0f, 2.0f, 0.5f, 1.0f, 3));
  options.back().is_color = true;
  options.push_back(Option(ShaderOption::Type::Bool, "Flag", "Colour"));
  options.back().value.int_value[0] = 1;
  // Going back to an option without a category closes the Colour group with a spacer and a line,
  // but no heading.
  options.push_back(Option(ShaderOption::Type::Int, "Mode", ""));
  options.back().choice_options = {"Off", "Low", "High"};
  options.back().value.int_value[0] = 2;
  // A range too narrow for any step leaves a slider without travel.
  options.push_back(Option(ShaderOption::Type::Int, "Flat", ""));
  options.push_back(FloatOption("FlatF", "", 1.0f, 1.0f, 0.0f, 1.0f));
  // A position's components are its coordinates.
  options.push_back(FloatOption("Pos", "", 0.0f, 1.0f, 0.005f, 0.5f, 2));

  // The editor is a local without a parent, so it is destroyed at the end of the test, before
  // TearDown releases the window that owns its chain.
  PostProcessingShaderConfigWidget editor(nullptr, chain, 0, options);
  editor.createOptionRows();
  const QGridLayout* grid = editor.gridLayout();
  // No row is skipped, so positions in this list are the grid rows used below: Tint (Green) is 7,
  // Flag is 9, Mode is 12 and Pos (Y) is 16.
  EXPECT_EQ(DescribeRows(grid),
            (std::vector<std::string>{"label Count", "label Mix", "label Past", "spacer", "label Colour", "line",
                                      "label Tint (Red)", "label Tint (Green)", "label Tint (Blue)", "check Flag",
                                      "spacer", "line", "label Mode", "label Flat", "label FlatF", "label Pos (X)",
                                      "label Pos (Y)", "buttons", "spacer"}));

  // Int, step 0: a step of 10 over 0..1000.
  QSlider* count = At<QSlider>(grid, 0, 1);
  // The slider counts steps, not values: 1000 / 10 gives 100 positions and the value 500 sits at
  // 50. In the other direction, position 37 is stored as 370.
  EXPECT_EQ(count->minimum(), 0);
  EXPECT_EQ(count->maximum(), 100);
  EXPECT_EQ(count->tickInterval(), 10);
  EXPECT_EQ(count->value(), 50);
  EXPECT_EQ(At<QLabel>(grid, 0, 2)->text(), "500");
  // The tooltip is set on the name, the slider and the value label, so it appears wherever the
  // pointer rests in the row.
  EXPECT_EQ(At<QLabel>(grid, 0, 0)->toolTip(), "How many");
  EXPECT_EQ(count->toolTip(), "How many");
  EXPECT_EQ(At<QLabel>(grid, 0, 2)->toolTip(), "How many");
  // One slider change is one write and one commit.
  const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
  count->setValue(37);
  EXPECT_EQ(BaseValue("PostProcessing/Stage1", "Count"), "370");
  EXPECT_EQ(At<QLabel>(grid, 0, 2)->text(), "370");
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 1);

  // Float, step 0: a hundredth of the range.
  QSlider* mix = At<QSlider>(grid, 1, 1);
  EXPECT_EQ(mix->maximum(), 100);
  EXPECT_EQ(At<QLabel>(grid, 1, 2)->text(), "0.25");
  mix->setValue(50);
  // Fifty steps of 0.01 need not add up to exactly 0.5 in float, hence the tolerance. A missing
  // key parses as 0 and fails the check.
  EXPECT_NEAR(std::strtof(BaseValue("PostProcessing/Stage1", "Mix").value_or("").c_str(), nullptr), 0.5f, 1e-6f);

  // Four steps of 0.3 pass the maximum, which is stored instead.
  QSlider* past = At<QSlider>(grid, 2, 1);
  // The number of steps is rounded up from 3.33 to 4. With only 3 positions the slider would end
  // at 0.9 and the maximum could not be reached.
  EXPECT_EQ(past->maximum(), 4);
  past->setValue(4);
  EXPECT_EQ(BaseValue("PostProcessing/Stage1", "Past"), "1");
  EXPECT_EQ(At<QLabel>(grid, 2, 2)->text(), "1");

  // Each component of a vector writes the whole vector.
  At<QSlider>(grid, 7, 1)->setValue(1);
  EXPECT_EQ(BaseValue("PostProcessing/Stage1", "Tint"), "1,0.5,1");

  // A check box carries its own text, so it sits in column 0 with no separate name label.
  QCheckBox* flag = At<QCheckBox>(grid, 9, 0);
  EXPECT_TRUE(flag->isChecked());
  flag->setChecked(false);
  EXPECT_EQ(BaseValue("PostProcessing/Stage1", "Flag"), "false");

  QComboBox* mode = At<QComboBox>(grid, 12, 1);
  EXPECT_EQ(mode->width(), 200);
  EXPECT_EQ(mode->count(), 3);
  // A choice is kept as its index, so the value 2 selects High. Picking Low then stores 1, not the
  // text.
  EXPECT_EQ(mode->currentIndex(), 2);
  mode->setCurrentIndex(1);
  EXPECT_EQ(BaseValue("PostProcessing/Stage1", "Mode"), "1");

  // A range of zero makes the derived step zero as well, and dividing one by the other gives no
  // usable count. The slider must end up with a single position.
  EXPECT_EQ(At<QSlider>(grid, 13, 1)->maximum(), 0);
  EXPECT_EQ(At<QSlider>(grid, 14, 1)->maximum(), 0);

  QSlider* pos_y = At<QSlider>(grid, 16, 1);
  // 1 / 0.005 is 200 positions and 0.5 sits at 100. Position 150 gives 0.75, and X is written
  // along with it unchanged.
  EXPECT_EQ(pos_y->maximum(), 200);
  EXPECT_EQ(pos_y->value(), 100);
  pos_y->setValue(150);
  EXPECT_EQ(BaseValue("PostProcessing/Stage1", "Pos"), "0.5,0.75");
}

// The value label keeps its size: a slider step repaints it and leaves the editor's layout alone.
TEST_F(PostProcessingPage, SliderStepLeavesTheEditorLayoutAlone)
{
  class LayoutRequests final : public QObject
  {
  public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
      // Counts layout requests and lets every event through by returning false, so the editor
      // behaves as it would without the filter.
      count += (event->type() == QEvent::LayoutRequest) ? 1 : 0;
      return false;
    }
  };

  m_base->SetUIntValue("PostProcessing", "StageCount", 1);
  PostProcessingChainConfigWidget* chain = OpenDisplayChain();
  ASSERT_NE(chain, nullptr);
  PostProcessingShaderConfigWidget editor(nullptr, chain, 0,
                                          {FloatOption("Mix", "", 0.0f, 1.0f, 0.0f, 0.25f),
                                           FloatOption("Gain", "", 0.0f, 1.0f, 0.0f, 0.5f)});
  editor.createOptionRows();
  editor.show();
  // Showing the editor triggers layout work of its own. It is processed before the filter goes in
  // so that it is not counted.
  QCoreApplication::processEvents();

  // Declared after the editor, so it is destroyed first. Qt drops a destroyed filter object by
  // itself.
  LayoutRequests requests;
  editor.installEventFilter(&requests);
  QLabel* value = At<QLabel>(editor.gridLayout(), 0, 2);
  At<QSlider>(editor.gridLayout(), 0, 1)->setValue(33);
  // The text goes from "0.5" to the longer "0.07". A label that sized itself to its text would ask
  // for a new layout here.
  At<QSlider>(editor.gridLayout(), 1, 1)->setValue(7);
  // Layout requests are posted, not sent. Without this call the count would be 0 even if a step
  // had caused one.
  QCoreApplication::processEvents();
  EXPECT_EQ(value->text(), "0.33");
  EXPECT_EQ(At<QLabel>(editor.gridLayout(), 1, 2)->text(), "0.07");
  EXPECT_EQ(requests.count, 0);
  // The width is fixed whatever the text, while the height must still have room for a line of it.
  EXPECT_EQ(value->width(), 64);
  EXPECT_GE(value->height(), value->sizeHint().height());
}

TEST_F(PostProcessingPage, RestoreDefaultsRemovesTheKeysThatDiffer)
{
  m_base->SetUIntValue("PostProcessing", "StageCount", 1);
  PostProcessingChainConfigWidget* chain = OpenDisplayChain();
  ASSERT_NE(chain, nullptr);

  std::vector<ShaderOption> options;
  options.push_back(FloatOption("Near", "", 0.0f, 1.0f, 0.1f, 0.5f));
  // The next float above 0.5 is the smallest possible difference from the default. It must still
  // count as changed, so the comparison has to be exact and without a tolerance.
  options.back().value.float_value[0] = std::nextafter(0.5f, 1.0f);
  options.push_back(FloatOption("Same", "", 0.0f, 1.0f, 0.1f, 0.5f));
  options.push_back(Option(ShaderOption::Type::Bool, "Flag", ""));
  // The value stays 0 and the default becomes 1, so the box starts unticked and has to be ticked
  // after the restore.
  options.back().default_value.int_value[0] = 1;
  // The text is only a marker: the checks look at whether a key survives. Same already equals its
  // default, so its key is left alone.
  for (const char* key : {"Near", "Same", "Flag"})
    m_base->SetStringValue("PostProcessing/Stage1", key, "stored");

  // The window is the parent and owns the editor, which therefore lives until TearDown.
  PostProcessingShaderConfigWidget* editor = new PostProcessingShaderConfigWidget(m_window.get(), chain, 0, options);
  editor->createOptionRows();
  EXPECT_FALSE(At<QCheckBox>(editor->gridLayout(), 2, 0)->isChecked());
  const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
  // The button box follows the three option rows, so it is in grid row 3.
  At<QDialogButtonBox>(editor->gridLayout(), 3, 0)->button(QDialogButtonBox::RestoreDefaults)->click();
  // Widgets released with deleteLater() remain children until their delete event is delivered.
  // Sending those events here keeps old sliders out of the count at the end of the test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  EXPECT_EQ(BaseValue("PostProcessing/Stage1", "Near"), std::nullopt);
  EXPECT_EQ(BaseValue("PostProcessing/Stage1", "Same"), "stored");
  EXPECT_EQ(BaseValue("PostProcessing/Stage1", "Flag"), std::nullopt);
  // Two keys were removed, but in a single commit.
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 1);

  // The grid is asked for again after the restore, because the rows have been rebuilt by then.
  const QGridLayout* grid = editor->gridLayout();
  EXPECT_EQ(DescribeRows(grid), (std::vector<std::string>{"label Near", "label Same", "check Flag", "buttons", "spacer"}));
  EXPECT_EQ(At<QLabel>(grid, 0, 2)->text(), "0.5");
  EXPECT_TRUE(At<QCheckBox>(grid, 2, 0)->isChecked());
  // One slider each for Near and Same. A higher number would mean the old rows were still there
  // next to the new ones.
  EXPECT_EQ(editor->findChildren<QSlider*>().size(), 2);
}

TEST_F(PostProcessingPage, GameWindowEditsTheGameFileOnly)
{
  WriteShader("good.glsl", GLSLStage("G"));
  // The base file gets a chain of its own, so a write to the wrong file would show up as a changed
  // count or shader name there.
  StoreThreeStages();
  SettingsWindow* window = OpenGame("plaingame");
  ASSERT_NE(window, nullptr);
  PostProcessingSettingsWidget* page = window->findChild<PostProcessingSettingsWidget*>();
  ASSERT_NE(page, nullptr);
  PostProcessingChainConfigWidget* chain = page->displayChain();
  // The game page lists only the stages in the game's own file. The three in the base file are not
  // shown as inherited.
  EXPECT_TRUE(Items(chain).isEmpty());
  EXPECT_TRUE(Child<QCheckBox>(chain, "enablePostProcessing")->isTristate());
  // The third state means that the game has no value of its own and follows the global switch.
  EXPECT_EQ(Child<QCheckBox>(chain, "enablePostProcessing")->checkState(), Qt::PartiallyChecked);

  const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
  Child<QToolButton>(chain, "add")->click();
  ASSERT_NE(chain->addMenu(), nullptr);
  // The entry is looked up by its text because the shaders of the three base stages are in the
  // menu as well.
  for (QAction* action : chain->addMenu()->actions())
  {
    if (action->text() == "good [GLSL]")
      action->trigger();
  }
  EXPECT_EQ(Items(chain), (QStringList{"good"}));
  EXPECT_EQ(FileValue(GameFile("plaingame"), "PostProcessing", "StageCount"), "1");
  EXPECT_EQ(FileValue(GameFile("plaingame"), "PostProcessing/Stage1", "ShaderName"), "good");
  EXPECT_EQ(BaseValue("PostProcessing", "StageCount"), "3");
  EXPECT_EQ(BaseValue("PostProcessing/Stage1", "ShaderName"), "one");
  // Saving a game's settings must not count as a change of the base settings.
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits);
}

// On a fresh install the global switch is off: a game's stages are drawn only once its own switch is on,
// and the page says so from the moment the first stage is added.
TEST_F(PostProcessingPage, AGameChainLeftSwitchedOffSaysWhyItIsNotDrawn)
{
  WriteShader("good.glsl", GLSLStage("G"));
  SettingsWindow* window = OpenGame("plaingame");
  ASSERT_NE(window, nullptr);
  PostProcessingChainConfigWidget* chain = window->findChild<PostProcessingSettingsWidget*>()->displayChain();
  QLabel* note = Child<QLabel>(chain, "notDrawn");
  QCheckBox* enable = Child<QCheckBox>(chain, "enablePostProcessing");
  EXPECT_TRUE(note->isHidden()); // no stages

  Child<QToolButton>(chain, "add")->click();
  ASSERT_NE(chain->addMenu(), nullptr);
  for (QAction* action : chain->addMenu()->actions())
  {
    if (action->text() == "good [GLSL]")
      action->trigger();
  }
  ASSERT_EQ(Items(chain), (QStringList{"good"}));
  EXPECT_FALSE(note->isHidden());
  // Adding a stage does not turn the chain on by itself: the key stays absent and the switch stays
  // in its third state. That is the case the note is there for.
  EXPECT_EQ(FileValue(GameFile("plaingame"), "PostProcessing", "Enabled"), std::nullopt);

  enable->setCheckState(Qt::Checked);
  EXPECT_TRUE(note->isHidden());
  // An explicit off brings the note back, just as an unset switch over a global off does.
  enable->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(note->isHidden());

  // Left to the global switch, which is on: drawn.
  m_base->SetBoolValue("PostProcessing", "Enabled", true);
  enable->setCheckState(Qt::PartiallyChecked);
  EXPECT_TRUE(note->isHidden());

  // The global page never shows it: its own switch says whether its chain is drawn.
  StoreThreeStages();
  // Written after StoreThreeStages(), which turns the switch on. Stages together with a switch
  // that is off would show the note on a game's page.
  m_base->SetBoolValue("PostProcessing", "Enabled", false);
  EXPECT_TRUE(Child<QLabel>(OpenDisplayChain(), "notDrawn")->isHidden());
}

TEST_F(PostProcessingPage, ReShadeTabOpensTheFolderTheChainReads)
{
  // Called only to create m_window. The test then looks at the whole page and not just at the
  // display chain.
  OpenDisplayChain();
  PostProcessingSettingsWidget* page = m_window->findChild<PostProcessingSettingsWidget*>();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->documentMode());
  ASSERT_EQ(page->count(), 3);
  EXPECT_EQ(page->tabText(0), "Display");
  EXPECT_EQ(page->tabText(1), "Internal");
  EXPECT_EQ(page->tabText(2), "ReShade");
  // The internal chain keeps its stages under a section of its own, so the two tabs cannot
  // overwrite each other's.
  EXPECT_EQ(page->internalChain()->section(), std::string("InternalPostProcessing"));
  EXPECT_TRUE(Child<QPushButton>(page, "effectPackages")->isEnabled());

  // Takes over the file scheme so that the click is recorded instead of opening a file manager. It
  // has to exist before the click.
  URLCatcher urls(QStringLiteral("file"));
  Child<QPushButton>(page, "openShaderFolder")->click();
  const std::string folder = EmuFolders::Shaders + "/reshade";
  ASSERT_EQ(urls.URLs().size(), 1u);
  EXPECT_EQ(urls.URLs()[0], QUrl::fromLocalFile(QString::fromStdString(folder)));
  // The fixture creates only the shader folder itself. These two must come from the click, so the
  // user is not sent to a missing folder.
  EXPECT_TRUE(FileSystem::DirectoryExists((folder + "/Shaders").c_str()));
  EXPECT_TRUE(FileSystem::DirectoryExists((folder + "/Textures").c_str()));
  EXPECT_FALSE(FileSystem::DirectoryExists((EmuFolders::DataRoot + "/reshade").c_str()));
  EXPECT_TRUE(m_dialogs.Requests().empty());

  EXPECT_EQ(ReShadePackages::GetCatalogURL(), ReShadePackages::DEFAULT_CATALOG_URL);
  // The stored address replaces the default at the next call, with no need to open a window again.
  m_base->SetStringValue("ShaderPackages", "CatalogURL", "http://127.0.0.1:8/EffectPackages.ini");
  EXPECT_EQ(ReShadePackages::GetCatalogURL(), "http://127.0.0.1:8/EffectPackages.ini");
}

// The package manager against a loopback catalog; the effect loader is the test's.
class PackageManager : public PostProcessingPage
{
protected:
  void SetUp() override
  {
    PostProcessingPage::SetUp();
    // The effects sit below a top folder named Pack, as in a downloaded source archive. The tests
    // later look for A.fx and B.fx directly in the shaders folder, so that prefix has to be
    // stripped on install.
    m_server.SetRoute("/fancy.zip", {200, MakeZip(m_dir, {{"Pack/Shaders/A.fx", "a"}, {"Pack/Shaders/B.fx", "b"}})});
    // The download address comes from the server object, so the install request reaches the same
    // loopback server. The repository address uses a name that is reserved never to resolve.
    m_server.SetRoute("/EffectPackages.ini",
                      {200, QByteArray::fromStdString("[fancy]\nPackageName=Fancy FX\nPackageDescription=Fancy effects\n"
                                                      "DownloadUrl=" + m_server.URL("/fancy.zip") +
                                                      "\nRepositoryUrl=https://example.invalid/fancy\n"
                                                      "EffectFiles=A.fx,B.fx\n")});
    // Must be stored before a dialog is opened, because opening one starts the catalog download.
    m_base->SetStringValue("ShaderPackages", "CatalogURL", m_server.URL("/EffectPackages.ini").c_str());
  }

  std::unique_ptr<ReShadePackageManagerDialog> Open(ReShadePackages::EffectLoader loader = AcceptAll)
  {
    // The dialog fetches the catalog on its own, so callers wait for a row or a message before
    // they check anything.
    auto dialog = std::make_unique<ReShadePackageManagerDialog>(nullptr, ReShadePackageManagerDialog::CreateDownloader(),
                                                                std::move(loader));
    EXPECT_NE(dialog->GetDownloader(), nullptr);
    return dialog;
  }

  // Stands in for the effect compiler and finds every effect compatible, so that these tests do
  // not depend on what the build can compile.
  static bool AcceptAll(const std::string&, const std::string&, const std::string&, Error*) { return true; }

  size_t RequestsFor(const char* path) const
  {
    // Looks for the path anywhere in the request head, so it must not be part of another route's
    // path.
    return static_cast<size_t>(std::count_if(m_server.Requests().begin(), m_server.Requests().end(),
                                             [path](const QByteArray& head) { return head.contains(path); }));
  }

  std::string Installed(const char* name) const
  {
    return Path::Combine(ReShadePackages::GetShadersFolder(), name);
  }

  LoopbackHTTPServer m_server;
  DialogQueue m_dialogs;
};

TEST_F(PackageManager, WithoutHTTPTheDialogStaysUsableAndEmpty)
{
  // A null downloader is a valid argument: the dialog opens, says why nothing can be fetched and
  // turns its buttons off.
  ReShadePackageManagerDialog dialog(nullptr, nullptr);
  EXPECT_EQ(Child<QLabel>(&dialog, "statusLabel")->text(), "HTTP support is unavailable in this build.");
  for (const char* name : {"refreshCatalog", "checkCompatibility", "repository", "install", "remove"})
    EXPECT_FALSE(Child<QPushButton>(&dialog, name)->isEnabled()) << name;
  EXPECT_EQ(Child<QTreeWidget>(&dialog, "packageList")->topLevelItemCount(), 0);
}

TEST_F(PackageManager, DownloadFailuresTellTheUser)
{
  m_server.SetRoute("/empty", {200, QByteArray()});
  // One byte over 16 MiB, or 16777217 bytes. The route answers with status 200, so it is the size
  // that makes the download fail.
  m_server.SetRoute("/huge", {200, QByteArray(16 * 1024 * 1024 + 1, 'x')});
  const std::pair<std::string, QString> cases[] = {
    {m_server.URL("/empty"), "The server returned an empty response."},
    {m_server.URL("/missing"), "The download failed with HTTP status 404."},
    {m_server.URL("/huge"), "The download failed with HTTP status -1."},
    {"http://example.invalid/EffectPackages.ini", "The download failed with HTTP status -1."},
  };
  for (const auto& [url, message] : cases)
  {
    SCOPED_TRACE(url);
    m_base->SetStringValue("ShaderPackages", "CatalogURL", url.c_str());
    // Messages add up over the cases, so each one waits for the count to pass the number seen
    // before its dialog was opened.
    const size_t asked = m_dialogs.Requests().size();
    std::unique_ptr<ReShadePackageManagerDialog> dialog = Open();
    ASSERT_TRUE(WaitFor([&]() { return m_dialogs.Requests().size() > asked; }));
    EXPECT_EQ(m_dialogs.Requests().back().title, "Download Failed");
    EXPECT_EQ(m_dialogs.Requests().back().text, message);
    EXPECT_EQ(Child<QTreeWidget>(dialog.get(), "packageList")->topLevelItemCount(), 0);
  }
}

TEST_F(PackageManager, StalledDownloadTimesOutAndCancelIsSilent)
{
  // The server promises more than it sends and then goes quiet.
  QStringList shown;
  // The callback runs while the request is being served, when the progress dialog is the active
  // modal widget. It is the moment to copy its texts, since it is gone once the download fails.
  m_server.SetRoute("/stall", {200, QByteArray(100, 'x'), [&shown]() {
                                 if (auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()))
                                   shown = {progress->windowTitle(), progress->labelText()};
                               }});
  m_base->SetStringValue("ShaderPackages", "CatalogURL", m_server.URL("/stall").c_str());
  {
    std::unique_ptr<ReShadePackageManagerDialog> dialog = Open();
    // A fifth of a second is enough for the silent server and keeps the test short. The timeout
    // gets a status of its own, -2, where other failures give -1.
    dialog->GetDownloader()->SetTimeout(0.2f);
    ASSERT_TRUE(WaitFor([&]() { return !m_dialogs.Requests().empty(); }));
    EXPECT_EQ(m_dialogs.Requests().back().text, "The download failed with HTTP status -2.");
    EXPECT_EQ(shown, (QStringList{"ReShade Effect Packages", "Downloading the official ReShade effect package catalog..."}));
  }

  m_server.SetRoute("/stall", {200, QByteArray(100, 'x'), []() {
                                 // Presses the progress dialog's button from inside the request,
                                 // so the cancel comes while the download is still running.
                                 QApplication::activeModalWidget()->findChild<QPushButton*>()->click();
                               }});
  std::unique_ptr<ReShadePackageManagerDialog> dialog = Open();
  // The first dialog made one request and this one makes the second. Both conditions are needed:
  // the downloader having no requests could also mean that it has not started yet.
  ASSERT_TRUE(WaitFor([&]() { return RequestsFor("/stall") == 2 && !dialog->GetDownloader()->HasAnyRequests(); }));
  // Gives a late message the chance to appear before the count is checked. The one message left is
  // the timeout's, so the cancel added none.
  QCoreApplication::processEvents();
  EXPECT_EQ(m_dialogs.Requests().size(), 1u);
}

TEST_F(PackageManager, InstallRunsThePreflightOnceAndRemoveAsksFirst)
{
  std::unique_ptr<ReShadePackageManagerDialog> dialog = Open();
  QTreeWidget* list = Child<QTreeWidget>(dialog.get(), "packageList");
  // The catalog arrives asynchronously, so the row has to be waited for.
  ASSERT_TRUE(WaitFor([list]() { return list->topLevelItemCount() == 1; }));
  EXPECT_EQ(list->topLevelItem(0)->text(1), "Available");
  EXPECT_FALSE(Child<QPushButton>(dialog.get(), "remove")->isEnabled());

  // A tick taken away before the preflight does not survive it.
  QListWidget* effects = Child<QListWidget>(dialog.get(), "effectList");
  ASSERT_EQ(effects->count(), 2);
  effects->item(0)->setCheckState(Qt::Unchecked);
  // No wait follows, because the click returns only after the check and the install are done.
  Child<QPushButton>(dialog.get(), "install")->click();
  EXPECT_EQ(m_dialogs.Messages(), (std::vector<QString>{"Fancy FX was installed successfully."}));
  EXPECT_TRUE(FileSystem::FileExists(Installed("A.fx").c_str()));
  // Both files are installed although A.fx was unticked: the preflight ticks the effects it finds
  // compatible.
  EXPECT_TRUE(FileSystem::FileExists(Installed("B.fx").c_str()));
  // The archive is downloaded once, for the preflight, and the install uses the same data.
  EXPECT_EQ(RequestsFor("/fancy.zip"), 1u);
  EXPECT_EQ(list->topLevelItem(0)->text(1), "Compatible");
  EXPECT_EQ(Child<QPushButton>(dialog.get(), "install")->text(), "Update / Reinstall");

  m_dialogs.PushButton(QMessageBox::No);
  Child<QPushButton>(dialog.get(), "remove")->click();
  // No is the default button, so pressing Enter by habit does not delete the package.
  EXPECT_EQ(m_dialogs.Requests().back().default_button, QMessageBox::No);
  EXPECT_TRUE(FileSystem::FileExists(Installed("A.fx").c_str()));

  m_dialogs.PushButton(QMessageBox::Yes);
  Child<QPushButton>(dialog.get(), "remove")->click();
  EXPECT_EQ(m_dialogs.Messages().back(), "Fancy FX was removed.");
  EXPECT_FALSE(FileSystem::FileExists(Installed("A.fx").c_str()));
  // With the files gone the package no longer counts as installed, so there is nothing left to
  // remove.
  EXPECT_FALSE(Child<QPushButton>(dialog.get(), "remove")->isEnabled());
}

TEST_F(PackageManager, ThisBuildsLoaderDecidesWhatInstalls)
{
  // Uses the loader of the build itself, so both outcomes below are valid. The test checks that
  // each one is consistent.
  std::unique_ptr<ReShadePackageManagerDialog> dialog = Open(ReShadePackages::LoadEffectWithPostProcessing);
  QTreeWidget* list = Child<QTreeWidget>(dialog.get(), "packageList");
  ASSERT_TRUE(WaitFor([list]() { return list->topLevelItemCount() == 1; }));
  Child<QPushButton>(dialog.get(), "install")->click();
  // Fatal, because calling back() on an empty list is undefined.
  ASSERT_FALSE(m_dialogs.Messages().empty());
  // Without an effect compiler every effect is Unsupported with the loader's reason.
  if (m_dialogs.Messages().back() == "No compatible effects are selected for installation.")
  {
    EXPECT_FALSE(FileSystem::FileExists(Installed("A.fx").c_str()));
    QListWidget* effects = Child<QListWidget>(dialog.get(), "effectList");
    ASSERT_EQ(effects->count(), 2);
    // An unsupported effect cannot be ticked, and its tooltip says why.
    EXPECT_FALSE(effects->item(0)->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(effects->item(0)->toolTip().isEmpty());
  }
  else
  {
    EXPECT_EQ(m_dialogs.Messages().back(), "Fancy FX was installed successfully.");
  }
}

TEST_F(PackageManager, PackageGoneFromTheCatalogCanOnlyBeRemoved)
{
  // This package exists only as a manifest on disk, the state left behind when a catalog drops an
  // entry. The manifest must be written before the dialog opens.
  ReShadePackages::InstalledPackage old;
  old.package_name = "Old Pack";
  old.download_url = "https://example.invalid/old.zip";
  old.files = {"Shaders/Old.fx"};
  ASSERT_TRUE(FileSystem::CreateDirectory(ReShadePackages::GetPackagesFolder().c_str(), true, nullptr));
  ASSERT_TRUE(FileSystem::WriteStringToFile(
    Path::Combine(ReShadePackages::GetPackagesFolder(), "old-pack.manifest").c_str(),
    ReShadePackages::FormatManifest(old), nullptr));

  std::unique_ptr<ReShadePackageManagerDialog> dialog = Open();
  QTreeWidget* list = Child<QTreeWidget>(dialog.get(), "packageList");
  // One row comes from the catalog and one from the manifest alone. The status text counts both.
  ASSERT_TRUE(WaitFor([list]() { return list->topLevelItemCount() == 2; }));
  EXPECT_EQ(Child<QLabel>(dialog.get(), "statusLabel")->text(), "Loaded 2 packages from the official ReShade catalog.");
  ASSERT_EQ(list->topLevelItem(1)->text(0), "Old Pack");
  list->setCurrentItem(list->topLevelItem(1));
  EXPECT_EQ(list->topLevelItem(1)->text(1), "Installed");
  // Checking, visiting and installing depend on a catalog entry, while removing needs only the
  // manifest.
  for (const char* name : {"checkCompatibility", "repository", "install"})
    EXPECT_FALSE(Child<QPushButton>(dialog.get(), name)->isEnabled()) << name;
  EXPECT_TRUE(Child<QPushButton>(dialog.get(), "remove")->isEnabled());

  // An installed catalog package ticks the effects its manifest recorded.
  ReShadePackages::InstalledPackage fancy;
  fancy.package_name = "Fancy FX";
  fancy.download_url = m_server.URL("/fancy.zip");
  // Written in a different case from B.fx in the catalog, so the match has to ignore case.
  fancy.selected_effects = {"b.FX"};
  ASSERT_TRUE(FileSystem::WriteStringToFile(
    Path::Combine(ReShadePackages::GetPackagesFolder(), "fancy-fx.manifest").c_str(),
    ReShadePackages::FormatManifest(fancy), nullptr));
  Child<QPushButton>(dialog.get(), "refreshCatalog")->click();
  // The item is looked up again after the refresh, since pointers to the old rows may no longer be
  // valid.
  list->setCurrentItem(list->topLevelItem(0));
  QListWidget* effects = Child<QListWidget>(dialog.get(), "effectList");
  ASSERT_EQ(effects->count(), 2);
  // A.fx is not among the recorded effects, so it stays unticked even though the package is
  // installed.
  EXPECT_EQ(effects->item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(effects->item(1)->checkState(), Qt::Checked);
  EXPECT_TRUE(Child<QPushButton>(dialog.get(), "remove")->isEnabled());
  // The second row is chosen before the next refresh because a dialog that simply went back to the
  // first row would otherwise pass.
  list->setCurrentItem(list->topLevelItem(1));

  // A refresh keeps the row position.
  Child<QPushButton>(dialog.get(), "refreshCatalog")->click();
  ASSERT_EQ(list->selectedItems().size(), 1);
  EXPECT_EQ(list->selectedItems().front()->text(0), "Old Pack");
}

} // namespace
