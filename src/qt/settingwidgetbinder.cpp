/*
 * Connects settings widgets to stored values in two modes, chosen by whether a per-game interface
 * is passed in. A binder reads the stored value, puts it in the widget, and only then connects the
 * change signal, so the initial fill is not written back. In global mode a change goes through
 * StoreBase, which writes under the settings lock and then commits, and StoreGlobal follows with a
 * request to the emulation thread. In per-game mode the slot edits the interface directly and then
 * calls SaveAndReloadGame. Combo boxes in that mode gain an extra first item, so their indices sit
 * one above the values they stand for. Folder settings follow a path of their own, with validation
 * and conversion between relative and absolute paths.
 */
#include "qt/settingwidgetbinder.h"
#include "qt/qtdialogs.h"
#include "qt/qtemuthread.h"
#include "qt/qthost_services.h"
#include "qt/qtutils.h"

#include "core/emu_folders.h"
#include "core/host.h"
#include "core/settings.h"

#include "common/assert.h"
#include "common/file_system.h"
#include "common/ini_settings_interface.h"
#include "common/path.h"
#include "common/settings_interface.h"

#include <QtCore/QDir>
#include <QtCore/QUrl>
#include <QtGui/QFont>
#include <QtWidgets/QMenu>

#include <algorithm>

