// A controller port's page of the controller settings window: one binding row per control of the
// port's layout and, for trackballs, light guns and driving controls, a tab of analogue options.
// The page holds no values: it reads and writes through the window.
#pragma once

#include "core/arcade/arcade_input.h"

#include "util/input_types.h"

#include "common/types.h"

#include <QtWidgets/QWidget>

#include <span>
#include <string>
#include <string_view>

class ControllerSettingsWindow;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QTabWidget;
class QVBoxLayout;

class ArcadeControllerBindingWidget final : public QWidget
{
public:
  ArcadeControllerBindingWidget(QWidget* parent, ControllerSettingsWindow* window, u32 port);
  ~ArcadeControllerBindingWidget() override;

  // The text shown for a controller type; "Not Connected" for a value outside the seven types.
  static QString GetControllerTypeText(u8 controller_type);

  // The marks by which a Raw Input device is found again under a new identifier.
  static std::string extractSerialNumber(std::string_view text);
  static std::string extractVidPid(std::string_view text);
  static std::string stripDuplicateSuffix(std::string_view name);

  // Layouts sorted by display name, case-insensitively and numerically.
  static void sortLayoutsByDisplayName(std::span<const ArcadeInput::LayoutInfo*> layouts);

  // "ArcadeControllerPort1" to "ArcadeControllerPort4".
  std::string getConfigSection() const;
  // The port definition's type in game mode, else the stored "Type" (none when unrecognised).
  u8 getControllerType() const;
  // The definition's layout in game mode, else the stored "Layout"; not checked against the type.
  const ArcadeInput::LayoutInfo* getControlLayout() const;
  bool isNativeRawInputMode() const;

  // Discards and recreates the page's contents.
  void rebuildWidgets();
  // Removes the port's 44 binding keys through the window; callers open a settings batch.
  void clearBindings();
  // Queues one rebuild of the page and a refresh of its list label; further requests fold in.
  void scheduleRebuild();

private:
  void createPortGroup(QVBoxLayout* layout);
  void addBindingsTab();
  void addSettingsTab();
  void addBindingRow(QFormLayout* layout, const char* key, const QString& label, InputBindingInfo::Type type);
  void addTrackballAxisRows(QFormLayout* layout, const char* key, const QString& label, bool x_axis,
                            bool buttons_as_axis);
  void addAxisTuningRows(QFormLayout* layout, const QString& axis_label, const char* deadzone_key,
                         const char* sensitivity_key);
  void addIntRow(QFormLayout* layout, const QString& label, const char* key, int minimum, int maximum, int value,
                 const QString& suffix, const QString& tooltip);
  void addBoolRow(QFormLayout* layout, const QString& label, const char* key, bool default_value,
                  const QString& tooltip = {});
  QWidget* createDeviceChooser();
  void addCrosshairRows(QFormLayout* layout);
  void onBrowseCrosshairImage(QLineEdit* edit);

  void onControllerTypeChanged(int index);
  void onLayoutChanged(int index);
  void onClearMappingClicked();

  std::string readString(const char* key, const char* default_value) const;
  void writeStringIfChanged(const char* key, const std::string& value);
  void writeBoolIfChanged(const char* key, bool value);
  void writeIntIfChanged(const char* key, s32 value);

  ControllerSettingsWindow* m_window;
  u32 m_port;
  QComboBox* m_type_chooser = nullptr;
  QComboBox* m_layout_chooser = nullptr;
  QTabWidget* m_tabs = nullptr;
  bool m_rebuild_pending = false;
};
