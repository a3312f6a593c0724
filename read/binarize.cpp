#include "read/binarize.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "read/engine.h"
#include "read/pix.h"

namespace reading {

namespace {

// Least difference between the mean levels of ink and paper for there to be
// any ink: JPEG noise and sensor grain on a blank page stay below it.
constexpr double kMinContrast = 24;
// Share of the border that must be ink, and of the whole image, for the
// image to be taken as light on dark.
constexpr double kDarkBorder = 0.9;
constexpr double kDarkOverall = 0.55;
// A glyph cropped to its ink touches its border on every side, and a bold
// one covers most of it; a light glyph on a dark ground has a border of ink
// all round.
constexpr double kDarkBorderGlyph = 0.98;
// Local thresholding when the background of the darkest tenth of the tiles
// comes within this share of the contrast of the global threshold, or when
// the paper's levels spread over this many (interquartile range).
constexpr double kUnevenMargin = 0.35;
constexpr int kGrain = 2;
// Sauvola's k: lower than the usual 0.34 so that grey ink on white (170 on
// 255) stays ink and thin strokes of blurred text stay whole.
constexpr float kSauvolaK = 0.15f;
// Latin text on grainy, evenly lit paper: higher, so that blurred letters
// that touch under one threshold part (their strokes are thicker than those
// of dense characters, and sharpening keeps their hairlines). Doubled small
// Latin text reads better with one threshold.
constexpr float kSauvolaGrainLatinK = 0.25f;
// The local threshold sees the image sharpened (unsharp mask of this half
// width and strength): the faint thin strokes of blurred text (voicing
// marks, serifed hairlines) next to heavy ones come out darker than the
// window's mean, and the blurred gaps between heavy strokes lighter.
constexpr int kSharpenHalfWidth = 2;
constexpr float kSharpenStrength = 0.5f;
// Doubled text is sharpened less, under either threshold (its gaps are
// twice as wide; 0.5 read worse).
constexpr float kSharpenDoubledStrength = 0.3f;
// The window's half side, in heights of the text: about a character, so
// that the strokes of dense characters part where blur fills the gaps
// between them, while a window of paper and ink still holds both.
constexpr double kWindowHeights = 0.8;
// Images up to this many pixels may be doubled (four times the pixels):
// memory stays bounded on huge pages, whose text is rarely small.
constexpr double kMostUpsampledPixels = 16e6;
// The share of the pieces of ink below the height that measures the text.
constexpr double kTextPieces = 0.75;
// Doubled Latin text under one threshold: the threshold moves this share of
// the way to the ink's mean level, so that blurred letters whose gaps fill
// at the middle level stay apart; their strokes, twice as thick now, stay
// whole.
constexpr double kDoubledTowardsInk = 0.3;
// Pieces lower than this are specks and scratches rather than text of 12
// pixels or more: they are not doubled into something that reads as text.
constexpr int kLeastUpsampledText = 7;
// The global threshold measures small grey text well enough to double it
// without a local pass at its own size first when its pieces are within
// this many pixels below the doubling size and at least half that size;
// blurred or grainy text that one threshold breaks into fragments measures
// far smaller and is measured after the local pass.
constexpr int kSureBelowMargin = 4;

using Histogram = std::array<double, 256>;

// Grey levels of every `step`-th pixel of every `step`-th row.
Histogram histogram(Pix *grey, int x0, int y0, int x1, int y1, int step) {
  Histogram h{};
  const l_uint32 *data = pixGetData(grey);
  const int wpl = pixGetWpl(grey);
  for (int y = y0; y < y1; y += step) {
    const l_uint32 *line = data + static_cast<size_t>(y) * wpl;
    for (int x = x0; x < x1; x += step) h[GET_DATA_BYTE(line, x)] += 1;
  }
  return h;
}

struct Otsu {
  int threshold = 128;  // ink: level < threshold
  double dark_mean = 0, light_mean = 255;
};

Otsu otsu(const Histogram &h) {
  double total = 0, sum = 0;
  for (int i = 0; i < 256; ++i) {
    total += h[i];
    sum += i * h[i];
  }
  Otsu best;
  if (total <= 0) return best;
  double w0 = 0, s0 = 0, best_var = -1;
  for (int t = 0; t < 255; ++t) {
    w0 += h[t];
    s0 += t * h[t];
    const double w1 = total - w0;
    if (w0 <= 0 || w1 <= 0) continue;
    const double m0 = s0 / w0, m1 = (sum - s0) / w1;
    const double var = w0 * w1 * (m0 - m1) * (m0 - m1);
    if (var > best_var) {
      best_var = var;
      best.threshold = t + 1;
      best.dark_mean = m0;
      best.light_mean = m1;
    }
  }
  if (best_var < 0) {  // one level only
    const double m = sum / total;
    best.dark_mean = best.light_mean = m;
    best.threshold = static_cast<int>(m) + 1;
  }
  return best;
}

int percentile(const Histogram &h, double fraction) {
  double total = 0;
  for (double v : h) total += v;
  double seen = 0;
  for (int i = 0; i < 256; ++i) {
    seen += h[i];
    if (seen >= fraction * total && seen > 0) return i;
  }
  return 255;
}

// Interquartile range of the paper's levels: the levels on the paper side
// of the threshold `t` (of the image as it came, before any turning).
int paper_grain(const Histogram &h, int t, bool inverted) {
  Histogram paper{};
  for (int i = 0; i < 256; ++i)
    if (inverted ? i < t : i >= t) paper[i] = h[i];
  return percentile(paper, 0.75) - percentile(paper, 0.25);
}

int sample_step(int w, int h) {
  const double pixels = static_cast<double>(w) * h;
  return std::max(1, static_cast<int>(std::sqrt(pixels / 4e6)));
}

// Shares of ink on the border ring and over the whole 1-bit image.
void ink_shares(Pix *bits, double &border, double &overall) {
  const int w = pixGetWidth(bits), h = pixGetHeight(bits);
  const int ring = std::max(1, std::min(w, h) / 50);
  l_int32 all = 0, inner = 0;
  pixCountPixels(bits, &all, nullptr);
  const int iw = w - 2 * ring, ih = h - 2 * ring;
  if (iw > 0 && ih > 0) {
    Box *box = boxCreate(ring, ring, iw, ih);
    pixCountPixelsInRect(bits, box, &inner, nullptr);
    boxDestroy(&box);
  }
  const double total = static_cast<double>(w) * h;
  const double ring_area = total - (iw > 0 && ih > 0 ? static_cast<double>(iw) * ih : 0);
  overall = all / total;
  border = ring_area > 0 ? (all - inner) / ring_area : 0;
}

bool looks_light_on_dark(Pix *bits, bool glyph) {
  double border = 0, overall = 0;
  ink_shares(bits, border, overall);
  return border >= (glyph ? kDarkBorderGlyph : kDarkBorder) && overall >= kDarkOverall &&
         overall < 1.0;
}

// Background level (80th percentile) of each tile, and their spread.
void background_levels(Pix *grey, int &p10, int &p90) {
  const int w = pixGetWidth(grey), h = pixGetHeight(grey);
  const int tile = std::max(16, std::min(w, h) / 12);
  const int step = std::max(1, tile / 32);
  Histogram tiles{};
  for (int y = 0; y + tile / 2 <= h; y += tile)
    for (int x = 0; x + tile / 2 <= w; x += tile) {
      const Histogram t = histogram(grey, x, y, std::min(w, x + tile), std::min(h, y + tile), step);
      tiles[percentile(t, 0.8)] += 1;
    }
  p10 = percentile(tiles, 0.1);
  p90 = percentile(tiles, 0.9);
}

PixPtr threshold_global(Pix *grey, int threshold) {
  return checked_pix(pixThresholdToBinary(grey, threshold), "thresholding the image");
}

// The heights of the pieces of ink at least 4 pixels tall of a 1-bit image,
// found once for every share asked of them.
class PieceHeights {
 public:
  explicit PieceHeights(Pix *bits) {
    BoxaPtr boxa(pixConnCompBB(bits, 8));
    if (!boxa) throw Error("out of memory thresholding the image");
    for (int i = 0; i < boxaGetCount(boxa.get()); ++i) {
      l_int32 x = 0, y = 0, bw = 0, bh = 0;
      boxaGetBoxGeometry(boxa.get(), i, &x, &y, &bw, &bh);
      if (bh >= 4) heights_.push_back(bh);
    }
  }
  // The height below which the given share of the pieces lie; 0 when there
  // are none.
  int below(double fraction) {
    if (heights_.empty()) return 0;
    const auto at = heights_.begin() + static_cast<std::ptrdiff_t>(fraction * (heights_.size() - 1));
    std::nth_element(heights_.begin(), at, heights_.end());
    return *at;
  }

