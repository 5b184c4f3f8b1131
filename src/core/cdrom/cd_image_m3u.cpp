// Playlists: several disc images presented as the sub-images of one.
#include "core/cdrom/cd_image.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include <cctype>
#include <strings.h>

LOG_CHANNEL(CDImageM3u);

namespace {

class CDImageM3u final : public CDImage
{
public:
  bool Open(const char* path, bool allow_patches, Error* error);

  bool ReadSubChannelQ(SubChannelQ* subq, const Index& index, u32 lba_in_index) override
  {
    return m_image->ReadSubChannelQ(subq, index, lba_in_index);
  }
  bool HasSubchannelData() const override { return m_image->HasSubchannelData(); }
  bool ReadSectorFromIndex(void* buffer, const Index& index, u32 lba_in_index) override
  {
    return m_image->ReadSectorFromIndex(buffer, index, lba_in_index);
  }
  bool HasSubImages() const override { return true; }
  u32 GetSubImageCount() const override { return static_cast<u32>(m_entries.size()); }
  u32 GetCurrentSubImage() const override { return m_current_image; }
  bool SwitchSubImage(u32 index, Error* error) override;
  std::string GetSubImageMetadata(u32 index, std::string_view type) const override;

private:
  struct Entry
  {
    std::string path;
    std::string title;
  };

  std::vector<Entry> m_entries;
  u32 m_current_image = UINT32_MAX;
  bool m_allow_patches = false;
  std::unique_ptr<CDImage> m_image;
};

bool IsPlaylistPath(std::string_view path)
{
  return path.size() >= 4 && strncasecmp(path.data() + path.size() - 4, ".m3u", 4) == 0;
}

bool CDImageM3u::Open(const char* path, bool allow_patches, Error* error)
{
  std::FILE* fp = FileSystem::OpenSharedCFile(path, "rb", FileSystem::FileShareMode::DenyWrite, error);
  if (!fp)
    return false;
  std::optional<std::string> text = FileSystem::ReadStreamToString(fp, nullptr);
  std::fclose(fp);
  if (!text.has_value() || text->empty())
  {
    Error::SetStringView(error, "Failed to read M3u file");
    return false;
  }

  m_filename = path;
  m_allow_patches = allow_patches;

  const auto is_space = [](char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; };
  std::string_view rest(*text);
  std::string skipped_reason;
  while (!rest.empty())
  {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = (end == std::string_view::npos) ? std::string_view() : rest.substr(end + 1);

    while (!line.empty() && is_space(line.front()))
      line.remove_prefix(1);
    while (!line.empty() && is_space(line.back()))
      line.remove_suffix(1);
    if (line.empty() || line.front() == '#')
      continue;
    // No path holds a NUL: the file system would see only what stands before it, which the
    // playlist check below would not.
    if (line.find('\0') != std::string_view::npos)
    {
      WARNING_LOG("Ignoring m3u entry holding a NUL character");
      skipped_reason = "A playlist entry holds a NUL character and is skipped";
      continue;
    }

    Entry entry;
    const std::string normalized = CDImagePaths::NormalizeName(line);
    entry.title = std::string(Path::GetFileTitle(normalized));
    entry.path = CDImagePaths::ResolveReferencedPath(path, line);
    // A playlist inside a playlist could name itself and open without end.
    if (IsPlaylistPath(entry.path))
    {
      WARNING_LOG("Ignoring playlist entry '{}' in m3u", entry.path);
      skipped_reason = fmt::format("Playlist entry '{}' is itself a playlist and is skipped", entry.path);
      continue;
    }
    DEV_LOG("Read path from m3u: '{}'", entry.path);
    m_entries.push_back(std::move(entry));
  }

  INFO_LOG("Loaded {} paths from m3u '{}'", m_entries.size(), path);
  if (m_entries.empty())
  {
    if (!skipped_reason.empty())
      Error::SetStringFmt(error, "{}: no disc image is left to open.", skipped_reason);
    return false;
  }
  return SwitchSubImage(0, error);
}

bool CDImageM3u::SwitchSubImage(u32 index, Error* error)
{
  if (index >= m_entries.size())
    return false;
  if (index == m_current_image)
    return true;

  const Entry& entry = m_entries[index];
  std::unique_ptr<CDImage> image = CDImage::Open(entry.path.c_str(), m_allow_patches, error);
  // The new image must be able to position at its first track before it replaces the old one.
  if (image && (image->GetTrackCount() == 0 || image->GetTrackLength(1) == 0 ||
                !image->Seek(image->GetTrackStartPosition(1))))
  {
    Error::SetStringView(error, "Failed to seek to start after sub-image change.");
    image.reset();
  }
  if (!image)
  {
    ERROR_LOG("Failed to load subimage {} ({})", index, entry.path);
    return false;
  }

  CopyTOC(image.get());
  m_image = std::move(image);
  m_current_image = index;
  return Seek(GetTrackStartPosition(1));
}

std::string CDImageM3u::GetSubImageMetadata(u32 index, std::string_view type) const
{
  if (index >= m_entries.size())
    return {};
  if (type == "file_title")
    return std::string(Path::GetFileTitle(m_entries[index].path));
  if (type == "title")
    return m_entries[index].title;
  return {};
}

} // namespace

std::unique_ptr<CDImage> CDImage::OpenM3uImage(const char* path, bool allow_patches, Error* error)
{
  auto image = std::make_unique<CDImageM3u>();
  if (!image->Open(path, allow_patches, error))
    return {};
  return image;
}
