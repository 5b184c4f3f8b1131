/*
 * Serves game entries to Qt views as a table, with text, sort values, icons and covers by column.
 * Rows come from the shared game list under its lock, or from a private snapshot when one is held;
 * lockRowSource and getEntryForRow hide the difference. Pictures sit in two caches that drop the
 * least recently used item, and a missing cover is made on a pool thread, then handed to the UI
 * thread, which stores it and signals the row. For sorting, beginSortPass turns one column into
 * integer ranks that lessThan compares, until endSortPass or a model reset discards them.
 */
#include "qt/gamelistmodel.h"
#include "qt/qtthreadhandoff.h"
#include "qt/qtutils.h"

#include "core/emu_folders.h"

#include "common/path.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

#include <algorithm>
#include <memory>
#include <strings.h>

namespace {

// The shared played-time formatter's plural texts (core code), named here for the translation tools.
[[maybe_unused]] constexpr const char* PLAYED_TIME_TEXTS[] = {QT_TRANSLATE_N_NOOP("GameList", "%n hours"),
                                                              QT_TRANSLATE_N_NOOP("GameList", "%n minutes")};

// Indexed by column number, so the order has to follow the column enum. A missing name would leave
// a null pointer at the end, which getColumnIdForName would then compare. These names are matched
// exactly and are not translated; the header texts come from setColumnDisplayNames.
constexpr std::array<const char*, GameListModel::Column_Count> COLUMN_NAMES = {
  "Icon",      "Serial", "Title",       "System",      "File Title", "Developer", "Publisher", "Genre",
  "Year",      "Players", "Time Played", "Last Played", "Size",       "File Size", "Cover"};

// Side of a cover in logical pixels at scale 1.0; a scale of 0.5 gives 256, and the title font
// shrinks with it from 32 to 16 points.
constexpr float COVER_ART_SIZE = 512.0f;
constexpr float COVER_TITLE_POINT_SIZE = 32.0f;

// Shared by every model in the process. A cover job receives a copy of the artwork function, so
// replacing the lookup does not affect jobs already started.
GameListModel::ArtworkLookup s_artwork_lookup;

std::string LookUpIconPath(std::string_view serial)
{
  return s_artwork_lookup.icon_path ? s_artwork_lookup.icon_path(serial) : GameList::GetGameIconPath(serial);
}

// What a cover job gets: copies only, since the model may be gone before the job runs.
struct CoverRequest
{
  std::string path;
  std::string serial;
  std::string title;
  // Shared with the model instead of copied: a job that waited in the queue renders at the scale
  // in force when it starts, and the value stays alive if the model is destroyed first.
  std::shared_ptr<const std::atomic<float>> scale;
  qreal dpr;
  // A QImage because, unlike a pixmap, it may be used off the UI thread. It is null when the
  // placeholder file could not be loaded.
  QImage placeholder;
};

// Scales the image to fit w x h logical pixels keeping its aspect ratio, then centres it on a
// transparent w x h canvas when it does not fill it.
void FitAndPad(QImage& image, int w, int h, qreal dpr)
{
  // Sizes are compared in device pixels. With w and h of 256 and a ratio of 1.5 the target is 384
  // x 384; a 512 x 256 image becomes 384 x 192 and is drawn at y = (192 / 2) / 1.5 = 64.
  const int target_width = static_cast<int>(w * dpr);
  const int target_height = static_cast<int>(h * dpr);
  if (image.width() == target_width && image.height() == target_height)
    return;

  QImage scaled = image.scaled(target_width, target_height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  scaled.setDevicePixelRatio(dpr);
  if (scaled.width() == target_width && scaled.height() == target_height)
  {
    image = std::move(scaled);
    return;
  }

  QImage padded(target_width, target_height, QImage::Format_ARGB32_Premultiplied);
  padded.setDevicePixelRatio(dpr);
  padded.fill(Qt::transparent);
  // The offsets go back to logical pixels because the canvas carries the device pixel ratio and
  // the painter scales its coordinates by it.
  const qreal x = (scaled.width() < target_width) ? ((target_width - scaled.width()) / 2) / dpr : 0.0;
  const qreal y = (scaled.height() < target_height) ? ((target_height - scaled.height()) / 2) / dpr : 0.0;
  QPainter painter(&padded);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QPointF(x, y), scaled);
  painter.end();
  image = std::move(padded);
}

// Pool thread: the game's artwork, else the placeholder with the title painted on it.
QImage CreateCover(const CoverRequest& request,
                   const std::function<std::string(const GameList::Entry&, std::string_view, std::string_view)>& lookup)
{
  const float scale = request.scale->load(std::memory_order_relaxed);
  const int side = GameListModel::getCoverSide(scale);

  GameList::Entry entry;
  entry.path = request.path;
  entry.serial = request.serial;
  entry.title = request.title;
  const std::string artwork = lookup ? lookup(entry, request.serial, request.title) :
                                       GameList::GetArtworkPath(entry, request.serial, request.title);
  if (!artwork.empty())
  {
    QImage image;
    // A file that is found but cannot be read falls through to the placeholder.
    if (image.load(QString::fromStdString(artwork)))
    {
      image.setDevicePixelRatio(request.dpr);
      FitAndPad(image, side, side, request.dpr);
      return image;
    }
  }

  QImage image = request.placeholder;
  // Without a placeholder there is nothing to paint on. The null result is still cached by
  // onCoverLoaded, so the job is not started again at the next repaint.
  if (image.isNull())
    return image;
  image.setDevicePixelRatio(request.dpr);
  FitAndPad(image, side, side, request.dpr);

  QPainter painter(&image);
  QFont font;
  font.setPointSize(std::max(1, static_cast<int>(scale * COVER_TITLE_POINT_SIZE)));
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(request.title));
  painter.end();
  return image;
}

