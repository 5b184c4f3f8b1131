/*
 * Records rendered frames and sound into a media file through a background encoder thread. A video
 * frame takes a slot in a ring and goes from NeedsMap (copy queued on the GPU) to NeedsEncoding
 * (handed to the encoder thread) and back to Empty, while sound passes through a ring of samples.
 * The base class runs both rings, the lock and the thread; the FFmpeg class does the encoding
 * through one shared table of functions loaded at run time. BeginCapture comes first and
 * EndCapture last, and the latter drains pending work unless encoding has already failed.
 */
#include "util/media_capture.h"
#include "util/gpu_device.h"
#include "util/media_capture_ffmpeg.h"
#include "util/media_capture_private.h"

#include "common/assert.h"
#include "common/dynamic_library.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <map>


LOG_CHANNEL(MediaCapture);

namespace {

std::string_view TranslateText(std::string_view text)
{
  return Host::LookupTranslationString("MediaCapture", text);
}

// Guards the run-time loading of both back ends' libraries.
std::mutex s_load_mutex;

// GetBackendName indexes this array with the numeric value of MediaCaptureBackend, so the order
// must match that enum.
constexpr const char* s_backend_names[] = {"MediaFoundation", "FFmpeg"};

const MediaCapture::ContainerList s_mf_containers = {
  {"avi", "Audio Video Interleave"},
  {"mp4", "MPEG-4 Part 14"},
  {"mp3", "MPEG-2 Audio Layer III"},
  {"wav", "Waveform Audio File Format"},
};

// The first text of a pair is a file extension, the form GetCodecListForContainer needs when it
// builds a name such as "video.mkv".
const MediaCapture::ContainerList s_ffmpeg_containers = {
  {"avi", "Audio Video Interleave"},     {"mp4", "MPEG-4 Part 14"},
  {"mkv", "Matroska Media Container"},   {"mov", "QuickTime File Format"},
  {"mp3", "MPEG-2 Audio Layer III"},     {"wav", "Waveform Audio File Format"},
};

// The Media Foundation formats. Only the table exists on this platform: the subtypes are the
// four-character codes (or format tags) of the standard subtype GUIDs.
struct MFVideoFormat
{
  const char* name;
  const char* display_name;
  u32 subtype;
  bool require_hardware;
};

struct MFAudioFormat
{
  const char* name;
  const char* display_name;
  u32 subtype;
  u32 min_bitrate;
  u32 max_bitrate;
};

// Packs four characters with the first in the lowest byte: "H264" (0x48, 0x32, 0x36, 0x34) becomes
// 0x34363248. The array size of five counts the literal's terminating zero, so a text of another
// length does not compile. The u8 casts keep a negative char from spreading its sign over the
// higher bytes.
constexpr u32 FourCC(const char (&code)[5])
{
  return static_cast<u32>(static_cast<u8>(code[0])) | (static_cast<u32>(static_cast<u8>(code[1])) << 8) |
         (static_cast<u32>(static_cast<u8>(code[2])) << 16) | (static_cast<u32>(static_cast<u8>(code[3])) << 24);
}

constexpr MFVideoFormat s_mf_video_formats[] = {
  {"h264", "H.264 with Software Encoding", FourCC("H264"), false},
  {"h264_hw", "H.264 with Hardware Encoding", FourCC("H264"), true},
  {"h265", "H.265 with Software Encoding", FourCC("H265"), false},
  {"h265_hw", "H.265 with Hardware Encoding", FourCC("H265"), true},
  {"hevc", "HEVC with Software Encoding", FourCC("HEVC"), false},
  {"hevc_hw", "HEVC with Hardware Encoding", FourCC("HEVC"), true},
  {"vp9", "VP9 with Software Encoding", FourCC("VP90"), false},
  {"vp9_hw", "VP9 with Hardware Encoding", FourCC("VP90"), true},
  {"av1", "AV1 with Software Encoding", FourCC("AV01"), false},
  {"av1_hw", "AV1 with Hardware Encoding", FourCC("AV01"), false},
};

constexpr MFAudioFormat s_mf_audio_formats[] = {
  {"aac", "Advanced Audio Coding", 0x1610, 64, 224},
  {"mp3", "MPEG-2 Audio Layer III", 0x55, 64, 320},
  {"pcm", "Uncompressed PCM", 1, 0, 0xFFFFFFFFu},
};

template<typename T, size_t N>
MediaCapture::CodecList MFCodecList(const T (&formats)[N])
{
  MediaCapture::CodecList list;
  for (const T& format : formats)
    list.emplace_back(format.name, format.display_name);
  return list;
}

// Media Foundation is a Windows component: its loader always fails here, with the loader's prefix.
bool LoadMediaFoundation(Error* error)
{
  std::lock_guard guard(s_load_mutex);
  Error::SetStringView(error, "Media Foundation is not available on this platform.");
  Error::AddPrefix(error, TranslateText("Failed to load Media Foundation libraries: "));
  return false;
}

} // namespace

//////////////////////////////////////////////////////////////////////////////////////////////////////////
// Capture pipeline
//////////////////////////////////////////////////////////////////////////////////////////////////////////

MediaCapture::~MediaCapture() = default;

MediaCaptureBase::MediaCaptureBase() = default;

MediaCaptureBase::~MediaCaptureBase() = default;

// Checks the request, allocates the sample ring, lets the back end open its encoders and file, and
// starts the encoder thread last, so that the thread does not meet a half-built encoder. If the
// thread cannot start, the file the back end has already created is deleted again.
bool MediaCaptureBase::BeginCapture(float fps, float aspect, u32 width, u32 height,
                                    GPUTexture::Format texture_format, u32 sample_rate, std::string path,
                                    bool capture_video, std::string_view video_codec, u32 video_bitrate,
                                    std::string_view video_codec_args, bool capture_audio,
                                    std::string_view audio_codec, u32 audio_bitrate,
                                    std::string_view audio_codec_args, Error* error)
{
  m_video_render_texture_format = texture_format;
  m_video_width = width;
  m_video_height = height;
  m_video_fps = fps;

  if (path.empty())
  {
    Error::SetStringView(error, "No path specified.");
    return false;
  }
  // Both dimensions must be multiples of 8: 640x480 passes, 642x480 is refused because 642 % 8 is
  // 2. A capture without video skips the test, so a zero size or rate reaches the back end.
  if (capture_video && (fps == 0.0f || width == 0 || (width % 8) != 0 || height == 0 || (height % 8) != 0))
  {
    Error::SetStringView(error, "Invalid video dimensions/rate.");
    return false;
  }

  m_path = std::move(path);
  // Must be set before the encoder thread starts, because that thread returns as soon as it finds
  // no work and this flag clear.
  m_capturing.store(true, std::memory_order_release);

  if (capture_audio)
  {
    // Counted in single samples, not in frames of one sample per channel; the ring positions and
    // the fill count are in frames.
    m_audio_buffer_size = static_cast<u64>(sample_rate) * AUDIO_BUFFER_SECONDS * AUDIO_CHANNELS;
    m_audio_buffer = std::make_unique<s16[]>(m_audio_buffer_size);
  }

  INFO_LOG("Initializing capture:");
  if (capture_video)
  {
    INFO_LOG("  Video: FPS={}, Aspect={}, Codec={}, Bitrate={}, Args={}", fps, aspect, video_codec, video_bitrate,
             video_codec_args);
  }
  if (capture_audio)
  {
    INFO_LOG("  Audio: SampleRate={}, Codec={}, Bitrate={}, Args={}", sample_rate, audio_codec, audio_bitrate,
             audio_codec_args);
  }

  if (!InternalBeginCapture(fps, aspect, sample_rate, capture_video, video_codec, video_bitrate, video_codec_args,
                            capture_audio, audio_codec, audio_bitrate, audio_codec_args, error))
  {
    ClearState();
    return false;
  }

  INFO_LOG("Starting encoder thread.");
  if (!m_encoder_thread.Start([this]() { EncoderThreadEntryPoint(); }))
  {
    // Nothing would ever consume the queue: end the back end's file as a failed capture.
    Error::SetStringView(error, "Failed to start encoder thread.");
    m_capturing.store(false, std::memory_order_release);
    ClearState();
    DeleteOutputFile();
    return false;
  }
  return true;
}

// Creates the texture on first use and hands out the same one afterwards. A failed creation
// returns null and is tried again on the next call.
GPUTexture* MediaCaptureBase::GetRenderTexture()
{
  if (m_render_texture)
    return m_render_texture.get();

  // Without a graphics device (a machine running headless) there is nothing to draw into.
  if (g_gpu_device)
  {
    m_render_texture = g_gpu_device->CreateTexture(m_video_width, m_video_height, 1, 1, 1,
                                                   GPUTexture::Type::RenderTarget, m_video_render_texture_format);
  }
  if (!m_render_texture)
    ERROR_LOG("Failed to create {}x{} render texture.", m_video_width, m_video_height);
  return m_render_texture.get();
}

