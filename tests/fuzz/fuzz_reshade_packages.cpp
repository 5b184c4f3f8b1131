// The effect-package manager's file work over random packages: the input places the user's own
// files in and beside the ReShade folders, then installs, updates, lists, checks and removes up to
// four packages whose archives it spells out (member names from a table of awkward parts, or raw
// bytes). After every step the user's files must be exactly as placed, no manifest may name one of
// them, every manifest must read back unchanged after it is written again, and a removed package
// leaves none of its files. With VORLAX_FUZZ_SEED_DIR set, the programs of a few known cases are
// written there first.
#include "qt/reshadepackageinstaller.h"

#include "support/temp_dir.h"

#include "core/emu_folders.h"

#include "common/file_system.h"
#include "common/log.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace ReShadePackages;
namespace fs = std::filesystem;

// Parts of member and user file names: folders a package uses, letter cases, dots, spaces and bytes
// that the manifest or the path rules treat apart.
constexpr std::array<std::string_view, 24> PARTS = {
  "Shaders", "Textures", "shaders", "Pack",    "Sub",   "a.fx",  "A.fx", "b.fx",     "t.png",   "T.png",  "inc.fxh", "x.txt",
  ".",       "..",       "",        " ",       "a.fx ", " a.fx", "t.png ", "c:d.fx", "a\tb.fx", "e\rf.fx", "./",  "\\"};
constexpr std::array<std::string_view, 4> NAMES = {"Fancy FX", "Fancy-FX", "fancy fx", " Other "};
constexpr std::array<std::string_view, 3> URLS = {"https://example.invalid/a.zip", "https://example.invalid/b.zip",
                                                  "HTTPS://EXAMPLE.INVALID/A.ZIP"};
constexpr std::array<std::string_view, 3> SECTIONS = {"", "Pack", "pack"};
constexpr std::array<std::string_view, 6> INSTALL_PATHS = {
  "", ".\\Collection\\Shaders\\Pack", ".\\Collection\\Shaders", ".\\SomeFolder", "Shaders\\\\Sub\\", "..\\Shaders\\x"};
constexpr std::array<std::string_view, 6> EFFECTS = {"a.fx", "A.fx", "b.fx", " a.fx", "c:d.fx", "missing.fx"};
// Where a user file goes, relative to the shaders folder; the last places it outside that folder.
constexpr std::array<std::string_view, 6> USER_FOLDERS = {"reshade/Shaders/", "reshade/Textures/", "reshade/",
                                                          "reshade/.packages/", "", "../"};

// An operation byte: the low two bits the operation, the high four the package.
enum Operation : u8
{
  INSTALL,
  REMOVE,
  LIST,
  PREFLIGHT,
  OPERATION_COUNT
};
// An install with this bit takes the package as it stands (after a preflight, say) instead of a new one.
constexpr u8 INSTALL_AGAIN = 0x08;

constexpr u32 PACKAGE_COUNT = 4;
constexpr u32 MOST_USER_FILES = 8;
constexpr u32 MOST_MEMBERS = 8;
constexpr u32 MOST_PARTS = 5;
constexpr u32 MOST_OPERATIONS = 12;
constexpr u32 LONGEST_RUN = 8192;
// A member byte with this bit stores a wrong checksum.
constexpr u8 BAD_CRC = 0x80;

