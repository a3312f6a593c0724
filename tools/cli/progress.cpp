// Verbosity and the progress bar of long commands.
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace cli {
namespace {
// Holds the process-wide verbosity and draws a progress bar that rewrites its own line on standard
// error. The constructor decides once whether a bar may show, so the verbosity has to be set
// before it runs; updates then record the count and draw when enough time has passed.
Verbosity g_verbosity = Verbosity::normal;
}

Verbosity verbosity() { return g_verbosity; }
void set_verbosity(Verbosity v) { g_verbosity = v; }

Progress::Progress(std::string what, size_t total)
    : what_(std::move(what)),
      total_(total),
      shown_(!quiet() && isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

Progress::~Progress() { finish(); }

void Progress::finish() {
  if (!drawn_) return;
  // Draws the last count once more, since update may have skipped it.
  draw(done_);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  // Clearing both flags makes a second call, such as the destructor's, do nothing and keeps later
  // updates silent.
  drawn_ = shown_ = false;
}

void Progress::update(size_t done) {
  done_ = done;
  if (!shown_) return;
  auto now = std::chrono::steady_clock::now();
  // The first draw waits half a second, so that short work stays silent.
  if (now - (drawn_ ? last_ : start_) < std::chrono::milliseconds(drawn_ ? 100 : 500)) return;
  last_ = now;
  draw(done);
}

void Progress::draw(size_t done) {
  const int width = 30;
  // Raised to the count when that is larger, so the bar never fills past its 30 places; 5 of 20
  // fills 30 * 5 / 20 = 7.
  const size_t total = total_ > done ? total_ : done;
  const int filled = total > 0 ? static_cast<int>(width * done / total) : width;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::fprintf(stderr, "\r%s [%.*s%*s] %zu/%zu  %.0f s", what_.c_str(), filled,
               "##############################", width - filled, "", done, total, seconds);
  std::fflush(stderr);
  drawn_ = true;
}

}  // namespace cli
