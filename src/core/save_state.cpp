/*
 * Writes a save state file and reads it back: a fixed header, then the media path or arcade
 * metadata, an optional screenshot and the machine data, one after another. Writing runs front to
 * back and puts the header down twice, first to hold its place and again once the offsets and
 * stored sizes are known. Reading checks the header against the file size before a buffer is sized
 * from it, then seeks to the sections it needs. Screenshot and machine data share one compressing
 * and one decompressing function, raw, Deflate or Zstandard by type. The zstd contexts are kept
 * per thread and shared by the calls made on it.
 */
#include "core/save_state.h"
#include "core/host.h"
#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"

#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

LOG_CHANNEL(System);

namespace {

// Deflate cannot expand a byte beyond this ratio; zstd blocks of at least this many stored
// bytes decode to at most ZSTD_BLOCKSIZE_MAX each.
constexpr u64 DEFLATE_MAX_RATIO = 1032;
// The smallest block that can yield a full ZSTD_MAX_BLOCK_OUTPUT is a run-length one: three header
// bytes and the repeated byte.
constexpr u64 ZSTD_MIN_STORED_BLOCK = 4;
constexpr u64 ZSTD_MAX_BLOCK_OUTPUT = 128 * 1024;

// What a mode turns into: the kind recorded in the header and the level given to the library. The
// level is unused for None.
struct CompressionSetting
{
  SaveStateCompressionType type;
  int level;
};

// A mode not listed gives nullopt, which CompressAndWriteStateData reports before it writes
// anything.
std::optional<CompressionSetting> GetCompressionSetting(SaveStateCompressionMode mode)
{
  switch (mode)
  {
    case SaveStateCompressionMode::Uncompressed:
      return CompressionSetting{SaveStateCompressionType::None, 0};
    case SaveStateCompressionMode::DeflateLow:
      return CompressionSetting{SaveStateCompressionType::Deflate, 1};
    case SaveStateCompressionMode::DeflateDefault:
      // Z_DEFAULT_COMPRESSION leaves the choice of level to zlib.
      return CompressionSetting{SaveStateCompressionType::Deflate, Z_DEFAULT_COMPRESSION};
    case SaveStateCompressionMode::DeflateHigh:
      return CompressionSetting{SaveStateCompressionType::Deflate, 9};
    case SaveStateCompressionMode::ZstLow:
      return CompressionSetting{SaveStateCompressionType::Zstandard, 1};
    case SaveStateCompressionMode::ZstDefault:
      // Level 0 asks zstd for its default level; it does not mean no compression.
      return CompressionSetting{SaveStateCompressionType::Zstandard, 0};
    case SaveStateCompressionMode::ZstHigh:
      return CompressionSetting{SaveStateCompressionType::Zstandard, 19};
    default:
      return std::nullopt;
  }
}

const char* ZstdErrorText(size_t code)
{
  const char* text = ZSTD_getErrorName(code);
  return text ? text : "<unknown>";
}

// One decompression context per thread, kept between loads: each call resets it, and creating
// one costs about a third of decompressing a mostly empty machine.
ZSTD_DCtx* GetThreadDecompressionContext()
{
  struct Deleter
  {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
  };
  // Created on the thread's first call and freed when the thread ends. If creation fails the
  // pointer stays null for the rest of the thread, so callers need a path that works without a
  // context.
  thread_local std::unique_ptr<ZSTD_DCtx, Deleter> context(ZSTD_createDCtx());
  return context.get();
}

// The same for compression: a new context allocates and clears its match tables on every save.
ZSTD_CCtx* GetThreadCompressionContext()
{
  struct Deleter
  {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
  };
  // The level is passed with each ZSTD_compressCCtx call, so saves with different modes can share
  // one context. It can be null, as above.
  thread_local std::unique_ptr<ZSTD_CCtx, Deleter> context(ZSTD_createCCtx());
  return context.get();
}

// Stretches of one repeated byte (most of the RAM, VRAM and sound RAM of a machine that leaves them unused) go
// into frames of run-length blocks, written here without the match finder, which would otherwise spend most
// of a save scanning them. The rest goes into ordinary frames; a reader decodes the frames one after another.
constexpr size_t ZSTD_RUN_BLOCK = 128 * 1024;

// Compares the chunk with itself shifted by one byte: if each byte equals its neighbour, all are
// equal. For 5 5 5 7 the compare sets 5 5 5 against 5 5 7 and fails. A chunk of one byte counts as
// a run.
bool IsRun(std::span<const u8> chunk)
{
  return chunk.size() < 2 || std::memcmp(chunk.data(), chunk.data() + 1, chunk.size() - 1) == 0;
}

// A frame of `size` copies of `value`: a single-segment header with the content size, then blocks of
// ZSTD_RUN_BLOCK bytes each stored as one byte.
void AppendRunFrame(std::vector<u8>& out, u8 value, size_t size)
{
  // The magic and the content size are copied as they lie in memory, which gives the format's
  // little-endian fields on a little-endian host.
  const u32 magic = ZSTD_MAGICNUMBER;
  // The size field is four bytes wide, so a run has to fit in 32 bits.
  const u32 content_size = static_cast<u32>(size);
  // In binary 1010 0000: the top two bits choose the four-byte size, the next one the single
  // segment, so no window byte follows the descriptor.
  const u8 descriptor = 0xA0; // four-byte content size, single segment, no checksum or dictionary
  out.insert(out.end(), reinterpret_cast<const u8*>(&magic), reinterpret_cast<const u8*>(&magic) + 4);
  out.push_back(descriptor);
  out.insert(out.end(), reinterpret_cast<const u8*>(&content_size), reinterpret_cast<const u8*>(&content_size) + 4);
  // A size of zero would write no block and so no last flag; the caller passes runs of at least
  // one byte. A run of 300000 bytes gives blocks of 131072, 131072 and 37856, so the frame takes 9
  // + 3 * 4 = 21 bytes.
  for (size_t done = 0; done < size;)
  {
    const u32 block = static_cast<u32>(std::min(ZSTD_RUN_BLOCK, size - done));
    done += block;
    // The size sits above the three low bits for type and last flag. A full last block is 131072
    // << 3 = 0x100000, plus 2 and 1 gives 0x100003, stored as 03 00 10. The flag depends on done
    // having been advanced already.
    const u32 header = (block << 3) | (1u << 1) | (done == size ? 1u : 0u); // run-length block, last flag
    out.push_back(static_cast<u8>(header));
    out.push_back(static_cast<u8>(header >> 8));
    out.push_back(static_cast<u8>(header >> 16));
    out.push_back(value);
  }
}

// Zstandard frames of `src` into `out` (sized for ZSTD_compressBound of all of it); the stored size, or a zstd
// error code.
size_t CompressZstdFrames(ZSTD_CCtx* context, std::span<u8> out, std::span<const u8> src, int level)
{
  std::vector<u8> run_frame;
  size_t stored = 0;
  size_t pos = 0;
  // Each round starts on a multiple of ZSTD_RUN_BLOCK and emits one frame, either for a run or for
  // everything up to the next run. Both branches move pos forward by at least one chunk.
  while (pos < src.size())
  {
    const auto chunk_at = [&src](size_t at) { return src.subspan(at, std::min(ZSTD_RUN_BLOCK, src.size() - at)); };
    size_t end = pos;
    // The compare with src[pos] ends the run where the repeated value changes: a chunk of 0x00
    // followed by one of 0xFF becomes two frames, since a run frame holds a single value.
    while (end < src.size() && IsRun(chunk_at(end)) && src[end] == src[pos])
      end += chunk_at(end).size();
    if (end > pos)
    {
      run_frame.clear();
      AppendRunFrame(run_frame, src[pos], end - pos);
      // stored never exceeds out.size(), so the subtraction cannot wrap. The negated code has the
      // form zstd returns itself, so the caller's ZSTD_isError recognises it.
      if (run_frame.size() > out.size() - stored)
        return static_cast<size_t>(-ZSTD_error_dstSize_tooSmall);
      std::memcpy(out.data() + stored, run_frame.data(), run_frame.size());
      stored += run_frame.size();
      pos = end;
      continue;
    }

    // The first chunk is taken without a test: had it been a run, the loop above would have moved
    // end past pos.
    end = pos + chunk_at(pos).size();
    while (end < src.size() && !IsRun(chunk_at(end)))
      end += chunk_at(end).size();
    const std::span<const u8> part = src.subspan(pos, end - pos);
    // The library is told only the room left after the earlier frames. Without a context,
    // ZSTD_compress makes a temporary one.
    const size_t result =
      context ? ZSTD_compressCCtx(context, out.data() + stored, out.size() - stored, part.data(), part.size(), level) :
                ZSTD_compress(out.data() + stored, out.size() - stored, part.data(), part.size(), level);
    if (ZSTD_isError(result))
      return result;
    stored += result;
    pos = end;
  }
  // For an empty source this is 0, with no frame written, so the caller handles that case itself.
  return stored;
}

// fwrite() returns 0 for a size of zero, which would look like a failure, hence the separate test.
// Writing the data as one item makes a short write return 0 as well.
bool WriteAll(std::FILE* fp, const void* data, size_t size)
{
  return size == 0 || std::fwrite(data, size, 1, fp) == 1;
}

void CopyField(char* field, size_t field_size, std::string_view text)
{
  // Keeps one byte for the terminator: a 10-byte field takes at most 9 bytes of text, and the rest
  // is dropped.
  const size_t length = std::min(text.size(), field_size - 1);
  std::memcpy(field, text.data(), length);
  field[length] = 0;
}

std::string ReadField(const char* field, size_t field_size)
{
  // strnlen() stops at the end of the field, so a field from a file that holds no terminator is
  // not read past its end.
  return std::string(field, strnlen(field, field_size));
}

// Whether `stored` bytes of the given kind can produce `size` bytes; checked before any allocation.
bool CanExpandTo(SaveStateCompressionType type, u64 stored, u64 size)
{
  switch (type)
  {
    case SaveStateCompressionType::None:
      return stored >= size;
    case SaveStateCompressionType::Deflate:
      // Callers pass 32-bit stored sizes, so neither product can overflow 64 bits. A 640x480
      // screenshot of 1228800 bytes needs at least 1191 stored bytes here.
      return stored * DEFLATE_MAX_RATIO >= size;
    case SaveStateCompressionType::Zstandard:
      // The 21-byte run frame for 300000 bytes counts as 5 blocks, or 655360 bytes, and passes.
      return (stored / ZSTD_MIN_STORED_BLOCK) * ZSTD_MAX_BLOCK_OUTPUT >= size;
    default:
      return true; // refused as an unknown method when read
  }
}

bool IsCorrupted(const SaveStateHeader& header, u64 file_size, bool arcade)
{
  // The sum is made in 64 bits. In 32 bits, offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10
  // and seem to lie inside the file.
  const auto beyond = [file_size](u32 offset, u32 size) { return u64{offset} + u64{size} > file_size; };
  // An absent section has offset and size 0 and passes. Every section is checked here, including
  // those the caller did not ask for.
  return beyond(header.media_offset, header.media_length) ||
         beyond(header.screenshot_offset, header.screenshot_size) ||
         beyond(header.data_offset, header.data_compressed_size) ||
         header.screenshot_width > SAVE_STATE_MAX_SCREENSHOT_DIMENSION ||
         header.screenshot_height > SAVE_STATE_MAX_SCREENSHOT_DIMENSION ||
         header.data_uncompressed_size > SAVE_STATE_MAX_DATA_SIZE || header.data_uncompressed_size == 0 ||
         (arcade && header.media_length > SAVE_STATE_MAX_ARCADE_METADATA_SIZE);
}

// The section must be able to fill `size` bytes from what lies in the file.
bool SectionFits(SaveStateCompressionType type, u32 offset, u32 stored, u64 size, u64 file_size)
{
  // Raw sections are measured by the size wanted, not the stored size, because
  // ReadAndDecompressStateData reads exactly that many bytes for them.
  if (type == SaveStateCompressionType::None)
    return u64{offset} + size <= file_size;
  return CanExpandTo(type, stored, size);
}

bool IsKnownType(SaveStateCompressionType type)
{
  return type == SaveStateCompressionType::None || type == SaveStateCompressionType::Deflate ||
         type == SaveStateCompressionType::Zstandard;
}

// Sections of an unknown kind are refused before their buffers are allocated.
bool CheckKnownType(SaveStateCompressionType type, Error* error)
{
  if (IsKnownType(type))
    return true;
  Error::SetStringView(error, "Unknown method.");
  return false;
}

template<typename Container>
bool TryResize(Container& container, size_t size, Error* error)
{
  // Turns a failed allocation into an ordinary error, so the functions here can report it by
  // returning false.
  try
  {
    container.resize(size);
    return true;
  }
  catch (const std::bad_alloc&)
  {
    Error::SetStringFmt(error, "Failed to allocate {} bytes for the save state.", size);
    return false;
  }
}

// A block whose bytes are left as they come: every caller overwrites the part it uses.
bool TryAllocate(DynamicHeapArray<u8>& block, size_t size, Error* error)
{
  // The new block is made before the old one is replaced, so a failure leaves the caller's block
  // as it was. Both exist for a moment.
  std::optional<DynamicHeapArray<u8>> allocated = DynamicHeapArray<u8>::TryCreate(size);
  if (!allocated.has_value())
  {
    Error::SetStringFmt(error, "Failed to allocate {} bytes for the save state.", size);
    return false;
  }
  block = std::move(*allocated);
  return true;
}

} // namespace

