#include "common/log.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

LOG_CHANNEL(Bench);

namespace {

int s_formatted_arguments = 0;

int CountedArgument(int value)
{
  s_formatted_arguments++;
  return value;
}

} // namespace

// A statement above the maximum level: one compare, no argument evaluated, nothing formatted.
static void BM_DisabledLogStatement(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::Info);
  s_formatted_arguments = 0;
  int value = 0;
  for (auto _ : state)
  {
    DEV_LOG("value {} {}", CountedArgument(value), std::string("never built"));
    benchmark::DoNotOptimize(++value);
  }
  if (s_formatted_arguments != 0)
    state.SkipWithError("a disabled statement evaluated its arguments");
  Log::SetLogLevel(LOGLEVEL::Trace);
}
BENCHMARK(BM_DisabledLogStatement);

// An enabled statement written through the file sink, one write a line.
static void BM_FileSinkLine(benchmark::State& state)
{
  char path[] = "/tmp/vorlax-log-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0)
  {
    state.SkipWithError("mkstemp failed");
    return;
  }
  close(fd);

  Log::SetLogLevel(LOGLEVEL::Dev);
  Log::SetFileOutputParams(true, path);
  int value = 0;
  for (auto _ : state)
    DEV_LOG("Frame {} took {:.2f} ms", value++, 16.6);
  Log::SetFileOutputParams(false, nullptr);
  Log::SetLogLevel(LOGLEVEL::Trace);
  std::remove(path);
}
BENCHMARK(BM_FileSinkLine);

BENCHMARK_MAIN();