// The longer side becomes 16 logical pixels.
void NormaliseIconSize(QPixmap& pixmap)
{
  const qreal ratio = pixmap.devicePixelRatio();
  const int width = static_cast<int>(pixmap.width() * ratio);
  const int height = static_cast<int>(pixmap.height() * ratio);
  const int longest = std::max(width, height);
  if (longest == GameListModel::ICON_SIZE)
    return;

  const qreal app_ratio = qApp->devicePixelRatio();
  // Divides by the icon size with the screen ratio worked in: a 32 x 64 pixmap on a screen with
  // ratio 2 has the factor 64 / 16 / 2 = 2, becomes 16 x 32 device pixels and shows as 8 x 16.
  const qreal factor = longest * (1.0 / GameListModel::ICON_SIZE) / app_ratio;
  pixmap = pixmap.scaled(static_cast<int>(width / factor), static_cast<int>(height / factor), Qt::IgnoreAspectRatio,
                         Qt::FastTransformation);
  pixmap.setDevicePixelRatio(app_ratio);
}

// Case is ignored, so titles such as "Foo" and "FOO" are equal here and neither comes first. This
// is also the tie-break for the other sortable columns.
bool TitleBefore(const GameList::Entry& left, const GameList::Entry& right)
{
  return strcasecmp(left.title.c_str(), right.title.c_str()) < 0;
}

template<typename T>
bool ValueBefore(T left_value, T right_value, const GameList::Entry& left, const GameList::Entry& right)
{
  return (left_value == right_value) ? TitleBefore(left, right) : (left_value < right_value);
}

bool TextBefore(const std::string& left_text, const std::string& right_text, const GameList::Entry& left,
                const GameList::Entry& right)
{
  if (left_text == right_text)
    return TitleBefore(left, right);
  return strcasecmp(left_text.c_str(), right_text.c_str()) < 0;
}

// Orders by the minimum first and the maximum second: 1-4 gives 20 and 2-2 gives 34. This holds
// while both numbers stay below 16, which is also what fits in the u8.
u8 PlayersKey(const GameList::Entry& entry)
{
  return static_cast<u8>(entry.min_players * 16 + entry.max_players);
}

QString FormatSize(u64 bytes)
{
  return GameListModel::tr("%1 MB").arg(static_cast<double>(bytes) / 1048576.0, 0, 'f', 2);
}

// Taken in UTC, so the year does not shift with the local time zone for dates near New Year.
int ReleaseYear(const GameList::Entry& entry)
{
  return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(entry.release_date), Qt::UTC).date().year();
}

} // namespace

// --- Pixmap cache --------------------------------------------------------------------------------------