namespace SettingWidgetBinder {
namespace {

// A value the settings record would not take (outside its key's range, or not understood) reads as none:
// the widget shows the default that is in use.
template<typename T, typename Getter>
std::optional<T> ReadTaken(const SettingsInterface& si, const std::string& section, const std::string& key,
                           Getter getter)
{
  T value{};
  // The getter runs first, so the record is asked about the key only once a value has been read.
  // Either failure gives no value, and callers then fall back with value_or.
  if (!getter(si, &value) || !Settings::IsStoredValueTaken(si, section.c_str(), key.c_str()))
    return std::nullopt;
  return value;
}

template<typename T, typename Getter>
std::optional<T> ReadBase(const std::string& section, const std::string& key, Getter getter)
{
  // The lock is held until the function returns, so the layer lookup, the read and the check on
  // the stored value all see the same state.
  const auto lock = Host::GetSettingsLock();
  const SettingsInterface* base = Host::Internal::GetBaseSettingsLayer();
  if (!base)
    return std::nullopt;
  return ReadTaken<T>(*base, section, key, getter);
}

} // namespace

std::optional<bool> Internal::ReadBaseBool(const std::string& section, const std::string& key)
{
  // The lambda holds references to the two strings. That is valid because ReadBase calls it before
  // returning and does not keep it.
  return ReadBase<bool>(section, key,
    [&](const SettingsInterface& si, bool* v) { return si.GetBoolValue(section.c_str(), key.c_str(), v); });
}

std::optional<int> Internal::ReadBaseInt(const std::string& section, const std::string& key)
{
  return ReadBase<s32>(section, key,
    [&](const SettingsInterface& si, s32* v) { return si.GetIntValue(section.c_str(), key.c_str(), v); });
}

std::optional<float> Internal::ReadBaseFloat(const std::string& section, const std::string& key)
{
  return ReadBase<float>(section, key,
    [&](const SettingsInterface& si, float* v) { return si.GetFloatValue(section.c_str(), key.c_str(), v); });
}

std::string Internal::ReadBaseString(const std::string& section, const std::string& key,
                                     const std::string& default_value)
{
  // Unlike the typed readers above, this one makes no IsStoredValueTaken check here, so callers
  // match the string against their items or names and handle a miss themselves.
  return Host::GetBaseStringSettingValue(section.c_str(), key.c_str(), default_value.c_str());
}

// Runs the caller's write on the base layer. The result tells StoreGlobal whether there was a
// layer to write to; without one, neither the commit nor the apply happens.
bool Internal::StoreBase(const std::function<void(SettingsInterface&)>& write)
{
  {
    // The inner scope releases the lock before the commit below. The write callback runs with the
    // lock held, so it should do no more than set or delete values.
    const auto lock = Host::GetSettingsLock();
    SettingsInterface* base = Host::Internal::GetBaseSettingsLayer();
    if (!base)
      return false;
    write(*base);
  }
  Host::CommitBaseSettingChanges();
  return true;
}

void Internal::StoreGlobal(const std::function<void(SettingsInterface&)>& write)
{
  // The order matters: the write and commit finish before the emulation thread is asked to apply.
  // With no emulation thread the value is still stored.
  if (StoreBase(write) && g_emu_thread)
    g_emu_thread->applySettings(false);
}

void Internal::StoreGlobalBool(const std::string& section, const std::string& key, bool value)
{
  StoreGlobal([&](SettingsInterface& si) { si.SetBoolValue(section.c_str(), key.c_str(), value); });
}

void Internal::StoreGlobalInt(const std::string& section, const std::string& key, int value)
{
  StoreGlobal([&](SettingsInterface& si) { si.SetIntValue(section.c_str(), key.c_str(), value); });
}

void Internal::StoreGlobalFloat(const std::string& section, const std::string& key, float value)
{
  StoreGlobal([&](SettingsInterface& si) { si.SetFloatValue(section.c_str(), key.c_str(), value); });
}

void Internal::StoreGlobalString(const std::string& section, const std::string& key, const std::string& value)
{
  StoreGlobal([&](SettingsInterface& si) {
    // Once the key is deleted, the next read falls back to the default passed to the binder, so
    // clearing a text field means going back to the default.
    if (value.empty())
      si.DeleteValue(section.c_str(), key.c_str());
    else
      si.SetStringValue(section.c_str(), key.c_str(), value.c_str());
  });
}

void Internal::SaveGame(SettingsInterface* sif, bool delete_if_empty)
{
  // Game and profile interfaces are always files of their own.
  INISettingsInterface* ini = dynamic_cast<INISettingsInterface*>(sif);
  // The cast gives null for an interface that is not INI-backed, and the assertion stops here
  // before that null reaches the save.
  AssertMsg(ini, "Per-game bindings edit an INI file");
  QtHost::SaveGameSettings(ini, delete_if_empty);
}

void Internal::SaveAndReloadGame(SettingsInterface* sif, bool delete_if_empty)
{
  // Saving comes before the reload request, so the file already holds the new value when the
  // reload is queued. The save happens even when there is no emulation thread.
  SaveGame(sif, delete_if_empty);
  if (g_emu_thread)
    g_emu_thread->reloadGameSettings(false);
}

std::optional<bool> Internal::ReadGameBool(SettingsInterface* sif, const std::string& section, const std::string& key)
{
  // This and the next three readers dereference the interface without a check, so callers must
  // have handled the null (global) case first. They take no settings lock.
  return sif->GetOptionalBoolValue(section.c_str(), key.c_str());
}

std::optional<int> Internal::ReadGameInt(SettingsInterface* sif, const std::string& section, const std::string& key)
{
  return sif->GetOptionalIntValue(section.c_str(), key.c_str());
}

std::optional<float> Internal::ReadGameFloat(SettingsInterface* sif, const std::string& section,
                                             const std::string& key)
{
  return sif->GetOptionalFloatValue(section.c_str(), key.c_str());
}

std::optional<std::string> Internal::ReadGameString(SettingsInterface* sif, const std::string& section,
                                                    const std::string& key)
{
  return sif->GetOptionalStringValue(section.c_str(), key.c_str());
}

void Internal::AttachResetMenu(QWidget* widget, std::function<void()> reset)
{
  // Qt emits customContextMenuRequested only under this policy; with the default one the slot
  // below would not run. It also replaces the menu a spin box would otherwise show.
  widget->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(widget, &QWidget::customContextMenuRequested, widget,
                   [widget, reset = std::move(reset)](const QPoint& pos) {
                     QMenu menu(widget);
                     // The menu lives on the stack and exec blocks until it closes, so the action
                     // and its connection last just as long as the menu is open.
                     QObject::connect(menu.addAction(QCoreApplication::translate("SettingWidgetBinder", "Reset")),
                                      &QAction::triggered, widget, reset);
                     // The signal gives the position in the widget's own coordinates, while exec
                     // expects screen coordinates.
                     menu.exec(widget->mapToGlobal(pos));
                   });
}

void Internal::UpdateNullState(QAbstractSpinBox* widget, bool is_null)
{
  const QString prefix = is_null ? QCoreApplication::translate("SettingWidgetBinder", "Default: ") : QString();
  // An empty style sheet removes the italics again. This replaces the whole style sheet of the
  // widget, so one set elsewhere on the same spin box would be lost.
  widget->setStyleSheet(is_null ? QStringLiteral("font-style: italic;") : QString());
  // The prefix setter is not part of QAbstractSpinBox, so the concrete type has to be found.
  // Another kind of spin box gets the italics only.
  if (QSpinBox* spin = qobject_cast<QSpinBox*>(widget))
    spin->setPrefix(prefix);
  else if (QDoubleSpinBox* dspin = qobject_cast<QDoubleSpinBox*>(widget))
    dspin->setPrefix(prefix);
}

int Internal::FindItemByData(const QComboBox* widget, const QString& value)
{
  const QAbstractItemModel* model = widget->model();
  // Rows are looked up below the combo's own root and in its model column, so this also works for
  // a combo that shows part of a larger model.
  const QModelIndex root = widget->rootModelIndex();
  const int column = widget->modelColumn();
  for (int i = 0; i < widget->count(); i++)
  {
    const QVariant data = model->data(model->index(i, column, root), Qt::UserRole);
    // The type is checked because a QVariant converts freely: an item whose data is the integer 3
    // would otherwise match the string "3".
    if (data.typeId() == QMetaType::QString && data.toString() == value)
      return i;
  }
  return -1;
}

QString Internal::GetItemString(const QComboBox* widget, int index)
{
  const QVariant data = widget->itemData(index, Qt::UserRole);
  // An item added without data yields an invalid variant, which is not a string, so its visible
  // text is used.
  return (data.typeId() == QMetaType::QString) ? data.toString() : widget->itemText(index);
}

void Internal::SelectItemByString(QComboBox* widget, const QString& value)
{
  const int index = FindItemByData(widget, value);
  // Data wins over text. When neither matches, a combo that is not editable keeps its current
  // selection.
  if (index >= 0)
    widget->setCurrentIndex(index);
  else
    widget->setCurrentText(value);
}

int Internal::CountNames(const char* const* names)
{
  // The null entry ends the count and is not part of it: { "A", "B", nullptr } gives 2. A table
  // without that entry would be read past its end.
  int count = 0;
  while (names[count])
    count++;
  return count;
}

int Internal::FindName(const char* const* names, const std::string& value)
{
  for (int i = 0; names[i]; i++)
  {
    // The comparison is exact and case-sensitive, and the first match wins. A miss returns -1,
    // which the enum binder turns into item 0 by adding one.
    if (value == names[i])
      return i;
  }
  return -1;
}

void AddUseGlobalComboBoxItem(QComboBox* widget, int global_index)
{
  // The text is taken before the insertion, while global_index still matches the item positions.
  // Afterwards item i sits at i + 1, so this must be called once per combo and before its signal
  // is connected.
  const QString global_text =
    (global_index >= 0 && global_index < widget->count()) ? widget->itemText(global_index) : QString();
  widget->insertItem(0, QCoreApplication::translate("SettingsDialog", "Use Global Setting [%1]").arg(global_text));
}

void MarkComboBoxIncompatible(QComboBox* widget, bool compatible)
{
  if (compatible)
    return;
  // Disconnecting has to come first. Clearing and refilling the combo changes its index, and a
  // per-game slot still connected would take the new index 0 as "use global" and delete the game's
  // key. The call drops every connection from this widget's signals, including those the page
  // made.
  QObject::disconnect(widget, nullptr, nullptr, nullptr);
  widget->clear();
  widget->addItem(QCoreApplication::translate("SettingWidgetBinder", "Incompatible with this game."));
  widget->setEnabled(false);
}

void MarkCheckBoxIncompatible(QCheckBox* widget, bool compatible)
{
  if (compatible)
    return;
  // As with the combo box, the connections go first; otherwise clearing a tick below would be
  // stored as false.
  QObject::disconnect(widget, nullptr, nullptr, nullptr);
  widget->setText(widget->text() + QCoreApplication::translate("SettingWidgetBinder", " [incompatible]"));
  widget->setCheckState(Qt::Unchecked);
  widget->setEnabled(false);
}

void BindWidgetToBoolSetting(SettingsInterface* sif, QCheckBox* widget, std::string section, std::string key,
                             bool default_value)
{
  if (!sif)
  {
    // The box is set before the connection is made, so showing the default for a missing key does
    // not write that default to the settings.
    widget->setChecked(Internal::ReadBaseBool(section, key).value_or(default_value));
    ConnectCheckStateChanged(widget, widget, [section = std::move(section), key = std::move(key)](Qt::CheckState state) {
      Internal::StoreGlobalBool(section, key, state == Qt::Checked);
    });
    return;
  }

  // The third state stands for "no value in the game's file". It must be enabled so the user can
  // also click back to it, which deletes the key.
  widget->setTristate(true);
  const std::optional<bool> value = Internal::ReadGameBool(sif, section, key);
  widget->setCheckState(value.has_value() ? (*value ? Qt::Checked : Qt::Unchecked) : Qt::PartiallyChecked);
  ConnectCheckStateChanged(widget, widget,
                           [sif, section = std::move(section), key = std::move(key)](Qt::CheckState state) {
                             if (state == Qt::PartiallyChecked)
                               sif->DeleteValue(section.c_str(), key.c_str());
                             else
                               sif->SetBoolValue(section.c_str(), key.c_str(), state == Qt::Checked);
                             Internal::SaveAndReloadGame(sif);
                           });
}

void BindWidgetToIntSetting(SettingsInterface* sif, QComboBox* widget, std::string section, std::string key,
                            int default_value)
{
  const int global_value = Internal::ReadBaseInt(section, key).value_or(default_value);
  if (!sif)
  {
    // Item positions are the stored values themselves, so the items must be in value order,
    // starting from 0.
    widget->setCurrentIndex(global_value);
    QObject::connect(widget, &QComboBox::currentIndexChanged, widget,
                     [widget, section = std::move(section), key = std::move(key)](int index) {
                       // A combo being cleared reports -1: there is no value to store.
                       if (index < 0 || index >= widget->count())
                         return;
                       Internal::StoreGlobalInt(section, key, index);
                     });
    return;
  }

  AddUseGlobalComboBoxItem(widget, global_value);
  const std::optional<int> value = Internal::ReadGameInt(sif, section, key);
  // Item 0 is "use global", so a stored 2 selects item 3, and the slot below turns item 3 back
  // into 2. A missing key selects item 0.
  widget->setCurrentIndex(value.has_value() ? (*value + 1) : 0);
  QObject::connect(widget, &QComboBox::currentIndexChanged, widget,
                   [widget, sif, section = std::move(section), key = std::move(key)](int index) {
                     if (index < 0 || index >= widget->count())
                       return;
                     if (index == 0)
                       sif->DeleteValue(section.c_str(), key.c_str());
                     else
                       sif->SetIntValue(section.c_str(), key.c_str(), index - 1);
                     Internal::SaveAndReloadGame(sif);
                   });
}

void BindWidgetToStringSetting(SettingsInterface* sif, QComboBox* widget, std::string section, std::string key,
                               std::string default_value)
{
  const QString global_value = QString::fromStdString(Internal::ReadBaseString(section, key, default_value));
  if (!sif)
  {
    // Selecting happens before connecting, so a stored value that matches no item stays in the
    // settings until the user picks something else.
    Internal::SelectItemByString(widget, global_value);
    QObject::connect(widget, &QComboBox::currentIndexChanged, widget,
                     [widget, section = std::move(section), key = std::move(key)](int index) {
                       // A cleared combo has no item: storing its empty text would delete the key.
                       if (index < 0)
                         return;
                       Internal::StoreGlobalString(section, key, Internal::GetItemString(widget, index).toStdString());
                     });
    return;
  }

  AddUseGlobalComboBoxItem(widget, Internal::FindItemByData(widget, global_value));
  // A game value that matches no item selects item 0 here, yet the key stays in the file until the
  // selection changes.
  SettingAccessor<QComboBox>::setNullableStringValue(widget, Internal::ReadGameString(sif, section, key));
  QObject::connect(widget, &QComboBox::currentIndexChanged, widget,
                   [widget, sif, section = std::move(section), key = std::move(key)](int index) {
                     if (index < 0)
                       return;
                     // The value is read back from the widget, whose current index is already the
                     // new one when this signal arrives. No value means item 0, so the key is
                     // deleted.
                     const std::optional<std::string> value = SettingAccessor<QComboBox>::getNullableStringValue(widget);
                     if (value.has_value())
                       sif->SetStringValue(section.c_str(), key.c_str(), value->c_str());
                     else
                       sif->DeleteValue(section.c_str(), key.c_str());
                     Internal::SaveAndReloadGame(sif);
                   });
}

void BindWidgetToStringSetting(SettingsInterface* sif, QLineEdit* widget, std::string section, std::string key,
                               std::string default_value)
{
  if (!sif)
  {
    widget->setText(QString::fromStdString(Internal::ReadBaseString(section, key, default_value)));
    // textChanged fires for each edit, so every typed character is stored, committed and applied,
    // not just the finished text.
    QObject::connect(widget, &QLineEdit::textChanged, widget,
                     [section = std::move(section), key = std::move(key)](const QString& text) {
                       Internal::StoreGlobalString(section, key, text.toStdString());
                     });
    return;
  }

  // Disabling blocks typing but not code: a later setText by the page would still emit textChanged
  // and be written to the game's file.
  widget->setEnabled(false);
  SettingAccessor<QLineEdit>::setNullableStringValue(widget, Internal::ReadGameString(sif, section, key));
  QObject::connect(widget, &QLineEdit::textChanged, widget,
                   [sif, section = std::move(section), key = std::move(key)](const QString& text) {
                     sif->SetStringValue(section.c_str(), key.c_str(), text.toUtf8().constData());
                     Internal::SaveAndReloadGame(sif);
                   });
}

void BindWidgetToEnumSetting(SettingsInterface* sif, QComboBox* widget, std::string section, std::string key,
                             const char* const* names, const char* default_value)
{
  // The slots keep the pointer to the table and this count, not a copy of the names, so the table
  // must live at least as long as the widget. Static arrays meet this.
  const int name_count = Internal::CountNames(names);
  const int global_index = Internal::FindName(names, Internal::ReadBaseString(section, key, default_value));
  if (!sif)
  {
    // An unknown stored name leaves the combo's selection as it was, and nothing is written until
    // the user changes it.
    if (global_index >= 0)
      widget->setCurrentIndex(global_index);
    QObject::connect(widget, &QComboBox::currentIndexChanged, widget,
                     [names, name_count, section = std::move(section), key = std::move(key)](int index) {
                       if (index < 0 || index >= name_count)
                         return;
                       // A name is stored as it is, the empty one included ("Native" theme).
                       const char* name = names[index];
                       Internal::StoreGlobal([&](SettingsInterface& si) {
                         si.SetStringValue(section.c_str(), key.c_str(), name);
                       });
                     });
    return;
  }

  AddUseGlobalComboBoxItem(widget, global_index);
  const std::optional<std::string> game_name = Internal::ReadGameString(sif, section, key);
  const int game_index = game_name.has_value() ? Internal::FindName(names, *game_name) : -1;
  // A missing or unknown name gives -1, and adding one makes that item 0, the global entry. The
  // name at position 2 selects item 3.
  widget->setCurrentIndex(game_index + 1);
  QObject::connect(widget, &QComboBox::currentIndexChanged, widget,
                   [names, name_count, sif, section = std::move(section), key = std::move(key)](int index) {
                     // The bound is one higher than in the global slot because of the extra first
                     // item: with 3 names, the indices 0 to 3 are valid and item 3 stores
                     // names[2].
                     if (index < 0 || index > name_count)
                       return;
                     if (index == 0)
                       sif->DeleteValue(section.c_str(), key.c_str());
                     else
                       sif->SetStringValue(section.c_str(), key.c_str(), names[index - 1]);
                     Internal::SaveAndReloadGame(sif);
                   });
}

void BindWidgetAndLabelToIntSetting(SettingsInterface* sif, QSlider* widget, QLabel* label,
                                    const QString& label_suffix, std::string section, std::string key,
                                    int default_value)
{
  // Left empty when there is no label; BindNullableNumber tests the function before each call.
  std::function<void(bool)> update_label;
  if (label)
  {
    // Both fonts are copied now, so the normal one can be restored after the label has been bold.
    // The label is held as a plain pointer and must outlive the slider's connection.
    const QFont normal_font = label->font();
    QFont bold_font = normal_font;
    bold_font.setWeight(QFont::Bold);
    // The widget shows the game's value, or the global one while it is null.
    update_label = [widget, label, label_suffix, normal_font, bold_font](bool game_value) {
      label->setText(QStringLiteral("%1%2").arg(widget->value()).arg(label_suffix));
      label->setFont(game_value ? bold_font : normal_font);
    };
  }
  // The callback runs once while binding and again after each store, including a reset. A slider
  // at 75 with the suffix "%" therefore reads "75%" from the start.
  Internal::BindNullableNumber(
    sif, widget, std::move(section), std::move(key), default_value, [](int value) { return value; },
    [](int value) { return value; }, std::move(update_label));
}

void BindWidgetToNormalizedSetting(SettingsInterface* sif, QSlider* widget, std::string section, std::string key,
                                   float range, float default_value)
{
  // With range 100, a stored 0.5 is shown at position 50, and moving to 75 stores 0.75. A stored
  // 0.505 is shown at 50 but keeps its exact value until the slider moves. The range must not be
  // zero, since it divides on the way back.
  Internal::BindNullableNumber(
    sif, widget, std::move(section), std::move(key), default_value,
    [range](float value) { return Internal::TruncateToInt(value * range); },
    [range](int position) { return static_cast<float>(position) / range; });
}

void BindSliderToNormalizedProfileSetting(SettingsInterface* sif, QSlider* widget, std::string section,
                                          std::string key, float default_value)
{
  if (!sif)
  {
    BindWidgetToNormalizedSetting(nullptr, widget, std::move(section), std::move(key), 100.0f, default_value);
    return;
  }

  // There is no null state here: a missing key shows default_value, not the global setting, and
  // each move writes a number. No reset menu is attached.
  widget->setValue(Internal::TruncateToInt(sif->GetFloatValue(section.c_str(), key.c_str(), default_value) * 100.0f));
  QObject::connect(widget, &QSlider::valueChanged, widget,
                   [sif, section = std::move(section), key = std::move(key)](int position) {
                     sif->SetFloatValue(section.c_str(), key.c_str(), static_cast<float>(position) / 100.0f);
                     // Passing false keeps the file even if it is empty, unlike the other per-game
                     // bindings in this namespace, which use the default.
                     Internal::SaveAndReloadGame(sif, false);
                   });
}

// --- Folders -------------------------------------------------------------------------------------

namespace {

// Holds what the folder slots need. Each slot keeps its own copy, so the struct is never changed
// after it is built and its methods are const. The widget is not owned; it is also the context of
// the connections, so they end before the pointer goes stale.
struct FolderBinding
{
  QLineEdit* widget;
  QString browse_caption;
  std::string section;
  std::string key;
  std::string default_value;
  bool use_relative;

