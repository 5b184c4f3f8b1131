/*
 * Shows the game list as a table, a cover grid or an empty page, held in one stack, and runs the
 * refreshes that fill it. Both views share one proxy, which filters by title and sorts, over one
 * model. initialize() creates these and the views, so it comes before the calls that use them.
 * refresh() stops a running scan, may snapshot the old rows and starts a thread whose queued
 * signals arrive in onRefreshProgress and onRefreshComplete; the latter deletes the thread. View
 * choices are written to the base settings, where initialize() finds them at the next start.
 */
#include "qt/gamelistwidget.h"
#include "qt/gamelistmodel.h"
#include "qt/gamelistrefreshthread.h"
#include "qt/qthost_services.h"
#include "qt/qtthreadhandoff.h"
#include "qt/qtutils.h"

#include "core/arcade/arcade_database.h"
#include "core/arcade/game_list.h"
#include "core/emu_folders.h"
#include "core/host.h"

#include "common/assert.h"
#include "common/settings_interface.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The toolbar slider's range of 10 to 200 is these two limits in hundredths, so they have to
// change together.
constexpr float MIN_COVER_SCALE = 0.1f;
constexpr float MAX_COVER_SCALE = 2.0f;
// One zoom step is five units on the slider, for example from 45 to 50.
constexpr float COVER_SCALE_STEP = 0.05f;
constexpr float DEFAULT_COVER_SCALE = 0.45f;
// Spacing and font of the grid follow the cover scale.
constexpr float GRID_SPACING_SCALE = 32.0f;
constexpr float GRID_FONT_SCALE = 20.0f;
// A refresh served from the cache in less time than this shows no progress.
constexpr float MIN_PROGRESS_TIME_WITH_SNAPSHOT = 0.5f;

// Columns the header menu offers; the table also honours the Cover column's key.
constexpr int FIRST_MENU_COLUMN = GameListModel::Column_Serial;
// Serial to LastPlayed are columns 1 to 11. createTableView uses the same range to decide which
// stored visibility keys count.
constexpr int LAST_MENU_COLUMN = GameListModel::Column_LastPlayed;

// Only the fallback for a column without a stored key; once the header menu has toggled a column,
// the stored value decides.
bool IsColumnShownByDefault(int column)
{
  return column == GameListModel::Column_Serial || column == GameListModel::Column_Title ||
         column == GameListModel::Column_System || column == GameListModel::Column_TimePlayed ||
         column == GameListModel::Column_LastPlayed;
}

// Gives the default both when the key is absent and when there is no base layer.
float ReadBaseFloat(const char* section, const char* key, float default_value)
{
  const auto lock = Host::GetSettingsLock();
  SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer();
  return sif ? sif->GetFloatValue(section, key, default_value) : default_value;
}

// Picks the setter from the type at compile time: bool, float, or a string with c_str(). Another
// type, such as int, does not compile. Without a base layer nothing is written and no save is
// queued.
template<typename T>
void WriteBase(const char* section, const char* key, const T& value)
{
  {
    const auto lock = Host::GetSettingsLock();
    SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer();
    if (!sif)
      return;
    if constexpr (std::is_same_v<T, bool>)
      sif->SetBoolValue(section, key, value);
    else if constexpr (std::is_same_v<T, float>)
      sif->SetFloatValue(section, key, value);
    else
      sif->SetStringValue(section, key, value.c_str());
  }
  // After the block, so the save is queued with the settings lock released.
  QtHost::QueueSettingsSave();
}

// The button is checkable, so a click flips it before its slot runs. A slot that declines the
// change must call updateToolbar to put the true state back.
QToolButton* CreateToolButton(QWidget* parent, const char* name, const char* icon, const QString& text)
{
  QToolButton* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setMinimumWidth(32);
  button->setCheckable(true);
  button->setAutoRaise(true);
  button->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
  button->setText(text);
  return button;
}

// Adds the widget to the layout between two expanding spacers.
void AddCentred(QVBoxLayout* layout, QWidget* widget)
{
  QHBoxLayout* row = new QHBoxLayout();
  row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  row->addWidget(widget);
  row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  layout->addLayout(row);
}

} // namespace

// --- Sort model, delegate and grid -------------------------------------------------------------------------

GameListSortModel::GameListSortModel(GameListModel* parent) : QSortFilterProxyModel(parent), m_model(parent)
{
}

// Connected to the search box, so it runs on each edit of the text and tests the rows again
// straight away.
void GameListSortModel::setFilterName(const QString& name)
{
  m_filter_name = name;
  invalidateRowsFilter();
}

bool GameListSortModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const
{
  if (!m_filter_name.isEmpty())
  {
    // The title is copied under the lock, because a live entry is valid only while it is held. The
    // comparison then runs without it.
    QString title;
    {
      const auto lock = m_model->lockRowSource();
      const GameList::Entry* entry = m_model->getEntryForRow(source_row);
      // The live list can be shorter than the row count the proxy knows; a row past its end is
      // left out.
      if (!entry)
        return false;
      title = QString::fromStdString(entry->title);
    }
    if (!title.contains(m_filter_name, Qt::CaseInsensitive))
      return false;
  }
  return QSortFilterProxyModel::filterAcceptsRow(source_row, source_parent);
}

