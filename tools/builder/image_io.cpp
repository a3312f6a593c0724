#include "image_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <png.h>

namespace builder {
namespace {

struct FileCloser {
  void operator()(FILE *f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

std::atomic<uint64_t> pixel_limit{kDefaultMaxImagePixels};

// Sides beyond this cannot be real and would strain int arithmetic.
constexpr uint64_t kMaxSide = uint64_t{1} << 30;

// zlib's deflate never packs more than about 1032 bytes into one.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Appends everything readable from fd to data; false on a read error.
bool read_all(int fd, std::vector<uint8_t> &data) {
  uint8_t buf[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    data.insert(data.end(), buf, buf + got);
  }
}

// Header tokenizer for PBM: skips white space and '#' comments.
struct PbmCursor {
  const uint8_t *d;
  size_t size;
  size_t pos = 0;
  static bool space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
  void skip() {
    while (pos < size) {
      if (space(d[pos])) {
        ++pos;
      } else if (d[pos] == '#') {
        while (pos < size && d[pos] != '\n' && d[pos] != '\r') ++pos;
      } else {
        break;
      }
    }
  }
  bool number(uint64_t &v) {
    skip();
    if (pos >= size || d[pos] < '0' || d[pos] > '9') return false;
    uint64_t n = 0;
    while (pos < size && d[pos] >= '0' && d[pos] <= '9') {
      n = n * 10 + static_cast<uint64_t>(d[pos++] - '0');
      if (n > kMaxSide) return false;
    }
    v = n;
    return true;
  }
};

// Refuses a declared size beyond the pixel limit or beyond `least_bytes`,
// the fewest bytes that can encode it, against the `have` bytes there are.
bool size_allowed(uint64_t w, uint64_t h, uint64_t least_bytes, uint64_t have, const std::string &name,
                  std::string &error) {
  const std::string dims = std::to_string(w) + "x" + std::to_string(h);
  if (w == 0 || h == 0) {
    error = name + ": empty image (" + dims + ")";
    return false;
  }
  const uint64_t limit = max_image_pixels();
  if (w > kMaxSide || h > kMaxSide || w * h > limit) {
    error = name + ": image of " + dims + " pixels, above the limit of " + std::to_string(limit) +
            " pixels (see --max-pixels)";
    return false;
  }
  if (least_bytes > have) {
    error = name + ": declares " + dims + " pixels, more than its " + std::to_string(have) + " bytes can hold";
    return false;
  }
  return true;
}

bool decode_pbm(const uint8_t *data, size_t n, const std::string &name, Glyph &out, std::string &error) {
  if (n < 2 || data[0] != 'P' || (data[1] != '1' && data[1] != '4')) {
    error = name + ": not a PBM file (P1 or P4 expected)";
    return false;
  }
  const bool binary = data[1] == '4';
  PbmCursor c{data, n, 2};
  uint64_t w = 0, h = 0;
  if (!c.number(w) || !c.number(h)) {
    error = name + ": bad PBM header (width and height)";
    return false;
  }
  if (!size_allowed(w, h, 0, 0, name, error)) return false;
  // A binary row takes whole bytes; a plain pixel at least one character.
  const uint64_t least = binary ? (w + 7) / 8 * h : w * h;
  if (binary) {
    // Exactly one white-space byte separates the header from the raster.
    if (c.pos >= n || !PbmCursor::space(data[c.pos])) {
      error = name + ": bad PBM header (no raster)";
      return false;
    }
    ++c.pos;
    if (least > n - c.pos) {
      error = name + ": truncated PBM raster (" + std::to_string(n - c.pos) + " of " + std::to_string(least) +
              " bytes)";
      return false;
    }
  } else if (!size_allowed(w, h, least, n - c.pos, name, error)) {
    return false;
  }
  Glyph g = Glyph::blank(static_cast<int>(w), static_cast<int>(h));
  const int width = g.width, height = g.height;
  if (binary) {
    std::memcpy(g.bits.data(), data + c.pos, static_cast<size_t>(least));
    // Clear the padding bits at the end of each row.
    if (width % 8)
      for (int y = 0; y < height; ++y)
        g.bits[static_cast<size_t>(y) * g.bytes_per_row + g.bytes_per_row - 1] &=
            static_cast<uint8_t>(0xFF00u >> (width % 8));
  } else {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        c.skip();
        if (c.pos >= n) {
          error = name + ": truncated PBM raster";
          return false;
        }
        uint8_t ch = data[c.pos++];
        if (ch == '1') {
          g.set(x, y);
        } else if (ch != '0') {
          error = name + ": bad PBM pixel value";
          return false;
        }
      }
  }
  out = std::move(g);
  return true;
}

bool decode_png(const uint8_t *data, size_t n, const std::string &name, Glyph &out, std::string &error) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, data, n)) {
    error = name + ": bad PNG file (" + img.message + ")";
    png_image_free(&img);
    return false;
  }
  // Every row holds a filter byte and at least one bit a pixel, deflated.
  const uint64_t w = img.width, h = img.height;
  const uint64_t least = (h * (1 + (w + 7) / 8) + kMaxDeflateRatio - 1) / kMaxDeflateRatio;
  if (!size_allowed(w, h, least, n, name, error)) {
    png_image_free(&img);
    return false;
  }
  img.format = PNG_FORMAT_GA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) {
    error = name + ": bad PNG data (" + img.message + ")";
    png_image_free(&img);
    return false;
  }
  int wi = static_cast<int>(img.width), hi = static_cast<int>(img.height);
  Glyph g = Glyph::blank(wi, hi);
  for (int y = 0; y < hi; ++y)
    for (int x = 0; x < wi; ++x) {
      size_t i = (static_cast<size_t>(y) * wi + x) * 2;
      // Composite onto white: grey' = a * grey + (1 - a) * 255.
      unsigned a = px[i + 1], v = (px[i] * a + 255u * (255u - a) + 127u) / 255u;
      if (v < 128) g.set(x, y);
    }
  png_image_free(&img);
  out = std::move(g);
  return true;
}

