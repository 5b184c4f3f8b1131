// The controller window's "Global Settings" page: the host input sources, the SDL LED colours, the
// detected devices and, for an input profile, whether it carries its own hotkeys.
#pragma once

#include "common/types.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <optional>
#include <string_view>

class ControllerSettingsWindow;
class QCheckBox;
class QGroupBox;
class QListWidget;
class QToolButton;

class ControllerGlobalSettingsWidget final : public QWidget
{
  Q_OBJECT

public:
  ControllerGlobalSettingsWidget(QWidget* parent, ControllerSettingsWindow* window);
  ~ControllerGlobalSettingsWidget() override;

  void addDeviceToList(const QString& identifier, const QString& name);
  void removeDeviceFromList(const QString& identifier);

Q_SIGNALS:
  void bindingSetupChanged();

private:
  void updateSDLOptionsEnabled();
  void openLEDSettings();

  ControllerSettingsWindow* m_window;
  QCheckBox* m_enable_sdl_source = nullptr;
  QCheckBox* m_enable_sdl_enhanced_mode = nullptr;
  QToolButton* m_led_settings = nullptr;
  QGroupBox* m_device_list_group = nullptr;
  QListWidget* m_device_list = nullptr;
};

// A push button that shows a colour and lets the user pick another.
class ColorPickerButton final : public QPushButton
{
  Q_OBJECT

public:
  explicit ColorPickerButton(QWidget* parent);

  Q_INVOKABLE u32 color() const { return m_color; }

Q_SIGNALS:
  void colorChanged(u32 new_color);

public Q_SLOTS:
  // Stores a different colour and shows it; emits nothing.
  void setColor(u32 color);
  void onClicked();

private:
  void updateBackgroundColor();

  u32 m_color = 0;
};

class ControllerLEDSettingsDialog final : public QDialog
{
  Q_OBJECT

public:
  static constexpr u32 NUM_PLAYERS = 4;

  ControllerLEDSettingsDialog(QWidget* parent, ControllerSettingsWindow* window);
  ~ControllerLEDSettingsDialog() override;

  // A stored colour: the hexadecimal digits up to the first other character; no value when there
  // are none or they do not fit in 32 bits.
  static std::optional<u32> ParseColor(std::string_view text);
  static u32 GetDefaultColor(u32 player);

private:
  ControllerSettingsWindow* m_window;
};
