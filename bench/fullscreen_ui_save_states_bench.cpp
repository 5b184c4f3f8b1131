// Opening the fullscreen load list of an arcade set with 30 saves, each with a 320 x 240 screenshot
// (headers read, screenshots decoded and uploaded to llvmpipe), against reading the same 30 headers
// alone; and the open followed by the first drawn frame of the list.
#include "core/fullscreen_ui/fullscreen_ui_private.h"

#include "core/arcade/arcade_core_hooks.h"
#include "core/arcade_save_state.h"
#include "core/emu_folders.h"
#include "core/save_state.h"

#include "util/imgui_fullscreen.h"

#include "common/error.h"
#include "common/file_system.h"

#include "core/arcade/arcade_test_util.h"
#include "core/save_state/arcade/arcade_save_files.h"
#include "support/imgui_test_frame.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using FullscreenUI::Internal::s_state;

constexpr u32 SAVE_COUNT = 30;

// A database with one set, its 30 saves (a resume save, ten slots, 19 named saves) and a device.
class ListFixture
{
public:
  // Writes the saves through the real serializer, then creates the device and the interface. Stops
  // at the first failure; the destructor cleans up after a partial run as well.
  bool Create(Error* error)
  {
    Arcade::InstallCoreHooks();
    if (!m_database.Load(ArcadeTest::MakeDocument("  game1: {" + ArcadeTest::GameFields() + "}\n")))
      return false;
    EmuFolders::SaveStates = m_states.Path();
    for (u32 i = 0; i < SAVE_COUNT; i++)
    {
      // Save 0 gets slot -1 (the resume save), saves 1 to 10 their own number, and 11 to 29 slot
      // 0, which marks the named saves: 1 + 10 + 19 = 30.
      const s32 slot = (i == 0) ? -1 : (i <= 10 ? static_cast<s32>(i) : 0);
      std::vector<u32> pixels(320 * 240);
      // The shift binds tighter than the OR, so the top 24 bits of the wrapped 32-bit product
      // become the colour and alpha stays 0xFF. For i = 0, p = 1 the product is 0x9E3779B1 and the
      // pixel 0xFF9E3779.
      for (u32 p = 0; p < pixels.size(); p++)
        pixels[p] = 0xFF000000u | (p * 2654435761u + i) >> 8; // not a flat colour, as a game's picture
      // Timestamps are one second apart, so no two saves tie on time. Only slot 0 gets a title.
      ArcadeSaveState::Metadata md =
        ArcadeTest::MakeSaveMetadata("game1", slot, 1700000000 + i, slot == 0 ? fmt::format("Named {}", i) : "");
      SaveStateBuffer buffer;
      buffer.arcade = true;
      if (!ArcadeSaveState::SerializeMetadata(md, &buffer.arcade_metadata, error))
        return false;
      buffer.screenshot = Image(320, 240, std::move(pixels));
      // The state is small and uniform, so the screenshot makes up most of each file.
      buffer.state_data.resize(4096);
      std::memset(buffer.state_data.data(), 0x11, buffer.state_data.size());
      buffer.state_size = buffer.state_data.size();
      const std::string path = m_states.File(fmt::format("game1.save{:02}.sav", i));
      std::FILE* fp = FileSystem::OpenCFile(path.c_str(), "wb", error);
      if (!fp)
        return false;
      const bool written =
        System::WriteSaveStateBufferToFile(buffer, fp, error, SaveStateCompressionMode::DeflateDefault);
      // Closed before the result is looked at, so a failed write does not leak the handle.
      std::fclose(fp);
      if (!written)
        return false;
      m_paths.push_back(path);
    }
    // The interface is initialised after the frame, which supplies its graphics device.
    return m_frame.Create({}, error) && FullscreenUI::Initialize();
  }

  // Runs before the members are destroyed, so the interface shuts down while the device in m_frame
  // still exists.
  ~ListFixture()
  {
    FullscreenUI::Shutdown();
    EmuFolders::SaveStates.clear();
  }

  const std::vector<std::string>& Paths() const { return m_paths; }
  TestSupport::ImGuiTestFrame& Frame() { return m_frame; }

private:
  ArcadeTest::DatabaseFixture m_database;
  TestSupport::TempDir m_states;
  TestSupport::ImGuiTestFrame m_frame;
  std::vector<std::string> m_paths;
};

// Returns null after marking the benchmark as skipped, so callers just return.
std::unique_ptr<ListFixture> MakeFixture(benchmark::State& state)
{
  auto fixture = std::make_unique<ListFixture>();
  Error error;
  if (!fixture->Create(&error))
  {
    state.SkipWithError(("Setup failed: " + error.GetDescription()).c_str());
    return nullptr;
  }
  return fixture;
}

u32 OpenLoadList()
{
  s_state.save_state_list_loading = true;
  return FullscreenUI::PopulateSaveStateListEntries("game1");
}

// The lower bound for opening the list: the same files are opened, their headers read and the
// files closed, with no list built.
void ReadHeadersOnly(benchmark::State& state)
{
  const std::unique_ptr<ListFixture> fixture = MakeFixture(state);
  if (!fixture)
    return;
  for (auto _ : state)
  {
    for (const std::string& path : fixture->Paths())
    {
      std::FILE* fp = FileSystem::OpenCFile(path.c_str(), "rb", nullptr);
      SaveStateBuffer buffer;
      benchmark::DoNotOptimize(System::ReadSaveStateFileHeader(&buffer, fp, nullptr, true, false, false));
      std::fclose(fp);
    }
  }
  state.SetItemsProcessed(state.iterations() * SAVE_COUNT);
}

void OpenListWithPreviews(benchmark::State& state)
{
  const std::unique_ptr<ListFixture> fixture = MakeFixture(state);
  if (!fixture)
    return;
  for (auto _ : state)
  {
    // A list that is short of saves would look fast, so it ends the benchmark instead of being
    // timed.
    if (OpenLoadList() != SAVE_COUNT)
    {
      state.SkipWithError("The list does not hold every save.");
      break;
    }
    // Entries are dropped off the clock, so each open starts from an empty list and pays for all
    // 30 previews again.
    state.PauseTiming();
    FullscreenUI::ClearSaveStateListEntries();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * SAVE_COUNT);
}

// From the open to the list's first frame drawn by the device and read back.
void OpenListToFirstDrawnFrame(benchmark::State& state)
{
  const std::unique_ptr<ListFixture> fixture = MakeFixture(state);
  if (!fixture)
    return;
  for (auto _ : state)
  {
    OpenLoadList();
    s_state.save_state_list_open = true;
    FullscreenUI::Render();
    // Reading the image back waits for the drawing to finish, so the rasterising is timed and not
    // just its submission.
    benchmark::DoNotOptimize(fixture->Frame().RenderFrameToImage());
    state.PauseTiming();
    // Closing is followed by one more rendered frame, so the interface has processed it before the
    // next iteration opens the list. None of this is timed.
    FullscreenUI::CloseSaveStateList();
    FullscreenUI::Render();
    fixture->Frame().StepFrame();
    state.ResumeTiming();
  }
}

BENCHMARK(ReadHeadersOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenListWithPreviews)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenListToFirstDrawnFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
