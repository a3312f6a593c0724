// The image reader and binarization on arbitrary bytes: every decoder the
// reader takes (chosen by the leading bytes), the size checks before
// decoding, page by page, then page and glyph binarization and, for small
// pages, the layout. Any input must end in an image or a reading::Error,
// within the pixel limit, without crashing or leaking.
#include <leptonica/allheaders.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "read/binarize.h"
#include "read/image.h"
#include "read/layout.h"

namespace {

// Small enough for a fast run, large enough for every format's paths.
constexpr int64_t kFuzzPixels = int64_t{1} << 20;
constexpr int32_t kMaxPages = 4;
constexpr int64_t kLayoutPixels = 160 * 160;

void write_bytes(const std::string &path, const uint8_t *data, size_t size) {
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

void write_seeds(const std::string &dir) {
  Pix *grey = pixCreate(24, 16, 8);
  pixSetAll(grey);
  Box *bar = boxCreate(3, 4, 15, 5);
  pixClearInRect(grey, bar);
  boxDestroy(&bar);
  Pix *bits = pixThresholdToBinary(grey, 128);
  Pix *rgb = pixConvertTo32(grey);
  struct Seed {
    const char *name;
    Pix *pix;
    int format;
  };
  const Seed seeds[] = {{"grey.png", grey, IFF_PNG},    {"rgb.png", rgb, IFF_PNG},
                        {"bits.png", bits, IFF_PNG},    {"grey.jpg", grey, IFF_JFIF_JPEG},
                        {"rgb.jpg", rgb, IFF_JFIF_JPEG}, {"g4.tif", bits, IFF_TIFF_G4},
                        {"zip.tif", grey, IFF_TIFF_ZIP}, {"grey.bmp", grey, IFF_BMP},
                        {"rgb.bmp", rgb, IFF_BMP},      {"bits.pbm", bits, IFF_PNM},
                        {"grey.pgm", grey, IFF_PNM},    {"rgb.ppm", rgb, IFF_PNM}};
  for (const Seed &s : seeds) {
    l_uint8 *data = nullptr;
    size_t size = 0;
    if (pixWriteMem(&data, &size, s.pix, s.format) == 0)
      write_bytes(dir + "/" + s.name, data, size);
    lept_free(data);
  }
  Pixa *pages = pixaCreate(2);
  pixaAddPix(pages, bits, L_COPY);
  pixaAddPix(pages, grey, L_COPY);
  l_uint8 *data = nullptr;
  size_t size = 0;
  if (pixaWriteMemMultipageTiff(&data, &size, pages) == 0)
    write_bytes(dir + "/pages.tif", data, size);
  lept_free(data);
  pixaDestroy(&pages);
  const std::string plain = "P1\n4 3\n1 0 0 1\n0 1 1 0\n1 0 0 1\n";
  write_bytes(dir + "/plain.pbm", reinterpret_cast<const uint8_t *>(plain.data()), plain.size());
  pixDestroy(&grey);
  pixDestroy(&bits);
  pixDestroy(&rgb);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  return fuzz_common::init_or_write_seeds(write_seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  reading::ImageLimits limits;
  limits.max_pixels = kFuzzPixels;
  try {
    const reading::ImageFile file =
        reading::ImageFile::from_memory(std::vector<uint8_t>(data, data + size), "input", limits);
    for (int32_t n = 1; n <= file.page_count() && n <= kMaxPages; ++n) {
      try {
        const reading::Image page = file.page(n);
        if (static_cast<int64_t>(page.width()) * page.height() > kFuzzPixels) __builtin_trap();
        const reading::Binarized b = reading::binarize(page);
        if (b.bits.width != page.width() || b.bits.height != page.height()) __builtin_trap();
        reading::binarize_glyph(page);
        if (static_cast<int64_t>(page.width()) * page.height() <= kLayoutPixels)
          reading::find_layout(b.bits);
      } catch (const reading::Error &) {
      }
    }
  } catch (const reading::Error &) {
  }
  return 0;
}