const QPixmap* GameListModel::PixmapCache::Lookup(const std::string& key)
{
  const auto it = m_items.find(key);
  if (it == m_items.end())
    return nullptr;
  // A hit renews the stamp, which is what makes eviction pick the least recently used item and not
  // the one inserted first. The pointer returned is good until the item is evicted or the cache is
  // cleared.
  it->second.last_use = ++m_use_counter;
  return &it->second.pixmap;
}

const QPixmap& GameListModel::PixmapCache::Insert(const std::string& key, QPixmap pixmap)
{
  // Makes room before adding, so the new item cannot be the one evicted. With a capacity of 3 and
  // 3 items held, 3 - 3 + 1 = 1 item goes.
  if (m_items.size() >= m_capacity)
    EvictOldest(m_items.size() - m_capacity + 1);
  Item& item = m_items[key];
  item.pixmap = std::move(pixmap);
  item.last_use = ++m_use_counter;
  return item.pixmap;
}

void GameListModel::PixmapCache::SetCapacity(size_t capacity)
{
  m_capacity = capacity;
  if (m_items.size() > capacity)
    EvictOldest(m_items.size() - capacity);
}

void GameListModel::PixmapCache::EvictOldest(size_t count)
{
  for (; count > 0 && !m_items.empty(); count--)
  {
    // The first of equal stamps in key order, as min_element finds it.
    const auto oldest = std::min_element(m_items.begin(), m_items.end(), [](const auto& a, const auto& b) {
      return a.second.last_use < b.second.last_use;
    });
    m_items.erase(oldest);
  }
}

// --- Model -----------------------------------------------------------------------------------------------

void GameListModel::SetArtworkLookup(ArtworkLookup lookup)
{
  s_artwork_lookup = std::move(lookup);
}

const char* GameListModel::getColumnName(int column)
{
  return (column >= 0 && column < Column_Count) ? COLUMN_NAMES[static_cast<size_t>(column)] : "";
}

std::optional<int> GameListModel::getColumnIdForName(std::string_view name)
{
  for (int column = 0; column < Column_Count; column++)
  {
    if (name == COLUMN_NAMES[static_cast<size_t>(column)])
      return column;
  }
  return std::nullopt;
}

// Held at 1 or more, so a tiny scale still gives a valid pixmap size and updateCacheSize can
// divide by the result.
int GameListModel::getCoverSide(float scale)
{
  return std::max(1, static_cast<int>(scale * COVER_ART_SIZE));
}

// The scale starts at 0.0 so that setCoverScale sees a change and builds the loading pixmap, which
// getCoverForEntry relies on. A reset drops the sort ranks, because they are indexed by row and
// the rows may differ afterwards.
GameListModel::GameListModel(float cover_scale, bool show_cover_titles, bool show_game_icons, QObject* parent)
  : QAbstractTableModel(parent), m_cover_scale(std::make_shared<std::atomic<float>>(0.0f)),
    m_show_titles_for_covers(show_cover_titles), m_show_game_icons(show_game_icons),
    m_cover_pixmap_cache(INITIAL_COVER_CACHE_SIZE), m_icon_pixmap_cache(ICON_CACHE_SIZE)
{
  loadCommonImages();
  setCoverScale(cover_scale);
  setColumnDisplayNames();
  connect(this, &QAbstractItemModel::modelAboutToBeReset, this, &GameListModel::endSortPass);
}

GameListModel::~GameListModel() = default;

void GameListModel::loadCommonImages()
{
  reloadThemeIcons();
  m_placeholder_image =
    QImage(QStringLiteral("%1/images/cover-placeholder.png").arg(QString::fromStdString(EmuFolders::Resources)));
  if (!m_placeholder_image.isNull())
    m_placeholder_image.convertTo(QImage::Format_ARGB32_Premultiplied);
}

void GameListModel::reloadThemeIcons()
{
  m_default_icon_pixmap = QIcon::fromTheme(QStringLiteral("gamepad-line")).pixmap(DEFAULT_ICON_SIZE);
}

void GameListModel::setColumnDisplayNames()
{
  m_column_display_names = {tr("Icon"),   tr("Set"),         tr("Title"),       tr("System"), tr("File Title"),
                            tr("Developer"), tr("Publisher"), tr("Genre"),      tr("Year"),   tr("Players"),
                            tr("Time Played"), tr("Last Played"), tr("Size"),    tr("Raw Size"), QString()};
}