bool GameListSortModel::lessThan(const QModelIndex& source_left, const QModelIndex& source_right) const
{
  // The two indexes lie in the column being sorted. During a sort pass for that column the model
  // answers from the ranks instead of reading entries.
  return m_model->lessThan(source_left, source_right, source_left.column());
}

void GameListSortModel::sort(int column, Qt::SortOrder order)
{
  // Already sorted so: the proxy does nothing.
  if (dynamicSortFilter() && sortColumn() == column && sortOrder() == order)
    return;
  // Placed after the test above because ranking goes through every row, which would be wasted when
  // the proxy has nothing to do.
  m_model->beginSortPass(column);
  QSortFilterProxyModel::sort(column, order);
  // Closed as soon as the sort returns, so that later comparisons do not use ranks of entries that
  // have changed since.
  m_model->endSortPass();
}

void GameListSortModel::setSourceModel(QAbstractItemModel* model)
{
  if (model == sourceModel())
    return;
  // Keeping the handles lets a change of source drop exactly these two connections. On the first
  // call they are still empty, and disconnecting an empty handle does nothing.
  disconnect(m_reset_begin);
  disconnect(m_reset_end);
  // The pass begins before the proxy's own reset handling, whose listeners re-sort the rows when
  // they read them, and ends after it; reading the row count there makes the re-sort happen inside.
  if (model)
  {
    // Qt calls directly connected slots in the order in which they were connected. This connection
    // therefore has to be made before the base class makes its own in setSourceModel, and
    // m_reset_end after that.
    m_reset_begin = connect(model, &QAbstractItemModel::modelReset, this, [this]() {
      // sortColumn() is -1 until a sort has been asked for; there is nothing to rank then.
      if (sortColumn() >= 0)
        m_model->beginSortPass(sortColumn());
    });
  }
  QSortFilterProxyModel::setSourceModel(model);
  if (model)
  {
    m_reset_end = connect(model, &QAbstractItemModel::modelReset, this, [this]() {
      if (sortColumn() < 0)
        return;
      // Called for its effect, not its result: the proxy rebuilds its row mapping, and so sorts,
      // while the ranks still exist.
      rowCount();
      m_model->endSortPass();
    });
  }
}

void GameListIconStyleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
  QStyleOptionViewItem panel = option;
  initStyleOption(&panel, index);
  // With the icon taken out, the style paints the cell's background and selection but no icon of
  // its own; the pixmap is drawn separately below so that it can be centred.
  panel.icon = QIcon();
  QStyle* style = QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &panel, painter, panel.widget);

  const QPixmap pixmap = qvariant_cast<QPixmap>(index.data(Qt::DecorationRole));
  if (pixmap.isNull())
    return;
  // Size in logical pixels: a 48-pixel pixmap with a ratio of 2 counts as 24, so in a cell 45 wide
  // it starts 10.5 from the left edge. Without the division it would be placed as if it were 48
  // wide.
  const QSizeF size = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
  const QRectF rect = option.rect;
  painter->drawPixmap(QPointF(rect.x() + (rect.width() - size.width()) / 2.0,
                              rect.y() + (rect.height() - size.height()) / 2.0),
                      pixmap);
}

void GameListGridListView::wheelEvent(QWheelEvent* event)
{
  // Ctrl with a vertical turn zooms, and the event is accepted here so that the view does not
  // scroll as well. A purely horizontal turn has a y delta of 0 and goes on to normal scrolling
  // even with Ctrl held.
  if (event->modifiers() & Qt::ControlModifier)
  {
    const int delta = event->angleDelta().y();
    if (delta != 0)
    {
      if (delta > 0)
        emit zoomIn();
      else
        emit zoomOut();
      event->accept();
      return;
    }
  }
  QListView::wheelEvent(event);
}

// --- Widget --------------------------------------------------------------------------------------------------

const std::vector<int>& GameListWidget::getTableColumnWidths()
{
  static const std::vector<int> widths = {45, 80, -1, 160, -1, 200, 200, 200, 50, 100, 80, 80, 80, 80};
  return widths;
}

// The key is "Show" followed by the column's name. createTableView reads it and the header menu
// writes it, so renaming a column in getColumnName loses the visibility users have stored for it.
QString GameListWidget::getColumnVisibilityKey(int column)
{
  return QStringLiteral("Show%1").arg(QString::fromLatin1(GameListModel::getColumnName(column)));
}

GameListWidget::GameListWidget(QWidget* parent) : QWidget(parent)
{
}

