// A controller port's page of the controller settings window. For now the page holds no controls:
// it knows its port's type, clears its port's bindings and refreshes its list label.
#pragma once

#include "common/types.h"

#include <QtWidgets/QWidget>

#include <string>

class ControllerSettingsWindow;

class ArcadeControllerBindingWidget final : public QWidget
{
  Q_OBJECT

public:
  ArcadeControllerBindingWidget(QWidget* parent, ControllerSettingsWindow* window, u32 port);
  ~ArcadeControllerBindingWidget() override;

  // The text shown for a controller type; "Not Connected" for a value outside the seven types.
  static QString GetControllerTypeText(u8 controller_type);

  // "ArcadeControllerPort1" to "ArcadeControllerPort4".
  std::string getConfigSection() const;
  // The port definition's type in game mode, else the stored "Type" (none when unrecognised).
  u8 getControllerType() const;

  // Removes the port's 44 binding keys through the window; callers open a settings batch.
  void clearBindings();
  // Queues one refresh of the page and of its list label; further requests before it runs fold in.
  void scheduleRebuild();

private:
  ControllerSettingsWindow* m_window;
  u32 m_port;
  bool m_rebuild_pending = false;
};
