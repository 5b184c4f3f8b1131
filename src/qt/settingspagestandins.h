// Settings pages that are not built yet: each category of the settings window has its page
// class here, with no options, until the page's own file replaces it. They carry only what the
// window and the main window reach into.
#pragma once

#include <QtWidgets/QWidget>

class SettingsWindow;

class OperatorSettingsWidget final : public QWidget
{
  Q_OBJECT

public:
  OperatorSettingsWidget(SettingsWindow* dialog, QWidget* parent);
  ~OperatorSettingsWidget() override;
};