  void ShowStoredValue() const
  {
    std::string value = Host::GetBaseStringSettingValue(section.c_str(), key.c_str(), default_value.c_str());
    // An empty stored value counts as missing. A relative one is resolved against the data folder:
    // with the root /data/app, "covers" is shown as /data/app/covers.
    if (value.empty())
      value = default_value;
    else if (use_relative && !Path::IsAbsolute(value))
      value = Path::Canonicalize(Path::Combine(EmuFolders::DataRoot, value));
    // setText does not emit editingFinished, so showing the value does not lead back into Apply.
    widget->setText(QString::fromStdString(value));
  }

  // Inside the data folder or beside it: relative; sharing nothing with it below "/": absolute.
  std::string MakeStoredValue(const std::string& path) const
  {
    // A path that was typed as relative is stored unchanged, and ShowStoredValue later resolves it
    // against the data folder.
    if (!use_relative || !Path::IsAbsolute(path))
      return path;
    const std::string canonical = Path::Canonicalize(path);
    const std::vector<std::string_view> path_parts = Path::SplitNativePath(canonical);
    const std::vector<std::string_view> root_parts = Path::SplitNativePath(EmuFolders::DataRoot);
    // With the root /home/me/app, the path /home/me/games shares the first component and becomes
    // ../games. Without a common start no relative form is made and the absolute path is kept.
    if (path_parts.empty() || root_parts.empty() || path_parts[0] != root_parts[0])
      return canonical;
    // The data folder itself: an empty value would read back as the default folder.
    const std::string relative = Path::MakeRelative(canonical, EmuFolders::DataRoot);
    // The "." resolves back to the data folder itself when ShowStoredValue combines it with the
    // root.
    return relative.empty() ? std::string(".") : relative;
  }

