/*
 * Edits chains of shader stages kept in a settings layer, either a game's own or the base one.
 * Selecting a stage in a chain's list builds an editor for its options; an edit goes from the
 * control into the editor's copy of the option, then into the settings under the settings lock,
 * and last through the chain's commitSettingsUpdate once the lock is released. Adding, removing,
 * moving or clearing stages takes the same path, but also refills the list and discards the
 * editor, whose stage number may no longer fit. The last tab handles shader files and edits no
 * settings.
 */
#include "qt/postprocessingsettingswidget.h"
#include "qt/qtdialogs.h"
#include "qt/qtemuthread.h"
#include "qt/qtutils.h"
#include "qt/reshadepackagemanagerdialog.h"
#include "qt/reshadepackages.h"
#include "qt/settingswindow.h"
#include "qt/settingwidgetbinder.h"

#include "core/host.h"
#include "core/post_processing/post_processing.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/ini_settings_interface.h"
#include "common/settings_interface.h"

#include <QtCore/QUrl>
#include <QtGui/QCursor>
#include <QtGui/QIcon>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using PostProcessing::ShaderOption;

namespace {

// Label, slider and value text; headers, lines and check boxes span all three.
constexpr int OPTION_COLUMNS = 3;

// A slider bound: the value cut toward zero, within the int range (a shader's range may be any float).
int ToSliderInt(double value)
{
  // Written as a negated comparison so that a NaN, which fails every comparison, also ends up at 0
  // along with the negative values.
  if (!(value > 0.0))
    return 0;
  // The limit is tested before the cast because converting a double outside the int range is
  // undefined. 2.9 gives 2, and 3e9 gives 2147483647.
  return (value >= static_cast<double>(std::numeric_limits<int>::max())) ? std::numeric_limits<int>::max() :
                                                                         static_cast<int>(value);
}

// `name` and `icon` are fixed Latin-1 identifiers, the icon one being looked up in the icon theme,
// while `text` arrives already translated.
QToolButton* MakeToolButton(QWidget* parent, const char* name, const QString& text, const char* icon)
{
  QToolButton* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(text);
  button->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  return button;
}

} // namespace

// --- Option editor -----------------------------------------------------------------------------

PostProcessingShaderConfigWidget::PostProcessingShaderConfigWidget(QWidget* parent,
                                                                   PostProcessingChainConfigWidget* chain,
                                                                   u32 stage_index,
                                                                   std::vector<ShaderOption> options)
  : QWidget(parent), m_chain(chain), m_stage_index(stage_index), m_options(std::move(options)),
    m_layout(new QGridLayout(this))
{
}

PostProcessingShaderConfigWidget::~PostProcessingShaderConfigWidget() = default;

