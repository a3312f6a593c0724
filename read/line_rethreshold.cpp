#include "read/line_rethreshold.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "read/pix.h"

namespace reading {

namespace {

// Below this mean character score a line is read again. Lines read well
// score about 9600-9900, lines whose hairlines fell apart 9300-9700: the
// score tells them apart poorly, hence a high bar and a wide margin.
constexpr double kPoorLine = 9700;
// The levels tried, darker-keeping than a page threshold of about 130-150
// on rendered grey text, and the line's own level (below); a level at or
// below the page's own is skipped.
constexpr int kLevels[] = {160, 180};
// The gain in mean score (or value) a new reading must bring to be kept
// (thicker strokes score a little better even where they turn c into e, i
// into l).
constexpr double kKeepGain = 300;
// What each character costs a reading's value, per pixel of the line's
// height, against its width-weighted score.
constexpr double kCharCost = 300;
// A reading with this share fewer characters, in hundredths, and this many
// or more is judged by its value too (one letter fewer in a short line is
// as likely two merged).
constexpr size_t kFewerPercent = 10;
constexpr size_t kFewerChars = 5;
// A darker level is read only when it joins this share of the line's
// pieces or more (hairlines bridged, broken letters whole again): a line
// it merely thickens is read well enough as it is.
constexpr int kJoinedPercent = 25;
// The grey pixels read around the line's box, at the input's scale, so the
// doubling sees the edge as the page's did.
constexpr int kMargin = 2;

struct BoxDeleter {
  void operator()(Box *b) const noexcept { boxDestroy(&b); }
};
using BoxPtr = std::unique_ptr<Box, BoxDeleter>;

constexpr const char *kDoing = "thresholding the line again";

// The page's pixels from (x, y) over w x h as grey, white beyond the page.
PixPtr grey_region(const Image &image, int x, int y, int w, int h) {
  const int depth = image.depth();
  PixPtr region = checked_pix(pixCreate(w, h, depth), kDoing);
  pixSetAll(region.get());
  pixRasterop(region.get(), 0, 0, w, h, PIX_SRC, image.pix.get(), x, y);
  return depth == 32 ? checked_pix(pixConvertRGBToLuminance(region.get()), kDoing) : std::move(region);
}

int64_t piece_count(const Bitmap &bits) {
  PixPtr pix = to_pix(bits);
  l_int32 n = 0;
  if (pixCountConnComp(pix.get(), 8, &n) != 0) throw Error("out of memory thresholding the line again");
  return n;
}

size_t char_count(const ReadLine &read) {
  size_t n = 0;
  for (const ReadWord &w : read.words) n += w.chars.size();
  return n;
}

}  // namespace

bool can_rethreshold(const Image &image, const PageLayout &layout) {
  return image.depth() > 1 && layout.threshold >= 0 && layout.rotation == 0 && !layout.inverted &&
         !layout.vertical && (layout.scale == 1 || layout.scale == 2 || layout.scale == 4) &&
         layout.width == image.width() && layout.height == image.height();
}

namespace {

// The grey pixels of a line doubled and deskewed as the layout's bits
// were (once for all levels), where the line's box lies in them, and the
// level that splits the line's own ink from its paper (under uneven light
// a line's paper and ink lie lighter or darker than the page's); -1 when
// its pixels are all one level.
struct LineGrey {
  PixPtr pixels;
  int left = 0, top = 0;
  int own_level = -1;
};

// The level between the ink and the paper of the grey pixels' levels, as
// the page's global threshold is chosen: ink is darker than it.
int own_level(Pix *grey) {
  l_int32 split = 0;
  if (pixSplitDistributionFgBg(grey, 0.0f, 1, &split, nullptr, nullptr, nullptr) != 0) return -1;
  return std::clamp(split + 1, 1, 255);
}

LineGrey line_grey(const Image &image, const PageLayout &layout, const TextLine &line) {
  const int s = layout.scale;
  const orec_rect_t &b = line.box;
  // The input's pixels around where the box lies in it (the deskewed page
  // is the input turned about the centres of both), white beyond the page,
  // doubled and turned as the page's bits were.
  const double r = layout.skew_degrees * std::numbers::pi / 180, cr = std::cos(r), sr = std::sin(r);
  const double bw = static_cast<double>(b.width) / s, bh = static_cast<double>(b.height) / s;
  const double bx = static_cast<double>(b.x) / s + bw / 2, by = static_cast<double>(b.y) / s + bh / 2;
  const double dx = bx - layout.binary.width / (2.0 * s), dy = by - layout.binary.height / (2.0 * s);
  const double qx = dx * cr + dy * sr + image.width() / 2.0, qy = -dx * sr + dy * cr + image.height() / 2.0;
  const double hx = (bw * std::fabs(cr) + bh * std::fabs(sr)) / 2 + kMargin;
  const double hy = (bw * std::fabs(sr) + bh * std::fabs(cr)) / 2 + kMargin;
  const int x0 = static_cast<int>(std::floor(qx - hx)), y0 = static_cast<int>(std::floor(qy - hy));
  const int wc = static_cast<int>(std::ceil(2 * hx)) + 1, hc = static_cast<int>(std::ceil(2 * hy)) + 1;
  LineGrey g;
  PixPtr crop = grey_region(image, x0, y0, wc, hc);
  g.own_level = own_level(crop.get());
  if (s == 4) crop = checked_pix(pixScaleGray2xLI(crop.get()), kDoing);
  if (s >= 2) crop = scale_grey_2x_cubic(crop.get());
  // Where the crop's centre lies in the deskewed page, at the layout's
  // scale: the box's centre less the crop's rounding, turned back.
  const double ex = qx - (x0 + wc / 2.0), ey = qy - (y0 + hc / 2.0);
  const double centre_x = (bx - (ex * cr - ey * sr)) * s, centre_y = (by - (ex * sr + ey * cr)) * s;
  if (layout.skew_degrees != 0) {
    const int cw = std::max(pixGetWidth(crop.get()), b.width + 2 * kMargin * s);
    const int ch = std::max(pixGetHeight(crop.get()), b.height + 2 * kMargin * s);
    // The library turns clockwise for positive angles (the bits were turned
    // by -skew).
    crop = checked_pix(pixRotate(crop.get(), static_cast<l_float32>(r), L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, cw, ch),
                       kDoing);
  }
  g.left = static_cast<int>(std::lround(b.x - centre_x + pixGetWidth(crop.get()) / 2.0));
  g.top = static_cast<int>(std::lround(b.y - centre_y + pixGetHeight(crop.get()) / 2.0));
  g.pixels = std::move(crop);
  return g;
}

Bitmap ink_at_level(const LineGrey &g, const TextLine &line, int level) {
  const orec_rect_t &b = line.box;
  PixPtr ink = checked_pix(pixThresholdToBinary(g.pixels.get(), level), kDoing);
  BoxPtr line_box(boxCreate(g.left, g.top, b.width, b.height));
  if (!line_box) throw Error("out of memory thresholding the line again");
  PixPtr boxed = checked_pix(pixClipRectangle(ink.get(), line_box.get(), nullptr), kDoing);
  if (pixGetWidth(boxed.get()) != b.width || pixGetHeight(boxed.get()) != b.height) return {};
  // The pieces touching the line's ink: seeded from both, grown within the
  // new ink.
  PixPtr own = to_pix(line.bits);
  PixPtr seed = checked_pix(pixAnd(nullptr, own.get(), boxed.get()), kDoing);
  PixPtr kept = checked_pix(pixSeedfillBinary(nullptr, seed.get(), boxed.get(), 8), kDoing);
  l_int32 empty = 1;
  pixZero(kept.get(), &empty);
  if (empty) return {};
  return to_bitmap(kept.get());
}

bool has_pixels(const TextLine &line) { return !line.bits.empty() && line.box.width > 0 && line.box.height > 0; }

}  // namespace

Bitmap line_at_level(const Image &image, const PageLayout &layout, const TextLine &line, int level) {
  quiet_imaging_library();
  if (!has_pixels(line)) return {};
  return ink_at_level(line_grey(image, layout, line), line, level);
}

double reading_value(const ReadLine &read) {
  double sum = 0, width = 0, chars = 0;
  for (const ReadWord &w : read.words)
    for (const ReadChar &c : w.chars) {
      sum += static_cast<double>(c.score) * c.box.width;
      width += c.box.width;
      ++chars;
    }
  return width > 0 ? (sum - kCharCost * chars * read.box.height) / width : 0;
}

bool reads_poorly(const ReadLine &read) {
  return !read.words.empty() && mean_char_score(std::span(&read, 1)) < kPoorLine;
}

ReadLine reread_darker(const Image &image, const PageLayout &layout, const TextLine &line, ReadLine first,
                       const std::function<ReadLine(const TextLine &)> &read) {
  if (!can_rethreshold(image, layout) || !reads_poorly(first)) return first;
  // Kept when its mean character score is better by the margin, or, when
  // it reads clearly fewer characters (pieces of broken letters whole
  // again), its value; the bars rise to the reading kept.
  double best_mean = mean_char_score(std::span(&first, 1)) + kKeepGain, best_value = reading_value(first) + kKeepGain;
  const size_t first_chars = char_count(first);
  ReadLine kept = std::move(first);
  if (!has_pixels(line)) return kept;
  quiet_imaging_library();
  const int64_t pieces = piece_count(line.bits);
  const LineGrey grey = line_grey(image, layout, line);
  std::vector<int> levels(std::begin(kLevels), std::end(kLevels));
  if (grey.own_level > 0 && std::ranges::find(levels, grey.own_level) == levels.end())
    levels.push_back(grey.own_level);
  for (int level : levels) {
    if (level <= layout.threshold) continue;
    TextLine darker;
    darker.bits = ink_at_level(grey, line, level);
    if (darker.bits.empty() || piece_count(darker.bits) * 100 > pieces * (100 - kJoinedPercent)) continue;
    darker.box = line.box;
    darker.block = line.block;
    ReadLine again = read(darker);
    const double mean = mean_char_score(std::span(&again, 1)), value = reading_value(again);
    const size_t chars = char_count(again);
    const bool fewer = chars * 100 <= first_chars * (100 - kFewerPercent) && chars + kFewerChars <= first_chars;
    if (mean > best_mean || (fewer && value > best_value)) {
      best_mean = std::max(best_mean, mean);
      best_value = std::max(best_value, value);
      kept = std::move(again);
    }
  }
  return kept;
}

}  // namespace reading