// The input read front to back; bytes past its end read as zero.
class Reader
{
public:
  explicit Reader(std::span<const u8> data) : m_data(data) {}
  bool AtEnd() const { return m_pos >= m_data.size(); }
  u8 Byte() { return AtEnd() ? 0 : m_data[m_pos++]; }
  template<size_t N>
  std::string_view Pick(const std::array<std::string_view, N>& table)
  {
    return table[Byte() % N];
  }
  std::vector<std::string> List(std::span<const std::string_view> table)
  {
    std::vector<std::string> list;
    for (u8 mask = Byte(), i = 0; i < table.size() && i < 8; i++)
    {
      if (mask & (1u << i))
        list.emplace_back(table[i]);
    }
    return list;
  }
  // A path of parts, each from the table or (high bit set) up to 31 raw bytes, joined by "/" or
  // (bit 6 of the count byte) "\". A raw part with bit 6 set starts with a run of one byte: a 16-bit
  // count (at most LONGEST_RUN) and the byte come before its raw bytes, so names reach past the scan's
  // 4096-byte name buffer.
  std::string Path()
  {
    const u8 head = Byte();
    const char separator = (head & 0x40) ? '\\' : '/';
    std::string path;
    for (u32 i = 0, count = 1 + head % MOST_PARTS; i < count; i++)
    {
      if (i > 0)
        path.push_back(separator);
      const u8 part = Byte();
      if (part & 0x80)
      {
        if (part & 0x40)
        {
          const u32 run = std::min<u32>(Byte() | (Byte() << 8), LONGEST_RUN);
          path.append(run, static_cast<char>(Byte()));
        }
        for (u32 j = 0; j < (part & 0x1Fu); j++)
          path.push_back(static_cast<char>(Byte()));
      }
      else
      {
        path.append(PARTS[part % PARTS.size()]);
      }
    }
    return path;
  }

private:
  std::span<const u8> m_data;
  size_t m_pos = 0;
};

struct Member
{
  std::string name;
  std::string data;
  bool bad_crc;
};

void Put16(std::string* out, u32 value)
{
  out->push_back(static_cast<char>(value));
  out->push_back(static_cast<char>(value >> 8));
}

void Put32(std::string* out, u32 value)
{
  Put16(out, value);
  Put16(out, value >> 16);
}

// A zip archive of stored members.
std::vector<u8> MakeZip(const std::vector<Member>& members)
{
  std::string file, directory;
  for (const Member& member : members)
  {
    u32 crc = static_cast<u32>(crc32(0, reinterpret_cast<const Bytef*>(member.data.data()),
                                     static_cast<uInt>(member.data.size())));
    crc ^= member.bad_crc ? 0x5A5A5A5Au : 0u;
    const u32 offset = static_cast<u32>(file.size());
    const auto common = [&](std::string* out) {
      Put16(out, 20);
      Put16(out, 0);
      Put16(out, 0); // stored
      Put32(out, 0);
      Put32(out, crc);
      Put32(out, static_cast<u32>(member.data.size()));
      Put32(out, static_cast<u32>(member.data.size()));
      Put16(out, static_cast<u32>(member.name.size()));
      Put16(out, 0);
    };
    Put32(&file, 0x04034B50);
    common(&file);
    file += member.name;
    file += member.data;

    Put32(&directory, 0x02014B50);
    Put16(&directory, 20);
    common(&directory);
    Put16(&directory, 0);
    Put16(&directory, 0);
    Put16(&directory, 0);
    Put32(&directory, 0);
    Put32(&directory, offset);
    directory += member.name;
  }
  const u32 directory_offset = static_cast<u32>(file.size());
  file += directory;
  Put32(&file, 0x06054B50);
  Put16(&file, 0);
  Put16(&file, 0);
  Put16(&file, static_cast<u32>(members.size()));
  Put16(&file, static_cast<u32>(members.size()));
  Put32(&file, static_cast<u32>(directory.size()));
  Put32(&file, directory_offset);
  Put16(&file, 0);
  return std::vector<u8>(file.begin(), file.end());
}

std::optional<std::string> ReadFile(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folders of one input: the temporary root holds "shaders" (the shaders folder) and the files
// placed beside it.
struct Folders
{
  fs::path root;
  fs::path shaders;
  fs::path reshade;
};

// The user's files by their path relative to the root, in the lexical form, with their contents.
using UserFiles = std::map<std::string, std::string>;

// A user file's contents, or for a link "->" and its target.
std::optional<std::string> ReadUserEntry(const fs::path& path)
{
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(path, error)))
  {
    const fs::path target = fs::read_symlink(path, error);
    return error ? std::nullopt : std::optional<std::string>("->" + target.string());
  }
  return ReadFile(path);
}

// A content byte with this bit places a link to a file that does not exist instead of a file.
constexpr u8 DANGLING_LINK = 0x80;

