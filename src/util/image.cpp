/*
 * Converts between Image, which holds 32-bit pixels with red in the lowest byte, and PNG, JPEG or
 * WebP data in files or memory. The extension of the given name picks the codec; the contents are
 * not probed. For PNG and JPEG an outer function owns the library objects and buffers, an inner
 * one makes the calls under setjmp, and small callbacks move the bytes. Loaders decode into a
 * local vector and call SetPixels only on success, so a failed load leaves the image as it was.
 */
#include "util/image.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"

#include <algorithm>
#include <csetjmp>
#include <memory>
#include <cstring>
#include <string_view>
#include <strings.h>

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>

LOG_CHANNEL(Image);

namespace {

// libpng and libjpeg leave their operations through longjmp. The functions that call setjmp hold only
// plain values; buffers they fill belong to their callers.

using ByteVector = std::vector<u8>;

// Refuses what a hostile header may claim before anything is allocated for it.
bool CheckDecodeSize(u32 width, u32 height)
{
  // The limit applies to each side, and a side equal to it passes. Zero passes too: the JPEG and
  // WebP loaders test for it themselves, and libpng rejects it while reading the header.
  if (width > Image::MAX_DIMENSION || height > Image::MAX_DIMENSION)
  {
    ERROR_LOG("Image dimensions {}x{} exceed the limit of {}x{}", width, height, Image::MAX_DIMENSION,
              Image::MAX_DIMENSION);
    return false;
  }
  return true;
}

enum class Codec
{
  PNG,
  JPEG,
  WebP,
};

// `function` is only the name the error is logged under, so the message points at the public
// method that was called.
std::optional<Codec> GetCodecForFilename(const char* filename, const char* function)
{
  const std::string_view name(filename);
  const size_t dot = name.rfind('.');
  // The last dot counts, so "shot.1.webp" yields "webp". The comparison below ignores case.
  const std::string_view extension = (dot == std::string_view::npos) ? std::string_view() : name.substr(dot + 1);

  // Compared over the extension's own length: an empty extension, "p" or "pn" select PNG.
  static constexpr std::pair<const char*, Codec> codecs[] = {
    {"png", Codec::PNG}, {"jpg", Codec::JPEG}, {"jpeg", Codec::JPEG}, {"webp", Codec::WebP}};
  for (const auto& [ext, codec] : codecs)
  {
    if (extension.empty() ||
        (extension.size() <= std::strlen(ext) && strncasecmp(extension.data(), ext, extension.size()) == 0))
      return codec;
  }

  NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Unknown extension '{}'", extension);
  return std::nullopt;
}

// --- PNG ---

struct PNGMemoryReader
{
  // The bytes are borrowed from the caller and must outlive the load. `pos` never passes `size`,
  // which keeps the subtraction in PNGReadFromMemory from wrapping.
  const u8* data;
  size_t size;
  size_t pos;
};

// libpng expects a read callback to deliver exactly `size` bytes, so a short read is an error.
// png_error does not return; it ends in the setjmp of PNGDecode.
void PNGReadFromFile(png_structp png, png_bytep data, png_size_t size)
{
  std::FILE* fp = static_cast<std::FILE*>(png_get_io_ptr(png));
  if (std::fread(data, 1, size, fp) != size)
    png_error(png, "Read error");
}

void PNGReadFromMemory(png_structp png, png_bytep data, png_size_t size)
{
  PNGMemoryReader* reader = static_cast<PNGMemoryReader*>(png_get_io_ptr(png));
  // With 100 bytes in the buffer and `pos` at 96, a request for 8 copies 4, moves `pos` to 100 and
  // then fails.
  const size_t copy = std::min(size, reader->size - reader->pos);
  std::memcpy(data, reader->data + reader->pos, copy);
  reader->pos += copy;
  // A truncated buffer ends the load; libpng would otherwise decode bytes that were never read.
  if (copy != size)
    png_error(png, "Read error");
}

void PNGWriteToFile(png_structp png, png_bytep data, png_size_t size)
{
  std::FILE* fp = static_cast<std::FILE*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, size, fp) != size)
    png_error(png, "file write error");
}

