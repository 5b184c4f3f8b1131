/*
 * Builds the audio page of the settings window, ties its controls to the "Audio" settings section
 * and runs two modal tuning dialogs. Choices flow one way: a control's binding stores the value,
 * then a handler reads the effective setting back to enable controls, refill lists and rewrite the
 * latency summary, so bindings are connected before handlers. The backend decides the drivers,
 * backend and driver decide the devices, and the chosen device's minimum latency feeds the
 * summary. A null game settings interface means the global page, where volume and mute also go
 * straight to the emulation thread; otherwise the page edits one game's overrides.
 */
#include "qt/audiosettingswidget.h"
#include "qt/qtemuthread.h"
#include "qt/qtutils.h"
#include "qt/settingswindow.h"
#include "qt/settingwidgetbinder.h"

#include "common/ini_settings_interface.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QIcon>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <charconv>
#include <optional>
#include <string>

namespace SWB = SettingWidgetBinder;

namespace {

// Used both to turn frames into milliseconds and as the rate for which devices are asked their
// minimum latency, so that the two figures agree.
constexpr u32 SUMMARY_SAMPLE_RATE = 44100;
// Frame counts are rounded up to a multiple of this before they become milliseconds.
constexpr u64 CHUNK_FRAMES = 64;
// The same default appears as the text "2048" in updateLatencyLabel(); the two must change
// together.
constexpr u32 DEFAULT_EXPAND_BLOCK_SIZE = 2048;
// Qt::UserRole holds the device's name, which is what the list stores, so the latency goes one
// role higher.
constexpr int DEVICE_LATENCY_ROLE = Qt::UserRole + 1;

// Replacements for the two AudioStream queries. An empty function falls back to the real query,
// each one independently of the other.
struct Enumeration
{
  AudioSettingsWidget::DriverNamesFunction driver_names;
  AudioSettingsWidget::OutputDevicesFunction output_devices;
};
// Shared by every page in the process. The constructor already enumerates, so a replacement has to
// be set before a page is created to affect its first lists.
Enumeration s_enumeration;

AudioStream::DriverList GetDriverNames(AudioBackend backend)
{
  return s_enumeration.driver_names ? s_enumeration.driver_names(backend) : AudioStream::GetDriverNames(backend);
}

AudioStream::DeviceList GetOutputDevices(AudioBackend backend, const char* driver, u32 sample_rate)
{
  return s_enumeration.output_devices ? s_enumeration.output_devices(backend, driver, sample_rate) :
                                        AudioStream::GetOutputDevices(backend, driver, sample_rate);
}

// The summary's figures are 64-bit: a hand-edited block size near 2^32 has its next power of two
// and its milliseconds beyond 32 bits.
u64 FramesToAlignedMS(u64 frames)
{
  // Rounds up to whole chunks, then the division truncates: 2048 frames stay 2048 and give 46 ms,
  // 100 frames become 128 and give 2 ms. Zero stays zero, which the summary takes as an unknown
  // latency.
  const u64 aligned = (frames + CHUNK_FRAMES - 1) / CHUNK_FRAMES * CHUNK_FRAMES;
  return aligned * 1000 / SUMMARY_SAMPLE_RATE;
}

// The expander works on whole powers of two; 0 stands for one frame.
u64 ExpansionBlockFrames(u32 block_size)
{
  // Doubles until the block fits: 3000 gives 4096, 2048 stays 2048. The counter must be 64-bit:
  // for a size above 2^31 a 32-bit one would wrap to 0 and the loop would not end.
  u64 frames = 1;
  while (frames < block_size)
    frames <<= 1;
  return frames;
}

// The block size as the audio layer reads it: unsigned, the default when absent or unreadable.
u32 ParseBlockSize(const std::string& text)
{
  // from_chars takes neither leading spaces nor a sign for an unsigned value, and reports overflow
  // as an error.
  u32 value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must be consumed, so "2048x", "-1" and "4294967296" all give the default, while
  // "0" is accepted as 0.
  return (ec == std::errc() && ptr == end && !text.empty()) ? value : DEFAULT_EXPAND_BLOCK_SIZE;
}

// Returns its argument with its own type, so an object can be created, named and assigned in one
// expression.
template<typename T>
T* Named(T* object, const char* name)
{
  object->setObjectName(QString::fromLatin1(name));
  return object;
}

// The slider has no value of its own yet: Qt clamps its initial 0 into the range, so a minimum of
// 15 starts at 15 until the caller or a binding sets it.
QSlider* NewSlider(QWidget* parent, const char* name, int minimum, int maximum, int tick_interval,
                   QSlider::TickPosition ticks)
{
  QSlider* slider = Named(new QSlider(Qt::Horizontal, parent), name);
  slider->setRange(minimum, maximum);
  slider->setTickPosition(ticks);
  slider->setTickInterval(tick_interval);
  return slider;
}

// The icon is looked up by name in the current icon theme.
QToolButton* NewToolButton(QWidget* parent, const char* name, const char* icon, const QString& tool_tip)
{
  QToolButton* button = Named(new QToolButton(parent), name);
  button->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
  button->setToolTip(tool_tip);
  return button;
}

// ---- The two tuning dialogs ----

// One slider row of a dialog: label text, slider range and tick interval, value label divisor.
struct DialogSlider
{
  const char* label_name;
  const char* label_text;
  const char* layout_name;
  const char* slider_name;
  int minimum;
  int maximum;
  // Qt's default is 1.
  int single_step; // 0: Qt's default
  // Qt's default is 10.
  int page_step;   // 0: Qt's default
  // With 0, Qt picks the spacing from the single and page steps.
  int tick_interval;
  // The label shows position divided by this: position 50 with divisor 100 reads "0.5". Rows with
  // a normalized binding must give that binding the same number as its range, or the label and the
  // stored value would disagree.
  float divisor;
};

// A modal dialog built row by row, meant to live on the stack of the click handler that runs it.
// For each slider the order is addSlider(), binding, showValue(); addButtons() comes last because
// rows appear in the order they are added. The widgets belong to the dialog and go with it.
class TuningDialog
{
public:
  // The dialog's parent follows the page's window; its texts translate in `context`.
  TuningDialog(QWidget* page, const char* context, int width, int height, const char* title, const char* text)
    : m_dialog(QtUtils::GetDialogParent(page)), m_context(context)
  {
    // The translation context doubles as the object name.
    m_dialog.setObjectName(QString::fromLatin1(context));
    m_dialog.resize(width, height);
    m_dialog.setWindowTitle(tr(title));
    // Giving the layout the dialog as parent installs it, so rows added later become children of
    // the dialog.
    m_form = Named(new QFormLayout(&m_dialog), "formLayout");

    QHBoxLayout* header = Named(new QHBoxLayout(), "horizontalLayout_5");
    const QMargins margins = header->contentsMargins();
    // Keeps the style's margins on three sides and sets only the gap below the header.
    header->setContentsMargins(margins.left(), margins.top(), margins.right(), 10);
    QLabel* icon = Named(new QLabel(&m_dialog), "icon");
    icon->setFixedSize(32, 32);
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    icon->setPixmap(QIcon::fromTheme(QStringLiteral("volume-up-line")).pixmap(32, 32));
    header->addWidget(icon);
    QLabel* label = Named(new QLabel(&m_dialog), "label_4");
    label->setTextFormat(Qt::RichText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    // Both texts go in through one arg() call, which substitutes in a single pass, so a percent
    // sign and digit inside the title could not be taken for a placeholder. The label is rich
    // text, so the translated strings are read as HTML.
    label->setText(QStringLiteral("<p><span style=\"font-weight:700;\">%1</span><br/>%2</p>").arg(tr(title), tr(text)));
    header->addWidget(label, 1);
    m_form->addRow(header);
  }

  // Gives the caller access to exec(); the object keeps ownership.
  QDialog& dialog() { return m_dialog; }

  // Looks the text up at run time in the dialog's own context rather than the page's. Strings
  // passed here are marked with QT_TRANSLATE_NOOP under the same context name, or their
  // translations would not be found.
  QString tr(const char* text) const { return QCoreApplication::translate(m_context, text); }

  // Creates the row but leaves the slider unbound and its value label empty; showValue() fills the
  // label once the binding has set the position.
  QSlider* addSlider(const DialogSlider& row)
  {
    QSlider* slider =
      NewSlider(&m_dialog, row.slider_name, row.minimum, row.maximum, row.tick_interval, QSlider::TicksBelow);
    // A zero step is skipped instead of passed on, which leaves Qt's default in force.
    if (row.single_step > 0)
      slider->setSingleStep(row.single_step);
    if (row.page_step > 0)
      slider->setPageStep(row.page_step);
    QHBoxLayout* layout = Named(new QHBoxLayout(), row.layout_name);
    layout->addWidget(slider);
    // The label's name is derived from the slider's, "blockSize" giving "blockSizeLabel". The
    // temporary string lives until the end of the statement, and by then the name has been copied.
    QLabel* value_label = Named(new QLabel(&m_dialog), (std::string(row.slider_name) + "Label").c_str());
    layout->addWidget(value_label);
    m_form->addRow(Named(new QLabel(tr(row.label_text), &m_dialog), row.label_name), layout);
    // Remembers the label and divisor so that showValue() needs only the slider.
    m_value_labels.push_back({slider, value_label, row.divisor});
    return slider;
  }

  // After the slider's binding: its label follows its value from here on.
  void showValue(QSlider* slider)
  {
    // Finds the row by its slider; a slider that did not come from addSlider() matches nothing and
    // the call has no effect.
    for (const ValueLabel& entry : m_value_labels)
    {
      if (entry.slider != slider)
        continue;
      // The entry is captured by value because adding further rows can reallocate the vector,
      // which would leave a reference dangling.
      const auto update = [entry]() {
        // Six significant digits hide float rounding: position 7 with divisor 100 shows "0.07".
        entry.label->setText(QString::number(static_cast<float>(entry.slider->value()) / entry.divisor, 'g', 6));
      };
      // The binding has already set the position, so no change signal will come for it and the
      // first text has to be written here.
      update();
      // With the label as context object, Qt drops the connection when the label is destroyed.
      QObject::connect(slider, &QSlider::valueChanged, entry.label, update);
    }
  }

  // Returned unbound; the caller ties it to its setting. Added without a label, the box spans both
  // columns of the form.
  QCheckBox* addCheckBox(const char* name, const char* text)
  {
    QCheckBox* box = Named(new QCheckBox(tr(text), &m_dialog), name);
    m_form->addRow(box);
    return box;
  }

  // Close accepts; Restore Defaults runs `restore`, ends the dialog and reopens it later through
  // `reopen`, once this one is gone.
  void addButtons(std::function<void()> restore, std::function<void()> reopen)
  {
    QDialogButtonBox* buttons =
      Named(new QDialogButtonBox(QDialogButtonBox::Close | QDialogButtonBox::RestoreDefaults, &m_dialog), "buttonBox");
    m_form->addRow(buttons);
    // Values are stored by the bindings as the controls move, so closing has nothing left to save
    // or undo.
    QObject::connect(buttons->button(QDialogButtonBox::Close), &QPushButton::clicked, &m_dialog, &QDialog::accept);
    QObject::connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, &m_dialog,
                     [this, restore = std::move(restore), reopen = std::move(reopen)]() {
                       // The defaults must be stored before the dialog is reopened, since the new
                       // one reads its positions from the settings. The reopen function is
                       // expected to queue its work: opening directly would nest a second dialog
                       // inside this click handler.
                       restore();
                       m_dialog.done(0);
                       reopen();
                     });
  }

private:
  // Plain pointers without ownership; slider and label are children of the dialog.
  struct ValueLabel
  {
    QSlider* slider;
    QLabel* label;
    float divisor;
  };

