// The metadata block of arcade saves, reading it back from a file, and the list of a set's saves.
// No machine handler writes arcade saves yet.
#include "core/arcade_save_state.h"
#include "core/emu_folders.h"
#include "core/save_state.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/path.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <strings.h>
#include <sys/types.h>

namespace ArcadeSaveState {
namespace {

constexpr const char* METADATA_CORRUPTED = "Arcade save state metadata is truncated or corrupted.";

// Little-endian fields appended to a block that may not grow past its limit.
class BlockWriter
{
public:
  explicit BlockWriter(std::vector<u8>* out) : m_out(out) { m_out->clear(); }

  bool Fits(size_t size) const { return m_ok && size <= MAX_METADATA_SIZE - m_out->size(); }

  template<typename T>
  void Value(T value)
  {
    if (!(m_ok = Fits(sizeof(T))))
      return;
    u8 bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    m_out->insert(m_out->end(), bytes, bytes + sizeof(T));
  }

  void Bytes(std::span<const u8> bytes)
  {
    if ((m_ok = Fits(bytes.size())))
      m_out->insert(m_out->end(), bytes.begin(), bytes.end());
  }

  void String(std::string_view text)
  {
    if (text.size() > std::numeric_limits<u32>::max())
    {
      m_ok = false;
      return;
    }
    Value(static_cast<u32>(text.size()));
    Bytes(std::span<const u8>(reinterpret_cast<const u8*>(text.data()), text.size()));
  }

  bool Ok() const { return m_ok; }

private:
  std::vector<u8>* m_out;
  bool m_ok = true;
};

// Reads fields only while they lie wholly inside the block.
class BlockReader
{
public:
  explicit BlockReader(std::span<const u8> bytes) : m_bytes(bytes) {}

  template<typename T>
  bool Value(T* value)
  {
    if (sizeof(T) > m_bytes.size() - m_pos)
      return false;
    std::memcpy(value, m_bytes.data() + m_pos, sizeof(T));
    m_pos += sizeof(T);
    return true;
  }

  bool Bytes(Hash128* out)
  {
    if (out->size() > m_bytes.size() - m_pos)
      return false;
    std::memcpy(out->data(), m_bytes.data() + m_pos, out->size());
    m_pos += out->size();
    return true;
  }

