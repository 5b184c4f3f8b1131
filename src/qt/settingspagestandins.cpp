/*
 * Defines the empty operator settings page; its constructor ignores the settings window it
 * receives.
 */
#include "qt/settingspagestandins.h"
#include "qt/settingswindow.h"

OperatorSettingsWidget::OperatorSettingsWidget(SettingsWindow*, QWidget* parent) : QWidget(parent)
{
}

OperatorSettingsWidget::~OperatorSettingsWidget() = default;
