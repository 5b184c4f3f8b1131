// vorlax-headless: boots the console BIOS shell from an image (or a PS-X EXE under a loader BIOS, either with a
// disc image in the drive when asked, or an arcade set from a ROM folder) without a window, runs it for a
// number of emulated seconds and writes the log to standard output (and, when asked, the machine's audio
// stream to a file).
#include "headless_host.h"

#include "core/arcade/arcade_core_hooks.h"
#include "core/arcade/arcade_database.h"
#include "core/arcade/board_entry_points.h"
#include "core/emu_folders.h"
#include "core/gpu/gpu.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/system.h"

#include "util/gpu_device.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/ini_settings_interface.h"
#include "common/log.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"
#include "common/threading.h"

#include "support/file_size_limit.h"
#include "support/gpu_frames.h"
#include "support/machine_audio.h"
#include "support/synthetic_gv_bios.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

struct Options
{
  std::string bios_path;
  std::string settings_path;
  std::string state_path;
  std::string save_state_path;
  std::string dump_vram_path;
  std::string screenshot_path;
  std::string dump_audio_path;
  std::string exe_path;
  std::string disc_path;
  std::string arcade_set;
  std::string roms_path;
  std::string database_path;
  std::string data_path;
  std::string gv_bios_sha1;
  std::string capture_folder;
  u64 file_size_limit = 0;
  bool report_cpu_time = false;
  // User resets spread evenly over the run, and the process's resident memory after the first, the middle
  // and the last of them.
  u32 resets = 0;
  bool report_rss = false;
  // The "Renderer" setting; empty runs the software renderer without a device unless one is needed.
  std::string renderer;
  u32 resolution_scale = 1;
  double seconds = 1.0;
};

constexpr std::string_view USAGE =
  "usage: vorlax-headless --bios FILE|--exe FILE|--arcade SET --roms DIR [--database FILE] [--data DIR]\n"
  "                      [--disc FILE] [--gv-bios-sha1 HEX]\n"
  "                      [--seconds S] [--settings FILE] [--state FILE] [--save-state FILE]\n"
  "                      [--renderer software|opengl|vulkan|automatic] [--resolution-scale N]\n"
  "                      [--dump-vram FILE.png|FILE.bin] [--screenshot FILE.png]\n"
  "                      [--dump-audio FILE.wav] [--capture VIDEOS_DIR] [--file-size-limit BYTES]\n"
  "                      [--report-cpu-time yes] [--resets N] [--report-rss yes]\n";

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
    else if (arg == "--exe")
    {
      options->exe_path = value;
    }
    else if (arg == "--disc")
    {
      // A disc image in the console's drive, under the BIOS or the loader BIOS.
      options->disc_path = value;
    }
    else if (arg == "--arcade")
    {
      options->arcade_set = value;
    }
    else if (arg == "--roms")
    {
      options->roms_path = value;
    }
    else if (arg == "--database")
    {
      options->database_path = value;
    }
    else if (arg == "--data")
    {
      options->data_path = value;
    }
    else if (arg == "--gv-bios-sha1")
    {
      // A synthetic Konami GV BIOS: its member is checked against this SHA-1, not the chip's.
      options->gv_bios_sha1 = value;
    }
    else if (arg == "--renderer")
    {
      // The hardware renderers draw on an offscreen device; "automatic" tries Vulkan, then OpenGL.
      static constexpr std::pair<std::string_view, const char*> renderers[] = {
        {"software", ""}, {"opengl", "OpenGL"}, {"vulkan", "Vulkan"}, {"automatic", "Automatic"}};
      const auto it = std::find_if(std::begin(renderers), std::end(renderers),
                                   [&](const auto& renderer) { return renderer.first == value; });
      if (it == std::end(renderers))
        return false;
      options->renderer = it->second;
    }
    else if (arg == "--resolution-scale")
    {
      const auto result = std::from_chars(value.data(), value.data() + value.size(), options->resolution_scale);
      if (result.ec != std::errc() || result.ptr != value.data() + value.size() || options->resolution_scale < 1 ||
          options->resolution_scale > 16)
      {
        return false;
      }
    }
    else if (arg == "--dump-vram")
    {
      options->dump_vram_path = value;
    }
    else if (arg == "--screenshot")
    {
      options->screenshot_path = value;
    }
    else if (arg == "--capture")
    {
      options->capture_folder = value;
    }
    else if (arg == "--report-cpu-time")
    {
      options->report_cpu_time = (value == "yes");
    }
    else if (arg == "--report-rss")
    {
      options->report_rss = (value == "yes");
    }
    else if (arg == "--resets")
    {
      const auto result = std::from_chars(value.data(), value.data() + value.size(), options->resets);
      if (result.ec != std::errc() || result.ptr != value.data() + value.size())
        return false;
    }
    else if (arg == "--file-size-limit")
    {
      const auto result = std::from_chars(value.data(), value.data() + value.size(), options->file_size_limit);
      if (result.ec != std::errc() || result.ptr != value.data() + value.size() || options->file_size_limit == 0)
        return false;
    }
    else if (arg == "--dump-audio")
    {
      options->dump_audio_path = value;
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
  // One machine: an arcade set from a ROM folder, a BIOS, or an EXE under the loader BIOS.
  if (!options->arcade_set.empty())
  {
    return !options->roms_path.empty() && options->bios_path.empty() && options->exe_path.empty() &&
           options->disc_path.empty();
  }
  if (!options->roms_path.empty() || !options->database_path.empty() || !options->data_path.empty() ||
      !options->gv_bios_sha1.empty())
  {
    return false;
  }
  return options->bios_path.empty() != options->exe_path.empty();
}

