// The Save Game Profile offers over a game list of 5,000 entries, each a database game with a
// control layout: collecting and sorting them against a natural-order QCollator sort of the same
// 5,000 texts alone. The collection's own work (the lock, the lookups, the copies) should keep it
// within three sorts.
#include "qt/controllersettingswindow.h"

#include "../tests/core/arcade/arcade_test_util.h"

#include "core/arcade/arcade_input_private.h"
#include "core/arcade/game_list_private.h"

#include <QtCore/QCollator>
#include <QtCore/QLocale>
#include <QtCore/QStringList>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>

namespace {

constexpr int ENTRY_COUNT = 5000;

class OfferList
{
public:
  OfferList()
  {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ArcadeInput::Internal::ResetLayoutTablesForTest();
    std::string games;
    for (int i = 0; i < ENTRY_COUNT; i++)
      games += fmt::format("  g{}: {{{}, controls: {{ports: [{{type: arcade, layout: stick}}]}}}}\n", i,
                           ArcadeTest::GameFields());
    m_db.Load(ArcadeTest::MakeDocument(
      games, "controlLayouts:\n  stick: {displayName: S, controllerType: arcade, bindings: [{key: Up, displayName: U}]}\n"));
    ArcadeInput::GetControlLayouts();

    const auto lock = GameList::LockEntries();
    auto& entries = GameList::Internal::GetState().entries;
    entries.clear();
    // Titles in an order the sort has to undo.
    for (int i = ENTRY_COUNT - 1; i >= 0; i--)
    {
      GameList::Entry entry;
      entry.path = fmt::format("/roms/g{}.zip", i);
      entry.serial = fmt::format("g{}", i);
      entry.title = fmt::format("Game {}", (i * 7919) % ENTRY_COUNT);
      m_texts.push_back(QStringLiteral("%1 [%2]").arg(QString::fromStdString(entry.title),
                                                      QString::fromStdString(entry.serial)));
      entries.push_back(std::move(entry));
    }
  }

  ~OfferList()
  {
    const auto lock = GameList::LockEntries();
    GameList::Internal::GetState().entries.clear();
    ArcadeInput::Internal::ResetLayoutTablesForTest();
  }

  const QStringList& Texts() const { return m_texts; }

private:
  ArcadeTest::DatabaseFixture m_db;
  QStringList m_texts;
};

void BM_CollectAndSortOffers(benchmark::State& state)
{
  OfferList list;
  for (auto _ : state)
  {
    const auto offers = ControllerSettingsWindow::CollectGameProfileOffers();
    if (offers.size() != static_cast<size_t>(ENTRY_COUNT))
      state.SkipWithError("not every game was offered");
    benchmark::DoNotOptimize(offers.data());
  }
}
BENCHMARK(BM_CollectAndSortOffers)->Unit(benchmark::kMillisecond);

void BM_SortTextsAlone(benchmark::State& state)
{
  OfferList list;
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  collator.setNumericMode(true);
  for (auto _ : state)
  {
    QStringList texts = list.Texts();
    std::sort(texts.begin(), texts.end(), collator);
    benchmark::DoNotOptimize(texts.data());
  }
}
BENCHMARK(BM_SortTextsAlone)->Unit(benchmark::kMillisecond);

} // namespace