void PNGWriteToMemory(png_structp png, png_bytep data, png_size_t size)
{
  // Appends, so the vector must be empty when the save starts; SaveToBuffer reserves capacity for
  // it without changing its size.
  ByteVector* out = static_cast<ByteVector*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// Has to exist although it does nothing: given no flush function, libpng falls back to one that
// treats the I/O pointer as a FILE, and here that pointer may be a ByteVector.
void PNGFlush(png_structp)
{
}

void PNGWarning(png_structp, png_const_charp)
{
}

// libpng requires that an error handler never returns. The jump lands in the setjmp of whichever
// of PNGDecode and PNGEncode is running, which then returns false.
void PNGError(png_structp png, png_const_charp message)
{
  ERROR_LOG("libpng error: {}", message);
  png_longjmp(png, 1);
}

bool PNGDecode(png_structp png, png_infop info, u32* out_width, u32* out_height, std::vector<u32>* pixels,
               std::vector<png_bytep>* rows)
{
  // Must come before the first libpng call in this function, because an error in any of them jumps
  // back here. The caller destroys the read struct afterwards in either case.
  if (setjmp(png_jmpbuf(png)))
    return false;

  // Set before the header is read, so libpng itself refuses an oversized image inside
  // png_read_info.
  png_set_user_limits(png, Image::MAX_DIMENSION, Image::MAX_DIMENSION);
  png_read_info(png, info);

  const u32 width = png_get_image_width(png, info);
  const u32 height = png_get_image_height(png, info);
  if (!CheckDecodeSize(width, height))
    return false;

  // The transforms below bring every colour type to four bytes per pixel, the size of a u32. A
  // 4-bit grey image, for example, is expanded to one byte, gets a 0xFF filler to make two, and is
  // then spread to RGB to make four.
  const int color_type = png_get_color_type(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  if (bit_depth == 16)
    png_set_strip_16(png);
  if (color_type == PNG_COLOR_TYPE_PALETTE)
    png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8)
    png_set_expand_gray_1_2_4_to_8(png);
  // A transparency chunk becomes a real alpha channel. The filler requested next is only added to
  // rows without alpha, so it does not replace these values.
  if (png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_tRNS_to_alpha(png);
  if (color_type == PNG_COLOR_TYPE_RGB || color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_PALETTE)
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  // Applies the transforms to the row layout; it has to follow all the png_set calls and precede
  // the read.
  png_read_update_info(png, info);

  pixels->resize(static_cast<size_t>(width) * height);
  // Each entry points into `pixels`, so that vector must have its final size first and must not be
  // resized until the read is done. libpng takes the whole table at once because an interlaced
  // image fills its rows over several passes.
  rows->resize(height);
  for (u32 y = 0; y < height; y++)
    (*rows)[y] = reinterpret_cast<png_bytep>(pixels->data() + static_cast<size_t>(y) * width);
  png_read_image(png, rows->data());

  *out_width = width;
  *out_height = height;
  return true;
}

bool PNGLoad(Image* image, png_rw_ptr read_fn, void* io_ptr)
{
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGError, PNGWarning);
  if (!png)
    return false;
  png_infop info = png_create_info_struct(png);
  if (!info)
  {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }

  // `io_ptr` must be what `read_fn` casts it to: a FILE for PNGReadFromFile, a PNGMemoryReader for
  // PNGReadFromMemory.
  png_set_read_fn(png, io_ptr, read_fn);
  u32 width = 0, height = 0;
  std::vector<u32> pixels;
  std::vector<png_bytep> rows;
  const bool result = PNGDecode(png, info, &width, &height, &pixels, &rows);
  // Runs after success and failure alike, since PNGDecode reports both by returning.
  png_destroy_read_struct(&png, &info, nullptr);
  if (result)
    image->SetPixels(width, height, std::move(pixels));
  return result;
}

bool PNGEncode(png_structp png, png_infop info, const Image& image, u8 quality)
{
  if (setjmp(png_jmpbuf(png)))
    return false;

  // PNG is lossless, so quality only trades time for size: 85 gives level 8, 100 would give 10 and
  // is capped at 9, and anything below 10 gives 0, which stores the data uncompressed.
  png_set_compression_level(png, std::min(quality / 10, 9));
  png_set_IHDR(png, info, image.GetWidth(), image.GetHeight(), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (u32 y = 0; y < image.GetHeight(); y++)
  {
    // The pixels already lie in memory as R, G, B, A bytes, so rows go out without a copy. The
    // vector must hold width * height pixels.
    png_write_row(png, reinterpret_cast<png_const_bytep>(image.GetPixels().data() +
                                                         static_cast<size_t>(y) * image.GetWidth()));
  }
  png_write_end(png, nullptr);
  return true;
}

bool PNGSave(const Image& image, png_rw_ptr write_fn, void* io_ptr, u8 quality)
{
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGError, PNGWarning);
  if (!png)
    return false;
  png_infop info = png_create_info_struct(png);
  if (!info)
  {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }

  png_set_write_fn(png, io_ptr, write_fn, PNGFlush);
  const bool result = PNGEncode(png, info, image, quality);
  png_destroy_write_struct(&png, &info);
  return result;
}

// --- JPEG ---

constexpr size_t JPEG_FILE_BUFFER_SIZE = 16384;

// `err` must stay the first member: libjpeg only keeps a pointer to it, and JPEGErrorExit casts
// that pointer back to the whole struct to reach `jbuf`.
struct JPEGErrorHandler
{
  jpeg_error_mgr err;
  std::jmp_buf jbuf;
};

// Replaces libjpeg's default handler, which would exit the process. It must not return, and `jbuf`
// must have been set by a function that is still active.
void JPEGErrorExit(j_common_ptr cinfo)
{
  JPEGErrorHandler* eh = reinterpret_cast<JPEGErrorHandler*>(cinfo->err);
  char message[JMSG_LENGTH_MAX];
  eh->err.format_message(cinfo, message);
  NAMED_FUNCTION_LOG(LOGLEVEL::Error, "ErrorExit", "libjpeg fatal error: {}", message);
  std::longjmp(eh->jbuf, 1);
}

// Silences warnings, which libjpeg would otherwise print to stderr. Fatal errors are logged by
// JPEGErrorExit instead.
void JPEGOutputMessage(j_common_ptr)
{
}

// `mgr` must come first, as the callbacks cast cinfo->src back to this type. `end_of_file` stays
// set once a read yields nothing, so the stream is not read again.
struct JPEGFileSource
{
  jpeg_source_mgr mgr;
  std::FILE* fp;
  bool end_of_file;
  u8 buffer[JPEG_FILE_BUFFER_SIZE];
};

void JPEGFileInitSource(j_decompress_ptr)
{
}

// Called when the decoder has used up the buffer. It returns TRUE in both cases because FALSE
// would tell libjpeg to suspend and wait for more data. A completely empty file also gets the
// marker, and then fails in the header read since no start-of-image came before it.
boolean JPEGFileFillInputBuffer(j_decompress_ptr cinfo)
{
  JPEGFileSource* src = reinterpret_cast<JPEGFileSource*>(cinfo->src);
  const size_t count = src->end_of_file ? 0 : std::fread(src->buffer, 1, sizeof(src->buffer), src->fp);
  if (count == 0)
  {
    // A truncated file still ends: hand out an end-of-image marker.
    src->end_of_file = true;
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    src->mgr.next_input_byte = src->buffer;
    src->mgr.bytes_in_buffer = 2;
    return TRUE;
  }
  src->mgr.next_input_byte = src->buffer;
  src->mgr.bytes_in_buffer = count;
  return TRUE;
}

void JPEGFileSkipInputData(j_decompress_ptr cinfo, long num_bytes)
{
  JPEGFileSource* src = reinterpret_cast<JPEGFileSource*>(cinfo->src);
  if (num_bytes <= 0)
    return;
  const size_t skip = static_cast<size_t>(num_bytes);
  if (skip <= src->mgr.bytes_in_buffer)
  {
    src->mgr.next_input_byte += skip;
    src->mgr.bytes_in_buffer -= skip;
    return;
  }
  // The skip reaches past the buffer, so the remainder is skipped in the file. With 100 bytes
  // buffered and 300 to skip, the file moves on by 200 and the emptied buffer makes libjpeg ask
  // for a refill.
  std::fseek(src->fp, static_cast<long>(skip - src->mgr.bytes_in_buffer), SEEK_CUR);
  src->mgr.next_input_byte = src->buffer;
  src->mgr.bytes_in_buffer = 0;
}

void JPEGFileTermSource(j_decompress_ptr)
{
}

// `mgr` comes first for the same cast as in JPEGFileSource. `write_error` records a failed write,
// because the callbacks let the compressor run on and JPEGSaveToFile looks at the flag at the end.
struct JPEGFileDestination
{
  jpeg_destination_mgr mgr;
  std::FILE* fp;
  bool write_error;
  u8 buffer[JPEG_FILE_BUFFER_SIZE];
};

void JPEGFileInitDestination(j_compress_ptr cinfo)
{
  JPEGFileDestination* dst = reinterpret_cast<JPEGFileDestination*>(cinfo->dest);
  dst->mgr.next_output_byte = dst->buffer;
  dst->mgr.free_in_buffer = sizeof(dst->buffer);
}

boolean JPEGFileEmptyOutputBuffer(j_compress_ptr cinfo)
{
  JPEGFileDestination* dst = reinterpret_cast<JPEGFileDestination*>(cinfo->dest);
  // Writes the entire buffer and ignores free_in_buffer, as libjpeg demands of this callback: it
  // is called when the buffer is full, and the counter may not be up to date. After one failure
  // further output is dropped.
  if (!dst->write_error && std::fwrite(dst->buffer, 1, sizeof(dst->buffer), dst->fp) != sizeof(dst->buffer))
    dst->write_error = true;
  dst->mgr.next_output_byte = dst->buffer;
  dst->mgr.free_in_buffer = sizeof(dst->buffer);
  return TRUE;
}

void JPEGFileTermDestination(j_compress_ptr cinfo)
{
  JPEGFileDestination* dst = reinterpret_cast<JPEGFileDestination*>(cinfo->dest);
  // Called from jpeg_finish_compress to write the partly filled last buffer: with 384 bytes still
  // free, 16000 are written.
  const size_t left = sizeof(dst->buffer) - dst->mgr.free_in_buffer;
  if (!dst->write_error && left > 0 && std::fwrite(dst->buffer, 1, left, dst->fp) != left)
    dst->write_error = true;
}

struct JPEGMemoryDestination
{
  jpeg_destination_mgr mgr;
  ByteVector* output;
};

void JPEGMemoryInitDestination(j_compress_ptr cinfo)
{
  // Uses the size the vector already has as the first buffer, so it must not be empty.
  // JPEGSaveToBuffer provides at least 1024 bytes, which the doubling in the next callback also
  // depends on.
  JPEGMemoryDestination* dst = reinterpret_cast<JPEGMemoryDestination*>(cinfo->dest);
  dst->mgr.next_output_byte = dst->output->data();
  dst->mgr.free_in_buffer = dst->output->size();
}

boolean JPEGMemoryEmptyOutputBuffer(j_compress_ptr cinfo)
{
  JPEGMemoryDestination* dst = reinterpret_cast<JPEGMemoryDestination*>(cinfo->dest);
  const size_t old_size = dst->output->size();
  dst->output->resize(old_size * 2);
  // Resizing may move the storage, so the write pointer is taken afresh, just behind the old
  // bytes. Going from 1024 to 2048, writing continues at offset 1024 with 1024 bytes free.
  dst->mgr.next_output_byte = dst->output->data() + old_size;
  dst->mgr.free_in_buffer = dst->output->size() - old_size;
  return TRUE;
}

void JPEGMemoryTermDestination(j_compress_ptr cinfo)
{
  JPEGMemoryDestination* dst = reinterpret_cast<JPEGMemoryDestination*>(cinfo->dest);
  // Cuts off the unused tail, so the vector's size becomes the encoded length: 2048 bytes with 500
  // free end as 1548.
  dst->output->resize(dst->output->size() - dst->mgr.free_in_buffer);
}

// Decodes from the source already installed in `cinfo`.
bool JPEGDecode(jpeg_decompress_struct* cinfo, JPEGErrorHandler* eh, u32* out_width, u32* out_height,
                std::vector<u32>* pixels, ByteVector* scanline)
{
  static constexpr const char* function = "WrapJPEGDecompress";
  // Sets `jbuf` anew, since the one set in JPEGInstallSource refers to a call that has already
  // returned and must not be jumped to.
  if (setjmp(eh->jbuf))
    return false;

  const int header = jpeg_read_header(cinfo, TRUE);
  if (header != JPEG_HEADER_OK)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "jpeg_read_header() returned {}", header);
    return false;
  }

  const u32 width = cinfo->image_width;
  const u32 height = cinfo->image_height;
  // Greyscale files have one component and are rejected here.
  if (width == 0 || height == 0 || cinfo->num_components < 3)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "Invalid image dimensions: {}x{}x{}", width, height,
                       cinfo->num_components);
    return false;
  }
  if (!CheckDecodeSize(width, height))
    return false;

  // Has to stand between the header read, which fills in a default, and the start of
  // decompression, which fixes the choice. It guarantees the three bytes per pixel that `scanline`
  // is sized for.
  cinfo->out_color_space = JCS_RGB;
  if (!jpeg_start_decompress(cinfo))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "jpeg_start_decompress() returned failure");
    return false;
  }

  pixels->resize(static_cast<size_t>(width) * height);
  scanline->resize(static_cast<size_t>(width) * 3);
  for (u32 y = 0; y < height; y++)
  {
    JSAMPROW row = scanline->data();
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, function, "jpeg_read_scanlines() failed at row {}", y);
      return false;
    }
    u32* out = pixels->data() + static_cast<size_t>(y) * width;
    for (u32 x = 0; x < width; x++)
    {
      const u8* rgb = &(*scanline)[x * 3];
      // JPEG has no alpha, so each pixel is made opaque.
      out[x] = static_cast<u32>(rgb[0]) | (static_cast<u32>(rgb[1]) << 8) | (static_cast<u32>(rgb[2]) << 16) |
               0xFF000000u;
    }
  }

  jpeg_finish_decompress(cinfo);
  *out_width = width;
  *out_height = height;
  return true;
}

