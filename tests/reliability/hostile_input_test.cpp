// Small hostile inputs to the tools' readers: declared image sizes are
// checked before anything is allocated for them, only regular files and
// standard input are read (a FIFO never blocks), and error lines quote bad
// input short and escaped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "excerpt.h"
#include "image_io.h"
#include "samples.h"
#include "tools/cli_run.h"

namespace fs = std::filesystem;
using builder::Glyph;

namespace {

// Emptying the folder first lets a test run again with the same name: a fifo left by an earlier
// run would make mkfifo fail.
std::string fresh_folder(const std::string &name) {
  fs::path dir = testutil::temp_path(name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir.string();
}

// PNG stores its integers most significant byte first, so the shift runs 24, 16, 8, 0: 32768
// becomes 00 00 80 00.
void put_be32(std::string &s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

// The length field counts only the data, while the CRC covers the four type bytes and the data.
// Both must be right, or a reader could refuse the chunk before the declared size matters.
void put_chunk(std::string &png, const char *type, const std::string &data) {
  put_be32(png, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  put_be32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()),
                                            static_cast<uInt>(body.size()))));
}

// A 1-bit grey PNG that declares w x h pixels and holds a few rows of data.
std::string png_claiming(uint32_t w, uint32_t h) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  // The explicit length of 5 keeps the zero bytes, which would otherwise end the string early;
  // with the two sizes this makes the 13 bytes of an IHDR.
  ihdr += std::string("\x01\x00\x00\x00\x00", 5);
  put_chunk(png, "IHDR", ihdr);
  // Always four rows, each one filter byte plus the pixels packed eight to a byte, whatever h
  // says. At 32768 wide that is 4 * (1 + 4096) = 16388 bytes before compression, far short of
  // 32768 rows; at 8 x 2 it is 8 bytes where 4 are enough.
  const std::string rows(static_cast<size_t>(4) * (1 + (w + 7) / 8), '\0');
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(rows.size())));
  // compress reads size as the room in the buffer and overwrites it with the length written, which
  // is why the IDAT data below is cut to size and not to packed.size().
  uLongf size = static_cast<uLongf>(packed.size());
  EXPECT_EQ(compress(packed.data(), &size, reinterpret_cast<const Bytef *>(rows.data()),
                     static_cast<uLong>(rows.size())),
            Z_OK);
  put_chunk(png, "IDAT", std::string(reinterpret_cast<const char *>(packed.data()), size));
  put_chunk(png, "IEND", "");
  return png;
}

// Returns the path so that a call can be nested directly in the reader under test.
std::string write_bytes(const std::string &path, const std::string &bytes) {
  EXPECT_TRUE(dicwriter::write_file(path, dicwriter::Bytes(bytes.begin(), bytes.end())));
  return path;
}

// Restores the pixel limit at scope exit.
struct PixelLimit {
  explicit PixelLimit(uint64_t pixels) { builder::set_max_image_pixels(pixels); }
  // This sets the default again, not the value found at construction, so two of these must not be
  // nested: the inner one would end the outer one's limit.
  ~PixelLimit() { builder::set_max_image_pixels(builder::kDefaultMaxImagePixels); }
};

}  // namespace

