// The metadata block of arcade saves, the NVRAM snapshot and its checks, reading a save back from a
// file, the list of a set's saves and rewriting a save in place.
#include "core/arcade_save_state.h"
#include "core/arcade_machine_handler.h"
#include "core/emu_folders.h"
#include "core/save_state.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include <fmt/format.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>

// Packs the description of an arcade save into a size-limited block and reads it back with its
// bounds checked, so that saves can be listed, matched to slots and rewritten. SerializeMetadata
// and ParseMetadata are mirror images and must keep the same field order and types. File access
// goes through ReadHeader, which checks the section bounds that ReadSection and ReadNVRAMImages
// then rely on. A save's slot is taken from its metadata, not from its file name. NVRAM is tracked
// twice: as sizes and hashes in the metadata, and as full images appended after the state data.
// Replacing a save goes through a temporary file that VerifyAndCommit reads back first.
LOG_CHANNEL(ArcadeSaveState);

namespace ArcadeSaveState {
namespace {

constexpr const char* METADATA_CORRUPTED = "Arcade save state metadata is truncated or corrupted.";

// Little-endian fields appended to a block that may not grow past its limit.
class BlockWriter
{
public:
  // The target vector is borrowed and emptied at once, so it must outlive the writer, and whatever
  // it held before is gone even if writing fails later.
  explicit BlockWriter(std::vector<u8>* out) : m_out(out) { m_out->clear(); }

  // The subtraction can't wrap, because the block starts empty and grows only after this test.
  // Including m_ok makes failure sticky: after one field is refused, a smaller one that would
  // still fit is refused too, so no block with a hole in it passes Ok().
  bool Fits(size_t size) const { return m_ok && size <= MAX_METADATA_SIZE - m_out->size(); }

  // Writes sizeof(T) bytes in host order, so the argument's type is part of the format. Changing
  // the type of a metadata field changes the layout and needs the same type on the reading side.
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

  // Stored as a u32 byte count followed by the raw bytes without a terminator; "abc" takes 7
  // bytes. If the count fits but the text doesn't, the count stays in the block and only Ok()
  // shows the failure.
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
    // m_pos never passes the end, so the remainder can't wrap. With 10 bytes and m_pos at 8, a u32
    // needs 4 but 2 remain, so the read fails and the position stays put.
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
    // A failed string puts the position back before its length, so a failure consumes nothing, as
    // in Value. The length is compared with the bytes left before assign, so a corrupt count can't
    // cause a huge allocation.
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

// The views need not be null-terminated: sizes are compared first, and that shared size then
// bounds strncasecmp.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// True if the section lies within the file. It avoids adding offset and length, whose sum could
// wrap. In a file of 100 bytes, offset 90 with length 10 passes and length 11 fails. An empty
// section still needs an offset no greater than the file size.
bool EndsWithSection(u64 offset, u64 length, u64 file_size)
{
  return offset <= file_size && length <= file_size - offset;
}

// Slot and resume saves before named saves, then by slot, then newer first.
bool CompareSaveEntries(const SaveEntry& a, const SaveEntry& b)
{
  const s32 a_slot = a.metadata.slot;
  const s32 b_slot = b.metadata.slot;
  // Slot 0 marks a named save. Without this case it would sort between resume (-1) and slot 1;
  // with it the order is -1, 1 to 10, then 0.
  if ((a_slot == 0) != (b_slot == 0))
    return b_slot == 0;
  if (a_slot != b_slot)
    return a_slot < b_slot;
  return a.metadata.timestamp > b.metadata.timestamp;
}

// The returned view points into text, so the caller's string must live as long as the view, and
// two hashes in one log call need two strings. Sixteen digits cover the first 8 bytes of the hash.
std::string_view ShortHex(const Hash128& hash, std::string& text)
{
  text = HashToHex(hash);
  return std::string_view(text).substr(0, 16);
}

// The path and the reason go only to the log, under the name of the calling check; the error text
// handed back names just the component.
void ReportChangedOnDisk(std::string_view name, std::string_view path, std::string_view reason, Error* error)
{
  NAMED_FUNCTION_LOG(LOGLEVEL::Error, "CheckDiskUnchanged",
                     "NVRAM component '{}' persistence '{}' was changed outside Vorlax ({}).", name, path, reason);
  Error::SetStringFmt(error, "NVRAM persistence for '{}' was changed outside Vorlax.", name);
}

} // namespace

// On failure out is left empty, so a partial block can't be stored by mistake. The component count
// is tested before anything is written, while the size limit is tested once at the end, since the
// writer remembers any refusal.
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

// Fills a local Metadata and moves it to out only after the last check, so a failed parse leaves
// the caller's object untouched. The version is compared before any other field is read, because
// the layout after it depends on it.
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