bool is_png(const uint8_t *data, size_t n) {
  return n >= 8 && png_sig_cmp(const_cast<png_bytep>(data), 0, 8) == 0;
}

bool is_pbm(const uint8_t *data, size_t n) { return n >= 2 && data[0] == 'P' && (data[1] == '1' || data[1] == '4'); }

}  // namespace

uint64_t max_image_pixels() { return pixel_limit.load(std::memory_order_relaxed); }
void set_max_image_pixels(uint64_t pixels) { pixel_limit.store(pixels, std::memory_order_relaxed); }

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
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && S_ISDIR(st.st_mode)) {
    error = path + ": is a folder, not a file";
    ok = false;
  } else if (ok && !S_ISREG(st.st_mode)) {
    error = path + ": is a device, FIFO or socket, not a regular file (use - for standard input)";
    ok = false;
  } else if (ok) {
    data.reserve(static_cast<size_t>(st.st_size));
    ok = read_all(fd, data);
    if (!ok) error = path + ": read error";
  } else {
    error = path + ": cannot open file";
  }
  ::close(fd);
  return ok;
}

bool decode_image(const uint8_t *data, size_t n, const std::string &name, Glyph &out, std::string &error) {
  if (is_png(data, n)) return decode_png(data, n, name, out, error);
  if (is_pbm(data, n)) return decode_pbm(data, n, name, out, error);
  error = name + ": unknown image format (PBM or PNG expected)";
  return false;
}

bool read_pbm(const std::string &path, Glyph &out, std::string &error) {
  std::vector<uint8_t> d;
  return read_input(path, d, error) && decode_pbm(d.data(), d.size(), path, out, error);
}

bool read_png(const std::string &path, Glyph &out, std::string &error) {
  std::vector<uint8_t> d;
  if (!read_input(path, d, error)) return false;
  if (!is_png(d.data(), d.size())) {
    error = path + ": not a PNG file";
    return false;
  }
  return decode_png(d.data(), d.size(), path, out, error);
}

bool read_image(const std::string &path, Glyph &out, std::string &error) {
  std::vector<uint8_t> d;
  return read_input(path, d, error) && decode_image(d.data(), d.size(), path == "-" ? "standard input" : path, out, error);
}

bool write_pbm(const std::string &path, const Glyph &g, std::string &error) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) {
    error = path + ": cannot create file";
    return false;
  }
  std::fprintf(f.get(), "P4\n%d %d\n", g.width, g.height);
  size_t n = static_cast<size_t>(g.bytes_per_row) * g.height;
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
  if (g.empty()) {
    error = path + ": cannot write an empty image as PNG";
    return false;
  }
  // 1-bit grey PNG: 0 is black, so ink bits are inverted.
  std::vector<uint8_t> inv(g.bits.size());
  for (size_t i = 0; i < inv.size(); ++i) inv[i] = static_cast<uint8_t>(~g.bits[i]);
  std::vector<png_bytep> rows(g.height);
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
  if (path.size() >= 4 && (path.compare(path.size() - 4, 4, ".png") == 0 || path.compare(path.size() - 4, 4, ".PNG") == 0))
    return write_png(path, g, error);
  return write_pbm(path, g, error);
}

}  // namespace builder
