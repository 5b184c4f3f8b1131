/*
 * Builds the archives that the loader tests read, with minizip for zip files and libarchive for
 * 7z. Both writers take the same member list, carry a success flag through the steps and close the
 * archive even after a step has failed. Bytes supplies repeatable contents.
 */
#include "archive_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <minizip/zip.h>
#include <zlib.h>

namespace ArcadeTest {

// A linear congruential generator, so equal arguments give equal data. Bits 16 to 23 are taken
// because the lowest bits of such a generator repeat after a few steps.
std::vector<u8> Bytes(size_t count, u8 seed)
{
  std::vector<u8> data(count);
  u32 state = seed * 2654435761u + 1;
  for (u8& b : data)
  {
    state = state * 1103515245u + 12345u;
    b = static_cast<u8>(state >> 16);
  }
  return data;
}

bool WriteZip(const std::string& path, const std::vector<Member>& members)
{
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip)
    return false;
  bool ok = true;
  for (const Member& member : members)
  {
    zip_fileinfo info = {};
    // Raw mode makes minizip store the bytes as they are and take size and CRC from the caller
    // when the member is closed, which is how a wrong CRC gets into the file.
    const bool raw = member.stored_crc.has_value();
    ok &= zipOpenNewFileInZip2_64(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  raw ? 0 : Z_DEFLATED, raw ? 0 : Z_DEFAULT_COMPRESSION, raw ? 1 : 0, 0) == ZIP_OK;
    ok &= zipWriteInFileInZip(zip, member.data.data(), static_cast<unsigned>(member.data.size())) == ZIP_OK;
    ok &=
      (raw ? zipCloseFileInZipRaw64(zip, member.data.size(), *member.stored_crc) : zipCloseFileInZip(zip)) == ZIP_OK;
  }
  return (zipClose(zip, nullptr) == ZIP_OK) && ok;
}

bool Write7z(const std::string& path, const std::vector<Member>& members, const char* compression)
{
  archive* writer = archive_write_new();
  bool ok = archive_write_set_format_7zip(writer) == ARCHIVE_OK &&
            archive_write_set_format_option(writer, "7zip", "compression", compression) == ARCHIVE_OK &&
            archive_write_open_filename(writer, path.c_str()) == ARCHIVE_OK;
  for (const Member& member : members)
  {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(member.data.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    // After a failure nothing more is written, but the entry is still freed below.
    ok =
      ok && archive_write_header(writer, entry) == ARCHIVE_OK &&
      archive_write_data(writer, member.data.data(), member.data.size()) == static_cast<la_ssize_t>(member.data.size());
    archive_entry_free(entry);
  }
  // Closing writes the 7z header, so its result counts too.
  ok &= archive_write_close(writer) == ARCHIVE_OK;
  archive_write_free(writer);
  return ok;
}

} // namespace ArcadeTest