// Queues a GPU copy of the texture in the next ring slot and gives it the next timestamp. The
// pixels are not read here: later calls, or a drain, pass the slot to ProcessFramePendingMap,
// which gives the GPU time to finish the copy. Returns false after an encoding error or when no
// download texture can be made.
bool MediaCaptureBase::DeliverVideoFrame(GPUTexture* texture)
{
  std::unique_lock lock(m_lock);
  if (m_encoding_error.load(std::memory_order_acquire))
    return false;

  // At most three copies stay outstanding on the GPU.
  if (m_frames_pending_map > 2)
    ProcessFramePendingMap(lock);

  PendingFrame& pf = m_pending_frames[m_pending_frames_pos];
  // With a full ring the next slot still waits for the encoder. The wait releases the lock, which
  // the encoder thread needs to empty it.
  while (pf.state == PendingFrame::State::NeedsEncoding)
    m_frame_encoded_cv.wait(lock);

  // A slot keeps its download texture and reuses it while the size stays the same; the old one is
  // released before a new size is allocated.
  if (!pf.tex || pf.tex->GetWidth() != texture->GetWidth() || pf.tex->GetHeight() != texture->GetHeight())
  {
    pf.tex.reset();
    pf.tex = g_gpu_device->CreateDownloadTexture(texture->GetWidth(), texture->GetHeight(), texture->GetFormat());
    if (!pf.tex)
    {
      ERROR_LOG("Failed to create {}x{} download texture", texture->GetWidth(), texture->GetHeight());
      return false;
    }
  }

  pf.tex->CopyFromTexture(0, 0, texture, 0, 0, m_video_width, m_video_height, 0, 0, true);
  // Timestamps count frames in units of the video time base: at 60 fps, pts 120 is the two-second
  // mark. A frame refused above uses up no number.
  pf.pts = m_next_video_pts++;
  pf.state = PendingFrame::State::NeedsMap;
  m_pending_frames_pos = (m_pending_frames_pos + 1) % MAX_PENDING_FRAMES;
  m_frames_pending_map++;
  return true;
}

// Maps the oldest queued copy for reading and hands it to the encoder thread. At least one slot
// must be waiting for its map. The lock is held on entry and on return but dropped in between, so
// a caller must not rely on shared state it read before the call.
void MediaCaptureBase::ProcessFramePendingMap(std::unique_lock<std::mutex>& lock)
{
  PendingFrame& pf = m_pending_frames[m_frames_map_consume_pos];
  DebugAssert(pf.state == PendingFrame::State::NeedsMap);

  // Mapping can wait for the GPU, and the encoder thread should be able to go on meanwhile. It
  // leaves this slot alone, because it takes just the slots counted in m_frames_pending_encode.
  lock.unlock();
  if (pf.tex->NeedsFlush())
    pf.tex->Flush();
  // A failed map does not end the capture. The slot moves on as usual, and the encoder thread
  // sends a picture only if the map pointer is set.
  if (!pf.tex->Map(0, 0, m_video_width, m_video_height))
    WARNING_LOG("Failed to map previously flushed frame.");
  lock.lock();

  pf.state = PendingFrame::State::NeedsEncoding;
  m_frames_map_consume_pos = (m_frames_map_consume_pos + 1) % MAX_PENDING_FRAMES;
  m_frames_pending_map--;
  m_frames_pending_encode++;
  m_frame_ready_cv.notify_one();
}

// Works in two stages: first it passes the queued copies to the encoder thread, then it waits
// until that thread has consumed them. An encoding error ends the wait early, so slots may still
// be pending on return.
void MediaCaptureBase::ProcessAllInFlightFrames(std::unique_lock<std::mutex>& lock)
{
  while (m_frames_pending_map > 0)
    ProcessFramePendingMap(lock);
  while (m_frames_pending_encode > 0 && !m_encoding_error.load(std::memory_order_acquire))
    m_frame_encoded_cv.wait(lock);
}

// Copies sound into the sample ring, waiting while it lacks space. This method moves the write
// position and the encoder thread the read position, so the copy itself needs no lock; the atomic
// fill count tells each side which part is its own. Without an audio stream the call succeeds and
// does nothing, and after an error or the end of the capture it returns false.
bool MediaCaptureBase::DeliverAudioFrames(const s16* frames, u32 num_frames)
{
  if (!IsCapturingAudio())
    return true;
  if (!m_capturing.load(std::memory_order_acquire) || m_encoding_error.load(std::memory_order_acquire))
    return false;

  const u32 capacity = GetAudioBufferFrameCapacity();
  // A first test without the lock is enough when there is room: the encoder thread only lowers the
  // fill count, so space found here cannot shrink before the copy.
  if ((capacity - m_audio_buffer_size_used.load(std::memory_order_acquire)) < num_frames)
  {
    std::unique_lock lock(m_lock);
    // Each finished work item wakes the waiters whether or not it freed enough space, so the test
    // is repeated. The end of the capture or an error breaks the wait too.
    while (m_capturing.load(std::memory_order_acquire) && !m_encoding_error.load(std::memory_order_acquire) &&
           (capacity - m_audio_buffer_size_used.load(std::memory_order_acquire)) < num_frames)
    {
      m_frame_encoded_cv.wait(lock);
    }
    if (!m_capturing.load(std::memory_order_acquire) || m_encoding_error.load(std::memory_order_acquire))
      return false;
  }

  // Up to the end of the ring, then from its start.
  const u32 first = std::min(num_frames, capacity - m_audio_buffer_write_pos);
  // With a capacity of 1000 frames, a write position of 900 and 250 new frames, 100 go to the end
  // of the ring and 150 to its start, which leaves the write position at 150.
  std::memcpy(&m_audio_buffer[static_cast<size_t>(m_audio_buffer_write_pos) * AUDIO_CHANNELS], frames,
              static_cast<size_t>(first) * AUDIO_CHANNELS * sizeof(s16));
  if (first < num_frames)
  {
    std::memcpy(&m_audio_buffer[0], frames + static_cast<size_t>(first) * AUDIO_CHANNELS,
                static_cast<size_t>(num_frames - first) * AUDIO_CHANNELS * sizeof(s16));
  }
  m_audio_buffer_write_pos = (m_audio_buffer_write_pos + num_frames) % capacity;

  // Release order publishes the copied samples along with the count, which the encoder thread
  // reads with acquire order. fetch_add returns the old value, hence the second addition.
  const u32 buffered = m_audio_buffer_size_used.fetch_add(num_frames, std::memory_order_release) + num_frames;
  // With video, the encoder thread takes sound along with the video frames, so no work item is
  // needed. Sound alone waits for a full encoder frame: with a frame size of 1024 and an empty
  // ring, a first delivery of 512 queues nothing and a second one queues an item.
  if (IsCapturingVideo() || buffered < m_audio_frame_size)
    return true;

  // Audio only: each encoder frame's worth of sound is a work item of its own.
  std::unique_lock lock(m_lock);
  if (!m_capturing.load(std::memory_order_acquire))
    return false;
  PendingFrame& pf = m_pending_frames[m_pending_frames_pos];
  pf.state = PendingFrame::State::NeedsEncoding;
  m_pending_frames_pos = (m_pending_frames_pos + 1) % MAX_PENDING_FRAMES;
  m_frames_pending_encode++;
  m_frame_ready_cv.notify_one();
  return true;
}

// The consumer loop: it waits for a ready slot, encodes the picture and the sound that belongs to
// it with the lock released, then empties the slot and wakes the producers. It returns only when
// the queue is empty and m_capturing is clear, so work queued before the end is still taken.
void MediaCaptureBase::EncoderThreadEntryPoint()
{
  Threading::SetNameOfCurrentThread("Media Capture Encoding");

  Error error;
  std::unique_lock lock(m_lock);
  for (;;)
  {
    while (m_frames_pending_encode == 0)
    {
      if (!m_capturing.load(std::memory_order_acquire))
        return;
      m_frame_ready_cv.wait(lock);
    }

    PendingFrame& pf = m_pending_frames[m_frames_encode_consume_pos];
    lock.unlock();

    // After an error the loop goes on emptying slots without encoding them, so that a producer
    // waiting for a free slot is not left hanging.
    bool okay = !m_encoding_error.load(std::memory_order_acquire);
    if (okay && IsCapturingVideo() && pf.tex && pf.tex->GetMapPointer())
      okay = SendFrame(pf, &error);
    if (okay && IsCapturingAudio())
      okay = ProcessAudioPackets(pf.pts, &error);

    lock.lock();
    if (!okay)
    {
      ERROR_LOG("Encoding error: {}", error.GetDescription());
      m_encoding_error.store(true, std::memory_order_release);
    }

    pf.state = PendingFrame::State::Empty;
    m_frames_encode_consume_pos = (m_frames_encode_consume_pos + 1) % MAX_PENDING_FRAMES;
    m_frames_pending_encode--;
    m_frame_encoded_cv.notify_all();
  }
}

// Waits for the work handed over so far, then drops the sound still buffered and rewinds the ring;
// the capture itself goes on. After an encoding error it does nothing.
void MediaCaptureBase::Flush()
{
  std::unique_lock lock(m_lock);
  if (m_encoding_error.load(std::memory_order_acquire))
    return;

  ProcessAllInFlightFrames(lock);

  if (IsCapturingAudio())
  {
    const u32 buffered = m_audio_buffer_size_used.load(std::memory_order_acquire);
    if (buffered > 0)
      WARNING_LOG("Dropping {} audio frames for buffer clear.", buffered);
    // The encoder thread normally moves the read position. Changing it here relies on the drain
    // above having left that thread without work.
    m_audio_buffer_read_pos = 0;
    m_audio_buffer_write_pos = 0;
    m_audio_buffer_size_used.store(0, std::memory_order_release);
  }
}