float GameListModel::getCoverScale() const
{
  return m_cover_scale->load(std::memory_order_relaxed);
}

void GameListModel::setCoverScale(float scale)
{
  // An unchanged scale keeps the finished covers. Otherwise the cache is emptied, since its
  // pixmaps have the old size, and the loading pixmap is made again at the new one.
  if (scale == getCoverScale())
    return;

  m_cover_pixmap_cache.Clear();
  m_cover_scale->store(scale, std::memory_order_relaxed);
  const int side = getCoverSide(scale);
  m_loading_pixmap = QPixmap(side, side);
  m_loading_pixmap.fill(Qt::transparent);
  emit coverScaleChanged();
}

void GameListModel::setShowGameIcons(bool enabled)
{
  m_show_game_icons = enabled;
  beginResetModel();
  m_icon_pixmap_cache.Clear();
  endResetModel();
}

QModelIndex GameListModel::index(int row, int column, const QModelIndex& parent) const
{
  // During a sort pass the number of ranks serves as the row count, so bounds are checked without
  // calling rowCount, which may lock the game list.
  if (!m_sort_pass.has_value())
    return QAbstractTableModel::index(row, column, parent);
  if (parent.isValid() || row < 0 || column < 0 || column >= Column_Count ||
      static_cast<size_t>(row) >= m_sort_pass->ranks.size())
    return {};
  return createIndex(row, column);
}

int GameListModel::rowCount(const QModelIndex& parent) const
{
  if (parent.isValid())
    return 0;
  if (m_snapshot.has_value())
    return static_cast<int>(m_snapshot->size());
  const auto lock = GameList::LockEntries();
  return static_cast<int>(GameList::GetEntryCount());
}

int GameListModel::columnCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : Column_Count;
}

// Returns an empty lock for a snapshot, which is the model's own data. Callers hold the result for
// as long as they use a pointer from getEntryForRow. The mutex is recursive, so a thread that
// already holds it can come through here again.
std::unique_lock<std::recursive_mutex> GameListModel::lockRowSource() const
{
  return m_snapshot.has_value() ? std::unique_lock<std::recursive_mutex>() : GameList::LockEntries();
}

const GameList::Entry* GameListModel::getEntryForRow(int row) const
{
  if (row < 0)
    return nullptr;
  if (m_snapshot.has_value())
    return (static_cast<size_t>(row) < m_snapshot->size()) ? &(*m_snapshot)[static_cast<size_t>(row)] : nullptr;
  return GameList::GetEntryByIndex(static_cast<u32>(row));
}

QVariant GameListModel::data(const QModelIndex& index, int role) const
{
  if (!index.isValid() || index.column() < 0 || index.column() >= Column_Count)
    return {};

  // Held until the value is built, since the entry may change or go away once the list is
  // unlocked. Pixmap references from the caches are copied into the QVariant on return.
  const auto lock = lockRowSource();
  const GameList::Entry* entry = getEntryForRow(index.row());
  if (!entry)
    return {};

  switch (role)
  {
    case Qt::InitialSortOrderRole:
      return getSortValue(*entry, index.column());

    case Qt::DecorationRole:
      if (index.column() == Column_Cover)
        return getCoverForEntry(*entry);
      if (index.column() == Column_Icon)
        return getIconPixmapForEntry(*entry);
      return {};

    case Qt::DisplayRole:
      return getDisplayText(*entry, index.column());

    default:
      return {};
  }
}

QVariant GameListModel::getSortValue(const GameList::Entry& entry, int column) const
{
  switch (column)
  {
    case Column_Serial:
      return QString::fromStdString(entry.serial);
    case Column_System:
      return QString::fromStdString(entry.system_name);
    case Column_FileTitle:
      return QtUtils::StringViewToQString(Path::GetFileTitle(entry.path));
    case Column_Developer:
      return QString::fromStdString(entry.developer);
    case Column_Publisher:
      return QString::fromStdString(entry.publisher);
    case Column_Genre:
      return QString::fromStdString(entry.genre);
    case Column_Year:
      return ReleaseYear(entry);
    case Column_Players:
      return static_cast<int>(entry.max_players);
    case Column_TimePlayed:
      return static_cast<qlonglong>(entry.total_played_time);
    case Column_LastPlayed:
      return static_cast<qlonglong>(entry.last_played_time);
    case Column_Size:
      return static_cast<qulonglong>(entry.size);
    case Column_FileSize:
      return static_cast<qulonglong>(entry.raw_size);
    default:
      return QString::fromStdString(entry.title);
  }
}

