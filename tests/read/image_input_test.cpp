// Image input: every format decodes to the same pixels, multi-page TIFF
// gives its pages, and bad input (empty, truncated, too large, not a regular
// file, not an image) is refused with a message naming the file.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "read/engine.h"
#include "read/image.h"
#include "read/page_fixture.h"

namespace {

using reading::Error;
using reading::ImageFile;
using reading::ImageLimits;

// A small grey test card: a dark bar and a mid-grey square on white.
reading::Image test_card() {
  // The odd width of 61 makes a 1-bit row end inside a byte. The bar covers x 5 to 44 and y 5 to
  // 10, the square x 20 to 31 and y 18 to 29; the probe points of the format test depend on these
  // places.
  pagefix::GreyPage page(61, 37);
  page.rect(5, 5, 40, 6, 0);
  page.rect(20, 18, 12, 12, 128);
  return page.image();
}

// Brings a pixel of any of the three depths to one scale, 0 black to 255 white, so that images of
// different depths can be compared. The result of pixGetPixel is not looked at: outside the image
// v stays 0, which reads as black at 8 bits but as white at 1 bit.
uint32_t grey_at(const reading::Image &im, int x, int y) {
  l_uint32 v = 0;
  pixGetPixel(im.pix.get(), x, y, &v);
  if (im.depth() == 32) {
    l_int32 r, g, b;
    extractRGBValues(v, &r, &g, &b);
    return static_cast<uint32_t>((r + g + b) / 3);
  }
  // In a 1-bit Pix a set bit is black, the reverse of the grey scale.
  if (im.depth() == 1) return v ? 0 : 255;
  return v;
}

// The first page of bytes in memory named "t.pnm".
reading::Image page_of(const std::string &bytes) {
  return ImageFile::from_memory(std::vector<uint8_t>(bytes.begin(), bytes.end()), "t.pnm").page(1);
}

// Gives the text of the Error that f throws, or an empty string if it throws none. Looking for a
// non-empty fragment in the result therefore also checks that f threw. Exceptions of other types
// pass through and fail the test.
std::string message_of(const std::function<void()> &f) {
  try {
    f();
  } catch (const Error &e) {
    return e.what();
  }
  return "";
}

TEST(ImageInput, EveryFormatDecodesTheSamePixels) {
  const reading::Image grey = test_card();
  reading::Image colour;
  // pixConvertTo32 returns a new Pix, which colour then owns; grey keeps its own.
  colour.pix.reset(pixConvertTo32(grey.pix.get()));
  const reading::Image bits = pagefix::one_bit(grey);
  // The image pointers refer to the locals above. The depth only goes into the file name, so that
  // cases of one format get files of their own; the tolerance is 0 except for JPEG, which is
  // lossy.
  struct Case {
    const char *format;
    const reading::Image *image;
    int depth;
    int tolerance;
  };
  const Case cases[] = {{"png", &grey, 8, 0},   {"png", &colour, 32, 0}, {"png", &bits, 1, 0},
                        {"jpeg", &grey, 8, 12}, {"jpeg", &colour, 32, 12}, {"tiff", &bits, 1, 0},
                        {"tiff", &grey, 8, 0},  {"bmp", &grey, 8, 0},   {"bmp", &colour, 32, 0},
                        {"pnm", &grey, 8, 0},   {"pnm", &colour, 32, 0}, {"pnm", &bits, 1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.format) + " depth " + std::to_string(c.image->depth()));
    const std::string path =
        pagefix::write_file(std::string("card-") + c.format + std::to_string(c.depth),
                            pagefix::encode(*c.image, c.format));
    const std::vector<reading::Image> pages = reading::read_image(path);
    ASSERT_EQ(pages.size(), 1u);
    const reading::Image &im = pages[0];
    EXPECT_EQ(im.width(), 61);
    EXPECT_EQ(im.height(), 37);
    EXPECT_TRUE(im.depth() == 1 || im.depth() == 8 || im.depth() == 32) << im.depth();
    // One point in the white margin, one in the bar (10, 7), one in the grey square (25, 23), and
    // one in the white at the lower right.
    for (auto [x, y] : {std::pair{1, 1}, {10, 7}, {25, 23}, {55, 30}}) {
      // The wanted value comes from the image that was encoded, not from the grey card: in the
      // 1-bit image the square has already become black or white.
      const int want = static_cast<int>(grey_at(*c.image, x, y));
      const int got = static_cast<int>(grey_at(im, x, y));
      EXPECT_NEAR(got, want, c.tolerance) << "at " << x << "," << y;
    }
  }
}

