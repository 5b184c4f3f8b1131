// The post-processing page: the display and internal chains, each a list of shader stages with an
// editor for the selected stage's options, and the user's ReShade folder.
#pragma once

#include "core/post_processing/post_processing_shader.h"

#include "common/types.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QWidget>

#include <optional>
#include <vector>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QToolButton;
class SettingsInterface;
class SettingsWindow;

class PostProcessingChainConfigWidget;

// The options of one stage, one row per option (per component for sliders).
class PostProcessingShaderConfigWidget final : public QWidget
{
  Q_OBJECT

public:
  PostProcessingShaderConfigWidget(QWidget* parent, PostProcessingChainConfigWidget* chain, u32 stage_index,
                                   std::vector<PostProcessing::ShaderOption> options);
  ~PostProcessingShaderConfigWidget() override;

  const std::vector<PostProcessing::ShaderOption>& options() const { return m_options; }
  QGridLayout* gridLayout() const { return m_layout; }

  void createOptionRows();

private Q_SLOTS:
  void onResetDefaultsClicked();

private:
  void writeOption(const PostProcessing::ShaderOption& option);
  void addSliderRows(u32 option_index, int* row);
  // Removes every row, headers and spacers included.
  void destroyRows();

  PostProcessingChainConfigWidget* m_chain;
  u32 m_stage_index;
  std::vector<PostProcessing::ShaderOption> m_options;
  QGridLayout* m_layout;
};

// One chain's stage list, its buttons and the selected stage's option editor.
class PostProcessingChainConfigWidget final : public QWidget
{
  Q_OBJECT

public:
  PostProcessingChainConfigWidget(SettingsWindow* dialog, QWidget* parent, const char* section);
  ~PostProcessingChainConfigWidget() override;

  const char* section() const { return m_section; }
  // The game's settings in a game window, else the base layer; the caller holds the settings lock.
  SettingsInterface& settingsInterface() const;
  // Saves and applies a change of the chain's settings.
  void commitSettingsUpdate();

  PostProcessingShaderConfigWidget* optionEditor() const { return m_option_editor; }
  // The menu of the last "Add" click while it is open.
  QMenu* addMenu() const { return m_add_menu; }

  // Asks the emulation thread to reload both chains' shaders.
  static void requestShaderReload();

private Q_SLOTS:
  void onAddButtonClicked();
  void onRemoveButtonClicked();
  void onClearButtonClicked();
  void onMoveUpButtonClicked();
  void onMoveDownButtonClicked();
  void onReloadButtonClicked();
  void onSelectedShaderChanged();

private:
  struct Ui
  {
    QCheckBox* enablePostProcessing = nullptr;
    QPushButton* reload = nullptr;
    QLabel* notDrawn = nullptr;
    QGroupBox* groupBox_2 = nullptr;
    QListWidget* stages = nullptr;
    QToolButton* add = nullptr;
    QToolButton* remove = nullptr;
    QToolButton* clear = nullptr;
    QToolButton* moveUp = nullptr;
    QToolButton* moveDown = nullptr;
    QScrollArea* scrollArea = nullptr;
  };

  void setupUi();
  void addStage(const std::string& shader_name);
  void refillStageList(SettingsInterface& si);
  // In a game's window, shows why the game's stages are not drawn while its chain is switched off.
  void updateNotDrawnNote(const SettingsInterface& si);
  std::optional<u32> getSelectedStageIndex() const;
  void updateStageControls(std::optional<u32> index);
  void selectStage(u32 index);
  void destroyOptionEditor();
  // Moves the selected stage by one place (-1 up, +1 down) when both places are stages.
  void moveSelectedStage(int direction);

  SettingsWindow* m_dialog;
  const char* m_section;
  Ui m_ui;
  PostProcessingShaderConfigWidget* m_option_editor = nullptr;
  QPointer<QMenu> m_add_menu;
};

class PostProcessingSettingsWidget final : public QTabWidget
{
  Q_OBJECT

public:
  PostProcessingSettingsWidget(SettingsWindow* dialog, QWidget* parent);
  ~PostProcessingSettingsWidget() override;

  PostProcessingChainConfigWidget* displayChain() const { return m_display; }
  PostProcessingChainConfigWidget* internalChain() const { return m_internal; }

private Q_SLOTS:
  void onEffectPackagesClicked();
  void onOpenShaderFolderClicked();

private:
  QWidget* createReShadeTab();

  PostProcessingChainConfigWidget* m_display;
  PostProcessingChainConfigWidget* m_internal;
};
