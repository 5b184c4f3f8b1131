// Arcade saves of a set: the "*.sav" files the machine handlers write for it. Each carries a
// metadata block in place of the media path that tells its set, slot and name.
#pragma once

#include "core/core_types.h"

#include "common/file_system.h"
#include "common/state_wrapper.h"
#include "common/types.h"

#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Error;
struct SaveStateHeader;

namespace Arcade {
struct NVRAMComponent;
struct NVRAMPersistenceState;
} // namespace Arcade

namespace ArcadeSaveState {

// Version of the metadata block and its size limit.
inline constexpr u32 METADATA_VERSION = 2;
inline constexpr u32 MAX_METADATA_SIZE = 0x10000;
inline constexpr u32 MAX_NVRAM_COMPONENTS = 64;

using Hash128 = std::array<u8, 16>;

struct NVRAMComponentInfo
{
  std::string name;
  u32 size = 0;
  Hash128 hash = {};
};

struct Metadata
{
  std::string handler_id;
  u32 handler_state_version = 0;
  std::string serial;
  std::string title;
  std::string content_title;
  Hash128 config_fingerprint = {};
  s64 timestamp = 0;
  // -1 resume save, 0 named save, 1 to 10 a slot.
  s32 slot = 0;
  std::string name;
  Hash128 save_id = {};
  std::vector<NVRAMComponentInfo> nvram;
  u8 cpu_execution_mode = 0;
};

struct SaveEntry
{
  std::string path;
  Metadata metadata;
  s64 modification_time = 0;
  // Another save of the set has the same non-zero slot.
  bool duplicate = false;
};

bool SerializeMetadata(const Metadata& metadata, std::vector<u8>* out, Error* error);
bool ParseMetadata(std::span<const u8> bytes, Metadata* out, Error* error);

// A new random identity for one write of a save.
Hash128 GenerateSaveId();
// 32 lowercase hex digits, one pair per stored byte.
std::string HashToHex(const Hash128& hash);
// XXH3-128 of the bytes, low half first, each half little-endian.
Hash128 HashBytes(std::span<const u8> bytes);

// A board-configuration field of a state section: written as it is, and on load it must equal the
// running board's value.
template<typename T>
bool DoCompared(StateWrapper& sw, T current)
{
  T value = current;
  sw.Do(&value);
  return !sw.HasError() && value == current;
}

// The snapshot of the board's persistent memories that a save carries.
std::vector<NVRAMComponentInfo> BuildNVRAMMetadata(std::span<const Arcade::NVRAMComponent> components);
// Logs every difference between the live memories and a save's snapshot; true when there is none.
bool CompareNVRAM(std::span<const Arcade::NVRAMComponent> components, std::span<const NVRAMComponentInfo> saved,
                  Error* error);
// Whether a persistence file is still as the board last read or wrote it.
bool CheckDiskUnchanged(const Arcade::NVRAMPersistenceState& persistence, std::string_view name, Error* error);

// The bytes of the board's persistent memories, which a save carries after its state data so that a
// state refused for its NVRAM can be loaded together with the NVRAM it was made with.
struct NVRAMImage
{
  std::string name;
  std::vector<u8> data;
};
// Appends the images at the end of the file.
bool WriteNVRAMImages(std::FILE* fp, std::span<const Arcade::NVRAMComponent> components,
                      SaveStateCompressionMode compression, Error* error);
// The images of a save; an empty list for a save written without them.
bool ReadNVRAMImages(const char* path, std::vector<NVRAMImage>* out, Error* error);

// The header of an arcade save, checked against the file's size.
bool ReadHeader(std::FILE* fp, SaveStateHeader* header, u64* file_size, Error* error);
bool ReadSection(std::FILE* fp, u64 offset, u32 length, std::vector<u8>* out, Error* error);
bool ReadMetadataFromFile(const char* path, Metadata* out, Error* error);

// The set's saves in the save-state folder: resume, then slots in order, then named saves;
// newer first within a slot.
std::vector<SaveEntry> GetSaveList(std::string_view serial);
// "{title}.resume.sav", "{title}.slotNN.sav" or "{title}.{name}.sav".
std::string GetSlotFileName(std::string_view content_title, s32 slot, std::string_view name);
// The existing save of that slot, whatever its name, else the slot's own file name when a file there
// holds no readable save, else a free file name for a new one.
std::string GetSavePathForSlot(std::string_view serial, std::string_view content_title, s32 slot,
                               bool* duplicate = nullptr);

// The save-state folder joined with `file_name`, or, while that file exists, with "{title}-N.sav"
// for N from 2 upward.
std::string GetFreeSavePath(std::string_view file_name);
// Both paths name the same file: equal after canonicalising, ignoring ASCII case.
bool IsSameSavePath(std::string_view a, std::string_view b);

// The slot a save file's name carries, 0 when none.
s32 ParseSlotFromFileName(std::string_view path);
// "resume", "named save" or "slot N"; never translated.
std::string GetSlotLabel(s32 slot);

// Reads the block back from the flushed temporary file of `file` and, when it carries `save_id`,
// renames it over the target; otherwise discards it. The target is only replaced by a checked file.
bool VerifyAndCommit(FileSystem::AtomicFile& file, const Hash128& save_id);

// Rewrites an existing save under another slot or name.
bool RewriteSave(std::string_view path, s32 new_slot, std::string_view new_name, Error* error);

} // namespace ArcadeSaveState