// The set's archive in the ROM folder, or for a set without one there its hard-disk CHD.
std::string FindArcadeContent(const ArcadeDatabase::GameEntry& game, const std::string& roms_path)
{
  const std::string archive_name = game.archive.empty() ? game.id + ".zip" : game.archive;
  const std::string archive = Path::Combine(roms_path, archive_name);
  if (FileSystem::FileExists(archive.c_str()))
    return archive;
  const std::string seven_zip = Path::Combine(roms_path, std::string(Path::GetFileTitle(archive_name)) + ".7z");
  if (FileSystem::FileExists(seven_zip.c_str()))
    return seven_zip;
  for (const ArcadeDatabase::MediaEntry& media : game.media)
  {
    if (media.type != ArcadeDatabase::MediaType::CHDHardDisk)
      continue;
    if (std::string chd = ArcadeDatabase::FindMediaCHDPath(archive, game, media); !chd.empty())
      return chd;
  }
  return archive;
}

// --exe: the loader BIOS with the EXE's size and bytes after its first 64 KiB.
constexpr size_t LOADER_SIZE = 0x10000;
constexpr size_t BIOS_IMAGE_SIZE = 0x80000;
bool s_loader_stopped = false;

bool WriteLoaderBIOS(const std::string& exe_path, const std::string& bios_path)
{
  Error error;
  std::optional<HeapByteArray> loader = FileSystem::ReadBinaryFile(VORLAX_EXE_LOADER, &error);
  if (!loader.has_value() || loader->size() != LOADER_SIZE)
  {
    std::fprintf(stdout, "Failed to read the loader BIOS '%s': %s\n", VORLAX_EXE_LOADER, error.GetDescription().c_str());
    return false;
  }
  std::optional<HeapByteArray> exe = FileSystem::ReadBinaryFile(exe_path.c_str(), &error);
  if (!exe.has_value())
  {
    std::fprintf(stdout, "Failed to read EXE '%s': %s\n", exe_path.c_str(), error.GetDescription().c_str());
    return false;
  }
  if (exe->size() > BIOS_IMAGE_SIZE - LOADER_SIZE - sizeof(u32))
  {
    std::fprintf(stdout, "EXE '%s' is too large for the loader BIOS (%zu bytes).\n", exe_path.c_str(), exe->size());
    return false;
  }

  std::vector<u8> image(BIOS_IMAGE_SIZE, 0);
  std::memcpy(image.data(), loader->data(), LOADER_SIZE);
  const u32 size = static_cast<u32>(exe->size());
  std::memcpy(&image[LOADER_SIZE], &size, sizeof(size));
  std::memcpy(&image[LOADER_SIZE + sizeof(size)], exe->data(), exe->size());
  if (!FileSystem::WriteBinaryFile(bios_path.c_str(), image.data(), image.size(), &error))
  {
    std::fprintf(stdout, "Failed to write the loader BIOS: %s\n", error.GetDescription().c_str());
    return false;
  }
  return true;
}