// Binary PNM whose first pixel bytes look like white space (a space, a
// newline): they are pixels, not part of the header.
TEST(ImageInput, BinaryPnmPixelsThatLookLikeWhiteSpace) {
  // The header takes 7 bytes and the raster 2, one byte for each row of 8 pixels. A reader that
  // skips all white space after the height would swallow both.
  const reading::Image pbm = page_of(std::string("P4\n8 2\n\x20\x0A", 9));
  ASSERT_EQ(pbm.depth(), 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) {
      // The leftmost pixel is the highest bit: 0x20 is 00100000, ink at x 2, and 0x0A is 00001010,
      // ink at x 4 and 6.
      const bool ink = (y == 0 && x == 2) || (y == 1 && (x == 4 || x == 6));
      EXPECT_EQ(grey_at(pbm, x, y), ink ? 0u : 255u) << x << "," << y;
    }
  const reading::Image pgm = page_of(std::string("P5 3 1 255\n\x20\x0A\xFF", 14));
  EXPECT_EQ(grey_at(pgm, 0, 0), 0x20u);
  EXPECT_EQ(grey_at(pgm, 1, 0), 0x0Au);
  EXPECT_EQ(grey_at(pgm, 2, 0), 0xFFu);
  // A maximum of 15 scales to 255; a maximum of 0 is malformed.
  EXPECT_EQ(grey_at(page_of(std::string("P5 1 1 15\n\x0F", 11)), 0, 0), 255u);
  // The explicit length of 10 keeps the final zero byte, which a string built from the bare
  // literal would lose; the raster is then complete and only the maximum is wrong.
  EXPECT_NE(message_of([&] { page_of(std::string("P5 1 1 0\n\x00", 10)); }).find("t.pnm: "),
            std::string::npos);
  const reading::Image ppm = page_of(std::string("P6 1 1 255\n\x20\x20\x20", 14));
  EXPECT_EQ(grey_at(ppm, 0, 0), 0x20u);
}

TEST(ImageInput, PlainPbmAndAlphaPng) {
  const std::string pbm = "P1\n# a comment\n3 2\n1 0 1\n0 1 0\n";
  const auto pages =
      reading::read_image(pagefix::write_file("plain.pbm", {pbm.begin(), pbm.end()}));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(grey_at(pages[0], 0, 0), 0u);
  EXPECT_EQ(grey_at(pages[0], 1, 0), 255u);
  // The digits need no white space between them, even on the header's line;
  // a short raster or another digit is refused.
  const reading::Image packed = page_of("P1 4 1 0110");
  ASSERT_EQ(packed.width(), 4);
  EXPECT_EQ(grey_at(packed, 0, 0), 255u);
  EXPECT_EQ(grey_at(packed, 1, 0), 0u);
  EXPECT_EQ(grey_at(packed, 3, 0), 255u);
  // The first declares 2 x 2 and gives three digits for four pixels; the second has its two
  // digits, but one is a 7.
  for (const char *bad : {"P1\n2 2\n1 0 1\n", "P1\n2 1\n1 7\n"})
    EXPECT_NE(message_of([&] { page_of(bad); }).find("t.pnm: "), std::string::npos) << bad;

  // Transparent pixels are composited onto white.
  Pix *rgba = pixCreate(4, 4, 32);
  // pixCreate gives a 32-bit Pix three samples per pixel; without the fourth the PNG writer would
  // leave the alpha out.
  pixSetSpp(rgba, 4);
  pixSetAll(rgba);  // white, opaque
  pixSetPixel(rgba, 0, 0, 0x000000ff);  // black, opaque
  // Differs from the pixel before only in the lowest byte, the alpha. A decoder that dropped the
  // alpha would give black for both.
  pixSetPixel(rgba, 1, 0, 0x00000000);  // black, transparent
  reading::Image im;
  im.pix.reset(rgba);
  const auto png =
      reading::read_image(pagefix::write_file("alpha.png", pagefix::encode(im, "png")));
  EXPECT_LT(grey_at(png[0], 0, 0), 10u);
  EXPECT_GT(grey_at(png[0], 1, 0), 245u);
}

