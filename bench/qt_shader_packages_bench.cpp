// Scanning a downloaded effect package and extracting every member from memory, against Debian's
// `unzip -t` testing the same 64 MiB archive (many small files and one large one), in the same run.
#include "core/arcade/archive_writer.h"

#include "qt/reshadepackageinstaller.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 4096 small files of 4096 bytes make 16 MiB, and the 48 MiB member brings the contents to 64 MiB.
// A change to one of the three sizes shifts the balance between per-member work and plain
// throughput.
constexpr size_t SMALL_FILES = 4096;
constexpr size_t SMALL_SIZE = 4096;
constexpr size_t LARGE_SIZE = 48 * 1024 * 1024;

// Members of bytes that deflate cannot shrink, so the archive is as large as its contents.
bool WriteArchive(const std::string& path)
{
  std::vector<ArcadeTest::Member> members;
  for (size_t i = 0; i < SMALL_FILES; i++)
  {
    // The files are spread over 16 folders of 256 each. The second argument of Bytes wraps at 256,
    // so File0 and File256 pass the same one.
    members.push_back({"Pack/Shaders/Include" + std::to_string(i % 16) + "/File" + std::to_string(i) + ".fxh",
                       ArcadeTest::Bytes(SMALL_SIZE, static_cast<u8>(i))});
  }
  members.push_back({"Pack/Textures/Large.dds", ArcadeTest::Bytes(LARGE_SIZE, 99)});
  members.push_back({"Pack/Shaders/Effect.fx", ArcadeTest::Bytes(SMALL_SIZE, 7)});
  return ArcadeTest::WriteZip(path, members);
}

// Every member read into memory; the bytes read.
u64 ScanAndExtract(const std::vector<u8>& data)
{
  ReShadePackages::ScannedArchive archive;
  std::string error;
  // A failed scan or a single failed member gives 0, not a partial sum.
  if (!ReShadePackages::ScanArchive(data, &archive, &error))
    return 0;
  static constexpr ReShadePackages::ExtractTexts texts = {"reopen", "extract", "crc"};
  u64 total = 0;
  for (const ReShadePackages::ArchiveMember& member : archive.members)
  {
    const std::optional<std::vector<u8>> bytes = ReShadePackages::ExtractMember(&archive, member, texts, &error);
    if (!bytes)
      return 0;
    total += bytes->size();
  }
  return total;
}

void BM_ScanAndExtractAgainstUnzip(benchmark::State& state)
{
  char path_template[] = "/tmp/vorlax-packages-bench-XXXXXX.zip";
  // mkstemps replaces the X's in place, so the template has to be a writable array. The 4 is the
  // length of the ".zip" suffix that it must leave alone.
  const int fd = mkstemps(path_template, 4);
  if (fd < 0)
  {
    state.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  const std::string path = path_template;
  if (!WriteArchive(path))
  {
    // mkstemps has already created the file, so this early exit has to delete it too.
    std::remove(path.c_str());
    state.SkipWithError("the archive could not be written");
    return;
  }
  std::ifstream in(path, std::ios::binary);
  // The archive is read once, ahead of the loop, so our time holds no file access, while unzip
  // opens the file on every pass.
  const std::vector<u8> data{std::istreambuf_iterator<char>(in), {}};
  const std::string command = "unzip -tqq '" + path + "' > /dev/null 2>&1";

  double ours = 0, theirs = 0;
  for (auto _ : state)
  {
    // Three readings split a pass in two: start to middle is ours, middle to end is unzip,
    // including the start of its shell and process.
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ScanAndExtract(data));
    const auto middle = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
      state.SkipWithError("unzip -t failed");
    const auto end = std::chrono::steady_clock::now();
    const double ours_s = std::chrono::duration<double>(middle - start).count();
    ours += ours_s;
    theirs += std::chrono::duration<double>(end - middle).count();
    // Only our share becomes the benchmark's time; unzip shows up in the counters alone.
    state.SetIterationTime(ours_s);
  }
  std::remove(path.c_str());
  state.counters["archive_MiB"] = static_cast<double>(data.size()) / (1024.0 * 1024.0);
  state.counters["unzip_t_ms"] = theirs * 1000.0 / static_cast<double>(state.iterations());
  // Both sums cover the same passes, so 300 ms against 200 ms gives 1.5 without dividing by the
  // iterations.
  state.counters["ratio"] = ours / theirs; // goal: at most 2
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_ScanAndExtractAgainstUnzip)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
