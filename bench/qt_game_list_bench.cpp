// The desktop game list's sorting and filtering on 10,000 synthetic games:
// - each sortable column sorted through the widget's proxy against std::sort of the same entries
//   with the same comparison (goal: at most 4 times as long);
// - the re-sort after a model reset and a two-letter search filter, reported beside them.
#include "qt/gamelistmodel.h"
#include "qt/gamelistwidget.h"

#include "core/arcade/game_list_private.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

constexpr int ENTRY_COUNT = 10000;

// No file title is a prefix of another (the serials have one length), so every column's comparison
// is a strict weak order for std::sort.
std::vector<GameList::Entry> MakeEntries()
{
  static constexpr const char* WORDS[] = {"Rush", "Fighter", "Street", "Racing", "Soul", "Edge", "Tekken", "Ridge",
                                          "Star", "Blade", "Gun", "Bullet", "Puzzle", "Dream", "Zero", "Force"};
  std::mt19937 random(1234);
  const auto word = [&]() { return std::string(WORDS[random() % std::size(WORDS)]); };
  std::vector<GameList::Entry> entries(ENTRY_COUNT);
  for (GameList::Entry& entry : entries)
  {
    entry.serial = fmt::format("set{:05}", random() % 100000);
    entry.path = fmt::format("/roms/{} {}.zip", word(), entry.serial);
    entry.title = fmt::format("{} {} {}", word(), word(), random() % 100);
    entry.system_name = word();
    entry.developer = word();
    entry.publisher = word();
    entry.genre = word();
    entry.size = static_cast<s64>(random() % 1000000000);
    entry.raw_size = random() % 1000000000;
    entry.release_date = static_cast<s64>(random() % 40) * 31536000 + 315532800;
    entry.min_players = static_cast<u8>(1 + random() % 2);
    entry.max_players = static_cast<u8>(entry.min_players + random() % 3);
    entry.total_played_time = random() % 100000;
    entry.last_played_time = static_cast<s64>(random() % 1700000000);
  }
  return entries;
}

// The live list holds the games while the benchmark runs.
class LiveList
{
public:
  LiveList() : m_entries(MakeEntries())
  {
    const auto lock = GameList::LockEntries();
    GameList::Internal::GetState().entries = m_entries;
  }
  ~LiveList()
  {
    const auto lock = GameList::LockEntries();
    GameList::Internal::GetState().entries.clear();
  }

  const std::vector<GameList::Entry>& entries() const { return m_entries; }

private:
  std::vector<GameList::Entry> m_entries;
};

void BM_ProxySort(benchmark::State& state)
{
  const int column = static_cast<int>(state.range(0));
  const LiveList live;
  GameListModel model(0.45f, true, true);
  GameListSortModel proxy(&model);
  proxy.setSourceModel(&model);
  for (auto _ : state)
  {
    // Back to the model's order, outside the measurement, as std::sort starts from it too.
    state.PauseTiming();
    proxy.sort(-1);
    state.ResumeTiming();
    proxy.sort(column, Qt::AscendingOrder);
    benchmark::DoNotOptimize(proxy.index(0, column));
  }
  state.SetLabel(GameListModel::getColumnName(column));
}

void BM_StdSort(benchmark::State& state)
{
  const int column = static_cast<int>(state.range(0));
  const LiveList live;
  for (auto _ : state)
  {
    state.PauseTiming();
    std::vector<const GameList::Entry*> order;
    order.reserve(live.entries().size());
    for (const GameList::Entry& entry : live.entries())
      order.push_back(&entry);
    state.ResumeTiming();
    std::sort(order.begin(), order.end(), [column](const GameList::Entry* left, const GameList::Entry* right) {
      return GameListModel::lessThanEntries(*left, *right, column);
    });
    benchmark::DoNotOptimize(order.data());
  }
  state.SetLabel(GameListModel::getColumnName(column));
}

void SortableColumns(benchmark::internal::Benchmark* benchmark)
{
  for (int column = 0; column < GameListModel::Column_Cover; column++)
    benchmark->Arg(column);
}

BENCHMARK(BM_ProxySort)->Apply(SortableColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSort)->Apply(SortableColumns)->Unit(benchmark::kMillisecond);

// The re-sort after a model reset (each refresh ends in one) while the list is sorted.
void BM_ProxyResortAfterReset(benchmark::State& state)
{
  const int column = static_cast<int>(state.range(0));
  const LiveList live;
  GameListModel model(0.45f, true, true);
  GameListSortModel proxy(&model);
  proxy.setSourceModel(&model);
  proxy.sort(column, Qt::AscendingOrder);
  for (auto _ : state)
  {
    model.refreshModel();
    benchmark::DoNotOptimize(proxy.index(0, column));
  }
  state.SetLabel(GameListModel::getColumnName(column));
}
BENCHMARK(BM_ProxyResortAfterReset)
  ->Arg(GameListModel::Column_Title)
  ->Arg(GameListModel::Column_Size)
  ->Unit(benchmark::kMillisecond);

void BM_TwoLetterFilter(benchmark::State& state)
{
  const LiveList live;
  GameListModel model(0.45f, true, true);
  GameListSortModel proxy(&model);
  proxy.setSourceModel(&model);
  for (auto _ : state)
  {
    proxy.setFilterName(QString());
    proxy.setFilterName(QStringLiteral("ru"));
    benchmark::DoNotOptimize(proxy.rowCount());
  }
}
BENCHMARK(BM_TwoLetterFilter)->Unit(benchmark::kMillisecond);

} // namespace