TEST(ImageInput, MultiPageTiffGivesEveryPage) {
  // The two pages differ in size, so a width tells which one was decoded: 61, 20, 61 for pages 1
  // to 3.
  const reading::Image a = pagefix::one_bit(test_card());
  pagefix::GreyPage other(20, 30);
  other.rect(0, 0, 5, 5, 0);
  const reading::Image b = pagefix::one_bit(other.image());
  const std::string path =
      pagefix::write_file("pages.tif", pagefix::encode_tiff_pages({&a, &b, &a}));
  const ImageFile file = ImageFile::open(path);
  EXPECT_STREQ(file.format_name(), "TIFF");
  ASSERT_EQ(file.page_count(), 3);
  EXPECT_EQ(file.page(2).width(), 20);
  EXPECT_EQ(file.page(2).page, 2);
  EXPECT_EQ(file.page(3).width(), 61);
  EXPECT_NE(message_of([&] { file.page(4); }).find("no page 4"), std::string::npos);
}

TEST(ImageInput, BadFilesAreRefusedNamingTheFile) {
  const std::vector<uint8_t> png = pagefix::encode(test_card(), "png");
  const std::vector<uint8_t> jpeg = pagefix::encode(test_card(), "jpeg");
  const std::vector<uint8_t> pgm = pagefix::encode(test_card(), "pnm");
  const std::vector<uint8_t> bmp = pagefix::encode(test_card(), "bmp");
  const std::vector<uint8_t> tif = pagefix::encode(test_card(), "tiff");
  auto half = [](std::vector<uint8_t> v) {
    v.resize(v.size() / 2);
    return v;
  };
  const std::string text = "hello, not an image at all";
  // The result is not checked, so a folder left by an earlier run does no harm. The folder is
  // found again below by writing the same name and adding the same ending.
  mkdir(pagefix::write_file("dummy", {}).append(".d").c_str(), 0700);
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string expected;
  };
  // Each fragment is the format's name or the reason. The last file declares 8 x 8, which needs 8
  // raster bytes, and holds one.
  const std::vector<Case> cases = {
      {"empty.png", {}, "empty"},
      {"text.png", {text.begin(), text.end()}, "not an image"},
      {"half.png", half(png), "PNG"},
      {"half.jpg", half(jpeg), "JPEG"},
      {"half.pgm", half(pgm), "truncated"},
      {"half.bmp", half(bmp), "truncated"},
      {"half.tif", half(tif), "TIFF"},
      {"short.pbm", {'P', '4', '\n', '8', ' ', '8', '\n', 0}, "PNM"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = pagefix::write_file(c.name, c.bytes);
    const std::string m = message_of([&] { reading::read_image(path); });
    // With a start of 0, rfind tries only the beginning of the message. An accepted file gives an
    // empty message and fails here too.
    EXPECT_EQ(m.rfind(path, 0), 0u) << m;  // starts with the file name
    EXPECT_NE(m.find(c.expected), std::string::npos) << m;
  }
  const std::string folder = pagefix::write_file("dummy", {}) + ".d";
  EXPECT_NE(message_of([&] { reading::read_image(folder); }).find("folder"), std::string::npos);
  EXPECT_NE(message_of([&] { reading::read_image(folder + "/missing.png"); }).find("cannot open"),
            std::string::npos);
}

TEST(ImageInput, FifoIsRefusedWithoutBlocking) {
  const std::string path = pagefix::write_file("fifo", {}) + ".fifo";
  // Opening a FIFO for reading normally waits for a writer, and there is none here: a reader that
  // opened it that way would hang the test rather than fail it.
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_NE(message_of([&] { reading::read_image(path); }).find("not a regular file"),
            std::string::npos);
}

TEST(ImageInput, DevicesAreRefusedAndStandardInputIsRead) {
  EXPECT_NE(message_of([&] { reading::read_image("/dev/null"); }).find("not a regular file"),
            std::string::npos);
  // Standard input from a pipe, written by another thread.
  const std::vector<uint8_t> png = pagefix::encode(test_card(), "png");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Keeps the real standard input so that it can be put back after the pipe has taken descriptor
  // 0.
  const int saved = dup(0);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(fds[0], 0), 0);
  close(fds[0]);
  // A pipe holds a limited amount, so writing the whole file before reading could block for good.
  // A write may also take only part of the bytes, hence the loop.
  std::thread writer([&] {
    size_t done = 0;
    while (done < png.size()) {
      const ssize_t n = write(fds[1], png.data() + done, png.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // The reader sees the end of the input only once the write end is closed.
    close(fds[1]);
  });
  std::vector<reading::Image> pages;
  std::string error;
  // The error is kept rather than let out: leaving with the thread unjoined would end the program,
  // and descriptor 0 would stay on the pipe.
  try {
    pages = reading::read_image("-");
  } catch (const Error &e) {
    error = e.what();
  }
  writer.join();
  dup2(saved, 0);
  close(saved);
  // Asserted only after the join and the restoring, since a failed ASSERT returns at once.
  ASSERT_EQ(pages.size(), 1u) << error;
  EXPECT_EQ(pages[0].width(), 61);
  // An empty standard input is an error naming it.
  ASSERT_EQ(pipe(fds), 0);
  // Closed with nothing written, so the first read meets the end of the input.
  close(fds[1]);
  const int saved2 = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);
  const std::string m = message_of([&] { reading::read_image("-"); });
  dup2(saved2, 0);
  close(saved2);
  EXPECT_EQ(m, "standard input: empty, no image data");
}

