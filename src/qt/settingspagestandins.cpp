#include "qt/settingspagestandins.h"
#include "qt/settingswindow.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>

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

PostProcessingSettingsWidget::PostProcessingSettingsWidget(SettingsWindow*, QWidget* parent) : QWidget(parent)
{
}

PostProcessingSettingsWidget::~PostProcessingSettingsWidget() = default;

AudioSettingsWidget::AudioSettingsWidget(SettingsWindow*, QWidget* parent) : QWidget(parent)
{
}

AudioSettingsWidget::~AudioSettingsWidget() = default;