// Finishes the capture and frees its state whatever the outcome; the file of a failed capture is
// deleted. InternalEndCapture is virtual: the FFmpeg version runs the base version first and then
// completes the file.
bool MediaCaptureBase::EndCapture(Error* error)
{
  std::unique_lock lock(m_lock);
  const bool okay = InternalEndCapture(lock, error);
  if (!okay)
    DeleteOutputFile();
  ClearState();
  return okay;
}

bool MediaCaptureBase::InternalEndCapture(std::unique_lock<std::mutex>& lock, Error* error)
{
  const bool had_error = m_encoding_error.load(std::memory_order_acquire);
  if (!had_error)
    ProcessAllInFlightFrames(lock);

  // Cleared after the drain and with the lock held, so the encoder thread cannot test the flag,
  // miss the change and then sleep through the notification below.
  m_capturing.store(false, std::memory_order_release);

  if (m_encoder_thread.Joinable())
  {
    INFO_LOG("Stopping encoder thread.");
    m_frame_ready_cv.notify_one();
    // Producers waiting for audio space see the end too.
    m_frame_encoded_cv.notify_all();
    // The encoder thread must take the lock again to leave its wait, so joining it with the lock
    // held would deadlock.
    lock.unlock();
    m_encoder_thread.Join();
    lock.lock();
  }

  if (had_error)
    Error::SetStringView(error, "Encoding error occurred during capture.");
  return !had_error;
}

// Puts the rings, timestamps and error flag back to their starting values for another capture. The
// encoder thread must have stopped, as nothing here is locked. m_path stays, because
// DeleteOutputFile may still need it.
void MediaCaptureBase::ClearBaseState()
{
  m_next_video_pts = 0;
  m_next_audio_pts = 0;
  for (PendingFrame& pf : m_pending_frames)
  {
    pf.tex.reset();
    pf.pts = 0;
    pf.state = PendingFrame::State::Empty;
  }
  m_pending_frames_pos = 0;
  m_frames_pending_map = 0;
  m_frames_map_consume_pos = 0;
  m_frames_pending_encode = 0;
  m_frames_encode_consume_pos = 0;

  m_audio_buffer_read_pos = 0;
  m_audio_buffer_write_pos = 0;
  m_audio_buffer_size_used.store(0, std::memory_order_release);
  m_audio_frame_pos = 0;
  m_audio_buffer.reset();
  m_audio_buffer_size = 0;

  m_encoding_error.store(false, std::memory_order_release);
}

// Clears m_path only when the deletion worked, so a further call does nothing after a success and
// can try again after a failure.
void MediaCaptureBase::DeleteOutputFile()
{
  if (m_path.empty())
    return;

  Error error;
  if (FileSystem::DeleteFile(m_path.c_str(), &error))
  {
    INFO_LOG("Deleted output file {}", m_path);
    m_path.clear();
  }
  else
  {
    ERROR_LOG("Failed to delete output file '{}': {}", m_path, error.GetDescription());
  }
}