// Fills an empty layout from m_options. The chain calls it once after construction, and a reset
// calls it again after destroyRows; on a layout that still had its rows it would put a second set
// on top of them. The handlers capture an option's index and look the option up when they run, so
// m_options must keep its order and size for as long as the rows exist.
void PostProcessingShaderConfigWidget::createOptionRows()
{
  // The next free grid row; whatever fills a row moves it on.
  int row = 0;
  std::optional<std::string> previous_category;
  for (u32 index = 0; index < static_cast<u32>(m_options.size()); index++)
  {
    ShaderOption& option = m_options[index];
    // An option without a display name gets no control but keeps its place in m_options, so the
    // indices captured below still match.
    if (option.ui_name.empty())
      continue;

    // The optional makes the first shown option count as a change even when its category is empty.
    // With the categories "", "", "Blur", "Blur", the first opens a group without any decoration,
    // and the third adds a gap, a header and a line. Only the previous option is compared, so a
    // category that comes back later gets a new header.
    if (!previous_category.has_value() || previous_category.value() != option.category)
    {
      if (previous_category.has_value())
        m_layout->addItem(new QSpacerItem(1, 4), row++, 0);
      if (!option.category.empty())
      {
        QLabel* header = new QLabel(QString::fromStdString(option.category), this);
        m_layout->addWidget(header, row++, 0, 1, OPTION_COLUMNS, Qt::AlignLeft);
      }
      // Leaves the line out only for a leading group without a category; a later one gets the gap
      // and the line but no header.
      if (previous_category.has_value() || !option.category.empty())
      {
        QFrame* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFixedHeight(4);
        line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_layout->addWidget(line, row++, 0, 1, OPTION_COLUMNS);
      }
      previous_category = option.category;
    }

    const QString tooltip = QString::fromStdString(option.tooltip);
    const QString ui_name = QString::fromStdString(option.ui_name);
    // An integer with named choices stores the position of the choice in the list, so the combo
    // box row is the value itself.
    if (option.type == ShaderOption::Type::Int && !option.choice_options.empty())
    {
      QLabel* label = new QLabel(ui_name, this);
      label->setToolTip(tooltip);
      m_layout->addWidget(label, row, 0, Qt::AlignLeft);
      QComboBox* combo = new QComboBox(this);
      combo->setFixedWidth(200);
      combo->setToolTip(tooltip);
      for (const std::string& choice : option.choice_options)
        combo->addItem(QString::fromStdString(choice));
      // The row is set before the signal is connected, so showing the stored choice does not write
      // it back. The check box and the sliders keep the same order.
      combo->setCurrentIndex(option.value.int_value[0]);
      connect(combo, &QComboBox::currentIndexChanged, this, [this, index](int choice) {
        m_options[index].value.int_value[0] = choice;
        writeOption(m_options[index]);
      });
      m_layout->addWidget(combo, row++, 1, 1, 2);
    }
    else if (option.type == ShaderOption::Type::Bool)
    {
      QCheckBox* box = new QCheckBox(ui_name, this);
      box->setToolTip(tooltip);
      // Any nonzero value shows as checked, while a change writes exactly 1 or 0.
      box->setChecked(option.value.int_value[0] != 0);
      connect(box, &QCheckBox::stateChanged, this, [this, index](int state) {
        m_options[index].value.int_value[0] = (state == Qt::Checked) ? 1 : 0;
        writeOption(m_options[index]);
      });
      m_layout->addWidget(box, row++, 0, 1, OPTION_COLUMNS);
    }
    else
    {
      // Everything else becomes sliders, one row for each vector component. The row counter goes
      // by pointer so that it comes back moved on by that many rows.
      addSliderRows(index, &row);
    }
  }

  // The button sits in the same grid as the options, so a reset removes it as well and this
  // function makes a new one.
  QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::RestoreDefaults, this);
  connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
          &PostProcessingShaderConfigWidget::onResetDefaultsClicked);
  m_layout->addWidget(buttons, row++, 0, 1, -1);
  // Takes the height left over, which keeps the rows packed at the top of the scroll area.
  m_layout->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding), row, 0, 1, OPTION_COLUMNS);
}