// Places a user file (or a dangling link) unless its path climbs out of the root, lies in a folder the
// manager owns for its own use, or clashes with one placed before.
void PlaceUserFile(const Folders& folders, std::string_view folder, const std::string& name, u8 content,
                   UserFiles* users)
{
  const fs::path relative = (fs::path("shaders") / std::string(folder) / name).lexically_normal();
  const std::string text = relative.generic_string();
  if (text.empty() || text.starts_with("..") || relative.filename().empty() || name.find('\0') != std::string::npos ||
      text.find(".packages/.staging-") != std::string::npos || text.find(".packages/.compat-") != std::string::npos)
  {
    return;
  }
  std::error_code error;
  const fs::path path = folders.root / relative;
  fs::create_directories(path.parent_path(), error);
  if (error || fs::exists(fs::symlink_status(path, error)))
    return;
  if (content & DANGLING_LINK)
    fs::create_symlink(folders.root / "missing" / name, path, error);
  else
    std::ofstream(path, std::ios::binary) << std::string(1 + (content & 15), static_cast<char>('A' + (content & 15)));
  if (const std::optional<std::string> written = ReadUserEntry(path); written && !error)
    users->emplace(text, *written);
}

void CheckUserFiles(const Folders& folders, const UserFiles& users)
{
  for (const auto& [relative, content] : users)
  {
    const std::optional<std::string> now = ReadUserEntry(folders.root / relative);
    if (!now || *now != content)
      std::abort(); // a file the packages did not install was replaced or deleted
  }
}

// A manifest file path as the root-relative lexical form of the file it names.
std::string UserPathOf(const std::string& manifest_file)
{
  return (fs::path("shaders/reshade") / manifest_file).lexically_normal().generic_string();
}

bool SameRecord(const InstalledPackage& a, const InstalledPackage& b)
{
  return a.package_name == b.package_name && a.download_url == b.download_url &&
         a.repository_url == b.repository_url && a.files == b.files && a.selected_effects == b.selected_effects;
}

// Every manifest: names no user file, and reads back unchanged once written again.
void CheckManifests(const std::vector<InstalledPackage>& installed, const UserFiles& users)
{
  for (const InstalledPackage& manifest : installed)
  {
    for (const std::string& file : manifest.files)
    {
      if (!IsManifestFilePath(file) || users.count(UserPathOf(file)) != 0)
        std::abort();
    }
    InstalledPackage again;
    if (!ParseManifest(FormatManifest(manifest), &again) || !SameRecord(again, manifest))
      std::abort();
  }
}

struct Package
{
  PackageInfo info;
  std::vector<Member> members;
  std::vector<std::string> selected;
};

PackageInfo ReadPackageInfo(Reader& in)
{
  PackageInfo info;
  info.package_name = in.Pick(NAMES);
  info.download_url = in.Pick(URLS);
  info.section = in.Pick(SECTIONS);
  info.install_path = in.Pick(INSTALL_PATHS);
  info.texture_install_path = in.Pick(INSTALL_PATHS);
  info.repository_url = "https://example.invalid/page";
  info.effect_files = in.List(EFFECTS);
  info.deny_effect_files = in.List(EFFECTS);
  return info;
}

Package ReadPackage(Reader& in)
{
  Package package;
  package.info = ReadPackageInfo(in);
  package.selected = in.List(EFFECTS);
  for (u32 i = 0, count = in.Byte() % (MOST_MEMBERS + 1); i < count; i++)
  {
    std::string name = in.Path();
    const u8 content = in.Byte();
    package.members.push_back({std::move(name), std::string(1 + (content & 15), static_cast<char>('a' + (content & 7))),
                               (content & BAD_CRC) != 0});
  }
  return package;
}

void Install(const Package& package, const UserFiles& users)
{
  const std::vector<InstalledPackage> before = LoadInstalledPackages();
  std::string error;
  if (!InstallPackage(package.info, MakeZip(package.members), package.selected, before, &error))
  {
    if (error.empty())
      std::abort();
    return;
  }
  // The manifest found for the package now lists exactly the files it installed, each in place.
  const std::vector<InstalledPackage> after = LoadInstalledPackages();
  const int found = FindInstalledPackage(after, package.info);
  if (found < 0)
    std::abort();
  for (const std::string& file : after[static_cast<size_t>(found)].files)
  {
    if (users.count(UserPathOf(file)) != 0 || !FileSystem::FileExists((GetReShadeFolder() + "/" + file).c_str()))
      std::abort();
  }
}

