/*
 * Turns the bytes of one image file into pixes of depth 1, 8 or 32, builds such pixes from pixels
 * in memory, and writes them as PNG. A path, standard input and a memory buffer all lead to one
 * private constructor, which detects the format from the leading bytes and counts the pages of a
 * TIFF. Pixels are decoded only in page(), which works in a fixed order: header, pixel limit,
 * sample layout, least file size, decoding, comparison with the declared size, normalizing. Each
 * step relies on the ones before it, so the PNM decoders can index the raster without testing its
 * length again. The image_from functions bypass all this and copy the caller's pixels into a new
 * pix.
 */
#include "read/image.h"

#include <fcntl.h>
#include <leptonica/allheaders.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "read/engine.h"

namespace reading {

// An Image that holds no pix measures 0 in width, height and depth.
int Image::width() const { return pix ? pixGetWidth(pix.get()) : 0; }
int Image::height() const { return pix ? pixGetHeight(pix.get()) : 0; }
int Image::depth() const { return pix ? pixGetDepth(pix.get()) : 0; }

namespace {

constexpr const char *kStdinName = "standard input";
constexpr const char *kSupported = "PNG, JPEG, TIFF, PBM/PGM/PPM or BMP";

// The library gives each TIFF compression a format code of its own, so comparing with a single
// code would miss files; the macro covers them all.
bool is_tiff(int format) { return L_FORMAT_IS_TIFF(format); }

// Also names formats that are refused, so that the error can say what the file is. An empty label
// makes the constructor report an unknown format instead.
std::string format_label(int format) {
  if (is_tiff(format)) return "TIFF";
  switch (format) {
    case IFF_PNG: return "PNG";
    case IFF_JFIF_JPEG: return "JPEG";
    case IFF_PNM: return "PNM";
    case IFF_BMP: return "BMP";
    case IFF_GIF: return "GIF";
    case IFF_JP2: return "JPEG 2000";
    case IFF_WEBP: return "WebP";
    case IFF_PS: return "PostScript";
    case IFF_LPDF: return "PDF";
    default: return "";
  }
}

std::string errno_text() { return std::strerror(errno); }

// Reads the whole descriptor, refusing more than `max_bytes`.
std::vector<uint8_t> read_all(int fd, int64_t max_bytes, const std::string &name) {
  std::vector<uint8_t> bytes;
  uint8_t chunk[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      // A signal arrived before any byte was read: nothing is lost, so the read is repeated.
      if (errno == EINTR) continue;
      throw Error(name + ": cannot read: " + errno_text());
    }
    if (n == 0) break;
    // Tested before the append, so `bytes` never grows past the limit. With a limit of 100 and 90
    // bytes held, a chunk of 10 is taken and one of 11 throws.
    if (static_cast<int64_t>(bytes.size()) + n > max_bytes)
      throw Error(name + ": more than " + std::to_string(max_bytes) +
                  " bytes, more than an image within the pixel limit can need");
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

// Closes the descriptor on every way out of open(), including a throw from read_all(). Each
// descriptor needs a single owner, as a copy would close it a second time.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The header of a PNM read here (P1, P4, P5, P6): the magic, the width, the
// height, the maximum value (not for P1 and P4) and one white-space byte,
// with comments allowed between the fields. `data` is 0 when it is
// malformed.
struct PnmHeader {
  // `maxval` stays 1 for P1 and P4, whose headers have no such field.
  int64_t width = 0, height = 0, maxval = 1;
  size_t data = 0;  // where the pixels start
};

// Moves `i` past white space and comments; false at the end of the bytes.
bool skip_pnm_space(const std::vector<uint8_t> &b, size_t &i) {
  for (;;) {
    if (i >= b.size()) return false;
    if (b[i] == '#') {
      while (i < b.size() && b[i] != '\n' && b[i] != '\r') ++i;
    } else if (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r' || b[i] == '\v' ||
               b[i] == '\f') {
      ++i;
    } else {
      return true;
    }
  }
}

// Needs at least two bytes in `b`. For "P5 3 2 255" and a newline the last digit is byte 9 and the
// newline byte 10, so the result is width 3, height 2, maxval 255 and data 11.
PnmHeader pnm_header(const std::vector<uint8_t> &b) {
  PnmHeader h;
  const int fields = b[1] == '1' || b[1] == '4' ? 2 : 3;
  int64_t *values[3] = {&h.width, &h.height, &h.maxval};
  size_t i = 2;
  for (int f = 0; f < fields; ++f) {
    if (!skip_pnm_space(b, i)) return {};
    // A sign is refused here, so no field comes out negative; a zero size passes and is left to
    // page().
    if (b[i] < '0' || b[i] > '9') return {};
    int64_t v = 0;
    while (i < b.size() && b[i] >= '0' && b[i] <= '9') {
      v = v * 10 + (b[i] - '0');
      // Tested after each digit, so `v` cannot overflow 64 bits however long the number is, and
      // the later casts of width and height to int lose nothing.
      if (v > INT32_MAX) return {};
      ++i;
    }
    *values[f] = v;
  }
  // A header ending right after its last digit has no byte left to part it from the pixels. A
  // maximum of 0 would make decode_pnm() divide by zero.
  if (i >= b.size() || (fields == 3 && (h.maxval < 1 || h.maxval > 65535))) return {};
  // Skips exactly one byte: the next one is already a pixel, even if its value is that of a space.
  h.data = i + 1;
  return h;
}

// Plain PBM: a digit a pixel, with or without white space (or comments)
// between them. Null when the raster is short or holds another character.
PixPtr decode_plain_pbm(const std::vector<uint8_t> &b, const PnmHeader &h) {
  const int w = static_cast<int>(h.width), ht = static_cast<int>(h.height);
  PixPtr pix(pixCreate(w, ht, 1));
  if (!pix) return nullptr;
  size_t i = h.data;
  for (int y = 0; y < ht; ++y) {
    // Rows of a pix are padded to whole 32-bit words, so a row starts at a multiple of the words
    // per line, not of the width.
    l_uint32 *line = pixGetData(pix.get()) + static_cast<size_t>(y) * pixGetWpl(pix.get());
    for (int x = 0; x < w; ++x, ++i) {
      // The skip moves `i` onto the next digit and the loop's own step moves past it, so "101" and
      // "1 0 1" read alike.
      if (!skip_pnm_space(b, i) || (b[i] != '0' && b[i] != '1')) return nullptr;
      // A new pix starts out cleared, so only the ones have to be written.
      if (b[i] == '1') SET_DATA_BIT(line, x);
    }
  }
  return pix;
}

// PNM decoded here rather than by the imaging library, whose reader takes
// pixel bytes that look like white space for part of the header and wants
// white space between the digits of a plain PBM. Depth 1 for P1 and P4, 8
// for P5, 32 for P6; samples of 1..255 (larger ones are the library's)
// here. Null when out of memory or, for P1, when the raster is bad.
PixPtr decode_pnm(const std::vector<uint8_t> &b, const PnmHeader &h) {
  // For P4, P5 and P6 the rows below are read without a bounds check: page() must first have
  // compared least_bytes() with the size of `b`.
  const char kind = static_cast<char>(b[1]);
  if (kind == '1') return decode_plain_pbm(b, h);
  const int w = static_cast<int>(h.width), ht = static_cast<int>(h.height);
  const int depth = kind == '4' ? 1 : kind == '5' ? 8 : 32;
  PixPtr pix(pixCreate(w, ht, depth));
  if (!pix) return nullptr;
  // normalize() takes four samples for colour with alpha; three mark plain RGB.
  if (depth == 32) pixSetSpp(pix.get(), 3);
  l_uint32 *data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  const uint8_t *in = b.data() + h.data;
  const auto scale = [&](uint8_t v) {
    // Stretches 0..maxval to 0..255, rounded to nearest: with maxval 100, a sample of 50 gives
    // (12750 + 50) / 100 = 128. Samples above maxval are held at 255.
    return static_cast<l_int32>(v >= h.maxval ? 255 : (v * 255 + h.maxval / 2) / h.maxval);
  };
  for (int y = 0; y < ht; ++y) {
    l_uint32 *line = data + static_cast<size_t>(y) * wpl;
    if (depth == 1) {
      const int bytes = (w + 7) / 8;
      const uint8_t *row = in + static_cast<size_t>(y) * bytes;
      for (int x = 0; x < bytes; ++x) {
        // At a width of 10 a row takes 2 bytes and the last holds 2 pixels: 0xFF00 >> 2 is 0x3FC0,
        // cut to 0xC0, which keeps the top two bits.
        uint8_t v = row[x];
        // Bits past the width stay clear, as the library expects.
        if (x == bytes - 1 && (w & 7) != 0) v &= static_cast<uint8_t>(0xFF00u >> (w & 7));
        // The macro puts the byte where the library expects it within a 32-bit word on this
        // machine; copying the row with memcpy would misplace pixels on a little-endian one.
        SET_DATA_BYTE(line, x, v);
      }
    } else if (depth == 8) {
      const uint8_t *row = in + static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x) SET_DATA_BYTE(line, x, scale(row[x]));
    } else {
      const uint8_t *row = in + static_cast<size_t>(y) * w * 3;
      for (int x = 0; x < w; ++x) {
        l_uint32 v;
        composeRGBPixel(scale(row[3 * x]), scale(row[3 * x + 1]), scale(row[3 * x + 2]), &v);
        line[x] = v;
      }
    }
  }
  return pix;
}

// The kinds whose header is parsed here; P2, P3 and PAM go to the library. The size is tested
// before the second byte is looked at.
bool own_pnm(int format, const std::vector<uint8_t> &b) {
  return format == IFF_PNM && b.size() >= 2 && (b[1] == '1' || (b[1] >= '4' && b[1] <= '6'));
}

// The caller makes sure that four bytes exist from `at` on. Each byte is widened before its shift,
// as a plain int could overflow at 24 bits.
uint32_t little_endian32(const std::vector<uint8_t> &b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The size in a BMP header (the library's header query decodes the whole
// image). Bits a pixel are given as one sample.
bool bmp_header(const std::vector<uint8_t> &b, l_int32 &w, l_int32 &h, l_int32 &bps,
                l_int32 &spp) {
  if (b.size() < 30) return false;
  // Read as signed, because BMP marks rows stored from top to bottom with a negative height:
  // 0xFFFFFFFE is -2, a height of 2.
  const int64_t width = static_cast<int32_t>(little_endian32(b, 18));
  const int64_t height = static_cast<int32_t>(little_endian32(b, 22));
  const int bits = b[28] | b[29] << 8;
  // INT32_MIN has no positive counterpart in 32 bits, so its height could not be returned.
  if (width <= 0 || width > INT32_MAX || height == 0 || height == INT32_MIN) return false;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return false;
  w = static_cast<l_int32>(width);
  h = static_cast<l_int32>(height < 0 ? -height : height);
  bps = bits;
  spp = 1;
  return true;
}

// The fewest bytes a file of the format must hold for the declared size;
// 0 where the format compresses without a useful bound (JPEG, TIFF G4).
int64_t least_bytes(int format, const std::vector<uint8_t> &b, int64_t w, int64_t h, int64_t bps,
                    int64_t spp) {
  // Bytes in an unpadded row, rounded up: 10 pixels of one 1-bit sample take 2.
  const int64_t row = (w * bps * spp + 7) / 8;
  if (format == IFF_PNM) {
    const char kind = static_cast<char>(b[1]);
    if (kind >= '4' && kind <= '6') {
      const size_t header = pnm_header(b).data;
      // INT64_MAX exceeds any file's size, so a malformed header counts as truncated.
      return header == 0 ? INT64_MAX : static_cast<int64_t>(header) + row * h;
    }
    if (kind >= '1' && kind <= '3') return w * h * spp;  // at least a digit a sample
    return row * h;                                        // PAM: header not counted
  }
  if (format == IFF_BMP) {
    if (b.size() < 14) return INT64_MAX;
    // BMP rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, 12 bytes.
    const int64_t padded_row = (w * bps * spp + 31) / 32 * 4;
    return static_cast<int64_t>(little_endian32(b, 10)) + padded_row * h;
  }
  // A PNG row carries one filter byte, hence row + 1. A 1000 x 1000 page of 8-bit grey gives 1000
  // * 1001 / 1200, so at least 834 bytes.
  if (format == IFF_PNG) {
    // Deflate shrinks at most about 1032 to 1; leave room for interlacing.
    return (h * (row + 1)) / 1200;
  }
  return 0;
}

// Colour maps removed, alpha composited onto white, depth 1, 8 or 32.
PixPtr normalize(PixPtr pix, const std::string &what) {
  auto check = [&](Pix *p) {
    if (!p) throw Error(what + ": out of memory converting the image");
    return PixPtr(p);
  };
  // The colour map goes first, since removing it can change the depth that the steps below choose
  // by.
  if (pixGetColormap(pix.get()) != nullptr)
    pix = check(pixRemoveColormap(pix.get(), REMOVE_CMAP_BASED_ON_SRC));
  const int d = pixGetDepth(pix.get());
  if (d == 32) {
    if (pixGetSpp(pix.get()) == 4) pix = check(pixAlphaBlendUniform(pix.get(), 0xffffff00));
    pixSetSpp(pix.get(), 3);
    return pix;
  }
  if (d == 1 || d == 8) return pix;
  return check(pixConvertTo8(pix.get(), 0));
}

}  // namespace

ImageFile ImageFile::open(const std::string &path, const ImageLimits &limits) {
  quiet_imaging_library();
  if (path == "-") {
    // Without this the read would sit waiting for typed input.
    if (::isatty(0)) throw Error(std::string(kStdinName) + ": is a terminal; pipe an image in");
    return ImageFile(read_all(0, limits.max_bytes(), kStdinName), kStdinName, limits);
  }
  // The type is checked before opening: opening a FIFO could block and
  // opening a device could act on it.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) throw Error(path + ": cannot open: " + errno_text());
  if (S_ISDIR(st.st_mode)) throw Error(path + ": is a folder, not an image file");
  if (!S_ISREG(st.st_mode))
    throw Error(path + ": not a regular file (FIFOs, devices and sockets are not read)");
  // The path may name something else since the stat above; O_NONBLOCK keeps the open from waiting
  // for a writer if that is a FIFO.
  Fd fd{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (fd.fd < 0) throw Error(path + ": cannot open: " + errno_text());
  // Tests the type again on what was actually opened, and refreshes `st` for the size test below.
  if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode))
    throw Error(path + ": not a regular file (FIFOs, devices and sockets are not read)");
  // Refuses a large file before reading it; read_all() still counts, as the file may grow
  // meanwhile.
  if (st.st_size > limits.max_bytes())
    throw Error(path + ": " + std::to_string(st.st_size) + " bytes, more than an image within " +
                "the limit of " + std::to_string(limits.max_pixels) + " pixels can need");
  return ImageFile(read_all(fd.fd, limits.max_bytes(), path), path, limits);
}

ImageFile ImageFile::from_memory(std::vector<uint8_t> bytes, const std::string &name,
                                 const ImageLimits &limits) {
  quiet_imaging_library();
  if (static_cast<int64_t>(bytes.size()) > limits.max_bytes())
    throw Error(name + ": " + std::to_string(bytes.size()) +
                " bytes, more than an image within the limit of " +
                std::to_string(limits.max_pixels) + " pixels can need");
  return ImageFile(std::move(bytes), name, limits);
}

// Every way in ends here, so a constructed ImageFile has bytes, one of the supported formats and
// at least one page. format_name() relies on this when it takes whatever remains for BMP.
ImageFile::ImageFile(std::vector<uint8_t> bytes, std::string name, const ImageLimits &limits)
    : bytes_(std::move(bytes)), name_(std::move(name)), limits_(limits) {
  if (bytes_.empty()) throw Error(name_ + ": empty, no image data");
  // Format detection reads a fixed number of leading bytes.
  uint8_t head[16] = {};
  // A file shorter than the buffer leaves zeros behind its bytes, so detection never reads past
  // the data.
  std::memcpy(head, bytes_.data(), bytes_.size() < sizeof head ? bytes_.size() : sizeof head);
  l_int32 format = IFF_UNKNOWN;
  if (findFileFormatBuffer(head, &format) != 0) format = IFF_UNKNOWN;
  const bool supported = format == IFF_PNG || format == IFF_JFIF_JPEG || format == IFF_PNM ||
                         format == IFF_BMP || is_tiff(format);
  if (!supported) {
    const std::string label = format_label(format);
    throw Error(name_ + ": " + (label.empty() ? "not an image in a known format"
                                              : label + " images are not read") +
                " (give " + kSupported + ")");
  }
  format_ = format;
  if (is_tiff(format)) {
    FILE *fp = fmemopen(bytes_.data(), bytes_.size(), "rb");
    if (!fp) throw Error(name_ + ": out of memory opening the TIFF data");
    l_int32 n = 0;
    // The result is kept so that the stream is closed before the throw below.
    const bool ok = tiffGetCount(fp, &n) == 0;
    std::fclose(fp);
    if (!ok || n <= 0) throw Error(name_ + ": not a readable TIFF file (corrupt directory)");
    pages_ = n;
  }
}

const char *ImageFile::format_name() const {
  if (is_tiff(format_)) return "TIFF";
  switch (format_) {
    case IFF_PNG: return "PNG";
    case IFF_JFIF_JPEG: return "JPEG";
    case IFF_PNM: return "PNM";
    default: return "BMP";
  }
}

// Decodes from the stored bytes on each call and changes nothing in the object, so pages can be
// asked for in any order, or twice.
Image ImageFile::page(int32_t n) const {
  const std::string what = pages_ > 1 ? name_ + " (page " + std::to_string(n) + ")" : name_;
  if (n < 1 || n > pages_)
    throw Error(name_ + ": no page " + std::to_string(n) + " (it has " + std::to_string(pages_) +
                ")");
  const std::string kind = format_name();
  l_int32 w = 0, h = 0, bps = 0, spp = 0, res = 0, cmap = 0, format = 0;
  bool header_ok = false;
  PnmHeader pnm;
  if (own_pnm(format_, bytes_)) {
    // Kept for the decoding below, which needs the raster's start and the maximum value.
    pnm = pnm_header(bytes_);
    header_ok = pnm.data != 0;
    w = static_cast<l_int32>(pnm.width);
    h = static_cast<l_int32>(pnm.height);
    spp = bytes_[1] == '6' ? 3 : 1;
    // A maximum above 255 means two bytes a sample, so 4095 counts as 16 bits.
    bps = bytes_[1] == '1' || bytes_[1] == '4' ? 1 : pnm.maxval > 255 ? 16 : 8;
  } else if (is_tiff(format_))
    header_ok = readHeaderMemTiff(bytes_.data(), bytes_.size(), n - 1, &w, &h, &bps, &spp, &res,
                                  &cmap, &format) == 0;
  else if (format_ == IFF_BMP)
    header_ok = bmp_header(bytes_, w, h, bps, spp);
  else
    header_ok =
        pixReadHeaderMem(bytes_.data(), bytes_.size(), &format, &w, &h, &bps, &spp, &cmap) == 0;
  if (!header_ok) throw Error(what + ": not a readable " + kind + " image (corrupt header)");
  if (w <= 0 || h <= 0)
    throw Error(what + ": the " + kind + " header declares an empty image");
  // Widened before multiplying: 65536 x 65536 is 2^32, which would overflow a 32-bit int and could
  // slip under the limit.
  const int64_t pixels = static_cast<int64_t>(w) * h;
  if (pixels > limits_.max_pixels)
    throw Error(what + ": " + std::to_string(w) + " x " + std::to_string(h) + " = " +
                std::to_string(pixels) + " pixels, more than the limit of " +
                std::to_string(limits_.max_pixels) + " pixels");
  // Also bounds the row size in least_bytes() to 128 bits a pixel.
  if (bps <= 0 || bps > 32 || spp <= 0 || spp > 4)
    throw Error(what + ": unsupported " + kind + " sample layout (" + std::to_string(bps) +
                " bits, " + std::to_string(spp) + " samples a pixel)");
  const int64_t least = least_bytes(format_, bytes_, w, h, bps, spp);
  if (least > static_cast<int64_t>(bytes_.size()))
    throw Error(what + ": truncated " + kind + " data (" + std::to_string(bytes_.size()) +
                " bytes for a " + std::to_string(w) + " x " + std::to_string(h) + " image)");

  // Nothing owns `raw` until it is wrapped below, so a throw in between has to destroy it first.
  Pix *raw = nullptr;
  // Larger samples had their header checked above but are decoded by the library, in the last
  // branch.
  if (own_pnm(format_, bytes_) && pnm.maxval <= 255) {
    raw = decode_pnm(bytes_, pnm).release();
  } else if (is_tiff(format_)) {
    raw = pixReadMemTiff(bytes_.data(), bytes_.size(), n - 1);
  } else if (format_ == IFF_JFIF_JPEG) {
    // The decoder fills a truncated or damaged stream with grey and warns.
    l_int32 warnings = 0;
    raw = pixReadMemJpeg(bytes_.data(), bytes_.size(), 0, 1, &warnings, 0);
    if (raw && warnings > 0) {
      pixDestroy(&raw);
      throw Error(what + ": truncated or damaged JPEG data");
    }
  } else {
    raw = pixReadMem(bytes_.data(), bytes_.size());
  }
  if (!raw) throw Error(what + ": cannot decode the " + kind + " data (truncated or corrupt)");
  PixPtr pix(raw);
  // The pixel limit was applied to the declared size, so a decoder that returns another size is
  // refused.
  if (pixGetWidth(raw) != w || pixGetHeight(raw) != h)
    throw Error(what + ": the " + kind + " data does not match its declared size");
  Image image;
  image.pix = normalize(std::move(pix), what);
  image.page = n;
  return image;
}

std::vector<Image> read_image(const std::string &path, const ImageLimits &limits) {
  const ImageFile file = ImageFile::open(path, limits);
  std::vector<Image> pages;
  // Holds every decoded page in memory at once, and one bad page throws away those before it. For
  // long files, calling page() in turn needs less.
  for (int32_t n = 1; n <= file.page_count(); ++n) pages.push_back(file.page(n));
  return pages;
}

namespace {

PixPtr new_pix(int w, int h, int depth) {
  if (w <= 0 || h <= 0) throw Error("an image of " + std::to_string(w) + " x " +
                                    std::to_string(h) + " pixels has no pixels");
  quiet_imaging_library();
  PixPtr pix(pixCreate(w, h, depth));
  if (!pix) throw Error("out of memory for a " + std::to_string(w) + " x " + std::to_string(h) +
                        " image");
  return pix;
}

}  // namespace

// `pixels` must hold `height` rows of at least `width` bytes, each starting `stride` bytes after
// the last. They are copied, so the caller keeps its buffer.
Image image_from_grey(const uint8_t *pixels, int width, int height, size_t stride) {
  Image image;
  image.pix = new_pix(width, height, 8);
  l_uint32 *data = pixGetData(image.pix.get());
  const int wpl = pixGetWpl(image.pix.get());
  for (int y = 0; y < height; ++y) {
    const uint8_t *row = pixels + static_cast<size_t>(y) * stride;
    l_uint32 *line = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < width; ++x) SET_DATA_BYTE(line, x, row[x]);
  }
  return image;
}

// Here a row needs at least 3 * width bytes, in the order red, green, blue: pixel 2 is read from
// bytes 6, 7 and 8.
Image image_from_rgb(const uint8_t *pixels, int width, int height, size_t stride) {
  Image image;
  image.pix = new_pix(width, height, 32);
  pixSetSpp(image.pix.get(), 3);
  l_uint32 *data = pixGetData(image.pix.get());
  const int wpl = pixGetWpl(image.pix.get());
  for (int y = 0; y < height; ++y) {
    const uint8_t *row = pixels + static_cast<size_t>(y) * stride;
    l_uint32 *line = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < width; ++x) {
      l_uint32 v;
      composeRGBPixel(row[3 * x], row[3 * x + 1], row[3 * x + 2], &v);
      line[x] = v;
    }
  }
  return image;
}

Image image_from_bitmap(const Bitmap &bits) {
  if (bits.empty()) throw Error("an empty bitmap has no pixels");
  Image image;
  image.pix = to_pix(bits);
  return image;
}

void write_png(const Image &image, const std::string &path) {
  // A default-constructed Image has no pix to hand to the library.
  if (!image.pix) throw Error(path + ": no image to write");
  if (pixWritePng(path.c_str(), image.pix.get(), 0) != 0)
    throw Error(path + ": cannot write the PNG file");
}

}  // namespace reading