// Each slider counts steps from the minimum and does not hold the value itself. With a range of
// 0.0 to 2.0 and a step of 0.5 the positions run from 0 to 4, and position 3 stands for 1.5. The
// handlers turn a position back into a value.
void PostProcessingShaderConfigWidget::addSliderRows(u32 option_index, int* row)
{
  // The macro only marks the words for the translation tools; the lookup happens in the tr call
  // below. The component names X to W are not translated.
  static constexpr const char* color_component_names[ShaderOption::MAX_VECTOR_COMPONENTS] = {
    QT_TRANSLATE_NOOP("PostProcessingShaderConfigWidget", "Red"),
    QT_TRANSLATE_NOOP("PostProcessingShaderConfigWidget", "Green"),
    QT_TRANSLATE_NOOP("PostProcessingShaderConfigWidget", "Blue"),
    QT_TRANSLATE_NOOP("PostProcessingShaderConfigWidget", "Alpha"),
  };
  static constexpr const char* vector_component_names[ShaderOption::MAX_VECTOR_COMPONENTS] = {"X", "Y", "Z", "W"};

  const ShaderOption& option = m_options[option_index];
  const QString tooltip = QString::fromStdString(option.tooltip);
  const QString ui_name = QString::fromStdString(option.ui_name);
  // The cap keeps `i` inside both name tables, whatever size the option reports.
  const u32 components = std::min(option.vector_size, ShaderOption::MAX_VECTOR_COMPONENTS);
  for (u32 i = 0; i < components; i++)
  {
    const QString component =
      option.is_color ? tr(color_component_names[i]) : QString::fromLatin1(vector_component_names[i]);
    // A single value carries the plain name. A color "Tint" with three components gives "Tint
    // (Red)", "Tint (Green)" and "Tint (Blue)".
    QLabel* label = new QLabel((components == 1) ? ui_name : tr("%1 (%2)").arg(ui_name).arg(component), this);
    label->setToolTip(tooltip);
    m_layout->addWidget(label, *row, 0, Qt::AlignLeft);

    QSlider* slider = new QSlider(Qt::Horizontal, this);
    slider->setMinimumWidth(160);
    slider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slider->setToolTip(tooltip);
    slider->setSingleStep(1);
    m_layout->addWidget(slider, *row, 1);

    QLabel* value_label = new QLabel(this);
    // The text is a number each time, so the label need not examine it for rich text.
    value_label->setTextFormat(Qt::PlainText);
    // A fixed size both ways: a new value text then repaints the label only, where a size that may
    // change would lay the whole editor out again on every slider step.
    value_label->setFixedSize(64, value_label->sizeHint().height());
    value_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value_label->setToolTip(tooltip);
    // The row moves on only with the last of its three cells.
    m_layout->addWidget(value_label, (*row)++, 2);

    if (option.type == ShaderOption::Type::Int)
    {
      // 64-bit sums: the bounds may span the whole int range. A range too small for a hundredth
      // still moves by one.
      const s64 min_value = option.min_value.int_value[i];
      const s64 max_value = option.max_value.int_value[i];
      s64 step = option.step_value.int_value[i];
      // Adding 99 rounds the hundredth up. A range of 0 to 200 gives 299 / 100 = 2 and so 100
      // steps of travel; 0 to 30 gives 129 / 100 = 1 and 30 steps.
      if (step == 0)
        step = std::max<s64>((max_value - min_value + 99) / 100, 1);
      value_label->setText(QString::number(option.value.int_value[i]));
      // The travel is the number of whole steps in the range. With a positive step, a maximum
      // below the minimum gives a negative count, which ToSliderInt turns into a slider that
      // cannot move.
      slider->setRange(0, ToSliderInt(static_cast<double>((max_value - min_value) / step)));
      slider->setTickInterval(static_cast<int>(std::clamp<s64>(step, 0, std::numeric_limits<int>::max())));
      // A stored value between two steps is shown at the lower one but not changed. With minimum
      // 0, step 5 and value 12, the slider stands at 2 while the label still says 12, until the
      // user moves it.
      slider->setValue(ToSliderInt(static_cast<double>((option.value.int_value[i] - min_value) / step)));
      // Bounds and step are captured by value because these locals are gone by the time the slider
      // moves.
      connect(slider, &QSlider::valueChanged, this,
              [this, option_index, i, value_label, min_value, max_value, step](int position) {
                ShaderOption& changed = m_options[option_index];
                // `step` is 64-bit, so the product is too and cannot wrap as an int would.
                // std::clamp needs a lower bound no greater than the upper one, hence the inner
                // std::min: with minimum 10 and maximum 4 both bounds become 4, and so does the
                // result.
                const s64 value = std::clamp<s64>(position * step + min_value, std::min(min_value, max_value), max_value);
                changed.value.int_value[i] = static_cast<s32>(value);
                value_label->setText(QString::number(changed.value.int_value[i]));
                writeOption(changed);
              });
    }
    else
    {
      const float min_value = option.min_value.float_value[i];
      const float max_value = option.max_value.float_value[i];
      float step = option.step_value.float_value[i];
      if (step == 0.0f)
        step = (max_value - min_value) / 100.0f;
      // An empty range (or a step that is no number) gives a slider without travel.
      const bool moves = (step != 0.0f && std::isfinite(step));
      // Six significant digits, the same format as in the handler, so the text keeps its style
      // when the slider moves.
      value_label->setText(QString::number(option.value.float_value[i], 'g', 6));
      // Rounding up adds a position for a last partial step, so the maximum can be reached. A
      // range of 0 to 1 with a step of 0.375 gives 2.67, hence 3 positions; the last one works out
      // to 1.125, which the handler cuts to 1.
      slider->setRange(0, moves ? ToSliderInt(std::ceil((max_value - min_value) / step)) : 0);
      slider->setTickInterval(ToSliderInt(step));
      slider->setValue(moves ? ToSliderInt((option.value.float_value[i] - min_value) / step) : 0);
      connect(slider, &QSlider::valueChanged, this,
              [this, option_index, i, value_label, min_value, max_value, step](int position) {
                ShaderOption& changed = m_options[option_index];
                const float value = static_cast<float>(position) * step + min_value;
                // Cuts off the overshoot of a last partial step. The inner std::min keeps the
                // bounds in the order std::clamp requires, as for integers.
                changed.value.float_value[i] = std::clamp(value, std::min(min_value, max_value), max_value);
                value_label->setText(QString::number(changed.value.float_value[i], 'g', 6));
                writeOption(changed);
              });
    }
  }
}

