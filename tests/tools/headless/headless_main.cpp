// vorlax-headless: boots the console BIOS shell from an image without a window, runs it for a
// number of emulated seconds and writes the log to standard output.
#include "core/bus.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/ini_settings_interface.h"
#include "common/log.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace {

struct Options
{
  std::string bios_path;
  std::string settings_path;
  double seconds = 1.0;
};

constexpr std::string_view USAGE = "usage: vorlax-headless --bios FILE [--seconds S] [--settings FILE]\n";

bool ParseOptions(int argc, char* argv[], Options* options)
{
  for (int i = 1; i < argc; i++)
  {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc)
      return false;
    const std::string_view value = argv[++i];
    if (arg == "--bios")
    {
      options->bios_path = value;
    }
    else if (arg == "--settings")
    {
      options->settings_path = value;
    }
    else if (arg == "--seconds")
    {
      const auto result = std::from_chars(value.data(), value.data() + value.size(), options->seconds);
      if (result.ec != std::errc() || result.ptr != value.data() + value.size() || !(options->seconds > 0.0))
        return false;
    }
    else
    {
      return false;
    }
  }
  return !options->bios_path.empty();
}

void WriteLogLine(void*, const char* channel, const char*, LOGLEVEL level, std::string_view message)
{
  static constexpr char LEVEL_LETTERS[] = "NEWIVDBT";
  const char letter = LEVEL_LETTERS[static_cast<size_t>(level) % (sizeof(LEVEL_LETTERS) - 1)];
  std::fprintf(stdout, "%c/%s: %.*s\n", letter, channel, static_cast<int>(message.size()), message.data());
}

// Stands in for the display timing: one vertical blank per sixtieth of an emulated second,
// and the end of the run after the requested number of them.
struct FrameClock
{
  u32 frames_left;
  TimingEvent event;

  FrameClock(u32 frame_ticks, u32 frame_count)
    : frames_left(frame_count), event("Headless Frame", static_cast<s32>(frame_ticks), static_cast<s32>(frame_ticks),
                                      &FrameClock::OnFrame, this)
  {
  }

  static void OnFrame(void* param, u32, u32)
  {
    FrameClock* clock = static_cast<FrameClock*>(param);
    if (--clock->frames_left == 0)
    {
      clock->event.Deactivate();
      System::ShutdownSystem(false);
    }
    System::FrameDone();
  }
};

int Run(const Options& options)
{
  std::unique_ptr<SettingsInterface> base_settings;
  if (options.settings_path.empty())
  {
    base_settings = std::make_unique<MemorySettingsInterface>();
  }
  else
  {
    auto ini = std::make_unique<INISettingsInterface>(options.settings_path);
    Error error;
    if (!ini->Load(&error))
    {
      std::fprintf(stdout, "Failed to load settings '%s': %s\n", options.settings_path.c_str(),
                   error.GetDescription().c_str());
      return 1;
    }
    base_settings = std::move(ini);
  }

  // The image is the BIOS of every region; the BIOS folder is the image's own folder.
  const std::string bios_path = Path::RealPath(options.bios_path);
  EmuFolders::Bios = std::string(Path::GetDirectory(bios_path));
  const std::string bios_name(Path::GetFileName(bios_path));
  for (const char* key : {"PathNTSCJ", "PathNTSCU", "PathPAL"})
    base_settings->SetStringValue("BIOS", key, bios_name.c_str());
  // Nothing is displayed, so there is no screensaver to hold off.
  base_settings->SetBoolValue("Main", "InhibitScreensaver", false);
  Host::Internal::SetBaseSettingsLayer(base_settings.get());

  Error error;
  if (!System::ProcessStartup(&error) || !System::CPUThreadInitialize(&error))
  {
    std::fprintf(stdout, "%s\n", error.GetDescription().c_str());
    return 1;
  }

  int status = 0;
  if (System::BootSystem(SystemBootParameters(), &error))
  {
    const u32 frame_ticks = (System::GetTicksPerSecond() + 59) / 60;
    const u32 frame_count = std::max<u32>(1, static_cast<u32>(std::lround(options.seconds * 60.0)));
    FrameClock clock(frame_ticks, frame_count);
    clock.event.Activate();
    System::Execute();
  }
  else
  {
    std::fprintf(stdout, "%s\n", error.GetDescription().c_str());
    status = 1;
  }

  System::CPUThreadShutdown();
  System::ProcessShutdown();
  Host::Internal::SetBaseSettingsLayer(nullptr);
  return status;
}

} // namespace

int main(int argc, char* argv[])
{
  Options options;
  if (!ParseOptions(argc, argv, &options))
  {
    std::fputs(USAGE.data(), stderr);
    return 2;
  }

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Log::SetConsoleOutputParams(false);
  Log::SetLogLevel(LOGLEVEL::Info);
  Log::RegisterCallback(&WriteLogLine, nullptr);
  const int status = Run(options);
  Log::UnregisterCallback(&WriteLogLine, nullptr);
  return status;
}