// Names the file that continues this capture: "game.mp4" gives "game_part002.mp4" and
// "game_part009.mp4" gives "game_part010.mp4". Three digits are the least width, so part 1000 just
// makes the name longer.
std::string MediaCaptureBase::GetNextCapturePath() const
{
  const std::string_view ext_view = [this]() -> std::string_view {
    const std::string::size_type pos = m_path.rfind('.');
    return (pos == std::string::npos) ? std::string_view() : std::string_view(m_path).substr(pos + 1);
  }();

  std::string_view title = Path::GetFileTitle(m_path);
  u32 part = 2;
  if (title.length() >= 5)
  {
    const std::string_view::size_type pos = title.rfind("_part");
    if (pos != std::string_view::npos)
    {
      const std::string_view digits = title.substr(pos + 5);
      // The last "_part" counts as a marker only if nothing but digits follows it: the title
      // "my_partner" is kept whole and becomes "my_partner_part002". A marker with no digits is
      // removed and numbering starts at 2.
      if (std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
      {
        title = title.substr(0, pos);
        u32 value = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // A number too large for u32 leaves part at 2, and so does the largest u32, which would
        // wrap to 0 when raised by one.
        if (!digits.empty() && ec == std::errc() && ptr == digits.data() + digits.size() &&
            value < std::numeric_limits<u32>::max())
        {
          part = value + 1;
        }
      }
    }
  }

  return Path::ReplaceFilename(m_path, fmt::format("{}_part{:03d}.{}", title, part, ext_view));
}

// Turns the CPU time used since the last call into two figures by the caller's scales. With
// 5,000,000 ns last time and 8,000,000 now, delta is 3,000,000, and a time_scale of 0.000001 gives
// 3.
void MediaCaptureBase::UpdateEncoderThreadUsage(double usage_scale, double time_scale)
{
  const u64 time = m_encoder_thread.GetCPUTimeNs();
  // A thread that ended and started again reads less than before: count from its new start.
  const u64 delta = (time >= m_encoder_thread_last_time) ? (time - m_encoder_thread_last_time) : time;
  m_encoder_thread_usage = static_cast<float>(static_cast<double>(delta) * usage_scale);
  m_encoder_thread_time = static_cast<float>(static_cast<double>(delta) * time_scale);
  m_encoder_thread_last_time = time;
}

//////////////////////////////////////////////////////////////////////////////////////////////////////////
// FFmpeg back end
//////////////////////////////////////////////////////////////////////////////////////////////////////////

namespace {

// Expands each name in the function list to +1, so the assertion counts the list at compile time:
// three names would give 0 +1 +1 +1 = 3. Adding or removing a function means changing the 60 as
// well.
#define VORLAX_COUNT_FUNCTION(name) +1
static_assert((0 VORLAX_FFMPEG_FUNCTIONS(VORLAX_COUNT_FUNCTION)) == 60);
#undef VORLAX_COUNT_FUNCTION

// The pointers hold only while the libraries are open: UnloadFFmpeg empties the table before it
// closes them.
FFmpegFunctions s_ff;
bool s_ffmpeg_loaded = false;
bool s_ffmpeg_exit_handler_registered = false;

// The catalog's encoder lists by (media kind, container), kept while the libraries stay loaded.
std::map<std::pair<int, std::string>, MediaCapture::CodecList> s_ffmpeg_codec_lists;
// Counts walks over FFmpeg's codecs, not requests: a list served from the cache does not raise it,
// and unloading does not reset it.
u32 s_ffmpeg_codec_walks = 0;

// Process-wide holders; each frees its library when the process ends.
DynamicLibrary s_avutil_library;
DynamicLibrary s_avcodec_library;
DynamicLibrary s_avformat_library;
DynamicLibrary s_swscale_library;
DynamicLibrary s_swresample_library;

// The name "foo" and major 7 give "libfoo.so.7". Asking for the major version of the headers
// matters because fields of FFmpeg's structures are used directly, and their layout may change
// between major versions.
std::string FFmpegLibraryFileName(const char* name, int major)
{
  return fmt::format("lib{}.so.{}", name, major);
}

// FFmpeg's messages go to the program's log, not straight to its error output: an encoder's closing
// statistics are Dev lines, its warnings and errors keep their level.
void ForwardFFmpegLog(void* object, int level, const char* format, va_list args)
{
  // FFmpeg gives less important messages higher numbers, so whatever lies above INFO is dropped.
  // The pointer test covers a table that has been emptied.
  if (level > AV_LOG_INFO || !s_ff.av_log_format_line2)
    return;
  char line[1024];
  int print_prefix = 1;
  if (s_ff.av_log_format_line2(object, level, format, args, line, sizeof(line), &print_prefix) < 0)
    return;
  std::string_view text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  if (text.empty())
    return;
  const LOGLEVEL log_level = (level <= AV_LOG_ERROR) ? LOGLEVEL::Error :
                             (level <= AV_LOG_WARNING) ? LOGLEVEL::Warning :
                                                         LOGLEVEL::Dev;
  Log::Write("FFmpeg", log_level, text);
}

// Fills s_ff from the five opened libraries. Each block binds the name library to another one, so
// the same look-up macro can serve the different lists.
bool ResolveFFmpegFunctions(Error* error)
{
  FFmpegFunctions& table = s_ff;
  {
    const DynamicLibrary& library = s_avcodec_library;
    VORLAX_AVCODEC_FUNCTIONS(DYNAMIC_LIBRARY_LOOK_UP)
  }
  {
    const DynamicLibrary& library = s_avformat_library;
    VORLAX_AVFORMAT_FUNCTIONS(DYNAMIC_LIBRARY_LOOK_UP)
  }
  {
    const DynamicLibrary& library = s_avutil_library;
    VORLAX_AVUTIL_FUNCTIONS(DYNAMIC_LIBRARY_LOOK_UP)
  }
  {
    const DynamicLibrary& library = s_swscale_library;
    VORLAX_SWSCALE_FUNCTIONS(DYNAMIC_LIBRARY_LOOK_UP)
  }
  {
    const DynamicLibrary& library = s_swresample_library;
    VORLAX_SWRESAMPLE_FUNCTIONS(DYNAMIC_LIBRARY_LOOK_UP)
  }
  return true;
}

// Encodes with FFmpeg and writes at most one video and one audio stream into one container. A
// stream pointer is set only after its encoder has opened, and it also answers whether that kind
// is being captured. During the capture the base class calls SendFrame and ProcessAudioPackets on
// the encoder thread; InternalEndCapture uses the same objects once that thread has been joined.
class MediaCaptureFFmpeg final : public MediaCaptureBase
{
public:
  ~MediaCaptureFFmpeg() override = default;

  static bool LoadFFmpeg(Error* error);
  // The same with s_load_mutex held.
  static bool LoadFFmpegLocked(Error* error);
  static void UnloadFFmpeg();

  static void SetAVError(Error* error, std::string_view prefix, int errnum);

  bool IsCapturingAudio() const override { return (m_audio_stream != nullptr); }
  bool IsCapturingVideo() const override { return (m_video_stream != nullptr); }
  s64 GetElapsedTime() const override;

protected:
  void ClearState() override;
  bool SendFrame(const PendingFrame& pf, Error* error) override;
  bool ProcessAudioPackets(s64 video_pts, Error* error) override;
  bool InternalBeginCapture(float fps, float aspect, u32 sample_rate, bool capture_video,
                            std::string_view video_codec, u32 video_bitrate, std::string_view video_codec_args,
                            bool capture_audio, std::string_view audio_codec, u32 audio_bitrate,
                            std::string_view audio_codec_args, Error* error) override;
  bool InternalEndCapture(std::unique_lock<std::mutex>& lock, Error* error) override;

private:
  bool BeginVideo(float fps, float aspect, std::string_view video_codec, u32 video_bitrate,
                  std::string_view video_codec_args, Error* error);
  void CreateHardwareContext(const AVCodec* codec);
  bool BeginAudio(float fps, u32 sample_rate, std::string_view audio_codec, u32 audio_bitrate,
                  std::string_view audio_codec_args, Error* error);
  bool ReceivePackets(AVCodecContext* codec_context, AVStream* stream, AVPacket* packet, Error* error);

  AVFormatContext* m_format_context = nullptr;

  AVCodecContext* m_video_codec_context = nullptr;
  AVStream* m_video_stream = nullptr;
  AVFrame* m_converted_video_frame = nullptr;
  // Exists only with a hardware context: the converted picture is transferred into it before it is
  // sent to the encoder.
  AVFrame* m_hw_video_frame = nullptr;
  AVPacket* m_video_packet = nullptr;
  SwsContext* m_sws_context = nullptr;
  // avcodec_open2 takes out the options it recognises and leaves the others here, so the
  // dictionary must still be freed in ClearState.
  AVDictionary* m_video_codec_arguments = nullptr;
  AVBufferRef* m_video_hw_context = nullptr;
  AVBufferRef* m_video_hw_frames = nullptr;

  AVCodecContext* m_audio_codec_context = nullptr;
  AVStream* m_audio_stream = nullptr;
  AVFrame* m_converted_audio_frame = nullptr;
  AVPacket* m_audio_packet = nullptr;
  // Null when the encoder takes packed 16-bit samples itself; ProcessAudioPackets then copies the
  // sound without converting it.
  SwrContext* m_swr_context = nullptr;
  AVDictionary* m_audio_codec_arguments = nullptr;

  AVPixelFormat m_video_pixel_format = AV_PIX_FMT_NONE;
  // Bytes for one sample of one channel in the encoder's format. Together with the planar flag it
  // gives the step through the converted frame.
  u32 m_audio_sample_size = 0;
  bool m_audio_sample_format_is_planar = false;
};

bool MediaCaptureFFmpeg::LoadFFmpeg(Error* error)
{
  std::lock_guard guard(s_load_mutex);
  return LoadFFmpegLocked(error);
}

// Loads all or nothing: if a library or function is missing, those already opened are closed and
// the error text becomes the list of required major versions. While the libraries stay loaded,
// further calls return at once.
bool MediaCaptureFFmpeg::LoadFFmpegLocked(Error* error)
{
  if (s_ffmpeg_loaded)
    return true;

  // avutil comes first because the other four libraries depend on it.
  const bool opened =
    s_avutil_library.Open(FFmpegLibraryFileName("avutil", LIBAVUTIL_VERSION_MAJOR).c_str(), error) &&
    s_avcodec_library.Open(FFmpegLibraryFileName("avcodec", LIBAVCODEC_VERSION_MAJOR).c_str(), error) &&
    s_avformat_library.Open(FFmpegLibraryFileName("avformat", LIBAVFORMAT_VERSION_MAJOR).c_str(), error) &&
    s_swscale_library.Open(FFmpegLibraryFileName("swscale", LIBSWSCALE_VERSION_MAJOR).c_str(), error) &&
    s_swresample_library.Open(FFmpegLibraryFileName("swresample", LIBSWRESAMPLE_VERSION_MAJOR).c_str(), error);
  if (!opened || !ResolveFFmpegFunctions(error))
  {
    UnloadFFmpeg();
    Error::SetStringView(
      error, fmt::format(fmt::runtime(TranslateText(
                           "You may be missing one or more files, or are using the incorrect version. This build of "
                           "Vorlax requires:\n  libavcodec: {}\n  libavformat: {}\n  libavutil: {}\n  libswscale: "
                           "{}\n  libswresample: {}\n")),
                         LIBAVCODEC_VERSION_MAJOR, LIBAVFORMAT_VERSION_MAJOR, LIBAVUTIL_VERSION_MAJOR,
                         LIBSWSCALE_VERSION_MAJOR, LIBSWRESAMPLE_VERSION_MAJOR));
    return false;
  }

  s_ffmpeg_loaded = true;
  s_ff.av_log_set_callback(&ForwardFFmpegLog);
  // This flag survives an unload, so loading again does not register a second handler; an atexit
  // entry cannot be taken back.
  if (!s_ffmpeg_exit_handler_registered)
  {
    s_ffmpeg_exit_handler_registered = true;
    std::atexit([]() {
      std::lock_guard exit_guard(s_load_mutex);
      UnloadFFmpeg();
    });
  }
  return true;
}

// Needs s_load_mutex held and no capture still using the table. It also cleans up after a failed
// load, when only some of the libraries are open.
void MediaCaptureFFmpeg::UnloadFFmpeg()
{
  s_ffmpeg_codec_lists.clear();
  s_ff = {};
  s_swresample_library.Close();
  s_swscale_library.Close();
  s_avutil_library.Close();
  s_avformat_library.Close();
  s_avcodec_library.Close();
  s_ffmpeg_loaded = false;
}

void MediaCaptureFFmpeg::SetAVError(Error* error, std::string_view prefix, int errnum)
{
  if (!error)
    return;
  char buf[128];
  s_ff.av_strerror(errnum, buf, sizeof(buf));
  error->SetString(fmt::format("{} {}", prefix, buf));
}

// Gives whole seconds, rounded down: with a time base of 1/60 and 150 delivered frames, 1 * 150 /
// 60 is 2. Video decides when there is any; otherwise the count of encoded audio samples does, in
// ticks of one sample.
s64 MediaCaptureFFmpeg::GetElapsedTime() const
{
  std::lock_guard guard(m_lock);
  if (m_video_codec_context)
  {
    return (m_video_codec_context->time_base.num * m_next_video_pts) / m_video_codec_context->time_base.den;
  }
  if (m_audio_codec_context)
  {
    return (m_audio_codec_context->time_base.num * m_next_audio_pts) / m_audio_codec_context->time_base.den;
  }
  return 0;
}

// Chooses the container from the path's extension, prepares the encoders and streams, then opens
// the file and writes the header. The header describes the streams, so they must all exist by
// then. Objects made before a failure stay in the members, and BeginCapture calls ClearState to
// free them.
bool MediaCaptureFFmpeg::InternalBeginCapture(float fps, float aspect, u32 sample_rate, bool capture_video,
                                              std::string_view video_codec, u32 video_bitrate,
                                              std::string_view video_codec_args, bool capture_audio,
                                              std::string_view audio_codec, u32 audio_bitrate,
                                              std::string_view audio_codec_args, Error* error)
{
  const AVOutputFormat* output_format = s_ff.av_guess_format(nullptr, m_path.c_str(), nullptr);
  if (!output_format)
  {
    Error::SetStringFmt(error, "Failed to get output format for '{}'", Path::GetFileName(m_path));
    return false;
  }

  int res = s_ff.avformat_alloc_output_context2(&m_format_context, output_format, nullptr, m_path.c_str());
  if (res < 0)
  {
    SetAVError(error, "avformat_alloc_output_context2() failed: ", res);
    return false;
  }

  if (capture_video && !BeginVideo(fps, aspect, video_codec, video_bitrate, video_codec_args, error))
    return false;
  if (capture_audio && !BeginAudio(fps, sample_rate, audio_codec, audio_bitrate, audio_codec_args, error))
    return false;

  // The file is created only here, after the encoders have opened, so a failure before this point
  // leaves nothing on disk to delete.
  res = s_ff.avio_open(&m_format_context->pb, m_path.c_str(), AVIO_FLAG_WRITE);
  if (res < 0)
  {
    SetAVError(error, "avio_open() failed: ", res);
    return false;
  }

  res = s_ff.avformat_write_header(m_format_context, nullptr);
  if (res < 0)
  {
    SetAVError(error, "avformat_write_header() failed: ", res);
    // The file holds no usable stream: close it and remove it.
    ClearState();
    DeleteOutputFile();
    return false;
  }

  return true;
}

// Opens the video encoder, allocates the frames that feed it and adds its stream. Size, rate and
// pixel format have to be on the context before avcodec_open2, which fixes them. The time base is
// the length of one frame: 60 fps reduces 10000/600000 to 1/60.
bool MediaCaptureFFmpeg::BeginVideo(float fps, float aspect, std::string_view video_codec, u32 video_bitrate,
                                    std::string_view video_codec_args, Error* error)
{
  const AVOutputFormat* output_format = m_format_context->oformat;
  const AVCodec* vcodec = nullptr;
  if (!video_codec.empty())
  {
    vcodec = s_ff.avcodec_find_encoder_by_name(std::string(video_codec).c_str());
    if (!vcodec)
    {
      Error::SetStringFmt(error, "Video codec {} not found.", video_codec);
      return false;
    }
  }
  else
  {
    // With no codec named, H.264 is preferred, then the container's own default. The query gives 0
    // for a clear no and a negative value when the container cannot tell, so an uncertain answer
    // still lets H.264 be tried.
    if (s_ff.avformat_query_codec(output_format, AV_CODEC_ID_H264, FF_COMPLIANCE_NORMAL) != 0)
      vcodec = s_ff.avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!vcodec)
      vcodec = s_ff.avcodec_find_encoder(output_format->video_codec);
    if (!vcodec)
    {
      Error::SetStringView(error, "Failed to find video encoder.");
      return false;
    }
  }

  m_video_codec_context = s_ff.avcodec_alloc_context3(vcodec);
  if (!m_video_codec_context)
  {
    Error::SetStringView(error, "Failed to allocate video codec context.");
    return false;
  }

  m_video_codec_context->codec_type = AVMEDIA_TYPE_VIDEO;
  // The bitrate arrives in thousands of bits per second: 6000 becomes 6,000,000. Widening it first
  // keeps large values from overflowing 32 bits.
  m_video_codec_context->bit_rate = static_cast<s64>(video_bitrate) * 1000;
  m_video_codec_context->width = static_cast<int>(m_video_width);
  m_video_codec_context->height = static_cast<int>(m_video_height);
  m_video_codec_context->sample_aspect_ratio = s_ff.av_d2q(aspect, 100000);
  // Both terms within 16 bits: MPEG-4 part 2 refuses larger time bases, and the console's rates
  // (59.817... Hz) would otherwise give 10000/598173.
  s_ff.av_reduce(&m_video_codec_context->time_base.num, &m_video_codec_context->time_base.den, 10000,
                 static_cast<s64>(static_cast<double>(fps) * 10000.0), 65535);

  if (m_video_render_texture_format == GPUTexture::Format::RGBA8)
    m_video_pixel_format = AV_PIX_FMT_RGBA;
  else if (m_video_render_texture_format == GPUTexture::Format::BGRA8)
    m_video_pixel_format = AV_PIX_FMT_BGRA;
  else
  {
    Error::SetStringFmt(error, "Unhandled input pixel format {}",
                        GPUTexture::GetFormatName(m_video_render_texture_format));
    return false;
  }

  AVPixelFormat sw_pix_fmt = AV_PIX_FMT_YUV420P;
  // Prefers YUV420P and otherwise takes the encoder's first format. The list ends with
  // AV_PIX_FMT_NONE; an encoder without a list is given YUV420P.
  if (vcodec->pix_fmts)
  {
    sw_pix_fmt = vcodec->pix_fmts[0];
    for (const AVPixelFormat* fmt = vcodec->pix_fmts; *fmt != AV_PIX_FMT_NONE; fmt++)
    {
      if (*fmt == AV_PIX_FMT_YUV420P)
      {
        sw_pix_fmt = AV_PIX_FMT_YUV420P;
        break;
      }
    }
  }
  m_video_codec_context->pix_fmt = sw_pix_fmt;

  // Has to run after pix_fmt is set, which it reads, and before avcodec_open2, which needs the
  // hardware frames in place. A failure in it just means software encoding.
  CreateHardwareContext(vcodec);

  if (!video_codec_args.empty())
  {
    // Options are written as key=value and separated by colons, so "preset=fast:crf=20" gives two
    // entries.
    const int res =
      s_ff.av_dict_parse_string(&m_video_codec_arguments, std::string(video_codec_args).c_str(), "=", ":", 0);
    if (res < 0)
    {
      SetAVError(error, "av_dict_parse_string() for video failed: ", res);
      return false;
    }
  }

  if (m_format_context->oformat->flags & AVFMT_GLOBALHEADER)
    m_video_codec_context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  // Must be looked up before avcodec_open2, which removes the options it accepts from the
  // dictionary. Such an option changes the context's pixel format, and the converted frame
  // allocated below has to use the changed one.
  const bool has_pixel_format_override =
    (s_ff.av_dict_get(m_video_codec_arguments, "pixel_format", nullptr, 0) != nullptr);

  int res = s_ff.avcodec_open2(m_video_codec_context, vcodec, &m_video_codec_arguments);
  if (res < 0)
  {
    SetAVError(error, "avcodec_open2() for video failed: ", res);
    return false;
  }

  if (has_pixel_format_override)
    sw_pix_fmt = m_video_codec_context->pix_fmt;

  m_converted_video_frame = s_ff.av_frame_alloc();
  m_hw_video_frame = m_video_hw_context ? s_ff.av_frame_alloc() : nullptr;
  if (!m_converted_video_frame || (m_video_hw_context && !m_hw_video_frame))
  {
    SetAVError(error, "Failed to allocate frame: ", AVERROR(ENOMEM));
    return false;
  }

  m_converted_video_frame->format = sw_pix_fmt;
  m_converted_video_frame->width = m_video_codec_context->width;
  m_converted_video_frame->height = m_video_codec_context->height;
  res = s_ff.av_frame_get_buffer(m_converted_video_frame, 0);
  if (res < 0)
  {
    SetAVError(error, "av_frame_get_buffer() for converted frame failed: ", res);
    return false;
  }

  if (m_video_hw_context)
  {
    m_hw_video_frame->format = m_video_codec_context->pix_fmt;
    m_hw_video_frame->width = m_video_codec_context->width;
    m_hw_video_frame->height = m_video_codec_context->height;
    res = s_ff.av_hwframe_get_buffer(m_video_hw_frames, m_hw_video_frame, 0);
    if (res < 0)
    {
      SetAVError(error, "av_frame_get_buffer() for HW frame failed: ", res);
      return false;
    }
  }

  m_video_stream = s_ff.avformat_new_stream(m_format_context, vcodec);
  if (!m_video_stream)
  {
    SetAVError(error, "avformat_new_stream() for video failed: ", AVERROR(ENOMEM));
    return false;
  }

  res = s_ff.avcodec_parameters_from_context(m_video_stream->codecpar, m_video_codec_context);
  if (res < 0)
  {
    SetAVError(error, "avcodec_parameters_from_context() for video failed: ", res);
    return false;
  }

  // The muxer may replace this time base when the header is written, which is why ReceivePackets
  // rescales the timestamps of its packets.
  m_video_stream->time_base = m_video_codec_context->time_base;
  m_video_stream->sample_aspect_ratio = m_video_codec_context->sample_aspect_ratio;

  m_video_packet = s_ff.av_packet_alloc();
  if (!m_video_packet)
  {
    SetAVError(error, "av_packet_alloc() for video failed: ", AVERROR(ENOMEM));
    return false;
  }

  return true;
}

// Tries to give the encoder a hardware device and a pool of frames on it. A failure is logged,
// releases what was made so far and leaves m_video_hw_context null, which the other methods take
// to mean software encoding. A codec without a hardware configuration returns at once.
void MediaCaptureFFmpeg::CreateHardwareContext(const AVCodec* codec)
{
  const AVPixelFormat sw_pix_fmt = m_video_codec_context->pix_fmt;
  const AVCodecHWConfig* config = s_ff.avcodec_get_hw_config(codec, 0);
  if (!config)
    return;

  // A later configuration replaces the first only if its format equals the chosen software format;
  // when none does, the first is still tried.
  if (config->pix_fmt != AV_PIX_FMT_NONE && config->pix_fmt != sw_pix_fmt)
  {
    for (int index = 1;; index++)
    {
      const AVCodecHWConfig* later = s_ff.avcodec_get_hw_config(codec, index);
      if (!later)
        break;
      if (later->pix_fmt == sw_pix_fmt)
      {
        config = later;
        break;
      }
    }
  }

  INFO_LOG("Trying to use {} hardware device for video encoding.", s_ff.av_hwdevice_get_type_name(config->device_type));
  int res = s_ff.av_hwdevice_ctx_create(&m_video_hw_context, config->device_type, nullptr, nullptr, 0);
  if (res < 0)
  {
    Error error;
    SetAVError(&error, "av_hwdevice_ctx_create() failed: ", res);
    ERROR_LOG("{}", error.GetDescription());
  }
  else
  {
    m_video_hw_frames = s_ff.av_hwframe_ctx_alloc(m_video_hw_context);
    if (!m_video_hw_frames)
    {
      ERROR_LOG("s_video_hw_frames() failed");
      s_ff.av_buffer_unref(&m_video_hw_context);
    }
    else
    {
      AVHWFramesContext* frames_ctx = reinterpret_cast<AVHWFramesContext*>(m_video_hw_frames->data);
      // format is what the encoder receives, sw_format the layout of the pixels transferred into
      // it. A configuration that names no hardware format uses the same one for both.
      frames_ctx->format = (config->pix_fmt != AV_PIX_FMT_NONE) ? config->pix_fmt : sw_pix_fmt;
      frames_ctx->sw_format = sw_pix_fmt;
      frames_ctx->width = m_video_codec_context->width;
      frames_ctx->height = m_video_codec_context->height;
      res = s_ff.av_hwframe_ctx_init(m_video_hw_frames);
      if (res < 0)
      {
        Error error;
        SetAVError(&error, "av_hwframe_ctx_init() failed: ", res);
        ERROR_LOG("{}", error.GetDescription());
        s_ff.av_buffer_unref(&m_video_hw_frames);
        s_ff.av_buffer_unref(&m_video_hw_context);
      }
      else
      {
        m_video_codec_context->hw_frames_ctx = s_ff.av_buffer_ref(m_video_hw_frames);
        if (config->pix_fmt != AV_PIX_FMT_NONE)
          m_video_codec_context->pix_fmt = config->pix_fmt;
      }
    }
  }

  if (!m_video_hw_context)
    ERROR_LOG("Failed to create hardware encoder, using software encoding.");
}

// Opens the audio encoder, a sample converter where the encoder does not take packed 16-bit input,
// and the frame that ProcessAudioPackets fills piece by piece. The frame size is settled after
// avcodec_open2, because a fixed-size encoder reports its own only then.
bool MediaCaptureFFmpeg::BeginAudio(float fps, u32 sample_rate, std::string_view audio_codec, u32 audio_bitrate,
                                    std::string_view audio_codec_args, Error* error)
{
  const AVCodec* acodec = nullptr;
  if (!audio_codec.empty())
  {
    acodec = s_ff.avcodec_find_encoder_by_name(std::string(audio_codec).c_str());
    if (!acodec)
    {
      Error::SetStringFmt(error, "Audio codec {} not found.", audio_codec);
      return false;
    }
  }
  else
  {
    acodec = s_ff.avcodec_find_encoder(m_format_context->oformat->audio_codec);
    if (!acodec)
    {
      Error::SetStringView(error, "Failed to find audio encoder.");
      return false;
    }
  }

  m_audio_codec_context = s_ff.avcodec_alloc_context3(acodec);
  if (!m_audio_codec_context)
  {
    Error::SetStringView(error, "Failed to allocate audio codec context.");
    return false;
  }

  m_audio_codec_context->codec_type = AVMEDIA_TYPE_AUDIO;
  m_audio_codec_context->bit_rate = static_cast<s64>(audio_bitrate) * 1000;
  m_audio_codec_context->sample_fmt = AV_SAMPLE_FMT_S16;
  m_audio_codec_context->sample_rate = static_cast<int>(sample_rate);
  // One tick is one sample: at 48000 Hz, pts 96000 is two seconds, so timestamps can advance by
  // the frame size without rounding.
  m_audio_codec_context->time_base = {1, static_cast<int>(sample_rate)};
  s_ff.av_channel_layout_default(&m_audio_codec_context->ch_layout, AUDIO_CHANNELS);

  // An encoder that lists no sample formats takes packed 16-bit samples.
  bool supports_s16 = true;
  if (acodec->sample_fmts)
  {
    supports_s16 = false;
    for (const AVSampleFormat* fmt = acodec->sample_fmts; *fmt != AV_SAMPLE_FMT_NONE; fmt++)
    {
      if (*fmt == AV_SAMPLE_FMT_S16)
      {
        supports_s16 = true;
        break;
      }
    }
  }

  if (!supports_s16)
  {
    // The usual case for the common encoders (AAC takes planar floats): converted, nothing to act on.
    DEV_LOG("Audio codec '{}' does not take S16 samples: converting to its first format.", acodec->name);
    m_audio_codec_context->sample_fmt = acodec->sample_fmts[0];

    m_swr_context = s_ff.swr_alloc();
    if (!m_swr_context)
    {
      SetAVError(error, "swr_alloc() failed: ", AVERROR(ENOMEM));
      return false;
    }

    // Both sides share the sample rate and channel layout, so the converter changes just the
    // sample format, and as many samples come out as go in.
    s_ff.av_opt_set_int(m_swr_context, "in_channel_count", AUDIO_CHANNELS, 0);
    s_ff.av_opt_set_int(m_swr_context, "in_sample_rate", sample_rate, 0);
    s_ff.av_opt_set_sample_fmt(m_swr_context, "in_sample_fmt", AV_SAMPLE_FMT_S16, 0);
    s_ff.av_opt_set_int(m_swr_context, "out_channel_count", AUDIO_CHANNELS, 0);
    s_ff.av_opt_set_int(m_swr_context, "out_sample_rate", sample_rate, 0);
    s_ff.av_opt_set_sample_fmt(m_swr_context, "out_sample_fmt", m_audio_codec_context->sample_fmt, 0);
    s_ff.av_opt_set_chlayout(m_swr_context, "in_chlayout", &m_audio_codec_context->ch_layout, 0);
    s_ff.av_opt_set_chlayout(m_swr_context, "out_chlayout", &m_audio_codec_context->ch_layout, 0);

    const int res = s_ff.swr_init(m_swr_context);
    if (res < 0)
    {
      SetAVError(error, "swr_init() failed: ", res);
      return false;
    }
  }

  if (!audio_codec_args.empty())
  {
    const int res =
      s_ff.av_dict_parse_string(&m_audio_codec_arguments, std::string(audio_codec_args).c_str(), "=", ":", 0);
    if (res < 0)
    {
      SetAVError(error, "av_dict_parse_string() for audio failed: ", res);
      return false;
    }
  }

  if (m_format_context->oformat->flags & AVFMT_GLOBALHEADER)
    m_audio_codec_context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  int res = s_ff.avcodec_open2(m_audio_codec_context, acodec, &m_audio_codec_arguments);
  if (res < 0)
  {
    SetAVError(error, "avcodec_open2() for audio failed: ", res);
    return false;
  }

  // A frame rate of zero gives no frame size: refused below like any size the ring cannot hold.
  if (acodec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)
  {
    // An encoder that accepts any frame size gets one video frame's worth of sound: 48000 Hz at 60
    // fps gives 800 samples per channel.
    const float frames = static_cast<float>(sample_rate) / fps;
    m_audio_frame_size = (fps > 0.0f && frames < static_cast<float>(m_audio_buffer_size)) ?
                           static_cast<u32>(frames) :
                           static_cast<u32>(m_audio_buffer_size);
  }
  else
  {
    m_audio_frame_size = static_cast<u32>(m_audio_codec_context->frame_size);
  }
  if (m_audio_buffer_size <= m_audio_frame_size)
  {
    SetAVError(error, fmt::format("Audio frame size {} exceeds buffer size {}", m_audio_frame_size, m_audio_buffer_size),
               AVERROR(EINVAL));
    return false;
  }

  m_audio_sample_size = static_cast<u32>(s_ff.av_get_bytes_per_sample(m_audio_codec_context->sample_fmt));
  m_audio_sample_format_is_planar = (s_ff.av_sample_fmt_is_planar(m_audio_codec_context->sample_fmt) != 0);

  m_converted_audio_frame = s_ff.av_frame_alloc();
  if (!m_converted_audio_frame)
  {
    SetAVError(error, "Failed to allocate audio frame: ", AVERROR(ENOMEM));
    return false;
  }

  m_converted_audio_frame->format = m_audio_codec_context->sample_fmt;
  m_converted_audio_frame->nb_samples = static_cast<int>(m_audio_frame_size);
  res = s_ff.av_channel_layout_copy(&m_converted_audio_frame->ch_layout, &m_audio_codec_context->ch_layout);
  if (res >= 0)
    res = s_ff.av_frame_get_buffer(m_converted_audio_frame, 0);
  if (res < 0)
  {
    SetAVError(error, "av_frame_get_buffer() for audio frame failed: ", res);
    return false;
  }

  m_audio_stream = s_ff.avformat_new_stream(m_format_context, acodec);
  if (!m_audio_stream)
  {
    SetAVError(error, "avformat_new_stream() for audio failed: ", AVERROR(ENOMEM));
    return false;
  }

  res = s_ff.avcodec_parameters_from_context(m_audio_stream->codecpar, m_audio_codec_context);
  if (res < 0)
  {
    SetAVError(error, "avcodec_parameters_from_context() for audio failed: ", res);
    return false;
  }

  m_audio_stream->time_base = m_audio_codec_context->time_base;

  m_audio_packet = s_ff.av_packet_alloc();
  if (!m_audio_packet)
  {
    SetAVError(error, "av_packet_alloc() for audio failed: ", AVERROR(ENOMEM));
    return false;
  }

  return true;
}

// Writes out the packets the encoder has ready. One frame sent in may yield none, one or several,
// hence the loop: EAGAIN means the encoder wants more input and EOF that a flush is complete, and
// both count as success.
bool MediaCaptureFFmpeg::ReceivePackets(AVCodecContext* codec_context, AVStream* stream, AVPacket* packet,
                                        Error* error)
{
  for (;;)
  {
    int res = s_ff.avcodec_receive_packet(codec_context, packet);
    if (res == AVERROR(EAGAIN) || res == AVERROR_EOF)
      return true;
    if (res < 0)
    {
      SetAVError(error, "avcodec_receive_packet() failed: ", res);
      return false;
    }

    packet->stream_index = stream->index;
    // From a time base of 1/60 to a stream time base of 1/15360, pts 2 becomes 512.
    s_ff.av_packet_rescale_ts(packet, codec_context->time_base, stream->time_base);

    // Orders the packets of both streams by time, and may hold some back until the other stream
    // catches up.
    res = s_ff.av_interleaved_write_frame(m_format_context, packet);
    if (res < 0)
    {
      SetAVError(error, "av_interleaved_write_frame() failed: ", res);
      return false;
    }

    s_ff.av_packet_unref(packet);
  }
}

// Converts the mapped picture to the encoder's format, transfers it to the hardware frame if there
// is one, and sends it. Runs without the lock, since the slot is not reused before the encoder
// thread marks it Empty.
bool MediaCaptureFFmpeg::SendFrame(const PendingFrame& pf, Error* error)
{
  const u8* source = pf.tex->GetMapPointer();
  const int source_width = static_cast<int>(pf.tex->GetWidth());
  const int source_height = static_cast<int>(pf.tex->GetHeight());
  int source_pitch = static_cast<int>(pf.tex->GetMapPitch());

  // OpenGL reads back bottom-up: start at the last row and walk upwards.
  const RenderAPI api = g_gpu_device->GetRenderAPI();
  if (api == RenderAPI::OpenGL || api == RenderAPI::OpenGLES)
  {
    // With 4 rows and a pitch of 256, source moves on by 768 bytes and the pitch becomes -256, so
    // the rows are read as 3, 2, 1, 0.
    source += static_cast<ptrdiff_t>(source_pitch) * (source_height - 1);
    source_pitch = -source_pitch;
  }

  // The encoder may still refer to the picture sent before. In that case this call gives the frame
  // a new buffer, so the old picture is not overwritten.
  int res = s_ff.av_frame_make_writable(m_converted_video_frame);
  if (res < 0)
  {
    SetAVError(error, "av_frame_make_writable() for video failed: ", res);
    return false;
  }

  // Returns the same context while sizes and formats stay the same and replaces it otherwise. A
  // texture of another size than the video is scaled to fit.
  m_sws_context = s_ff.sws_getCachedContext(m_sws_context, source_width, source_height, m_video_pixel_format,
                                            m_converted_video_frame->width, m_converted_video_frame->height,
                                            static_cast<AVPixelFormat>(m_converted_video_frame->format), SWS_BICUBIC,
                                            nullptr, nullptr, nullptr);
  if (!m_sws_context)
  {
    Error::SetStringView(error, "sws_getCachedContext() failed");
    return false;
  }

  s_ff.sws_scale(m_sws_context, &source, &source_pitch, 0, source_height, m_converted_video_frame->data,
                 m_converted_video_frame->linesize);

  AVFrame* frame_to_send = m_converted_video_frame;
  if (m_video_hw_context)
  {
    res = s_ff.av_hwframe_transfer_data(m_hw_video_frame, m_converted_video_frame, 0);
    if (res < 0)
    {
      SetAVError(error, "av_hwframe_transfer_data() failed: ", res);
      return false;
    }
    frame_to_send = m_hw_video_frame;
  }

  // Set on the frame that is really sent, because the hardware transfer copies the picture data
  // and not the timestamp.
  frame_to_send->pts = pf.pts;
  res = s_ff.avcodec_send_frame(m_video_codec_context, frame_to_send);
  if (res < 0)
  {
    SetAVError(error, "avcodec_send_frame() failed: ", res);
    return false;
  }

  return ReceivePackets(m_video_codec_context, m_video_stream, m_video_packet, error);
}

// Gathers sound from the ring into encoder-sized frames and sends each one that is full. With
// video it stops when the audio has caught up with the given video timestamp, which keeps the two
// streams level; without video it takes all that was buffered on entry. A partly filled frame
// stays for the next call, and m_audio_frame_pos tells how far it is filled.
bool MediaCaptureFFmpeg::ProcessAudioPackets(s64 video_pts, Error* error)
{
  const u32 capacity = GetAudioBufferFrameCapacity();
  u32 pending_frames = m_audio_buffer_size_used.load(std::memory_order_acquire);
  while (pending_frames > 0)
  {
    // Compares two times given in different units: video pts 30 at 1/60 and audio pts 24000 at
    // 1/48000 are both half a second, so the result is 0 and the loop stops.
    if (m_video_codec_context && s_ff.av_compare_ts(video_pts, m_video_codec_context->time_base, m_next_audio_pts,
                                                    m_audio_codec_context->time_base) <= 0)
    {
      return true;
    }

    // Done only at the start of a frame, since the later pieces must land in the same buffer as
    // the earlier ones.
    if (m_audio_frame_pos == 0)
    {
      const int res = s_ff.av_frame_make_writable(m_converted_audio_frame);
      if (res < 0)
      {
        SetAVError(error, "av_frame_make_writable() for audio failed: ", res);
        return false;
      }
    }

    // The largest piece that is contiguous in the ring, available and still fits the frame. With
    // capacity 4000, read position 3900, 500 pending and an empty frame of 1024, this is 100; the
    // next round takes the other 400 from the start of the ring.
    const u32 count = std::min({capacity - m_audio_buffer_read_pos, pending_frames, m_audio_frame_size - m_audio_frame_pos});
    const s16* source = &m_audio_buffer[static_cast<size_t>(m_audio_buffer_read_pos) * AUDIO_CHANNELS];
    if (m_swr_context)
    {
      const u8* input = reinterpret_cast<const u8*>(source);
      u8* output[AUDIO_CHANNELS];
      const u32 planes = m_audio_sample_format_is_planar ? AUDIO_CHANNELS : 1;
      // The step per sample position within a plane: a planar format keeps one channel in each
      // plane, a packed one keeps all channels side by side.
      const u32 stride = m_audio_sample_size * (m_audio_sample_format_is_planar ? 1 : AUDIO_CHANNELS);
      for (u32 plane = 0; plane < planes; plane++)
        output[plane] = m_converted_audio_frame->data[plane] + static_cast<size_t>(m_audio_frame_pos) * stride;
      const int res = s_ff.swr_convert(m_swr_context, output, static_cast<int>(count), &input, static_cast<int>(count));
      if (res < 0)
      {
        SetAVError(error, "swr_convert() failed: ", res);
        return false;
      }
    }
    else if (!m_audio_sample_format_is_planar)
    {
      std::memcpy(m_converted_audio_frame->data[0] + static_cast<size_t>(m_audio_frame_pos) * AUDIO_CHANNELS * sizeof(s16),
                  source, static_cast<size_t>(count) * AUDIO_CHANNELS * sizeof(s16));
    }
    else
    {
      s16* left = reinterpret_cast<s16*>(m_converted_audio_frame->data[0]) + m_audio_frame_pos;
      s16* right = reinterpret_cast<s16*>(m_converted_audio_frame->data[1]) + m_audio_frame_pos;
      for (u32 i = 0; i < count; i++)
      {
        left[i] = source[i * 2];
        right[i] = source[i * 2 + 1];
      }
    }

    m_audio_buffer_read_pos = (m_audio_buffer_read_pos + count) % capacity;
    // Comes after the samples are copied out, because the producer may overwrite their space from
    // this moment on.
    m_audio_buffer_size_used.fetch_sub(count, std::memory_order_acq_rel);
    m_audio_frame_pos += count;
    pending_frames -= count;

    if (m_audio_frame_pos == m_audio_frame_size)
    {
      m_audio_frame_pos = 0;
      m_converted_audio_frame->pts =
        m_swr_context ? s_ff.swr_next_pts(m_swr_context, m_next_audio_pts) : m_next_audio_pts;
      // Advances by a whole frame, so frames of 1024 samples start at 0, 1024 and 2048.
      m_next_audio_pts += m_audio_frame_size;

      const int res = s_ff.avcodec_send_frame(m_audio_codec_context, m_converted_audio_frame);
      if (res < 0)
      {
        SetAVError(error, "avcodec_send_frame() for audio failed: ", res);
        return false;
      }
      if (!ReceivePackets(m_audio_codec_context, m_audio_stream, m_audio_packet, error))
        return false;
    }
  }

  return true;
}

// Once the base version has drained the queue and joined the encoder thread, this thread may use
// the encoders itself. It flushes the packets they still hold and writes the trailer last. If
// encoding failed during the capture, it returns before doing any of that.
bool MediaCaptureFFmpeg::InternalEndCapture(std::unique_lock<std::mutex>& lock, Error* error)
{
  if (!MediaCaptureBase::InternalEndCapture(lock, error))
    return false;

  bool flushed = true;
  if (m_video_stream)
  {
    // A failed video flush is logged; the audio flush still runs and decides whether the trailer is written.
    Error video_error;
    // A null frame tells the encoder that no more input follows; ReceivePackets then collects the
    // delayed packets until the encoder reports EOF.
    const int res = s_ff.avcodec_send_frame(m_video_codec_context, nullptr);
    if (res < 0)
      SetAVError(&video_error, "avcodec_send_frame() for video EOS failed: ", res);
    flushed = (res >= 0) && ReceivePackets(m_video_codec_context, m_video_stream, m_video_packet, &video_error);
    if (!flushed)
    {
      ERROR_LOG("{}", video_error.GetDescription());
      if (error)
        *error = video_error;
    }
  }

  if (m_audio_stream)
  {
    const int res = s_ff.avcodec_send_frame(m_audio_codec_context, nullptr);
    if (res < 0)
    {
      SetAVError(error, "avcodec_send_frame() for audio EOS failed: ", res);
      return false;
    }
    flushed = ReceivePackets(m_audio_codec_context, m_audio_stream, m_audio_packet, error);
  }

  if (!flushed)
    return false;

  // Containers such as MP4 write their index here, and without it a player cannot find the
  // packets.
  const int res = s_ff.av_write_trailer(m_format_context);
  if (res < 0)
  {
    SetAVError(error, "av_write_trailer() failed: ", res);
    return false;
  }
  return true;
}

// Frees whatever exists, so it serves a set-up that stopped half way as well as a finished
// capture. Running it twice does no harm, which BeginCapture relies on after a failed header. The
// encoder thread must not be running.
void MediaCaptureFFmpeg::ClearState()
{
  if (m_format_context)
  {
    // avformat_free_context does not close the file, so that happens here first. A set-up that
    // failed before avio_open has a null pb, which avio_closep accepts.
    const int res = s_ff.avio_closep(&m_format_context->pb);
    if (res < 0)
    {
      Error error;
      SetAVError(&error, "avio_closep() failed: ", res);
      ERROR_LOG("{}", error.GetDescription());
    }
  }

  if (m_sws_context)
  {
    s_ff.sws_freeContext(m_sws_context);
    // sws_freeContext takes the pointer by value and cannot clear it, unlike the FFmpeg calls
    // below that take its address.
    m_sws_context = nullptr;
  }
  if (m_video_packet)
    s_ff.av_packet_free(&m_video_packet);
  if (m_converted_video_frame)
    s_ff.av_frame_free(&m_converted_video_frame);
  if (m_hw_video_frame)
    s_ff.av_frame_free(&m_hw_video_frame);
  if (m_video_hw_frames)
    s_ff.av_buffer_unref(&m_video_hw_frames);
  if (m_video_hw_context)
    s_ff.av_buffer_unref(&m_video_hw_context);
  if (m_video_codec_context)
    s_ff.avcodec_free_context(&m_video_codec_context);
  // The stream belongs to m_format_context and is freed with it. Clearing the pointer also makes
  // IsCapturingVideo false.
  m_video_stream = nullptr;

  if (m_swr_context)
    s_ff.swr_free(&m_swr_context);
  if (m_audio_packet)
    s_ff.av_packet_free(&m_audio_packet);
  if (m_converted_audio_frame)
    s_ff.av_frame_free(&m_converted_audio_frame);
  if (m_audio_codec_context)
    s_ff.avcodec_free_context(&m_audio_codec_context);
  m_audio_stream = nullptr;

  if (m_format_context)
  {
    s_ff.avformat_free_context(m_format_context);
    m_format_context = nullptr;
  }
  if (m_video_codec_arguments)
    s_ff.av_dict_free(&m_video_codec_arguments);
  if (m_audio_codec_arguments)
    s_ff.av_dict_free(&m_audio_codec_arguments);

  m_video_pixel_format = AV_PIX_FMT_NONE;
  ClearBaseState();
}

} // namespace

