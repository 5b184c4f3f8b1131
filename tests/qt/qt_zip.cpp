/*
 * Builds an archive on disk with minizip and returns its bytes, or an empty array if it cannot be
 * read back.
 */
#include "qt_zip.h"

#include "common/file_system.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

QByteArray MakeZip(const TestSupport::TempDir& dir, const std::vector<std::pair<const char*, QByteArray>>& members,
                   bool stored)
{
  // Each call in the same folder overwrites this file; arrays returned earlier keep their bytes.
  const std::string path = dir.File("archive.zip");
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zf, nullptr);
  for (const auto& [name, contents] : members)
  {
    zip_fileinfo info = {};
    EXPECT_EQ(zipOpenNewFileInZip64(zf, name, &info, nullptr, 0, nullptr, 0, nullptr, stored ? 0 : Z_DEFLATED,
                                    stored ? 0 : Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK);
    EXPECT_EQ(zipWriteInFileInZip(zf, contents.data(), static_cast<unsigned>(contents.size())), ZIP_OK);
    zipCloseFileInZip(zf);
  }
  // Closing writes the central directory, so the file is complete only afterwards.
  zipClose(zf, nullptr);
  return QByteArray::fromStdString(FileSystem::ReadFileToString(path.c_str(), nullptr).value_or(std::string()));
}
