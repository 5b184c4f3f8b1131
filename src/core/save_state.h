// Save states: the file format, saving and loading the console machine, the undo state,
// rewind and run-ahead memory states, and the names and lists of state files.
#pragma once

#include "core/core_types.h"

#include "util/image.h"

#include "common/heap_array.h"
#include "common/types.h"

#include <array>

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Error;
class StateWrapper;

// Format versions written and accepted.
inline constexpr u32 SAVE_STATE_VERSION = 73;
inline constexpr u32 SAVE_STATE_MINIMUM_VERSION = 42;

inline constexpr u32 SAVE_STATE_MAX_SCREENSHOT_DIMENSION = 32767;
inline constexpr u32 SAVE_STATE_MAX_DATA_SIZE = 33554432;
inline constexpr u32 SAVE_STATE_MAX_ARCADE_METADATA_SIZE = 65536;

// Every save or load fails with this text while the booted arcade system cannot be saved; front ends
// show it without their own prefix.
inline constexpr const char* SAVE_STATES_NOT_SUPPORTED_MESSAGE =
  "Save states are not yet implemented for this arcade system and are currently under investigation.";
// The one on-screen line that text is posted under, whichever state key was pressed.
inline constexpr const char* SAVE_STATES_NOT_SUPPORTED_OSD_KEY = "SaveStatesNotSupported";

struct SaveStateBuffer
{
  std::string serial;
  std::string title;
  std::string media_path;
  u32 media_subimage_index = 0;
  u32 version = SAVE_STATE_VERSION;
  // RGBA8 rows top to bottom without padding; empty when the state has none.
  Image screenshot;
  DynamicHeapArray<u8> state_data;
  u64 state_size = 0;
  bool arcade = false;
  std::vector<u8> arcade_metadata;
};

#pragma pack(push, 1)
struct SaveStateHeader
{
  static constexpr u32 CONSOLE_MAGIC = 0x54534251; // "QBST"
  static constexpr u32 ARCADE_MAGIC = 0x53415856;  // "VXAS"
  static constexpr u32 TITLE_SIZE = 128;
  static constexpr u32 SERIAL_SIZE = 32;

  u32 magic;
  u32 version;
  char title[TITLE_SIZE];
  char serial[SERIAL_SIZE];
  u32 media_length;
  u32 media_offset;
  u32 media_subimage_index;
  u32 screenshot_compression;
  u32 screenshot_width;
  u32 screenshot_height;
  u32 screenshot_size;
  u32 screenshot_offset;
  u32 data_compression;
  u32 data_compressed_size;
  u32 data_uncompressed_size;
  u32 data_offset;
};
#pragma pack(pop)
static_assert(sizeof(SaveStateHeader) == 216);

enum class SaveStateCompressionType : u32
{
  None = 0,
  Deflate = 1,
  Zstandard = 2,
};

struct SaveStateInfo
{
  std::string path;
  s64 timestamp = 0;
  s32 slot = 0;
  bool global = false;
  // The file is there but holds no readable save.
  bool damaged = false;
};

struct ExtendedSaveStateInfo
{
  std::string title;
  std::string serial;
  std::string media_path;
  s64 timestamp = 0;
  std::string name;
  s32 slot = 0;
  bool arcade = false;
  Image screenshot;
};