// Hands out the shared table itself, not a copy, so its entries become null when the libraries are
// unloaded. A failed load returns null with the reason in error.
const FFmpegFunctions* LoadFFmpegFunctions(Error* error)
{
  return MediaCaptureFFmpeg::LoadFFmpeg(error) ? &s_ff : nullptr;
}

u32 GetLoadedFFmpegLibraryCount()
{
  std::lock_guard guard(s_load_mutex);
  const DynamicLibrary* libraries[] = {&s_avutil_library, &s_avcodec_library, &s_avformat_library,
                                       &s_swscale_library, &s_swresample_library};
  return static_cast<u32>(std::count_if(std::begin(libraries), std::end(libraries),
                                        [](const DynamicLibrary* library) { return library->IsOpen(); }));
}

u32 GetFFmpegCodecWalkCount()
{
  std::lock_guard guard(s_load_mutex);
  return s_ffmpeg_codec_walks;
}

// No capture may still be in use at this point, because captures reach FFmpeg through s_ff, which
// is empty until the next load.
void UnloadFFmpegLibraries()
{
  std::lock_guard guard(s_load_mutex);
  MediaCaptureFFmpeg::UnloadFFmpeg();
}

//////////////////////////////////////////////////////////////////////////////////////////////////////////
// Catalog
//////////////////////////////////////////////////////////////////////////////////////////////////////////