// Writes at the current file position and returns the number of bytes stored, from which the
// caller works out the next offset. Callers treat 0 as failure. out_type is set only on success.
u32 System::CompressAndWriteStateData(std::FILE* fp, std::span<const u8> src, SaveStateCompressionMode method,
                                      SaveStateCompressionType* out_type, Error* error)
{
  const std::optional<CompressionSetting> setting = GetCompressionSetting(method);
  if (!setting.has_value())
  {
    Error::SetStringView(error, "Unknown method.");
    return 0;
  }

  if (setting->type == SaveStateCompressionType::None)
  {
    if (!WriteAll(fp, src.data(), src.size()))
    {
      Error::SetStringFmt(error, "fwrite() failed: {}", errno);
      return 0;
    }
    *out_type = SaveStateCompressionType::None;
    return static_cast<u32>(src.size());
  }

  // The library writes only the pages of the bound it fills, which for a mostly empty machine is a
  // small part of it.
  DynamicHeapArray<u8> temp;
  size_t stored_size;
  if (setting->type == SaveStateCompressionType::Deflate)
  {
    // Goes in as the capacity of temp and comes out as the compressed size.
    uLongf length = compressBound(static_cast<uLong>(src.size()));
    if (!TryAllocate(temp, length, error))
      return 0;
    const int result = compress2(temp.data(), &length, src.data(), static_cast<uLong>(src.size()), setting->level);
    if (result != Z_OK)
    {
      Error::SetStringFmt(error, "compress2() failed: {}", result);
      return 0;
    }
    stored_size = length;
  }
  else
  {
    if (!TryAllocate(temp, ZSTD_compressBound(src.size()), error))
      return 0;
    ZSTD_CCtx* context = GetThreadCompressionContext();
    // CompressZstdFrames would store nothing here, and 0 reads as failure. A direct library call
    // gives a valid empty frame with a size above zero.
    if (src.empty())
    {
      stored_size = context ? ZSTD_compressCCtx(context, temp.data(), temp.size(), src.data(), 0, setting->level) :
                              ZSTD_compress(temp.data(), temp.size(), src.data(), 0, setting->level);
    }
    else
    {
      stored_size = CompressZstdFrames(context, temp.span(), src, setting->level);
    }
    // Serves both branches, as CompressZstdFrames passes on zstd error codes.
    if (ZSTD_isError(stored_size))
    {
      Error::SetStringFmt(error, "ZSTD_compress() failed: {}", ZstdErrorText(stored_size));
      return 0;
    }
  }

  // The file is first touched here, so a failed compression leaves it unchanged.
  if (!WriteAll(fp, temp.data(), stored_size))
  {
    Error::SetStringFmt(error, "fwrite() failed: {}", errno);
    return 0;
  }
  *out_type = setting->type;
  return static_cast<u32>(stored_size);
}