// Installs the decompressor's source, which may already fail (libjpeg refuses an empty buffer).
template<typename SetupSource>
bool JPEGInstallSource(jpeg_decompress_struct* cinfo, JPEGErrorHandler* eh, SetupSource& setup_source)
{
  // Jumping out of the setup needs its own setjmp, because JPEGDecode has not been entered yet.
  if (setjmp(eh->jbuf))
    return false;
  setup_source(cinfo);
  return true;
}

// `setup_source` installs the decompressor's source.
template<typename SetupSource>
bool JPEGLoad(Image* image, SetupSource setup_source)
{
  jpeg_decompress_struct cinfo = {};
  JPEGErrorHandler eh = {};
  // The error manager must be in place before jpeg_create_decompress, which can already report
  // errors through it. jpeg_std_error fills in every handler, so the two overrides come after it.
  cinfo.err = jpeg_std_error(&eh.err);
  eh.err.error_exit = JPEGErrorExit;
  eh.err.output_message = JPEGOutputMessage;
  jpeg_create_decompress(&cinfo);

  u32 width = 0, height = 0;
  std::vector<u32> pixels;
  ByteVector scanline;
  // Decoding is skipped when the source could not be installed; the decompressor is destroyed
  // either way.
  const bool result =
    JPEGInstallSource(&cinfo, &eh, setup_source) && JPEGDecode(&cinfo, &eh, &width, &height, &pixels, &scanline);
  jpeg_destroy_decompress(&cinfo);
  if (result)
    image->SetPixels(width, height, std::move(pixels));
  return result;
}

