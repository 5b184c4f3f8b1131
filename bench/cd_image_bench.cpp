// Sequential raw sector reads from each disc image format. The rate counter is the multiple of
// 150 sectors per second (a double-speed drive); the target for bin and CHD is 100.
#include "core/cdrom/cd_image.h"
#include "util/cd_sector.h"

#include "common/error.h"
#include "support/chd_writer.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Builds one synthetic disc of 4000 sectors and writes it out as bin, three CHDs with one codec
// each, ECM and PBP, so that the formats are compared on the same user data. The files are made
// once, on the first use of the shared fixtures, and their paths are kept for the later
// benchmarks. Each benchmark passes its path to one common read loop, which opens the image
// untimed and then reads raw sectors in order, going back to the start at the end of the disc.
constexpr u32 SECTORS = 4000;
constexpr u32 READS = 20000;

// Mode 1 sectors with their EDC/ECC, data that compresses about as well as a game's.
std::vector<u8> MakeSectors(u32 stride)
{
  std::vector<u8> data(static_cast<size_t>(SECTORS) * stride, 0);
  for (u32 i = 0; i < SECTORS; i++)
  {
    u8* sector = &data[static_cast<size_t>(i) * stride];
    // In every 64 bytes of user data the first 40 repeat one value and the other 24 change from
    // byte to byte. In sector 0, bytes 0 to 39 are 0 and byte 40 is 280 & 0xFF = 24.
    for (u32 j = 0; j < 2048; j++)
      sector[16 + j] = static_cast<u8>((j % 64 < 40) ? (i + j / 64) : (j * 7 + i));
    // This must follow the fill, because the error codes are computed over the user data. Sector
    // numbers start at 150, which is two seconds at 75 sectors a second.
    CDSector::BuildMode1Sector(sector, 150 + i);
  }
  return data;
}

void WriteFile(const std::string& path, const std::vector<u8>& data)
{
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  std::fwrite(data.data(), 1, data.size(), fp);
  std::fclose(fp);
}

struct Fixtures
{
  TestSupport::TempDir dir;
  std::string bin, cdlz, cdzl, cdfl, ecm, pbp;

  Fixtures()
  {
    const std::vector<u8> raw = MakeSectors(2352);
    bin = dir.File("disc.bin");
    WriteFile(bin, raw);

    // The CHD frames are 2352 bytes of sector plus 96 bytes of subcode, which stay zero here.
    const std::vector<u8> frames = MakeSectors(2448);
    const std::vector<TestSupport::ChdMetadata> metadata = {TestSupport::ChdMetadata::Text(
      TestSupport::ChdTag("CHT2"), TestSupport::ChdTrackText(1, {"MODE1_RAW", "NONE", SECTORS}))};
    const auto chd = [&](const char* name, u32 codec) {
      TestSupport::ChdOptions options;
      // Only the first codec slot is filled, so each CHD measures a single decompressor.
      options.codecs = {codec, 0, 0, 0};
      options.self_hunks = false;
      const std::string path = dir.File(name);
      WriteFile(path, TestSupport::WriteChd(options, frames, metadata).file);
      return path;
    };
    cdlz = chd("cdlz.chd", TestSupport::ChdTag("cdlz"));
    cdzl = chd("cdzl.chd", TestSupport::ChdTag("cdzl"));
    cdfl = chd("cdfl.chd", TestSupport::ChdTag("cdfl"));

    // ECM: one chunk of mode 1 sectors (address and user data only).
    std::vector<u8> ecm_file = {'E', 'C', 'M', 0};
    // The chunk header stores the count less one: 2 bits of type, 5 bits of count, then 7 bits per
    // byte, with bit 7 meaning that more follows. For 4000 sectors n is 3999, so the first byte is
    // 0xFD, n becomes 124, the loop does not run and the last byte is 0x7C.
    u32 n = SECTORS - 1;
    ecm_file.push_back(static_cast<u8>(1 | ((n & 0x1F) << 2) | 0x80));
    for (n >>= 5; n >= 0x80; n >>= 7)
      ecm_file.push_back(static_cast<u8>((n & 0x7F) | 0x80));
    ecm_file.push_back(static_cast<u8>(n));
    for (u32 i = 0; i < SECTORS; i++)
    {
      const u8* sector = &raw[static_cast<size_t>(i) * 2352];
      // Bytes 12 to 14 are the address and 16 to 2063 the user data, 2051 bytes per sector. The
      // mode byte at 15 is left out because the chunk type implies it.
      ecm_file.insert(ecm_file.end(), sector + 12, sector + 15);
      ecm_file.insert(ecm_file.end(), sector + 16, sector + 2064);
    }
    // The first five bytes are a chunk header whose count field is 0xFFFFFFFF, the end mark. The
    // four zero bytes take the place of the checksum.
    ecm_file.insert(ecm_file.end(), {0xFC, 0xFF, 0xFF, 0xFF, 0x3F, 0, 0, 0, 0});
    ecm = dir.File("disc.ecm");
    WriteFile(ecm, ecm_file);

    pbp = dir.File("disc.pbp");
    WriteFile(pbp, BuildPbp(raw));
  }

  // Stores the value low byte first over bytes that already exist; the vector is not grown, so it
  // must hold at + 4 bytes.
  static void Put32(std::vector<u8>& out, size_t at, u32 value)
  {
    for (u32 i = 0; i < 4; i++)
      out[at + i] = static_cast<u8>(value >> (8 * i));
  }