  QDialog m_dialog;
  // Kept as a pointer, not copied, so the context has to outlive the object; the callers pass
  // string literals.
  const char* m_context;
  QFormLayout* m_form;
  std::vector<ValueLabel> m_value_labels;
};

// QT_TRANSLATE_NOOP needs a literal, so the calls below repeat these names. A change here must be
// made there too.
constexpr const char* EXPANSION_CONTEXT = "AudioExpansionSettingsDialog";
constexpr const char* STRETCH_CONTEXT = "AudioStretchSettingsDialog";

} // namespace

// Replaces both functions at once; passing an empty function brings back the AudioStream query for
// it. Pages that already exist keep their lists until something makes them enumerate again.
void AudioSettingsWidget::SetEnumerationFunctions(DriverNamesFunction driver_names,
                                                  OutputDevicesFunction output_devices)
{
  s_enumeration = {std::move(driver_names), std::move(output_devices)};
}

// The order matters: build the controls, fill the fixed lists, bind, connect the handlers, then
// run the handlers once by hand for the state that was loaded before they were connected.
AudioSettingsWidget::AudioSettingsWidget(SettingsWindow* dialog, QWidget* parent) : QWidget(parent), m_dialog(dialog)
{
  setupUi();
  // Null for the global page, which the bindings and the reset functions treat differently from a
  // game's page.
  SettingsInterface* sif = dialog->gameSettingsInterface();
  if (sif && dialog->hasArcadeEntry())
  {
    // The configuration group is hidden, not left out: its controls are still filled, bound and
    // updated below, so no later code has to check for their absence.
    m_ui.groupBox->setVisible(false);
    m_ui.groupBox_2->setTitle(tr("Game Audio"));
  }

  // This list and the two after it are filled in enum order, so that an item's index equals its
  // enum value.
  for (u32 i = 0; i < static_cast<u32>(AudioBackend::Count); i++)
    m_ui.audioBackend->addItem(QString::fromUtf8(AudioStream::GetBackendDisplayName(static_cast<AudioBackend>(i))));
  for (u32 i = 0; i < static_cast<u32>(AudioExpansionMode::Count); i++)
  {
    m_ui.expansionMode->addItem(
      QString::fromUtf8(AudioStream::GetExpansionModeDisplayName(static_cast<AudioExpansionMode>(i))));
  }
  for (u32 i = 0; i < static_cast<u32>(AudioStretchMode::Count); i++)
  {
    m_ui.stretchMode->addItem(
      QString::fromUtf8(AudioStream::GetStretchModeDisplayName(static_cast<AudioStretchMode>(i))));
  }
  // The defaults given to these bindings are repeated in the getEffective...Value() calls further
  // down. If they differed, the controls and the summary would disagree whenever a key is absent.
  SWB::BindWidgetToEnumSetting(sif, m_ui.audioBackend, "Audio", "Backend", &AudioStream::ParseBackendName,
                               &AudioStream::GetBackendName, AudioBackend::Cubeb);
  SWB::BindWidgetToEnumSetting(sif, m_ui.expansionMode, "Audio", "ExpansionMode", &AudioStream::ParseExpansionMode,
                               &AudioStream::GetExpansionModeName, AudioExpansionMode::Disabled);
  SWB::BindWidgetToEnumSetting(sif, m_ui.stretchMode, "Audio", "StretchMode", &AudioStream::ParseStretchMode,
                               &AudioStream::GetStretchModeName, AudioStretchMode::LowLatency);
  SWB::BindWidgetToIntSetting(sif, m_ui.bufferMS, "Audio", "BufferMS", 50);
  SWB::BindWidgetToIntSetting(sif, m_ui.lowLatencyBufferMS, "Audio", "LowLatencyBufferMS", 10);
  SWB::BindWidgetToIntSetting(sif, m_ui.outputLatencyMS, "Audio", "OutputLatencyMS", 20);
  SWB::BindWidgetToBoolSetting(sif, m_ui.outputLatencyMinimal, "Audio", "OutputLatencyMinimal", false);

  // Qt calls slots in the order they were connected. These handlers read the setting and not the
  // widget, so they have to come after the bindings, or they would see the previous value.
  connect(m_ui.audioBackend, &QComboBox::currentIndexChanged, this, &AudioSettingsWidget::updateDriverNames);
  connect(m_ui.expansionMode, &QComboBox::currentIndexChanged, this, &AudioSettingsWidget::onExpansionModeChanged);
  connect(m_ui.expansionSettings, &QToolButton::clicked, this, &AudioSettingsWidget::onExpansionSettingsClicked);
  connect(m_ui.stretchMode, &QComboBox::currentIndexChanged, this, &AudioSettingsWidget::onStretchModeChanged);
  connect(m_ui.stretchSettings, &QToolButton::clicked, this, &AudioSettingsWidget::onStretchSettingsClicked);

  m_ui.expansionSettings->setEnabled(isExpansionEnabled());
  updateLatencyLabel();
  onStretchModeChanged();
  // Also fills the device list, which depends on the driver, and finishes with the latency
  // summary.
  updateDriverNames();

  // Connected after the slider bindings for the same reason: the summary reads the stored values.
  connect(m_ui.bufferMS, &QSlider::valueChanged, this, &AudioSettingsWidget::updateLatencyLabel);
  connect(m_ui.lowLatencyBufferMS, &QSlider::valueChanged, this, &AudioSettingsWidget::updateLatencyLabel);
  connect(m_ui.outputLatencyMS, &QSlider::valueChanged, this, &AudioSettingsWidget::updateLatencyLabel);
  SWB::ConnectCheckStateChanged(m_ui.outputLatencyMinimal, this,
                                [this](Qt::CheckState state) { onMinimalOutputLatencyChecked(state); });
  updateLatencyLabel();

  // Bound in the ordinary way on both kinds of page, unlike the volumes and mute below.
  SWB::BindWidgetAndLabelToIntSetting(sif, m_ui.arcadeCabinetGain, m_ui.arcadeCabinetGainLabel, tr(" dB"), "Audio",
                                      "ArcadeGainAdjustmentDB", 0);

  // On a game's page the volumes and mute are plain overrides, and the binding also looks after
  // the two percentage labels.
  if (sif)
  {
    SWB::BindWidgetAndLabelToIntSetting(sif, m_ui.volume, m_ui.volumeLabel, tr("%"), "Audio", "OutputVolume", 100);
    SWB::BindWidgetAndLabelToIntSetting(sif, m_ui.fastForwardVolume, m_ui.fastForwardVolumeLabel, tr("%"), "Audio",
                                        "FastForwardVolume", 100);
    SWB::BindWidgetToBoolSetting(sif, m_ui.muted, "Audio", "OutputMuted", false);
  }
  else
  {
    // These act on the running emulation at once, without a full settings application.
    m_ui.volume->setValue(m_dialog->getEffectiveIntValue("Audio", "OutputVolume", 100));
    // Set before the handlers are connected, so that loading the page neither writes the values
    // back nor sends them to the emulation thread.
    m_ui.fastForwardVolume->setValue(m_dialog->getEffectiveIntValue("Audio", "FastForwardVolume", 100));
    // With two states the handler receives either unchecked or checked, not the partial state.
    m_ui.muted->setTristate(false);
    m_ui.muted->setChecked(m_dialog->getEffectiveBoolValue("Audio", "OutputMuted", false));
    connect(m_ui.volume, &QSlider::valueChanged, this, &AudioSettingsWidget::onOutputVolumeChanged);
    connect(m_ui.fastForwardVolume, &QSlider::valueChanged, this, &AudioSettingsWidget::onFastForwardVolumeChanged);
    SWB::ConnectCheckStateChanged(m_ui.muted, this,
                                  [this](Qt::CheckState state) { onOutputMutedChanged(static_cast<int>(state)); });
    // The sliders were set before anything was connected to them, so their labels need this first
    // update.
    updateVolumeLabel();
  }

  connect(m_ui.resetVolume, &QToolButton::clicked, this, [this]() { resetVolume(false); });
  connect(m_ui.resetFastForwardVolume, &QToolButton::clicked, this, [this]() { resetVolume(true); });
  // Goes through the slider, whose binding stores the 0. On a game's page this selects 0 dB for
  // that game, whereas the volume buttons drop the override.
  connect(m_ui.resetArcadeCabinetGain, &QToolButton::clicked, this, [this]() { m_ui.arcadeCabinetGain->setValue(0); });

  // Needs every control to exist already, because help is registered per widget.
  addHelp();
}

