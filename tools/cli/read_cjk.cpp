#include "read_cjk.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <map>

#include "dic/base.h"

namespace cli {
namespace {

constexpr int kCandidates = 8;
// Longest run of pieces tried as one character.
constexpr size_t kMostPieces = 6;
// A run wider than this share of the line height is not one character.
constexpr double kWidest = 1.2;
// Cells of about square width (a full-width character) earn this bonus per
// piece, on the 0..10000 score scale.
constexpr int32_t kSquareBonus = 1500;

struct Piece {
  int32_t x0, y0, x1, y1;  // inclusive
  std::vector<std::pair<int32_t, int32_t>> pixels;
};

// Connected ink components (8-neighbourhood) with their pixels.
std::vector<Piece> pieces_of(const Bitmap &bm) {
  std::vector<Piece> out;
  const size_t w = static_cast<size_t>(bm.width);
  std::vector<uint8_t> seen(w * static_cast<size_t>(bm.height), 0);
  std::vector<std::pair<int32_t, int32_t>> stack;
  for (int32_t y = 0; y < bm.height; ++y)
    for (int32_t x = 0; x < bm.width; ++x) {
      if (seen[static_cast<size_t>(y) * w + x] || !bm.get(x, y)) continue;
      Piece p{x, y, x, y, {}};
      seen[static_cast<size_t>(y) * w + x] = 1;
      stack.push_back({x, y});
      while (!stack.empty()) {
        auto [cx, cy] = stack.back();
        stack.pop_back();
        p.pixels.push_back({cx, cy});
        p.x0 = std::min(p.x0, cx), p.x1 = std::max(p.x1, cx);
        p.y0 = std::min(p.y0, cy), p.y1 = std::max(p.y1, cy);
        for (int32_t dy = -1; dy <= 1; ++dy)
          for (int32_t dx = -1; dx <= 1; ++dx) {
            int32_t nx = cx + dx, ny = cy + dy;
            if (nx < 0 || ny < 0 || nx >= bm.width || ny >= bm.height) continue;
            size_t at = static_cast<size_t>(ny) * w + nx;
            if (seen[at] || !bm.get(nx, ny)) continue;
            seen[at] = 1;
            stack.push_back({nx, ny});
          }
      }
      out.push_back(std::move(p));
    }
  return out;
}

void absorb(Piece &a, Piece &b) {
  a.x0 = std::min(a.x0, b.x0), a.x1 = std::max(a.x1, b.x1);
  a.y0 = std::min(a.y0, b.y0), a.y1 = std::max(a.y1, b.y1);
  a.pixels.insert(a.pixels.end(), b.pixels.begin(), b.pixels.end());
}

// Pieces whose columns overlap by half the narrower one are parts of one
// character in a horizontal line (二, 三, the dots of ま, the radicals of 字).
std::vector<Piece> column_groups(std::vector<Piece> p) {
  std::sort(p.begin(), p.end(), [](const Piece &a, const Piece &b) { return a.x0 < b.x0; });
  bool merged = true;
  while (merged) {
    merged = false;
    for (size_t i = 0; i < p.size() && !merged; ++i)
      for (size_t j = i + 1; j < p.size() && !merged; ++j) {
        if (p[j].x0 > p[i].x1) break;
        int32_t overlap = std::min(p[i].x1, p[j].x1) - std::max(p[i].x0, p[j].x0) + 1;
        int32_t narrow = std::min(p[i].x1 - p[i].x0, p[j].x1 - p[j].x0) + 1;
        if (overlap * 2 >= narrow) {
          absorb(p[i], p[j]);
          p.erase(p.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
        }
      }
  }
  std::sort(p.begin(), p.end(), [](const Piece &a, const Piece &b) { return a.x0 < b.x0; });
  return p;
}

struct Candidate {
  orec_rect_t box{};
  std::vector<uint16_t> codes, scores;
  int32_t best = 0;  // score of the first candidate, 0 without a result
};

// Recognizes the pixels of groups first..last alone (ink of other groups
// inside their box is left out), reduced when the box exceeds what the
// engine takes.
Candidate recognize_run(orec_t *rec, const std::vector<Piece> &g, size_t first, size_t last) {
  int32_t x0 = g[first].x0, y0 = g[first].y0, x1 = g[first].x1, y1 = g[first].y1;
  for (size_t k = first + 1; k <= last; ++k)
    x0 = std::min(x0, g[k].x0), y0 = std::min(y0, g[k].y0), x1 = std::max(x1, g[k].x1), y1 = std::max(y1, g[k].y1);
  Candidate c;
  c.box = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  int32_t side = std::max(c.box.width, c.box.height);
  // Shrink by an integer factor past 266 pixels, enlarge below 5.
  int32_t down = (side + 265) / 266, up = side < 5 ? (5 + side - 1) / side : 1;
  int32_t w = (c.box.width * up + down - 1) / down, h = (c.box.height * up + down - 1) / down;
  Bitmap cell = Bitmap::blank(w, h);
  for (size_t k = first; k <= last; ++k)
    for (auto [px, py] : g[k].pixels) {
      int32_t cx = (px - x0) * up / down, cy = (py - y0) * up / down;
      for (int32_t dy = 0; dy < up; ++dy)
        for (int32_t dx = 0; dx < up; ++dx) cell.set(cx + dx, cy + dy);
    }
  orec_image_t image = cell.image();
  orec_rect_t rect{0, 0, w, h};
  uint16_t codes[64] = {}, scores[64] = {};
  int32_t st = orec_recognition_more(rec, &image, &rect, codes, scores, 0, nullptr, kCandidates);
  if (st != 0 && st != OREC_MORE_ERR_NO_RESULT && st != OREC_ERR_RECT_TOO_SMALL && st != OREC_ERR_RECT_TOO_LARGE)
    throw Error(status_text("read", st));
  if (st == 0)
    for (int i = 0; i < kCandidates && codes[i] != 0; ++i) {
      c.codes.push_back(codes[i]);
      c.scores.push_back(scores[i]);
    }
  c.best = c.scores.empty() ? 0 : c.scores[0];
  return c;
}

// Small kana and their large forms, as Unicode pairs (small, large).
constexpr std::pair<uint32_t, uint32_t> kSmallKana[] = {
    {0x3041, 0x3042}, {0x3043, 0x3044}, {0x3045, 0x3046}, {0x3047, 0x3048}, {0x3049, 0x304A},
    {0x3063, 0x3064}, {0x3083, 0x3084}, {0x3085, 0x3086}, {0x3087, 0x3088}, {0x308E, 0x308F},
    {0x30A1, 0x30A2}, {0x30A3, 0x30A4}, {0x30A5, 0x30A6}, {0x30A7, 0x30A8}, {0x30A9, 0x30AA},
    {0x30C3, 0x30C4}, {0x30E3, 0x30E4}, {0x30E5, 0x30E6}, {0x30E7, 0x30E8}, {0x30EE, 0x30EF},
    {0x30F5, 0x30AB}, {0x30F6, 0x30B1}};

// The glyph crop hides the size that tells ゃ from や: a kana clearly
// smaller in both directions than the usual character of the line (つ is
// short but wide) is the small form, otherwise the large one.
uint32_t settle_kana_size(uint32_t cp, const orec_rect_t &box, int32_t usual) {
  bool small = std::max(box.width, box.height) * 100 < usual * 85;
  for (auto [s, l] : kSmallKana) {
    if (cp == s && !small) return l;
    if (cp == l && small) return s;
  }
  return cp;
}

bool fullwidth_ascii(uint32_t cp) { return cp >= 0xFF01 && cp <= 0xFF5E; }

// Where a small mark sits in the line: what tells 。 from ゜ and 、 from ｀.
enum class Place { low, mid, high, any };

Place expected_place(uint32_t cp) {
  switch (cp) {
  case 0x3002: case 0x3001: case 0xFF0E: case 0xFF0C: case 0xFF3F: return Place::low;    // 。、．，＿
  case 0x30FB: case 0x30FC: case 0xFF0D: case 0x2212: case 0x2010: return Place::mid;  // ・ー－−‐
  case 0x309B: case 0x309C: case 0x00B4: case 0xFF40: case 0x00A8: case 0xFF3E: case 0x00B0:
  case 0x2032: case 0x2033: case 0x2018: case 0x2019: case 0x201C: case 0x201D: return Place::high;
  default: return Place::any;
  }
}

Place observed_place(const orec_rect_t &box, int32_t top, int32_t H) {
  double centre = (box.y + box.height / 2.0 - top) / H;
  return centre > 0.62 ? Place::low : centre < 0.38 ? Place::high : Place::mid;
}

// Letters and digits of the alphabets that are set proportionally beside
// Japanese and Chinese text: full-width Latin, Greek and Cyrillic.
bool western_letter(uint32_t cp) {
  return (cp >= 0xFF10 && cp <= 0xFF19) || (cp >= 0xFF21 && cp <= 0xFF3A) || (cp >= 0xFF41 && cp <= 0xFF5A) ||
         (cp >= 0x0391 && cp <= 0x03C9) || (cp >= 0x0401 && cp <= 0x0451);
}

// A small piece in the lower part of the line: a period or comma.
bool low_mark_piece(const Piece &p, int32_t top, int32_t H) {
  int32_t w = p.x1 - p.x0 + 1, h = p.y1 - p.y0 + 1;
  orec_rect_t box{p.x0, p.y0, w, h};
  return h * 10 < H * 4 && w * 10 < H * 5 && observed_place(box, top, H) == Place::low;
}

bool ascii_letter(uint32_t cp) { return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'); }
bool ascii_alnum(uint32_t cp) { return ascii_letter(cp) || (cp >= '0' && cp <= '9'); }

// Letters whose small and capital forms differ in size alone.
bool case_by_size(uint32_t cp) { return cp != 0 && cp < 0x80 && std::strchr("cosuvwxzCOSUVWXZ", static_cast<int>(cp)); }

// Latin words of the line (runs of half-width letters and digits), given as
// characters with the height of their ink: a zero after a letter in a word
// without other digits is the letter O (a round glyph alone does not tell
// them apart; a leading zero stays, as in 0xff), and the letters that differ
// from their capitals in size alone take the case that their height shows
// beside the word's other letters and digits (Linux, not LinuX).
void settle_latin_words(std::vector<std::pair<uint32_t, int32_t>> &out) {
  // A full-width letter or digit right beside a half-width one belongs to
  // its word (the last letter before a Japanese character has the wide
  // pitch of its neighbour).
  auto wide_alnum = [](uint32_t cp) { return fullwidth_ascii(cp) && ascii_alnum(cp - 0xFF01 + 0x21); };
  for (size_t k = 1; k < out.size(); ++k)
    if (wide_alnum(out[k].first) && ascii_alnum(out[k - 1].first)) out[k].first -= 0xFF01 - 0x21;
  for (size_t k = out.size(); k-- > 1;)
    if (wide_alnum(out[k - 1].first) && ascii_alnum(out[k].first)) out[k - 1].first -= 0xFF01 - 0x21;
  for (size_t a = 0; a < out.size();) {
    if (!ascii_alnum(out[a].first)) {
      ++a;
      continue;
    }
    size_t b = a;
    bool digits = false;  // other than 0
    for (; b < out.size() && ascii_alnum(out[b].first); ++b) digits |= out[b].first >= '1' && out[b].first <= '9';
    // The height of capitals: the tallest capital, digit or small letter
    // with an ascender; without one, that of the small letters without
    // ascender or descender.
    int32_t capital = 0, small_height = 0;
    for (size_t k = a; k < b; ++k) {
      uint32_t cp = out[k].first;
      if (case_by_size(cp)) continue;
      if ((cp >= 'A' && cp <= 'Z') || (cp >= '1' && cp <= '9') || std::strchr("bdfhkl", static_cast<int>(cp)))
        capital = std::max(capital, out[k].second);
      if (std::strchr("aemnr", static_cast<int>(cp))) small_height = std::max(small_height, out[k].second);
    }
    for (size_t k = a; k < b; ++k) {
      uint32_t &cp = out[k].first;
      if (cp == '0' && !digits && k > a && ascii_letter(out[k - 1].first)) {
        bool lower = (out[k - 1].first >= 'a' && out[k - 1].first <= 'z') ||
                     (k + 1 < b && out[k + 1].first >= 'a' && out[k + 1].first <= 'z');
        cp = lower ? 'o' : 'O';
      }
      if ((capital > 0 || small_height > 0) && case_by_size(cp)) {
        bool small = capital > 0 ? out[k].second * 100 < capital * 85 : out[k].second * 100 < small_height * 115;
        cp = small ? static_cast<uint32_t>(std::tolower(static_cast<int>(cp)))
                   : static_cast<uint32_t>(std::toupper(static_cast<int>(cp)));
      }
    }
    a = b;
  }
}

}  // namespace

std::vector<CjkCell> segment_cjk_line(orec_t *rec, int32_t language, const Bitmap &bm, int32_t *line_height) {
  std::vector<Piece> g = column_groups(pieces_of(bm));
  std::vector<CjkCell> cells;
  if (g.empty()) return cells;
  int32_t top = g[0].y0, bottom = g[0].y1;
  for (const Piece &p : g) top = std::min(top, p.y0), bottom = std::max(bottom, p.y1);
  const int32_t H = bottom - top + 1;
  if (line_height) *line_height = H;

  // Best split of groups 0..j-1 into cells: the sum over its cells of the
  // cell's score plus the square bonus, counted once per group so that
  // joining does not lose against splitting by the number of cells alone.
  const size_t m = g.size();
  std::vector<int64_t> best(m + 1, INT64_MIN);
  std::vector<size_t> from(m + 1, 0);
  std::map<std::pair<size_t, size_t>, Candidate> tried;
  best[0] = 0;
  for (size_t i = 0; i < m; ++i) {
    if (best[i] == INT64_MIN) continue;
    for (size_t j = i; j < m && j < i + kMostPieces; ++j) {
      int32_t width = g[j].x1 - g[i].x0 + 1;
      for (size_t k = i; k < j; ++k) width = std::max(width, g[k].x1 - g[i].x0 + 1);
      if (j > i && width > kWidest * H) break;
      Candidate c = recognize_run(rec, g, i, j);
      bool square = c.box.width * 10 >= H * 7 && c.box.width <= kWidest * H;
      // Side-by-side pieces are not rewarded for filling a square when they
      // read as a Latin, Greek or Cyrillic letter or digit (proportional
      // text: "in" is no ｍ, "Li" no ы) or when one of them is a low mark
      // such as a period, which is a cell of its own ("3.14").
      if (j > i && square) {
        uint32_t cp = c.codes.empty() ? 0 : code_to_unicode(c.codes[0], language);
        bool low_mark = false;
        for (size_t k = i; k <= j && !low_mark; ++k) low_mark = low_mark_piece(g[k], top, H);
        if (western_letter(cp) || low_mark) square = false;
      }
      int64_t value = static_cast<int64_t>(j - i + 1) * (c.best + (square ? kSquareBonus : 0));
      if (best[i] + value > best[j + 1]) {
        best[j + 1] = best[i] + value;
        from[j + 1] = i;
      }
      tried[{i, j}] = std::move(c);
    }
  }
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t j = m; j > 0; j = from[j]) runs.push_back({from[j], j - 1});
  std::reverse(runs.begin(), runs.end());
  int32_t prev_x1 = -1;
  for (auto [i, j] : runs) {
    Candidate &c = tried[{i, j}];
    CjkCell cell;
    cell.box = c.box;
    cell.codes = std::move(c.codes);
    cell.scores = std::move(c.scores);
    cell.gap_before = prev_x1 >= 0 ? std::max(0, c.box.x - prev_x1 - 1) : -1;
    prev_x1 = c.box.x + c.box.width - 1;
    cells.push_back(std::move(cell));
  }
  return cells;
}

std::string read_cjk_text(orec_t *rec, const odic_base_t &base, const Bitmap &bm) {
  int32_t H = 0;
  std::vector<CjkCell> cells = segment_cjk_line(rec, base.language, bm, &H);
  // The usual character size (the larger side) and the line's top, for
  // sizes, places and gaps.
  std::vector<int32_t> sizes;
  int32_t top = cells.empty() ? 0 : cells[0].box.y;
  for (const CjkCell &c : cells) {
    sizes.push_back(std::max(c.box.width, c.box.height));
    top = std::min(top, c.box.y);
  }
  std::sort(sizes.begin(), sizes.end());
  const int32_t usual = sizes.empty() ? 1 : std::max(1, sizes[sizes.size() / 2]);
  // The size of a full-width cell: where Latin letters are most of the line,
  // the usual size is theirs, but the line's height still shows the square.
  const int32_t full = std::max(usual, H * 8 / 10);
  // A word space between Latin letters is about half a character;
  // a gap wider than a whole character parts the line.
  auto spaced = [&](size_t i) { return cells[i].gap_before * 100 > usual * 45; };
  auto parted = [&](size_t i) { return cells[i].gap_before > usual; };

  const bool bigrams = base.frequency_code == 0x61 && !base.freq_pairs.empty();
  if (bigrams) {
    // Neighbours are the first-pass best codes.
    std::vector<uint16_t> first(cells.size(), 0);
    for (size_t i = 0; i < cells.size(); ++i)
      if (!cells[i].codes.empty()) first[i] = cells[i].codes[0];
    for (size_t i = 0; i < cells.size(); ++i) {
      CjkCell &c = cells[i];
      if (c.codes.empty()) continue;
      int32_t prev = i > 0 && !parted(i) ? first[i - 1] : 0;
      int32_t next = i + 1 < cells.size() && !parted(i + 1) ? first[i + 1] : 0;
      int32_t st = orec_freq2(rec, c.codes.data(), c.scores.data(), static_cast<int32_t>(c.codes.size()), prev, next);
      if (st != 0 && st != OREC_FREQ2_ERR_NO_TABLES) throw Error(status_text("read", st));
    }
  }
  auto centre = [](const CjkCell &c) { return c.box.x + c.box.width / 2.0; };

  std::vector<std::pair<uint32_t, int32_t>> out;  // characters with the height of their ink
  uint32_t last = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    const CjkCell &c = cells[i];
    std::vector<uint32_t> cps;
    for (uint16_t code : c.codes) cps.push_back(code_to_unicode(code, base.language));
    if (cps.empty() || cps[0] == 0) {
      if (i > 0 && spaced(i) && last < 0x80) out.push_back({' ', 0});
      out.push_back({'?', c.box.height});
      last = '?';
      continue;
    }
    // Half width: the cell's pitch (the distance to the neighbours' centres)
    // is well below the usual character size; alone, its ink is narrow.
    double pitch = 0;
    int near = 0;
    if (i > 0 && !spaced(i)) pitch += centre(c) - centre(cells[i - 1]), ++near;
    if (i + 1 < cells.size() && !spaced(i + 1)) pitch += centre(cells[i + 1]) - centre(c), ++near;
    bool half = near > 0 ? pitch / near < 0.9 * full : c.box.width * 10 < full * 6;
    uint32_t cp = cps[0];
    // Look-alikes of another script (Greek and Cyrillic capitals, full-width
    // Latin) have nearly equal scores: in a half-width cell the Latin form wins.
    if (half && !fullwidth_ascii(cp))
      for (size_t k = 1; k < cps.size() && k < 4; ++k)
        if (fullwidth_ascii(cps[k]) && c.scores[k] + 1000 >= c.scores[0]) {
          cp = cps[k];
          break;
        }
    // Small marks: the candidate whose place in the line fits the box.
    if (c.box.height * 10 < H * 4 && c.box.width * 10 < H * 5) {
      Place seen = observed_place(c.box, top, H);
      if (expected_place(cp) != Place::any && expected_place(cp) != seen) {
        for (size_t k = 1; k < cps.size(); ++k)
          if (expected_place(cps[k]) == seen) {
            cp = cps[k];
            break;
          }
      }
      // Still out of place low in the line: a ring is the full stop, a tick
      // the comma of the line.
      if (seen == Place::low && expected_place(cp) != Place::low) {
        static constexpr uint32_t kRings[] = {0x3007, 0x25CB, 0x25EF, 0x309C, 0x00B0, 0xFF4F, 0xFF2F, 0xFF10, 0x2218};
        static constexpr uint32_t kTicks[] = {0xFF40, 0x00B4, 0x2018, 0x2019, 0x2032, 0xFF07, 0x30FD, 0x30FE};
        if (std::find(std::begin(kRings), std::end(kRings), cp) != std::end(kRings)) cp = 0x3002;
        if (std::find(std::begin(kTicks), std::end(kTicks), cp) != std::end(kTicks)) cp = 0x3001;
      }
      // The period and comma are Latin only between Latin characters
      // ("3.14"), otherwise the ideographic ones. The dot alone does not tell
      // them apart at small sizes, but the Latin one is followed within half
      // a character, where the ideographic one leaves the rest of its cell
      // white.
      if (cp == 0xFF0E || cp == 0xFF0C || cp == 0x3002 || cp == 0x3001) {
        bool latin = last != 0 && last < 0x80 && i + 1 < cells.size() && cells[i + 1].gap_before * 10 < H * 6 &&
                     !cells[i + 1].codes.empty() &&
                     fullwidth_ascii(code_to_unicode(cells[i + 1].codes[0], base.language));
        bool stop = cp == 0xFF0E || cp == 0x3002;
        cp = latin ? (stop ? 0xFF0E : 0xFF0C) : (stop ? 0x3002 : 0x3001);
      }
    }
    cp = settle_kana_size(cp, c.box, usual);
    if (half && fullwidth_ascii(cp)) cp = cp - 0xFF01 + 0x21;
    // Spaces part Latin words from each other and from the rest; the gaps
    // that ideographic punctuation leaves in its cell are no spaces.
    bool space = i > 0 && spaced(i);
    // A Latin period or comma sits at the left of its cell and leaves the
    // rest white: only a gap wider than the one before the mark parts words.
    if (space && (last == '.' || last == ','))
      space = (cells[i].gap_before - std::max(0, cells[i - 1].gap_before)) * 100 > usual * 45;
    if (space && (last < 0x80 || cp < 0x80) && !(last >= 0x3000 && last <= 0x303F)) out.push_back({' ', 0});
    out.push_back({cp, c.box.height});
    last = cp;
  }
  settle_latin_words(out);
  std::string text;
  for (auto [cp, height] : out) text += utf8(cp);
  return text;
}

}  // namespace cli
