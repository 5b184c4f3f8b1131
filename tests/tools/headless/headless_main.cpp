// vorlax-headless: boots the console BIOS shell from an image without a window, runs it for a
// number of emulated seconds and writes the log to standard output.
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/system.h"

#include "common/error.h"
#include "common/ini_settings_interface.h"
#include "common/log.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"

#include "support/frame_clock.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace {

struct Options
{
  std::string bios_path;
  std::string settings_path;
  std::string state_path;
  std::string save_state_path;
  double seconds = 1.0;
};

constexpr std::string_view USAGE = "usage: vorlax-headless --bios FILE [--seconds S] [--settings FILE] [--state FILE] [--save-state FILE]\n";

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
    else if (arg == "--state")
    {
      options->state_path = value;
    }
    else if (arg == "--save-state")
    {
      options->save_state_path = value;
    }
    else if (arg == "--seconds")
    {
      const auto result = std::from_chars(value.data(), value.data() + value.size(), options->seconds);
      // At most what a 32-bit frame count holds; "inf" and "nan" parse but are refused here.
      constexpr double MAX_SECONDS = static_cast<double>(std::numeric_limits<u32>::max()) / 60.0;
      if (result.ec != std::errc() || result.ptr != value.data() + value.size() || !(options->seconds > 0.0) ||
          !(options->seconds <= MAX_SECONDS))
      {
        return false;
      }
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
  // The harness runs as fast as it can unless its settings file asks for a speed.
  if (!base_settings->ContainsValue("Main", "EmulationSpeed"))
    base_settings->SetFloatValue("Main", "EmulationSpeed", 0.0f);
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
  SystemBootParameters parameters;
  parameters.save_state = options.state_path;
  if (System::BootSystem(std::move(parameters), &error))
  {
    // No console GPU exists yet to produce vertical blanks; the frame clock stands in for it.
    // With a state to save, the run stops paused so that the machine is still there. While a
    // debugger holds the machine paused before that, its sockets are polled until it continues.
    const bool save_at_end = !options.save_state_path.empty();
    {
      TestSupport::FrameClock clock(TestSupport::FrameClock::FramesForSeconds(options.seconds),
                                    save_at_end ? TestSupport::FrameClock::AtEnd::Pause :
                                                  TestSupport::FrameClock::AtEnd::ShutDown);
      while (System::IsValid() && !clock.IsFinished())
      {
        if (System::IsRunning())
          System::Execute();
        else
          System::PollSocketsWhilePaused(false);
      }
    }
    if (save_at_end)
    {
      if (!System::SaveStateToFile(options.save_state_path, &error, false))
      {
        std::fprintf(stdout, "%s\n", error.GetDescription().c_str());
        status = 1;
      }
      System::ShutdownSystem(false);
    }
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
