// Save states: the file format, saving and loading the console machine, the undo state,
// rewind and run-ahead memory states, and the names and lists of state files.
#pragma once

#include "core/core_types.h"

#include "common/heap_array.h"
#include "common/types.h"

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

class Error;
class StateWrapper;

// Format versions written and accepted.
inline constexpr u32 SAVE_STATE_VERSION = 73;
inline constexpr u32 SAVE_STATE_MINIMUM_VERSION = 42;

inline constexpr u32 SAVE_STATE_MAX_SCREENSHOT_DIMENSION = 32767;
inline constexpr u32 SAVE_STATE_MAX_DATA_SIZE = 33554432;
inline constexpr u32 SAVE_STATE_MAX_ARCADE_METADATA_SIZE = 65536;

// The console's pixels of a state: RGBA8 rows top to bottom without padding.
struct SaveStateScreenshot
{
  u32 width = 0;
  u32 height = 0;
  std::vector<u32> pixels;

  bool IsEmpty() const { return width == 0 || height == 0; }
};

struct SaveStateBuffer
{
  std::string serial;
  std::string title;
  std::string media_path;
  u32 media_subimage_index = 0;
  u32 version = SAVE_STATE_VERSION;
  SaveStateScreenshot screenshot;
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

namespace System {

bool WriteSaveStateBufferToFile(const SaveStateBuffer& buffer, std::FILE* fp, Error* error,
                                SaveStateCompressionMode compression);
bool ReadSaveStateFileHeader(SaveStateBuffer* buffer, std::FILE* fp, Error* error, bool read_title,
                             bool read_screenshot, bool read_data);
u32 CompressAndWriteStateData(std::FILE* fp, std::span<const u8> src, SaveStateCompressionMode method,
                              SaveStateCompressionType* out_type, Error* error);
bool ReadAndDecompressStateData(std::FILE* fp, std::span<u8> dst, u32 file_offset, u32 compressed_size,
                                SaveStateCompressionType type, Error* error);

} // namespace System