bool JPEGEncode(jpeg_compress_struct* cinfo, JPEGErrorHandler* eh, const Image& image, u8 quality,
                ByteVector* scanline)
{
  if (setjmp(eh->jbuf))
    return false;

  cinfo->image_width = image.GetWidth();
  cinfo->image_height = image.GetHeight();
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  // Derives its settings from in_color_space, so that field must be set first. The quality call
  // adjusts those defaults and must follow; libjpeg clamps the value to 1 to 100.
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);

  scanline->resize(static_cast<size_t>(image.GetWidth()) * 3);
  for (u32 y = 0; y < image.GetHeight(); y++)
  {
    for (u32 x = 0; x < image.GetWidth(); x++)
    {
      // Takes the low three bytes as red, green and blue. Alpha is dropped without blending.
      const u32 pixel = image.GetPixel(x, y);
      (*scanline)[x * 3 + 0] = static_cast<u8>(pixel);
      (*scanline)[x * 3 + 1] = static_cast<u8>(pixel >> 8);
      (*scanline)[x * 3 + 2] = static_cast<u8>(pixel >> 16);
    }
    JSAMPROW row = scanline->data();
    if (jpeg_write_scanlines(cinfo, &row, 1) != 1)
    {
      NAMED_FUNCTION_LOG(LOGLEVEL::Error, "WrapJPEGCompress", "jpeg_write_scanlines() failed at row {}", y);
      return false;
    }
  }

  jpeg_finish_compress(cinfo);
  return true;
}