  // A single-disc PBP with one data track; every block deflated.
  static std::vector<u8> BuildPbp(const std::vector<u8>& raw)
  {
    std::vector<u8> file(0x1000, 0);
    Put32(file, 8, 40);
    Put32(file, 36, 0x1000);
    // Parameter table: BOOTABLE = 1, CATEGORY = "ME".
    const u32 sfo = 40;
    // The table has a 20-byte header and two 16-byte entries, so the keys start at 52. The two
    // names with their terminators take 18 bytes, which puts the values at 70.
    Put32(file, sfo + 8, 20 + 32);
    Put32(file, sfo + 12, 20 + 32 + 18);
    Put32(file, sfo + 16, 2);
    file[sfo + 20 + 2] = 0x04;
    file[sfo + 20 + 3] = 0x04;
    Put32(file, sfo + 20 + 4, 4);
    // The second key starts at 9, after the eight letters of the first and its terminator. Its
    // value starts at 4, after the first entry's integer.
    file[sfo + 36 + 0] = 9;
    file[sfo + 36 + 2] = 0x04;
    file[sfo + 36 + 3] = 0x02;
    Put32(file, sfo + 36 + 4, 3);
    Put32(file, sfo + 36 + 12, 4);
    std::memcpy(&file[sfo + 52], "BOOTABLE\0CATEGORY\0", 18);
    Put32(file, sfo + 70, 1);
    std::memcpy(&file[sfo + 74], "ME", 3);

    // The header area and the 32256 index entries of 32 bytes come to exactly 0x100000 bytes, and
    // the compressed blocks are appended behind them.
    std::vector<u8> disc(0x4000 + 32256 * 32, 0);
    std::memcpy(disc.data(), "PSISOIMG0000", 12);
    // A nonzero byte7 replaces the minute: entries 0xA0 and 0xA1 carry a track number there, while
    // the others carry a BCD time.
    const auto toc = [&disc](u32 entry, u8 point, u32 byte7, u32 lba) {
      u8* e = &disc[0x800 + entry * 10];
      e[0] = 0x41;
      e[2] = point;
      const CDImage::Position p = CDImage::Position::FromLBA(lba);
      e[7] = byte7 ? static_cast<u8>(byte7) : CDImage::BinaryToBCD(p.minute);
      e[8] = CDImage::BinaryToBCD(p.second);
      e[9] = CDImage::BinaryToBCD(p.frame);
    };
    toc(0, 0xA0, 1, 0);
    toc(1, 0xA1, 1, 0);
    toc(2, 0xA2, 0, SECTORS);
    toc(3, 0x01, 0, 150);
    // This has to be stored before any block is appended, while the size is still the offset of
    // the first block, 0x100000.
    Put32(disc, 0xBFC, static_cast<u32>(disc.size()));
    u32 relative = 0;
    for (u32 block = 0; block * 16 < SECTORS; block++)
    {
      std::vector<u8> plain(37632, 0);
      const size_t start = static_cast<size_t>(block) * 37632;
      // A block is 16 sectors of 2352 bytes, and 4000 sectors make 250 full blocks. The minimum
      // keeps the copy inside the source if SECTORS stops being a multiple of 16; the rest of the
      // block would then stay zero.
      std::memcpy(plain.data(), &raw[start], std::min<size_t>(37632, raw.size() - start));
      const std::vector<u8> stored = TestSupport::RawDeflate(plain);
      // Offsets count from the start of the block data, not of the file. The size field has 16
      // bits, so a deflated block must stay below 65536 bytes.
      Put32(disc, 0x4000 + block * 32, relative);
      disc[0x4000 + block * 32 + 4] = static_cast<u8>(stored.size());
      disc[0x4000 + block * 32 + 5] = static_cast<u8>(stored.size() >> 8);
      disc.insert(disc.end(), stored.begin(), stored.end());
      relative += static_cast<u32>(stored.size());
    }
    file.insert(file.end(), disc.begin(), disc.end());
    return file;
  }
};

// The static is built by the first caller. That happens before ReadSequential starts its timed
// loop, so building the files is not measured.
Fixtures& GetFixtures()
{
  static Fixtures fixtures;
  return fixtures;
}

void ReadSequential(benchmark::State& state, const std::string& path)
{
  Error error;
  std::unique_ptr<CDImage> image = CDImage::Open(path.c_str(), false, &error);
  if (!image)
  {
    state.SkipWithError(error.GetDescription().c_str());
    return;
  }
  std::array<u8, 2352> sector;
  for (auto _ : state)
  {
    for (u32 i = 0; i < READS; i++)
    {
      // Each iteration makes 20000 reads, five passes over the disc. The seek at i = 0, 4000, 8000
      // and so on keeps the reads from running past the last sector.
      if (i % SECTORS == 0)
        image->Seek(150);
      image->ReadRawSector(sector.data(), nullptr);
    }
    benchmark::DoNotOptimize(sector);
  }
  // One iteration equals 20000 / 150 = 133.3 seconds of double-speed reading, and the rate divides
  // the total by the elapsed time.
  state.counters["x150_sectors_per_s"] =
    benchmark::Counter(static_cast<double>(READS) * state.iterations() / 150.0, benchmark::Counter::kIsRate);
}

void BM_Bin(benchmark::State& state)
{
  ReadSequential(state, GetFixtures().bin);
}
void BM_CHD_cdlz(benchmark::State& state)
{
  ReadSequential(state, GetFixtures().cdlz);
}
void BM_CHD_cdzl(benchmark::State& state)
{
  ReadSequential(state, GetFixtures().cdzl);
}
void BM_CHD_cdfl(benchmark::State& state)
{
  ReadSequential(state, GetFixtures().cdfl);
}
void BM_ECM(benchmark::State& state)
{
  ReadSequential(state, GetFixtures().ecm);
}
void BM_PBP(benchmark::State& state)
{
  ReadSequential(state, GetFixtures().pbp);
}

BENCHMARK(BM_Bin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CHD_cdlz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CHD_cdzl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CHD_cdfl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ECM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PBP)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
