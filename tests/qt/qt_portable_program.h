// A portable copy of the program for the tests that start it with a database of their own.
#pragma once

#include "util/gpu_device.h"

#include "common/file_system.h"

#include <filesystem>
#include <string>
#include <system_error>

// A portable copy of the program in `folder`: a hard link to the binary (or a copy), its translations,
// a resources folder of links to the program's resources and "portable.txt", so that its data folder
// is `folder`. The database is read from the program's own resources folder only.
inline bool MakePortableProgram(const std::string& folder)
{
  namespace fs = std::filesystem;
  const fs::path program(VORLAX_QT_PATH);
  const fs::path target = fs::path(folder) / program.filename();
  std::error_code ec;
  fs::create_hard_link(program, target, ec);
  if (ec)
    fs::copy_file(program, target, ec);
  // The shader compiler's support module is installed beside the program.
  const fs::path shaderc_support = program.parent_path() / GPUDevice::SHADERC_SUPPORT_MODULE_NAME;
  if (!ec && fs::exists(shaderc_support))
    fs::create_symlink(shaderc_support, fs::path(folder) / shaderc_support.filename(), ec);
  if (!ec && fs::exists(program.parent_path() / "translations"))
    fs::create_directory_symlink(program.parent_path() / "translations", fs::path(folder) / "translations", ec);
  if (!ec)
    fs::create_directory(fs::path(folder) / "resources", ec);
  for (fs::directory_iterator it(program.parent_path() / "resources", ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
  {
    fs::create_symlink(it->path(), fs::path(folder) / "resources" / it->path().filename(), ec);
  }
  return !ec && FileSystem::WriteStringToFile((fs::path(folder) / "portable.txt").c_str(), "", nullptr);
}

// The program as a portable copy in "<folder>/app", made on the first call: a data folder of the test's
// own (two programs on one data folder are told of each other). Empty when the copy cannot be made.
inline std::string PortableProgramIn(const std::string& folder)
{
  const std::string app = folder + "/app";
  const std::string program = app + "/" + std::filesystem::path(VORLAX_QT_PATH).filename().string();
  if (FileSystem::FileExists(program.c_str()))
    return program;
  std::error_code ec;
  std::filesystem::create_directories(app, ec);
  return (!ec && MakePortableProgram(app)) ? program : std::string();
}
