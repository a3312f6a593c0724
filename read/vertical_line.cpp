#include "read/vertical_line.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <bit>
#include <iterator>

#include "read/cjk_line.h"
#include "read/pix.h"

namespace reading {
namespace {

constexpr int32_t kCandidates = 8;
// Share of the rows (or columns) of a page's ink that are white between its
// lines: about a third with the usual line spacing, under a fifth for the
// white between the characters of one line.
constexpr double kLeastWhiteShare = 0.2;
// An image this many times taller than wide is one column (and as many
// times wider than tall one line); so is one less than two and a half
// pieces thick.
constexpr int32_t kLineAspect = 3;
// A bracket read upright in a column gives way to a character this close.
constexpr int32_t kUprightMargin = 1000;
// A turned form this close to the turned reading's first, or to an upright
// reading that is no kana or ideograph, is what was printed.
constexpr int32_t kTurnedMargin = 1000;

// Characters whose vertical forms are their horizontal ones turned a
// quarter clockwise: brackets, dashes, the long vowel mark, the ellipsis.
bool turned_in_columns(uint32_t cp) {
  static constexpr uint32_t kTurned[] = {0x3008, 0x3009, 0x300A, 0x300B, 0x300C, 0x300D, 0x300E, 0x300F, 0x3010,
                                         0x3011, 0x3014, 0x3015, 0x301C, 0x2010, 0x2014, 0x2015, 0x2025, 0x2026,
                                         0x2212, 0x30FC, 0xFF08, 0xFF09, 0xFF0D, 0xFF1D, 0xFF3B, 0xFF3D, 0xFF5B,
                                         0xFF5D, 0xFF5E, 0x4E00};
  return std::find(std::begin(kTurned), std::end(kTurned), cp) != std::end(kTurned);
}

bool latin_letter(uint32_t cp) {
  return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= 0xFF21 && cp <= 0xFF3A) ||
         (cp >= 0xFF41 && cp <= 0xFF5A);
}

// Opening and closing brackets, angle, corner, lenticular and tortoise-shell
// ones, full-width parentheses, square brackets and braces.
bool bracket(uint32_t cp) {
  return (cp >= 0x3008 && cp <= 0x3011) || cp == 0x3014 || cp == 0x3015 || cp == 0xFF08 || cp == 0xFF09 ||
         cp == 0xFF3B || cp == 0xFF3D || cp == 0xFF5B || cp == 0xFF5D;
}

// The rows of the ink's extent that hold no more ink than a speck or two,
// and the bands of rows with ink between them: where the white between
// lines runs across.
struct RowBands {
  double white_share = 0;  // of the rows
  int32_t usual_band = 0;  // median height of the inked bands
  int32_t length = 0;      // width of the ink
};

RowBands row_bands(const Bitmap &b) {
  RowBands out;
  const orec_rect_t box = ink_box(b);
  if (box.height <= 0) return out;
  out.length = box.width;
  const int64_t tolerance = std::max(1, box.width / 200);
  int64_t white = 0;
  std::vector<int32_t> bands;
  int32_t band = 0;
  for (int y = box.y; y <= box.y + box.height; ++y) {
    int64_t ink = 0;
    if (y < box.y + box.height) {
      const uint8_t *row = b.bits.data() + static_cast<size_t>(y) * static_cast<size_t>(b.bytes_per_row);
      for (int k = 0; k < b.bytes_per_row && ink <= tolerance; ++k) ink += std::popcount(row[k]);
    }
    if (ink > tolerance) {
      ++band;
      continue;
    }
    if (y < box.y + box.height) ++white;
    if (band > 0) bands.push_back(band);
    band = 0;
  }
  out.white_share = static_cast<double>(white) / box.height;
  std::sort(bands.begin(), bands.end());
  out.usual_band = bands.empty() ? 0 : bands[bands.size() / 2];
  return out;
}

// The usual size of the ink's pieces (the larger side, median): about a
// character, or a radical of one.
int32_t usual_piece_size(const Bitmap &b) {
  PixPtr pix = to_pix(b);
  BoxaPtr boxes(pixConnCompBB(pix.get(), 8));
  if (!boxes) throw Error("out of memory finding the direction of the text");
  std::vector<int32_t> sizes;
  for (l_int32 i = 0; i < boxaGetCount(boxes.get()); ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    if (boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h) == 0) sizes.push_back(std::max(w, h));
  }
  if (sizes.empty()) return 0;
  std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2), sizes.end());
  return sizes[sizes.size() / 2];
}