GameListWidget::~GameListWidget()
{
  // Nothing may reach this widget any more: the thread is stopped and deleted here, and its
  // queued signals die with the widget.
  if (GameListRefreshThread* thread = std::exchange(m_refresh_thread, nullptr))
  {
    // Cancelling before waiting lets the scan stop early; otherwise the UI thread would block here
    // until the scan had run to its end.
    thread->cancel();
    thread->wait();
    // Counterpart of the Release with which GameListRefreshThread::run ends; it belongs between
    // the wait and the delete.
    QtThreadHandOff::Acquire(thread);
    delete thread;
  }
}

// Models come first, then the toolbar and the stack, then the three pages, because each step uses
// pointers set by the one before. updateToolbar comes after setCurrentPage since it reads which
// page is shown.
void GameListWidget::initialize()
{
  const float cover_scale = ReadBaseFloat("UI", "GameListCoverArtScale", DEFAULT_COVER_SCALE);
  const bool show_cover_titles = Host::GetBaseBoolSettingValue("UI", "GameListShowCoverTitles", true);
  const bool show_game_icons = Host::GetBaseBoolSettingValue("UI", "GameListShowGameIcons", true);
  m_model = new GameListModel(cover_scale, show_cover_titles, show_game_icons, this);
  m_model->updateCacheSize(width(), height());
  // A child of the model, which is itself a child of this widget, so none of the two needs an
  // explicit delete.
  m_sort_model = new GameListSortModel(m_model);
  m_sort_model->setSourceModel(m_model);

  if (objectName().isEmpty())
    setObjectName(QStringLiteral("GameListWidget"));
  resize(758, 619);
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setObjectName(QStringLiteral("verticalLayout"));
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  createToolbar(layout);
  m_ui_stack = new QStackedWidget(this);
  m_ui_stack->setObjectName(QStringLiteral("stack"));
  layout->addWidget(m_ui_stack);

  // These connections are made after createToolbar on purpose. Setting the slider's range to
  // 10..200 there moves its value from 0 to 10, and a connected gridIntScale would take that for a
  // choice of the user and store a scale of 0.1.
  connect(m_view_game_list, &QToolButton::clicked, this, &GameListWidget::showGameList);
  connect(m_view_game_grid, &QToolButton::clicked, this, &GameListWidget::showGameGrid);
  connect(m_grid_scale, &QSlider::valueChanged, this, &GameListWidget::gridIntScale);
  connect(m_view_grid_titles, &QToolButton::toggled, this, &GameListWidget::setShowCoverTitles);
  connect(m_search_text, &QLineEdit::textChanged, m_sort_model, &GameListSortModel::setFilterName);

  createTableView();
  createGridView();
  createEmptyPage();

  // The empty page is not chosen here even if there are no rows yet; onRefreshComplete switches to
  // it once a scan has ended without games.
  setCurrentPage(Host::GetBaseBoolSettingValue("UI", "GameListGridView", false) ? Page_Grid : Page_Table);
  updateToolbar();
  resizeTableViewColumnsToFit();
}

void GameListWidget::createToolbar(QVBoxLayout* layout)
{
  QHBoxLayout* bar = new QHBoxLayout();
  bar->setObjectName(QStringLiteral("horizontalLayout_3"));
  bar->setContentsMargins(3, 3, 3, 3);

  QHBoxLayout* views = new QHBoxLayout();
  views->setObjectName(QStringLiteral("horizontalLayout"));
  views->setSpacing(3);
  m_view_game_list = CreateToolButton(this, "viewGameList", "list-check", tr("Game List"));
  m_view_game_grid = CreateToolButton(this, "viewGameGrid", "function-line", tr("Game Grid"));
  m_view_grid_titles = CreateToolButton(this, "viewGridTitles", "price-tag-3-line", tr("Show Titles"));
  m_grid_scale = new QSlider(Qt::Horizontal, this);
  m_grid_scale->setObjectName(QStringLiteral("gridScale"));
  m_grid_scale->setFixedWidth(125);
  m_grid_scale->setRange(10, 200);
  views->addWidget(m_view_game_list);
  views->addWidget(m_view_game_grid);
  views->addWidget(m_view_grid_titles);
  views->addWidget(m_grid_scale);
  bar->addLayout(views);

  bar->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

  QHBoxLayout* search = new QHBoxLayout();
  search->setObjectName(QStringLiteral("horizontalLayout_2"));
  search->setSpacing(6);
  m_search_text = new QLineEdit(this);
  m_search_text->setObjectName(QStringLiteral("searchText"));
  m_search_text->setMinimumWidth(240);
  m_search_text->setClearButtonEnabled(true);
  m_search_text->setPlaceholderText(tr("Search..."));
  search->addWidget(m_search_text);
  bar->addLayout(search);

  layout->addLayout(bar);
}