template<typename SetupDestination>
bool JPEGSave(const Image& image, u8 quality, SetupDestination setup_destination)
{
  jpeg_compress_struct cinfo = {};
  JPEGErrorHandler eh = {};
  cinfo.err = jpeg_std_error(&eh.err);
  eh.err.error_exit = JPEGErrorExit;
  eh.err.output_message = JPEGOutputMessage;
  jpeg_create_compress(&cinfo);
  // Runs before any setjmp, so the setup must not call into libjpeg; both callers just store the
  // destination pointer.
  setup_destination(&cinfo);

  ByteVector scanline;
  const bool result = JPEGEncode(&cinfo, &eh, image, quality, &scanline);
  jpeg_destroy_compress(&cinfo);
  return result;
}

bool JPEGLoadFromBuffer(Image* image, const void* buffer, size_t size)
{
  return JPEGLoad(image, [buffer, size](jpeg_decompress_struct* cinfo) {
    jpeg_mem_src(cinfo, static_cast<const unsigned char*>(buffer), static_cast<unsigned long>(size));
  });
}

bool JPEGLoadFromFile(Image* image, std::FILE* fp)
{
  // Kept on the heap because of the 16 KB buffer inside, and alive until JPEGLoad returns since
  // cinfo->src points into it.
  auto src = std::make_unique<JPEGFileSource>();
  src->fp = fp;
  src->end_of_file = false;
  src->mgr.init_source = JPEGFileInitSource;
  src->mgr.fill_input_buffer = JPEGFileFillInputBuffer;
  src->mgr.skip_input_data = JPEGFileSkipInputData;
  src->mgr.resync_to_restart = jpeg_resync_to_restart;
  src->mgr.term_source = JPEGFileTermSource;
  // Zero bytes available makes libjpeg call the fill callback before it reads anything.
  src->mgr.next_input_byte = src->buffer;
  src->mgr.bytes_in_buffer = 0;
  return JPEGLoad(image, [&src](jpeg_decompress_struct* cinfo) { cinfo->src = &src->mgr; });
}

