// An arcade port page on Qt's offscreen platform: rebuilding the page of a 20-control layout (22
// binding rows with Coin and Start) against constructing the same 22 binding buttons on a bare
// widget. The rebuild should cost at most 1.5 times the bare buttons.
#include "qt/arcadecontrollerbindingwidget.h"
#include "qt/controllersettingswindow.h"
#include "qt/inputbindingwidgets.h"

#include "core/arcade/arcade_input_private.h"
#include "core/arcade/arcade_test_util.h"
#include "core/host.h"
#include "core/input_hooks.h"

#include "common/ini_settings_interface.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QStackedWidget>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Both benchmarks take their controls from this list: 20 entries plus Coin and Start make the 22
// the page check expects, so a changed list needs that number changed too.
constexpr const char* KEYS[] = {"Up",       "Down",     "Left",     "Right",    "Button1",  "Button2",  "Button3",
                                "Button4",  "Button5",  "Button6",  "Trigger",  "Reload",   "GearUp",   "GearDown",
                                "Handbrake", "View",    "Horn",     "Select",   "Enter",    "Sensor"};

struct Fixture
{
  ArcadeTest::DatabaseFixture db;
  TestSupport::TempDir dir;
  // Both settings files take their path from dir, so dir has to be declared above them.
  INISettingsInterface base{dir.File("settings.ini")};
  INISettingsInterface game{dir.File("GAME.ini")};

  Fixture()
  {
    InputHooks::InstallCoreHooks();
    Host::Internal::SetBaseSettingsLayer(&base);
    // Builds a YAML flow list. The separator is empty only for the first key: "{key: Up,
    // displayName: Up control}", then ", {key: Down, displayName: Down control}".
    std::string bindings;
    for (const char* key : KEYS)
      bindings += fmt::format("{}{{key: {}, displayName: {} control}}", bindings.empty() ? "" : ", ", key, key);
    // Layout tables point into the database they were built from, so they are dropped before a new
    // one loads and again in the destructor, whose body runs while db still exists.
    ArcadeInput::Internal::ResetLayoutTablesForTest();
    db.Load(ArcadeTest::MakeDocument("  plain: {" + ArcadeTest::GameFields() + "}\n",
                                     "controlLayouts:\n  big: {displayName: Big, controllerType: arcade, bindings: [" +
                                       bindings + "]}\n"));
    game.SetStringValue("ArcadeControllerPort1", "Type", "arcade");
    game.SetStringValue("ArcadeControllerPort1", "Layout", "big");
  }
  ~Fixture()
  {
    // Widgets still queued for deletion go first, while the settings layer and both files are
    // alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Host::Internal::SetBaseSettingsLayer(nullptr);
    ArcadeInput::Internal::ResetLayoutTablesForTest();
  }
};

void BM_PortPageRebuild(benchmark::State& state)
{
  Fixture fixture;
  // Declared after the fixture, so the window is destroyed before the game settings it points to.
  ControllerSettingsWindow window(&fixture.game, nullptr, false, nullptr, false);
  ArcadeControllerBindingWidget* page = nullptr;
  for (QWidget* widget : window.findChild<QStackedWidget*>("settingsContainer")->findChildren<QWidget*>())
  {
    auto* candidate = dynamic_cast<ArcadeControllerBindingWidget*>(widget);
    if (candidate && candidate->getConfigSection() == "ArcadeControllerPort1")
      page = candidate;
  }
  if (!page)
  {
    state.SkipWithError("no port page");
    return;
  }
  for (auto _ : state)
  {
    page->rebuildWidgets();
    // The event loop's part: the layout requests the new rows posted, then the old rows' deletion.
    QCoreApplication::sendPostedEvents();
    // Outside a running event loop the plain call above leaves deferred deletions queued. Without
    // this line old rows would pile up under the page and be counted below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  if (page->findChildren<InputBindingWidget*>().size() != 22)
    state.SkipWithError("the page does not have 22 rows");
}
BENCHMARK(BM_PortPageRebuild);

void BM_BareBindingWidgets(benchmark::State& state)
{
  Fixture fixture;
  std::vector<const char*> keys(std::begin(KEYS), std::end(KEYS));
  keys.push_back("Coin");
  keys.push_back("Start");
  for (auto _ : state)
  {
    // The holder owns its buttons, so each timed iteration also pays for destroying them, as a
    // rebuild pays for its old rows.
    auto holder = std::make_unique<QWidget>();
    for (const char* key : keys)
      new InputBindingWidget(holder.get(), &fixture.game, InputBindingInfo::Type::Button, "ArcadeControllerPort1", key);
    QCoreApplication::sendPostedEvents();
  }
}
BENCHMARK(BM_BareBindingWidgets);

} // namespace
