#include "read/cutting.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>

namespace reading {
namespace {

// Most groups (pieces joined by geometry) tried as one character, and most
// units (groups or slices of them).
constexpr size_t kMostGroups = 3;
constexpr size_t kMostUnits = 8;
// The best score the engine gives a reading.
constexpr int32_t kMostScore = 10000;
// Cost of each character, per pixel of x-height, against the width-weighted
// scores: the engine scores fragments of a letter about as well as whole
// letters, and a line holds fewer, wider characters than its fragments.
constexpr int64_t kCharCost = 1000;
// Most cut columns tried inside one group.
constexpr size_t kMostCuts = 5;
// Cost of a cut through ink, per two pixels of x-height against the
// width-weighted scores, and score taken off a character that joins groups
// across white, so that whole pieces win unless the split reads clearly
// better (scores are 0..10000). A cut through less ink than a stroke
// (touching serifs, a hairline) costs less, down to a quarter of it.
constexpr int32_t kCutPenalty = 2000;
constexpr int32_t kJoinPenalty = 600;
// Score taken off a character whose reading does not fit its place in the
// line (an n as tall as the capitals is a touching fi or ri).
constexpr int32_t kPlacePenalty = 2500;
// A look-alike this close to the first candidate is one the engine cannot
// tell apart from it; the search takes whichever fits the line best.
constexpr int32_t kAlike = 2000;
// Score taken off a sign that text seldom holds, against letters.
constexpr int32_t kRarePenalty = 1500;
// Score taken off a bracket read from a slice of a group: the side of a c
// or an o cut off reads as one, and brackets seldom touch letters.
constexpr int32_t kSlicedBracketPenalty = 2000;
// Readings scored at least this well give the widths of their letters.
constexpr int32_t kSureOfWidth = 8500;
// How much wider than usual, in hundredths, a letter may be read (at
// least a pixel), and the score taken off per usual width of excess.
constexpr int32_t kWidthSlack = 10;
constexpr int32_t kWidePenalty = 8000;

int32_t median(std::vector<int32_t> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

int32_t column_overlap(const InkPiece &a, const InkPiece &b) {
  return std::min(a.x1, b.x1) - std::max(a.x0, b.x0) + 1;
}

bool stacked(const InkPiece &a, const InkPiece &b) { return a.y1 < b.y0 || b.y1 < a.y0; }

// A dot close above a stem, above the small letters, and right of its
// columns by no more than a slant of one in two over the white between
// them: the dot of an italic i or j stands right of its stem (a broken-off
// arm of r is no higher than the small letters).
bool slanted_dot(const InkPiece &dot, const InkPiece &base, const LineMetrics &m) {
  const int32_t overlap = column_overlap(dot, base);
  if (dot.y1 >= base.y0 || overlap > 0) return false;
  const int32_t s = m.stroke, vgap = base.y0 - dot.y1 - 1;
  const bool is_dot = dot.width() <= 2 * s + 2 && dot.height() <= 2 * s + 2;
  const bool is_stem = base.width() * 2 <= 5 * s + 2 && base.height() * 2 > m.x_height;
  return is_dot && is_stem && dot.y1 < m.x_top() && vgap <= std::max(2 * s, m.x_height / 3) && dot.x0 > base.x0 &&
         -overlap <= (vgap + 1) / 2;
}

// Whether `base` is one stem under `dot` with serifs at most: the ink of
// its middle rows lies in a band no wider than a couple of strokes, below
// the dot (an i with serifs; an o, n or s has ink apart in those rows).
bool lone_stem_below(const InkPiece &dot, const InkPiece &base, const LineMetrics &m) {
  const int32_t from = base.y0 + base.height() / 3, to = base.y1 - base.height() / 3;
  int32_t x0 = INT32_MAX, x1 = INT32_MIN;
  for (auto [x, y] : base.pixels)
    if (y >= from && y <= to) x0 = std::min(x0, x), x1 = std::max(x1, x);
  return x0 <= x1 && x1 - x0 < 2 * m.stroke + 1 && x1 >= dot.x0 - 1 && x0 <= dot.x1 + 1;
}

// Whether two pieces belong to one character by their geometry alone.
bool same_character(const InkPiece &a, const InkPiece &b, const LineMetrics &m) {
  const int32_t overlap = column_overlap(a, b);
  const int32_t narrow = std::min(a.width(), b.width());
  // Pieces above one another: i, j, '=', ':', ';', '!', '?', accents.
  if (stacked(a, b) && overlap * 2 >= narrow) return true;
  if (slanted_dot(a, b, m) || slanted_dot(b, a, m)) return true;
  // A small piece inside the rows of a much taller one, over its columns:
  // the rings of '%'; not a dot on the baseline in the right half of the
  // piece and reaching past its edge, the period under an r's arm.
  const bool a_small = int64_t{a.height()} * a.width() <= int64_t{b.height()} * b.width();
  const InkPiece &small = a_small ? a : b;
  const InkPiece &large = a_small ? b : a;
  const bool period = small.height() <= 2 * m.stroke && small.width() <= 2 * m.stroke && small.x1 > large.x1 &&
                      2 * (small.x0 - large.x0) >= large.width() && std::abs(small.y1 - m.baseline) <= m.stroke;
  if (small.height() * 5 < large.height() * 3 && !period && overlap * 10 >= small.width() * 3 &&
      small.y0 >= large.y0 && small.y1 <= large.y1)
    return true;
  // Two short strokes side by side above the small letters: '"'.
  const int32_t gap = std::max(a.x0, b.x0) - std::min(a.x1, b.x1) - 1;
  const int32_t x_top = m.x_top();
  if (a.height() * 2 < m.cap_height && b.height() * 2 < m.cap_height && a.y1 < x_top + m.x_height / 3 &&
      b.y1 < x_top + m.x_height / 3 && gap >= 0 && gap <= std::max(a.height(), b.height()) / 2 + 1)
    return true;
  return false;
}

// Signs that touching letters often resemble (th as #, rn as m is a letter
// anyway) and that text seldom holds.
bool rare_in_text(uint32_t cp) { return cp != 0 && cp < 0x80 && std::strchr("#$%&@*<>=[]{}\\|~^", static_cast<int>(cp)); }

// Characters of one shape that only their size or place in the line sets
// apart: the cases of a letter, o O 0, l I 1, the high and low commas, t
// and the plus that stands above the baseline.
bool look_alike(uint32_t a, uint32_t b) {
  if (a >= 0x80 || b >= 0x80 || a == 0 || b == 0) return false;
  auto lower = [](uint32_t cp) { return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp; };
  if (lower(a) == lower(b)) return true;
  for (const char *set : {"oO0", "lI1|!", ",'`", "-_", "t+"})
    if (std::strchr(set, static_cast<int>(a)) && std::strchr(set, static_cast<int>(b))) return true;
  return false;
}

// The score of a character's best candidate for the search, less what
// speaks against it: a reading that does not fit its place in the line, a
// sign text seldom holds, a mark read from a slice of a group (marks do not
// touch letters). Look-alikes often score alike, so one nearly as good that
// fits (o where 0 stands at the x-height) counts instead of the first.
int32_t fitting_score(const CutChar &c, const LineMetrics &m, bool sliced, const LetterWidths *widths) {
  int32_t best = c.candidates.empty() ? 0 : INT32_MIN;
  const uint32_t first = c.candidates.empty() ? 0 : c.candidates.front().cp;
  for (const Candidate &k : c.candidates) {
    const bool stands_in = look_alike(k.cp, first);
    if (&k != &c.candidates.front() && (k.score + kAlike < c.candidates.front().score || !stands_in)) continue;
    int32_t score = k.score;
    if (out_of_place(k.cp, c.box, m)) score -= kPlacePenalty;
    if (rare_in_text(k.cp)) score -= kRarePenalty;
    if (widths != nullptr) score -= width_penalty(k.cp, c.box.width, *widths);
    const Place want = expected_place(k.cp);
    if (sliced && (want == Place::high || want == Place::middle || want == Place::low)) score -= kPlacePenalty;
    if (sliced && is_bracket(k.cp)) score -= kSlicedBracketPenalty;
    best = std::max(best, score);
  }
  return best;
}

// A unit of the search: the columns [from, to] of one group.
struct Unit {
  size_t group;
  int32_t from, to;
  bool starts_group;
  int32_t ink_after = 0;  // ink in the cut column `to` when the group goes on
};

// The cut penalty for a cut through `ink` pixels of a column.
int32_t cut_penalty(int32_t ink, const LineMetrics &m) {
  const int32_t s = std::max(1, m.stroke);
  return kCutPenalty * std::clamp(ink, (s + 3) / 4, s) / s;
}

// Thin columns inside a wide group where touching characters may part: local
// minima of the ink per column, at most a couple of strokes thick, away
// from the edges, thinnest first, kept apart from each other.
std::vector<std::pair<int32_t, int32_t>> cut_columns(const InkPiece &g, const LineMetrics &m) {
  std::vector<std::pair<int32_t, int32_t>> out;  // (column, ink)
  // Touching pairs little wider than the x-height (ri, rt, ll) are tried
  // cut too.
  if (g.width() <= m.x_height) return out;
  std::vector<int32_t> ink(static_cast<size_t>(g.width()), 0);
  for (auto [x, y] : g.pixels) ++ink[static_cast<size_t>(x - g.x0)];
  const int32_t margin = std::max(2, m.x_height / 4);
  const int32_t thin = 2 * m.stroke + 1;
  std::vector<std::pair<int32_t, int32_t>> minima;  // (ink, column)
  for (int32_t c = margin; c + margin < g.width(); ++c) {
    const int32_t v = ink[static_cast<size_t>(c)];
    if (v <= thin && v <= ink[static_cast<size_t>(c - 1)] && v <= ink[static_cast<size_t>(c + 1)])
      minima.push_back({v, c});
  }
  std::sort(minima.begin(), minima.end());
  for (const auto &minimum : minima) {
    const int32_t c = minimum.second;
    bool apart = std::all_of(out.begin(), out.end(), [&](const auto &o) { return std::abs(o.first - c) >= margin; });
    if (apart) out.push_back({c, minimum.first});
    if (out.size() == kMostCuts) break;
  }
  // The thinnest column of a thin arm lies inside it; where it meets the
  // next letter (the r of "re", "ra") is the last column right of it
  // before the ink rises by half a stroke: tried too.
  const size_t thinnest = out.size();
  for (size_t k = 0; k < thinnest; ++k) {
    int32_t c = out[k].first;
    const int32_t most = out[k].second + m.stroke / 2;
    while (c + 1 + margin < g.width() && ink[static_cast<size_t>(c + 1)] <= most) ++c;
    if (std::all_of(out.begin(), out.end(), [&](const auto &o) { return std::abs(o.first - c) >= 2; }))
      out.push_back({c, ink[static_cast<size_t>(c)]});
  }
  std::sort(out.begin(), out.end());
  // A cut that crosses the ink more than once goes through a closed or
  // forked shape (the middle of an o), which no touching pair has: it is
  // counted as a full stroke.
  for (auto &cut : out) {
    std::vector<int32_t> rows;
    for (auto [x, y] : g.pixels)
      if (x - g.x0 == cut.first) rows.push_back(y);
    std::sort(rows.begin(), rows.end());
    for (size_t k = 1; k < rows.size(); ++k)
      if (rows[k] > rows[k - 1] + 1) cut.second = std::max(cut.second, m.stroke);
    cut.first += g.x0;
  }
  return out;
}

}  // namespace

Place observed_place(const orec_rect_t &box, const LineMetrics &m) {
  const double xh = std::max(1, m.x_height);
  const double top = (m.baseline - box.y + 1) / xh;                     // 1: at the x-height
  const double bottom = (m.baseline - (box.y + box.height - 1)) / xh;  // 0: on the baseline
  const double cap = std::max(1.0, m.cap_height / xh);
  if (bottom > 0.6) return Place::high;
  if (bottom > 0.2) return Place::middle;
  if (top < 0.45) return Place::low;
  if (top > 1 + (cap - 1) / 2) return Place::tall;
  if (bottom < -0.25) return Place::descends;
  return Place::small;
}

bool is_bracket(uint32_t cp) { return cp != 0 && cp < 0x80 && std::strchr("()[]{}", static_cast<int>(cp)); }

Place expected_place(uint32_t cp) {
  if (cp >= 0x80 || cp == 0) return Place::tall;
  const char ch = static_cast<char>(cp);
  if (std::strchr("acemnorsuvwxz", ch)) return Place::small;
  if (std::strchr("gpqy", ch)) return Place::descends;
  if (std::strchr("'\"`^*", ch)) return Place::high;
  if (std::strchr("-+=~", ch)) return Place::middle;
  if (std::strchr(".,_", ch)) return Place::low;
  return Place::tall;
}

bool out_of_place(uint32_t cp, const orec_rect_t &box, const LineMetrics &m) {
  const Place want = expected_place(cp), seen = observed_place(box, m);
  // No letter or digit is as short as a mark on the baseline (a period
  // read as an i).
  const bool alnum = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  if (alnum && seen == Place::low) return true;
  switch (want) {
  case Place::small: return seen == Place::tall || seen == Place::descends;
  case Place::descends: return seen == Place::tall || seen == Place::high;
  case Place::high: case Place::middle: case Place::low:
    return seen == Place::tall || seen == Place::descends || seen == Place::small;
  case Place::tall:
    // Capitals, digits and ascenders (not t, i, j, brackets: their tops vary).
    // Ascenders, i and t stand on the baseline: one that reaches below it is
    // a bracket or a descender.
    if (cp != 0 && cp < 0x80 && std::strchr("bdhiklt", static_cast<int>(cp)) &&
        (box.y + box.height - 1 - m.baseline) * 4 > m.x_height)
      return true;
    // A j reaches below the baseline.
    if (cp == 'j' && (box.y + box.height - 1 - m.baseline) * 8 <= m.x_height) return true;
    return ((cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || std::strchr("bdhkl", static_cast<int>(cp))) &&
           cp != 0 && cp < 0x80 && (seen == Place::small || seen == Place::high || seen == Place::middle);
  }
  return false;
}

std::vector<InkPiece> ink_pieces(const Bitmap &bm) {
  std::vector<InkPiece> out;
  if (bm.empty()) return out;
  // One byte a pixel with a white border, so that no neighbour needs a
  // bounds check: 1 for ink not yet taken into a piece.
  const size_t w = static_cast<size_t>(bm.width), h = static_cast<size_t>(bm.height);
  const size_t stride = w + 2;
  std::vector<uint8_t> ink(stride * (h + 2), 0);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t *row = bm.bits.data() + y * static_cast<size_t>(bm.bytes_per_row);
    uint8_t *to = ink.data() + (y + 1) * stride + 1;
    for (size_t b = 0; b * 8 < w; ++b) {
      if (row[b] == 0) continue;
      for (size_t k = 0; k < 8 && b * 8 + k < w; ++k) to[b * 8 + k] = (row[b] >> (7 - k)) & 1;
    }
  }
  const std::ptrdiff_t s = static_cast<std::ptrdiff_t>(stride);
  const std::ptrdiff_t around[8] = {-s - 1, -s, -s + 1, -1, 1, s - 1, s, s + 1};
  std::vector<size_t> stack;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      const size_t start = (y + 1) * stride + x + 1;
      if (!ink[start]) continue;
      InkPiece p;
      p.x0 = p.x1 = static_cast<int32_t>(x);
      p.y0 = p.y1 = static_cast<int32_t>(y);
      ink[start] = 0;
      stack.push_back(start);
      while (!stack.empty()) {
        const size_t at = stack.back();
        stack.pop_back();
        const auto cx = static_cast<int32_t>(at % stride) - 1, cy = static_cast<int32_t>(at / stride) - 1;
        p.pixels.push_back({cx, cy});
        p.x0 = std::min(p.x0, cx), p.x1 = std::max(p.x1, cx);
        p.y0 = std::min(p.y0, cy), p.y1 = std::max(p.y1, cy);
        for (std::ptrdiff_t d : around) {
          const size_t next = static_cast<size_t>(static_cast<std::ptrdiff_t>(at) + d);
          if (!ink[next]) continue;
          ink[next] = 0;
          stack.push_back(next);
        }
      }
      out.push_back(std::move(p));
    }
  std::stable_sort(out.begin(), out.end(), [](const InkPiece &a, const InkPiece &b) { return a.x0 < b.x0; });
  return out;
}

void absorb(InkPiece &a, const InkPiece &b) {
  a.x0 = std::min(a.x0, b.x0), a.x1 = std::max(a.x1, b.x1);
  a.y0 = std::min(a.y0, b.y0), a.y1 = std::max(a.y1, b.y1);
  a.pixels.insert(a.pixels.end(), b.pixels.begin(), b.pixels.end());
}

LineMetrics measure_line(const Bitmap &bm, const std::vector<InkPiece> &pieces) {
  LineMetrics m;
  if (pieces.empty()) return m;
  m.top = pieces[0].y0, m.bottom = pieces[0].y1;
  std::vector<int32_t> heights;
  for (const InkPiece &p : pieces) {
    m.top = std::min(m.top, p.y0), m.bottom = std::max(m.bottom, p.y1);
    heights.push_back(p.height());
  }
  // The taller pieces describe the line; specks and marks would drag a
  // median down.
  std::sort(heights.begin(), heights.end());
  const int32_t tall = std::max(1, heights[heights.size() * 3 / 4]);
  std::vector<int32_t> bottoms;
  for (const InkPiece &p : pieces)
    if (p.height() * 10 >= tall * 4) bottoms.push_back(p.y1);
  m.baseline = bottoms.empty() ? m.bottom : median(bottoms);
  // Letters standing on the baseline: capitals and ascenders are the tall
  // ones, small letters the rest.
  const int32_t near = std::max(1, tall / 10);
  std::vector<int32_t> standing;
  for (const InkPiece &p : pieces)
    if (p.height() * 10 >= tall * 4 && std::abs(p.y1 - m.baseline) <= near) standing.push_back(p.height());
  std::sort(standing.begin(), standing.end());
  m.cap_height = standing.empty() ? tall : std::max(1, standing[standing.size() * 9 / 10]);
  std::vector<int32_t> small, taller;
  for (int32_t h : standing)
    if (h * 100 < m.cap_height * 82) small.push_back(h);
  m.x_height = small.size() >= 2 ? median(small) : std::max(1, m.cap_height * 68 / 100);
  // Fewer than a tenth of the letters reach above the small ones (a line
  // of few ascenders): the usual height is the x-height, and the few that
  // stand clearly taller give the capitals.
  if (small.size() * 10 < standing.size()) {
    const int32_t usual = median(standing);
    for (int32_t h : standing)
      if (h * 100 >= usual * 125) taller.push_back(h);
    if (!taller.empty()) m.x_height = usual, m.cap_height = median(taller);
    m.one_height = taller.empty();
  }
  // Stroke: the usual length of the horizontal runs of ink, counted a
  // byte at a time where a byte is all white or all ink.
  std::vector<int32_t> runs;
  for (int32_t y = m.top; y <= m.bottom; ++y) {
    const uint8_t *row = bm.bits.data() + static_cast<size_t>(y) * static_cast<size_t>(bm.bytes_per_row);
    int32_t run = 0;
    for (int32_t b = 0; b * 8 < bm.width; ++b) {
      const int32_t used = std::min(8, bm.width - b * 8);
      const auto v = static_cast<uint8_t>(row[b] & (0xFF00u >> used));
      if (v == 0 && run == 0) continue;
      if (v == 0xFF) {
        run += 8;
        continue;
      }
      for (int32_t k = 0; k < used; ++k) {
        if ((v >> (7 - k)) & 1) {
          ++run;
        } else if (run > 0) {
          runs.push_back(run);
          run = 0;
        }
      }
    }
    if (run > 0) runs.push_back(run);
  }
  m.stroke = std::max(1, median(runs));
  return m;
}

LineMetrics as_small_letters(const LineMetrics &m) {
  LineMetrics out = m;
  out.one_height = false;
  // The usual height of the line's letters; small letters are about two
  // thirds of the capitals' height.
  out.x_height = m.cap_height;
  out.cap_height = std::max(m.cap_height + 1, m.cap_height * 100 / 68);
  return out;
}

namespace {

// A stroke of '"' (or an apostrophe): hanging from the top of the capitals,
// ending above the middle of the small letters, taller than wide, or
// beside a twin of its height.
bool quote_stroke(const std::vector<InkPiece> &pieces, size_t i, const LineMetrics &m) {
  const InkPiece &p = pieces[i];
  const int32_t cap_top = m.baseline - m.cap_height + 1;
  if (std::abs(p.y0 - cap_top) > m.stroke || p.y1 * 2 > m.x_top() * 2 + m.x_height) return false;
  if (p.height() * 2 >= p.width() * 3 && p.height() >= m.stroke + 2) return true;
  for (size_t j = 0; j < pieces.size(); ++j) {
    const InkPiece &q = pieces[j];
    if (j != i && std::abs(q.y0 - p.y0) <= 1 && std::abs(q.height() - p.height()) <= 1 &&
        std::max(q.x0 - p.x1, p.x0 - q.x1) <= 2 * m.stroke + 1)
      return true;
  }
  return false;
}

}  // namespace

std::vector<InkPiece> drop_specks(std::vector<InkPiece> pieces, const LineMetrics &m) {
  const int32_t s = m.stroke;
  auto small = [&](const InkPiece &p) { return p.width() * 2 <= 3 * s + 2 && p.height() * 2 <= 3 * s + 2; };
  // Decided on all pieces first: a speck is judged by its neighbours' ink.
  std::vector<bool> keep(pieces.size(), true);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const InkPiece &p = pieces[i];
    if (!small(p)) continue;
    const auto n = static_cast<int32_t>(p.pixels.size());
    const bool tiny = n * 2 < s * s || n <= 1;
    // Over another piece within a small letter's height: the dot of i or
    // j, a diaeresis; or one of the dots of ':'. Under a letter only specks
    // fall (the dots of '!' and '?' stand on the baseline).
    bool dot = false;
    for (size_t j = 0; j < pieces.size() && !dot; ++j) {
      if (j == i) continue;
      const InkPiece &q = pieces[j];
      const int32_t vgap = std::max(q.y0 - p.y1, p.y0 - q.y1);
      // Over a stem (i, j) any dot; over a wider letter only a mark with
      // the ink of a dot (an accent), not a speck that fell on it; over a
      // stem with serifs (a wide i), a dot about a stroke wide above the
      // small letters (the stroke measured on a heavy face's bowls may be a
      // pixel wider than its dots). Dots and accents sit close above their
      // letter; a speck higher up over an r or a t is none.
      const bool stem = q.width() * 2 <= 5 * s;
      const bool close_above = vgap <= std::max(2 * s, m.cap_height - m.x_height);
      const bool serifed_stem = n * 2 >= s * s && std::min(p.width(), p.height()) >= s - 1 && p.y1 < m.x_top() &&
                                lone_stem_below(p, q, m);
      dot = (column_overlap(p, q) > 0 || slanted_dot(p, q, m)) && p.y1 < q.y0 && vgap <= m.x_height && close_above &&
            !small(q) && (stem || serifed_stem || n >= s * s);
      // The dots of ':' stand a third of the small letters apart, or, in a
      // heavy face, at the top of the small letters over one on the baseline.
      const bool colon_rows = vgap * 3 >= m.x_height || (std::abs(std::min(p.y0, q.y0) - m.x_top()) <= s &&
                                                         std::abs(std::max(p.y1, q.y1) - m.baseline) <= s);
      if (!dot && small(q) && column_overlap(p, q) * 2 >= std::min(p.width(), q.width()) && stacked(p, q) &&
          vgap <= m.x_height && colon_rows) {
        dot = static_cast<int32_t>(q.pixels.size()) * 2 >= s * s;  // the other dot of ':'
      }
    }
    const bool on_baseline = std::abs(p.y1 - m.baseline) <= s + 1;
    keep[i] = dot || (!tiny && on_baseline) || (!tiny && quote_stroke(pieces, i, m));
  }
  std::vector<InkPiece> kept;
  for (size_t i = 0; i < pieces.size(); ++i)
    if (keep[i]) kept.push_back(std::move(pieces[i]));
  return kept;
}

