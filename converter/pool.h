// Running one job per document on a pool of worker threads.
#pragma once

#include <cstddef>
#include <functional>

namespace en4::converter {

// Runs job(i) for every i in [0, count) on `threads` workers (at most
// `count`), the calling thread being one of them. `job` must not throw.
void runPool(std::size_t count, unsigned threads, const std::function<void(std::size_t)> &job);

}  // namespace en4::converter