// dst must have exactly the size of the decoded section: anything that fills less of it is an
// error. After a failure dst may be partly overwritten.
bool System::ReadAndDecompressStateData(std::FILE* fp, std::span<u8> dst, u32 file_offset, u32 compressed_size,
                                        SaveStateCompressionType type, Error* error)
{
  if (fseeko(fp, static_cast<off_t>(file_offset), SEEK_SET) != 0)
  {
    Error::SetErrno(error, {}, errno);
    return false;
  }

  if (type == SaveStateCompressionType::None)
  {
    // Goes by dst.size() and ignores compressed_size. An empty dst is skipped because fread()
    // returns 0 for it.
    if (!dst.empty() && std::fread(dst.data(), dst.size(), 1, fp) != 1)
    {
      Error::SetErrno(error, "fread() failed: ", errno);
      return false;
    }
    return true;
  }
  // Has to come before the next check, which lets unknown kinds through, and before the decoding
  // below, which takes whatever is not Deflate for Zstandard.
  if (!CheckKnownType(type, error))
    return false;
  // Repeated here so that the allocation of temp does not depend on the caller having used
  // SectionFits.
  if (!CanExpandTo(type, compressed_size, dst.size()))
  {
    Error::SetStringView(error, "Save state header is corrupted.");
    return false;
  }

  DynamicHeapArray<u8> temp;
  if (!TryAllocate(temp, compressed_size, error))
    return false;
  if (compressed_size > 0 && std::fread(temp.data(), temp.size(), 1, fp) != 1)
  {
    Error::SetErrno(error, "fread() failed: ", errno);
    return false;
  }

  if (type == SaveStateCompressionType::Deflate)
  {
    // Both lengths are updated by uncompress2(): the first from capacity to bytes produced, the
    // second from bytes available to bytes consumed.
    uLongf dst_length = static_cast<uLongf>(dst.size());
    uLong src_length = static_cast<uLong>(temp.size());
    const int result = uncompress2(dst.data(), &dst_length, temp.data(), &src_length);
    // A full destination reports a buffer error when the stream goes on.
    if (result != Z_OK && !(result == Z_BUF_ERROR && dst_length == dst.size()))
    {
      Error::SetStringFmt(error, "uncompress2() failed: {}", result);
      return false;
    }
    if (dst_length != dst.size())
    {
      Error::SetStringFmt(error, "Only decompressed {} of {} bytes", dst_length, dst.size());
      return false;
    }
    // dst is already full at this point, so leftover input is only logged.
    if (src_length != temp.size())
      WARNING_LOG("Only consumed {} of {} compressed bytes", src_length, temp.size());
    return true;
  }

  ZSTD_DCtx* context = GetThreadDecompressionContext();
  // Decodes all frames in temp and returns their total, so the series from CompressZstdFrames
  // needs no loop here.
  const size_t result = context ? ZSTD_decompressDCtx(context, dst.data(), dst.size(), temp.data(), temp.size()) :
                                  ZSTD_decompress(dst.data(), dst.size(), temp.data(), temp.size());
  if (ZSTD_isError(result))
  {
    Error::SetStringFmt(error, "ZSTD_decompress() failed: {}", ZstdErrorText(result));
    return false;
  }
  // Output larger than dst is already an error code above, unlike with Deflate, so only a
  // shortfall gets here.
  if (result != dst.size())
  {
    Error::SetStringFmt(error, "Only decompressed {} of {} bytes", result, dst.size());
    return false;
  }
  return true;
}