bool JPEGSaveToFile(const Image& image, std::FILE* fp, u8 quality)
{
  auto dst = std::make_unique<JPEGFileDestination>();
  dst->fp = fp;
  dst->write_error = false;
  dst->mgr.init_destination = JPEGFileInitDestination;
  dst->mgr.empty_output_buffer = JPEGFileEmptyOutputBuffer;
  dst->mgr.term_destination = JPEGFileTermDestination;
  // The flag is read after JPEGSave has returned, by which time the last partial buffer has been
  // written too.
  return JPEGSave(image, quality, [&dst](jpeg_compress_struct* cinfo) { cinfo->dest = &dst->mgr; }) &&
         !dst->write_error;
}

bool JPEGSaveToBuffer(const Image& image, ByteVector* output, u8 quality)
{
  // A first guess of two bytes per pixel, at least 1024: 100x100 starts with 20000 bytes, while
  // 16x16 would give 512 and gets 1024. The vector grows if needed and is trimmed at the end.
  output->resize(std::max<size_t>(static_cast<size_t>(image.GetWidth()) * image.GetHeight() * 2, 1024));
  JPEGMemoryDestination dst = {};
  dst.output = output;
  dst.mgr.init_destination = JPEGMemoryInitDestination;
  dst.mgr.empty_output_buffer = JPEGMemoryEmptyOutputBuffer;
  dst.mgr.term_destination = JPEGMemoryTermDestination;
  return JPEGSave(image, quality, [&dst](jpeg_compress_struct* cinfo) { cinfo->dest = &dst.mgr; });
}