 private:
  std::vector<int> heights_;
};

// Median height of the pieces under the global threshold: the size of the
// text; 0 when there are none.
int text_height(Pix *grey, int threshold) {
  PixPtr bits = checked_pix(pixThresholdToBinary(grey, threshold), "thresholding the image");
  return PieceHeights(bits.get()).below(0.5);
}

// The smallest half side of the local window, and the image side it needs.
constexpr int kLeastHalf = 8;
constexpr int kLeastLocalSide = 2 * kLeastHalf + 3;

// `at_threshold`, when given, holds the pieces of `grey` under `threshold`.
PixPtr threshold_local(Pix *grey, int threshold, float k, float sharpen,
                       PieceHeights *at_threshold = nullptr) {
  const int w = pixGetWidth(grey), h = pixGetHeight(grey);
  const int text = at_threshold ? at_threshold->below(0.5) : text_height(grey, threshold);
  const int widest = std::max(kLeastHalf, (std::min(w, h) - 3) / 2);
  const int half = text > 0 ? std::clamp(static_cast<int>(kWindowHeights * text), kLeastHalf, widest)
                            : std::clamp(std::min(w, h) / 40, kLeastHalf, 40);
  PixPtr sharp = unsharp_mask_grey(grey, kSharpenHalfWidth, sharpen);
  return sauvola_binarize(sharp.get(), half, k);
}

Binarized binarize_one_bit(const Image &image, const BinarizeOptions &options, bool glyph) {
  Binarized r;
  PixPtr bits = checked_pix(pixCopy(nullptr, image.pix.get()), "copying the image");
  r.inverted = options.polarity == Polarity::light_on_dark ||
               (options.polarity == Polarity::automatic && looks_light_on_dark(bits.get(), glyph));
  if (r.inverted) pixInvert(bits.get(), bits.get());
  r.bits = to_bitmap(bits.get());
  return r;
}

Binarized binarize_any(const Image &image, const BinarizeOptions &options, bool glyph) {
  if (!image.pix) throw Error("no image to binarize");
  quiet_imaging_library();
  if (image.depth() == 1) return binarize_one_bit(image, options, glyph);

  PixPtr grey = image.depth() == 8
                    ? checked_pix(pixClone(image.pix.get()), "copying the image")
                    : checked_pix(pixConvertRGBToLuminance(image.pix.get()), "converting to grey");
  const int w = pixGetWidth(grey.get()), h = pixGetHeight(grey.get());
  const Histogram hist = histogram(grey.get(), 0, 0, w, h, sample_step(w, h));
  const Otsu split = otsu(hist);

  Binarized r;
  const bool forced = options.threshold > 0;
  if (!forced && split.light_mean - split.dark_mean < kMinContrast) {
    r.uniform = true;
    r.level = static_cast<int>(std::lround((split.dark_mean + split.light_mean) / 2));
    const bool dark = r.level < 128;
    r.bits = Bitmap::blank(w, h);
    if (glyph && dark && options.polarity != Polarity::light_on_dark)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) r.bits.set(x, y);
    return r;
  }
  int threshold = forced ? std::min(options.threshold, 255) : split.threshold;

