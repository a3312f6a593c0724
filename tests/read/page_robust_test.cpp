// Pages as users hand them in, read whole: turned upside down or sideways.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "read/output.h"
#include "read/page_fixture.h"
#include "read/pix.h"
#include "read/reader.h"

namespace {

const std::string kDictionary = std::string(TARNWICK_SOURCE_DIR) + "/data/ascii.dic";

const char *const kLines[] = {"Readers turn pages that", "came in sideways, or upside",
                              "down, before they read them,", "so does this one."};

pagefix::GreyPage text_page(int em = 30, int height = 300, const std::string &font = pagefix::latin_font()) {
  pagefix::GreyPage page(760, height);
  for (int i = 0; i < 4; ++i) page.text(font, kLines[i], em, 40, 70 + em * 11 / 6 * i);
  return page;
}

// The image turned clockwise by `degrees` (a multiple of 90).
reading::Image turned(const reading::Image &image, int degrees) {
  reading::Image out;
  out.pix = reading::checked_pix(pixRotateOrth(image.pix.get(), degrees / 90), "test");
  return out;
}

std::string text_of(const reading::ReadPage &page) {
  std::string out;
  for (const reading::ReadBlock &b : page.blocks)
    for (const reading::ReadLine &l : b.lines) out += l.text() + "\n";
  return out;
}

size_t edit_distance(const std::string &a, const std::string &b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = up;
    }
  }
  return row[b.size()];
}

std::string written(const reading::ReadPage &page, reading::OutputFormat format) {
  reading::Document doc;
  doc.source = "page.png";
  doc.pages.push_back(page);
  std::ostringstream out;
  {
    reading::OutputWriter w(out, format);
    w.write(doc);
  }
  return out.str();
}

TEST(PageRobust, APageTurnedAnyWayIsReadUprightAndSaysHowItWasTurned) {
  if (pagefix::latin_font().empty()) GTEST_SKIP() << "no DejaVu Sans";
  const reading::Image upright = text_page().image();
  reading::ReaderOptions o;
  o.dictionary = kDictionary;
  reading::Reader reader(o);
  const reading::ReadPage as_is = reader.read_page(upright);
  const std::string expected = text_of(as_is);
  ASSERT_EQ(expected, std::string(kLines[0]) + "\n" + kLines[1] + "\n" + kLines[2] + "\n" + kLines[3] + "\n");
  EXPECT_EQ(as_is.rotation, 0);
  EXPECT_EQ(written(as_is, reading::OutputFormat::tsv).find("\npage\t"), std::string::npos);

  o.orientation = false;
  reading::Reader as_given(o);
  for (int degrees : {90, 180, 270}) {
    SCOPED_TRACE(std::to_string(degrees) + " degrees");
    const reading::Image image = turned(upright, degrees);
    reading::PageLayout layout;
    const reading::ReadPage page = reader.read_page(image, &layout);
    EXPECT_EQ(text_of(page), expected);
    // The reader turned it the rest of the way round; the page it
    // describes is the upright one.
    EXPECT_EQ(page.rotation, 360 - degrees);
    EXPECT_EQ(layout.rotation, page.rotation);
    EXPECT_EQ(page.width, upright.width());
    EXPECT_EQ(page.height, upright.height());
    const std::string turn = std::to_string(page.rotation);
    EXPECT_NE(written(page, reading::OutputFormat::tsv)
                  .find("\npage\tpage.png\t1\t0\t0\t0\t0\t0\t0\t760\t300\t0\trotation " + turn + "\t\n"),
              std::string::npos);
    EXPECT_NE(written(page, reading::OutputFormat::json).find("\"rotation\": " + turn + ","), std::string::npos);
    EXPECT_NE(written(page, reading::OutputFormat::hocr).find("; textangle " + turn + "\""), std::string::npos);
    // Told not to, it reads the page as it came.
    const reading::ReadPage kept = as_given.read_page(image);
    EXPECT_EQ(kept.rotation, 0);
    EXPECT_NE(text_of(kept), expected);
  }
}

