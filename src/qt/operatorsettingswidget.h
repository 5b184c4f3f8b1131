// The "Operator" page of the global settings: the cabinet's Test and Service inputs, the
// publishing of cabinet outputs and the BIOS folder, all in the base layer.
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
