// The Namco System 10 persistent memories: the MEM(N) NAND chips, the MEM(M) program flash and the
// MGEXIO backup RAM, read at boot and written back at shutdown, and the save hooks of the machine
// handler that list them and decide when a save state may be taken.
#include "core/arcade/namco_system10/namco_system10_runtime.h"
#include "core/arcade/persistence_image.h"
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

LOG_CHANNEL(NamcoSystem10);

namespace NamcoSystem10 {
namespace {

// These strings are both the file names on disk and the component names handed to GetNVRAMRegions,
// so changing one leaves files already saved under the old name unread.
constexpr std::string_view FLASH_NAME = "28f640j5";
constexpr std::string_view MGEXIO_NAME = "mgexio_ram";

// Wipes whatever an earlier load left in the record before noting the path, so a set without a
// saved file still ends up with a recorded path and otherwise default fields.
void StartRecord(Arcade::NVRAMPersistenceState& record, const std::string& path)
{
  record = {};
  record.path = path;
  record.recorded = true;
}

// False without a runtime. The tests run left to right, so led_board is dereferenced only once it
// is known to exist. CanSaveState and DeferStateSave both ask here, which keeps their answers
// consistent.
bool IsLEDBoardBusy(const RuntimeState* runtime)
{
  return runtime && runtime->cyber_lead_present && runtime->cabinet.led_board &&
         runtime->cabinet.led_board->present && CyberLead::IsLEDBoardBusy(runtime->cabinet);
}

} // namespace

// For a set named X this gives nvram/X under the data root, so the first NAND chip is stored as
// nvram/X/nand0.
std::string GetSetFolder(const RuntimeState& runtime)
{
  return Path::Combine(Path::Combine(EmuFolders::DataRoot, "nvram"), runtime.set_name);
}

// A missing file is no failure: the chip keeps the image it already has and the loop goes on. A
// file that exists but does not load ends the whole load with false, while chips earlier in the
// loop keep what was read for them.
bool LoadMemNPersistence(RuntimeState& runtime, Error* error)
{
  const std::string folder = GetSetFolder(runtime);
  runtime.nand_names.clear();
  // Sized in one step, before the loop, so that record i belongs to chip i even when a later chip
  // stops the load.
  runtime.nand_records.assign(runtime.nand_devices.size(), {});
  for (size_t i = 0; i < runtime.nand_devices.size(); i++)
  {
    NANDDevice& chip = runtime.nand_devices[i];
    runtime.nand_names.push_back(fmt::format("nand{}", i));
    const std::string path = Path::Combine(folder, runtime.nand_names.back());
    Arcade::NVRAMPersistenceState& record = runtime.nand_records[i];
    StartRecord(record, path);
    // The size accepted is that of the image the chip holds now, so the devices must be built with
    // their full images before this runs.
    const u64 expected = chip.GetImage().size();
    ArcadePersistence::BoardFile file = ArcadePersistence::ReadBoardFile(path, {expected});
    if (!file.Exists())
      continue;
    if (!file.Loaded())
    {
      // The size message is written only when RefuseNotAFile returns false, so it does not replace
      // an error set for a path that is not a regular file.
      if (!ArcadePersistence::RefuseNotAFile(file, "Namco System 10 MEM(N) NAND", path, error))
      {
        Error::SetStringFmt(error, "Namco System 10 MEM(N) NAND '{}' has invalid size {}; expected {} bytes.", path,
                            file.size, expected);
      }
      ERROR_LOG("System 10 MEM(N) malformed persistence canonical_set='{}' nand={} path='{}' actual_size={} "
                "expected_size={}.",
                runtime.set_name, i, path, file.size, expected);
      return false;
    }
    // The record has to be taken first, because LoadImage is given the buffer by move and
    // file.data can't be relied on afterwards.
    ArcadePersistence::RecordFile(record, path, file.data);
    if (!chip.LoadImage(std::move(file.data), error))
      return false;
    VERBOSE_LOG("System 10 MEM(N) NAND loaded canonical_set='{}' nand={} path='{}'.", runtime.set_name, i, path);
  }
  return true;
}

// The paths are stored and the modified flag cleared before the file is looked for. With no saved
// file the function still returns true, program_flash stays as it was, and a later save knows
// where to write.
bool LoadMemMProgramFlashPersistence(RuntimeState& runtime, Error* error)
{
  runtime.nvram_directory = GetSetFolder(runtime);
  runtime.flash_path = Path::Combine(runtime.nvram_directory, FLASH_NAME);
  runtime.flash_dirty = false;
  StartRecord(runtime.flash_record, runtime.flash_path);
  ArcadePersistence::BoardFile file = ArcadePersistence::ReadBoardFile(runtime.flash_path, {PROGRAM_FLASH_SIZE});
  if (!file.Exists())
    return true;
  if (!file.Loaded())
  {
    if (!ArcadePersistence::RefuseNotAFile(file, "Namco System 10 MEM(M) flash", runtime.flash_path, error))
    {
      Error::SetStringFmt(error, "Namco System 10 MEM(M) flash '{}' has invalid size {}; expected {} bytes.",
                          runtime.flash_path, file.size, PROGRAM_FLASH_SIZE);
    }
    ERROR_LOG("System 10 MEM(M) flash malformed persistence canonical_set='{}' path='{}' actual_size={} "
              "expected_size={}.",
              runtime.set_name, runtime.flash_path, file.size, PROGRAM_FLASH_SIZE);
    return false;
  }
  // Recorded before the move on the next line empties file.data into program_flash.
  ArcadePersistence::RecordFile(runtime.flash_record, runtime.flash_path, file.data);
  runtime.program_flash = std::move(file.data);
  VERBOSE_LOG("System 10 MEM(M) flash loaded canonical_set='{}' path='{}'.", runtime.set_name, runtime.flash_path);
  return true;
}

void SaveMemNPersistence(RuntimeState& runtime)
{
  const bool any_dirty =
    std::any_of(runtime.nand_devices.begin(), runtime.nand_devices.end(), [](const NANDDevice& chip) {
      return chip.IsDirty();
    });
  // With no modified chip not even the folder is created. During a state load nothing is written,
  // but the dirty flags stay set, so a later call can still save the chips.
  if (!any_dirty || System::IsArcadeStateLoadInProgress())
    return;

  const std::string folder = GetSetFolder(runtime);
  if (!ArcadePersistence::CreateSetFolder(folder))
  {
    ERROR_LOG("System 10 MEM(N) persistence directory creation failed canonical_set='{}' path='{}'.",
              runtime.set_name, folder);
    return;
  }
  for (size_t i = 0; i < runtime.nand_devices.size(); i++)
  {
    NANDDevice& chip = runtime.nand_devices[i];
    if (!chip.IsDirty())
      continue;
    // Must give the same name as LoadMemNPersistence does, or the saved image would not be found
    // at the next boot.
    const std::string path = Path::Combine(folder, fmt::format("nand{}", i));
    const std::vector<u8>& image = chip.GetImage();
    Error error;
    // A failed write is reported and the loop moves on to the next chip. The failed chip stays
    // dirty, so the next save tries it again.
    if (!FileSystem::WriteAtomicFile(path, image.data(), image.size(), &error))
    {
      ERROR_LOG("System 10 MEM(N) NAND save failed canonical_set='{}' nand={} path='{}'.", runtime.set_name, i, path);
      ArcadePersistence::ReportSaveFailure(path, error);
      continue;
    }
    // The records are sized by LoadMemNPersistence; the check covers a chip that has none.
    if (i < runtime.nand_records.size())
      ArcadePersistence::RecordFile(runtime.nand_records[i], path, image);
    chip.ClearDirty();
    VERBOSE_LOG("System 10 MEM(N) NAND saved canonical_set='{}' nand={} path='{}'.", runtime.set_name, i, path);
  }
}

// Relies on LoadMemMProgramFlashPersistence having set the folder and path. The modified flag is
// cleared only after a successful write, so a failure leaves the flash due for the next save.
void SaveMemMProgramFlashPersistence(RuntimeState& runtime)
{
  if (!runtime.flash_dirty || System::IsArcadeStateLoadInProgress())
    return;
  Error error;
  if (!ArcadePersistence::WriteSetFile(runtime.nvram_directory, runtime.flash_path, runtime.program_flash, &error))
  {
    ERROR_LOG("System 10 MEM(M) flash save failed canonical_set='{}' path='{}'.", runtime.set_name,
              runtime.flash_path);
    ArcadePersistence::ReportSaveFailure(runtime.flash_path, error);
    return;
  }
  ArcadePersistence::RecordFile(runtime.flash_record, runtime.flash_path, runtime.program_flash);
  runtime.flash_dirty = false;
  VERBOSE_LOG("System 10 MEM(M) flash saved canonical_set='{}' path='{}'.", runtime.set_name, runtime.flash_path);
}

// A cartridge of kind None writes nothing. The MGEXIO RAM is not covered here; SaveMGEXIOBackup
// handles it.
void SaveCartridgePersistence(RuntimeState& runtime)
{
  if (runtime.cartridge_kind == CartridgeKind::MemN)
    SaveMemNPersistence(runtime);
  else if (runtime.cartridge_kind == CartridgeKind::MemM)
    SaveMemMProgramFlashPersistence(runtime);
}

// Unlike the cartridge loaders this can't fail the boot: a file of the wrong kind or size is
// logged as a warning and the board's RAM is left alone.
void LoadMGEXIOBackup(RuntimeState& runtime)
{
  runtime.mgexio_ram_path = Path::Combine(GetSetFolder(runtime), MGEXIO_NAME);
  StartRecord(runtime.mgexio_record, runtime.mgexio_ram_path);
  const ArcadePersistence::BoardFile file =
    ArcadePersistence::ReadBoardFile(runtime.mgexio_ram_path, {MGEXIO_BACKUP_SIZE});
  switch (file.status)
  {
    case ArcadePersistence::BoardFileStatus::Missing:
    case ArcadePersistence::BoardFileStatus::Unreadable:
      return;
    case ArcadePersistence::BoardFileStatus::NotAFile:
      // Notes that something exists at the path although its contents were not taken over.
      runtime.mgexio_record.file_existed = runtime.mgexio_record.contents_unread = true;
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "CreateMGEXIOBoard", "System 10 MGEXIO backup RAM '{}' is not a regular file.",
                         runtime.mgexio_ram_path);
      return;
    case ArcadePersistence::BoardFileStatus::WrongSize:
      runtime.mgexio_record.file_existed = runtime.mgexio_record.contents_unread = true;
      NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "CreateMGEXIOBoard", "System 10 MGEXIO backup RAM '{}' has size {}, expected {}.",
                         runtime.mgexio_ram_path, file.size, MGEXIO_BACKUP_SIZE);
      return;
    case ArcadePersistence::BoardFileStatus::Loaded:
      break;
  }
  ArcadePersistence::RecordFile(runtime.mgexio_record, runtime.mgexio_ram_path, file.data);
  // The copy length is fixed; a file of another size has already left through the WrongSize case.
  if (runtime.mgexio)
    std::memcpy(runtime.mgexio->GetBackupRAM(), file.data.data(), MGEXIO_BACKUP_SIZE);
}