// VRAM as the back end left it when the run ended.
bool DumpVRAM(const std::string& path)
{
  if (!g_gpu)
  {
    std::fprintf(stdout, "No console GPU: VRAM not dumped to '%s'.\n", path.c_str());
    return false;
  }
  if (!g_gpu->DumpVRAMToFile(path.c_str()))
  {
    std::fprintf(stdout, "Failed to dump VRAM to '%s'.\n", path.c_str());
    return false;
  }
  return true;
}

// The last displayed frame at the size of the shown VRAM area, drawn through the display chain as the
// window shows it.
bool TakeScreenshot(const std::string& path)
{
  if (!g_gpu || !g_gpu->RenderScreenshotToFile(path, DisplayScreenshotMode::UncorrectedInternalResolution, 85, false,
                                               false, true))
  {
    std::fprintf(stdout, "Failed to write a screenshot to '%s'.\n", path.c_str());
    return false;
  }
  return true;
}

// The 16-bit stereo stream at 44.1 kHz of the run's emulated time, and the most a WAV file's 32-bit
// sizes hold after its header.
constexpr u64 WAV_BYTES_PER_SECOND = 44100 * 2 * 2;
constexpr u64 WAV_MAX_DATA_BYTES = std::numeric_limits<u32>::max() - (44 - 8);

// The machine's output stream as a 16-bit stereo WAV file at 44.1 kHz, written as the run goes beside
// the target; the header's sizes are filled in and the file put in place at the end.
class WAVStream
{
public:
  static constexpr u32 RATE = 44100;
  static constexpr u16 CHANNELS = 2;
  static constexpr u16 BITS = 16;
  static constexpr u32 HEADER_SIZE = 44;

  explicit WAVStream(const std::string& path)
    : m_path(path)
    , m_file(FileSystem::CreateAtomicFile(path, "wb", &m_error))
  {
    if (!m_file)
      return;
    // The sizes stay 0 until Finish.
    std::vector<u8> header;
    const auto put = [&header](u32 value, u32 bytes) {
      for (u32 i = 0; i < bytes; i++)
        header.push_back(static_cast<u8>(value >> (8 * i)));
    };
    const auto tag = [&header](const char* text) { header.insert(header.end(), text, text + 4); };
    tag("RIFF");
    put(0, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2); // PCM
    put(CHANNELS, 2);
    put(RATE, 4);
    put(RATE * CHANNELS * BITS / 8, 4);
    put(CHANNELS * BITS / 8, 2);
    put(BITS, 2);
    tag("data");
    put(0, 4);
    Write(header.data(), header.size());
  }

  // Interleaved left and right samples.
  void Append(const std::vector<s16>& samples)
  {
    m_bytes.clear();
    for (const s16 sample : samples)
    {
      m_bytes.push_back(static_cast<u8>(sample));
      m_bytes.push_back(static_cast<u8>(static_cast<u16>(sample) >> 8));
    }
    Write(m_bytes.data(), m_bytes.size());
    m_data_size += m_bytes.size();
  }

