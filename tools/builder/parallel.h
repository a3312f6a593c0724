// Per-sample loops on several threads. The work is cut into fixed,
// contiguous parts (one per thread), so a result that each index writes to
// its own place is the same whatever the thread count: reductions are made
// afterwards, in index order, by the caller.
#pragma once

#include <cstddef>
#include <functional>

namespace builder {

// The thread count for `requested`: itself when positive, otherwise the
// processors available to the process.
int thread_count(int requested);

// Runs fn(i, worker) for every i in 0..n-1, once each; worker (0..threads-1)
// identifies the thread, for per-thread scratch such as a recognizer. Thread
// k takes the indices k*n/t up to (k+1)*n/t. An exception thrown by fn is
// rethrown after every thread has finished.
void parallel_for(size_t n, int threads, const std::function<void(size_t i, int worker)> &fn);

}  // namespace builder