// --- WebP ---

bool WebPLoadFromBuffer(Image* image, const void* buffer, size_t size)
{
  int width = 0, height = 0;
  // Reads only the header, so the dimensions can be checked before the pixel buffer is allocated.
  if (!WebPGetInfo(static_cast<const uint8_t*>(buffer), size, &width, &height) || width <= 0 || height <= 0)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "WebPBufferLoader", "WebPGetInfo() failed");
    return false;
  }
  if (!CheckDecodeSize(static_cast<u32>(width), static_cast<u32>(height)))
    return false;

  std::vector<u32> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  // Decodes straight into the vector as R, G, B, A bytes; the last argument is the row pitch in
  // bytes, without padding.
  if (!WebPDecodeRGBAInto(static_cast<const uint8_t*>(buffer), size, reinterpret_cast<uint8_t*>(pixels.data()),
                          pixels.size() * sizeof(u32), width * static_cast<int>(sizeof(u32))))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Error, "WebPBufferLoader", "WebPDecodeRGBAInto() failed");
    return false;
  }

  image->SetPixels(static_cast<u32>(width), static_cast<u32>(height), std::move(pixels));
  return true;
}

bool WebPSaveToBuffer(const Image& image, ByteVector* output, u8 quality)
{
  uint8_t* encoded = nullptr;
  const size_t encoded_size =
    WebPEncodeRGBA(reinterpret_cast<const uint8_t*>(image.GetPixels().data()), static_cast<int>(image.GetWidth()),
                   static_cast<int>(image.GetHeight()), static_cast<int>(image.GetWidth() * sizeof(u32)),
                   static_cast<float>(quality), &encoded);
  // The encoder signals failure with a size of 0. Its output comes from libwebp's own allocator,
  // so it is released with WebPFree after being copied into the vector.
  if (encoded_size == 0)
  {
    WebPFree(encoded);
    return false;
  }
  output->assign(encoded, encoded + encoded_size);
  WebPFree(encoded);
  return true;
}

} // namespace

Image::Image() = default;

Image::Image(u32 width, u32 height, std::vector<u32> pixels)
  : m_width(width), m_height(height), m_pixels(std::move(pixels))
{
}

Image::~Image() = default;

// Replaces size and pixels together. The lengths are not compared, so the caller must pass width *
// height pixels, which the encoders index by.
void Image::SetPixels(u32 width, u32 height, std::vector<u32> pixels)
{
  m_width = width;
  m_height = height;
  m_pixels = std::move(pixels);
}