  // Fills in the sizes and puts the file in place; false (told on standard output) when any write failed.
  bool Finish()
  {
    if (m_file && m_data_size > WAV_MAX_DATA_BYTES)
      Error::SetStringView(&m_error, "the audio is longer than a WAV file holds");
    if (m_file)
    {
      Put32(4, static_cast<u32>(HEADER_SIZE - 8 + m_data_size));
      Put32(40, static_cast<u32>(m_data_size));
    }
    if (m_file && m_error.IsValid())
      FileSystem::DiscardAtomicFile(m_file);
    if (!m_file || !FileSystem::CommitAtomicFile(m_file, &m_error))
    {
      std::fprintf(stdout, "Failed to write audio to '%s': %s\n", m_path.c_str(), m_error.GetDescription().c_str());
      return false;
    }
    return true;
  }

private:
  // A frame may output nothing (an empty vector's data may be null).
  void Write(const void* data, size_t size)
  {
    if (size != 0 && m_file && !m_error.IsValid() && std::fwrite(data, 1, size, m_file.get()) != size)
      Error::SetErrno(&m_error, "fwrite() failed: ", errno);
  }
  void Put32(long offset, u32 value)
  {
    const u8 bytes[4] = {static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16),
                         static_cast<u8>(value >> 24)};
    if (!m_error.IsValid() && std::fseek(m_file.get(), offset, SEEK_SET) != 0)
      Error::SetErrno(&m_error, "fseek() failed: ", errno);
    Write(bytes, sizeof(bytes));
    if (!m_error.IsValid() && std::fseek(m_file.get(), 0, SEEK_END) != 0)
      Error::SetErrno(&m_error, "fseek() failed: ", errno);
  }

  std::string m_path;
  Error m_error;
  FileSystem::AtomicFile m_file;
  std::vector<u8> m_bytes;
  u64 m_data_size = 0;
};

// What the run is asked to write, checked before it boots: each file's folder exists, and the audio of
// the run's length fits a WAV file. False (told on standard output) otherwise.
bool CheckOutputs(const Options& options)
{
  const std::pair<const char*, const std::string*> outputs[] = {{"--save-state", &options.save_state_path},
                                                                {"--dump-vram", &options.dump_vram_path},
                                                                {"--screenshot", &options.screenshot_path},
                                                                {"--dump-audio", &options.dump_audio_path}};
  for (const auto& [option, path] : outputs)
  {
    if (path->empty())
      continue;
    const std::string_view folder = Path::GetDirectory(*path);
    const std::string folder_path = folder.empty() ? std::string(".") : std::string(folder);
    if (!FileSystem::DirectoryExists(folder_path.c_str()))
    {
      std::fprintf(stdout, "%s '%s': the folder '%s' does not exist.\n", option, path->c_str(), folder_path.c_str());
      return false;
    }
  }
  if (!options.dump_audio_path.empty())
  {
    const double bytes = std::ceil(options.seconds * 44100.0) * 4.0;
    static_assert(WAV_BYTES_PER_SECOND == 44100 * 4);
    if (bytes > static_cast<double>(WAV_MAX_DATA_BYTES))
    {
      std::fprintf(stdout,
                   "--dump-audio '%s': %g seconds of audio are %.0f bytes, more than a WAV file holds; at most %.0f "
                   "seconds fit.\n",
                   options.dump_audio_path.c_str(), options.seconds, bytes,
                   std::floor(static_cast<double>(WAV_MAX_DATA_BYTES) / static_cast<double>(WAV_BYTES_PER_SECOND)));
      return false;
    }
  }
  return true;
}

// SIGINT and SIGTERM end the run at the next frame end, which writes the outputs of what ran.
volatile std::sig_atomic_t s_stop_signal = 0;

void HandleStopSignal(int signal_number)
{
  s_stop_signal = signal_number;
  TestSupport::GPUFrames::RequestStopFromSignal();
}

void WriteLogLine(void*, const char* channel, const char*, LOGLEVEL level, std::string_view message)
{
  static constexpr char LEVEL_LETTERS[] = "NEWIVDBT";
  const char letter = LEVEL_LETTERS[static_cast<size_t>(level) % (sizeof(LEVEL_LETTERS) - 1)];
  std::fprintf(stdout, "%c/%s: %.*s\n", letter, channel, static_cast<int>(message.size()), message.data());

  // The loader BIOS stops the program it runs with a line of its own: end the run there.
  if (std::string_view(channel) == "TTY" && message.find("vorlax-loader: ") != std::string_view::npos)
  {
    s_loader_stopped = true;
    TestSupport::GPUFrames::StopAtNextFrame();
  }
}