  bool String(std::string* out)
  {
    const size_t start = m_pos;
    u32 length;
    if (!Value(&length) || length > m_bytes.size() - m_pos)
    {
      m_pos = start;
      return false;
    }
    out->assign(reinterpret_cast<const char*>(m_bytes.data() + m_pos), length);
    m_pos += length;
    return true;
  }

private:
  std::span<const u8> m_bytes;
  size_t m_pos = 0;
};

bool EqualsNoCase(std::string_view a, std::string_view b)
{
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool EndsWithSection(u64 offset, u64 length, u64 file_size)
{
  return offset <= file_size && length <= file_size - offset;
}

// Slot and resume saves before named saves, then by slot, then newer first.
bool CompareSaveEntries(const SaveEntry& a, const SaveEntry& b)
{
  if ((a.slot == 0) != (b.slot == 0))
    return b.slot == 0;
  if (a.slot != b.slot)
    return a.slot < b.slot;
  return a.timestamp > b.timestamp;
}

} // namespace

bool SerializeMetadata(const Metadata& metadata, std::vector<u8>* out, Error* error)
{
  BlockWriter writer(out);
  if (metadata.nvram.size() <= MAX_NVRAM_COMPONENTS)
  {
    writer.Value(METADATA_VERSION);
    writer.String(metadata.handler_id);
    writer.Value(metadata.handler_state_version);
    writer.String(metadata.serial);
    writer.String(metadata.title);
    writer.String(metadata.content_title);
    writer.Bytes(metadata.config_fingerprint);
    writer.Value(metadata.timestamp);
    writer.Value(metadata.slot);
    writer.String(metadata.name);
    writer.Bytes(metadata.save_id);
    writer.Value(static_cast<u32>(metadata.nvram.size()));
    for (const NVRAMComponentInfo& component : metadata.nvram)
    {
      writer.String(component.name);
      writer.Value(component.size);
      writer.Bytes(component.hash);
    }
    writer.Value(metadata.cpu_execution_mode);
    if (writer.Ok())
      return true;
  }

  out->clear();
  Error::SetStringView(error, "The save state information is too large to store.");
  return false;
}

bool ParseMetadata(std::span<const u8> bytes, Metadata* out, Error* error)
{
  BlockReader reader(bytes);
  u32 version = 0;
  reader.Value(&version);
  if (version != METADATA_VERSION)
  {
    Error::SetStringFmt(error, "Unsupported arcade save state metadata version {}.", version);
    return false;
  }

  Metadata md;
  u32 nvram_count;
  if (!reader.String(&md.handler_id) || !reader.Value(&md.handler_state_version) || !reader.String(&md.serial) ||
      !reader.String(&md.title) || !reader.String(&md.content_title) || !reader.Bytes(&md.config_fingerprint) ||
      !reader.Value(&md.timestamp) || !reader.Value(&md.slot) || !reader.String(&md.name) ||
      !reader.Bytes(&md.save_id) || !reader.Value(&nvram_count) || nvram_count > MAX_NVRAM_COMPONENTS)
  {
    Error::SetStringView(error, METADATA_CORRUPTED);
    return false;
  }

  md.nvram.resize(nvram_count);
  for (NVRAMComponentInfo& component : md.nvram)
  {
    if (!reader.String(&component.name) || !reader.Value(&component.size) || !reader.Bytes(&component.hash) ||
        component.name.empty())
    {
      Error::SetStringView(error, "Arcade save state NVRAM metadata is truncated or corrupted.");
      return false;
    }
  }

  // 0 Interpreter to 3 NewRec.
  if (!reader.Value(&md.cpu_execution_mode) || md.cpu_execution_mode > 3)
  {
    Error::SetStringView(error, METADATA_CORRUPTED);
    return false;
  }
  if (md.handler_id.empty() || md.serial.empty() || md.slot < -1 || md.slot > 10)
  {
    Error::SetStringView(error, "Arcade save state metadata is missing required fields.");
    return false;
  }

  *out = std::move(md);
  return true;
}

bool ReadHeader(std::FILE* fp, SaveStateHeader* header, u64* file_size, Error* error)
{
  const s64 size = FileSystem::FSize64(fp, nullptr);
  if (size < static_cast<s64>(sizeof(SaveStateHeader)))
  {
    Error::SetStringView(error, "File is too small to be a save state.");
    return false;
  }
  *file_size = static_cast<u64>(size);

  if (fseeko(fp, 0, SEEK_SET) != 0 || std::fread(header, sizeof(SaveStateHeader), 1, fp) != 1)
  {
    Error::SetStringView(error, "Failed to read save state header.");
    return false;
  }
  if (header->magic != SaveStateHeader::ARCADE_MAGIC)
  {
    Error::SetStringView(error, "Not an arcade save state.");
    return false;
  }
  if (header->media_length == 0 || header->media_length > MAX_METADATA_SIZE ||
      !EndsWithSection(header->media_offset, header->media_length, *file_size) ||
      !EndsWithSection(header->screenshot_offset, header->screenshot_size, *file_size) ||
      !EndsWithSection(header->data_offset, header->data_compressed_size, *file_size))
  {
    Error::SetStringView(error, "Save state header is corrupted.");
    return false;
  }
  return true;
}

bool ReadSection(std::FILE* fp, u64 offset, u32 length, std::vector<u8>* out, Error* error)
{
  out->assign(length, 0);
  if (length == 0)
    return true;
  if (fseeko(fp, static_cast<off_t>(offset), SEEK_SET) != 0 || std::fread(out->data(), length, 1, fp) != 1)
  {
    Error::SetStringView(error, "Failed to read save state contents.");
    return false;
  }
  return true;
}

bool ReadMetadataFromFile(const char* path, Metadata* out, Error* error)
{
  std::FILE* fp = FileSystem::OpenCFile(path, "rb", error);
  if (!fp)
    return false;

  SaveStateHeader header;
  u64 file_size;
  std::vector<u8> block;
  const bool read = ReadHeader(fp, &header, &file_size, error) &&
                    ReadSection(fp, header.media_offset, header.media_length, &block, error);
  std::fclose(fp);
  return read && ParseMetadata(block, out, error);
}

std::vector<SaveEntry> GetSaveList(std::string_view serial)
{
  std::vector<FileSystem::FindResult> files;
  FileSystem::FindFiles(EmuFolders::SaveStates.c_str(), "*.sav", FileSystem::FindFlags::Files | FileSystem::Sorted,
                        &files);

  std::vector<SaveEntry> list;
  for (FileSystem::FindResult& file : files)
  {
    Metadata md;
    if (ReadMetadataFromFile(file.file_name.c_str(), &md, nullptr) && EqualsNoCase(md.serial, serial))
      list.push_back(SaveEntry{std::move(file.file_name), md.timestamp, md.slot, std::move(md.name), false});
  }

  for (SaveEntry& entry : list)
  {
    if (entry.slot != 0)
    {
      entry.duplicate =
        std::count_if(list.begin(), list.end(), [&entry](const SaveEntry& e) { return e.slot == entry.slot; }) > 1;
    }
  }

  std::stable_sort(list.begin(), list.end(), CompareSaveEntries);
  return list;
}

std::string GetSlotFileName(std::string_view content_title, s32 slot, std::string_view name)
{
  if (slot == -1)
    return fmt::format("{}.resume.sav", content_title);
  if (slot >= 1 && slot <= 10)
    return fmt::format("{}.slot{:02d}.sav", content_title, slot);

  std::string safe_name = Path::SanitizeFileName(name, true);
  std::replace(safe_name.begin(), safe_name.end(), ' ', '_');
  if (safe_name.empty())
    safe_name = "save";
  return fmt::format("{}.{}.sav", content_title, safe_name);
}

std::string GetSavePathForSlot(std::string_view serial, std::string_view content_title, s32 slot, bool* duplicate)
{
  if (duplicate)
    *duplicate = false;

  for (SaveEntry& entry : GetSaveList(serial))
  {
    if (entry.slot == slot)
    {
      if (duplicate)
        *duplicate = entry.duplicate;
      return std::move(entry.path);
    }
  }

  const std::string first = GetSlotFileName(content_title, slot, {});
  std::string path = Path::Combine(EmuFolders::SaveStates, first);
  for (u32 counter = 2; FileSystem::FileExists(path.c_str()); counter++)
    path = Path::Combine(EmuFolders::SaveStates, fmt::format("{}-{}.sav", Path::GetFileTitle(first), counter));
  return path;
}

bool RewriteSave(std::string_view, s32, std::string_view, Error* error)
{
  Error::SetStringView(error, "Arcade saves cannot be rewritten in this build.");
  return false;
}

} // namespace ArcadeSaveState