bool Image::LoadFromFile(const char* filename, std::FILE* fp)
{
  const std::optional<Codec> codec = GetCodecForFilename(filename, "LoadFromFile");
  if (!codec.has_value())
    return false;

  switch (codec.value())
  {
    case Codec::PNG:
      return PNGLoad(this, PNGReadFromFile, fp);
    case Codec::JPEG:
      return JPEGLoadFromFile(this, fp);
    case Codec::WebP:
    default:
    {
      // The WebP decoder used here works on a complete buffer, so the stream is read into memory
      // first.
      const std::optional<HeapByteArray> data = FileSystem::ReadBinaryStream(fp, nullptr);
      return data.has_value() && WebPLoadFromBuffer(this, data->data(), data->size());
    }
  }
}

bool Image::LoadFromBuffer(const char* filename, const void* buffer, size_t buffer_size)
{
  const std::optional<Codec> codec = GetCodecForFilename(filename, "LoadFromBuffer");
  if (!codec.has_value())
    return false;

  switch (codec.value())
  {
    case Codec::PNG:
    {
      // The reader can live on the stack because PNGLoad finishes with it before returning.
      PNGMemoryReader reader = {static_cast<const u8*>(buffer), buffer_size, 0};
      return PNGLoad(this, PNGReadFromMemory, &reader);
    }
    case Codec::JPEG:
      return JPEGLoadFromBuffer(this, buffer, buffer_size);
    case Codec::WebP:
    default:
      return WebPLoadFromBuffer(this, buffer, buffer_size);
  }
}

// Writes to the open stream and leaves closing it to the caller. The name is used only for its
// extension.
bool Image::SaveToFile(const char* filename, std::FILE* fp, u8 quality) const
{
  const std::optional<Codec> codec = GetCodecForFilename(filename, "SaveToFile");
  if (!codec.has_value())
    return false;

  bool result;
  switch (codec.value())
  {
    case Codec::PNG:
      result = PNGSave(*this, PNGWriteToFile, fp, quality);
      break;
    case Codec::JPEG:
      result = JPEGSaveToFile(*this, fp, quality);
      break;
    case Codec::WebP:
    default:
    {
      ByteVector data;
      result = WebPSaveToBuffer(*this, &data, quality) && std::fwrite(data.data(), data.size(), 1, fp) == 1;
      break;
    }
  }

  // Writes may sit in the stdio buffer without an error so far; flushing brings a full disk, for
  // instance, to light while it can still be reported.
  return result && std::fflush(fp) == 0;
}

std::optional<std::vector<u8>> Image::SaveToBuffer(const char* filename, u8 quality) const
{
  const std::optional<Codec> codec = GetCodecForFilename(filename, "SaveToBuffer");
  if (!codec.has_value())
    return std::nullopt;

  ByteVector output;
  bool result;
  switch (codec.value())
  {
    case Codec::PNG:
      // Reserves without resizing, because PNGWriteToMemory appends and any existing bytes would
      // end up in front of the PNG data.
      output.reserve(static_cast<size_t>(m_width) * m_height * 2);
      result = PNGSave(*this, PNGWriteToMemory, &output, quality);
      break;
    case Codec::JPEG:
      result = JPEGSaveToBuffer(*this, &output, quality);
      break;
    case Codec::WebP:
    default:
      result = WebPSaveToBuffer(*this, &output, quality);
      break;
  }

  // On failure the vector may hold partial or scratch data, so it is dropped and not returned.
  if (!result)
    return std::nullopt;
  return output;
}

bool Image::SaveToFileName(const char* path, u8 quality) const
{
  Error error;
  FileSystem::AtomicFile fp = FileSystem::CreateAtomicFile(path, "wb", &error);
  if (!fp)
  {
    ERROR_LOG("Failed to open '{}': {}", path, error.GetDescription());
    return false;
  }

  // The final path is passed as the name, so its extension picks the codec. The file is committed
  // only after everything has been written and flushed; otherwise it is discarded.
  if (!SaveToFile(path, fp.get(), quality))
  {
    FileSystem::DiscardAtomicFile(fp);
    return false;
  }

  if (!FileSystem::CommitAtomicFile(fp, &error))
  {
    ERROR_LOG("Failed to write '{}': {}", path, error.GetDescription());
    return false;
  }
  return true;
}