void Remove(const PackageInfo& info)
{
  const std::vector<InstalledPackage> installed = LoadInstalledPackages();
  const int found = FindInstalledPackage(installed, info);
  if (found < 0)
    return;
  const InstalledPackage& manifest = installed[static_cast<size_t>(found)];
  std::string error;
  if (!RemovePackage(manifest, &error))
  {
    if (error.empty())
      std::abort();
    return;
  }
  if (FileSystem::FileExists(manifest.manifest_path.c_str()))
    std::abort();
  for (const std::string& file : manifest.files)
  {
    if (FileSystem::FileExists((GetReShadeFolder() + "/" + file).c_str()))
      std::abort();
  }
}

void List(const std::vector<Package>& packages)
{
  std::string catalog;
  for (const Package& package : packages)
  {
    catalog += "[" + package.info.section + "]\nPackageName=" + package.info.package_name +
               "\nDownloadUrl=" + package.info.download_url + "\n";
  }
  std::vector<PackageInfo> list = ParseCatalog(catalog);
  MergeInstalledPackages(&list, LoadInstalledPackages());
  SortPackages(&list);
}

void Preflight(Package& package)
{
  const EffectLoader loader = [](const std::string& name, const std::string& path, const std::string&, Error*) {
    return FileSystem::FileExists(path.c_str()) && name.size() % 2 == 0;
  };
  std::string error;
  CheckPackageCompatibility(&package.info, MakeZip(package.members), loader, &error);
  // The staging folder goes whatever the outcome.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(GetPackagesFolder(), ec))
  {
    if (entry.path().filename().string().starts_with(".compat-"))
      std::abort();
  }
}

void Run(std::span<const u8> data)
{
  static const auto temp = std::make_unique<TestSupport::TempDir>();
  Folders folders;
  folders.root = fs::path(temp->Path()) / "root";
  folders.shaders = folders.root / "shaders";
  folders.reshade = folders.shaders / "reshade";
  std::error_code error;
  fs::remove_all(folders.root, error);
  fs::create_directories(folders.shaders, error);
  EmuFolders::Shaders = folders.shaders.string();

  Reader in(data);
  UserFiles users;
  for (u32 i = 0, count = in.Byte() % (MOST_USER_FILES + 1); i < count; i++)
  {
    const std::string_view folder = in.Pick(USER_FOLDERS);
    const std::string name = in.Path();
    PlaceUserFile(folders, folder, name, in.Byte(), &users);
  }

  std::vector<Package> packages(PACKAGE_COUNT);
  for (u32 step = 0; step < MOST_OPERATIONS && !in.AtEnd(); step++)
  {
    const u8 op = in.Byte();
    Package& package = packages[(op >> 4) % PACKAGE_COUNT];
    switch (op % OPERATION_COUNT)
    {
      case INSTALL:
        if (!(op & INSTALL_AGAIN))
          package = ReadPackage(in);
        Install(package, users);
        break;
      case REMOVE:
        Remove(package.info);
        break;
      case LIST:
        List(packages);
        break;
      case PREFLIGHT:
        package = ReadPackage(in);
        Preflight(package);
        break;
    }
    CheckUserFiles(folders, users);
    CheckManifests(LoadInstalledPackages(), users);
  }
}