QVariant GameListModel::getDisplayText(const GameList::Entry& entry, int column) const
{
  switch (column)
  {
    case Column_Serial:
    case Column_Title:
    case Column_System:
    case Column_FileTitle:
    case Column_Developer:
    case Column_Publisher:
    case Column_Genre:
      return getSortValue(entry, column);

    case Column_Year:
      // A date of 0 counts as not known; formatted, it would read 1970.
      return (entry.release_date == 0) ? QString() : QStringLiteral("%1").arg(ReleaseYear(entry));

    case Column_Players:
      if (entry.min_players == entry.max_players)
        return QStringLiteral("%1").arg(entry.min_players);
      return QStringLiteral("%1-%2").arg(entry.min_players).arg(entry.max_players);

    case Column_TimePlayed:
      if (entry.total_played_time == 0)
        return {};
      // The pause menu's formatter; English takes "1 minute" and "1 hour" from its catalogue.
      return QString::fromStdString(GameList::FormatTimespan(static_cast<s64>(entry.total_played_time), true));

    case Column_LastPlayed:
      return QString::fromStdString(GameList::FormatTimestamp(entry.last_played_time));

    case Column_Size:
      // The size is signed and a negative one means it is not known, so the test has to come
      // before the cast to unsigned.
      return (entry.size < 0) ? tr("Unknown") : FormatSize(static_cast<u64>(entry.size));

    case Column_FileSize:
      return FormatSize(entry.raw_size);

    case Column_Cover:
      return m_show_titles_for_covers ? QVariant(QString::fromStdString(entry.title)) : QVariant();

    default:
      return {};
  }
}

QVariant GameListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= Column_Count)
    return {};
  return m_column_display_names[static_cast<size_t>(section)];
}

// A game without a usable icon file is cached with the default icon, so its file is not searched
// for again at each repaint. The returned reference lasts until the item leaves the cache.
const QPixmap& GameListModel::getIconPixmapForEntry(const GameList::Entry& entry) const
{
  if (!m_show_game_icons || entry.serial.empty())
    return m_default_icon_pixmap;
  if (const QPixmap* cached = m_icon_pixmap_cache.Lookup(entry.serial))
    return *cached;

  QPixmap pixmap;
  const std::string path = LookUpIconPath(entry.serial);
  if (!path.empty() && pixmap.load(QString::fromStdString(path)))
    NormaliseIconSize(pixmap);
  else
    pixmap = m_default_icon_pixmap;
  return m_icon_pixmap_cache.Insert(entry.serial, std::move(pixmap));
}

QIcon GameListModel::getIconForGame(const QString& path)
{
  if (!m_show_game_icons)
    return {};

  // Paths that differ only in case are different files, so the match is exact.
  const std::string wanted = path.toStdString();
  // The serial is copied out because the entry must not be touched after the lock is released; the
  // icon file is then loaded without holding up the list.
  std::string serial;
  {
    const auto lock = GameList::LockEntries();
    for (u32 i = 0, count = GameList::GetEntryCount(); i < count; i++)
    {
      const GameList::Entry* entry = GameList::GetEntryByIndex(i);
      if (entry->path == wanted)
      {
        serial = entry->serial;
        break;
      }
    }
  }
  if (serial.empty())
    return {};

  const std::string icon_path = LookUpIconPath(serial);
  QPixmap pixmap;
  // Unlike getIconPixmapForEntry, a missing icon gives an empty result here and nothing is cached.
  // A loaded one goes into the same cache, under the same key.
  if (icon_path.empty() || !pixmap.load(QString::fromStdString(icon_path)))
    return {};
  NormaliseIconSize(pixmap);
  return QIcon(m_icon_pixmap_cache.Insert(serial, std::move(pixmap)));
}

