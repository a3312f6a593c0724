/*
 * Reads images into 1-bit glyphs and writes glyphs as PBM or PNG. Both image readers hand
 * read_glyph() a callable that opens the source, so opening, decoding and thresholding share one
 * place where exceptions become error messages. The pixel limit is process-wide state, looked up
 * anew for each image opened. read_input() is separate and delivers raw bytes only. Functions here
 * report failure by returning false with `error` filled in.
 */
#include "image_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <png.h>

#include "read/binarize.h"
#include "read/engine.h"

namespace builder {
namespace {

struct FileCloser {
  void operator()(FILE *f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Relaxed order is enough because the limit is a lone number that guards no other data; a change
// affects images opened afterwards.
std::atomic<uint64_t> pixel_limit{kDefaultMaxImagePixels};

// Appends everything readable from fd to data; false on a read error.
bool read_all(int fd, std::vector<uint8_t> &data) {
  uint8_t buf[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    // A signal can interrupt a read before any byte arrives; that is no error, so the read is
    // repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    data.insert(data.end(), buf, buf + got);
  }
}

// The glyph of the first page of the file `open()` gives: one global
// threshold at 50 %, dark on light, whatever the image's levels.
template <class Open>
bool read_glyph(const std::string &name, Open open, Glyph &out, std::string &error) {
  try {
    reading::BinarizeOptions options;
    options.threshold = 128;
    options.polarity = reading::Polarity::dark_on_light;
    options.method = reading::ThresholdMethod::global;
    // open() is called inside the try block, so a failure to open or to copy the input is reported
    // like a decoding failure.
    out = reading::binarize_glyph(open().page(1), options).bits;
    return true;
  } catch (const reading::Error &e) {
    error = e.what();
  } catch (const std::bad_alloc &) {
    error = name + ": out of memory reading the image";
  }
  return false;
}

}  // namespace

uint64_t max_image_pixels() { return pixel_limit.load(std::memory_order_relaxed); }
void set_max_image_pixels(uint64_t pixels) { pixel_limit.store(pixels, std::memory_order_relaxed); }

// Dividing INT64_MAX by 16 keeps eight bytes a pixel within a signed 64-bit value, however large
// the configured limit is.
reading::ImageLimits image_limits() {
  reading::ImageLimits limits;
  // The reading layer bounds the bytes by the limit too (8 a pixel).
  limits.max_pixels = static_cast<int64_t>(std::min<uint64_t>(max_image_pixels(), uint64_t{INT64_MAX} / 16));
  return limits;
}

// `data` is emptied first, but after a read error it may hold the bytes that arrived before the
// failure.
bool read_input(const std::string &path, std::vector<uint8_t> &data, std::string &error) {
  data.clear();
  if (path == "-") {
    if (read_all(STDIN_FILENO, data)) return true;
    error = "standard input: read error";
    return false;
  }
  // Non-blocking, so that opening a FIFO cannot hang before it is refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = path + ": cannot open file (" + std::strerror(errno) + ")";
    return false;
  }
  // The type is checked on the open descriptor rather than the path, so the file examined is the
  // one that is read.
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && S_ISDIR(st.st_mode)) {
    error = path + ": is a folder, not a file";
    ok = false;
  } else if (ok && !S_ISREG(st.st_mode)) {
    error = path + ": is a device, FIFO or socket, not a regular file (use - for standard input)";
    ok = false;
  } else if (ok) {
    // The size only saves reallocations; read_all() goes on to the end of the file even if that
    // differs.
    data.reserve(static_cast<size_t>(st.st_size));
    ok = read_all(fd, data);
    if (!ok) error = path + ": read error";
  } else {
    error = path + ": cannot open file";
  }
  ::close(fd);
  return ok;
}

bool read_image(const std::string &path, Glyph &out, std::string &error) {
  // No file has such a name, and the reading layer's messages end at the NUL.
  if (path.find('\0') != std::string::npos) {
    error = path + ": cannot open: the name holds a NUL byte";
    return false;
  }
  return read_glyph(
      path == "-" ? "standard input" : path, [&] { return reading::ImageFile::open(path, image_limits()); }, out,
      error);
}

bool decode_image(const uint8_t *data, size_t n, const std::string &name, Glyph &out, std::string &error) {
  return read_glyph(
      name,
      [&] { return reading::ImageFile::from_memory(std::vector<uint8_t>(data, data + n), name, image_limits()); },
      out, error);
}

// In P4 a set bit is black, so ink bits are written as stored. The format expects rows padded to
// whole bytes: 10 pixels take 2 bytes.
bool write_pbm(const std::string &path, const Glyph &g, std::string &error) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    error = path + ": cannot create file";
    return false;
  }
  std::fprintf(f.get(), "P4\n%d %d\n", g.width, g.height);
  size_t n = static_cast<size_t>(g.bytes_per_row) * g.height;
  // The flush brings out errors of buffered data here, since the closer ignores what fclose
  // returns. An empty glyph has only the header to write.
  if ((n && std::fwrite(g.bits.data(), 1, n, f.get()) != n) || std::fflush(f.get()) != 0) {
    error = path + ": write error";
    return false;
  }
  return true;
}

namespace {

// The libpng part of the PNG writer: only plain data lives across setjmp.
bool png_write_rows(FILE *f, png_bytep *rows, png_uint_32 w, png_uint_32 h) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports errors by jumping back here. `png` and `info` are not changed after setjmp, so
  // they are still valid to destroy; objects with destructors stay in the caller, because the jump
  // would skip them.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool write_png(const std::string &path, const Glyph &g, std::string &error) {
  // PNG does not allow a width or height of zero, unlike the PBM writer above, which accepts an
  // empty glyph.
  if (g.empty()) {
    error = path + ": cannot write an empty image as PNG";
    return false;
  }
  // 1-bit grey PNG: 0 is black, so ink bits are inverted.
  std::vector<uint8_t> inv(g.bits.size());
  // The padding bits at the row ends are flipped too, which does no harm because PNG readers
  // ignore them.
  for (size_t i = 0; i < inv.size(); ++i) inv[i] = static_cast<uint8_t>(~g.bits[i]);
  std::vector<png_bytep> rows(g.height);
  // The row pointers lead into `inv`, which must not be resized before the rows are written.
  for (int y = 0; y < g.height; ++y) rows[y] = inv.data() + static_cast<size_t>(y) * g.bytes_per_row;
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    error = path + ": cannot create file";
    return false;
  }
  if (!png_write_rows(f.get(), rows.data(), static_cast<png_uint_32>(g.width), static_cast<png_uint_32>(g.height)) ||
      std::fflush(f.get()) != 0) {
    error = path + ": PNG write error";
    return false;
  }
  return true;
}

bool write_image(const std::string &path, const Glyph &g, std::string &error) {
  // Only the spellings .png and .PNG select PNG; a name such as a.Png is written as PBM. The
  // length test keeps size() - 4 from wrapping on short names.
  if (path.size() >= 4 && (path.compare(path.size() - 4, 4, ".png") == 0 || path.compare(path.size() - 4, 4, ".PNG") == 0))
    return write_png(path, g, error);
  return write_pbm(path, g, error);
}

}  // namespace builder