void GameListWidget::createTableView()
{
  m_table_view = new QTableView(m_ui_stack);
  m_table_view->setModel(m_sort_model);
  // From here on a click on a header section makes the view call GameListSortModel::sort.
  m_table_view->setSortingEnabled(true);
  m_table_view->setSelectionMode(QAbstractItemView::SingleSelection);
  m_table_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table_view->setContextMenuPolicy(Qt::CustomContextMenu);
  m_table_view->setAlternatingRowColors(true);
  m_table_view->setShowGrid(false);
  m_table_view->setCurrentIndex({});
  m_table_view->horizontalHeader()->setHighlightSections(false);
  m_table_view->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  m_table_view->verticalHeader()->hide();
  m_table_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_table_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_table_view->setItemDelegateForColumn(GameListModel::Column_Icon, new GameListIconStyleDelegate(this));

  for (int column = 0; column < GameListModel::Column_Count; column++)
  {
    // Icon, Size and FileSize fall outside this test and stay hidden whatever the settings hold.
    const bool honoured = (column >= FIRST_MENU_COLUMN && column <= LAST_MENU_COLUMN) ||
                          column == GameListModel::Column_Cover;
    const bool visible =
      honoured &&
      Host::GetBaseBoolSettingValue("GameListTableView", getColumnVisibilityKey(column).toUtf8().constData(), IsColumnShownByDefault(column));
    m_table_view->setColumnHidden(column, !visible);
  }

  // Icon, Size and Raw Size are never shown in the table, so they cannot be its sort column.
  std::optional<int> sort_column = GameListModel::getColumnIdForName(Host::GetBaseStringSettingValue("GameListTableView", "SortColumn"));
  // An unknown or empty stored name gives no value, and the table then sorts by title.
  if (!sort_column.has_value() || *sort_column == GameListModel::Column_Icon ||
      *sort_column == GameListModel::Column_Size || *sort_column == GameListModel::Column_FileSize)
  {
    sort_column = GameListModel::Column_Title;
  }
  const Qt::SortOrder sort_order =
    Host::GetBaseBoolSettingValue("GameListTableView", "SortDescending", false) ? Qt::DescendingOrder : Qt::AscendingOrder;
  // Sorted before the indicator is set: moving the indicator makes the view ask for the same sort
  // again, which GameListSortModel::sort then recognises and skips.
  m_sort_model->sort(*sort_column, sort_order);
  m_table_view->horizontalHeader()->setSortIndicator(*sort_column, sort_order);

  // setModel gives the view a new selection model, so this has to follow it, and would have to be
  // repeated if the model were ever set again.
  connect(m_table_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &GameListWidget::onSelectionModelCurrentChanged);
  connect(m_table_view, &QTableView::activated, this, &GameListWidget::onTableViewItemActivated);
  connect(m_table_view, &QTableView::customContextMenuRequested, this,
          &GameListWidget::onTableViewContextMenuRequested);
  connect(m_table_view->horizontalHeader(), &QHeaderView::customContextMenuRequested, this,
          &GameListWidget::onTableViewHeaderContextMenuRequested);
  // Connected after the indicator has been restored, so that start-up does not write the sort
  // settings back.
  connect(m_table_view->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
          &GameListWidget::onTableViewHeaderSortIndicatorChanged);

  m_ui_stack->insertWidget(Page_Table, m_table_view);
}

void GameListWidget::createGridView()
{
  m_list_view = new GameListGridListView(m_ui_stack);
  m_list_view->setModel(m_sort_model);
  // The grid shows this one column of the shared proxy. Column visibility belongs to the table
  // view, so hiding the Cover column there does not affect the grid.
  m_list_view->setModelColumn(GameListModel::Column_Cover);
  m_list_view->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list_view->setViewMode(QListView::IconMode);
  m_list_view->setResizeMode(QListView::Adjust);
  // Lets the view measure one item and use the result for the others, which holds only as long as
  // the items are equally large.
  m_list_view->setUniformItemSizes(true);
  m_list_view->setItemAlignment(Qt::AlignHCenter);
  m_list_view->setContextMenuPolicy(Qt::CustomContextMenu);
  m_list_view->setFrameStyle(QFrame::NoFrame);
  m_list_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_list_view->verticalScrollBar()->setSingleStep(15);
  m_model->updateCacheSize(width(), height());
  // Called directly for the scale read from the settings, because coverScaleChanged is connected
  // only further down and reports later changes.
  applyGridScale();

  connect(m_list_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &GameListWidget::onSelectionModelCurrentChanged);
  connect(m_list_view, &GameListGridListView::zoomIn, this, &GameListWidget::gridZoomIn);
  connect(m_list_view, &GameListGridListView::zoomOut, this, &GameListWidget::gridZoomOut);
  connect(m_list_view, &QListView::activated, this, &GameListWidget::onListViewItemActivated);
  connect(m_list_view, &QListView::customContextMenuRequested, this, &GameListWidget::onListViewContextMenuRequested);
  connect(m_model, &GameListModel::coverScaleChanged, this, &GameListWidget::onCoverScaleChanged);

  m_ui_stack->insertWidget(Page_Grid, m_list_view);
}

