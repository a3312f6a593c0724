// How chatty the command line is (-q, -v), and a progress bar for long work.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace cli {

enum class Verbosity { quiet, normal, verbose };

// Set once from -q / -v while the options are parsed.
Verbosity verbosity();
void set_verbosity(Verbosity v);
inline bool quiet() { return verbosity() == Verbosity::quiet; }
inline bool verbose() { return verbosity() == Verbosity::verbose; }

// A bar on standard error, shown only when it is a terminal and -q is not
// given, redrawn at most ten times a second. The destructor ends the line.
class Progress {
 public:
  Progress(std::string what, size_t total);
  ~Progress();
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

  // `done` of the total are finished.
  void update(size_t done);
  // Ends the bar's line; call before printing results. The destructor
  // does it otherwise.
  void finish();

 private:
  void draw(size_t done);

  std::string what_;
  size_t total_;
  size_t done_ = 0;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace cli