  // The count was limited to MAX_NVRAM_COMPONENTS above, so this resize can't be driven to a huge
  // size by a corrupt block. Empty component names are refused below, since CompareNVRAM pairs
  // components by name.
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
  // Valid slots are -1 for resume, 0 for a named save and 1 to 10 for numbered slots. GetSaveList
  // filters by serial, so a save without one could not be matched to a set.
  if (md.handler_id.empty() || md.serial.empty() || md.slot < -1 || md.slot > 10)
  {
    Error::SetStringView(error, "Arcade save state metadata is missing required fields.");
    return false;
  }

  *out = std::move(md);
  return true;
}

// Each rewrite gets a new random id, which lets VerifyAndCommit recognise the file just written.
// There is no fallback if the system's random source fails: the program stops rather than use a
// predictable id.
Hash128 GenerateSaveId()
{
  Hash128 id;
  for (size_t i = 0; i < id.size(); i += sizeof(u32))
  {
    u32 value;
    size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
    // collects the rest and retries on EINTR. errno is looked at only when the result is negative,
    // as it means nothing otherwise.
    while (got < sizeof(value))
    {
      const ssize_t n = getrandom(reinterpret_cast<u8*>(&value) + got, sizeof(value) - got, 0);
      if (n > 0)
        got += static_cast<size_t>(n);
      else if (n < 0 && errno != EINTR)
        Panic("getrandom() failed");
    }
    for (size_t b = 0; b < sizeof(u32); b++)
      id[i + b] = static_cast<u8>(value >> (8 * b));
  }
  return id;
}

std::string HashToHex(const Hash128& hash)
{
  std::string text;
  text.reserve(hash.size() * 2);
  for (const u8 byte : hash)
    fmt::format_to(std::back_inserter(text), "{:02x}", byte);
  return text;
}

// Stores the low 64 bits first, each half with its lowest byte first. This differs from xxHash's
// canonical big-endian form, so the hex text won't match what the usual xxHash tools print. The
// order must stay fixed, because these bytes are stored in saves and compared later.
Hash128 HashBytes(std::span<const u8> bytes)
{
  const XXH128_hash_t value = XXH3_128bits(bytes.data(), bytes.size());
  Hash128 hash;
  for (size_t b = 0; b < 8; b++)
  {
    hash[b] = static_cast<u8>(value.low64 >> (8 * b));
    hash[8 + b] = static_cast<u8>(value.high64 >> (8 * b));
  }
  return hash;
}

// Captures name, size and hash at the moment of the call. The component data must not change
// between this and the capture of the state it describes, or CompareNVRAM will later report a
// mismatch.
std::vector<NVRAMComponentInfo> BuildNVRAMMetadata(std::span<const Arcade::NVRAMComponent> components)
{
  std::vector<NVRAMComponentInfo> infos;
  infos.reserve(components.size());
  for (const Arcade::NVRAMComponent& component : components)
  {
    infos.push_back(NVRAMComponentInfo{std::string(component.name), static_cast<u32>(component.size),
                                       HashBytes(std::span<const u8>(component.data, component.size))});
  }
  return infos;
}

// Pairs components by name, so their order doesn't matter. The first loop finds new, resized or
// altered components, the second those that exist only in the save. It goes on after a mismatch so
// that the log lists them all, while the caller gets one general error.
bool CompareNVRAM(std::span<const Arcade::NVRAMComponent> components, std::span<const NVRAMComponentInfo> saved,
                  Error* error)
{
  bool same = true;
  for (const Arcade::NVRAMComponent& component : components)
  {
    const auto info = std::find_if(saved.begin(), saved.end(),
                                   [&component](const NVRAMComponentInfo& i) { return i.name == component.name; });
    if (info == saved.end())
    {
      ERROR_LOG("NVRAM mismatch: component '{}' is present now but not in the save.", component.name);
      same = false;
    }
    else if (info->size != component.size)
    {
      ERROR_LOG("NVRAM mismatch: component '{}' size {} in save, {} now.", component.name, info->size,
                component.size);
      same = false;
    }
    else if (const Hash128 current = HashBytes(std::span<const u8>(component.data, component.size));
             current != info->hash)
    {
      std::string saved_hex, current_hex;
      ERROR_LOG("NVRAM mismatch: component '{}' contents differ (save {} current {}).", component.name,
                ShortHex(info->hash, saved_hex), ShortHex(current, current_hex));
      same = false;
    }
  }
  for (const NVRAMComponentInfo& info : saved)
  {
    if (std::none_of(components.begin(), components.end(),
                     [&info](const Arcade::NVRAMComponent& c) { return c.name == info.name; }))
    {
      ERROR_LOG("NVRAM mismatch: component '{}' is in the save but not present now.", info.name);
      same = false;
    }
  }

  if (!same)
    Error::SetStringView(error, "NVRAM contents differ from the save state.");
  return same;
}

// Compares the backing file with what was recorded for it. No file then and none now passes; a
// file that vanished, appeared or hashes differently fails. An unreadable file also fails, because
// its contents can't be confirmed. A component without a recorded state is an error rather than a
// pass.
bool CheckDiskUnchanged(const Arcade::NVRAMPersistenceState& persistence, std::string_view name, Error* error)
{
  if (!persistence.recorded || persistence.path.empty())
  {
    ERROR_LOG("NVRAM component '{}' has no recorded persistence state.", name);
    Error::SetStringFmt(error, "NVRAM component '{}' has no recorded persistence state.", name);
    return false;
  }

  // The board took nothing from the file, so no state depends on what it holds.
  if (persistence.contents_unread)
    return true;

  const char* path = persistence.path.c_str();
  if (!FileSystem::FileExists(path))
  {
    if (!persistence.file_existed)
      return true;
    ReportChangedOnDisk(name, persistence.path, "file removed", error);
    return false;
  }

  Error read_error;
  // Read before the test for a newly appeared file, so a new file that can't be read is reported
  // as unreadable, not as changed.
  const std::optional<HeapByteArray> bytes = FileSystem::ReadBinaryFile(path, &read_error);
  if (!bytes.has_value())
  {
    ERROR_LOG("NVRAM component '{}' persistence '{}' is unreadable: {}", name, persistence.path,
              read_error.GetDescription());
    Error::SetStringFmt(error, "NVRAM persistence for '{}' could not be read.", name);
    return false;
  }
  if (!persistence.file_existed)
  {
    ReportChangedOnDisk(name, persistence.path, "file appeared", error);
    return false;
  }
  if (HashBytes(std::span<const u8>(bytes->data(), bytes->size())) != persistence.contents_hash)
  {
    ReportChangedOnDisk(name, persistence.path, "contents differ", error);
    return false;
  }
  return true;
}

// Leaves the file position just past the header, and callers seek to the section they want. Once
// it returns true, the metadata length is between 1 and MAX_METADATA_SIZE and all three sections
// end inside the file, so their lengths can be used for allocation.
bool ReadHeader(std::FILE* fp, SaveStateHeader* header, u64* file_size, Error* error)
{
  // fstat rather than seeking to the end: the list reads the header of every save in the folder.
  struct stat st;
  const s64 size = (fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode)) ? static_cast<s64>(st.st_size) :
                                                                            FileSystem::FSize64(fp, nullptr);
  // The comparison is signed on purpose: a negative size from a failed query counts as too small,
  // whereas converted to unsigned it would look enormous.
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
  // Metadata is mandatory, so a zero length is refused. The screenshot may be empty; offset 0 with
  // size 0 passes the bounds check, and that is what RewriteSave stores when there is none.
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

namespace {

constexpr u32 NVRAM_IMAGES_MAGIC = 0x564E5856; // "VXNV"
constexpr u32 NVRAM_IMAGES_VERSION = 1;
// Larger than any board's persistent memory; a claimed size past it is refused before it is allocated.
constexpr u32 MAX_NVRAM_IMAGE_SIZE = 512 * 1024 * 1024;

bool WriteU32(std::FILE* fp, u32 value)
{
  return std::fwrite(&value, sizeof(value), 1, fp) == 1;
}

bool ReadU32(std::FILE* fp, u32* value)
{
  return std::fread(value, sizeof(*value), 1, fp) == 1;
}

} // namespace

// Appends at the end of the file, so the state data must already be written and be the last
// section: ReadNVRAMImages looks right where that data ends. The file must not be in append mode,
// since sizes are patched in afterwards. After a failure the file may hold a partial table and
// should not be kept as a save.
bool WriteNVRAMImages(std::FILE* fp, std::span<const Arcade::NVRAMComponent> components,
                      SaveStateCompressionMode compression, Error* error)
{
  if (fseeko(fp, 0, SEEK_END) != 0 || !WriteU32(fp, NVRAM_IMAGES_MAGIC) || !WriteU32(fp, NVRAM_IMAGES_VERSION) ||
      !WriteU32(fp, static_cast<u32>(components.size())))
  {
    Error::SetErrno(error, "Failed to write the NVRAM images: ", errno);
    return false;
  }
  for (const Arcade::NVRAMComponent& component : components)
  {
    if (component.size > std::numeric_limits<u32>::max() || (component.size != 0 && !component.data))
    {
      Error::SetStringFmt(error, "NVRAM component '{}' cannot be stored.", component.name);
      return false;
    }
    const u32 size = static_cast<u32>(component.size);
    // Compression type and stored size are filled in once the bytes are written.
    const off_t sizes_at = ftello(fp);
    if (!WriteU32(fp, static_cast<u32>(component.name.size())) ||
        std::fwrite(component.name.data(), 1, component.name.size(), fp) != component.name.size() ||
        !WriteU32(fp, size) || !WriteU32(fp, 0) || !WriteU32(fp, 0))
    {
      Error::SetErrno(error, "Failed to write the NVRAM images: ", errno);
      return false;
    }
    SaveStateCompressionType type = SaveStateCompressionType::None;
    u32 stored = 0;
    // An empty component skips compression, because a stored size of 0 is how the compressor
    // signals failure. It is recorded as type None with stored size 0, which the reader accepts as
    // a valid pair.
    if (size != 0)
    {
      stored = System::CompressAndWriteStateData(fp, std::span<const u8>(component.data, size), compression, &type,
                                                 error);
      if (stored == 0)
        return false;
    }
    const off_t end = ftello(fp);
    // Steps over the name length, the name and the plain size to reach the two placeholders. For a
    // 6-byte name that is 4 + 6 + 4 = 14 bytes past sizes_at. The position then returns to the
    // end, or the next record would overwrite this one's data.
    if (sizes_at < 0 || end < 0 ||
        fseeko(fp, sizes_at + static_cast<off_t>(sizeof(u32) * 2 + component.name.size()), SEEK_SET) != 0 ||
        !WriteU32(fp, static_cast<u32>(type)) || !WriteU32(fp, stored) || fseeko(fp, end, SEEK_SET) != 0)
    {
      Error::SetErrno(error, "Failed to write the NVRAM images: ", errno);
      return false;
    }
  }
  if (std::fflush(fp) != 0)
  {
    Error::SetErrno(error, "Failed to write the NVRAM images: ", errno);
    return false;
  }
  return true;
}

// True with an empty list means that the save carries no images, which is different from false for
// a damaged table. After a failure out may hold the images read so far, so use it only on success.
bool ReadNVRAMImages(const char* path, std::vector<NVRAMImage>* out, Error* error)
{
  out->clear();
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> fp(FileSystem::OpenCFile(path, "rb", error), &std::fclose);
  if (!fp)
    return false;
  SaveStateHeader header;
  u64 file_size = 0;
  if (!ReadHeader(fp.get(), &header, &file_size, error))
    return false;
  // Widened to 64 bits before adding, so the sum can't wrap. Fewer than 12 bytes after the state
  // data can't hold magic, version and count, and is treated as no images.
  const u64 start = u64{header.data_offset} + header.data_compressed_size;
  if (start + sizeof(u32) * 3 > file_size)
    return true;

  const auto corrupted = [error]() {
    Error::SetStringView(error, "The save state's NVRAM images are truncated or corrupted.");
    return false;
  };
  u32 magic = 0, version = 0, count = 0;
  if (fseeko(fp.get(), static_cast<off_t>(start), SEEK_SET) != 0 || !ReadU32(fp.get(), &magic) ||
      !ReadU32(fp.get(), &version) || !ReadU32(fp.get(), &count))
  {
    return corrupted();
  }
  // Other bytes after the state data are not an error, just not an image table. Once the magic
  // matches, every later inconsistency counts as corruption.
  if (magic != NVRAM_IMAGES_MAGIC)
    return true;
  if (version != NVRAM_IMAGES_VERSION || count > MAX_NVRAM_COMPONENTS)
    return corrupted();
  for (u32 i = 0; i < count; i++)
  {
    u32 name_length = 0, size = 0, type = 0, stored = 0;
    if (!ReadU32(fp.get(), &name_length) || name_length == 0 || name_length > MAX_METADATA_SIZE)
      return corrupted();
    NVRAMImage image;
    image.name.resize(name_length);
    if (std::fread(image.name.data(), 1, name_length, fp.get()) != name_length || !ReadU32(fp.get(), &size) ||
        !ReadU32(fp.get(), &type) || !ReadU32(fp.get(), &stored))
    {
      return corrupted();
    }
    const off_t at = ftello(fp.get());
    // These checks come before the resize so that a false size can't trigger a huge allocation.
    // Plain and stored size must be both zero or both non-zero, and uncompressed data must have
    // equal sizes: type None with size 8192 and stored 4096 is refused.
    if (at < 0 || static_cast<u64>(at) + stored > file_size || (size == 0) != (stored == 0) ||
        size > MAX_NVRAM_IMAGE_SIZE ||
        (type == static_cast<u32>(SaveStateCompressionType::None) && stored != size))
    {
      return corrupted();
    }
    image.data.resize(size);
    if (size != 0 &&
        !System::ReadAndDecompressStateData(fp.get(), image.data, static_cast<u32>(at), stored,
                                            static_cast<SaveStateCompressionType>(type), nullptr))
    {
      return corrupted();
    }
    // Moves to the next record by the stored size, so the loop doesn't depend on where the
    // decompressor left the file position.
    if (fseeko(fp.get(), at + static_cast<off_t>(stored), SEEK_SET) != 0)
      return corrupted();
    out->push_back(std::move(image));
  }
  return true;
}

bool ReadSection(std::FILE* fp, u64 offset, u32 length, std::vector<u8>* out, Error* error)
{
  out->assign(length, 0);
  // An empty section has to return early: fread reports 0 items for a zero-sized item, which the
  // test below would take for a failure.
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
  // The chain stops at the first failure, and the file is closed on either path before the block
  // is parsed.
  const bool read = ReadHeader(fp, &header, &file_size, error) &&
                    ReadSection(fp, header.media_offset, header.media_length, &block, error);
  std::fclose(fp);
  return read && ParseMetadata(block, out, error);
}

// Opens every .sav file in the folder on each call, so avoid calling it in a tight loop. Files
// that can't be read as arcade saves are skipped silently. The serial is matched without regard to
// case.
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
      list.push_back(SaveEntry{std::move(file.file_name), std::move(md), file.modification_time, false});
  }

  for (SaveEntry& entry : list)
  {
    const s32 slot = entry.metadata.slot;
    if (slot != 0)
    {
      // The count includes the entry itself, so only more than one match means a duplicate. It
      // runs after the list is complete, since a later file can make an earlier one a duplicate.
      // Named saves share slot 0 by design and are never flagged.
      entry.duplicate =
        std::count_if(list.begin(), list.end(), [slot](const SaveEntry& e) { return e.metadata.slot == slot; }) > 1;
    }
  }

  std::stable_sort(list.begin(), list.end(), CompareSaveEntries);
  return list;
}