const QPixmap& GameListModel::getCoverForEntry(const GameList::Entry& entry) const
{
  if (const QPixmap* cached = m_cover_pixmap_cache.Lookup(entry.path))
    return *cached;

  // The loading pixmap stands in the cache until the job ends, so no second job starts for it.
  loadOrGenerateCover(entry);
  return m_cover_pixmap_cache.Insert(entry.path, m_loading_pixmap);
}

void GameListModel::loadOrGenerateCover(const GameList::Entry& entry) const
{
  CoverRequest request{entry.path, entry.serial, entry.title, m_cover_scale, qApp->devicePixelRatio(),
                       m_placeholder_image};
  // The result goes back through the application object, which outlives every model; a model
  // destroyed meanwhile is seen through the guard on the UI thread and gets nothing.
  QPointer<GameListModel> guard(const_cast<GameListModel*>(this));
  QThreadPool::globalInstance()->start(
    [request = std::move(request), lookup = s_artwork_lookup.artwork_path, guard, path = entry.path]() {
      QImage image = CreateCover(request, lookup);
      QtThreadHandOff::Queue(qApp, [guard, path, image = std::move(image)]() {
        if (guard)
          guard->onCoverLoaded(path, image);
      });
    });
}

void GameListModel::onCoverLoaded(const std::string& path, const QImage& image)
{
  // Pixmaps belong to the UI thread, hence the conversion here and not in the job. The row is
  // searched anew by path because rows may have changed while the job ran; a game no longer listed
  // just leaves its cover in the cache.
  m_cover_pixmap_cache.Insert(path, QPixmap::fromImage(image));

  int row = -1;
  {
    const auto lock = lockRowSource();
    for (int i = 0;; i++)
    {
      const GameList::Entry* entry = getEntryForRow(i);
      if (!entry)
        break;
      if (entry->path == path)
      {
        row = i;
        break;
      }
    }
  }
  // Runs after the lock is released, so slots called directly by the signal do not work under it.
  if (row >= 0)
    emit dataChanged(index(row, Column_Cover), index(row, Column_Cover), {Qt::DecorationRole});
}

bool GameListModel::lessThanEntries(const GameList::Entry& left, const GameList::Entry& right, int column)
{
  switch (column)
  {
    case Column_Icon:
    case Column_Title:
      return TitleBefore(left, right);
    case Column_Serial:
      return TextBefore(left.serial, right.serial, left, right);
    case Column_System:
      return TextBefore(left.system_name, right.system_name, left, right);
    case Column_Developer:
      return TextBefore(left.developer, right.developer, left, right);
    case Column_Publisher:
      return TextBefore(left.publisher, right.publisher, left, right);
    case Column_Genre:
      return TextBefore(left.genre, right.genre, left, right);
    case Column_FileTitle:
    {
      const std::string_view left_title = Path::GetFileTitle(left.path);
      const std::string_view right_title = Path::GetFileTitle(right.path);
      if (left_title == right_title)
        return TitleBefore(left, right);
      // Only the common length counts, so a prefix of the other title is never before it.
      const size_t length = std::min(left_title.length(), right_title.length());
      return strncasecmp(left_title.data(), right_title.data(), length) < 0;
    }
    case Column_Year:
      // Compares the whole date, so two games of the same year are ordered by date even though the
      // column shows just the year.
      return ValueBefore(static_cast<u64>(left.release_date), static_cast<u64>(right.release_date), left, right);
    case Column_Players:
      return ValueBefore(PlayersKey(left), PlayersKey(right), left, right);
    case Column_TimePlayed:
      return ValueBefore(static_cast<s64>(left.total_played_time), static_cast<s64>(right.total_played_time), left,
                         right);
    case Column_LastPlayed:
      return ValueBefore(left.last_played_time, right.last_played_time, left, right);
    case Column_Size:
      return ValueBefore(left.size, right.size, left, right);
    case Column_FileSize:
      return ValueBefore(left.raw_size, right.raw_size, left, right);
    default:
      return false;
  }
}