const char* MediaCapture::GetBackendName(MediaCaptureBackend backend)
{
  return s_backend_names[static_cast<size_t>(backend)];
}

MediaCapture::ContainerList MediaCapture::GetContainerList(MediaCaptureBackend backend)
{
  switch (backend)
  {
    case MediaCaptureBackend::MediaFoundation:
      return s_mf_containers;
    case MediaCaptureBackend::FFmpeg:
      return s_ffmpeg_containers;
  }
  return {};
}

// Media Foundation gives the same list for every container. The FFmpeg branch depends on the
// container and may load the libraries.
MediaCapture::CodecList MediaCapture::GetVideoCodecList(MediaCaptureBackend backend, const char* container)
{
  switch (backend)
  {
    case MediaCaptureBackend::MediaFoundation:
      return MFCodecList(s_mf_video_formats);
    case MediaCaptureBackend::FFmpeg:
      return GetCodecListForContainer(container, AVMEDIA_TYPE_VIDEO);
  }
  return {};
}

MediaCapture::CodecList MediaCapture::GetAudioCodecList(MediaCaptureBackend backend, const char* container)
{
  switch (backend)
  {
    case MediaCaptureBackend::MediaFoundation:
      return MFCodecList(s_mf_audio_formats);
    case MediaCaptureBackend::FFmpeg:
      return GetCodecListForContainer(container, AVMEDIA_TYPE_AUDIO);
  }
  return {};
}