namespace System {

bool WriteSaveStateBufferToFile(const SaveStateBuffer& buffer, std::FILE* fp, Error* error,
                                SaveStateCompressionMode compression);
bool ReadSaveStateFileHeader(SaveStateBuffer* buffer, std::FILE* fp, Error* error, bool read_title,
                             bool read_screenshot, bool read_data);
u32 CompressAndWriteStateData(std::FILE* fp, std::span<const u8> src, SaveStateCompressionMode method,
                              SaveStateCompressionType* out_type, Error* error);
bool ReadAndDecompressStateData(std::FILE* fp, std::span<u8> dst, u32 file_offset, u32 compressed_size,
                                SaveStateCompressionType type, Error* error);

// --- Saving and loading ---------------------------------------------------------------------------
// Bytes reserved for one state of the running (or configured) machine.
size_t GetSaveStateSizeEstimate();
bool SaveStateToBuffer(SaveStateBuffer* buffer, Error* error, u32 screenshot_size);
bool DoState(StateWrapper& sw, bool update_display, bool is_memory_state);
// Why a read by DoState was refused: the section and what in it, or where the section stopped reading.
std::string GetStateRefusal(const StateWrapper& sw);
// The part of a state after the console devices: the board's section, the schedule, the clock and the
// achievements block. A machine whose console devices hold a state's own can take that state's part
// from here on by itself.
bool DoStateFromBoardSection(StateWrapper& sw, bool is_memory_state);
// The running machine handler's section: its id and state version, then the board's own state.
bool DoArcadeState(StateWrapper& sw);
bool LoadStateFromBuffer(const SaveStateBuffer& buffer, Error* error);
bool LoadState(const char* path, Error* error, bool save_undo_state);
bool SaveStateToFile(std::string path, Error* error, bool backup);
bool SaveState(std::string path, Error* error, bool backup);
bool SaveNamedState(std::string_view name, Error* error);
bool SaveUndoLoadState();
bool UndoLoadState();
bool HasUndoLoadState();
void ClearUndoLoadState();
// Frees the blocks arcade saves and loads keep between calls.
void ReleaseKeptStateBlocks();
void ReportLoadStateFailure(std::string message, Error* error);
// A load refused for its NVRAM whose save carries the NVRAM it was made with: reported with what
// loading it with that NVRAM would replace (`replaced`, one memory a line).
void ReportNVRAMRefusal(std::string message, std::string_view path, std::string_view replaced);
// Loads an arcade state whose only difference from the running machine is its NVRAM, and puts the
// NVRAM it was made with into the board and its files. The undo state is dropped.
bool LoadStateWithSavedNVRAM(const char* path, Error* error);
bool WasLoadStateFailureReported();

// --- Arcade states --------------------------------------------------------------------------------
// The digest of the running arcade machine's configuration that a state must match to load.
std::array<u8, 16> ComputeStateFingerprint(u32 version);
bool SaveArcadeState(std::string_view path, s32 slot, std::string_view name, bool backup, Error* error);

// The one save that waits until the board allows it.
struct PendingArcadeSave
{
  std::string path;
  std::string name;
  s32 slot = 0;
  bool backup = false;
  bool named = false;
  s32 polls_left = 0;
  bool target_existed = false;
  std::array<u8, 16> target_save_id = {};
};
// True when the save waits for the board (queued now or earlier); false when it must be written at once.
bool QueueArcadeSave(std::string_view path, s32 slot, std::string_view name, bool backup, bool named);
// The queue half of the per-frame poll.
void PollPendingArcadeSave();
// `reason` comes translated.
void CancelPendingArcadeSave(std::string_view reason);

// --- Rewind and run-ahead -------------------------------------------------------------------------
struct MemorySaveState
{
  DynamicHeapArray<u8> state_data;
  size_t state_data_size = 0;
};

void UpdateMemorySaveStateSettings();
bool SaveMemoryState(MemorySaveState* mss);
bool LoadMemoryState(const MemorySaveState& mss);
void SaveRewindState();
void SaveRunaheadState();
void SetRewindState(bool enable);
bool IsRewinding();
void ClearMemorySaveStates();
void CalculateRewindMemoryUsage(u32 num_saves, u64* ram_usage, u64* vram_usage);

// The run loop's side of rewinding: counters and one playback pass.
struct RewindCounters
{
  s32 save_frequency;
  s32 save_counter;
  s32 load_frequency;
  s32 load_counter;
  bool first_load;
  s32 runahead_frames;
};
RewindCounters GetRewindCounters();
size_t GetRewindStateCount();
size_t GetRunaheadStateCount();
// One pass while rewinding: counts down and loads the next older state when due. True when loaded.
bool DoRewindPlaybackPass();
// The per-frame saves of the frame loop.
void DoMemoryStateFrameSaves();

// --- Names, lists and descriptions ----------------------------------------------------------------
inline constexpr s32 PER_GAME_SAVE_STATE_SLOTS = 10;
inline constexpr s32 GLOBAL_SAVE_STATE_SLOTS = 10;

std::string GetGameSaveStateFileName(std::string_view serial, s32 slot);
std::string GetGlobalSaveStateFileName(s32 slot);
bool IsGlobalSaveStatePath(std::string_view path);
std::vector<SaveStateInfo> GetAvailableSaveStates(std::string_view serial);
std::optional<SaveStateInfo> GetSaveStateInfo(std::string_view serial, s32 slot);
std::optional<ExtendedSaveStateInfo> GetExtendedSaveStateInfo(const char* path);
std::optional<ExtendedSaveStateInfo> GetUndoSaveStateInfo();
void DeleteSaveStates(std::string_view serial, bool include_resume);
std::string GetMostRecentResumeSaveStatePath();

} // namespace System
