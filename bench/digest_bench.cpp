// SHA-1 and MD5 throughput, printed beside the throughput of the system's
// sha1sum/md5sum on the same data as a ratio (ours / theirs).
#include "common/md5_digest.h"
#include "common/sha1_digest.h"
#include "common/timer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t DATA_SIZE = 64 * 1024 * 1024;

const std::vector<u8>& TestData()
{
  static const std::vector<u8> data = [] {
    std::vector<u8> bytes(DATA_SIZE);
    // The fixed seed gives the same bytes on every run, so figures from different runs compare
    // like with like.
    u32 x = 12345;
    for (u8& b : bytes)
    {
      x = x * 1103515245u + 12345u;
      // Bits 16 to 23 are taken because the low bits of a generator modulo 2^32 repeat after very
      // short periods.
      b = static_cast<u8>(x >> 16);
    }
    return bytes;
  }();
  return data;
}

// The same bytes in a file, so the system tool reads them from the page cache.
const std::string& TestDataFile()
{
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    // mkstemp overwrites the six X's in place, so `name` must be a writable buffer and afterwards
    // holds the real path. An empty TMPDIR counts as unset.
    std::string name = std::string((tmp && *tmp) ? tmp : "/tmp") + "/vorlax-digest-bench-XXXXXX";
    const int fd = mkstemp(name.data());
    const std::vector<u8>& data = TestData();
    size_t done = 0;
    while (fd >= 0 && done < data.size())
    {
      // write may accept fewer bytes than asked, so each pass resumes at `done`.
      const ssize_t n = write(fd, data.data() + done, data.size() - done);
      if (n <= 0)
        break;
      done += static_cast<size_t>(n);
    }
    if (fd >= 0)
      close(fd);
    std::atexit([] { unlink(TestDataFile().c_str()); });
    return name;
  }();
  return path;
}

// Best of three runs of the tool, in MB/s; 0 when it cannot run.
double SystemToolMBps(const char* tool)
{
  double best_seconds = 0.0;
  for (int run = 0; run < 3; run++)
  {
    const Timer timer;
    const pid_t pid = fork();
    if (pid == 0)
    {
      if (!std::freopen("/dev/null", "w", stdout))
        _exit(127);
      execlp(tool, tool, TestDataFile().c_str(), static_cast<char*>(nullptr));
      // Reached only when execlp fails. _exit skips the exit handlers and stdio buffers inherited
      // from the parent, and 127 makes the parent return 0.
      _exit(127);
    }
    int status = 0;
    // The pid is tested first because waitpid(-1) would wait for any child.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return 0.0;
    const double seconds = timer.GetTimeSeconds();
    // best_seconds starts at 0, which no run could beat, so the first run is taken
    // unconditionally.
    if (run == 0 || seconds < best_seconds)
      best_seconds = seconds;
  }
  // Megabytes are decimal: 67,108,864 bytes in 0.1 s give about 671 MB/s.
  return static_cast<double>(DATA_SIZE) / 1e6 / best_seconds;
}

template<typename HashFunction>
void RunDigest(benchmark::State& state, const char* tool, HashFunction hash)
{
  // Fetched before the timer starts, so generating the data is not counted.
  const std::vector<u8>& data = TestData();
  const Timer timer;
  for (auto _ : state)
    benchmark::DoNotOptimize(hash(data));
  const double seconds = timer.GetTimeSeconds();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));

  const double ours = static_cast<double>(data.size()) * static_cast<double>(state.iterations()) / 1e6 / seconds;
  const double theirs = SystemToolMBps(tool);
  state.counters["MBps"] = ours;
  state.counters[std::string(tool) + "_MBps"] = theirs;
  // A tool that could not run reports 0, which must not become the divisor.
  state.counters["ratio"] = (theirs > 0.0) ? (ours / theirs) : 0.0;
}

void SHA1(benchmark::State& state)
{
  RunDigest(state, "sha1sum", [](const std::vector<u8>& data) { return SHA1Digest::GetDigestOfSpan(data); });
}

void MD5(benchmark::State& state)
{
  RunDigest(state, "md5sum", [](const std::vector<u8>& data) { return MD5Digest::HashBytes(data); });
}

} // namespace

// The library may call the function repeatedly with growing iteration counts to reach one second,
// and each call times the tool again.
BENCHMARK(SHA1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(MD5)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_MAIN();