bool GameListModel::lessThan(const QModelIndex& left, const QModelIndex& right, int column) const
{
  if (!left.isValid() || !right.isValid())
    return false;

  // The ranks apply only to the column they were built for; another column, or a row past their
  // end, falls back to comparing the entries.
  if (m_sort_pass.has_value() && m_sort_pass->column == column)
  {
    const std::vector<u32>& ranks = m_sort_pass->ranks;
    const size_t left_row = static_cast<size_t>(left.row());
    const size_t right_row = static_cast<size_t>(right.row());
    if (left_row < ranks.size() && right_row < ranks.size())
      return ranks[left_row] < ranks[right_row];
  }

  const auto lock = lockRowSource();
  const GameList::Entry* left_entry = getEntryForRow(left.row());
  const GameList::Entry* right_entry = getEntryForRow(right.row());
  return left_entry && right_entry && lessThanEntries(*left_entry, *right_entry, column);
}

// Meant to run before sorting by the column: the entries are compared here, and lessThan then
// needs neither the lock nor string compares. An older pass is dropped first, so a column out of
// range leaves none.
void GameListModel::beginSortPass(int column)
{
  m_sort_pass.reset();
  if (column < 0 || column >= Column_Count)
    return;

  SortPass pass{column, {}};
  {
    const auto lock = lockRowSource();
    const size_t count = m_snapshot.has_value() ? m_snapshot->size() : GameList::GetEntryCount();
    // These pointers are good only under the lock, so the sort and the ranking both happen inside
    // it.
    std::vector<const GameList::Entry*> entries(count);
    for (size_t row = 0; row < count; row++)
      entries[row] = getEntryForRow(static_cast<int>(row));

    std::vector<u32> order(count);
    for (size_t row = 0; row < count; row++)
      order[row] = static_cast<u32>(row);
    // A stable sort: it stays in bounds even where the comparison is no strict weak order (names
    // equal but for case), where std::sort may not.
    std::stable_sort(order.begin(), order.end(), [&entries, column](u32 left, u32 right) {
      return lessThanEntries(*entries[left], *entries[right], column);
    });

    pass.ranks.resize(count);
    u32 rank = 0;
    for (size_t i = 0; i < count; i++)
    {
      // Neighbours that compare equal share a rank, so lessThan still treats them as equal: titles
      // "Alpha", "ALPHA" and "Beta" get 0, 0 and 1.
      if (i > 0 && lessThanEntries(*entries[order[i - 1]], *entries[order[i]], column))
        rank++;
      pass.ranks[order[i]] = rank;
    }
  }
  // Set only when the ranks are complete, since index and lessThan switch to them as soon as the
  // pass has a value.
  m_sort_pass = std::move(pass);
}

void GameListModel::endSortPass()
{
  m_sort_pass.reset();
}

// Goes back to the live list. The snapshot is dropped between the begin and end of the reset, so
// views know that the rows may have changed. Covers stay cached, while icons are looked up again.
void GameListModel::refreshModel()
{
  beginResetModel();
  m_snapshot.reset();
  m_icon_pixmap_cache.Clear();
  endResetModel();
}

void GameListModel::invalidateCoverCache()
{
  // Emptied before the reset, so that views asking for covers again start new jobs.
  m_cover_pixmap_cache.Clear();
  refreshModel();
}

// Makes the taken entries the row source, so later row reads need no lock. An empty result leaves
// no snapshot, and rows are then read from the game list. No reset is signalled here; refreshModel
// is what drops the snapshot again.
void GameListModel::takeEntrySnapshot()
{
  std::vector<GameList::Entry> entries;
  {
    const auto lock = GameList::LockEntries();
    entries = GameList::TakeEntries();
  }
  if (entries.empty())
    m_snapshot.reset();
  else
    m_snapshot = std::move(entries);
}

void GameListModel::updateCacheSize(int width, int height)
{
  // Rounds up so that partly visible covers count: with a side of 256, a 1000 x 600 area needs
  // (1000 + 255) / 256 = 4 columns and (600 + 255) / 256 = 3 rows, so 12 covers, unless the
  // minimum is larger.
  const int side = getCoverSide(getCoverScale());
  const size_t columns = static_cast<size_t>(std::max(0, (width + side - 1) / side));
  const size_t rows = static_cast<size_t>(std::max(0, (height + side - 1) / side));
  m_cover_pixmap_cache.SetCapacity(std::max(MIN_COVER_CACHE_SIZE, columns * rows));
}