void GameListWidget::createEmptyPage()
{
  m_empty_widget = new QWidget(m_ui_stack);
  m_empty_widget->setObjectName(QStringLiteral("EmptyGameListWidget"));
  QVBoxLayout* layout = new QVBoxLayout(m_empty_widget);
  layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

  QLabel* label = new QLabel(m_empty_widget);
  // updateEmptyPageText finds this label and supportedFormats by object name and uses the result
  // without a null test, so the names must stay the same in both places.
  label->setObjectName(QStringLiteral("label"));
  label->setAlignment(Qt::AlignCenter);
  label->setTextFormat(Qt::RichText);
  layout->addWidget(label);

  QLabel* formats = new QLabel(tr(".zip (Arcade Sets), .chd (Taito G-Net cards, in a folder named after the set)"), m_empty_widget);
  formats->setObjectName(QStringLiteral("supportedFormats"));
  formats->setAlignment(Qt::AlignCenter);
  layout->addWidget(formats);

  QPushButton* add_directory =
    new QPushButton(QCoreApplication::translate("EmptyGameListWidget", "Add Game Directory..."), m_empty_widget);
  add_directory->setObjectName(QStringLiteral("addGameDirectory"));
  AddCentred(layout, add_directory);
  QPushButton* scan = new QPushButton(QCoreApplication::translate("EmptyGameListWidget", "Scan For New Games"),
                                      m_empty_widget);
  scan->setObjectName(QStringLiteral("scanForNewGames"));
  AddCentred(layout, scan);

  layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

  connect(add_directory, &QPushButton::clicked, this, &GameListWidget::addGameDirectoryRequested);
  // Keeps the cache, as the scan button of the settings page does.
  connect(scan, &QPushButton::clicked, this, [this]() { refresh(false); });

  m_ui_stack->insertWidget(Page_Empty, m_empty_widget);
}

// Gives -1 as long as initialize() has not made the stack. Otherwise the result is compared
// directly with the Page_ values, which are also the indexes handed to insertWidget and
// setCurrentIndex.
int GameListWidget::getCurrentPage() const
{
  return m_ui_stack ? m_ui_stack->currentIndex() : -1;
}

// Chooses one of three texts, the most basic cause first: no arcade database, then missing game
// folders, then simply no games. The first that applies is shown and the others are not looked at.
void GameListWidget::updateEmptyPageText()
{
  QLabel* label = m_empty_widget->findChild<QLabel*>(QStringLiteral("label"));
  // Without the arcade database no set is recognised, whatever the folders hold.
  const bool loaded = ArcadeDatabase::LoadDatabase();
  // Set on each call, not only when hiding: an earlier call that named missing folders may have
  // hidden the line, and the last text below needs it visible.
  m_empty_widget->findChild<QLabel*>(QStringLiteral("supportedFormats"))->setVisible(loaded);
  if (!loaded)
  {
    label->setText(
      QStringLiteral("<p><b>%1</b></p><p>%2</p>")
        .arg(QCoreApplication::translate("EmptyGameListWidget",
                                         "The arcade database %1 is missing or could not be read.")
               .arg(QStringLiteral("\"dedarevo.yaml\"")))
        .arg(QCoreApplication::translate("EmptyGameListWidget", "Place it in the folder %1 and start Vorlax again.")
               .arg(QDir::toNativeSeparators(QString::fromStdString(EmuFolders::Resources)).toHtmlEscaped())));
    return;
  }
  // A folder that is not there (an unplugged disk, an unmounted share) is named: adding folders would
  // not help.
  if (const std::vector<std::string> missing = GameList::GetMissingFolders(); !missing.empty())
  {
    QString folders;
    // The label shows rich text, so each path is escaped; a folder called "A&B <old>" would
    // otherwise be read partly as markup. Each path starts a line of its own.
    for (const std::string& folder : missing)
      folders += QStringLiteral("<br>%1").arg(QDir::toNativeSeparators(QString::fromStdString(folder)).toHtmlEscaped());
    // The message is about folders that cannot be reached, so the list of file formats would only
    // distract.
    m_empty_widget->findChild<QLabel*>(QStringLiteral("supportedFormats"))->setVisible(false);
    label->setText(
      QStringLiteral("<p><b>%1</b></p><p>%2</p><p>%3</p>")
        .arg(QCoreApplication::translate("EmptyGameListWidget", "No games were found."))
        .arg(QCoreApplication::translate("EmptyGameListWidget", "These game folders are missing:%1").arg(folders))
        .arg(QCoreApplication::translate("EmptyGameListWidget",
                                         "Connect the disk or share that holds them, or change the folders in "
                                         "Settings > Game List.")));
    return;
  }
  // Ends with a colon because the supportedFormats label directly below it continues the sentence.
  label->setText(QStringLiteral("<p><b>%1</b></p><p>%2</p><p>%3</p>")
                   .arg(QCoreApplication::translate("EmptyGameListWidget", "No games in supported formats were found."))
                   .arg(QCoreApplication::translate("EmptyGameListWidget", "Please add a directory with games to begin."))
                   .arg(QCoreApplication::translate("EmptyGameListWidget",
                                                    "Game dumps in the following formats will be scanned and listed:")));
}

