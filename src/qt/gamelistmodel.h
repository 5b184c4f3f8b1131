// The table behind both views of the desktop game list: fifteen columns over the live game list,
// or over a snapshot of it that the views keep showing while a refresh rebuilds the list. Covers
// are found or generated on Qt's global thread pool and kept in least-recently-used caches.
// Everything here runs on the UI thread unless a comment says otherwise.
#pragma once

#include "core/arcade/game_list.h"

#include <QtCore/QAbstractTableModel>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class GameListModel final : public QAbstractTableModel
{
  Q_OBJECT

public:
  enum Column : int
  {
    Column_Icon,
    Column_Serial,
    Column_Title,
    Column_System,
    Column_FileTitle,
    Column_Developer,
    Column_Publisher,
    Column_Genre,
    Column_Year,
    Column_Players,
    Column_TimePlayed,
    Column_LastPlayed,
    Column_Size,
    Column_FileSize,
    Column_Cover,
    Column_Count
  };

  // Pixmaps by key; when full, the least recently used go first.
  class PixmapCache
  {
  public:
    explicit PixmapCache(size_t capacity) : m_capacity(capacity) {}

    const QPixmap* Lookup(const std::string& key);
    const QPixmap& Insert(const std::string& key, QPixmap pixmap);
    void SetCapacity(size_t capacity);
    void Clear() { m_items.clear(); }

    size_t GetCapacity() const { return m_capacity; }
    size_t GetSize() const { return m_items.size(); }
    bool Contains(const std::string& key) const { return m_items.contains(key); }

  private:
    struct Item
    {
      QPixmap pixmap;
      u64 last_use;
    };

    void EvictOldest(size_t count);

    std::map<std::string, Item> m_items;
    u64 m_use_counter = 0;
    size_t m_capacity;
  };

  // Where covers and icons are looked up; the cover lookup runs on pool threads. Tests replace
  // them while no model exists; an empty function stands for the game list's own lookup.
  struct ArtworkLookup
  {
    std::function<std::string(const GameList::Entry& entry, std::string_view serial, std::string_view title)>
      artwork_path;
    std::function<std::string(std::string_view serial)> icon_path;
  };
  static void SetArtworkLookup(ArtworkLookup lookup);

  static constexpr int DEFAULT_ICON_SIZE = 24;
  static constexpr int ICON_SIZE = 16;
  static constexpr size_t INITIAL_COVER_CACHE_SIZE = 16;
  static constexpr size_t MIN_COVER_CACHE_SIZE = 256;
  static constexpr size_t ICON_CACHE_SIZE = 128;

  static const char* getColumnName(int column);
  static std::optional<int> getColumnIdForName(std::string_view name);
  // Side of a cover in logical pixels.
  static int getCoverSide(float scale);
  // The sort comparison on two entries: true when `left` goes before `right`.
  static bool lessThanEntries(const GameList::Entry& left, const GameList::Entry& right, int column);

  GameListModel(float cover_scale, bool show_cover_titles, bool show_game_icons, QObject* parent = nullptr);
  ~GameListModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  float getCoverScale() const;
  void setCoverScale(float scale);
  bool getShowCoverTitles() const { return m_show_titles_for_covers; }
  void setShowCoverTitles(bool enabled) { m_show_titles_for_covers = enabled; }
  bool getShowGameIcons() const { return m_show_game_icons; }
  void setShowGameIcons(bool enabled);

  bool hasTakenSnapshot() const { return m_snapshot.has_value(); }
  // Holds the game-list lock unless the rows come from the snapshot; for a single read of rows.
  std::unique_lock<std::recursive_mutex> lockRowSource() const;
  // The row's entry from the snapshot, else from the live list; null past the end. A live entry is
  // valid only while the caller holds the game-list lock.
  const GameList::Entry* getEntryForRow(int row) const;

  void refreshModel();
  void invalidateCoverCache();
  void takeEntrySnapshot();
  void updateCacheSize(int width, int height);
  void reloadThemeIcons();

  QIcon getIconForGame(const QString& path);
  bool lessThan(const QModelIndex& left, const QModelIndex& right, int column) const;
  // One sort through the proxy: ranks every row by `column` once, under one hold of the game-list
  // lock (none while a snapshot is held). Until endSortPass, lessThan on that column compares ranks
  // and index() checks rows against the ranked count, so the proxy's many comparisons take no lock.
  // Rows that neither comes before the other share a rank, so the proxy's stable sort keeps their
  // order. A model reset ends the pass.
  void beginSortPass(int column);
  void endSortPass();
  void loadOrGenerateCover(const GameList::Entry& entry) const;

  const PixmapCache& getCoverCache() const { return m_cover_pixmap_cache; }

Q_SIGNALS:
  void coverScaleChanged();

private:
  void loadCommonImages();
  void setColumnDisplayNames();
  QVariant getDisplayText(const GameList::Entry& entry, int column) const;
  QVariant getSortValue(const GameList::Entry& entry, int column) const;
  const QPixmap& getIconPixmapForEntry(const GameList::Entry& entry) const;
  const QPixmap& getCoverForEntry(const GameList::Entry& entry) const;
  void onCoverLoaded(const std::string& path, const QImage& image);

  std::optional<std::vector<GameList::Entry>> m_snapshot;
  struct SortPass
  {
    int column;
    std::vector<u32> ranks;
  };
  std::optional<SortPass> m_sort_pass;
  // Shared with cover jobs, which read it on pool threads when they start.
  std::shared_ptr<std::atomic<float>> m_cover_scale;
  bool m_show_titles_for_covers = false;
  bool m_show_game_icons = false;
  std::array<QString, Column_Count> m_column_display_names;

  QPixmap m_default_icon_pixmap;
  // Loaded once before any cover job starts and never changed: jobs copy it.
  QImage m_placeholder_image;
  QPixmap m_loading_pixmap;

  // Filled while data() looks covers and icons up.
  mutable PixmapCache m_cover_pixmap_cache;
  mutable PixmapCache m_icon_pixmap_cache;
};