// Stores one changed option and makes it take effect. The inner block limits the lock to the
// write; the commit starts after it is released. The sliders call this for each position they
// report, so one drag can cause many writes and commits.
void PostProcessingShaderConfigWidget::writeOption(const ShaderOption& option)
{
  {
    const auto lock = Host::GetSettingsLock();
    PostProcessing::Config::SetStageOption(m_chain->settingsInterface(), m_chain->section(), m_stage_index, option);
  }
  m_chain->commitSettingsUpdate();
}

// Puts the options back to their defaults by deleting their keys, not by writing the default
// values into the settings. The copies in m_options are changed along with them, because the rows
// are rebuilt from those.
void PostProcessingShaderConfigWidget::onResetDefaultsClicked()
{
  {
    const auto lock = Host::GetSettingsLock();
    SettingsInterface& si = m_chain->settingsInterface();
    const TinyString stage_section = PostProcessing::Config::GetStageConfigSection(m_chain->section(), m_stage_index);
    for (ShaderOption& option : m_options)
    {
      // Comparing raw bytes covers integers, floats and all components in one test. An option
      // already at its default is left alone.
      if (std::memcmp(&option.value, &option.default_value, sizeof(option.value)) == 0)
        continue;
      option.value = option.default_value;
      si.DeleteValue(stage_section.c_str(), option.name.c_str());
    }
  }
  m_chain->commitSettingsUpdate();

  // Building the rows again is what shows the new values. The controls receive them before their
  // signals are connected, so nothing is written back.
  destroyRows();
  createOptionRows();
}