  // The image under the threshold, kept from the polarity test while grey
  // and threshold stay as they are.
  PixPtr trial;
  if (options.polarity == Polarity::light_on_dark) {
    r.inverted = true;
  } else if (options.polarity == Polarity::automatic) {
    trial = threshold_global(grey.get(), threshold);
    r.inverted = looks_light_on_dark(trial.get(), glyph);
  }
  if (r.inverted) {
    trial.reset();
    grey = checked_pix(pixInvert(nullptr, grey.get()), "inverting the image");
    threshold = 256 - threshold;  // ink: 255 - g < 256 - t, that is g >= t
  }

  bool local = options.method == ThresholdMethod::local;
  float k = kSauvolaK;
  bool latin_grain = false;
  if (!forced && !glyph && options.method == ThresholdMethod::automatic) {
    int p10 = 0, p90 = 0;
    background_levels(grey.get(), p10, p90);
    r.background_spread = p90 - p10;
    const double paper = r.inverted ? 255 - split.dark_mean : split.light_mean;
    // Uneven light, or the grain of a scan or photo of dense script: the
    // window of about a character keeps the strokes of blurred characters
    // apart better than one threshold for the page. A page straight from a
    // renderer, on flat paper, keeps the one threshold.
    const bool uneven = p10 < threshold + kUnevenMargin * (paper - threshold);
    const bool grain =
        paper_grain(hist, r.inverted ? 256 - threshold : threshold, r.inverted) >= kGrain;
    local = uneven || grain;
    latin_grain = !uneven && grain && !options.dense_script;
    if (latin_grain) k = kSauvolaGrainLatinK;
  }
  if (forced || glyph) local = false;
  // The window needs room on every side.
  if (local && std::min(w, h) < kLeastLocalSide) local = false;

