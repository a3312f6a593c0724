/*
 * Splits an index loop over newly started threads, joins them all, then passes on a caught
 * exception.
 */
#include "parallel.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace builder {

int thread_count(int requested) {
  if (requested > 0) return requested;
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0 when the count is unknown.
  return n > 0 ? static_cast<int>(n) : 1;
}

void parallel_for(size_t n, int threads, const std::function<void(size_t i, int worker)> &fn) {
  // At most one thread per index, so no part is empty; n = 0 gives t = 1.
  const size_t t = std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), std::max<size_t>(n, 1));
  if (t <= 1) {
    for (size_t i = 0; i < n; ++i) fn(i, 0);
    return;
  }
  std::exception_ptr failure;
  std::mutex failure_lock;
  std::vector<std::thread> pool;
  pool.reserve(t);
  for (size_t k = 0; k < t; ++k)
    pool.emplace_back([&, k] {
      try {
        // With n = 10 and t = 4 the parts are 0-1, 2-4, 5-6 and 7-9.
        for (size_t i = k * n / t, end = (k + 1) * n / t; i < end; ++i) fn(i, static_cast<int>(k));
      } catch (...) {
        std::lock_guard<std::mutex> hold(failure_lock);
        // Later exceptions are dropped; a throw abandons the rest of its own part, while other
        // threads carry on.
        if (!failure) failure = std::current_exception();
      }
    });
  for (std::thread &th : pool) th.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace builder