// Seeds: programs in the reader's own spelling.
struct Writer
{
  std::vector<u8> bytes;
  Writer& Byte(u32 value)
  {
    bytes.push_back(static_cast<u8>(value));
    return *this;
  }
  // A path of parts of the table.
  Writer& Path(std::initializer_list<u8> parts, bool backslash = false)
  {
    Byte(static_cast<u32>(parts.size() - 1) | (backslash ? 0x40u : 0u));
    for (const u8 part : parts)
      Byte(part);
    return *this;
  }
  // Package `index` 0..3 with name, address, section and install paths from the tables, no effect
  // lists, then its members (each a path and a content byte).
  Writer& Install(u8 index, u8 name, u8 url, std::initializer_list<std::pair<std::initializer_list<u8>, u8>> members)
  {
    Byte(INSTALL | (index << 4)).Byte(name).Byte(url).Byte(1).Byte(0).Byte(0).Byte(0).Byte(0).Byte(0);
    Byte(static_cast<u32>(members.size()));
    for (const auto& [path, content] : members)
      Path(path).Byte(content);
    return *this;
  }
};

// Indexes of PARTS.
enum : u8
{
  SHADERS,
  TEXTURES,
  LOWER_SHADERS,
  PACK,
  SUB,
  A_FX,
  UPPER_A_FX,
  B_FX,
  T_PNG,
  UPPER_T_PNG,
  INC_FXH,
  X_TXT,
  DOT,
  DOT_DOT,
  EMPTY,
  SPACE,
  A_FX_SPACE,
  SPACE_A_FX,
  T_PNG_SPACE,
};

void WriteSeeds(const std::string& folder)
{
  std::vector<std::pair<std::string, Writer>> seeds;
  // The member whose name ends in a space beside the user's file of the name without it.
  Writer trailing;
  trailing.Byte(1).Byte(1).Path({T_PNG}).Byte(3);
  trailing.Install(0, 0, 0, {{{PACK, SHADERS, A_FX}, 1}, {{PACK, TEXTURES, T_PNG_SPACE}, 2}});
  trailing.Byte(REMOVE);
  seeds.emplace_back("trailing_space", trailing);

  // An update that drops a file and changes a name's letter case, beside the user's file of that case.
  Writer update;
  update.Byte(1).Byte(0).Path({A_FX}).Byte(5);
  update.Install(0, 0, 0, {{{SHADERS, UPPER_A_FX}, 1}, {{SHADERS, INC_FXH}, 2}});
  update.Install(0, 0, 0, {{{SHADERS, A_FX}, 3}});
  update.Byte(LIST).Byte(REMOVE);
  seeds.emplace_back("update_case", update);

  // Two packages whose names make one slug, beside a file of the user's that has the manifest's name,
  // then the first removed.
  Writer slug;
  const std::string_view stray = "fancy-fx-pack.manifest";
  slug.Byte(1).Byte(3).Byte(0).Byte(0x80 | static_cast<u32>(stray.size()));
  for (const char ch : stray)
    slug.Byte(static_cast<u8>(ch));
  slug.Byte(0);
  slug.Install(0, 0, 0, {{{SHADERS, A_FX}, 1}});
  slug.Install(1, 1, 1, {{{SHADERS, B_FX}, 2}, {{TEXTURES, T_PNG}, 3}});
  slug.Byte(REMOVE).Byte(LIST);
  seeds.emplace_back("same_slug", slug);

  // Folder parts, a dot part and backslashes; a preflight, then the install.
  Writer dots;
  dots.Byte(0);
  dots.Byte(PREFLIGHT).Byte(0).Byte(0).Byte(0).Byte(1).Byte(1).Byte(0).Byte(0).Byte(0).Byte(2);
  dots.Path({DOT, SHADERS, SUB, A_FX}, true).Byte(1).Path({SHADERS, EMPTY, INC_FXH}).Byte(2);
  dots.Install(2, 2, 2, {{{DOT, SHADERS, SUB, A_FX}, 1}, {{SHADERS, DOT_DOT, X_TXT}, 2}});
  seeds.emplace_back("dots", dots);

  FileSystem::CreateDirectory(folder.c_str(), true, nullptr);
  for (const auto& [name, writer] : seeds)
    FileSystem::WriteBinaryFile((folder + "/" + name).c_str(), writer.bytes.data(), writer.bytes.size(), nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  Log::SetLogLevel(LOGLEVEL::None);
  if (const char* folder = std::getenv("VORLAX_FUZZ_SEED_DIR"); folder && *folder)
    WriteSeeds(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Run(std::span<const u8>(data, size));
  return 0;
}