// There is no modified flag for this RAM, so each call writes it whole while the board exists and
// no state load is running.
void SaveMGEXIOBackup(RuntimeState& runtime)
{
  if (!runtime.mgexio || System::IsArcadeStateLoadInProgress())
    return;
  const std::string_view path = runtime.mgexio_ram_path;
  const size_t slash = path.rfind('/');
  // The folder is everything before the last slash: "a/b/mgexio_ram" gives "a/b". A path without a
  // slash gives an empty folder, and the directory step below is skipped.
  const std::string folder(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
  Error error;
  // Short-circuiting sets the order: the folder is created only if absent, and the file is written
  // only if that step did not fail. Both failures share one error and one branch.
  if ((!folder.empty() && !FileSystem::DirectoryExists(folder.c_str()) &&
       !FileSystem::CreateDirectory(folder.c_str(), true, &error)) ||
      !FileSystem::WriteAtomicFile(runtime.mgexio_ram_path, runtime.mgexio->GetBackupRAM(), MGEXIO_BACKUP_SIZE,
                                   &error))
  {
    ERROR_LOG("System 10 MGEXIO backup RAM save failed path='{}'.", runtime.mgexio_ram_path);
    ArcadePersistence::ReportSaveFailure(runtime.mgexio_ram_path, error);
    return;
  }
  ArcadePersistence::RecordFile(runtime.mgexio_record, runtime.mgexio_ram_path,
                                std::span<const u8>(runtime.mgexio->GetBackupRAM(), MGEXIO_BACKUP_SIZE));
}

// Appends to the list without clearing it. The entries carry pointers into the live runtime, so
// they must not be used after it is destroyed or its buffers are reallocated.
void GetNVRAMRegions(std::vector<Arcade::NVRAMComponent>& components)
{
  RuntimeState* runtime = GetRuntime();
  if (!runtime)
    return;
  if (runtime->cartridge_kind == CartridgeKind::MemM)
  {
    components.push_back(
      {FLASH_NAME, runtime->program_flash.data(), runtime->program_flash.size(), &runtime->flash_record});
  }
  // Bounded by all three vectors, since names and records are filled by LoadMemNPersistence and
  // the names may be fewer after a load that stopped early.
  for (size_t i = 0; i < runtime->nand_devices.size() && i < runtime->nand_records.size() &&
                     i < runtime->nand_names.size();
       i++)
  {
    const std::vector<u8>& image = runtime->nand_devices[i].GetImage();
    components.push_back({runtime->nand_names[i], image.data(), image.size(), &runtime->nand_records[i]});
  }
  if (runtime->mgexio)
    components.push_back({MGEXIO_NAME, runtime->mgexio->GetBackupRAM(), MGEXIO_BACKUP_SIZE, &runtime->mgexio_record});
  CyberLead::CabinetState& cabinet = runtime->cabinet;
  if (runtime->cyber_lead_present && !cabinet.led_flash_path.empty() && cabinet.led_board &&
      cabinet.led_board->present)
  {
    components.push_back(
      {"cyberlead_led", cabinet.led_board->flash.data(), CyberLead::LED_FLASH_SIZE, &cabinet.led_flash_record});
  }
}

// Also true when no board runs. The error is set only on refusal.
bool CanSaveState(Error* error)
{
  if (!IsLEDBoardBusy(GetRuntime()))
    return true;
  Error::SetStringView(error, Host::TranslateToString("System", "The Cyber Lead LED board is still initializing or "
                                                                "programming its flash. Try saving again after it "
                                                                "finishes."));
  return false;
}

// True asks the caller to wait and fills in the reason; false leaves the reason untouched. The 30
// seconds are only text here, as no time is measured in this function.
bool DeferStateSave(std::string& reason)
{
  if (!IsLEDBoardBusy(GetRuntime()))
    return false;
  reason = Host::TranslateToString("System", "The Cyber Lead LED board is busy. The state will be saved as soon as "
                                             "it finishes (up to 30 seconds).");
  return true;
}

void FormatHardwareInfo(std::string& text)
{
  const RuntimeState* runtime = GetRuntime();
  if (!runtime || !runtime->cyber_lead_present)
    return;
  const bool firmware = runtime->cabinet.led_board && runtime->cabinet.led_board->present;
  // The two lines are independent: with no LED board and the hardware option off, the text gains
  // both "absent" and "disabled".
  text += fmt::format("cyberlead_led={}\n", firmware ? "present" : "absent");
  if (!runtime->cyber_lead_hardware)
    text += "cyberlead_led_hardware=disabled\n";
}

} // namespace NamcoSystem10