void GameListWidget::setCurrentPage(int page)
{
  // The text is worked out each time the page is entered, since the database and the folders may
  // have changed since the last time.
  if (page == Page_Empty)
    updateEmptyPageText();
  m_ui_stack->setCurrentIndex(page);
  // Keyboard focus given to this widget goes on to the visible view. The empty page clears the
  // proxy so that focus does not go to a view that is hidden.
  if (page == Page_Table)
    setFocusProxy(m_table_view);
  else if (page == Page_Grid)
    setFocusProxy(m_list_view);
  else
    setFocusProxy(nullptr);
}

void GameListWidget::updateToolbar()
{
  const bool grid = isShowingGameGrid();
  // The blockers keep the setters below from being taken for user input. Without them setValue
  // would call gridIntScale, and a scale of 0.455, shown as 45, would be overwritten with 0.45.
  const QSignalBlocker list_blocker(m_view_game_list);
  const QSignalBlocker grid_blocker(m_view_game_grid);
  const QSignalBlocker titles_blocker(m_view_grid_titles);
  const QSignalBlocker scale_blocker(m_grid_scale);
  m_view_game_grid->setChecked(grid);
  m_view_game_list->setChecked(!grid);
  m_view_grid_titles->setChecked(m_model->getShowCoverTitles());
  // In float, so that 0.45 shows as 45.
  m_grid_scale->setValue(static_cast<int>(m_model->getCoverScale() * 100.0f));
  // Titles and cover scale act on the grid, so their controls are greyed out while it is not
  // shown.
  m_view_grid_titles->setEnabled(grid);
  m_grid_scale->setEnabled(grid);
}

void GameListWidget::resizeTableViewColumnsToFit()
{
  QtUtils::ResizeColumnsForTableView(m_table_view, getTableColumnWidths());
}

void GameListWidget::resizeEvent(QResizeEvent* event)
{
  QWidget::resizeEvent(event);
  // A resize can arrive before initialize() has created the table.
  if (m_table_view)
    resizeTableViewColumnsToFit();
}

// Does nothing when the table is already shown, or when there are no rows and the empty page
// should stay. The click has flipped the button by then, so updateToolbar sets it back, and the
// stored view is left as it was.
void GameListWidget::showGameList()
{
  if (getCurrentPage() == Page_Table || m_model->rowCount() == 0)
  {
    updateToolbar();
    return;
  }
  WriteBase("UI", "GameListGridView", false);
  setCurrentPage(Page_Table);
  resizeTableViewColumnsToFit();
  // After setCurrentPage, because the button states are derived from the page now shown.
  updateToolbar();
  emit layoutChange();
}

// Counterpart of showGameList with the same two exits; there are no column widths to fit for the
// grid.
void GameListWidget::showGameGrid()
{
  if (getCurrentPage() == Page_Grid || m_model->rowCount() == 0)
  {
    updateToolbar();
    return;
  }
  WriteBase("UI", "GameListGridView", true);
  setCurrentPage(Page_Grid);
  updateToolbar();
  emit layoutChange();
}

void GameListWidget::setShowCoverTitles(bool enabled)
{
  if (enabled == m_model->getShowCoverTitles())
  {
    updateToolbar();
    return;
  }
  WriteBase("UI", "GameListShowCoverTitles", enabled);
  m_model->setShowCoverTitles(enabled);
  // A model reset makes the grid lay its items out again with or without titles. While the grid is
  // not shown the reset is skipped, which spares the table a jump.
  if (isShowingGameGrid())
    m_model->refreshModel();
  updateToolbar();
  emit layoutChange();
}

// No toolbar control shows this setting, so unlike setShowCoverTitles it has nothing to put back
// when the value is unchanged.
void GameListWidget::setShowGameIcons(bool enabled)
{
  if (enabled == m_model->getShowGameIcons())
    return;
  WriteBase("UI", "GameListShowGameIcons", enabled);
  m_model->setShowGameIcons(enabled);
}

// The single way in for zoom steps and slider moves. The new scale is stored and given to the
// model, then the toolbar follows, and the reset comes last so that the views read their items at
// the new scale.
void GameListWidget::applyCoverScale(float scale)
{
  // Clamped before it is stored: zooming in at 1.98 gives 2.03 and ends at 2.0, and zooming out at
  // 0.1 stays at 0.1.
  scale = std::clamp(scale, MIN_COVER_SCALE, MAX_COVER_SCALE);
  WriteBase("UI", "GameListCoverArtScale", scale);
  m_model->setCoverScale(scale);
  updateToolbar();
  m_model->refreshModel();
}

void GameListWidget::gridZoomIn()
{
  applyCoverScale(m_model->getCoverScale() + COVER_SCALE_STEP);
}