// Empties the layout for createOptionRows. takeAt gives up the layout item only, not the widget in
// it, so the two are deleted separately; a spacer has no widget and goes with its item.
void PostProcessingShaderConfigWidget::destroyRows()
{
  while (QLayoutItem* item = m_layout->takeAt(0))
  {
    // The restore button is among them, and its click is still being delivered.
    if (QWidget* widget = item->widget())
    {
      // Until the event loop deletes it, the widget is still a child of the editor. Hiding it
      // keeps it from showing among the new rows.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

// --- Chain -------------------------------------------------------------------------------------

PostProcessingChainConfigWidget::PostProcessingChainConfigWidget(SettingsWindow* dialog, QWidget* parent,
                                                                 const char* section)
  : QWidget(parent), m_dialog(dialog), m_section(section)
{
  // Comes first because the binder and the list fill below use the widgets made here.
  setupUi();
  SettingWidgetBinder::BindWidgetToBoolSetting(m_dialog->gameSettingsInterface(), m_ui.enablePostProcessing, m_section,
                                               "Enabled", false);

  {
    const auto lock = Host::GetSettingsLock();
    refillStageList(settingsInterface());
  }
  // After the binder's own connection, which has written the new state.
  SettingWidgetBinder::ConnectCheckStateChanged(m_ui.enablePostProcessing, this, [this](Qt::CheckState) {
    const auto lock = Host::GetSettingsLock();
    updateNotDrawnNote(settingsInterface());
  });

  // Connected after the first fill, so building the list does not reach the selection handler.
  connect(m_ui.add, &QToolButton::clicked, this, &PostProcessingChainConfigWidget::onAddButtonClicked);
  connect(m_ui.remove, &QToolButton::clicked, this, &PostProcessingChainConfigWidget::onRemoveButtonClicked);
  connect(m_ui.clear, &QToolButton::clicked, this, &PostProcessingChainConfigWidget::onClearButtonClicked);
  connect(m_ui.moveUp, &QToolButton::clicked, this, &PostProcessingChainConfigWidget::onMoveUpButtonClicked);
  connect(m_ui.moveDown, &QToolButton::clicked, this, &PostProcessingChainConfigWidget::onMoveDownButtonClicked);
  connect(m_ui.reload, &QPushButton::clicked, this, &PostProcessingChainConfigWidget::onReloadButtonClicked);
  connect(m_ui.stages, &QListWidget::itemSelectionChanged, this,
          &PostProcessingChainConfigWidget::onSelectedShaderChanged);
}

PostProcessingChainConfigWidget::~PostProcessingChainConfigWidget() = default;

// Only creates and arranges the widgets, from top to bottom; the constructor loads them and
// connects their signals.
void PostProcessingChainConfigWidget::setupUi()
{
  setObjectName(QStringLiteral("PostProcessingChainConfigWidget"));
  QVBoxLayout* layout = new QVBoxLayout(this);

  QHBoxLayout* top = new QHBoxLayout();
  m_ui.enablePostProcessing = new QCheckBox(tr("Enable Post Processing"), this);
  m_ui.enablePostProcessing->setObjectName(QStringLiteral("enablePostProcessing"));
  top->addWidget(m_ui.enablePostProcessing);
  top->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  m_ui.reload = new QPushButton(QIcon::fromTheme(QStringLiteral("refresh-line")), tr("&Reload Shaders"), this);
  m_ui.reload->setObjectName(QStringLiteral("reload"));
  top->addWidget(m_ui.reload);
  layout->addLayout(top);
  m_ui.notDrawn = new QLabel(
    tr("Post-processing is off for this game, so its chain is not drawn. Check \"Enable Post Processing\" to draw it."),
    this);
  m_ui.notDrawn->setObjectName(QStringLiteral("notDrawn"));
  m_ui.notDrawn->setWordWrap(true);
  // Stays hidden until updateNotDrawnNote finds a reason to show it.
  m_ui.notDrawn->setVisible(false);
  layout->addWidget(m_ui.notDrawn);

  m_ui.groupBox_2 = new QGroupBox(tr("Post Processing Chain"), this);
  m_ui.groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
  QHBoxLayout* chain = new QHBoxLayout(m_ui.groupBox_2);
  m_ui.stages = new QListWidget(m_ui.groupBox_2);
  m_ui.stages->setObjectName(QStringLiteral("stages"));
  m_ui.stages->setMinimumHeight(80);
  chain->addWidget(m_ui.stages);
  QVBoxLayout* buttons = new QVBoxLayout();
  m_ui.add = MakeToolButton(m_ui.groupBox_2, "add", tr("Add"), "add-line");
  m_ui.remove = MakeToolButton(m_ui.groupBox_2, "remove", tr("Remove"), "minus-line");
  m_ui.clear = MakeToolButton(m_ui.groupBox_2, "clear", tr("Clear"), "trash-fill");
  m_ui.moveUp = MakeToolButton(m_ui.groupBox_2, "moveUp", tr("Move Up"), "arrow-up-line");
  m_ui.moveDown = MakeToolButton(m_ui.groupBox_2, "moveDown", tr("Move Down"), "arrow-down-line");
  for (QToolButton* button : {m_ui.add, m_ui.remove, m_ui.clear, m_ui.moveUp, m_ui.moveDown})
    buttons->addWidget(button);
  buttons->addStretch(1);
  chain->addLayout(buttons);
  layout->addWidget(m_ui.groupBox_2);

  m_ui.scrollArea = new QScrollArea(this);
  m_ui.scrollArea->setObjectName(QStringLiteral("scrollArea"));
  // Lets the editor follow the width of the area, so its sliders can stretch.
  m_ui.scrollArea->setWidgetResizable(true);
  QSizePolicy policy = m_ui.scrollArea->sizePolicy();
  policy.setVerticalStretch(1);
  m_ui.scrollArea->setSizePolicy(policy);
  layout->addWidget(m_ui.scrollArea);
  // A hidden widget takes no room in a layout, so this spacer can fill in when no option editor is
  // shown.
  layout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

// Chooses the layer that this dialog edits. The callers here take the settings lock first and hold
// it for as long as they use the reference. When the dialog edits a game, that game's interface
// must exist, since it is dereferenced without a test.
SettingsInterface& PostProcessingChainConfigWidget::settingsInterface() const
{
  if (m_dialog->editsGameSettings())
    return *m_dialog->gameSettingsInterface();
  return *Host::Internal::GetBaseSettingsLayer();
}

// Makes a change already written to the settings take effect: a game's settings are saved and
// reloaded by the dialog, while base settings are committed here and the emulation thread is then
// told. The callers in this class release the settings lock first.
void PostProcessingChainConfigWidget::commitSettingsUpdate()
{
  if (m_dialog->editsGameSettings())
  {
    m_dialog->saveAndReloadGameSettings();
    return;
  }
  Host::CommitBaseSettingChanges();
  // The base change is committed even when there is no emulation thread to tell.
  if (g_emu_thread)
    g_emu_thread->updatePostProcessingSettings();
}

// Touches no setting and no member, so the ReShade tab can connect to it without having a chain
// object.
void PostProcessingChainConfigWidget::requestShaderReload()
{
  if (g_emu_thread)
    g_emu_thread->reloadPostProcessingShaders();
}

// Rebuilds the list from `si` and leaves no stage selected, so the buttons that need a selection
// are turned off and the option editor goes. The caller must hold the settings lock and must
// select a row again if one should stay selected.
void PostProcessingChainConfigWidget::refillStageList(SettingsInterface& si)
{
  m_ui.stages->clear();
  const u32 count = PostProcessing::Config::GetStageCount(si, m_section);
  for (u32 i = 0; i < count; i++)
  {
    const std::string name =
      si.GetStringValue(PostProcessing::Config::GetStageConfigSection(m_section, i).c_str(), "ShaderName", "");
    QListWidgetItem* item = new QListWidgetItem(QString::fromStdString(name), m_ui.stages);
    // The stage's index in the settings, which getSelectedStageIndex reads back.
    item->setData(Qt::UserRole, i);
  }
  m_ui.clear->setEnabled(count != 0);
  m_ui.reload->setEnabled(count != 0);
  m_ui.remove->setEnabled(false);
  m_ui.moveUp->setEnabled(false);
  m_ui.moveDown->setEnabled(false);
  destroyOptionEditor();
  updateNotDrawnNote(si);
}

// The note is for a game that has stages of its own while post-processing is off for it. Without
// stages, or in the global settings, it stays hidden. IsEnabled is given the base layer as well as
// the game's. The caller holds the settings lock.
void PostProcessingChainConfigWidget::updateNotDrawnNote(const SettingsInterface& si)
{
  m_ui.notDrawn->setVisible(m_dialog->editsGameSettings() &&
                            PostProcessing::Config::GetStageCount(si, m_section) != 0 &&
                            !PostProcessing::Config::IsEnabled(si, Host::Internal::GetBaseSettingsLayer(), m_section));
}

// Empty when no row is selected. The list allows one selected row at a time, Qt's default, so the
// first is the only one.
std::optional<u32> PostProcessingChainConfigWidget::getSelectedStageIndex() const
{
  const QList<QListWidgetItem*> selected = m_ui.stages->selectedItems();
  if (selected.isEmpty())
    return std::nullopt;
  return selected.front()->data(Qt::UserRole).toUInt();
}

// Brings the buttons and the option editor in line with the selection. With three stages, index 0
// allows Remove and Move Down, index 1 allows all three, and index 2 allows Remove and Move Up.
// The old editor goes first in every case, as it belongs to the stage selected before.
void PostProcessingChainConfigWidget::updateStageControls(std::optional<u32> index)
{
  const u32 count = static_cast<u32>(m_ui.stages->count());
  m_ui.remove->setEnabled(index.has_value());
  m_ui.moveUp->setEnabled(index.has_value() && index.value() != 0);
  m_ui.moveDown->setEnabled(index.has_value() && index.value() + 1 < count);
  destroyOptionEditor();
  // refillStageList runs under its caller's lock, and clearing a list with a selected row can lead
  // back here. With nothing selected, this return comes before the lock would be taken a second
  // time.
  if (!index.has_value() || count == 0)
    return;

  const auto lock = Host::GetSettingsLock();
  std::vector<ShaderOption> options = PostProcessing::Config::GetStageOptions(settingsInterface(), m_section, index.value());
  // A stage without options leaves the scroll area hidden, as destroyOptionEditor set it.
  if (options.empty())
    return;
  m_option_editor = new PostProcessingShaderConfigWidget(m_ui.scrollArea, this, index.value(), std::move(options));
  // The editor gets its rows before the scroll area takes ownership of it, and the area is shown
  // last, so the finished editor appears in one go.
  m_option_editor->createOptionRows();
  m_ui.scrollArea->setWidget(m_option_editor);
  m_ui.scrollArea->setVisible(true);
}

// Selects a row from code and updates the controls exactly once. The list's signals are blocked so
// that the row change does not run the selection handler too, and their earlier state is restored
// afterward. An index past the end does nothing.
void PostProcessingChainConfigWidget::selectStage(u32 index)
{
  if (index >= static_cast<u32>(m_ui.stages->count()))
    return;
  const bool blocked = m_ui.stages->blockSignals(true);
  m_ui.stages->setCurrentRow(static_cast<int>(index));
  updateStageControls(index);
  m_ui.stages->blockSignals(blocked);
}

// takeWidget passes ownership back, or gives null when there is no editor, and deleting null is
// harmless. m_option_editor points to the same object, so it has to be cleared too. The deletion
// is immediate, so this must not be called from a signal of the editor's own controls.
void PostProcessingChainConfigWidget::destroyOptionEditor()
{
  delete m_ui.scrollArea->takeWidget();
  m_option_editor = nullptr;
  m_ui.scrollArea->setVisible(false);
}

void PostProcessingChainConfigWidget::onAddButtonClicked()
{
  delete m_add_menu;
  m_add_menu = new QMenu(this);
  m_add_menu->setAttribute(Qt::WA_DeleteOnClose);
  // Asked for at each click, so the menu is built from the list as it is at that moment.
  const std::vector<std::pair<std::string, std::string>> shaders = PostProcessing::GetShaderList();
  if (shaders.empty())
  {
    // A disabled entry tells the user why there is nothing to pick, where an empty menu would not.
    m_add_menu->addAction(tr("No Shaders Available"))->setEnabled(false);
  }
  else
  {
    for (const auto& [display_name, shader_name] : shaders)
    {
      // The name is copied into the handler, since popup returns at once and `shaders` is gone
      // before an entry is chosen.
      connect(m_add_menu->addAction(QString::fromStdString(display_name)), &QAction::triggered, this,
              [this, name = shader_name]() { addStage(name); });
    }
  }
  m_add_menu->popup(QCursor::pos());
}

// Appends through the settings and then rebuilds the list from them, which drops the selection. On
// failure the list stays as it is and nothing is committed.
void PostProcessingChainConfigWidget::addStage(const std::string& shader_name)
{
  Error error;
  {
    auto lock = Host::GetSettingsLock();
    SettingsInterface& si = settingsInterface();
    if (!PostProcessing::Config::AddStage(si, m_section, shader_name, &error))
    {
      // The message box waits for the user, so the lock is given up first; otherwise it would be
      // held for as long as the box is open.
      lock.unlock();
      QtDialogs::Critical(QtUtils::GetDialogParent(this), tr("Error"),
                          tr("Failed to add shader: %1").arg(QString::fromStdString(error.GetDescription())));
      return;
    }
    refillStageList(si);
  }
  commitSettingsUpdate();
}

void PostProcessingChainConfigWidget::onRemoveButtonClicked()
{
  const std::optional<u32> index = getSelectedStageIndex();
  if (!index.has_value())
    return;
  {
    const auto lock = Host::GetSettingsLock();
    SettingsInterface& si = settingsInterface();
    // The index comes from the list, so it is checked against the settings under the lock before
    // it is used.
    if (index.value() >= PostProcessing::Config::GetStageCount(si, m_section))
      return;
    PostProcessing::Config::RemoveStage(si, m_section, index.value());
    refillStageList(si);
  }
  commitSettingsUpdate();
}

void PostProcessingChainConfigWidget::onClearButtonClicked()
{
  // Asked before the lock is taken, so the settings are not locked while the user decides.
  if (QtDialogs::Question(QtUtils::GetDialogParent(this), tr("Question"),
                          tr("Are you sure you want to clear all shader stages?"),
                          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
  {
    return;
  }
  {
    const auto lock = Host::GetSettingsLock();
    SettingsInterface& si = settingsInterface();
    PostProcessing::Config::ClearStages(si, m_section);
    refillStageList(si);
  }
  commitSettingsUpdate();
}

// Only the sign of `direction` counts: negative moves up, anything else moves down. With four
// stages, moving index 2 up swaps stages 2 and 1 and then selects row 1.
void PostProcessingChainConfigWidget::moveSelectedStage(int direction)
{
  const std::optional<u32> index = getSelectedStageIndex();
  if (!index.has_value() || (direction < 0 && index.value() == 0))
    return;
  const u32 target = (direction < 0) ? (index.value() - 1) : (index.value() + 1);
  {
    const auto lock = Host::GetSettingsLock();
    SettingsInterface& si = settingsInterface();
    // Testing the larger index covers both. Moving index 3 of four stages down gives a target of
    // 4, which is out of range.
    const bool in_range = std::max(index.value(), target) < PostProcessing::Config::GetStageCount(si, m_section);
    if (in_range)
      PostProcessing::Config::SwapStages(si, m_section, index.value(), target);
    // Done even when the move is refused, so a list that no longer matches the settings is brought
    // up to date.
    refillStageList(si);
    if (!in_range)
      return;
  }
  // The refill dropped the selection, so the moved stage is selected again and the next click
  // moves the same one. This stands outside the block above because updateStageControls takes the
  // settings lock itself.
  selectStage(target);
  commitSettingsUpdate();
}

void PostProcessingChainConfigWidget::onMoveUpButtonClicked()
{
  moveSelectedStage(-1);
}

void PostProcessingChainConfigWidget::onMoveDownButtonClicked()
{
  moveSelectedStage(1);
}

void PostProcessingChainConfigWidget::onReloadButtonClicked()
{
  requestShaderReload();
}

void PostProcessingChainConfigWidget::onSelectedShaderChanged()
{
  updateStageControls(getSelectedStageIndex());
}

// --- Page --------------------------------------------------------------------------------------

PostProcessingSettingsWidget::PostProcessingSettingsWidget(SettingsWindow* dialog, QWidget* parent)
  : QTabWidget(parent),
    m_display(new PostProcessingChainConfigWidget(dialog, this, PostProcessing::DISPLAY_CHAIN_SECTION)),
    m_internal(new PostProcessingChainConfigWidget(dialog, this, PostProcessing::INTERNAL_CHAIN_SECTION))
{
  setDocumentMode(true);
  // Both tabs use the same class on different settings sections, so each chain has its own list
  // and option editor.
  addTab(m_display, tr("Display"));
  addTab(m_internal, tr("Internal"));
  addTab(createReShadeTab(), tr("ReShade"));
}

PostProcessingSettingsWidget::~PostProcessingSettingsWidget() = default;

// Only builds and returns the page; the constructor adds it to the tabs. The page edits no
// settings, so it needs neither the dialog nor a chain.
QWidget* PostProcessingSettingsWidget::createReShadeTab()
{
  QWidget* tab = new QWidget(this);
  QVBoxLayout* layout = new QVBoxLayout(tab);
  QLabel* label = new QLabel(
    tr("Vorlax loads user ReShade FX shaders recursively from the user shader folder. Use Effect Packages to browse "
       "and install packages from ReShade's official package catalog, or copy your own .fx/.fxh files and textures "
       "into the folder manually."),
    tab);
  label->setWordWrap(true);
  layout->addWidget(label);

  QHBoxLayout* buttons = new QHBoxLayout();
  QPushButton* packages = new QPushButton(tr("Effect Packages..."), tab);
  packages->setObjectName(QStringLiteral("effectPackages"));
  QPushButton* open_folder = new QPushButton(tr("Open Shader Folder"), tab);
  open_folder->setObjectName(QStringLiteral("openShaderFolder"));
  QPushButton* reload = new QPushButton(tr("Reload Shaders"), tab);
  reload->setObjectName(QStringLiteral("reloadShaders"));
  buttons->addWidget(packages);
  buttons->addWidget(open_folder);
  buttons->addWidget(reload);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  layout->addStretch(1);

  connect(packages, &QPushButton::clicked, this, &PostProcessingSettingsWidget::onEffectPackagesClicked);
  connect(open_folder, &QPushButton::clicked, this, &PostProcessingSettingsWidget::onOpenShaderFolderClicked);
  connect(reload, &QPushButton::clicked, this, &PostProcessingChainConfigWidget::requestShaderReload);
  return tab;
}

void PostProcessingSettingsWidget::onEffectPackagesClicked()
{
  // exec returns once the dialog is closed, so the object can live on the stack. No shader reload
  // follows here; the tab has its own button for that.
  ReShadePackageManagerDialog dialog(this);
  dialog.exec();
}

void PostProcessingSettingsWidget::onOpenShaderFolderClicked()
{
  // The folder the chains load ReShade effects from and packages install into.
  const std::string folder = ReShadePackages::GetReShadeFolder();
  // Missing sub-folders are created first, so the user finds the places for effects and textures
  // ready. The result of the creation is not checked, and the folder is opened either way.
  for (const std::string& sub_folder : {ReShadePackages::GetShadersFolder(), ReShadePackages::GetTexturesFolder()})
  {
    if (!FileSystem::DirectoryExists(sub_folder.c_str()))
      FileSystem::CreateDirectory(sub_folder.c_str(), true, nullptr);
  }
  QtUtils::OpenURL(this, QUrl::fromLocalFile(QString::fromStdString(folder)));
}
