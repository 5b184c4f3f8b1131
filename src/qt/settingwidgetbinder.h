// Binds one widget of a settings page to one (section, key) setting. With no per-game interface
// the widget edits the base layer ("settings.ini"): a change is stored under the settings lock,
// the file save is scheduled and the emulation thread applies it. With a game's interface the
// widget edits that file, which is saved at once, and shows when the global value applies (a
// partially checked box, combo item 0, or a null numeric widget showing the global value).
//
// A binding is only the widget's signal connections; it ends with the widget. The binder
// connects before the page does, so a page's own slot reads the value just written.
#pragma once

#include "common/settings_interface.h"
#include "common/types.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QVariant>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

class SettingsInterface;

namespace SettingWidgetBinder {

// Qt 6.4 has no QCheckBox::checkStateChanged (6.7): every page connects a check box's state
// through this.
template<typename Func>
QMetaObject::Connection ConnectCheckStateChanged(QCheckBox* box, const QObject* context, Func&& func)
{
  return QObject::connect(box, &QCheckBox::stateChanged, context,
                          [func = std::forward<Func>(func)](int state) { func(static_cast<Qt::CheckState>(state)); });
}

inline constexpr const char* IS_NULLABLE_PROPERTY = "SettingWidgetBinder_isNullable";
inline constexpr const char* GLOBAL_VALUE_PROPERTY = "SettingWidgetBinder_globalValue";
inline constexpr const char* IS_NULL_PROPERTY = "SettingWidgetBinder_isNull";

namespace Internal {

// The base layer's value, read under the settings lock; no value when absent or unparsable.
std::optional<bool> ReadBaseBool(const std::string& section, const std::string& key);
std::optional<int> ReadBaseInt(const std::string& section, const std::string& key);
std::optional<float> ReadBaseFloat(const std::string& section, const std::string& key);
std::string ReadBaseString(const std::string& section, const std::string& key, const std::string& default_value);

// The global write path: the write under the settings lock, then the commit and the queued apply.
void StoreGlobal(const std::function<void(SettingsInterface&)>& write);
// The write under the settings lock and the base layer's commit, without applying; false when
// there is no base layer.
bool StoreBase(const std::function<void(SettingsInterface&)>& write);
void StoreGlobalBool(const std::string& section, const std::string& key, bool value);
void StoreGlobalInt(const std::string& section, const std::string& key, int value);
void StoreGlobalFloat(const std::string& section, const std::string& key, float value);
// An empty value deletes the key.
void StoreGlobalString(const std::string& section, const std::string& key, const std::string& value);

// The per-game write path, after the interface was written: save (deleting an empty file) and
// the queued game-settings reload.
void SaveAndReloadGame(SettingsInterface* sif, bool delete_if_empty = true);
// The save alone.
void SaveGame(SettingsInterface* sif, bool delete_if_empty = true);

// The game's value converted by `convert`; no value when absent or unparsable.
std::optional<bool> ReadGameBool(SettingsInterface* sif, const std::string& section, const std::string& key);
std::optional<int> ReadGameInt(SettingsInterface* sif, const std::string& section, const std::string& key);
std::optional<float> ReadGameFloat(SettingsInterface* sif, const std::string& section, const std::string& key);
std::optional<std::string> ReadGameString(SettingsInterface* sif, const std::string& section, const std::string& key);

// Attaches the per-game "Reset" context menu when the widget is marked nullable.
void AttachResetMenu(QWidget* widget, std::function<void()> reset);

// Spin box null styling: italics and the "Default: " prefix, or neither.
void UpdateNullState(QAbstractSpinBox* widget, bool is_null);

// Toward zero, as the slider scales want.
inline int TruncateToInt(float value)
{
  return static_cast<int>(std::trunc(value));
}

// Combo index of the item whose data (Qt::UserRole) is `value`, exactly; -1 when none.
int FindItemByData(const QComboBox* widget, const QString& value);
// The string a combo item stands for: its string data, else its text.
QString GetItemString(const QComboBox* widget, int index);
// Selects the item whose data is `value`, else (through setCurrentText) the one with that text.
void SelectItemByString(QComboBox* widget, const QString& value);
int CountNames(const char* const* names);
int FindName(const char* const* names, const std::string& value);

} // namespace Internal

// What each kind of widget offers the bindings.
template<typename T>
struct SettingAccessor;

template<>
struct SettingAccessor<QSlider>
{
  using Signal = void (QSlider::*)(int);
  static constexpr Signal VALUE_CHANGED = &QSlider::valueChanged;
  static constexpr bool HAS_NULL_STYLING = false;
  static int getIntValue(const QSlider* widget) { return widget->value(); }
  static void setIntValue(QSlider* widget, int value) { widget->setValue(value); }
  static float getFloatValue(const QSlider* widget) { return static_cast<float>(widget->value()); }
  static void setFloatValue(QSlider* widget, float value) { widget->setValue(Internal::TruncateToInt(value)); }
  static void setNullableIntValue(QSlider* widget, std::optional<int> value)
  {
    widget->setProperty(IS_NULL_PROPERTY, !value.has_value());
    widget->setValue(value.value_or(widget->property(GLOBAL_VALUE_PROPERTY).toInt()));
  }
  static void setNullableFloatValue(QSlider* widget, std::optional<float> value)
  {
    widget->setProperty(IS_NULL_PROPERTY, !value.has_value());
    setFloatValue(widget, value.value_or(widget->property(GLOBAL_VALUE_PROPERTY).toFloat()));
  }
};

template<>
struct SettingAccessor<QSpinBox>
{
  using Signal = void (QSpinBox::*)(int);
  static constexpr Signal VALUE_CHANGED = &QSpinBox::valueChanged;
  static constexpr bool HAS_NULL_STYLING = true;
  static int getIntValue(const QSpinBox* widget) { return widget->value(); }
  static void setIntValue(QSpinBox* widget, int value) { widget->setValue(value); }
  static void updateNullState(QSpinBox* widget, bool is_null) { Internal::UpdateNullState(widget, is_null); }
  static void setNullableIntValue(QSpinBox* widget, std::optional<int> value)
  {
    widget->setProperty(IS_NULL_PROPERTY, !value.has_value());
    widget->setValue(value.value_or(widget->property(GLOBAL_VALUE_PROPERTY).toInt()));
    updateNullState(widget, !value.has_value());
  }
};

template<>
struct SettingAccessor<QDoubleSpinBox>
{
  using Signal = void (QDoubleSpinBox::*)(double);
  static constexpr Signal VALUE_CHANGED = &QDoubleSpinBox::valueChanged;
  static constexpr bool HAS_NULL_STYLING = true;
  static float getFloatValue(const QDoubleSpinBox* widget) { return static_cast<float>(widget->value()); }
  static void setFloatValue(QDoubleSpinBox* widget, float value) { widget->setValue(static_cast<double>(value)); }
  static void updateNullState(QDoubleSpinBox* widget, bool is_null) { Internal::UpdateNullState(widget, is_null); }
  static void setNullableFloatValue(QDoubleSpinBox* widget, std::optional<float> value)
  {
    widget->setProperty(IS_NULL_PROPERTY, !value.has_value());
    setFloatValue(widget, value.value_or(widget->property(GLOBAL_VALUE_PROPERTY).toFloat()));
    updateNullState(widget, !value.has_value());
  }
};

template<>
struct SettingAccessor<QComboBox>
{
  static void setNullableStringValue(QComboBox* widget, const std::optional<std::string>& value)
  {
    if (!value.has_value())
    {
      widget->setCurrentIndex(0);
      return;
    }
    const QString text = QString::fromStdString(*value);
    int index = Internal::FindItemByData(widget, text);
    if (index < 0)
      index = widget->findText(text);
    widget->setCurrentIndex(std::max(index, 0));
  }
  // No value for item 0 (use global); an empty string is a value.
  static std::optional<std::string> getNullableStringValue(const QComboBox* widget)
  {
    const int index = widget->currentIndex();
    if (index == 0)
      return std::nullopt;
    return Internal::GetItemString(widget, index).toStdString();
  }
};

template<>
struct SettingAccessor<QLineEdit>
{
  static void setNullableStringValue(QLineEdit* widget, const std::optional<std::string>& value)
  {
    widget->setText(QString::fromStdString(value.value_or(std::string())));
  }
};

// Item 0 "Use Global Setting [%1]", %1 the text of item `global_index` (empty when out of range).
void AddUseGlobalComboBoxItem(QComboBox* widget, int global_index);

// A page calls these after binding when the running game cannot use the option: the binding
// ends (its connections go) and nothing is written.
void MarkComboBoxIncompatible(QComboBox* widget, bool compatible);
void MarkCheckBoxIncompatible(QCheckBox* widget, bool compatible);

void BindWidgetToBoolSetting(SettingsInterface* sif, QCheckBox* widget, std::string section, std::string key,
                             bool default_value);

// A combo box whose item i stands for value i.
void BindWidgetToIntSetting(SettingsInterface* sif, QComboBox* widget, std::string section, std::string key,
                            int default_value);

// The stored text of a combo item is its string data, else its text. A global empty value deletes
// the key.
void BindWidgetToStringSetting(SettingsInterface* sif, QComboBox* widget, std::string section, std::string key,
                               std::string default_value = std::string());
// Per game the line edit is disabled and shows the game's value only.
void BindWidgetToStringSetting(SettingsInterface* sif, QLineEdit* widget, std::string section, std::string key,
                               std::string default_value = std::string());

// Item i stands for names[i]; `names` ends with a null entry.
void BindWidgetToEnumSetting(SettingsInterface* sif, QComboBox* widget, std::string section, std::string key,
                             const char* const* names, const char* default_value);

// `label` shows the value followed by the suffix, bold while the game has its own value. A null
// label binds the slider alone.
void BindWidgetAndLabelToIntSetting(SettingsInterface* sif, QSlider* widget, QLabel* label,
                                    const QString& label_suffix, std::string section, std::string key,
                                    int default_value);

// The slider's position stands for value x range, truncated toward zero.
void BindWidgetToNormalizedSetting(SettingsInterface* sif, QSlider* widget, std::string section, std::string key,
                                   float range, float default_value);

// Writes the interface it is given (null: the base layer, as the normalized binding with range
// 100); saved without ever deleting the file.
void BindSliderToNormalizedProfileSetting(SettingsInterface* sif, QSlider* widget, std::string section,
                                          std::string key, float default_value);

// A folder of the base layer, stored relative to the data folder when it lies inside it or
// shares a leading component with it, else absolute; shown absolute. Per game all read-only.
void BindWidgetToFolderSetting(SettingsInterface* sif, QLineEdit* widget, QAbstractButton* browse_button,
                               QString browse_caption, QAbstractButton* open_button, QAbstractButton* reset_button,
                               std::string section, std::string key, std::string default_value,
                               bool use_relative = true);

namespace Internal {

// The nullable numeric bindings. `to_widget` scales a stored value to the widget's, `from_widget`
// reads the widget into the stored value; `after_store` runs after each per-game store with
// whether the game now has a value (the label binding updates its label there).
template<typename WidgetType, typename StoredType, typename ToWidget, typename FromWidget>
void BindNullableNumber(SettingsInterface* sif, WidgetType* widget, std::string section, std::string key,
                        StoredType default_value, ToWidget to_widget, FromWidget from_widget,
                        std::function<void(bool)> after_store = {})
{
  using Accessor = SettingAccessor<WidgetType>;
  using WidgetValue = decltype(to_widget(default_value));
  constexpr bool is_int = std::is_same_v<StoredType, int>;

  const auto read_base = [&]() {
    if constexpr (is_int)
      return ReadBaseInt(section, key);
    else
      return ReadBaseFloat(section, key);
  };
  const WidgetValue global_value = to_widget(read_base().value_or(default_value));

  const auto set_widget = [widget](std::optional<WidgetValue> value) {
    if constexpr (std::is_same_v<WidgetValue, int>)
      Accessor::setNullableIntValue(widget, value);
    else
      Accessor::setNullableFloatValue(widget, value);
  };
  const auto read_widget = [widget]() {
    if constexpr (std::is_same_v<WidgetValue, int>)
      return Accessor::getIntValue(widget);
    else
      return Accessor::getFloatValue(widget);
  };

  if (!sif)
  {
    if constexpr (std::is_same_v<WidgetValue, int>)
      Accessor::setIntValue(widget, global_value);
    else
      Accessor::setFloatValue(widget, global_value);
    if (after_store)
      after_store(false);
    QObject::connect(widget, Accessor::VALUE_CHANGED, widget,
                     [widget, section, key, from_widget, read_widget, after_store](auto) {
                       const StoredType value = from_widget(read_widget());
                       if constexpr (is_int)
                         StoreGlobalInt(section, key, value);
                       else
                         StoreGlobalFloat(section, key, value);
                       if (after_store)
                         after_store(false);
                     });
    return;
  }

  widget->setProperty(IS_NULLABLE_PROPERTY, true);
  widget->setProperty(GLOBAL_VALUE_PROPERTY, QVariant::fromValue(global_value));
  std::optional<StoredType> game_value;
  if constexpr (is_int)
    game_value = ReadGameInt(sif, section, key);
  else
    game_value = ReadGameFloat(sif, section, key);
  set_widget(game_value.has_value() ? std::optional<WidgetValue>(to_widget(*game_value)) : std::nullopt);
  if (after_store)
    after_store(game_value.has_value());

  // The store that a change and "Reset" share: a null widget deletes the key.
  const auto store = [sif, widget, section, key, from_widget, read_widget, after_store]() {
    const bool is_null = widget->property(IS_NULL_PROPERTY).toBool();
    if (is_null)
      sif->DeleteValue(section.c_str(), key.c_str());
    else if constexpr (is_int)
      sif->SetIntValue(section.c_str(), key.c_str(), from_widget(read_widget()));
    else
      sif->SetFloatValue(section.c_str(), key.c_str(), from_widget(read_widget()));
    if (after_store)
      after_store(!is_null);
    SaveAndReloadGame(sif);
  };

  if (widget->property(IS_NULLABLE_PROPERTY).toBool())
  {
    AttachResetMenu(widget, [widget, set_widget, store]() {
      const bool was_blocked = widget->blockSignals(true);
      set_widget(std::nullopt);
      widget->blockSignals(was_blocked);
      store();
    });
  }

  QObject::connect(widget, Accessor::VALUE_CHANGED, widget, [widget, store](auto) {
    if (widget->property(IS_NULL_PROPERTY).toBool())
    {
      widget->setProperty(IS_NULL_PROPERTY, false);
      if constexpr (Accessor::HAS_NULL_STYLING)
        Accessor::updateNullState(widget, false);
    }
    store();
  });
}

} // namespace Internal

// QSlider and QSpinBox.
template<typename WidgetType>
void BindWidgetToIntSetting(SettingsInterface* sif, WidgetType* widget, std::string section, std::string key,
                            int default_value)
{
  Internal::BindNullableNumber(
    sif, widget, std::move(section), std::move(key), default_value, [](int value) { return value; },
    [](int value) { return value; });
}

// QDoubleSpinBox (nullable per game) and QSlider (position = value truncated; disabled per game).
template<typename WidgetType>
void BindWidgetToFloatSetting(SettingsInterface* sif, WidgetType* widget, std::string section, std::string key,
                              float default_value)
{
  if constexpr (std::is_same_v<WidgetType, QSlider>)
  {
    using Accessor = SettingAccessor<QSlider>;
    const float global_value = Internal::ReadBaseFloat(section, key).value_or(default_value);
    if (!sif)
    {
      Accessor::setFloatValue(widget, global_value);
      QObject::connect(widget, &QSlider::valueChanged, widget, [section, key](int value) {
        Internal::StoreGlobalFloat(section, key, static_cast<float>(value));
      });
      return;
    }
    widget->setEnabled(false);
    Accessor::setFloatValue(widget, Internal::ReadGameFloat(sif, section, key).value_or(global_value));
    QObject::connect(widget, &QSlider::valueChanged, widget, [sif, section, key](int value) {
      sif->SetFloatValue(section.c_str(), key.c_str(), static_cast<float>(value));
      Internal::SaveAndReloadGame(sif);
    });
  }
  else
  {
    Internal::BindNullableNumber(
      sif, widget, std::move(section), std::move(key), default_value, [](float value) { return value; },
      [](float value) { return value; });
  }
}

// Item i stands for the enumeration value i; names go through the given conversions.
template<typename EnumType, typename FromString, typename ToString>
void BindWidgetToEnumSetting(SettingsInterface* sif, QComboBox* widget, std::string section, std::string key,
                             FromString from_string, ToString to_string, EnumType default_value)
{
  const std::string global_name = Internal::ReadBaseString(section, key, to_string(default_value));
  const std::optional<EnumType> parsed = from_string(global_name.c_str());
  if (!sif)
  {
    widget->setCurrentIndex(static_cast<int>(parsed.value_or(default_value)));
    QObject::connect(widget, &QComboBox::currentIndexChanged, widget,
                     [widget, section, key, to_string](int index) {
                       // A combo being cleared reports -1: there is no value to store.
                       if (index < 0 || index >= widget->count())
                         return;
                       Internal::StoreGlobalString(section, key, to_string(static_cast<EnumType>(index)));
                     });
    return;
  }

  AddUseGlobalComboBoxItem(widget, parsed.has_value() ? static_cast<int>(*parsed) : 0);
  const std::optional<std::string> game_name = Internal::ReadGameString(sif, section, key);
  const std::optional<EnumType> game_value =
    game_name.has_value() ? from_string(game_name->c_str()) : std::optional<EnumType>();
  widget->setCurrentIndex(game_value.has_value() ? static_cast<int>(*game_value) + 1 : 0);
  QObject::connect(widget, &QComboBox::currentIndexChanged, widget, [widget, sif, section, key, to_string](int index) {
    if (index < 0 || index >= widget->count())
      return;
    if (index == 0)
      sif->DeleteValue(section.c_str(), key.c_str());
    else
      sif->SetStringValue(section.c_str(), key.c_str(), to_string(static_cast<EnumType>(index - 1)));
    Internal::SaveAndReloadGame(sif);
  });
}

} // namespace SettingWidgetBinder