// Slot 3 gives "<title>.slot03.sav", which ParseSlotFromFileName turns back into 3. The name is
// used only for slots outside -1 and 1 to 10, where spaces become underscores and an empty result
// becomes "save".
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

  // The list is sorted newest first within a slot, so if several saves claim it the newest is
  // returned, with duplicate set.
  for (SaveEntry& entry : GetSaveList(serial))
  {
    if (entry.metadata.slot == slot)
    {
      if (duplicate)
        *duplicate = entry.duplicate;
      return std::move(entry.path);
    }
  }

  // The slot's own file with no readable save in it is still the slot's: loading it says it is damaged,
  // and a new save replaces it.
  const std::string file_name = GetSlotFileName(content_title, slot, {});
  const std::string own_path = Path::Combine(EmuFolders::SaveStates, file_name);
  Metadata md;
  if (FileSystem::FileExists(own_path.c_str()) && !ReadMetadataFromFile(own_path.c_str(), &md, nullptr))
    return own_path;
  // If the slot's usual file name holds a readable save, that save belongs to another serial or
  // slot, because the list found no match. A free name is used so that it isn't overwritten.
  return GetFreeSavePath(file_name);
}

std::string GetFreeSavePath(std::string_view file_name)
{
  std::string path = Path::Combine(EmuFolders::SaveStates, file_name);
  // Counting starts at 2 because the plain name is the first. The name is only looked up, not
  // reserved, so it is free only at the time of the check.
  for (u32 counter = 2; FileSystem::FileExists(path.c_str()); counter++)
    path = Path::Combine(EmuFolders::SaveStates, fmt::format("{}-{}.sav", Path::GetFileTitle(file_name), counter));
  return path;
}