TEST(ImageInput, DeclaredSizeIsCheckedAgainstTheLimitBeforeDecoding) {
  // A 20000 x 20000 page declared in a few bytes.
  const std::string header = "P4\n20000 20000\n";
  // The raster would need 2500 bytes a row, 50,000,000 in all; 64 are there.
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.resize(bytes.size() + 64, 0);
  const std::string path = pagefix::write_file("huge.pbm", bytes);
  // Opening and decoding are both inside the call, so the test does not depend on which of them
  // refuses the size.
  const std::string m = message_of([&] { ImageFile::open(path).page(1); });
  EXPECT_NE(m.find("20000 x 20000"), std::string::npos) << m;
  EXPECT_NE(m.find("limit of 268435456 pixels"), std::string::npos) << m;
  // Within a raised limit the size is then held against the bytes present.
  ImageLimits raised;
  // 1,073,741,824 pixels, above the 400,000,000 declared.
  raised.max_pixels = int64_t{1} << 30;
  EXPECT_NE(message_of([&] { ImageFile::open(path, raised).page(1); }).find("truncated"),
            std::string::npos);
  // And a small limit refuses an ordinary image.
  ImageLimits tiny;
  // The card has 61 x 37 = 2257 pixels.
  tiny.max_pixels = 1000;
  const std::string card = pagefix::write_file("card.png", pagefix::encode(test_card(), "png"));
  EXPECT_NE(message_of([&] { ImageFile::open(card, tiny).page(1); }).find("limit of 1000"),
            std::string::npos);
}

TEST(ImageInput, LargePageWithinTheLimitLoads) {
  // 20000 x 20000 as G4 TIFF: a few kilobytes, 400 M pixels, 50 MB in 1 bit.
  Pix *big = pixCreate(20000, 20000, 1);
  ASSERT_NE(big, nullptr);
  Box *box = boxCreate(100, 100, 300, 20);
  pixSetInRect(big, box);
  boxDestroy(&box);
  reading::Image im;
  im.pix.reset(big);
  const std::string path = pagefix::write_file("big.tif", pagefix::encode(im, "tiff"));
  EXPECT_NE(message_of([&] { ImageFile::open(path).page(1); }).find("limit"), std::string::npos);
  ImageLimits raised;
  // Exactly the page's pixel count: the limit itself is still allowed.
  raised.max_pixels = int64_t{20000} * 20000;
  const reading::Image loaded = ImageFile::open(path, raised).page(1);
  EXPECT_EQ(loaded.width(), 20000);
  EXPECT_EQ(loaded.depth(), 1);
}

TEST(ImageInput, PixelsFromMemory) {
  const uint8_t grey[] = {0, 255, 128, 7, 99, 200};
  // The last argument is the bytes per row, so the second row starts at the value 7.
  const reading::Image g = reading::image_from_grey(grey, 3, 2, 3);
  EXPECT_EQ(grey_at(g, 2, 0), 128u);
  EXPECT_EQ(grey_at(g, 0, 1), 7u);
  const uint8_t rgb[] = {255, 0, 0, 0, 0, 255};
  const reading::Image c = reading::image_from_rgb(rgb, 2, 1, 6);
  l_uint32 v = 0;
  // The channels are read one by one because grey_at averages them: pure red and pure blue both
  // give 85, and swapped channels would go unnoticed.
  pixGetPixel(c.pix.get(), 1, 0, &v);
  l_int32 r, gg, b;
  extractRGBValues(v, &r, &gg, &b);
  EXPECT_EQ(b, 255);
  EXPECT_EQ(r, 0);
  EXPECT_THROW(reading::image_from_grey(grey, 0, 2, 3), Error);
  // Nine pixels wide, so x 8 is the first bit of a row's second byte and x 7 the last of its
  // first.
  reading::Bitmap bm = reading::Bitmap::blank(9, 3);
  bm.set(8, 2);
  const reading::Image fromb = reading::image_from_bitmap(bm);
  EXPECT_EQ(grey_at(fromb, 8, 2), 0u);
  EXPECT_EQ(grey_at(fromb, 7, 2), 255u);
}

}  // namespace