// The process's resident memory in KiB; 0 when it cannot be read.
u64 ResidentKiB()
{
  std::FILE* fp = std::fopen("/proc/self/statm", "r");
  unsigned long long pages = 0, resident = 0;
  const bool read = fp && std::fscanf(fp, "%llu %llu", &pages, &resident) == 2;
  if (fp)
    std::fclose(fp);
  return read ? resident * static_cast<u64>(sysconf(_SC_PAGESIZE)) / 1024 : 0;
}

// With --resets, the run's frames are split into equal parts with a user reset after each but the last.
u32 FramesPerResetPart(const Options& options, u32 frames)
{
  return std::max<u32>(1, frames / (options.resets + 1));
}

// The user reset after part `done` - 1, between frames of the paused machine.
void ResetBetweenParts(const Options& options, u32 done)
{
  System::ResetSystem();
  System::PauseSystem(false);
  if (options.report_rss && (done == 1 || done == options.resets / 2 || done == options.resets))
    std::fprintf(stdout, "RSS after reset %u: %llu KiB\n", done, static_cast<unsigned long long>(ResidentKiB()));
}

void RunFrames(const Options& options, u32 frames, TestSupport::GPUFrames::AtEnd at_end)
{
  const u32 part = FramesPerResetPart(options, frames);
  for (u32 i = 0; i < options.resets; i++)
  {
    TestSupport::GPUFrames::Run(part, TestSupport::GPUFrames::AtEnd::Pause);
    if (!System::IsValid() || s_loader_stopped || TestSupport::GPUFrames::WasStopRequested())
      return;
    ResetBetweenParts(options, i + 1);
  }
  TestSupport::GPUFrames::Run(std::max<u32>(1, frames - std::min(frames, part * options.resets)), at_end);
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
    ini->SetOwnerOnlyWhileSet("Cheevos", "Token");
    Error error;
    if (!ini->Load(&error))
    {
      std::fprintf(stdout, "Failed to load settings '%s': %s\n", options.settings_path.c_str(),
                   error.GetDescription().c_str());
      return 1;
    }
    base_settings = std::move(ini);
  }

  // An EXE runs under the loader BIOS, written to a folder of its own for the run.
  std::string loader_folder;
  std::string image_path = options.bios_path;
  if (!options.exe_path.empty())
  {
    char folder_template[] = "/tmp/vorlax-headless-XXXXXX";
    if (!mkdtemp(folder_template))
    {
      std::fprintf(stdout, "Failed to create a folder for the loader BIOS.\n");
      return 1;
    }
    loader_folder = folder_template;
    image_path = Path::Combine(loader_folder, "loader.bin");
    if (!WriteLoaderBIOS(options.exe_path, image_path))
    {
      FileSystem::RecursiveDeleteDirectory(loader_folder.c_str());
      return 1;
    }
  }

  std::string data_folder;
  if (!options.arcade_set.empty())
  {
    // The ROM folder is the BIOS folder unless the settings name one; board files go to the data folder.
    EmuFolders::Bios = base_settings->GetStringValue("BIOS", "SearchDirectory", options.roms_path.c_str());
    if (options.data_path.empty())
    {
      char folder_template[] = "/tmp/vorlax-headless-data-XXXXXX";
      if (!mkdtemp(folder_template))
      {
        std::fprintf(stdout, "Failed to create a data folder.\n");
        return 1;
      }
      data_folder = folder_template;
    }
    EmuFolders::DataRoot = options.data_path.empty() ? data_folder : options.data_path;
    // The board files go into folders below the data folder, which a new --data folder does not have yet.
    if (Error error; !FileSystem::DirectoryExists(EmuFolders::DataRoot.c_str()) &&
                     !FileSystem::CreateDirectory(EmuFolders::DataRoot.c_str(), true, &error))
    {
      std::fprintf(stdout, "Failed to create the data folder '%s': %s\n", EmuFolders::DataRoot.c_str(),
                   error.GetDescription().c_str());
      return 1;
    }
    HeadlessHost::SetDatabaseFile(options.database_path);
    if (!options.gv_bios_sha1.empty())
    {
      TestSupport::SyntheticGVBIOSSHA1() = options.gv_bios_sha1;
      Arcade::BoardEntryPoints entry_points = Arcade::GetBoardEntryPoints();
      entry_points.konami.load_gv_bios = &TestSupport::LoadSyntheticGVBIOS;
      Arcade::SetBoardEntryPoints(entry_points);
    }
  }
  else
  {
    // The image is the BIOS of every region; the BIOS folder is the image's own folder.
    const std::string bios_path = Path::RealPath(image_path);
    EmuFolders::Bios = std::string(Path::GetDirectory(bios_path));
    const std::string bios_name(Path::GetFileName(bios_path));
    for (const char* key : {"PathNTSCJ", "PathNTSCU", "PathPAL"})
      base_settings->SetStringValue("BIOS", key, bios_name.c_str());
  }
  // The folders that the settings file names in [Folders], read as the desktop program reads them: relative
  // ones below the data folder, or the settings file's own folder without one.
  if (!options.settings_path.empty())
  {
    const std::string bios_folder = EmuFolders::Bios;
    const std::string data_root = EmuFolders::DataRoot;
    if (EmuFolders::DataRoot.empty())
      EmuFolders::DataRoot = std::string(Path::GetDirectory(Path::RealPath(options.settings_path)));
    EmuFolders::LoadNamedFolders(*base_settings);
    EmuFolders::DataRoot = data_root;
    EmuFolders::Bios = bios_folder; // the run's, whatever [BIOS] says
  }
  // The harness runs as fast as it can unless its settings file asks for a speed.
  if (!base_settings->ContainsValue("Main", "EmulationSpeed"))
    base_settings->SetFloatValue("Main", "EmulationSpeed", 0.0f);
  if (!options.renderer.empty())
  {
    base_settings->SetStringValue("GPU", "Renderer", options.renderer.c_str());
    base_settings->SetIntValue("GPU", "ResolutionScale", static_cast<s32>(options.resolution_scale));
  }
  // --capture records the whole run from the boot on (the media capture settings come from --settings) into
  // the folder given, drawn on the offscreen device.
  if (!options.capture_folder.empty())
  {
    base_settings->SetStringValue("Folders", "Videos", options.capture_folder.c_str());
    EmuFolders::Videos = options.capture_folder;
  }
  // Nothing is heard: the machine runs unthrottled and its sound schedule must not depend on a host
  // device's buffer, so the output is the null one unless the settings file names another.
  if (!base_settings->ContainsValue("Audio", "Backend"))
    base_settings->SetStringValue("Audio", "Backend", "Null");
  // Nothing is displayed, so there is no screensaver to hold off.
  base_settings->SetBoolValue("Main", "InhibitScreensaver", false);
  Host::Internal::SetBaseSettingsLayer(base_settings.get());

  Error error;
  if (!System::ProcessStartup(&error) || !System::CPUThreadInitialize(&error))
  {
    std::fprintf(stdout, "%s\n", error.GetDescription().c_str());
    return 1;
  }

  // --screenshot, the hardware renderers and --capture need a graphics device: the boot makes it for the renderer
  // (the software renderer's picture on Vulkan or OpenGL, as "Automatic" chooses) and releases it at shutdown.
  HeadlessHost::SetCanCreateRenderWindow(!options.screenshot_path.empty() || !options.renderer.empty() ||
                                         !options.capture_folder.empty());

  int status = 0;
  SystemBootParameters parameters;
  parameters.save_state = options.state_path;
  parameters.filename = options.disc_path;
  parameters.force_software_renderer = options.renderer.empty();
  parameters.start_media_capture = !options.capture_folder.empty();
  bool content_found = true;
  if (!options.arcade_set.empty())
  {
    const ArcadeDatabase::GameEntry* game = ArcadeDatabase::GetGame(options.arcade_set);
    if (game)
      parameters.filename = FindArcadeContent(*game, options.roms_path);
    else
      Error::SetStringFmt(&error, "Arcade game '{}' is not present in dedarevo.yaml.", options.arcade_set);
    content_found = (game != nullptr);
  }
  const bool load_state = !parameters.save_state.empty();
  if (content_found && System::BootSystem(std::move(parameters), &error) && load_state &&
      System::WasLoadStateFailureReported())
  {
    // An arcade machine keeps running after a refused state; the harness stops with the reason.
    std::fprintf(stdout, "%s\n", error.GetDescription().c_str());
    System::ShutdownSystem(false);
    status = 1;
  }
  else if (System::IsValid())
  {
    // The run counts the console GPU's frames. With a state to save, VRAM to dump or a screenshot, the run
    // stops paused so that the machine is still there.
    const bool save_at_end = !options.save_state_path.empty() || !options.dump_vram_path.empty() ||
                             !options.screenshot_path.empty() || !options.dump_audio_path.empty();
    const u32 frames = TestSupport::GPUFrames::FramesForSeconds(options.seconds);
    // Once the machine's memory exists: from here on files cannot grow past the limit (writes fail).
    const u64 run_start_ns = Threading::GetCurrentThreadCPUTimeNs();
    std::optional<TestSupport::ScopedFileSizeLimit> file_size_limit;
    if (options.file_size_limit != 0)
      file_size_limit.emplace(options.file_size_limit);
    if (!options.dump_audio_path.empty())
    {
      // Frame by frame, the output stream drained into the file after each and at the end; the resets come
      // between the same frames as without the dump.
      const u32 part = FramesPerResetPart(options, frames);
      u32 frames_run = 0;
      u32 resets_done = 0;
      WAVStream wav(options.dump_audio_path);
      TestSupport::StreamMachineAudioWhile(
        [&]() {
          if (frames_run >= frames || s_loader_stopped || TestSupport::GPUFrames::WasStopRequested())
            return false;
          if (frames_run != 0 && frames_run % part == 0 && resets_done < options.resets)
            ResetBetweenParts(options, ++resets_done);
          frames_run++;
          return true;
        },
        [&wav](const std::vector<s16>& samples) { wav.Append(samples); }, true);
      if (!wav.Finish())
        status = 1;
    }
    else
    {
      RunFrames(options, frames,
                save_at_end ? TestSupport::GPUFrames::AtEnd::Pause : TestSupport::GPUFrames::AtEnd::ShutDown);
    }
    // The emulation thread's own processor time for the run (benchmarks compare runs with it).
    if (options.report_cpu_time)
    {
      std::fprintf(stdout, "Emulation thread CPU time: %.3f ms\n",
                   static_cast<double>(Threading::GetCurrentThreadCPUTimeNs() - run_start_ns) / 1e6);
    }
    if (s_stop_signal != 0)
      std::fprintf(stdout, "Stopped by signal %d before the run's end.\n", static_cast<int>(s_stop_signal));
    if (save_at_end)
    {
      if (!options.save_state_path.empty() && !System::SaveStateToFile(options.save_state_path, &error, false))
      {
        std::fprintf(stdout, "%s\n", error.GetDescription().c_str());
        status = 1;
      }
      if (!options.dump_vram_path.empty() && !DumpVRAM(options.dump_vram_path))
        status = 1;
      if (!options.screenshot_path.empty() && !TakeScreenshot(options.screenshot_path))
        status = 1;
      System::ShutdownSystem(false);
    }
  }
  else if (status == 0)
  {
    std::fprintf(stdout, "%s\n", error.GetDescription().c_str());
    status = 1;
  }

  System::CPUThreadShutdown();
  System::ProcessShutdown();
  Host::Internal::SetBaseSettingsLayer(nullptr);
  for (const std::string& folder : {loader_folder, data_folder})
  {
    if (!folder.empty())
      FileSystem::RecursiveDeleteDirectory(folder.c_str());
  }
  return (s_loader_stopped || s_stop_signal != 0) ? 1 : status;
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
  if (!CheckOutputs(options))
    return 1;
  std::signal(SIGINT, &HandleStopSignal);
  std::signal(SIGTERM, &HandleStopSignal);
  Arcade::InstallCoreHooks();
  Log::SetConsoleOutputParams(false);
  Log::SetLogLevel(LOGLEVEL::Info);
  Log::RegisterCallback(&WriteLogLine, nullptr);
  const int status = Run(options);
  Log::UnregisterCallback(&WriteLogLine, nullptr);
  return status;
}
