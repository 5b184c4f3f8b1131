// Disc images: the first byte picks the format, the rest is the file that is opened: a cue sheet, a
// CHD (with a valid parent beside it), ECM, PBP, an MDS descriptor, a PPF patch, an M3U playlist or
// the ISO 9660 sectors of a data track. A PBP's block table alone is a megabyte, nearly all zeros, so
// a PBP input leaves out one run of zeros: two 32-bit little-endian words, where it goes and how long
// it is, come before the file, which is then read from memory rather than written out. An image that
// opens has sectors of every index read and every sub-image switched to; a data track's file system
// is walked. With VORLAX_FUZZ_SEED_DIR set, valid images of each format are written there first.
#include "core/cdrom/cd_image/disc_image_builders.h"

#include "core/cdrom/cd_image.h"
#include "core/cdrom/iso_reader.h"

#include "support/chd_writer.h"
#include "support/temp_dir.h"

#include "util/cd_sector.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using TestSupport::ChdCDTrack;
using TestSupport::ChdOptions;
using TestSupport::ChdTag;

enum Format : u8
{
  CUE,
  CHD,
  ECM,
  PBP,
  MDS,
  PPF,
  M3U,
  ISO,
  FORMAT_COUNT
};

// The file each format's input is written to; the folder holds the files they refer to.
constexpr std::array<const char*, FORMAT_COUNT> INPUT_NAMES = {"disc.cue", "disc.chd", "disc.ecm", "disc.pbp",
                                                               "disc.mds", "track.ppf", "list.m3u", "iso.bin"};

// The longest run of zeros a PBP input puts back: a block table and the padding around it.
constexpr u32 MOST_PBP_ZEROS = 2 * 1024 * 1024;
constexpr size_t PBP_HEADER_SIZE = 8;

u32 Get32(const u8* p)
{
  return p[0] | (p[1] << 8) | (p[2] << 16) | (u32{p[3]} << 24);
}

void Put32(std::vector<u8>* out, u32 value)
{
  for (u32 i = 0; i < 4; i++)
    out->push_back(static_cast<u8>(value >> (8 * i)));
}

// A PBP file as an input: its longest run of zeros left out.
std::vector<u8> CompactPbp(const std::vector<u8>& file)
{
  size_t best_start = 0, best_length = 0;
  for (size_t i = 0; i < file.size();)
  {
    if (file[i] != 0)
    {
      i++;
      continue;
    }
    const size_t start = i;
    while (i < file.size() && file[i] == 0)
      i++;
    if (i - start > best_length)
      best_start = start, best_length = i - start;
  }
  std::vector<u8> input;
  Put32(&input, static_cast<u32>(best_start));
  Put32(&input, static_cast<u32>(best_length));
  input.insert(input.end(), file.begin(), file.begin() + best_start);
  input.insert(input.end(), file.begin() + best_start + best_length, file.end());
  return input;
}

// The PBP file an input stands for; false when it is too short to say where its zeros go.
bool ExpandPbp(std::span<const u8> input, std::vector<u8>* file)
{
  if (input.size() < PBP_HEADER_SIZE)
    return false;
  const std::span<const u8> bytes = input.subspan(PBP_HEADER_SIZE);
  const size_t position = std::min<size_t>(Get32(input.data()), bytes.size());
  const size_t zeros = std::min(Get32(input.data() + 4), MOST_PBP_ZEROS);
  file->assign(bytes.begin(), bytes.begin() + position);
  file->resize(position + zeros, 0);
  file->insert(file->end(), bytes.begin() + position, bytes.end());
  return true;
}

const TestSupport::TempDir& Folder()
{
  static const auto folder = std::make_unique<TestSupport::TempDir>();
  return *folder;
}

void WriteFile(const std::string& path, const std::vector<u8>& bytes)
{
  FileSystem::WriteBinaryFile(path.c_str(), bytes.data(), bytes.size(), nullptr);
}

void WriteText(const std::string& path, const std::string& text)
{
  WriteFile(path, std::vector<u8>(text.begin(), text.end()));
}

TestSupport::ChdCDLayout ChdLayout()
{
  const std::vector<ChdCDTrack> tracks = {{"MODE1_RAW", "NONE", 12}, {"AUDIO", "RW_RAW", 8, 2, "V"}};
  return TestSupport::BuildChdCDLayout(tracks, [](u32 track, u32 frame, u8* out) {
    CDTest::FillTagged(out, track * 1000 + frame, 2448);
    if (track == 0)
      CDSector::BuildMode1Sector(out, 150 + frame);
  });
}