Bitmap levelled(const Bitmap &b) { return rotate_page(b, -estimate_skew(b)); }

// The layout of the page turned a quarter counter-clockwise, in the page's
// own orientation: the turned page's rows are its columns.
PageLayout turned_back(PageLayout turned) {
  PageLayout layout = std::move(turned);
  std::swap(layout.width, layout.height);
  const int32_t turned_height = layout.binary.height;
  layout.binary = turn_quarter(layout.binary, true);
  for (TextLine &line : layout.lines) {
    const orec_rect_t b = line.box;
    line.box = orec_rect_t{turned_height - (b.y + b.height), b.x, b.height, b.width};
    line.bits = turn_quarter(line.bits, true);
  }
  layout.vertical = true;
  return layout;
}

// The cell's ink turned back a quarter counter-clockwise, recognized: what a
// bracket or dash set in its vertical form reads as.
std::vector<Candidate> read_turned(GlyphRecognizer &rec, const Bitmap &column, const orec_rect_t &box) {
  std::vector<Candidate> out;
  const Bitmap turned = turn_quarter(crop(column, box), false);
  const int32_t st = rec.recognize(turned, nullptr, kCandidates, out);
  if (st != 0 && st != OREC_MORE_ERR_NO_RESULT && st != OREC_MORE_ERR_NO_INK && st != OREC_ERR_RECT_TOO_SMALL)
    throw Error(status_text("recognition", st), st);
  return out;
}

}  // namespace

Bitmap turn_quarter(const Bitmap &bits, bool clockwise) {
  if (bits.empty()) return Bitmap::blank(bits.height, bits.width);
  PixPtr pix = to_pix(bits);
  PixPtr turned = checked_pix(pixRotate90(pix.get(), clockwise ? 1 : -1), "turning the page");
  return to_bitmap(turned.get());
}

bool runs_vertically(const Bitmap &page) {
  const orec_rect_t box = ink_box(page);
  if (box.width <= 0 || box.height <= 0) return false;
  if (box.height >= kLineAspect * box.width) return true;
  if (box.width >= kLineAspect * box.height) return false;
  const Bitmap ink = crop(page, box);
  // Ink a few pieces thick at most is one line or column, running along its
  // longer side.
  if (std::min(box.width, box.height) * 2 < usual_piece_size(ink) * 5) return box.height > box.width;
  const RowBands rows = row_bands(levelled(ink));
  const RowBands columns = row_bands(levelled(turn_quarter(ink, false)));
  // Columns are far taller than wide: the characters of a short line,
  // parted by white, are no columns.
  return columns.white_share >= kLeastWhiteShare && columns.white_share > 2 * rows.white_share &&
         columns.usual_band * 2 <= columns.length;
}

PageLayout analyze_vertical_page(const Image &image, const BinarizeOptions &binarize_options,
                                 const LayoutOptions &layout_options) {
  quiet_imaging_library();
  Image turned;
  turned.pix = checked_pix(pixRotate90(image.pix.get(), -1), "turning the page");
  turned.page = image.page;
  return turned_back(analyze_page(turned, binarize_options, layout_options));
}

PageLayout analyze_page_in_direction(const Image &image, TextDirection direction,
                                     const BinarizeOptions &binarize_options, const LayoutOptions &layout_options) {
  if (direction == TextDirection::vertical) return analyze_vertical_page(image, binarize_options, layout_options);
  PageLayout layout = analyze_page(image, binarize_options, layout_options);
  if (direction == TextDirection::automatic && binarize_options.dense_script && !layout.binary.empty() &&
      runs_vertically(layout.binary))
    return analyze_vertical_page(image, binarize_options, layout_options);
  return layout;
}

bool take_turned_form(const std::vector<Candidate> &upright, std::vector<Candidate> &turned) {
  if (upright.empty() || turned.empty()) return false;
  // The turned form: the first reading, or behind a box drawing or a sign
  // of another script (┌ for 「), the first form close to it.
  auto form = std::find_if(turned.begin(), turned.end(), [&](const Candidate &k) {
    return turned_in_columns(k.cp) && k.score + kTurnedMargin >= turned.front().score;
  });
  if (form != turned.begin() && in_cjk_script(turned) == turned.front().cp) form = turned.end();
  // Upright, such a sign or a Latin letter (¬ for 「, Ｌ for 」) yields as
  // well; digits stand upright in columns.
  const uint32_t up = upright.front().cp;
  const bool weak = (up >= 0x80 && up < 0x3000) || latin_letter(up);
  if (form == turned.end() || form->score + (weak ? kTurnedMargin : 0) < upright.front().score) return false;
  std::rotate(turned.begin(), form, form + 1);
  // The kanji one turned is the long vowel mark of a column.
  if (turned.front().cp == 0x4E00) turned.front().cp = 0x30FC;
  return true;
}

