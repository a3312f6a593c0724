// Pieces shared by the fuzz targets: writing seed files on request, and the
// bitmap that holds exactly the bytes of a rectangle.
#ifndef TARNWICK_FUZZ_FUZZ_COMMON_H
#define TARNWICK_FUZZ_FUZZ_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "common/alloc.h"
#include "dicwriter.h"
#include "fuzz_work_dir.h"

namespace fuzz_common {

// A generation-6 model of method '!' with `classes` classes from code
// `first_code` on, a random projection (raw x proj) and random templates of
// `axes` axes: arbitrary answers, which is what fuzzed callers must cope
// with. Sections beyond these are left for the caller to add.
inline dicwriter::Gen6Base random_gen6(std::mt19937 &rng, int classes, uint16_t first_code, int raw,
                                       int proj, int axes, int centre_span, int axis_span) {
  auto small = [&](int span) { return static_cast<int16_t>(static_cast<int>(rng() % (2 * span + 1)) - span); };
  dicwriter::Gen6Base m;
  for (int c = 0; c < classes; ++c) m.codes.push_back(static_cast<uint16_t>(first_code + c));
  m.raw_dim = raw;
  m.proj_dim = proj;
  m.mesh_w = m.mesh_h = m.directions = 4;
  std::vector<int16_t> projection(static_cast<size_t>(raw) * raw);
  for (int16_t &v : projection) v = small(3000);
  m.projection = projection;
  m.fine_method = '!';
  m.axis_count = axes;
  for (int c = 0; c < classes; ++c) {
    for (int i = 0; i < proj; ++i) m.templates.push_back(small(centre_span));
    for (int i = 0; i < axes * proj; ++i) m.templates.push_back(small(axis_span));
  }
  return m;
}

// Writes seeds[i] as <dir>/seed<i>.dic.
inline void write_seed_files(const std::string &dir, const std::vector<dicwriter::Bytes> &seeds) {
  for (size_t i = 0; i < seeds.size(); ++i)
    dicwriter::write_file(dir + "/seed" + std::to_string(i) + ".dic", seeds[i]);
}

// The start of a run: allocations never fail, and with TARNWICK_WRITE_SEEDS
// set the seeds go into that folder and the program ends.
inline int init_or_write_seeds(void (*write_seeds)(const std::string &dir)) {
  tw::mem_fail_after(0, false);
  if (const char *dir = std::getenv("TARNWICK_WRITE_SEEDS")) {
    write_seeds(dir);
    std::exit(0);
  }
  return 0;
}

// A file in the target's own scratch folder that holds the current input, so
// that the loaders can also be driven through their path-taking entry points
// and the file reader.
class InputFile {
 public:
  explicit InputFile(const char *name)
      : dir_(name),
        path_(dir_ / "input"),
        fd_(open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600)) {}
  ~InputFile() {
    if (fd_ >= 0) close(fd_);
  }
  InputFile(const InputFile &) = delete;
  InputFile &operator=(const InputFile &) = delete;

  // True for about one input in `every`, chosen by the input's bytes so that
  // a reproduced input takes the same way. Writing and reading the file costs
  // far more than the loader itself, so only some inputs go through it.
  static bool picks(const uint8_t *data, size_t size, uint32_t every) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h % every == 0;
  }

  // Replaces the file's contents; answers the path, or nullptr on failure.
  const char *hold(const uint8_t *data, size_t size) {
    if (fd_ < 0 || ftruncate(fd_, 0) != 0) return nullptr;
    size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) return nullptr;
      done += static_cast<size_t>(n);
    }
    return path_.c_str();
  }

 private:
  WorkDir dir_;  // declared first: made before the file, removed after it is closed
  std::string path_;
  int fd_;
};

struct RectBitmap {
  std::vector<uint8_t> bits;
  int32_t bytes_per_row = 0;
};

// A bitmap holding exactly the bytes of the rectangle (x, y, w, h): rows
// 0 .. y + h - 1, the last one ending at the rectangle's last byte, with
// `extra` more bytes per row; its bytes repeat `fill` (zeros when empty).
inline RectBitmap rect_bitmap(int32_t x, int32_t y, int32_t w, int32_t h, int32_t extra,
                              const uint8_t *fill, size_t fill_size) {
  const int32_t right = (x > 0 ? x : 0) + (w > 0 ? w : 1);
  RectBitmap bm;
  bm.bytes_per_row = (right + 7) / 8 + extra;
  const int32_t rows = (y > 0 ? y : 0) + (h > 0 ? h : 1);
  const size_t bytes =
      static_cast<size_t>(rows - 1) * bm.bytes_per_row + static_cast<size_t>((right - 1) / 8) + 1;
  bm.bits.resize(bytes);
  for (size_t i = 0; i < bytes; ++i) bm.bits[i] = fill_size > 0 ? fill[i % fill_size] : 0;
  return bm;
}

}  // namespace fuzz_common

#endif  // TARNWICK_FUZZ_FUZZ_COMMON_H