bool System::WriteSaveStateBufferToFile(const SaveStateBuffer& buffer, std::FILE* fp, Error* error,
                                        SaveStateCompressionMode compression)
{
  // Zeroed so that absent sections keep offset and size 0. This first copy also has a
  // data_uncompressed_size of 0, which IsCorrupted refuses, so a new file abandoned halfway does
  // not load.
  SaveStateHeader header = {};
  header.magic = buffer.arcade ? SaveStateHeader::ARCADE_MAGIC : SaveStateHeader::CONSOLE_MAGIC;
  header.version = SAVE_STATE_VERSION;
  // Title and serial are taken from the system at the time of writing, not from the buffer.
  CopyField(header.title, sizeof(header.title), GetGameTitle());
  CopyField(header.serial, sizeof(header.serial), GetGameSerial());
  header.media_subimage_index = buffer.media_subimage_index;

  if (!WriteAll(fp, &header, sizeof(header)))
  {
    Error::SetErrno(error, "fwrite() for header failed: ", errno);
    return false;
  }

  // The path is stored without a terminator; media_length alone marks its end.
  const std::span<const u8> media =
    buffer.arcade ? std::span<const u8>(buffer.arcade_metadata) :
                    std::span<const u8>(reinterpret_cast<const u8*>(buffer.media_path.data()), buffer.media_path.size());
  // Running position of the next section. It counts from the start of the file, so fp must be at
  // offset 0 on entry.
  u32 offset = sizeof(header);
  if (!media.empty())
  {
    header.media_length = static_cast<u32>(media.size());
    header.media_offset = offset;
    if (!WriteAll(fp, media.data(), media.size()))
    {
      Error::SetErrno(error, "fwrite() for media path failed: ", errno);
      return false;
    }
    offset += header.media_length;
  }

  SaveStateCompressionType type = SaveStateCompressionType::None;
  const Image& screenshot = buffer.screenshot;
  // Widening the first factor makes the whole product 64-bit. Each pixel takes four bytes.
  const u64 screenshot_bytes = u64{screenshot.GetWidth()} * screenshot.GetHeight() * 4;
  // Without a valid screenshot its fields stay zero, and the reader, finding zero bytes, skips the
  // section.
  if (screenshot.IsValid())
  {
    // The span below covers screenshot_bytes, so too few pixels would make it run past the end of
    // the vector.
    if (screenshot.GetPixels().size() * sizeof(u32) < screenshot_bytes)
    {
      Error::SetStringView(error, "Screenshot has fewer pixels than its size.");
      return false;
    }
    header.screenshot_width = screenshot.GetWidth();
    header.screenshot_height = screenshot.GetHeight();
    header.screenshot_offset = offset;
    const u32 stored = CompressAndWriteStateData(
      fp, std::span<const u8>(reinterpret_cast<const u8*>(screenshot.GetPixels().data()), screenshot_bytes),
      compression, &type, error);
    if (stored == 0)
      return false;
    header.screenshot_compression = static_cast<u32>(type);
    header.screenshot_size = stored;
    offset += stored;
  }

  // state_data can be larger than the state in it, because the reader reuses blocks; state_size
  // gives the used part. The minimum keeps the span inside the block.
  const u64 data_size = std::min<u64>(buffer.state_size, buffer.state_data.size());
  header.data_offset = offset;
  header.data_uncompressed_size = static_cast<u32>(data_size);
  const u32 stored = CompressAndWriteStateData(fp, std::span<const u8>(buffer.state_data.data(), data_size),
                                               compression, &type, error);
  if (stored == 0)
    return false;
  header.data_compression = static_cast<u32>(type);
  header.data_compressed_size = stored;

  INFO_LOG("Save state compression: screenshot {} => {} bytes, data {} => {} bytes", screenshot_bytes,
           header.screenshot_size, data_size, stored);

  // Offsets, sizes and compression kinds are now known, so the header is written again over the
  // first copy.
  if (fseeko(fp, static_cast<off_t>(0), SEEK_SET) != 0)
  {
    Error::SetErrno(error, {}, errno);
    return false;
  }
  // Flushing brings out errors in data still held by the stream, such as a full disk, while they
  // can still be reported.
  if (!WriteAll(fp, &header, sizeof(header)) || std::fflush(fp) != 0)
  {
    Error::SetErrno(error, "fwrite() for header failed: ", errno);
    return false;
  }
  return true;
}