uint32_t upright_in_column(const std::vector<Candidate> &candidates) {
  const uint32_t cp = in_cjk_script(candidates);
  if (bracket(cp))
    for (const Candidate &k : candidates)
      if (!turned_in_columns(k.cp) && k.score + kUprightMargin >= candidates.front().score) return k.cp;
  return cp;
}

std::vector<LineChar> read_vertical_chars(GlyphRecognizer &rec, const Bitmap &column) {
  const int32_t language = rec.dictionary().code_language;
  CjkCells line = segment_cjk_cells(rec, column, true);
  std::vector<CjkCell> &cells = line.cells;
  const int32_t W = line.thickness, usual = line.usual;

  std::vector<LineChar> chars;
  std::vector<bool> read_turned_back(cells.size(), false);
  for (size_t i = 0; i < cells.size(); ++i) {
    CjkCell &c = cells[i];
    // Far from square, a cell may hold a turned form: read turned back, a
    // bracket or dash that scores at least as well is what was printed.
    const bool oblong = c.box.width * 10 < c.box.height * 7 || c.box.height * 10 < c.box.width * 7;
    if (oblong && c.box.width > 0) {
      std::vector<Candidate> turned = read_turned(rec, column, c.box);
      if (take_turned_form(c.candidates, turned)) {
        c.candidates = std::move(turned);
        read_turned_back[i] = true;
      }
    }
    const bool parted = i + 1 < cells.size() && cells[i + 1].gap_before > usual;
    chars.push_back({c.box, std::move(c.candidates), parted});
  }
  prefer_first_level(chars, language);
  if (rec.dictionary().has_bigrams) rerank_by_bigrams(chars, rec.handle());
  prefer_first_level(chars, language);  // the re-ranking sorts by score again

  for (size_t i = 0; i < chars.size(); ++i) {
    LineChar &c = chars[i];
    uint32_t cp = read_turned_back[i] ? in_cjk_script(c.candidates) : upright_in_column(c.candidates);
    if (cp == 0) continue;
    // The full stop and comma sit small at the top right of their cell.
    const bool small = c.box.width * 10 < W * 5 && c.box.height * 10 < W * 5;
    const int32_t left = line.across_at(c.box);
    const bool right = (c.box.x - left) * 2 + c.box.width > W;
    if (small && right) {
      cp = stop_mark_of(cp);
      // The middle dot sits at the middle of its cell.
      if (cp == 0xFF0E || cp == '.' || cp == 0x30FB) cp = 0x3002;
      if (cp == 0xFF0C || cp == ',') cp = 0x3001;
      // Inside the column the ring of the full stop is told from the tick
      // of the comma as in a line.
      if ((cp == 0x3002 || cp == 0x3001) && i + 1 < chars.size() && c.box.width >= 4 && c.box.height >= 4)
        cp = has_hole(column, c.box) ? 0x3002 : 0x3001;
    }
    // A tall, thin upright stroke alone in its cell is the long vowel mark.
    if (stroke_like(cp) && c.box.width * 10 < W * 4 && c.box.height * 10 >= W * 5) cp = 0x30FC;
    cp = settle_voicing(cp, c.candidates, voicing_marks_seen(column, c.box));
    cp = settle_kana_size(cp, c.box, usual, (c.box.x - left) * 100 >= W * 15);
    prefer(c, cp, language);
    c.space_after = false;
  }
  // A short flat dash is no character of a column (its dashes stand turned):
  // a speck or what is left of a broken character.
  std::erase_if(chars, [&](const LineChar &c) {
    return dash_like(c.best()) && c.box.width * 10 < W * 6 && c.box.height * 10 < W * 3;
  });
  std::vector<uint32_t> text;
  for (const LineChar &c : chars) text.push_back(c.best());
  settle_script_twins(text);
  for (size_t k = 0; k < chars.size(); ++k)
    if (text[k] != 0) prefer(chars[k], text[k], language);
  return chars;
}

ReadLine read_vertical_line(const TextLine &column, GlyphRecognizer &recognizer, const LineReadOptions &options) {
  return assemble_line(read_vertical_chars(recognizer, column.bits), column.box.x, column.box.y,
                       options.reject_below);
}

}  // namespace reading