// Lists the encoders of the loaded FFmpeg that the container accepts, and caches the result by
// kind and container. kind is an AVMediaType passed as an int. A failed load or an unknown
// container gives an empty list that is not cached, so a later call tries again.
MediaCapture::CodecList MediaCapture::GetCodecListForContainer(const char* container, int kind)
{
  // Held over the walk too: the libraries cannot unload under it, and a list is walked once.
  std::lock_guard guard(s_load_mutex);

  Error error;
  if (!MediaCaptureFFmpeg::LoadFFmpegLocked(&error))
  {
    ERROR_LOG("FFmpeg load failed: {}", error.GetDescription());
    return {};
  }

  // A null container means mp4, so both share one cache entry.
  std::pair<int, std::string> key(kind, container ? container : "mp4");
  if (const auto it = s_ffmpeg_codec_lists.find(key); it != s_ffmpeg_codec_lists.end())
    return it->second;

  const std::string filename = fmt::format("video.{}", key.second);
  const AVOutputFormat* output_format = s_ff.av_guess_format(nullptr, filename.c_str(), nullptr);
  if (!output_format)
  {
    ERROR_LOG("av_guess_format() failed");
    return {};
  }

  CodecList list;
  s_ffmpeg_codec_walks++;
  void* iter = nullptr;
  const AVCodec* codec;
  while ((codec = s_ff.av_codec_iterate(&iter)) != nullptr)
  {
    // The walk yields decoders as well as encoders. The look-up by id asks whether the codec has
    // an encoder at all, the one by name whether this entry can encode. A query result of 0 is a
    // clear refusal by the container; a negative one means it cannot tell, and the codec stays in
    // the list.
    if (codec->type != static_cast<AVMediaType>(kind) || !s_ff.avcodec_find_encoder(codec->id) ||
        !s_ff.avcodec_find_encoder_by_name(codec->name) ||
        s_ff.avformat_query_codec(output_format, codec->id, FF_COMPLIANCE_NORMAL) == 0)
    {
      continue;
    }

    if (std::any_of(list.begin(), list.end(), [codec](const auto& entry) { return entry.first == codec->name; }))
      continue;

    list.emplace_back(codec->name, codec->long_name ? codec->long_name : codec->name);
  }

  s_ffmpeg_codec_lists.emplace(std::move(key), list);
  return list;
}

// Loads the libraries before creating the object, so a capture starts out with a filled function
// table. Media Foundation gives null and an error here. No file is opened before BeginCapture.
std::unique_ptr<MediaCapture> MediaCapture::Create(MediaCaptureBackend backend, Error* error)
{
  switch (backend)
  {
    case MediaCaptureBackend::MediaFoundation:
      LoadMediaFoundation(error);
      return nullptr;

    case MediaCaptureBackend::FFmpeg:
      if (!MediaCaptureFFmpeg::LoadFFmpeg(error))
        return nullptr;
      return std::make_unique<MediaCaptureFFmpeg>();
  }
  return nullptr;
}