  const bool may_double =
      !glyph && options.upsample_below > 0 && static_cast<double>(w) * h <= kMostUpsampledPixels;
  // A local pass at the image's size, only to measure text that will be
  // doubled anyway, is skipped where one threshold measures it surely.
  bool sure_doubled = false;
  std::optional<PieceHeights> trial_pieces;
  if (trial && local) trial_pieces.emplace(trial.get());
  if (local && may_double) {
    if (!trial) {
      trial = threshold_global(grey.get(), threshold);
      trial_pieces.emplace(trial.get());
    }
    const int text = trial_pieces->below(kTextPieces);
    sure_doubled = 2 * text >= options.upsample_below &&
                   text + kSureBelowMargin <= options.upsample_below &&
                   text >= kLeastUpsampledText;
  }
  PixPtr bits = sure_doubled ? nullptr
                : local      ? threshold_local(grey.get(), threshold, k, kSharpenStrength,
                                               trial_pieces ? &*trial_pieces : nullptr)
                : trial      ? std::move(trial)
                             : threshold_global(grey.get(), threshold);
  // Small text: thresholded again at twice the size. The size is that of
  // the taller pieces, which broken strokes of light text do not shrink.
  if (may_double) {
    const int text = sure_doubled ? 0 : PieceHeights(bits.get()).below(kTextPieces);
    if (sure_doubled || (text >= kLeastUpsampledText && text < options.upsample_below)) {
      grey = scale_grey_2x_cubic(grey.get());
      if (latin_grain) local = false;
      if (!local && !forced && !options.dense_script) {
        const double ink = r.inverted ? 255 - split.light_mean : split.dark_mean;
        threshold = static_cast<int>(threshold - kDoubledTowardsInk * (threshold - ink));
      }
      if (!local) grey = unsharp_mask_grey(grey.get(), kSharpenHalfWidth, kSharpenDoubledStrength);
      bits = local ? threshold_local(grey.get(), threshold, k, kSharpenDoubledStrength)
                   : threshold_global(grey.get(), threshold);
      r.scale = 2;
    }
  }
  r.local = local;
  r.threshold = local ? -1 : threshold;
  r.bits = to_bitmap(bits.get());
  return r;
}

}  // namespace

Binarized binarize(const Image &image, const BinarizeOptions &options) {
  return binarize_any(image, options, false);
}

Binarized binarize_glyph(const Image &image, const BinarizeOptions &options) {
  return binarize_any(image, options, true);
}

Bitmap read_glyph(const std::string &path, const BinarizeOptions &options,
                  const ImageLimits &limits) {
  const ImageFile file = ImageFile::open(path, limits);
  return binarize_glyph(file.page(1), options).bits;
}

}  // namespace reading
