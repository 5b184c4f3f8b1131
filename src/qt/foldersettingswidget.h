// The "Folders" page of the global settings: where the cache, covers, bezels, crosshairs, save
// states, screenshots and videos go. Each row is one folder binding.
#pragma once

#include <QtWidgets/QWidget>

class SettingsWindow;

class FolderSettingsWidget final : public QWidget
{
  Q_OBJECT

public:
  FolderSettingsWidget(SettingsWindow* dialog, QWidget* parent);
  ~FolderSettingsWidget() override;
};