bool System::ReadSaveStateFileHeader(SaveStateBuffer* buffer, std::FILE* fp, Error* error, bool read_title,
                                     bool read_screenshot, bool read_data)
{
  // Every offset and size in the header is judged against this.
  const s64 file_size = FileSystem::FSize64(fp, error);
  if (file_size < 0)
    return false;

  SaveStateHeader header;
  if (fseeko(fp, static_cast<off_t>(0), SEEK_SET) != 0 || std::fread(&header, sizeof(header), 1, fp) != 1)
  {
    Error::SetErrno(error, "fread() for header failed: ", errno);
    return false;
  }

  // Tested before the version, which has no meaning in a file of another kind.
  if (header.magic != SaveStateHeader::CONSOLE_MAGIC && header.magic != SaveStateHeader::ARCADE_MAGIC)
  {
    Error::SetStringView(error, "File is not a save state.");
    return false;
  }
  // Both version limits are inclusive.
  if (header.version < SAVE_STATE_MINIMUM_VERSION)
  {
    Error::SetStringFmt(error,
                        fmt::runtime(Host::LookupTranslationString(
                          "System", "Save state is incompatible: minimum version is {0} but state is version {1}.")),
                        SAVE_STATE_MINIMUM_VERSION, header.version);
    return false;
  }
  if (header.version > SAVE_STATE_VERSION)
  {
    Error::SetStringFmt(error,
                        fmt::runtime(Host::LookupTranslationString(
                          "System", "Save state is incompatible: maximum version is {0} but state is version {1}.")),
                        SAVE_STATE_VERSION, header.version);
    return false;
  }

  const bool arcade = (header.magic == SaveStateHeader::ARCADE_MAGIC);
  // Before version 69 the screenshot is stored raw, whatever its size field says.
  const bool raw_screenshot = (header.version < 69);
  const SaveStateCompressionType screenshot_type =
    raw_screenshot ? SaveStateCompressionType::None : static_cast<SaveStateCompressionType>(header.screenshot_compression);
  const u64 screenshot_bytes = u64{header.screenshot_width} * header.screenshot_height * 4;
  // The expansion checks cover only the sections asked for. An unknown compression kind passes
  // them and is refused by CheckKnownType further down, with its own message.
  if (IsCorrupted(header, static_cast<u64>(file_size), arcade) ||
      (read_screenshot && screenshot_bytes != 0 &&
       !SectionFits(screenshot_type, header.screenshot_offset, header.screenshot_size, screenshot_bytes,
                    static_cast<u64>(file_size))) ||
      (read_data && !SectionFits(static_cast<SaveStateCompressionType>(header.data_compression), header.data_offset,
                                 header.data_compressed_size, header.data_uncompressed_size,
                                 static_cast<u64>(file_size))))
  {
    Error::SetStringView(error, "Save state header is corrupted.");
    return false;
  }

  // The buffer is changed from here on, so a later failure can leave it partly filled and callers
  // must go by the return value.
  buffer->version = header.version;
  buffer->arcade = arcade;
  if (read_title)
  {
    buffer->title = ReadField(header.title, sizeof(header.title));
    buffer->serial = ReadField(header.serial, sizeof(header.serial));
  }

  buffer->media_subimage_index = header.media_subimage_index;
  // Set only after the resize in either branch, because resizing can move the storage.
  void* media_data;
  if (arcade)
  {
    buffer->media_path.clear();
    // media_length has passed the file size check, so no more than the file's own length is
    // requested; arcade metadata has a tighter limit as well.
    if (!TryResize(buffer->arcade_metadata, header.media_length, error))
      return false;
    media_data = buffer->arcade_metadata.data();
  }
  else
  {
    if (!TryResize(buffer->media_path, header.media_length, error))
      return false;
    media_data = buffer->media_path.data();
  }
  if (header.media_length != 0)
  {
    if (fseeko(fp, static_cast<off_t>(header.media_offset), SEEK_SET) != 0)
    {
      Error::SetErrno(error, {}, errno);
      return false;
    }
    if (std::fread(media_data, header.media_length, 1, fp) != 1)
    {
      Error::SetErrno(error, "fread() for media path failed: ", errno);
      return false;
    }
  }

  if (read_screenshot)
  {
    // The kind is of no interest when there are no pixels to decode.
    if (screenshot_bytes != 0 && !CheckKnownType(screenshot_type, error))
      return false;
    std::vector<u32> pixels;
    // The vector counts pixels, not bytes. Its size is bounded by the dimension limit in
    // IsCorrupted.
    if (!TryResize(pixels, screenshot_bytes / 4, error))
      return false;
    if (screenshot_bytes != 0 &&
        !ReadAndDecompressStateData(fp, std::span<u8>(reinterpret_cast<u8*>(pixels.data()), screenshot_bytes),
                                    header.screenshot_offset, header.screenshot_size, screenshot_type, error))
    {
      return false;
    }
    // Pixels are decoded into a local vector first, so a failed read leaves the earlier screenshot
    // in place.
    buffer->screenshot.SetPixels(header.screenshot_width, header.screenshot_height, std::move(pixels));
  }

  if (read_data)
  {
    if (!CheckKnownType(static_cast<SaveStateCompressionType>(header.data_compression), error))
      return false;
    // A block kept from an earlier state is reused when it is large enough: a fresh one costs a page fault
    // for every page the data fills.
    if (buffer->state_data.size() < header.data_uncompressed_size &&
        !TryAllocate(buffer->state_data, header.data_uncompressed_size, error))
    {
      return false;
    }
    // Needed because a reused block may be longer than this state. It is set before the read, so
    // after a failure it describes data that is not complete.
    buffer->state_size = header.data_uncompressed_size;
    // The span is cut to the exact size because the decoder insists on filling all of it: a 5 MiB
    // state read into a whole 8 MiB block would be reported as too short.
    if (!ReadAndDecompressStateData(fp, buffer->state_data.span().first(header.data_uncompressed_size),
                                    header.data_offset, header.data_compressed_size,
                                    static_cast<SaveStateCompressionType>(header.data_compression), error))
    {
      return false;
    }
  }

  return true;
}
