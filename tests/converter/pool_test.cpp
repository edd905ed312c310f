// The worker pool.
#include "pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace en4::converter {
namespace {

// Each job has its own atomic counter, as jobs may run on several threads at once. The counters
// are read right after runPool returns, so it must first wait for every job.
TEST(RunPool, RunsEveryJobExactlyOnce) {
  for (unsigned threads : {1u, 3u, 16u}) {
    std::vector<std::atomic<int>> runs(500);
    runPool(runs.size(), threads, [&](std::size_t i) { ++runs[i]; });
    for (std::size_t i = 0; i < runs.size(); ++i)
      ASSERT_EQ(runs[i], 1) << "job " << i << ", " << threads << " threads";
  }
  runPool(0, 4, [](std::size_t) { FAIL() << "a job ran for an empty batch"; });
}

}  // namespace
}  // namespace en4::converter