TEST(HostileImages, DeclaredSizeIsCheckedBeforeAllocating) {
  const std::string dir = fresh_folder("hostile-images");
  struct Case {
    const char *name;
    std::string bytes;
    uint64_t limit;
    const char *why;
  };
  // 32768 x 32768 is 2^30 pixels: over the default limit of 2^28, but under the raised 2^31, where
  // the missing pixel data becomes the error instead. The plain file's 19 bytes are its whole
  // length, header included. In side.pbm a single row would need 250000000 bytes and none follow
  // the header.
  const Case cases[] = {
      {"huge.png", png_claiming(32768, 32768), builder::kDefaultMaxImagePixels, "more than the limit of 268435456"},
      {"huge-raised.png", png_claiming(32768, 32768), uint64_t{1} << 31, "truncated PNG data (96 bytes"},
      {"huge.pbm", "P4\n32768 32768\n" + std::string(16, '\0'), builder::kDefaultMaxImagePixels, "more than the limit"},
      {"huge-raised.pbm", "P4\n32768 32768\n" + std::string(16, '\0'), uint64_t{1} << 31, "truncated PNM data"},
      {"plain-raised.pbm", "P1\n30000 30000\n0101", uint64_t{1} << 31, "truncated PNM data (19 bytes"},
      {"small-limit.pbm", "P4\n8 2\n\x01\x02", 15, "more than the limit of 15"},
      {"side.pbm", "P4\n2000000000 1\n", uint64_t{1} << 40, "truncated PNM data"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so each case starts from the default and the limit of 16 further
    // down is set after these have gone.
    PixelLimit limit(c.limit);
    Glyph g;
    std::string why;
    const std::string path = write_bytes(dir + "/" + c.name, c.bytes);
    EXPECT_FALSE(builder::read_image(path, g, why));
    EXPECT_NE(why.find(path + ": "), std::string::npos) << why;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    // The same bytes from memory fail the same way.
    std::string again;
    EXPECT_FALSE(builder::decode_image(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size(), path,
                                       g, again));
    EXPECT_EQ(again, why);
  }
  // At the limit an image still reads.
  PixelLimit limit(16);
  Glyph g;
  std::string why;
  // 8 x 2 is exactly 16 pixels, so the limit itself is allowed; the case with a limit of 15 above
  // refuses the same picture.
  ASSERT_TRUE(builder::read_image(write_bytes(dir + "/at-limit.pbm", "P4\n8 2\n\x01\x02"), g, why)) << why;
  EXPECT_EQ(g.width * g.height, 16);
  ASSERT_TRUE(builder::read_image(write_bytes(dir + "/small.png", png_claiming(8, 2)), g, why)) << why;
}

// Only regular files are read: a FIFO is refused at once instead of
// blocking, a folder says so, and both name the path.
TEST(HostileImages, OnlyRegularFilesAreRead) {
  const std::string dir = fresh_folder("hostile-nodes");
  // Nothing ever opens the other end for writing, so a plain blocking open for reading would hang
  // the test here.
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
  fs::create_directories(dir + "/folder");
  struct Case {
    std::string path, why;
  } cases[] = {
      {dir + "/fifo", "not a regular file"},
      {dir + "/folder", "is a folder"},
      {dir + "/missing.pbm", "cannot open"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    Glyph g;
    std::string why;
    EXPECT_FALSE(builder::read_image(c.path, g, why));
    // rfind with position 0 can match only at the start, so the message has to begin with the
    // path.
    EXPECT_EQ(why.rfind(c.path + ": ", 0), 0u) << why;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    std::vector<builder::Sample> samples;
    // The label reader gets the same three paths and must give the same reasons.
    EXPECT_FALSE(builder::read_labelled(c.path, samples, why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

TEST(HostileLabels, ErrorLinesQuoteShortEscapedExcerpts) {
  const std::string dir = fresh_folder("hostile-labels");
  std::string error;
  // The image has to exist and be readable, so that the cases naming a.pbm fail on their label or
  // third field and not on the image.
  ASSERT_TRUE(builder::write_pbm(dir + "/a.pbm", Glyph::blank(4, 4), error)) << error;
  struct Case {
    std::string line, quoted;
  };
  // The first three lines are wrong after the image name, the last two in the name itself. The two
  // very long fields must show up as a short piece followed by their full byte count.
  const Case cases[] = {
      {"a.pbm\t\xFF\xFE", "'\\xFF\\xFE'"},
      {"a.pbm\t" + std::string(5'000'000, 'x'), "... (5000000 bytes)"},
      {"a.pbm\ta\t1,\x1b[2J", "'1,\\x1B[2J'"},
      {std::string(3, '\x01') + "z.pbm\ta", "\\x01\\x01\\x01z.pbm: cannot open"},
      {std::string(100'000, 'p') + "\ta", "... (100000 bytes): cannot open"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.quoted);
    const std::string tsv = write_bytes(dir + "/list.tsv", c.line + "\n");
    std::vector<builder::Sample> samples;
    std::string why;
    EXPECT_FALSE(builder::read_labelled(tsv, samples, why));
    EXPECT_NE(why.find(c.quoted), std::string::npos) << builder::excerpt(why, 400);
    // The message may name the list, so its path length is allowed for; beyond that it gets fewer
    // than 260 bytes, even for the label of 5000000.
    EXPECT_LT(why.size(), tsv.size() + 260);
  }
}

// Backslashes are doubled so that an escape in the output cannot be confused with the same
// characters in the input. Malformed bytes are escaped one by one, and the count after a cut is
// the length of the whole input, as in 3 kept of 6.
TEST(HostileLabels, ExcerptKeepsTextAndEscapesTheRest) {
  const struct {
    std::string in;
    size_t max;
    std::string out;
  } cases[] = {
      {"plain", 40, "plain"},
      {"back\\slash", 40, "back\\\\slash"},
      {"tab\there", 40, "tab\\x09here"},
      {"\xC3\xA9t\xC3\xA9", 40, "\xC3\xA9t\xC3\xA9"},           // well-formed UTF-8 stays
      {"\xC0\x80 \xED\xA0\x80", 40, "\\xC0\\x80 \\xED\\xA0\\x80"},  // overlong and surrogate
      {"\xE6\x97\xA5", 2, "... (3 bytes)"},                       // no half characters
      {"abcdef", 3, "abc... (6 bytes)"},
      {"\x7F", 40, "\\x7F"},
  };
  for (const auto &c : cases) EXPECT_EQ(builder::excerpt(c.in, c.max), c.out) << c.out;
}

#ifdef TARNWICK_CLI_PATH
// The command line: the limit is an option of the commands that read
// images, a FIFO is refused at once, and folders given as dictionaries or
// label lists say so.
TEST(HostileInputCli, LimitsAndNodesAreExplained) {
  const std::string dir = fresh_folder("hostile-cli");
  write_bytes(dir + "/huge.png", png_claiming(32768, 32768));
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
  fs::create_directories(dir + "/folder");
  // Status 2 goes with an option value that is no number, status 1 with input that cannot be used.
  // The case with -d must name the folder even though huge.png is over the default limit too.
  const struct {
    std::string args;
    int status;
    std::string why;
  } cases[] = {
      {"recognize huge.png", 1, "huge.png: 32768 x 32768 = 1073741824 pixels, more than the limit of 268435456"},
      {"recognize --max-pixels 2147483648 huge.png", 1, "huge.png: truncated PNG data (96 bytes for a 32768 x 32768 image)"},
      {"eval --max-pixels 2147483648 huge.tsv", 1, "huge.png: truncated PNG data (96 bytes for a 32768 x 32768 image)"},
      {"recognize --max-pixels lots huge.png", 2, "--max-pixels"},
      {"recognize fifo", 1, "fifo: not a regular file"},
      {"recognize -d folder huge.png", 1, "folder: is a folder, not a dictionary file"},
      {"user list folder", 1, "folder: is a folder, not a user dictionary file"},
      {"eval folder", 1, "folder: is a folder"},
      {"user add -c '\xFF\xFE' u.dic huge.png", 1, "\"\\xFF\\xFE\": not valid UTF-8 text"},
  };
  write_bytes(dir + "/huge.tsv", "huge.png\tA\n");
  // The user dictionary must exist beforehand, so that the user add case fails on its character
  // argument and not on a missing u.dic.
  ASSERT_EQ(testcli::run_tarnwick("user new u.dic", dir).status, 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    const testcli::CliRun r = testcli::run_tarnwick(c.args, dir);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    // Raw bytes from the arguments must not reach the error output; the user add case is the one
    // that passes 0xFF.
    EXPECT_EQ(r.err.find('\xFF'), std::string::npos);
  }
}
#endif