std::vector<InkPiece> join_by_geometry(std::vector<InkPiece> p, const LineMetrics &m) {
  std::stable_sort(p.begin(), p.end(), [](const InkPiece &a, const InkPiece &b) { return a.x0 < b.x0; });
  bool merged = true;
  while (merged) {
    merged = false;
    for (size_t i = 0; i < p.size() && !merged; ++i)
      for (size_t j = i + 1; j < p.size() && !merged; ++j) {
        if (p[j].x0 > p[i].x1 + m.cap_height) break;
        if (same_character(p[i], p[j], m)) {
          absorb(p[i], p[j]);
          p.erase(p.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
        }
      }
  }
  std::stable_sort(p.begin(), p.end(), [](const InkPiece &a, const InkPiece &b) { return a.x0 < b.x0; });
  return p;
}

namespace {

// The widest letters touching pairs read as (rn as m, fi as h, rt as d),
// and the most each is wide against an n in the proportional faces of the
// training set, in hundredths.
struct WideLetter {
  char cp;
  int32_t of_n;
};
constexpr WideLetter kWideLetters[] = {{'m', 172}, {'w', 183}, {'n', 100}, {'h', 104}, {'u', 105},
                                       {'d', 120}, {'b', 114}, {'k', 118}, {'M', 0},   {'W', 0},
                                       {'H', 0},   {'N', 0},   {'U', 0}};

int32_t lower_median(std::vector<int32_t> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[(v.size() - 1) / 2];
}

}  // namespace

LetterWidths letter_widths(const std::vector<CutChar> &chars) {
  LetterWidths out;
  std::array<std::vector<int32_t>, 128> seen;
  std::vector<int32_t> n_like;
  for (const CutChar &c : chars) {
    if (c.candidates.empty() || c.score() < kSureOfWidth || c.candidates.front().cp >= 128) continue;
    const uint32_t cp = c.candidates.front().cp;
    seen[cp].push_back(c.box.width);
    if (cp == 'n' || cp == 'h' || cp == 'u') n_like.push_back(c.box.width);
  }
  for (size_t cp = 0; cp < seen.size(); ++cp)
    if (seen[cp].size() >= 2) out.usual[cp] = lower_median(seen[cp]);
  out.n_width = lower_median(n_like);
  return out;
}

int32_t LetterWidths::widest(uint32_t cp) const {
  for (const WideLetter &w : kWideLetters) {
    if (static_cast<uint32_t>(w.cp) != cp) continue;
    if (usual[cp] > 0) return usual[cp] + std::max(1, usual[cp] * kWidthSlack / 100);
    if (n_width > 0 && w.of_n > 0) {
      const int32_t expected = n_width * w.of_n / 100;
      return expected + std::max(1, expected * kWidthSlack / 100);
    }
    return 0;
  }
  return 0;
}

int32_t width_penalty(uint32_t cp, int32_t width, const LetterWidths &widths) {
  const int32_t most = widths.widest(cp);
  if (most <= 0 || width <= most) return 0;
  return static_cast<int32_t>(int64_t{kWidePenalty} * (width - most) / most);
}

namespace {

// The pixels of each of `n` pieces within its columns, `pixels_of(k, f)`
// calling f(x, y) for each pixel of piece k, as one glyph recognized.
template <class PixelsOf>
std::vector<Candidate> recognize_glyph_of(GlyphRecognizer &recognizer, size_t n, const PixelsOf &pixels_of,
                                          int32_t count, orec_rect_t &box) {
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
  for (size_t k = 0; k < n; ++k)
    pixels_of(k, [&](int32_t x, int32_t y) {
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    });
  std::vector<Candidate> out;
  if (x0 > x1) {
    box = {};
    return out;
  }
  box = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  Bitmap glyph = Bitmap::blank(box.width, box.height);
  for (size_t k = 0; k < n; ++k) pixels_of(k, [&](int32_t x, int32_t y) { glyph.set(x - x0, y - y0); });
  const int32_t st = recognizer.recognize(glyph, nullptr, count, out);
  if (st != 0 && st != OREC_MORE_ERR_NO_RESULT && st != OREC_MORE_ERR_NO_INK && st != OREC_ERR_RECT_TOO_SMALL)
    throw Error(status_text("recognition", st), st);
  return out;
}

}  // namespace

std::vector<Candidate> recognize_pieces(GlyphRecognizer &recognizer,
                                        const std::vector<const InkPiece *> &pieces,
                                        const std::vector<std::pair<int32_t, int32_t>> &columns,
                                        int32_t count, orec_rect_t &box) {
  return recognize_glyph_of(
      recognizer, pieces.size(),
      [&](size_t k, const auto &f) {
        for (auto [x, y] : pieces[k]->pixels)
          if (x >= columns[k].first && x <= columns[k].second) f(x, y);
      },
      count, box);
}

PieceColumns::PieceColumns(const InkPiece &piece) : x0_(piece.x0) {
  // Counted into place column by column: the order within a column stays.
  starts_.assign(static_cast<size_t>(std::max(0, piece.width())) + 1, 0);
  for (auto [x, y] : piece.pixels) ++starts_[static_cast<size_t>(x - x0_) + 1];
  for (size_t c = 1; c < starts_.size(); ++c) starts_[c] += starts_[c - 1];
  std::vector<size_t> next(starts_.begin(), starts_.end() - 1);
  pixels_.resize(piece.pixels.size());
  for (const auto &p : piece.pixels) pixels_[next[static_cast<size_t>(p.first - x0_)]++] = p;
}

std::span<const std::pair<int32_t, int32_t>> PieceColumns::slice(int32_t from, int32_t to) const {
  const int64_t columns = static_cast<int64_t>(starts_.size()) - 1;
  const int64_t a = std::clamp<int64_t>(int64_t{from} - x0_, 0, columns);
  const int64_t b = std::clamp<int64_t>(int64_t{to} - x0_ + 1, a, columns);
  return std::span(pixels_).subspan(starts_[a], starts_[b] - starts_[a]);
}

std::vector<Candidate> recognize_pieces(GlyphRecognizer &recognizer,
                                        const std::vector<const PieceColumns *> &pieces,
                                        const std::vector<std::pair<int32_t, int32_t>> &columns,
                                        int32_t count, orec_rect_t &box) {
  return recognize_glyph_of(
      recognizer, pieces.size(),
      [&](size_t k, const auto &f) {
        for (auto [x, y] : pieces[k]->slice(columns[k].first, columns[k].second)) f(x, y);
      },
      count, box);
}

std::vector<CutChar> cut_characters(const std::vector<InkPiece> &groups, const LineMetrics &m,
                                    GlyphRecognizer &recognizer, int32_t count) {
  const int32_t widest = m.cap_height * 16 / 10 + m.stroke;
  std::vector<PieceColumns> by_column;
  by_column.reserve(groups.size());
  for (const InkPiece &g : groups) by_column.emplace_back(g);
  auto recognize = [&](const std::vector<size_t> &group_of, const std::vector<std::pair<int32_t, int32_t>> &cols) {
    std::vector<const PieceColumns *> pieces;
    for (size_t g : group_of) pieces.push_back(&by_column[g]);
    CutChar c;
    c.candidates = recognize_pieces(recognizer, pieces, cols, count, c.box);
    return c;
  };
  // Every group is tried cut at its thin columns; the search keeps it
  // whole where that reads better, and reads it only when it could win.
  std::vector<Unit> units;
  std::map<std::pair<size_t, size_t>, CutChar> tried;
  for (size_t g = 0; g < groups.size(); ++g) {
    int32_t from = groups[g].x0;
    for (auto [c, ink] : cut_columns(groups[g], m)) {
      units.push_back({g, from, c, from == groups[g].x0, ink});
      from = c + 1;
    }
    units.push_back({g, from, groups[g].x1, from == groups[g].x0});
  }
  const size_t n = units.size();
  auto boundary = [&](size_t k) { return k < n ? units[k].from : units[n - 1].to + 1; };
  auto group_end = [&](size_t j) { return j + 1 == n || units[j + 1].starts_group; };

  // best[k]: the best value of units 0..k-1 cut into characters.
  // The characters the search may take, by the unit after their last:
  // groups close enough to join, no wider than a character unless a whole
  // group.
  struct Step {
    size_t first;         // unit the character starts at
    int32_t join_cost;    // score taken off for the groups it joins
    int64_t weight;       // its width, by which its score counts
    int64_t fixed_cost;   // its cost as a character and that of a cut after it
  };
  std::vector<std::vector<Step>> steps_to(n + 1);
  for (size_t i = 0; i < n; ++i) {
    size_t group_count = 1;
    for (size_t j = i; j < n && j < i + kMostUnits; ++j) {
      if (j > i && units[j].starts_group) {
        // Across white, only pieces close together (a broken stroke).
        const InkPiece &a = groups[units[j - 1].group], &b = groups[units[j].group];
        if (++group_count > kMostGroups || b.x0 - a.x1 - 1 > std::max(1, m.stroke / 2)) break;
      }
      const bool one_group = group_count == 1 && units[i].starts_group && group_end(j);
      if (!one_group && units[j].to - units[i].from + 1 > widest) {
        if (group_count > 1) break;
        continue;
      }
      // A cut costs once, as a character does, not by the width of the
      // slices beside it: two letters that read well apart beat one that
      // reads only a little better whole.
      const int64_t cut_cost = group_end(j) ? 0 : int64_t{cut_penalty(units[j].ink_after, m)} * m.x_height / 2;
      steps_to[j + 1].push_back({i, kJoinPenalty * static_cast<int32_t>(group_count - 1),
                                 std::max(1, boundary(j + 1) - boundary(i)), kCharCost * m.x_height + cut_cost});
    }
  }
  // best[k]: the best value of units 0..k-1 cut into characters, reached
  // from unit from[k] (the first such unit on a tie).
  std::vector<int64_t> best(n + 1);
  std::vector<size_t> from(n + 1, 0);
  std::vector<std::pair<int64_t, const Step *>> bounds;
  auto search = [&](const LetterWidths *widths) {
    std::fill(best.begin(), best.end(), INT64_MIN);
    best[0] = 0;
    for (size_t q = 1; q <= n; ++q) {
      // No reading scores above the most the engine gives: the steps are
      // read most promising first, until none left could reach the best.
      bounds.clear();
      for (const Step &st : steps_to[q])
        if (best[st.first] != INT64_MIN)
          bounds.push_back({best[st.first] + st.weight * (kMostScore - st.join_cost) - st.fixed_cost, &st});
      std::stable_sort(bounds.begin(), bounds.end(), [](const auto &x, const auto &y) { return x.first > y.first; });
      for (const auto &[bound, st] : bounds) {
        if (bound < best[q] || (bound == best[q] && st->first > from[q])) continue;
        const size_t i = st->first, j = q - 1;
        auto key = std::make_pair(i, j);
        auto it = tried.find(key);
        if (it == tried.end()) {
          std::vector<size_t> group_of;
          std::vector<std::pair<int32_t, int32_t>> columns;
          for (size_t k = i; k <= j; ++k) {
            group_of.push_back(units[k].group);
            columns.push_back({units[k].from, units[k].to});
          }
          it = tried.emplace(key, recognize(group_of, columns)).first;
        }
        const bool sliced = !units[i].starts_group || !group_end(j);
        const int32_t score = fitting_score(it->second, m, sliced, widths) - st->join_cost;
        const int64_t value = best[i] + st->weight * score - st->fixed_cost;
        if (value > best[q] || (value == best[q] && i < from[q])) {
          best[q] = value;
          from[q] = i;
        }
      }
    }
  };
  auto chosen = [&] {
    std::vector<CutChar> out;
    for (size_t j = n; j > 0; j = from[j]) {
      const CutChar &c = tried[{from[j], j - 1}];
      if (c.box.width > 0) out.push_back(c);
    }
    std::reverse(out.begin(), out.end());
    return out;
  };
  // Searched twice: the letters the first search reads with confidence
  // tell how wide each letter is on this line, and the second takes a
  // reading far wider than its letter for the touching pair it is (rn
  // read as an m wider than the line's m). Every reading is cached.
  search(nullptr);
  const LetterWidths widths = letter_widths(chosen());
  search(&widths);
  return chosen();
}

}  // namespace reading
