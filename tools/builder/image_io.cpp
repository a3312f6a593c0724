#include "image_io.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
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

bool slurp(const std::string &path, std::vector<uint8_t> &data, std::string &error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open file";
    return false;
  }
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = path + ": read error";
    return false;
  }
  return true;
}

// Header tokenizer for PBM: skips white space and '#' comments.
struct PbmCursor {
  const std::vector<uint8_t> &d;
  size_t pos = 0;
  static bool space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
  void skip() {
    while (pos < d.size()) {
      if (space(d[pos])) {
        ++pos;
      } else if (d[pos] == '#') {
        while (pos < d.size() && d[pos] != '\n' && d[pos] != '\r') ++pos;
      } else {
        break;
      }
    }
  }
  bool number(int &v) {
    skip();
    if (pos >= d.size() || d[pos] < '0' || d[pos] > '9') return false;
    long long n = 0;
    while (pos < d.size() && d[pos] >= '0' && d[pos] <= '9') {
      n = n * 10 + (d[pos++] - '0');
      if (n > kMaxImageSide) return false;
    }
    v = static_cast<int>(n);
    return true;
  }
};

}  // namespace

bool read_pbm(const std::string &path, Glyph &out, std::string &error) {
  std::vector<uint8_t> d;
  if (!slurp(path, d, error)) return false;
  if (d.size() < 2 || d[0] != 'P' || (d[1] != '1' && d[1] != '4')) {
    error = path + ": not a PBM file (P1 or P4 expected)";
    return false;
  }
  bool binary = d[1] == '4';
  PbmCursor c{d, 2};
  int w = 0, h = 0;
  if (!c.number(w) || !c.number(h)) {
    error = path + ": bad PBM header (width and height)";
    return false;
  }
  if (w <= 0 || h <= 0) {
    error = path + ": empty image (" + std::to_string(w) + "x" + std::to_string(h) + ")";
    return false;
  }
  Glyph g = Glyph::blank(w, h);
  if (binary) {
    // Exactly one white-space byte separates the header from the raster.
    if (c.pos >= d.size() || !PbmCursor::space(d[c.pos])) {
      error = path + ": bad PBM header (no raster)";
      return false;
    }
    ++c.pos;
    size_t need = static_cast<size_t>(g.bytes_per_row) * h;
    if (d.size() - c.pos < need) {
      error = path + ": truncated PBM raster (" + std::to_string(d.size() - c.pos) + " of " +
              std::to_string(need) + " bytes)";
      return false;
    }
    std::memcpy(g.bits.data(), d.data() + c.pos, need);
    // Clear the padding bits at the end of each row.
    if (w % 8)
      for (int y = 0; y < h; ++y)
        g.bits[static_cast<size_t>(y) * g.bytes_per_row + g.bytes_per_row - 1] &=
            static_cast<uint8_t>(0xFF00u >> (w % 8));
  } else {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        c.skip();
        if (c.pos >= d.size()) {
          error = path + ": truncated PBM raster";
          return false;
        }
        uint8_t ch = d[c.pos++];
        if (ch == '1') {
          g.set(x, y);
        } else if (ch != '0') {
          error = path + ": bad PBM pixel value";
          return false;
        }
      }
  }
  out = std::move(g);
  return true;
}

bool read_png(const std::string &path, Glyph &out, std::string &error) {
  std::vector<uint8_t> d;
  if (!slurp(path, d, error)) return false;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, d.data(), d.size())) {
    error = path + ": bad PNG file (" + img.message + ")";
    png_image_free(&img);
    return false;
  }
  if (img.width == 0 || img.height == 0 || img.width > static_cast<png_uint_32>(kMaxImageSide) ||
      img.height > static_cast<png_uint_32>(kMaxImageSide)) {
    error = path + ": PNG size out of range";
    png_image_free(&img);
    return false;
  }
  img.format = PNG_FORMAT_GA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) {
    error = path + ": bad PNG data (" + img.message + ")";
    png_image_free(&img);
    return false;
  }
  int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
  Glyph g = Glyph::blank(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      size_t i = (static_cast<size_t>(y) * w + x) * 2;
      // Composite onto white: grey' = a * grey + (1 - a) * 255.
      unsigned a = px[i + 1], v = (px[i] * a + 255u * (255u - a) + 127u) / 255u;
      if (v < 128) g.set(x, y);
    }
  png_image_free(&img);
  out = std::move(g);
  return true;
}

bool read_image(const std::string &path, Glyph &out, std::string &error) {
  uint8_t head[8] = {};
  {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
      error = path + ": cannot open file";
      return false;
    }
    size_t n = std::fread(head, 1, sizeof head, f.get());
    if (n >= 8 && png_sig_cmp(head, 0, 8) == 0) return read_png(path, out, error);
    if (n >= 2 && head[0] == 'P' && (head[1] == '1' || head[1] == '4')) return read_pbm(path, out, error);
  }
  error = path + ": unknown image format (PBM or PNG expected)";
  return false;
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
