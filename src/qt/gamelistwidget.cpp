#include "qt/gamelistwidget.h"

#include "core/host.h"

#include "common/settings_interface.h"

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QListView>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableView>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {
constexpr float MIN_COVER_SCALE = 0.1f;
constexpr float MAX_COVER_SCALE = 2.0f;
constexpr float COVER_SCALE_STEP = 0.05f;

bool ReadBaseBool(const char* section, const char* key, bool default_value)
{
  const auto lock = Host::GetSettingsLock();
  SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer();
  return sif ? sif->GetBoolValue(section, key, default_value) : default_value;
}

float ReadBaseFloat(const char* section, const char* key, float default_value)
{
  const auto lock = Host::GetSettingsLock();
  SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer();
  return sif ? sif->GetFloatValue(section, key, default_value) : default_value;
}

template<typename T>
void WriteBase(const char* section, const char* key, T value)
{
  {
    const auto lock = Host::GetSettingsLock();
    SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer();
    if (!sif)
      return;
    if constexpr (std::is_same_v<T, bool>)
      sif->SetBoolValue(section, key, value);
    else
      sif->SetFloatValue(section, key, value);
  }
  Host::CommitBaseSettingChanges();
}
} // namespace

GameListModel::GameListModel(QObject* parent) : QAbstractTableModel(parent)
{
}

GameListModel::~GameListModel() = default;

int GameListModel::rowCount(const QModelIndex&) const
{
  return 0;
}

int GameListModel::columnCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : GameListWidget::NUM_COLUMNS;
}

QVariant GameListModel::data(const QModelIndex&, int) const
{
  return {};
}

QIcon GameListModel::getIconForGame(const QString&) const
{
  return {};
}

void GameListModel::refreshModel()
{
  beginResetModel();
  endResetModel();
}

GameListWidget::GameListWidget(QWidget* parent) : QWidget(parent)
{
}

GameListWidget::~GameListWidget() = default;

void GameListWidget::initialize()
{
  m_model = new GameListModel(this);
  m_model->setShowCoverTitles(ReadBaseBool("UI", "GameListShowCoverTitles", true));
  m_model->setShowGameIcons(ReadBaseBool("UI", "GameListShowGameIcons", true));
  m_model->setCoverScale(ReadBaseFloat("UI", "GameListCoverArtScale", 0.45f));

  m_ui_stack = new QStackedWidget(this);
  m_table_view = new QTableView(m_ui_stack);
  m_table_view->setModel(m_model);
  m_table_view->setSelectionMode(QAbstractItemView::SingleSelection);
  m_table_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table_view->verticalHeader()->hide();
  m_ui_stack->insertWidget(0, m_table_view);

  m_list_view = new QListView(m_ui_stack);
  m_list_view->setModel(m_model);
  m_list_view->setViewMode(QListView::IconMode);
  m_ui_stack->insertWidget(1, m_list_view);

  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_ui_stack);

  if (ReadBaseBool("UI", "GameListGridView", false))
    m_ui_stack->setCurrentIndex(1);
  else
    m_ui_stack->setCurrentIndex(0);
}

bool GameListWidget::isShowingGameList() const
{
  return m_ui_stack && m_ui_stack->currentIndex() == 0;
}

bool GameListWidget::isShowingGameGrid() const
{
  return m_ui_stack && m_ui_stack->currentIndex() == 1;
}

void GameListWidget::refresh(bool)
{
  // Nothing to scan yet: the refresh ends at once.
  emit refreshComplete();
}

void GameListWidget::showGameList()
{
  if (isShowingGameList())
    return;
  WriteBase("UI", "GameListGridView", false);
  m_ui_stack->setCurrentIndex(0);
  emit layoutChange();
}

void GameListWidget::showGameGrid()
{
  if (isShowingGameGrid())
    return;
  WriteBase("UI", "GameListGridView", true);
  m_ui_stack->setCurrentIndex(1);
  emit layoutChange();
}

void GameListWidget::setShowCoverTitles(bool enabled)
{
  WriteBase("UI", "GameListShowCoverTitles", enabled);
  m_model->setShowCoverTitles(enabled);
  m_model->refreshModel();
}

void GameListWidget::setShowGameIcons(bool enabled)
{
  WriteBase("UI", "GameListShowGameIcons", enabled);
  m_model->setShowGameIcons(enabled);
  m_model->refreshModel();
}

void GameListWidget::setCoverScale(float scale)
{
  scale = std::clamp(scale, MIN_COVER_SCALE, MAX_COVER_SCALE);
  m_model->setCoverScale(scale);
  WriteBase("UI", "GameListCoverArtScale", scale);
  m_model->refreshModel();
}

void GameListWidget::gridZoomIn()
{
  setCoverScale(m_model->getCoverScale() + COVER_SCALE_STEP);
}

void GameListWidget::gridZoomOut()
{
  setCoverScale(m_model->getCoverScale() - COVER_SCALE_STEP);
}

void GameListWidget::refreshGridCovers()
{
  m_model->clearCoverCache();
  m_model->refreshModel();
}
