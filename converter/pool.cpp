/*
 * Indices are dealt out through one atomic counter: the caller and n - 1 threads each take the
 * next until it reaches `count`, and the jthreads join on return.
 */
#include "pool.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace en4::converter {

void runPool(std::size_t count, unsigned threads, const std::function<void(std::size_t)> &job) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next++) < count;) job(i);
  };
  const std::size_t n = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(count, 1));
  std::vector<std::jthread> workers;
  workers.reserve(n - 1);
  for (std::size_t t = 1; t < n; ++t) workers.emplace_back(work);
  work();
}

}  // namespace en4::converter