TestSupport::ChdImage ParentChd()
{
  const TestSupport::ChdCDLayout layout = ChdLayout();
  return TestSupport::WriteChd(ChdOptions{}, layout.data, layout.metadata);
}

// The files the inputs refer to: a raw track, its cue sheet, an MDS data file and the CHD parent.
void WriteReferencedFiles()
{
  const TestSupport::TempDir& folder = Folder();
  WriteFile(folder.File("track.bin"), CDTest::TaggedSectors(0, 40, 2352));
  WriteText(folder.File("track.cue"), "FILE \"track.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
  WriteFile(folder.File("disc.mdf"), CDTest::TaggedSectors(0, 300, 2352));
  WriteFile(folder.File("parent.chd"), ParentChd().file);
}

std::vector<u8> Seed(Format format, const std::vector<u8>& file)
{
  std::vector<u8> seed{format};
  seed.insert(seed.end(), file.begin(), file.end());
  return seed;
}

std::vector<u8> SeedText(Format format, const std::string& text)
{
  return Seed(format, std::vector<u8>(text.begin(), text.end()));
}

void WriteSeeds(const std::string& folder)
{
  std::vector<std::pair<std::string, std::vector<u8>>> seeds;
  seeds.emplace_back("cue", SeedText(CUE, "REM x\nFILE \"track.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
                                           "TRACK 02 AUDIO\nPREGAP 00:00:10\nINDEX 00 00:00:20\nINDEX 01 00:00:30\n"));

  const TestSupport::ChdCDLayout layout = ChdLayout();
  for (const u32 version : {3u, 4u, 5u})
  {
    ChdOptions options;
    options.version = version;
    options.codecs = {ChdTag("cdzl"), 0, 0, 0};
    seeds.emplace_back("chd_v" + std::to_string(version), Seed(CHD, TestSupport::WriteChd(options, layout.data,
                                                                                          layout.metadata).file));
  }
  ChdOptions raw_map;
  raw_map.compressed_map = false;
  seeds.emplace_back("chd_v5_raw_map", Seed(CHD, TestSupport::WriteChd(raw_map, layout.data, layout.metadata).file));
  const TestSupport::ChdImage parent = ParentChd();
  const TestSupport::ChdParent parent_ref{layout.data, parent.sha1};
  TestSupport::ChdCDLayout child = layout;
  child.data[3 * 2448 + 100] ^= 0xFF;
  ChdOptions child_options;
  child_options.parent = &parent_ref;
  seeds.emplace_back("chd_child", Seed(CHD, TestSupport::WriteChd(child_options, child.data, child.metadata).file));

  std::array<u8, 2352> mode1, mode2;
  CDTest::FillTagged(mode1.data(), 1, 2352);
  CDSector::BuildMode1Sector(mode1.data(), 150);
  CDTest::FillTagged(mode2.data(), 2, 2352);
  mode2[16] = mode2[20] = 1;
  mode2[18] = mode2[22] = CDSector::SUBMODE_DATA;
  CDSector::BuildMode2FormSector(mode2.data(), 151);
  CDTest::EcmWriter ecm;
  ecm.Mode1(mode1);
  ecm.Mode2(mode2, false);
  ecm.Raw(mode1.data(), 2352);
  seeds.emplace_back("ecm", Seed(ECM, ecm.Finish()));

  seeds.emplace_back("pbp",
                     Seed(PBP, CompactPbp(CDTest::BuildPbp(CDTest::GOOD_SFO, {CDTest::BuildPbpDisc(0, false)}, false))));

  CDTest::MdsTrack data_track{0xAA, 0, 1, CDImage::Position::FromLBA(150), 150, 100, 0};
  CDTest::MdsTrack audio_track{0xA9, 0, 2, CDImage::Position::FromLBA(300), 50, 100, 100 * 2352};
  seeds.emplace_back("mds", Seed(MDS, CDTest::BuildMds({data_track, audio_track}, 1, 2)));

  std::vector<u8> ppf = {'P', 'P', 'F', '3', '0', 0x02};
  ppf.resize(60, 0);
  for (const u64 offset : {100ull, 2352ull * 3 + 7, 2352ull * 39})
  {
    for (u32 i = 0; i < 8; i++)
      ppf.push_back(static_cast<u8>(offset >> (8 * i)));
    ppf.insert(ppf.end(), {3, 0xAA, 0xBB, 0xCC});
  }
  seeds.emplace_back("ppf", Seed(PPF, ppf));

  seeds.emplace_back("m3u", SeedText(M3U, "# discs\r\ntrack.cue\n  track.bin  \nmissing.chd\nlist.m3u\n"));
  seeds.emplace_back("iso", Seed(ISO, CDTest::LoopedIsoTree()));

  FileSystem::CreateDirectory(folder.c_str(), true, nullptr);
  for (const auto& [name, bytes] : seeds)
    WriteFile(folder + "/" + name, bytes);
}

// Sectors read an input: a few spread over each index, and at most a budget over the image and its
// sub-images; a cue sheet or playlist of many long indices would otherwise cost seconds an input.
constexpr u32 SECTORS_PER_INDEX = 16;
constexpr u32 MOST_SECTORS_READ = 512;
// Sub-images switched to: each switch opens the entry's image, and a playlist of hundreds of entries
// would cost milliseconds an input in opens alone; the parser still reads every entry.
constexpr u32 MOST_SUB_IMAGES = 64;

// The whole tree, a file at the top and a path through the looped tree's directories (which climbs
// back to the top); each lookup reads every sector of the directories it passes.
void WalkFileSystem(CDImage* image)
{
  IsoReader reader;
  if (!reader.Open(image, 1, nullptr))
    return;
  IsoReader::FileMap map;
  reader.WalkIntoFileMap(&map, "");
  std::vector<u8> data;
  for (const char* path : {"FILE.BIN", "DIR/SELF/ROOT/DIR"})
  {
    if (const auto entry = reader.LocateFile(path, nullptr))
      reader.ReadFile(*entry, &data, nullptr);
  }
}

void ReadImage(CDImage* image, Format format)
{
  if (!image)
    return;
  u32 budget = MOST_SECTORS_READ;
  CDTest::ReadEverySector(image, SECTORS_PER_INDEX, &budget);
  if (format == ISO)
    WalkFileSystem(image);
  for (u32 i = 0; i < std::min(image->GetSubImageCount(), MOST_SUB_IMAGES); i++)
  {
    if (image->SwitchSubImage(i, nullptr))
      CDTest::ReadEverySector(image, SECTORS_PER_INDEX, &budget);
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  Log::SetLogLevel(LOGLEVEL::None);
  WriteReferencedFiles();
  if (const char* folder = std::getenv("VORLAX_FUZZ_SEED_DIR"); folder && *folder)
    WriteSeeds(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || data[0] >= FORMAT_COUNT)
    return 0;

  const Format format = static_cast<Format>(data[0]);
  const TestSupport::TempDir& folder = Folder();
  static std::vector<u8> file;
  const std::span<const u8> bytes(data + 1, size - 1);
  if (format == PBP)
  {
    if (!ExpandPbp(bytes, &file))
      return 0;
  }
  else if (format == ISO)
  {
    file = CDTest::RawForm1Sectors(std::vector<u8>(bytes.begin(), bytes.end()));
  }
  else
  {
    file.assign(bytes.begin(), bytes.end());
  }

  const std::string input = folder.File(INPUT_NAMES[format]);
  if (format == PBP)
  {
    // Megabytes of mostly zeros: read where they are instead of written to a file first.
    if (std::FILE* fp = file.empty() ? nullptr : fmemopen(file.data(), file.size(), "rb"))
      ReadImage(CDImage::OpenPBPImage(fp, input.c_str(), nullptr).get(), format);
    return 0;
  }

  // Written in place: the next input overwrites it, so the temporary file and rename of a safe save
  // would only add to every input's cost.
  std::FILE* fp = FileSystem::OpenCFile(input.c_str(), "wb", nullptr);
  if (!fp)
    std::abort();
  const bool written = file.empty() || std::fwrite(file.data(), 1, file.size(), fp) == file.size();
  if (std::fclose(fp) != 0 || !written)
    std::abort();

  // A patch applies to the raw track it sits beside.
  const std::string opened = (format == PPF) ? folder.File("track.bin") : input;
  Error error;
  ReadImage(CDImage::Open(opened.c_str(), format == PPF, &error).get(), format);

  // The patch must not stay to patch the next input's track.
  if (format == PPF)
    FileSystem::DeleteFile(input.c_str(), nullptr);
  return 0;
}
