// The yardstick the lock-taking benchmarks compare against: one uncontended mutex lock and unlock.
#pragma once

#include <benchmark/benchmark.h>

#include <mutex>

inline void BM_MutexLockUnlock(benchmark::State& state)
{
  std::mutex mutex;
  for (auto _ : state)
  {
    mutex.lock();
    benchmark::ClobberMemory();
    mutex.unlock();
  }
}
BENCHMARK(BM_MutexLockUnlock);