AudioSettingsWidget::~AudioSettingsWidget() = default;

// Creates the controls and layouts without touching the settings. It has to run before anything
// else in the constructor, since the rest works through m_ui. Values set here are starting
// positions that the bindings or the loaded settings replace.
void AudioSettingsWidget::setupUi()
{
  setObjectName(QStringLiteral("AudioSettingsWidget"));
  resize(523, 504);
  QVBoxLayout* layout = Named(new QVBoxLayout(this), "verticalLayout");
  layout->setContentsMargins(0, 0, 0, 0);

  m_ui.groupBox = Named(new QGroupBox(tr("Configuration"), this), "groupBox");
  layout->addWidget(m_ui.groupBox);
  // Column 0 takes the captions and column 1 the controls; a row number passed to a helper must
  // match its caption's.
  QGridLayout* grid = Named(new QGridLayout(m_ui.groupBox), "gridLayout");
  QWidget* config = m_ui.groupBox;
  const auto add_label = [&](int row, const char* name, const QString& text) {
    grid->addWidget(Named(new QLabel(text, config), name), row, 0);
  };

  add_label(0, "label", tr("Backend:"));
  m_ui.audioBackend = Named(new QComboBox(config), "audioBackend");
  grid->addWidget(m_ui.audioBackend, 0, 1);
  add_label(1, "label_6", tr("Driver:"));
  m_ui.driver = Named(new QComboBox(config), "driver");
  grid->addWidget(m_ui.driver, 1, 1);
  add_label(2, "label_8", tr("Output Device:"));
  m_ui.outputDevice = Named(new QComboBox(config), "outputDevice");
  grid->addWidget(m_ui.outputDevice, 2, 1);

  // A mode's combo box with its settings button.
  const auto add_mode_row = [&](int row, const char* layout_name, const char* combo_name, const char* button_name,
                                const QString& tool_tip, QComboBox*& combo, QToolButton*& button) {
    // The combo box and button come back through the reference parameters, which point at the m_ui
    // members.
    QHBoxLayout* box = Named(new QHBoxLayout(), layout_name);
    combo = Named(new QComboBox(config), combo_name);
    box->addWidget(combo, 1);
    button = NewToolButton(config, button_name, "settings-3-line", tool_tip);
    box->addWidget(button);
    grid->addLayout(box, row, 1);
  };
  add_label(3, "label_9", tr("Expansion Mode:"));
  add_mode_row(3, "horizontalLayout_5", "expansionMode", "expansionSettings", tr("Expansion Settings"),
               m_ui.expansionMode, m_ui.expansionSettings);
  add_label(4, "label_7", tr("Stretch Mode:"));
  add_mode_row(4, "horizontalLayout_6", "stretchMode", "stretchSettings", tr("Stretch Settings"), m_ui.stretchMode,
               m_ui.stretchSettings);

  // A buffer slider (single step 1, page step 5) with its value label.
  const auto add_buffer_row = [&](int row, const char* layout_name, const char* slider_name, int minimum, int maximum,
                                  int tick_interval, int value, QSlider*& slider, QLabel*& value_label) {
    QHBoxLayout* box = Named(new QHBoxLayout(), layout_name);
    slider = NewSlider(config, slider_name, minimum, maximum, tick_interval, QSlider::TicksBothSides);
    slider->setPageStep(5);
    // Set after the range, as Qt would clamp it to the old one. Nothing is connected yet, so it is
    // not stored.
    slider->setValue(value);
    box->addWidget(slider, 1);
    // The label's text comes from updateLatencyLabel(), together with the summary.
    value_label = Named(new QLabel(config), (std::string(slider_name) + "Label").c_str());
    box->addWidget(value_label);
    grid->addLayout(box, row, 1);
  };
  add_label(5, "label_2", tr("Buffer Size:"));
  add_buffer_row(5, "horizontalLayout_4", "bufferMS", 15, 500, 20, 50, m_ui.bufferMS, m_ui.bufferMSLabel);
  add_label(6, "label_lowLatencyBuffer", tr("Low Latency Target:"));
  add_buffer_row(6, "horizontalLayout_lowLatency", "lowLatencyBufferMS", 5, 100, 5, 10, m_ui.lowLatencyBufferMS,
                 m_ui.lowLatencyBufferMSLabel);

  add_label(7, "label_5", tr("Output Latency:"));
  QHBoxLayout* output = Named(new QHBoxLayout(), "horizontalLayout_3");
  // Built by hand because this row also carries a check box. No start value is given, so the
  // slider stands at its minimum of 1 until it is bound.
  m_ui.outputLatencyMS = NewSlider(config, "outputLatencyMS", 1, 500, 20, QSlider::TicksBothSides);
  output->addWidget(m_ui.outputLatencyMS);
  m_ui.outputLatencyLabel = Named(new QLabel(config), "outputLatencyLabel");
  output->addWidget(m_ui.outputLatencyLabel);
  m_ui.outputLatencyMinimal = Named(new QCheckBox(tr("Minimal"), config), "outputLatencyMinimal");
  output->addWidget(m_ui.outputLatencyMinimal);
  grid->addLayout(output, 7, 1);

  // Row 8 held "WASAPI RAW Output": cubeb has no WASAPI here, and its key stays in the file untouched.

  m_ui.bufferingLabel = Named(new QLabel(config), "bufferingLabel");
  m_ui.bufferingLabel->setAlignment(Qt::AlignCenter);
  // Spans both columns, since the summary line has no caption.
  grid->addWidget(m_ui.bufferingLabel, 9, 0, 1, 2);

  m_ui.groupBox_2 = Named(new QGroupBox(tr("Controls"), this), "groupBox_2");
  layout->addWidget(m_ui.groupBox_2);
  QFormLayout* form = Named(new QFormLayout(m_ui.groupBox_2), "formLayout_2");
  QWidget* controls = m_ui.groupBox_2;
  const auto volume_label = [controls](const char* name, const QString& text) {
    QLabel* label = Named(new QLabel(text, controls), name);
    // A fixed width policy holds the label at its own size and leaves the spare room to the
    // slider.
    label->setSizePolicy(QSizePolicy::Fixed, label->sizePolicy().verticalPolicy());
    label->setAlignment(Qt::AlignCenter);
    return label;
  };

  // A slider with its value label and reset button.
  const auto add_control_row = [&](const char* label_name, const QString& label_text, const char* layout_name,
                                   QSlider* slider, QLabel* value_label, QToolButton* reset) {
    QHBoxLayout* box = Named(new QHBoxLayout(), layout_name);
    box->addWidget(slider);
    box->addWidget(value_label);
    box->addWidget(reset);
    form->addRow(Named(new QLabel(label_text, controls), label_name), box);
  };
  const auto volume_slider = [controls](const char* name) {
    // 100 is the default and the middle of the range, so the slider can also raise the volume, up
    // to 200%.
    QSlider* slider = NewSlider(controls, name, 0, 200, 10, QSlider::TicksBothSides);
    slider->setValue(100);
    return slider;
  };
  m_ui.volume = volume_slider("volume");
  m_ui.fastForwardVolume = volume_slider("fastForwardVolume");
  m_ui.volumeLabel = volume_label("volumeLabel", QStringLiteral("100%"));
  m_ui.resetVolume = NewToolButton(controls, "resetVolume", "refresh-line", tr("Reset Volume"));
  add_control_row("label_3", tr("Output Volume:"), "horizontalLayout", m_ui.volume, m_ui.volumeLabel,
                  m_ui.resetVolume);
  m_ui.fastForwardVolumeLabel = volume_label("fastForwardVolumeLabel", QStringLiteral("100%"));
  m_ui.resetFastForwardVolume =
    NewToolButton(controls, "resetFastForwardVolume", "refresh-line", tr("Reset Fast Forward Volume"));
  add_control_row("label_4", tr("Fast Forward Volume:"), "horizontalLayout_2", m_ui.fastForwardVolume,
                  m_ui.fastForwardVolumeLabel, m_ui.resetFastForwardVolume);

  // The range is uneven, 30 dB down but 12 dB up, so 0 does not lie in the middle. The help text
  // names the same limits.
  m_ui.arcadeCabinetGain = NewSlider(controls, "arcadeCabinetGain", -30, 12, 3, QSlider::TicksBothSides);
  m_ui.arcadeCabinetGain->setPageStep(3);
  m_ui.arcadeCabinetGain->setValue(0);
  m_ui.arcadeCabinetGainLabel = Named(new QLabel(QStringLiteral("0 dB"), controls), "arcadeCabinetGainLabel");
  m_ui.resetArcadeCabinetGain =
    NewToolButton(controls, "resetArcadeCabinetGain", "refresh-line", tr("Reset Arcade Gain"));
  add_control_row("label_arcadeCabinetGain", tr("Arcade Gain Adjustment:"), "horizontalLayout_arcadeCabinetGain",
                  m_ui.arcadeCabinetGain, m_ui.arcadeCabinetGainLabel, m_ui.resetArcadeCabinetGain);

  QGridLayout* mute = Named(new QGridLayout(), "gridLayout_2");
  m_ui.muted = Named(new QCheckBox(tr("Mute All Sound"), controls), "muted");
  mute->addWidget(m_ui.muted, 0, 0, 1, 2);
  form->addRow(mute);

  // Takes up the spare height so that both groups stay at the top. The layout owns the spacer.
  layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

// Each entry gives a widget its title, a recommended value and an explanation. The recommended
// values are plain text and do not follow the binding defaults if those change.
void AudioSettingsWidget::addHelp()
{
  m_dialog->addWidgetHelp(
    m_ui.audioBackend, tr("Audio Backend"), QStringLiteral("Cubeb"),
    tr("The audio backend determines how frames produced by the emulator are submitted to the host. Cubeb provides the "
       "lowest latency, if you encounter issues, try the SDL backend. The null backend disables all host audio "
       "output."));
  // The number is inserted through a placeholder, so translators handle only the unit and the text
  // can be shared with other values.
  m_dialog->addWidgetHelp(
    m_ui.lowLatencyBufferMS, tr("Low Latency Target"), tr("%1 ms").arg(10),
    tr("Sets the requested latency target for Low Latency mode. Vorlax automatically raises the effective buffer when "
       "the audio backend or game requires more headroom."));
  m_dialog->addWidgetHelp(
    m_ui.outputLatencyMS, tr("Output Latency"), tr("%1 ms").arg(20),
    tr("The buffer size determines the size of the chunks of audio which will be pulled by the host. Smaller values "
       "reduce the output latency, but may cause hitches if the emulation speed is inconsistent. Low Latency mode "
       "ignores this setting and automatically requests the selected backend/device minimum instead."));
  m_dialog->addWidgetHelp(m_ui.volume, tr("Output Volume"), QStringLiteral("100%"),
                          tr("Controls the volume of the audio played on the host."));
  m_dialog->addWidgetHelp(m_ui.fastForwardVolume, tr("Fast Forward Volume"), QStringLiteral("100%"),
                          tr("Controls the volume of the audio played on the host when fast forwarding."));
  m_dialog->addWidgetHelp(
    m_ui.arcadeCabinetGain, tr("Arcade Gain Adjustment"), tr("0 dB"),
    tr("Adjusts arcade playback level relative to Vorlax's cabinet-normalized default. 0 dB is the normal level; use "
       "-30 dB to +12 dB trim for quieter or louder playback. Boosted output remains protected by the zero-lookahead "
       "peak limiter."));
  m_dialog->addWidgetHelp(m_ui.resetArcadeCabinetGain, tr("Reset Arcade Gain"), tr("N/A"),
                          tr("Resets arcade gain adjustment back to 0 dB."));
  m_dialog->addWidgetHelp(m_ui.muted, tr("Mute All Sound"), tr("Unchecked"),
                          tr("Prevents the emulator from producing any audible sound."));
  m_dialog->addWidgetHelp(m_ui.expansionMode, tr("Expansion Mode"), tr("Disabled (Stereo)"),
                          tr("Determines how audio is expanded from stereo to surround for supported games. This "
                             "includes games that support Dolby Pro Logic/Pro Logic II."));
  m_dialog->addWidgetHelp(m_ui.expansionSettings, tr("Expansion Settings"), tr("N/A"),
                          tr("These settings fine-tune the behavior of the FreeSurround-based channel expander."));
  m_dialog->addWidgetHelp(m_ui.stretchMode, tr("Stretch Mode"), tr("Time Stretching"),
                          tr("When running outside of 100% speed, adjusts the tempo on audio instead of dropping "
                             "frames. Produces much nicer fast forward/slowdown audio at a small cost to performance."));
  m_dialog->addWidgetHelp(m_ui.stretchSettings, tr("Stretch Settings"), tr("N/A"),
                          tr("These settings fine-tune the behavior of the SoundTouch audio time stretcher when running "
                             "outside of 100% speed."));
  // Mirrors the two branches of resetVolume(): a game's page drops its override, the global page
  // goes to 100.
  const QString reset_text = m_dialog->gameSettingsInterface() ?
                               tr("Resets volume back to the global/inherited setting.") :
                               tr("Resets volume back to the default, i.e. full.");
  m_dialog->addWidgetHelp(m_ui.resetVolume, tr("Reset Volume"), tr("N/A"), reset_text);
  m_dialog->addWidgetHelp(m_ui.resetFastForwardVolume, tr("Reset Fast Forward Volume"), tr("N/A"), reset_text);
}

// Falls back to Cubeb twice: as the default when the key is absent, and again when the stored name
// is not a known backend.
AudioBackend AudioSettingsWidget::getEffectiveBackend() const
{
  return AudioStream::ParseBackendName(m_dialog->getEffectiveStringValue("Audio", "Backend", "Cubeb").c_str())
    .value_or(AudioBackend::Cubeb);
}

// An absent or unrecognised mode counts as low latency, in line with the default of the combo
// box's binding.
bool AudioSettingsWidget::isLowLatencyMode() const
{
  return AudioStream::ParseStretchMode(m_dialog->getEffectiveStringValue("Audio", "StretchMode", "LowLatency").c_str())
           .value_or(AudioStretchMode::LowLatency) == AudioStretchMode::LowLatency;
}

bool AudioSettingsWidget::isMinimalOutputLatency() const
{
  return m_dialog->getEffectiveBoolValue("Audio", "OutputLatencyMinimal", false);
}

// An unrecognised mode counts as disabled, so a bad value in the file adds no expansion time to
// the summary.
bool AudioSettingsWidget::isExpansionEnabled() const
{
  return AudioStream::ParseExpansionMode(
           m_dialog->getEffectiveStringValue("Audio", "ExpansionMode", "Disabled").c_str())
           .value_or(AudioExpansionMode::Disabled) != AudioExpansionMode::Disabled;
}

// Low latency mode disables both controls. Otherwise the check box is available, and ticking it
// disables the slider alone.
void AudioSettingsWidget::updateOutputLatencyEnabled()
{
  const bool low_latency = isLowLatencyMode();
  m_ui.outputLatencyMS->setEnabled(!low_latency && !isMinimalOutputLatency());
  m_ui.outputLatencyMinimal->setEnabled(!low_latency);
}

// The button follows the mode, and the summary gains or loses the expansion part.
void AudioSettingsWidget::onExpansionModeChanged()
{
  m_ui.expansionSettings->setEnabled(isExpansionEnabled());
  updateLatencyLabel();
}

void AudioSettingsWidget::onStretchModeChanged()
{
  // Kept as an optional: an unreadable mode compares unequal to None, so the settings button stays
  // enabled, which fits isLowLatencyMode() treating such a value as low latency.
  const std::optional<AudioStretchMode> mode =
    AudioStream::ParseStretchMode(m_dialog->getEffectiveStringValue("Audio", "StretchMode", "LowLatency").c_str());
  m_ui.stretchSettings->setEnabled(mode != AudioStretchMode::None);
  m_ui.lowLatencyBufferMS->setEnabled(isLowLatencyMode());
  updateOutputLatencyEnabled();
  updateLatencyLabel();
}

// The state passed in is ignored; both calls read the setting, which the check box's binding has
// stored by then.
void AudioSettingsWidget::onMinimalOutputLatencyChecked(Qt::CheckState)
{
  updateOutputLatencyEnabled();
  updateLatencyLabel();
}

// Refills the driver list for the current backend and then the device list, so a change of backend
// reaches both. Runs from the constructor and on each backend change.
void AudioSettingsWidget::updateDriverNames()
{
  const AudioBackend backend = getEffectiveBackend();

  const AudioStream::DriverList names = GetDriverNames(backend);
  // Dropping every connection also ends the previous binding.
  disconnect(m_ui.driver, nullptr, nullptr, nullptr);
  // Clearing and refilling a combo box changes its current index. With the old connections still
  // in place, that would store passing selections and enumerate devices again for them.
  m_ui.driver->clear();
  if (names.empty())
  {
    // The placeholder is not bound, so a driver stored for another backend stays in the settings.
    m_ui.driver->addItem(tr("Default"));
    m_ui.driver->setEnabled(false);
  }
  else
  {
    m_ui.driver->setEnabled(true);
    // The user sees the display name; the internal name travels as item data and is what gets
    // stored.
    for (const auto& [name, display_name] : names)
      m_ui.driver->addItem(QString::fromStdString(display_name), QString::fromStdString(name));
    // Bound after filling, because the binding must find the stored driver among the items. The
    // first driver serves as default.
    SWB::BindWidgetToStringSetting(m_dialog->gameSettingsInterface(), m_ui.driver, "Audio", "Driver",
                                   names.front().first);
    // Connected after the binding, so updateDeviceNames() reads the newly chosen driver.
    connect(m_ui.driver, &QComboBox::currentIndexChanged, this, &AudioSettingsWidget::updateDeviceNames);
  }
  // Needed in both cases: even a backend without drivers may have devices.
  updateDeviceNames();
}

// Rebuilds the device list for the current backend and driver and records the selected device's
// minimum latency for the summary. The order is that of the driver list: disconnect, clear, fill,
// bind, connect.
void AudioSettingsWidget::updateDeviceNames()
{
  const AudioBackend backend = getEffectiveBackend();
  const std::string driver = m_dialog->getEffectiveStringValue("Audio", "Driver", "");
  const std::string stored_device = m_dialog->getEffectiveStringValue("Audio", "OutputDevice", "");

  const AudioStream::DeviceList devices = GetOutputDevices(backend, driver.c_str(), SUMMARY_SAMPLE_RATE);
  disconnect(m_ui.outputDevice, nullptr, nullptr, nullptr);
  m_ui.outputDevice->clear();
  // Until a listed device matches the stored one the latency is unknown, and 0 stands for that.
  m_output_device_latency = 0;
  // Cubeb lists its default first; with nothing after it no device was found (none exists, or they
  // cannot be listed), which the list says. The stored device stays as it is.
  const bool none_found = (devices.size() == 1 && devices.front().name.empty());
  if (devices.empty() || none_found)
  {
    // Neither placeholder is bound, so showing it does not overwrite the stored device. The
    // latency stays 0.
    m_ui.outputDevice->addItem(none_found ? tr("No output devices found") : tr("Default"));
    m_ui.outputDevice->setEnabled(false);
  }
  else
  {
    m_ui.outputDevice->setEnabled(true);
    bool found = false;
    for (const AudioStream::DeviceInfo& device : devices)
    {
      m_ui.outputDevice->addItem(QString::fromStdString(device.display_name), QString::fromStdString(device.name));
      // Stored with the item so that a later change of selection can read it without enumerating
      // again. The item just added is the last one, hence count() - 1.
      m_ui.outputDevice->setItemData(m_ui.outputDevice->count() - 1, device.minimum_latency_frames,
                                     DEVICE_LATENCY_ROLE);
      // An empty stored name matches a default entry whose name is empty too.
      if (device.name == stored_device)
      {
        m_output_device_latency = device.minimum_latency_frames;
        found = true;
      }
    }
    // A stored device that is not present, such as an unplugged one, gets an entry of its own, so
    // the binding can still select it and the choice is kept. The entry carries no latency.
    if (!found)
    {
      const QString name = QString::fromStdString(stored_device);
      m_ui.outputDevice->addItem(tr("Unknown Device \"%1\"").arg(name), name);
    }
    SWB::BindWidgetToStringSetting(m_dialog->gameSettingsInterface(), m_ui.outputDevice, "Audio", "OutputDevice",
                                   devices.front().name);
    connect(m_ui.outputDevice, &QComboBox::currentIndexChanged, this, [this](int index) {
      // An item without that role, such as the unknown device, gives an invalid variant, which
      // converts to 0 and so to an unknown latency.
      m_output_device_latency = m_ui.outputDevice->itemData(index, DEVICE_LATENCY_ROLE).toUInt();
      updateLatencyLabel();
    });
  }
  // Has to come last, as it uses the latency found above.
  updateLatencyLabel();
}

// Rewrites the three value labels and the summary from the effective settings and the selected
// device's latency. With the defaults and a device minimum of 512 frames, low latency mode gives
// 10 + 11 = 21 ms. With time stretching and a 20 ms output setting it gives 50 + 20 = 70 ms, and
// expansion at block size 2048 adds 46.
void AudioSettingsWidget::updateLatencyLabel()
{
  const bool low_latency = isLowLatencyMode();
  const bool minimal = isMinimalOutputLatency();

  u64 expand_ms = 0;
  // Stays 0 only while expansion is off: even a block size of 0 becomes one frame, is rounded up
  // to 64 and gives 1 ms. The cases below can therefore take 0 to mean no expansion.
  if (isExpansionEnabled())
  {
    const u32 block_size = ParseBlockSize(m_dialog->getEffectiveStringValue("Audio", "ExpandBlockSize", "2048"));
    expand_ms = FramesToAlignedMS(ExpansionBlockFrames(block_size));
  }

  // Read from the settings and not the sliders, so a hand-edited value outside a slider's range is
  // reported as it is stored.
  const u32 buffer = static_cast<u32>(m_dialog->getEffectiveIntValue("Audio", "BufferMS", 50));
  const u32 target = static_cast<u32>(m_dialog->getEffectiveIntValue("Audio", "LowLatencyBufferMS", 10));
  // Either the low latency target or the buffer size counts, not both.
  const u64 shown_buffer = low_latency ? target : buffer;
  const QString title = low_latency ? tr("Configured Latency") : tr("Maximum Latency");
  const u32 configured_output = static_cast<u32>(m_dialog->getEffectiveIntValue("Audio", "OutputLatencyMS", 20));

  if (!low_latency && !minimal)
    m_ui.outputLatencyLabel->setText(tr("%1 ms").arg(configured_output));
  else
    m_ui.outputLatencyLabel->setText(low_latency ? tr("Automatic") : tr("N/A"));
  m_ui.bufferMSLabel->setText(tr("%1 ms").arg(buffer));
  m_ui.lowLatencyBufferMSLabel->setText(tr("%1 ms").arg(target));

  // When the device decides the latency, its reported minimum is converted; otherwise the
  // configured milliseconds are taken as they are. A result of 0 means unknown.
  const u64 output_ms = (low_latency || minimal) ? FramesToAlignedMS(m_output_device_latency) : configured_output;
  // The arg() overload that fills several placeholders in one pass takes strings, so the numbers
  // are converted first.
  const auto n = [](u64 value) { return QString::number(static_cast<qulonglong>(value)); };
  QString text;
  if (output_ms > 0 && expand_ms > 0)
  {
    text = tr("%1: %2 ms (%3 ms buffer + %4 ms expand + %5 ms output)")
             .arg(title, n(shown_buffer + expand_ms + output_ms), n(shown_buffer), n(expand_ms), n(output_ms));
  }
  else if (output_ms > 0)
  {
    text = tr("%1: %2 ms (%3 ms buffer + %4 ms output)")
             .arg(title, n(shown_buffer + output_ms), n(shown_buffer), n(output_ms));
  }
  else if (expand_ms > 0)
  {
    // The total still contains the buffer although the text names only the expansion: 10 ms of
    // buffer and 46 ms of expansion read as 56 ms.
    text = tr("%1: %2 ms (%3 ms expand, minimum output latency unknown)")
             .arg(title, n(shown_buffer + expand_ms), n(expand_ms));
  }
  else
  {
    text = tr("%1: %2 ms (minimum output latency unknown)").arg(title, n(shown_buffer));
  }
  m_ui.bufferingLabel->setText(text);
}

// Used by the global page; on a game's page the bindings maintain these labels.
void AudioSettingsWidget::updateVolumeLabel()
{
  m_ui.volumeLabel->setText(tr("%1%").arg(m_ui.volume->value()));
  m_ui.fastForwardVolumeLabel->setText(tr("%1%").arg(m_ui.fastForwardVolume->value()));
}

// Connected on the global page only. Stores the value in the base settings and hands it to the
// emulation thread, if there is one, so the change is heard without applying all settings.
void AudioSettingsWidget::onOutputVolumeChanged(int new_value)
{
  SWB::Internal::StoreBase([new_value](SettingsInterface& si) { si.SetIntValue("Audio", "OutputVolume", new_value); });
  // The call takes both volumes, normal first and fast forward second, so the unchanged one is
  // read from its slider.
  if (g_emu_thread)
    g_emu_thread->setAudioOutputVolume(new_value, m_ui.fastForwardVolume->value());
  updateVolumeLabel();
}

// The counterpart of onOutputVolumeChanged(), with the new value as the second argument.
void AudioSettingsWidget::onFastForwardVolumeChanged(int new_value)
{
  SWB::Internal::StoreBase(
    [new_value](SettingsInterface& si) { si.SetIntValue("Audio", "FastForwardVolume", new_value); });
  if (g_emu_thread)
    g_emu_thread->setAudioOutputVolume(m_ui.volume->value(), new_value);
  updateVolumeLabel();
}

void AudioSettingsWidget::onOutputMutedChanged(int new_state)
{
  // Qt's unchecked state is 0 and its checked state 2, so a test against 1 would not work.
  const bool muted = (new_state != 0);
  SWB::Internal::StoreBase([muted](SettingsInterface& si) { si.SetBoolValue("Audio", "OutputMuted", muted); });
  if (g_emu_thread)
    g_emu_thread->setAudioOutputMuted(muted);
}

// Serves both reset buttons. The global page returns to 100, while a game's page removes the
// override and shows the value that then applies.
void AudioSettingsWidget::resetVolume(bool fast_forward)
{
  QSlider* slider = fast_forward ? m_ui.fastForwardVolume : m_ui.volume;
  QLabel* label = fast_forward ? m_ui.fastForwardVolumeLabel : m_ui.volumeLabel;
  const char* key = fast_forward ? "FastForwardVolume" : "OutputVolume";
  if (!m_dialog->gameSettingsInterface())
  {
    // The change signal does the rest: storing, telling the emulation thread and updating the
    // label. If the slider is at 100 already, no signal is sent and nothing happens.
    slider->setValue(100);
    return;
  }

  // The override must go before the effective value is read, or the read would return the override
  // itself.
  m_dialog->removeSettingValue("Audio", key);
  const int value = m_dialog->getEffectiveIntValue("Audio", key, 100);
  // Without the block, moving the slider would make its binding store the inherited value as a new
  // override and so undo the removal.
  const bool was_blocked = slider->blockSignals(true);
  slider->setValue(value);
  // The binding's label update hangs on the blocked signal, so the text is written by hand.
  label->setText(QStringLiteral("%1%2").arg(value).arg(tr("%")));
  QFont font = label->font();
  // The value is no longer the game's own, so the label returns to normal weight.
  font.setWeight(QFont::Normal);
  label->setFont(font);
  // Restores the earlier state rather than unblocking outright, in case signals were blocked
  // before the call.
  slider->blockSignals(was_blocked);
}

// Builds the dialog anew on each click, so it shows the current settings. It also serves as the
// target of its own queued reopening after Restore Defaults.
void AudioSettingsWidget::onExpansionSettingsClicked()
{
  TuningDialog tuning(this, EXPANSION_CONTEXT, 614, 371, QT_TRANSLATE_NOOP("AudioExpansionSettingsDialog", "Audio Expansion Settings"),
                      QT_TRANSLATE_NOOP("AudioExpansionSettingsDialog",
                                        "These settings fine-tune the behavior of the FreeSurround-based channel "
                                        "expander."));
  SettingsInterface* sif = m_dialog->gameSettingsInterface();
  // The binder parameter is generic because each row passes a closure of a different type. The
  // binding goes between the two calls so that the label starts from the loaded value.
  const auto row = [&](const DialogSlider& spec, auto bind) {
    QSlider* slider = tuning.addSlider(spec);
    bind(slider);
    tuning.showValue(slider);
  };
  // Returns a binder for one key, so that each row below names its key and default in one place.
  const auto bind_int = [sif](const char* key, int default_value) {
    return [sif, key, default_value](QSlider* slider) {
      SWB::BindWidgetToIntSetting(sif, slider, "Audio", key, default_value);
    };
  };
  // For settings held as fractions but moved in whole slider steps. The range scales between the
  // two: Depth's default of 1.0 with range 10 belongs to position 10, which the label shows as 10
  // / 10 = 1.
  const auto bind_normalized = [sif](const char* key, float range, float default_value) {
    return [sif, key, range, default_value](QSlider* slider) {
      SWB::BindWidgetToNormalizedSetting(sif, slider, "Audio", key, range, default_value);
    };
  };

  // Steps of 16 allow sizes that are not powers of two. Such a size is stored as chosen, but the
  // summary counts the next power: 3008 is taken as 4096 frames, or 92 ms.
  row({"label_11", QT_TRANSLATE_NOOP("AudioExpansionSettingsDialog", "Block Size:"), "horizontalLayout_12",
       "blockSize", 0, 8192, 16, 128, 128, 1.0f},
      bind_int("ExpandBlockSize", static_cast<int>(DEFAULT_EXPAND_BLOCK_SIZE)));
  // A floating-point setting on a slider of whole numbers, so no divisor is needed.
  row({"label_6", QT_TRANSLATE_NOOP("AudioExpansionSettingsDialog", "Circular Wrap:"), "horizontalLayout_2",
       "circularWrap", 0, 360, 0, 0, 10, 1.0f},
      [sif](QSlider* slider) { SWB::BindWidgetToFloatSetting(sif, slider, "Audio", "ExpandCircularWrap", 90.0f); });
  // Positions -100 to 100 stand for -1 to 1 in steps of 0.01.
  row({"label_7", QT_TRANSLATE_NOOP("AudioExpansionSettingsDialog", "Shift:"), "horizontalLayout_3", "shift", -100,
       100, 0, 0, 5, 100.0f},
      bind_normalized("ExpandShift", 100.0f, 0.0f));
  // Positions 0 to 50 stand for 0 to 5 in steps of 0.1.
  row({"label_8", QT_TRANSLATE_NOOP("AudioExpansionSettingsDialog", "Depth:"), "horizontalLayout_4", "depth", 0, 50,
       0, 0, 2, 10.0f},
      bind_normalized("ExpandDepth", 10.0f, 1.0f));
  row({"label", QT_TRANSLATE_NOOP("AudioExpansionSettingsDialog", "Focus:"), "horizontalLayout_6", "focus", -100, 100,
       0, 0, 5, 100.0f},
      bind_normalized("ExpandFocus", 100.0f, 0.0f));
  row({"label_2", QT_TRANSLATE_NOOP("AudioExpansionSettingsDialog", "Center Image:"), "horizontalLayout_7",
       "centerImage", 0, 100, 0, 0, 5, 100.0f},
      bind_normalized("ExpandCenterImage", 100.0f, 1.0f));
  // Divisor 10 here, not 100 as for the center image: the range is 0 to 10.
  row({"label_3", QT_TRANSLATE_NOOP("AudioExpansionSettingsDialog", "Front Separation:"), "horizontalLayout_8",
       "frontSeparation", 0, 100, 0, 0, 5, 10.0f},
      bind_normalized("ExpandFrontSeparation", 10.0f, 1.0f));
  row({"label_5", QT_TRANSLATE_NOOP("AudioExpansionSettingsDialog", "Rear Separation:"), "horizontalLayout_9",
       "rearSeparation", 0, 100, 0, 0, 5, 10.0f},
      bind_normalized("ExpandRearSeparation", 10.0f, 1.0f));
  row({"label_9", QT_TRANSLATE_NOOP("AudioExpansionSettingsDialog", "Low Cutoff:"), "horizontalLayout_10",
       "lowCutoff", 0, 100, 0, 0, 5, 1.0f},
      bind_int("ExpandLowCutoff", 40));
  row({"label_10", QT_TRANSLATE_NOOP("AudioExpansionSettingsDialog", "High Cutoff:"), "horizontalLayout_11",
       "highCutoff", 0, 100, 0, 0, 5, 1.0f},
      bind_int("ExpandHighCutoff", 90));

  // The restore function repeats the keys and defaults of the ten rows above, so a new or changed
  // row needs its line here as well. Reopening is queued on the page, which outlives the dialog,
  // and not on the dialog itself.
  tuning.addButtons(
    [this]() {
      const bool global = !m_dialog->gameSettingsInterface();
      // A game's page passes no value in place of the default. Writing 2048, for example, would
      // pin the game to it even when the global setting is something else.
      const auto int_value = [global](int value) { return global ? std::optional<int>(value) : std::nullopt; };
      const auto float_value = [global](float value) { return global ? std::optional<float>(value) : std::nullopt; };
      m_dialog->setIntSettingValue("Audio", "ExpandBlockSize", int_value(static_cast<int>(DEFAULT_EXPAND_BLOCK_SIZE)));
      m_dialog->setFloatSettingValue("Audio", "ExpandCircularWrap", float_value(90.0f));
      m_dialog->setFloatSettingValue("Audio", "ExpandShift", float_value(0.0f));
      m_dialog->setFloatSettingValue("Audio", "ExpandDepth", float_value(1.0f));
      m_dialog->setFloatSettingValue("Audio", "ExpandFocus", float_value(0.0f));
      m_dialog->setFloatSettingValue("Audio", "ExpandCenterImage", float_value(1.0f));
      m_dialog->setFloatSettingValue("Audio", "ExpandFrontSeparation", float_value(1.0f));
      m_dialog->setFloatSettingValue("Audio", "ExpandRearSeparation", float_value(1.0f));
      m_dialog->setIntSettingValue("Audio", "ExpandLowCutoff", int_value(40));
      m_dialog->setIntSettingValue("Audio", "ExpandHighCutoff", int_value(90));
    },
    [this]() { QMetaObject::invokeMethod(this, &AudioSettingsWidget::onExpansionSettingsClicked, Qt::QueuedConnection); });

  // Blocks until the dialog is closed, by either button. The bindings store changes meanwhile, but
  // the summary is brought up to date only afterwards.
  tuning.dialog().exec();
  // The block size is part of the summary.
  updateLatencyLabel();
}

// Works like the expansion dialog, with whole milliseconds and two switches in place of scaled
// fractions.
void AudioSettingsWidget::onStretchSettingsClicked()
{
  TuningDialog tuning(this, STRETCH_CONTEXT, 501, 248,
                      QT_TRANSLATE_NOOP("AudioStretchSettingsDialog", "Audio Stretch Settings"),
                      QT_TRANSLATE_NOOP("AudioStretchSettingsDialog",
                                        "These settings fine-tune the behavior of the SoundTouch audio time stretcher "
                                        "when running outside of 100% speed."));
  SettingsInterface* sif = m_dialog->gameSettingsInterface();
  // All three sliders are integer settings with divisor 1, so the key and default are enough and
  // no binder closure is needed.
  const auto row = [&](const DialogSlider& spec, const char* key, int default_value) {
    QSlider* slider = tuning.addSlider(spec);
    SWB::BindWidgetToIntSetting(sif, slider, "Audio", key, default_value);
    tuning.showValue(slider);
  };
  // The range is applied before the binding, so a stored value outside 20 to 100 is shown at the
  // nearer end.
  row({"label_6", QT_TRANSLATE_NOOP("AudioStretchSettingsDialog", "Sequence Length:"), "horizontalLayout_2",
       "sequenceLength", 20, 100, 0, 0, 10, 1.0f},
      "StretchSequenceLengthMS", 30);
  row({"label_7", QT_TRANSLATE_NOOP("AudioStretchSettingsDialog", "Seekwindow Size:"), "horizontalLayout_3",
       "seekWindowSize", 10, 30, 0, 0, 2, 1.0f},
      "StretchSeekWindowMS", 20);
  row({"label_8", QT_TRANSLATE_NOOP("AudioStretchSettingsDialog", "Overlap:"), "horizontalLayout_4", "overlap", 5, 15,
       0, 0, 1, 1.0f},
      "StretchOverlapMS", 10);
  // Check boxes have no value label, so they are bound directly and skip the row helper.
  SWB::BindWidgetToBoolSetting(sif, tuning.addCheckBox("useQuickSeek", QT_TRANSLATE_NOOP("AudioStretchSettingsDialog", "Use Quickseek")),
                               "Audio", "StretchUseQuickSeek", false);
  SWB::BindWidgetToBoolSetting(
    sif, tuning.addCheckBox("useAAFilter", QT_TRANSLATE_NOOP("AudioStretchSettingsDialog", "Use Anti-Aliasing Filter")),
    "Audio", "StretchUseAAFilter", false);

  // Must list the same five keys and defaults as the rows above.
  tuning.addButtons(
    [this]() {
      const bool global = !m_dialog->gameSettingsInterface();
      const auto int_value = [global](int value) { return global ? std::optional<int>(value) : std::nullopt; };
      // As with the numbers: the global page stores false, a game's page passes no value and so
      // inherits.
      const std::optional<bool> off = global ? std::optional<bool>(false) : std::nullopt;
      m_dialog->setIntSettingValue("Audio", "StretchSequenceLengthMS", int_value(30));
      m_dialog->setIntSettingValue("Audio", "StretchSeekWindowMS", int_value(20));
      m_dialog->setIntSettingValue("Audio", "StretchOverlapMS", int_value(10));
      m_dialog->setBoolSettingValue("Audio", "StretchUseQuickSeek", off);
      m_dialog->setBoolSettingValue("Audio", "StretchUseAAFilter", off);
    },
    [this]() { QMetaObject::invokeMethod(this, &AudioSettingsWidget::onStretchSettingsClicked, Qt::QueuedConnection); });

  // None of these values enters the summary.
  tuning.dialog().exec();
}