  // Shared end of a typed edit, Browse and Reset: it checks the text in the widget, then stores
  // it. Each rejected case puts the stored path back, so the field does not keep showing a value
  // that was not accepted.
  void Apply() const
  {
    QWidget* parent = QtUtils::GetDialogParent(widget);
    const std::string path = widget->text().toStdString();
    if (path.empty())
    {
      QtDialogs::Critical(parent, QCoreApplication::translate("SettingWidgetBinder", "Error"),
                          QCoreApplication::translate("SettingWidgetBinder", "Folder path cannot be empty."));
      ShowStoredValue();
      return;
    }

    // The question appears only for a folder that does not exist. Any answer other than Yes,
    // closing the dialog included, leaves the setting untouched.
    if (!FileSystem::DirectoryExists(path.c_str()) &&
        QtDialogs::Question(parent, QCoreApplication::translate("SettingWidgetBinder", "Confirm Folder"),
                            QCoreApplication::translate("SettingWidgetBinder",
                                                        "The chosen directory does not currently exist:\n\n%1\n\nDo "
                                                        "you want to create this directory?")
                              .arg(QString::fromStdString(path)),
                            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    {
      ShowStoredValue();
      return;
    }

    const std::string stored = MakeStoredValue(path);
    {
      // The lock covers just the write and is released before the commit and the folder update.
      // The dialogs above run without it, so an open question does not hold up other users of the
      // settings.
      const auto lock = Host::GetSettingsLock();
      if (SettingsInterface* base = Host::Internal::GetBaseSettingsLayer())
        base->SetStringValue(section.c_str(), key.c_str(), stored.c_str());
    }
    Host::CommitBaseSettingChanges();
    if (g_emu_thread)
      g_emu_thread->updateEmuFolders();
  }

  void Browse() const
  {
    const QString dir = QDir::toNativeSeparators(
      QtDialogs::GetExistingDirectory(QtUtils::GetDialogParent(widget), browse_caption, QString()));
    // A cancelled dialog returns an empty string. Passing that on would make Apply report an empty
    // path as an error.
    if (dir.isEmpty())
      return;
    widget->setText(dir);
    // Setting the text from code does not emit editingFinished, so Apply has to be called
    // directly. Reset does the same.
    Apply();
  }

  void Open() const
  {
    const QString text = widget->text();
    if (!text.isEmpty())
      QtUtils::OpenURL(QtUtils::GetDialogParent(widget), QUrl::fromLocalFile(text));
  }

  void Reset() const
  {
    // The default is stored as an explicit value through the usual checks; the key is not deleted.
    widget->setText(QString::fromStdString(default_value));
    Apply();
  }
};

} // namespace

void BindWidgetToFolderSetting(SettingsInterface* sif, QLineEdit* widget, QAbstractButton* browse_button,
                               QString browse_caption, QAbstractButton* open_button, QAbstractButton* reset_button,
                               std::string section, std::string key, std::string default_value, bool use_relative)
{
  const FolderBinding binding{widget,          std::move(browse_caption), std::move(section), std::move(key),
                              std::move(default_value), use_relative};
  // Runs in both modes, so a per-game page shows the base layer's folder, not a value from the
  // game's file.
  binding.ShowStoredValue();

  if (sif)
  {
    widget->setEnabled(false);
    if (browse_button)
      browse_button->setEnabled(false);
    if (reset_button)
      reset_button->setEnabled(false);
    return;
  }

  // The buttons are optional, and a null one is skipped. Each lambda copies the binding because
  // the local one is gone once this function returns.
  if (browse_button)
    QObject::connect(browse_button, &QAbstractButton::clicked, widget, [binding]() { binding.Browse(); });
  if (open_button)
    QObject::connect(open_button, &QAbstractButton::clicked, widget, [binding]() { binding.Open(); });
  if (reset_button)
    QObject::connect(reset_button, &QAbstractButton::clicked, widget, [binding]() { binding.Reset(); });
  // editingFinished fires on Enter or when the field loses focus, so a half-typed path is not
  // checked or stored after each character.
  QObject::connect(widget, &QLineEdit::editingFinished, widget, [binding]() { binding.Apply(); });
}

} // namespace SettingWidgetBinder
