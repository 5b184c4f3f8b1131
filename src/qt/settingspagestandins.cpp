#include "qt/settingspagestandins.h"
#include "qt/settingswindow.h"


OperatorSettingsWidget::OperatorSettingsWidget(SettingsWindow*, QWidget* parent) : QWidget(parent)
{
}

OperatorSettingsWidget::~OperatorSettingsWidget() = default;

GraphicsSettingsWidget::GraphicsSettingsWidget(SettingsWindow*, QWidget* parent) : QWidget(parent)
{
}

GraphicsSettingsWidget::~GraphicsSettingsWidget() = default;

void GraphicsSettingsWidget::onShowDebugSettingsChanged(bool)
{
}