void GameListWidget::gridZoomOut()
{
  applyCoverScale(m_model->getCoverScale() - COVER_SCALE_STEP);
}

// The slider counts in hundredths, so 45 becomes 0.45. Changes made by updateToolbar do not get
// here, as it blocks the slider's signals.
void GameListWidget::gridIntScale(int int_scale)
{
  applyCoverScale(static_cast<float>(int_scale) / 100.0f);
}

void GameListWidget::refreshGridCovers()
{
  m_model->invalidateCoverCache();
}

// At the default scale of 0.45 the spacing is 14 (14.4 cut off) and the font 9 points; at 2.0 they
// are 64 and 40. The lower bound of 1 keeps the items apart should a very small scale cut down to
// 0.
void GameListWidget::applyGridScale()
{
  const float scale = m_model->getCoverScale();
  m_list_view->setSpacing(std::max(1, static_cast<int>(scale * GRID_SPACING_SCALE)));
  QFont font;
  font.setPointSizeF(scale * GRID_FONT_SCALE);
  m_list_view->setFont(font);
}

void GameListWidget::onCoverScaleChanged()
{
  // The number of covers that fit into the widget depends on their size, so the cache is resized
  // along with the grid.
  m_model->updateCacheSize(width(), height());
  applyGridScale();
}

// Guards the signals below: false for an invalid index, as when the current item is cleared, and
// for a row that is no longer in the list. The entry is only tested for null while the lock is
// held and no pointer leaves the function.
bool GameListWidget::isShownRow(const QModelIndex& proxy_index) const
{
  const QModelIndex source_index = m_sort_model->mapToSource(proxy_index);
  if (!source_index.isValid())
    return false;
  const auto lock = m_model->lockRowSource();
  return m_model->getEntryForRow(source_index.row()) != nullptr;
}

// Both views' selection models are connected here, so a listener should ask getSelectedEntry for
// the entry instead of assuming which view has changed.
void GameListWidget::onSelectionModelCurrentChanged(const QModelIndex& current, const QModelIndex&)
{
  if (isShownRow(current))
    emit selectionChanged();
}

void GameListWidget::onTableViewItemActivated(const QModelIndex& index)
{
  if (isShownRow(index))
    emit entryActivated();
}

void GameListWidget::onListViewItemActivated(const QModelIndex& index)
{
  if (isShownRow(index))
    emit entryActivated();
}

void GameListWidget::onTableViewContextMenuRequested(const QPoint& point)
{
  // The position is relative to the viewport, not to the view with its header and frame, hence the
  // mapping through the viewport.
  emit entryContextMenuRequested(m_table_view->viewport()->mapToGlobal(point));
}

void GameListWidget::onListViewContextMenuRequested(const QPoint& point)
{
  emit entryContextMenuRequested(m_list_view->viewport()->mapToGlobal(point));
}

