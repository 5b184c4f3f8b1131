// The fullscreen toolkit's textures: a least-recently-used cache by name, a placeholder while an image
// loads, and the loader thread that reads and decodes images. Textures are made only on the emulation
// thread; the loader thread touches nothing but its two queues.
#include "util/gpu_device.h"
#include "util/image.h"
#include "util/imgui_fullscreen.h"
#include "util/imgui_fullscreen_private.h"
#include "util/imgui_manager.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"
#include "common/threading.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <set>
#include <limits>
#include <mutex>
#include <utility>

LOG_CHANNEL(ImGuiFullscreen);

namespace ImGuiFullscreen {

namespace {

struct State
{
  TextureCache cache;
  TextureRef placeholder;

  // Guards the two queues and the stop flag, and nothing else.
  std::mutex loader_mutex;
  std::condition_variable loader_cv;
  std::deque<std::string> requests;
  std::deque<std::pair<std::string, Image>> results;
  bool stop = false;
  Threading::Thread loader_thread;

  // Files whose download has started and not ended: a miss is expected, not an error.
  std::mutex downloading_mutex;
  std::set<std::string, std::less<>> downloading;
};

State s_state;

// Names of files on disk are absolute paths; anything else is a resource name.
bool IsFileTextureName(std::string_view name)
{
  return Path::IsAbsolute(name);
}

// A sampled RGBA8 texture of one layer, level and sample holding the image, from the device's pool or new.
std::unique_ptr<GPUTexture> MakeImageTexture(const Image& image, bool pooled)
{
  if (!g_gpu_device)
    return nullptr;

  const u32 width = image.GetWidth(), height = image.GetHeight();
  const void* pixels = image.GetPixels().data();
  const u32 pitch = width * sizeof(u32);
  return pooled ? g_gpu_device->FetchTexture(width, height, 1, 1, 1, GPUTexture::Type::Texture,
                                             GPUTexture::Format::RGBA8, pixels, pitch) :
                  g_gpu_device->CreateTexture(width, height, 1, 1, 1, GPUTexture::Type::Texture,
                                              GPUTexture::Format::RGBA8, pixels, pitch);
}

void TextureLoaderThread()
{
  Threading::SetNameOfCurrentThread("ImGuiFullscreen Texture Loader");

  std::unique_lock lock(s_state.loader_mutex);
  for (;;)
  {
    s_state.loader_cv.wait(lock, [] { return s_state.stop || !s_state.requests.empty(); });
    if (s_state.stop)
    {
      s_state.requests.clear();
      return;
    }

    // A stop asked for during a burst takes effect once the queue has drained.
    while (!s_state.requests.empty())
    {
      std::string name = std::move(s_state.requests.front());
      s_state.requests.pop_front();
      lock.unlock();

      std::optional<Image> image = LoadTextureImage(name);

      lock.lock();
      if (image.has_value())
        s_state.results.emplace_back(std::move(name), std::move(image.value()));
    }
  }
}

} // namespace

// --- Cache ----------------------------------------------------------------------------------------

TextureRef* TextureCache::Lookup(std::string_view name)
{
  const auto it = m_entries.find(name);
  if (it == m_entries.end())
    return nullptr;

  it->second.stamp = ++m_counter;
  return &it->second.texture;
}

TextureRef* TextureCache::Insert(std::string name, TextureRef texture)
{
  if (m_entries.size() >= CAPACITY)
    Evict(static_cast<u32>(m_entries.size() - CAPACITY + 1));

  const auto [it, inserted] = m_entries.try_emplace(std::move(name));
  it->second.texture = std::move(texture);
  it->second.stamp = ++m_counter;
  return &it->second.texture;
}

void TextureCache::Evict(u32 count)
{
  for (; count > 0 && !m_entries.empty(); count--)
  {
    // Stamps are unique, so the first smallest in name order is the only one.
    auto oldest = m_entries.begin();
    for (auto it = std::next(oldest); it != m_entries.end(); ++it)
    {
      if (it->second.stamp < oldest->second.stamp)
        oldest = it;
    }
    m_entries.erase(oldest);
  }
}

bool TextureCache::Remove(std::string_view name)
{
  const auto it = m_entries.find(name);
  if (it == m_entries.end())
    return false;

  m_entries.erase(it);
  return true;
}

void TextureCache::Clear()
{
  m_entries.clear();
}

TextureCache& GetTextureCache()
{
  return s_state.cache;
}

void SetTextureDownloading(std::string_view path, bool downloading)
{
  std::unique_lock lock(s_state.downloading_mutex);
  if (downloading)
    s_state.downloading.emplace(path);
  else if (const auto it = s_state.downloading.find(path); it != s_state.downloading.end())
    s_state.downloading.erase(it);
}

bool IsTextureDownloading(std::string_view path)
{
  std::unique_lock lock(s_state.downloading_mutex);
  return s_state.downloading.find(path) != s_state.downloading.end();
}

// --- Loading --------------------------------------------------------------------------------------

std::optional<Image> LoadTextureImage(std::string_view name)
{
  const std::string path(name);
  std::optional<Image> image(std::in_place);

  if (IsFileTextureName(name))
  {
    Error error;
    std::FILE* fp = FileSystem::OpenCFile(path.c_str(), "rb", &error);
    if (!fp)
    {
      if (IsTextureDownloading(name))
        INFO_LOG("Texture file '{}' is still downloading.", name);
      else
        ERROR_LOG("Failed to open texture file '{}': {}", name, error.GetDescription());
      return std::nullopt;
    }

    if (!image->LoadFromFile(path.c_str(), fp))
    {
      ERROR_LOG("Failed to read texture file '{}'", name);
      image.reset();
    }
    std::fclose(fp);
    return image;
  }

  const std::optional<HeapByteArray> data = Host::ReadResourceFile(name, true);
  if (!data.has_value())
  {
    ERROR_LOG("Failed to open texture resource '{}'", name);
    return std::nullopt;
  }

  if (!image->LoadFromBuffer(path.c_str(), data->data(), data->size()))
  {
    ERROR_LOG("Failed to read texture resource '{}'", name);
    return std::nullopt;
  }

  return image;
}

TextureRef UploadTexture(std::string_view name, const Image& image)
{
  std::unique_ptr<GPUTexture> texture = MakeImageTexture(image, true);
  if (!texture)
  {
    ERROR_LOG("failed to create {}x{} texture for resource", image.GetWidth(), image.GetHeight());
    return {};
  }

  DEV_LOG("Uploaded texture resource '{}' ({}x{})", name, image.GetWidth(), image.GetHeight());
  return TextureRef(texture.release(), GPUDevice::PooledTextureDeleter());
}

std::unique_ptr<GPUTexture> CreateTextureFromImage(const Image& image)
{
  std::unique_ptr<GPUTexture> texture = MakeImageTexture(image, false);
  if (!texture)
    ERROR_LOG("Failed to upload {}x{} RGBA8Image to GPU", image.GetWidth(), image.GetHeight());
  return texture;
}

std::shared_ptr<GPUTexture> LoadTexture(std::string_view name)
{
  const std::optional<Image> image = LoadTextureImage(name);
  if (image.has_value())
  {
    if (TextureRef texture = UploadTexture(name, image.value()))
      return texture;
  }

  return s_state.placeholder;
}

GPUTexture* GetCachedTexture(std::string_view name)
{
  if (TextureRef* texture = s_state.cache.Lookup(name))
    return texture->get();

  // A failed load caches the placeholder, so a missing image is not retried while its entry lives.
  return s_state.cache.Insert(std::string(name), LoadTexture(name))->get();
}

GPUTexture* GetCachedTextureAsync(std::string_view name)
{
  if (TextureRef* texture = s_state.cache.Lookup(name))
    return texture->get();

  TextureRef* texture = s_state.cache.Insert(std::string(name), s_state.placeholder);
  {
    std::unique_lock lock(s_state.loader_mutex);
    s_state.requests.emplace_back(name);
  }
  s_state.loader_cv.notify_one();
  return texture->get();
}

void UploadPendingTextures()
{
  std::unique_lock lock(s_state.loader_mutex);
  while (!s_state.results.empty())
  {
    auto [name, image] = std::move(s_state.results.front());
    s_state.results.pop_front();
    lock.unlock();

    // Replaces the placeholder entry, or enters the name again if it was evicted meanwhile.
    if (TextureRef texture = UploadTexture(name, image))
      s_state.cache.Insert(std::move(name), std::move(texture));

    lock.lock();
  }
}

void TrimTextureCache()
{
  const u32 size = s_state.cache.GetSize();
  if (size > TextureCache::CAPACITY)
    s_state.cache.Evict(size - TextureCache::CAPACITY);
}

// --- Start-up and shutdown ------------------------------------------------------------------------

bool LoadPlaceholderTexture(const char* path)
{
  s_state.placeholder = LoadTexture(path);
  return static_cast<bool>(s_state.placeholder);
}

bool StartTextureLoader()
{
  {
    std::unique_lock lock(s_state.loader_mutex);
    s_state.stop = false;
  }

  if (!s_state.loader_thread.Start(&TextureLoaderThread))
  {
    ERROR_LOG("Failed to create the texture loader thread.");
    return false;
  }

  return true;
}

GPUTexture* GetPlaceholderTexture()
{
  return s_state.placeholder.get();
}

bool IsTextureLoaderRunning()
{
  return s_state.loader_thread.Joinable();
}

void ShutdownTextures()
{
  if (s_state.loader_thread.Joinable())
  {
    {
      std::unique_lock lock(s_state.loader_mutex);
      s_state.stop = true;
    }
    s_state.loader_cv.notify_one();
    s_state.loader_thread.Join();
  }

  {
    // The thread has ended: only requests made while it did not run can be left.
    std::unique_lock lock(s_state.loader_mutex);
    s_state.requests.clear();
    s_state.results.clear();
  }

  s_state.placeholder.reset();
  s_state.cache.Clear();
}

u32 GetPendingTextureRequestCount()
{
  std::unique_lock lock(s_state.loader_mutex);
  return static_cast<u32>(s_state.requests.size());
}

u32 GetLoadedTextureCount()
{
  std::unique_lock lock(s_state.loader_mutex);
  return static_cast<u32>(s_state.results.size());
}

} // namespace ImGuiFullscreen