bool IsSameSavePath(std::string_view a, std::string_view b)
{
  return EqualsNoCase(Path::Canonicalize(a), Path::Canonicalize(b));
}

// Returns -1 for resume, 1 to 10 for a slot and 0 for anything else. Digits are read up to the
// first other character, so "Game.slot03-2.sav" still gives 3, while "Game.slot11.sav" and
// "Game.slot-1.sav" give 0.
s32 ParseSlotFromFileName(std::string_view path)
{
  const std::string_view name = Path::GetFileName(path);
  constexpr std::string_view resume = ".resume.sav";
  constexpr std::string_view sav = ".sav";
  if (name.size() >= resume.size() && EqualsNoCase(name.substr(name.size() - resume.size()), resume))
    return -1;
  if (name.size() < 5)
    return 0;

  const size_t marker = name.find(".slot");
  if (marker == std::string_view::npos || !EqualsNoCase(name.substr(name.size() - sav.size()), sav))
    return 0;
  const size_t start = marker + 5;
  const size_t end = name.size() - sav.size();
  if (start > end)
    return 0;
  const std::string_view digits = name.substr(start, end - start);

  size_t pos = 0;
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative)
    pos++;
  s64 value = 0;
  const size_t first_digit = pos;
  for (; pos < digits.size() && digits[pos] >= '0' && digits[pos] <= '9'; pos++)
  {
    value = value * 10 + (digits[pos] - '0');
    // Stopping here keeps the 64-bit value from overflowing, however many digits the name has.
    if (value > std::numeric_limits<s32>::max())
      return 0;
  }
  if (pos == first_digit)
    return 0;
  if (negative)
    value = -value;
  return (value >= 1 && value <= 10) ? static_cast<s32>(value) : 0;
}