void GameListWidget::onTableViewHeaderContextMenuRequested(const QPoint& point)
{
  // The menu lives on the stack. exec() returns only after it has closed, so the actions and their
  // connections exist for as long as the user can toggle them.
  QMenu menu;
  for (int column = FIRST_MENU_COLUMN; column <= LAST_MENU_COLUMN; column++)
  {
    QAction* action = menu.addAction(m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    action->setCheckable(true);
    action->setChecked(!m_table_view->isColumnHidden(column));
    // Connected after setChecked, so filling the menu does not write the settings. The other
    // columns are fitted again because hiding or showing one changes the width left for them.
    connect(action, &QAction::toggled, this, [this, column](bool visible) {
      m_table_view->setColumnHidden(column, !visible);
      WriteBase("GameListTableView", getColumnVisibilityKey(column).toUtf8().constData(), visible);
      resizeTableViewColumnsToFit();
    });
  }
  menu.exec(m_table_view->horizontalHeader()->mapToGlobal(point));
}

// Only stores the choice; the sorting itself is done by the view. Both arguments are ignored and
// the header is asked instead.
void GameListWidget::onTableViewHeaderSortIndicatorChanged(int, Qt::SortOrder)
{
  const QHeaderView* header = m_table_view->horizontalHeader();
  const int column = header->sortIndicatorSection();
  // Stored by name and not by number, so the setting keeps its meaning if the columns are
  // reordered. A section outside the table is not stored.
  if (column >= 0 && column < GameListModel::Column_Count)
    WriteBase("GameListTableView", "SortColumn", std::string(GameListModel::getColumnName(column)));
  WriteBase("GameListTableView", "SortDescending", header->sortIndicatorOrder() == Qt::DescendingOrder);
}

// Takes no lock itself. Unless the rows come from a snapshot, the caller must hold the game-list
// lock before the call and for as long as it uses the pointer. Null when nothing is selected or
// the row is gone.
const GameList::Entry* GameListWidget::getSelectedEntry() const
{
  QModelIndex source_index;
  if (!isShowingGameList())
  {
    const QItemSelectionModel* selection = m_list_view->selectionModel();
    if (!selection->hasSelection())
      return nullptr;
    // The view's index is one of the sorted and filtered proxy; the model needs its own row, so it
    // is mapped back first.
    source_index = m_sort_model->mapToSource(selection->currentIndex());
  }
  else
  {
    const QItemSelectionModel* selection = m_table_view->selectionModel();
    if (!selection->hasSelection())
      return nullptr;
    const QModelIndexList rows = selection->selectedRows();
    if (rows.isEmpty())
      return nullptr;
    source_index = m_sort_model->mapToSource(rows.front());
  }
  return source_index.isValid() ? m_model->getEntryForRow(source_index.row()) : nullptr;
}

// --- Refresh ---------------------------------------------------------------------------------------------------

void GameListWidget::refresh(bool invalidate_cache)
{
  // Leaves m_refresh_thread null, so no two refreshes run at once. It has to come before the
  // snapshot, because completing the cancelled run calls refreshModel.
  cancelRefresh();

  // The views keep the old list until the new one is complete.
  if (!invalidate_cache)
    m_model->takeEntrySnapshot();

  m_refresh_thread = new GameListRefreshThread(invalidate_cache);
  // The signals are emitted on the refresh thread, and queuing them makes the slots run on the UI
  // thread from its event loop. cancelRefresh depends on this: the completion waits in the queue
  // until processEvents delivers it.
  connect(m_refresh_thread, &GameListRefreshThread::refreshProgress, this, &GameListWidget::onRefreshProgress,
          Qt::QueuedConnection);
  connect(m_refresh_thread, &GameListRefreshThread::refreshComplete, this, &GameListWidget::onRefreshComplete,
          Qt::QueuedConnection);
  m_refresh_thread->start(QThread::InheritPriority);
}

// On return no refresh thread exists. This blocks the UI thread until the scan notices the cancel
// flag, and then runs onRefreshComplete from within, so its signals are emitted and the page may
// change before the caller goes on.
void GameListWidget::cancelRefresh()
{
  if (!m_refresh_thread)
    return;

  m_refresh_thread->cancel();
  m_refresh_thread->wait();
  // The thread's completion is queued: delivering it deletes the thread.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  AssertMsg(!m_refresh_thread, "Game list thread should be unreferenced by now");
}

void GameListWidget::onRefreshProgress(const QString& status, int current, int total, float time)
{
  // Without a snapshot the views show the live list, which grows while the scan runs.
  if (!m_model->hasTakenSnapshot())
    m_model->refreshModel();

  // A scan started from the empty page goes back to the view the user last chose as soon as there
  // is progress to report. If it finds nothing, onRefreshComplete returns to the empty page.
  if (getCurrentPage() == Page_Empty)
    setCurrentPage(Host::GetBaseBoolSettingValue("UI", "GameListGridView", false) ? Page_Grid : Page_Table);

  if (time < MIN_PROGRESS_TIME_WITH_SNAPSHOT && m_model->hasTakenSnapshot())
  {
    // Only the first update held back starts a timer; those that follow just replace the stored
    // values, so the newest one is shown when it fires.
    if (!m_held_progress.has_value())
    {
      // The time left until the limit in milliseconds, plus one so that rounding down cannot fire
      // too early: progress at 0.25 s waits 251 ms.
      const int wait_ms = static_cast<int>((MIN_PROGRESS_TIME_WITH_SNAPSHOT - time) * 1000.0f) + 1;
      QTimer::singleShot(wait_ms, this, [this]() {
        // A refresh that completed meanwhile dropped what it held.
        std::optional<HeldProgress> held = std::exchange(m_held_progress, std::nullopt);
        if (held.has_value() && m_refresh_thread)
          emit refreshProgress(held->status, held->current, held->total);
      });
    }
    m_held_progress = HeldProgress{status, current, total};
    return;
  }
  // This update is newer than the one held. Dropping that one keeps a timer still running from
  // showing older progress after it.
  m_held_progress.reset();
  emit refreshProgress(status, current, total);
}

void GameListWidget::onRefreshComplete()
{
  // Dropped first, so a timer that fires after the end has nothing to show.
  m_held_progress.reset();
  // Before the signal, so that whoever reacts to refreshComplete already finds the new rows.
  m_model->refreshModel();
  emit refreshComplete();

  AssertMsg(m_refresh_thread, "Has a refresh thread");
  if (GameListRefreshThread* thread = std::exchange(m_refresh_thread, nullptr))
  {
    // The completion is signalled from inside run(), which may not have returned yet; deleting a
    // QThread that is still running aborts the program.
    thread->wait();
    QtThreadHandOff::Acquire(thread);
    delete thread;
  }

  // Uses the model's own row count and not the proxy's, so a search text that matches nothing does
  // not bring up the empty page.
  if (m_model->rowCount() == 0)
    setCurrentPage(Page_Empty);
}