// Upside down, a heavy oblique face still reads with fair scores: the ink
// below the lines' middles rather than above them tells.
TEST(PageRobust, AnUpsideDownPageThatReadsFairlyIsTurnedAsWell) {
  const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-BoldOblique.ttf";
  if (!std::ifstream(font)) GTEST_SKIP() << "no " << font;
  const reading::Image upright = text_page(24, 300, font).image();
  reading::Reader reader(reading::ReaderOptions{kDictionary});
  const std::string expected = text_of(reader.read_page(upright));
  const reading::ReadPage page = reader.read_page(turned(upright, 180));
  EXPECT_EQ(page.rotation, 180);
  EXPECT_EQ(text_of(page), expected);
}

// Text skewed beyond the usual search reads poorly, and is tried with the
// skew searched further; half way between two quarter turns, the search
// of a turn levels it.
TEST(PageRobust, TextSkewedFarIsLevelledWhenTheFirstReadingIsPoor) {
  if (pagefix::latin_font().empty()) GTEST_SKIP() << "no DejaVu Sans";
  pagefix::GreyPage canvas(1100, 1100);
  for (int i = 0; i < 4; ++i) canvas.text(pagefix::latin_font(), kLines[i], 30, 200, 440 + 55 * i);
  const reading::Image level = canvas.image();
  reading::Reader reader(reading::ReaderOptions{kDictionary});
  const std::string expected = text_of(reader.read_page(level));
  for (double degrees : {-25.0, 18.0, 45.0, 135.0, -135.0}) {
    SCOPED_TRACE(std::to_string(degrees) + " degrees");
    const reading::ReadPage page = reader.read_page(pagefix::rotated(level, degrees));
    if (std::abs(degrees) < 45) {
      EXPECT_EQ(page.rotation, 0);
      EXPECT_NEAR(page.skew_degrees, degrees, 0.3);
    } else {
      EXPECT_NE(page.rotation, 0);
    }
    // Turned back as a 1-bit page, a letter or two may misread.
    EXPECT_LE(edit_distance(text_of(page), expected), 4) << text_of(page);
  }
}

// A 1-bit page skewed some degrees is levelled as grey before it is
// thresholded: turned as 1-bit, small letters come out jagged and misread.
TEST(PageRobust, ASkewedOneBitPageReadsAsUpright) {
  if (pagefix::latin_font().empty()) GTEST_SKIP() << "no DejaVu Sans";
  const reading::Image grey = text_page(24, 420).image();
  const reading::Image upright = pagefix::one_bit(grey);
  reading::Reader reader(reading::ReaderOptions{kDictionary});
  const std::string expected = text_of(reader.read_page(upright));
  EXPECT_EQ(expected, std::string(kLines[0]) + "\n" + kLines[1] + "\n" + kLines[2] + "\n" + kLines[3] + "\n");
  for (double degrees : {-6.0, 4.0, 6.0}) {
    SCOPED_TRACE(std::to_string(degrees) + " degrees");
    const reading::ReadPage page = reader.read_page(pagefix::one_bit(pagefix::rotated(grey, degrees)));
    EXPECT_NEAR(page.skew_degrees, degrees, 0.3);
    // Turned back as a 1-bit page, a letter or two may misread.
    EXPECT_LE(edit_distance(text_of(page), expected), 4) << text_of(page);
  }
}

// Grey text of 12 pixels is laid out at four times its size: at twice, its
// small letters still blur into each other.
TEST(PageRobust, SmallGreyTextIsReadAtFourTimesItsSize) {
  if (pagefix::latin_font().empty()) GTEST_SKIP() << "no DejaVu Sans";
  const reading::Image page = text_page(12, 160).image();
  reading::Reader reader(reading::ReaderOptions{kDictionary});
  reading::PageLayout layout;
  const reading::ReadPage read = reader.read_page(page, &layout);
  EXPECT_EQ(layout.scale, 4);
  EXPECT_EQ(text_of(read), std::string(kLines[0]) + "\n" + kLines[1] + "\n" + kLines[2] + "\n" + kLines[3] + "\n");
  // The boxes are of the page as given.
  const orec_rect_t first = read.blocks.at(0).lines.at(0).box;
  EXPECT_NEAR(first.x, 40, 2);
  EXPECT_LT(first.x + first.width, page.width());
}

}  // namespace