std::string GetSlotLabel(s32 slot)
{
  if (slot == -1)
    return "resume";
  if (slot < 1)
    return "named save";
  return fmt::format("slot {}", slot);
}

// Changes the slot and name inside the save but keeps its file name. The sections are read into
// memory and the file is closed before the replacement is created.
bool RewriteSave(std::string_view path, s32 new_slot, std::string_view new_name, Error* error)
{
  const std::string path_str(path);
  const std::string_view file_name = Path::GetFileName(path);

  SaveStateHeader header;
  Metadata md;
  std::vector<u8> block, screenshot, data;
  {
    std::FILE* fp = FileSystem::OpenCFile(path_str.c_str(), "rb", error);
    if (!fp)
      return false;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(fp, &std::fclose);
    u64 file_size;
    if (!ReadHeader(fp, &header, &file_size, error) ||
        !ReadSection(fp, header.media_offset, header.media_length, &block, error) ||
        !ParseMetadata(block, &md, error) ||
        !ReadSection(fp, header.screenshot_offset, header.screenshot_size, &screenshot, error) ||
        !ReadSection(fp, header.data_offset, header.data_compressed_size, &data, error))
    {
      return false;
    }
  }

  if (new_slot != 0)
  {
    // Only a different file in the target slot blocks the change, so a save can be renamed within
    // its own slot. Slot 0 skips the check, as any number of named saves may exist.
    for (const SaveEntry& entry : GetSaveList(md.serial))
    {
      if (entry.metadata.slot == new_slot && !IsSameSavePath(entry.path, path))
      {
        Error::SetStringFmt(error, "{} is already used by '{}'.", GetSlotLabel(new_slot),
                            Path::GetFileName(entry.path));
        return false;
      }
    }
  }

  md.slot = new_slot;
  md.name = new_name;
  md.save_id = GenerateSaveId();
  if (!SerializeMetadata(md, &block, error))
    return false;

  const u32 block_size = static_cast<u32>(block.size());
  // The metadata block may have changed length, so the offsets are rebuilt for sections packed
  // back to back. With a 300-byte block and a 1000-byte screenshot, the screenshot starts 300
  // bytes after the header and the data 1300 bytes after it.
  header.media_offset = sizeof(SaveStateHeader);
  header.media_length = block_size;
  header.screenshot_offset = screenshot.empty() ? 0 : (sizeof(SaveStateHeader) + block_size);
  header.data_offset = sizeof(SaveStateHeader) + block_size + header.screenshot_size;

  FileSystem::AtomicFile fp = FileSystem::CreateAtomicFile(path_str, "wb", error);
  if (!fp)
    return false;
  const auto write = [&fp](const void* bytes, size_t size) {
    // fwrite returns 0 for a zero-sized item, so an absent screenshot must count as success
    // without a call.
    return size == 0 || std::fwrite(bytes, size, 1, fp.get()) == 1;
  };
  if (!write(&header, sizeof(header)) || !write(block.data(), block.size()) ||
      !write(screenshot.data(), screenshot.size()) || !write(data.data(), data.size()) || std::fflush(fp.get()) != 0)
  {
    Error::SetErrno(error, "fwrite() failed: ", errno);
    FileSystem::DiscardAtomicFile(fp);
    return false;
  }

  // The new file is checked before it replaces the old one, so a failure leaves the old save in place.
  if (!VerifyAndCommit(fp, md.save_id))
  {
    Error::SetStringFmt(error, "Failed to write '{}'. The save there is unchanged.", file_name);
    return false;
  }

  INFO_LOG("Rewrote arcade save '{}' as {}.", file_name, GetSlotLabel(new_slot));
  return true;
}

// Consumes the file in either case: it is committed or discarded. The flush must come first,
// because the check opens the temporary file separately and wouldn't see bytes still in the
// buffer. Matching save_id shows that this very save was read back, and ReadHeader's bounds check
// catches a file cut short. Screenshot and state contents are not compared.
bool VerifyAndCommit(FileSystem::AtomicFile& file, const Hash128& save_id)
{
  Metadata written;
  const std::string temporary_path = file.get_deleter().temporary_path;
  if (std::fflush(file.get()) != 0 || !ReadMetadataFromFile(temporary_path.c_str(), &written, nullptr) ||
      written.save_id != save_id)
  {
    FileSystem::DiscardAtomicFile(file);
    return false;
  }
  return FileSystem::CommitAtomicFile(file, nullptr);
}

} // namespace ArcadeSaveState
