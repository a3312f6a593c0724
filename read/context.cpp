#include "read/context.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <string_view>

#include "read/cjk_line.h"
#include "read/codeset.h"

namespace reading {
namespace {

bool is_digit(uint32_t cp) { return cp >= '0' && cp <= '9'; }
bool is_upper(uint32_t cp) { return cp >= 'A' && cp <= 'Z'; }
bool is_lower(uint32_t cp) { return cp >= 'a' && cp <= 'z'; }
bool is_letter(uint32_t cp) { return is_upper(cp) || is_lower(cp); }

// Where each member of a look-alike set belongs in the line.
struct LookAlike {
  uint32_t cp;
  Place place;
};
constexpr LookAlike kSets[][3] = {
    {{'c', Place::small}, {'C', Place::tall}, {0, Place::tall}},
    {{'o', Place::small}, {'O', Place::tall}, {'0', Place::tall}},
    {{'s', Place::small}, {'S', Place::tall}, {0, Place::tall}},
    {{'u', Place::small}, {'U', Place::tall}, {0, Place::tall}},
    {{'v', Place::small}, {'V', Place::tall}, {0, Place::tall}},
    {{'w', Place::small}, {'W', Place::tall}, {0, Place::tall}},
    {{'x', Place::small}, {'X', Place::tall}, {0, Place::tall}},
    {{'z', Place::small}, {'Z', Place::tall}, {0, Place::tall}},
    {{'p', Place::descends}, {'P', Place::tall}, {0, Place::tall}},
    {{',', Place::low}, {'\'', Place::high}, {'`', Place::high}},
    {{'-', Place::middle}, {'_', Place::low}, {0, Place::tall}},
    // A dot at the middle of the small letters is a short hyphen.
    {{'.', Place::low}, {'-', Place::middle}, {0, Place::tall}},
    // A round dot of a heavy face read as an asterisk, on the baseline.
    {{'*', Place::high}, {'.', Place::low}, {0, Place::tall}},
};

const LookAlike (*set_of(uint32_t cp))[3] {
  for (const auto &set : kSets)
    for (const LookAlike &member : set)
      if (member.cp != 0 && member.cp == cp) return &set;
  return nullptr;
}

// The shape is the same, the place tells: the first member that belongs
// where the box sits, the higher ranked one among several.
void settle_by_place(LineChar &c, const LineMetrics &m, int32_t language) {
  const uint32_t cp = c.best();
  const Place seen = observed_place(c.box, m);
  // A stem read as j that stops at the baseline is an i; one read as l, I
  // or 1 only as tall as the small letters is a small letter ranked nearly
  // as well (an r that lost its arm), or else an i that lost its dot.
  const bool stem = cp == 'j' || cp == 'l' || cp == 'I' || cp == '1' || cp == '|';
  if (stem && out_of_place(cp, c.box, m) && (cp == 'j' || seen == Place::small)) {
    uint32_t letter = 'i';
    for (const Candidate &k : c.candidates)
      if (cp != 'j' && k.cp != cp && is_letter(k.cp) && k.score + 1500 >= c.candidates.front().score &&
          !out_of_place(k.cp, c.box, m) && set_of(k.cp) == nullptr) {
        letter = k.cp;
        break;
      }
    prefer(c, letter, language);
    return;
  }
  // A mark as tall as a letter is the letter or bracket ranked nearly as
  // well that fits there (the stroke of l read as an apostrophe).
  const Place expected = expected_place(cp);
  const bool mark = expected == Place::high || expected == Place::middle || expected == Place::low;
  if (mark && (seen == Place::tall || seen == Place::descends || seen == Place::small)) {
    for (const Candidate &k : c.candidates)
      if ((is_letter(k.cp) || is_digit(k.cp) || is_bracket(k.cp)) && k.score + 2500 >= c.candidates.front().score &&
          !out_of_place(k.cp, c.box, m)) {
        prefer(c, k.cp, language);
        return;
      }
  }
  // Any reading out of its place gives way to one nearly as good that fits,
  // unless a look-alike of its own belongs there (an s as tall as the
  // capitals is an S, not the 5 ranked below it).
  const auto *own_set = set_of(cp);
  const bool alike_fits =
      own_set != nullptr && std::any_of(std::begin(*own_set), std::end(*own_set),
                                        [&](const LookAlike &a) { return a.cp != 0 && a.place == seen; });
  if (out_of_place(cp, c.box, m) && !alike_fits) {
    for (const Candidate &k : c.candidates)
      if (k.cp != cp && k.score + 1500 >= c.candidates.front().score && !out_of_place(k.cp, c.box, m) &&
          set_of(k.cp) == nullptr && (is_letter(k.cp) || is_digit(k.cp) || is_bracket(k.cp))) {
        prefer(c, k.cp, language);
        return;
      }
  }
  const auto *set = set_of(cp);
  if (set == nullptr) return;
  uint32_t chosen = 0;
  size_t rank = SIZE_MAX;
  for (const LookAlike &member : *set) {
    if (member.cp == 0 || member.place != seen) continue;
    if (member.cp == cp) return;
    size_t at = c.candidates.size();
    for (size_t k = 0; k < c.candidates.size(); ++k)
      if (c.candidates[k].cp == member.cp) at = k;
    if (chosen == 0 || at < rank) chosen = member.cp, rank = at;
  }
  if (chosen != 0) prefer(c, chosen, language);
}

// The rank of `cp` among the candidates when its score is within `margin`
// of the best, -1 otherwise.
int rank_within(const LineChar &c, uint32_t cp, int32_t margin) {
  for (size_t k = 0; k < c.candidates.size(); ++k)
    if (c.candidates[k].cp == cp)
      return c.candidates[k].score + margin >= c.candidates.front().score ? static_cast<int>(k) : -1;
  return -1;
}

// The score of `cp` among the candidates, -1 when it is not one.
int32_t score_of(const LineChar &c, uint32_t cp) {
  for (const Candidate &k : c.candidates)
    if (k.cp == cp) return k.score;
  return -1;
}

// An i that the engine ties with I: a stem with no dot to tell.
bool plain_stem(const LineChar &c) { return c.best() == 'i' && rank_within(c, 'I', 300) > 0; }

// A small letter that follows a stem at the start of a word only where the
// stem is a capital I (In, If, Is, It, Id): a consonant; an l there is
// followed by a vowel (last, like), by y or by another l.
bool starts_only_after_capital_i(uint32_t next) {
  return is_lower(next) && std::string_view("aeiouylw").find(static_cast<char>(next)) == std::string_view::npos;
}

// Digits beside digits and letters beside letters, within one word.
void settle_words(std::vector<LineChar> &chars, const LineMetrics &m, int32_t language) {
  for (size_t a = 0; a < chars.size();) {
    size_t b = a;
    while (b < chars.size() && !chars[b++].space_after) {
    }
    int32_t digits = 0, letters = 0, upper = 0;
    for (size_t k = a; k < b; ++k) {
      const uint32_t cp = chars[k].best();
      digits += is_digit(cp), letters += is_letter(cp), upper += is_upper(cp);
    }
    auto neighbour = [&](size_t k, bool (*test)(uint32_t)) {
      return (k > a && test(chars[k - 1].best())) || (k + 1 < b && test(chars[k + 1].best()));
    };
    for (size_t k = a; k < b; ++k) {
      LineChar &c = chars[k];
      const uint32_t cp = c.best();
      const bool zero_like = cp == 'O' || cp == 'o';
      const bool one_like = cp == 'l' || cp == 'I' || cp == '|';
      const bool inside_letters = k > a && k + 1 < b && is_letter(chars[k - 1].best()) && is_letter(chars[k + 1].best());
      const uint32_t before = k > a ? chars[k - 1].best() : 0, after = k + 1 < b ? chars[k + 1].best() : 0;
      const bool between_word_chars = (is_letter(before) || is_digit(before)) &&
                                      (is_letter(after) || is_digit(after)) && (is_letter(before) || is_letter(after));
      if (cp == '~' && between_word_chars) {
        // Between letters of a word (or a number and a letter: 5-byte) a
        // tilde is a dash the engine ranks nearly as well: the hyphen at
        // the middle, the underscore low.
        const Place seen = observed_place(c.box, m);
        const uint32_t dash = seen == Place::middle ? '-' : seen == Place::low ? '_' : 0;
        if (dash != 0 && rank_within(c, dash, 1000) > 0) prefer(c, dash, language);
      } else if ((cp == '!' || cp == '|') && inside_letters) {
        // Between letters of a word: a broken l, not a mark.
        uint32_t letter = 'l';
        for (const Candidate &alt : c.candidates)
          if (is_letter(alt.cp) && alt.score + 3000 >= c.candidates.front().score) {
            letter = alt.cp;
            break;
          }
        prefer(c, letter, language);
      } else if ((zero_like || one_like) && neighbour(k, is_digit) && digits >= letters - 1) {
        prefer(c, zero_like ? '0' : '1', language);
      } else if ((cp == '0' || cp == '1' || cp == '|') && digits == is_digit(cp) && neighbour(k, is_letter)) {
        // No other digit in the word: the letter of the same shape.
        const bool capitals = upper * 2 > letters;
        if (cp == '0')
          prefer(c, observed_place(c.box, m) == Place::small ? 'o' : (capitals ? 'O' : 'o'), language);
        else
          prefer(c, capitals ? 'I' : 'l', language);
      } else if ((cp == 'l' || cp == 'I' || plain_stem(c)) && letters >= 2) {
        // I and l look alike: capitals beside capitals, small letters
        // beside small ones, counted in the run of letters the stem is in
        // (POSIX-defined, SCHED_FIFO) unless it stands alone. A plain stem
        // read as i may be an i whose dot joined it: only capitals change it.
        size_t from = k, to = k + 1;
        while (from > a && is_letter(chars[from - 1].best())) --from;
        while (to < b && is_letter(chars[to].best())) ++to;
        int32_t others = letters - 1, upper_others = upper - (is_upper(cp) ? 1 : 0);
        if (to - from > 1) {
          others = static_cast<int32_t>(to - from) - 1, upper_others = 0;
          for (size_t j = from; j < to; ++j) upper_others += j != k && is_upper(chars[j].best());
        }
        if (upper_others * 2 > others) prefer(c, 'I', language);
        else if (k > a && upper_others * 2 < others && cp != 'i') prefer(c, 'l', language);
      }
    }
    a = b;
  }
}

// A bar standing as a word of its own ("and | is") or beside letters only,
// in a line without any code (a line with a code mark besides a bar may
// hold a pipe), is the l or I the engine ranks nearly as
// well, where it stands on the baseline as they do (a pipe reaches below).
void lone_bars_in_prose(std::vector<LineChar> &chars, const LineMetrics &m, int32_t language) {
  for (const LineChar &c : chars)
    if (c.best() != '|' && code_mark(c.best())) return;
  for (size_t k = 0; k < chars.size(); ++k) {
    LineChar &c = chars[k];
    if (c.best() != '|' || out_of_place('l', c.box, m)) continue;
    const bool left_ok = k == 0 || chars[k - 1].space_after || is_letter(chars[k - 1].best());
    const bool right_ok = k + 1 == chars.size() || c.space_after || is_letter(chars[k + 1].best());
    if (!left_ok || !right_ok) continue;
    for (const Candidate &alt : c.candidates)
      if ((alt.cp == 'l' || alt.cp == 'I') && alt.score + 1500 >= c.candidates.front().score) {
        prefer(c, alt.cp, language);
        break;
      }
  }
}

}  // namespace

namespace {

// How far the ink of a character's top reaches right of its lower part
// (the arm of an f or r over the white after it).
int32_t overhang(const orec_rect_t &box, const Bitmap &bits, const LineMetrics &m) {
  const int32_t from = std::max(box.y, m.x_top() + m.x_height / 3);
  const int32_t to = std::min(box.y + box.height - 1, m.baseline);
  int32_t last = INT32_MIN;
  for (int32_t y = from; y <= to; ++y)
    for (int32_t x = box.x + box.width - 1; x > last && x >= box.x; --x)
      if (bits.get(x, y)) last = x;
  return last == INT32_MIN ? 0 : box.x + box.width - 1 - last;
}

}  // namespace

void mark_word_spaces(std::vector<LineChar> &chars, const Bitmap &bits, const LineMetrics &m) {
  if (chars.size() < 2) return;
  // Gaps in quarter pixels. The arm of an f or r reaches over the white
  // after it, which leaves a word space there narrower than the others: a
  // quarter of the arm's reach is added to the gap after it.
  auto arm = [&](const LineChar &c) { return c.best() == 'f' || c.best() == 'r' ? overhang(c.box, bits, m) : 0; };
  std::vector<int32_t> gaps;
  int32_t right = chars[0].box.x + chars[0].box.width - 1, reach = arm(chars[0]);
  for (size_t i = 1; i < chars.size(); ++i) {
    gaps.push_back(std::max(0, chars[i].box.x - right - 1) * 4 + reach);
    const int32_t r = chars[i].box.x + chars[i].box.width - 1;
    if (r >= right) right = r, reach = arm(chars[i]);
  }
  // Otsu's split of the sorted gaps.
  std::vector<int32_t> sorted = gaps;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  double total = 0;
  for (int32_t g : sorted) total += g;
  double split = sorted.back() + 1.0, best = -1, left_sum = 0, apart = 0;
  for (size_t k = 1; k < n; ++k) {
    left_sum += sorted[k - 1];
    if (sorted[k] == sorted[k - 1]) continue;
    const double w0 = static_cast<double>(k) / n, w1 = 1 - w0;
    const double mu0 = left_sum / k, mu1 = (total - left_sum) / (n - k);
    const double between = w0 * w1 * (mu1 - mu0) * (mu1 - mu0);
    if (between > best) best = between, split = (sorted[k - 1] + sorted[k]) / 2.0, apart = mu1 - mu0;
  }
  const double xh = 4.0 * std::max(1, m.x_height);  // in quarter pixels too
  // Clusters closer than a fifth of the x-height are one: all word spaces
  // or none, by their size against the x-height.
  if (apart < 0.2 * xh) split = 0.45 * xh;
  split = std::clamp(split, 0.3 * xh, 0.8 * xh);
  for (size_t i = 0; i + 1 < chars.size(); ++i) chars[i].space_after = gaps[i] > split;
}

bool code_mark(uint32_t cp) {
  return cp != 0 && cp < 0x80 && std::strchr("_/\\=<>@$%{}[]~+&*^#|", static_cast<int>(cp)) != nullptr;
}

void prefer(LineChar &c, uint32_t cp, int32_t language) {
  for (size_t k = 0; k < c.candidates.size(); ++k)
    if (c.candidates[k].cp == cp) {
      std::rotate(c.candidates.begin(), c.candidates.begin() + static_cast<std::ptrdiff_t>(k),
                  c.candidates.begin() + static_cast<std::ptrdiff_t>(k) + 1);
      return;
    }
  // A form the code set lacks (a half-width letter beside a dictionary of
  // full-width ones) is shown with code 0.
  const uint16_t code = unicode_to_code(cp, language);
  if (c.candidates.empty()) return;
  c.candidates.insert(c.candidates.begin(), Candidate{code, cp, c.candidates.front().score});
}

void settle_by_context(std::vector<LineChar> &chars, const LineMetrics &m, int32_t language) {
  for (LineChar &c : chars) settle_by_place(c, m, language);
  settle_words(chars, m, language);
  lone_bars_in_prose(chars, m, language);
}

namespace {

// Rows of the box whose ink reaches its right (or left) edge.
int32_t rows_at_edge(const Bitmap &bits, const orec_rect_t &box, bool right, int32_t reach) {
  int32_t rows = 0;
  for (int32_t y = box.y; y < box.y + box.height; ++y)
    for (int32_t d = 0; d < reach; ++d)
      if (bits.get(right ? box.x + box.width - 1 - d : box.x + d, y)) {
        ++rows;
        break;
      }
  return rows;
}

// The longest vertical run of ink in the columns [from, to) of the box.
int32_t longest_column_run(const Bitmap &bits, const orec_rect_t &box, int32_t from, int32_t to) {
  int32_t longest = 0;
  for (int32_t x = box.x + from; x < box.x + to; ++x) {
    int32_t run = 0;
    for (int32_t y = box.y; y < box.y + box.height; ++y) {
      run = bits.get(x, y) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  return longest;
}

// A dot above the rest: white rows in the upper part of the box with a
// short piece of ink above them (i, j; an l has none), or a row there
// whose ink is narrower than half a stroke, where the dot of a heavy face
// touches its stem.
bool dotted(const Bitmap &bits, const orec_rect_t &box, int32_t stroke) {
  auto row_ink = [&](int32_t y) {
    int32_t n = 0;
    for (int32_t x = box.x; x < box.x + box.width; ++x) n += bits.get(x, y);
    return n;
  };
  bool ink_above = false;
  for (int32_t y = box.y; y < box.y + box.height * 45 / 100; ++y) {
    const int32_t ink = row_ink(y);
    if ((ink == 0 || (stroke >= 4 && ink * 2 < stroke)) && ink_above) return (y - box.y) * 3 <= box.height;
    ink_above |= ink > 0;
  }
  return false;
}

// Below this score the engine is unsure of a g.
constexpr int32_t kUnsureG = 8000;

// Whether the engine ranks a letter open at the top (y, u, v) second or third.
bool open_topped_next(const LineChar &c) {
  for (size_t k = 1; k < c.candidates.size() && k < 3; ++k)
    if (const uint32_t cp = c.candidates[k].cp; cp == 'y' || cp == 'u' || cp == 'v') return true;
  return false;
}

// A stem beginning a word before a consonant that only follows a capital
// I there: read last, when the shape has settled whether the stem is i.
void capital_i_before_consonants(std::vector<LineChar> &chars, int32_t language) {
  for (size_t k = 0; k + 1 < chars.size(); ++k) {
    LineChar &c = chars[k];
    const uint32_t cp = c.best();
    const bool word_start = k == 0 || chars[k - 1].space_after || !is_letter(chars[k - 1].best());
    if ((cp == 'l' || cp == 'I') && word_start && !c.space_after &&
        starts_only_after_capital_i(chars[k + 1].best()) && rank_within(c, 'I', 300) >= 0)
      prefer(c, 'I', language);
  }
}

// The smaller side of the dots apart above the stems read as i on the
// line (0: none): specks are smaller.
int32_t usual_dot(const std::vector<LineChar> &chars, const Bitmap &bits, const LineMetrics &m) {
  std::vector<int32_t> sides;
  for (const LineChar &c : chars) {
    if (c.best() != 'i') continue;
    for (const InkPiece &p : ink_pieces(crop(bits, c.box)))
      if (p.y1 + c.box.y < m.x_top()) sides.push_back(std::min(p.width(), p.height()));
  }
  if (sides.empty()) return 0;
  std::sort(sides.begin(), sides.end());
  return sides[sides.size() / 2];
}

// An h or n whose right stem has a dot above it: an f, t or r whose arm
// has joined the i after it (fi, ti, ri), at the dot (the stem apart) or
// at the stem (the dot apart). Returns the column where the i begins, or
// -1. `dot_side` is the line's usual dot side (0: unknown: a stroke).
int32_t dotted_stem_at_right(const LineChar &c, const Bitmap &bits, const LineMetrics &m, int32_t dot_side) {
  const std::vector<InkPiece> pieces = ink_pieces(crop(bits, c.box));
  if (pieces.size() < 2) return -1;
  const int32_t s = m.stroke, right = c.box.width - 1, x_top = m.x_top() - c.box.y;
  for (const InkPiece &dot : pieces) {
    const int32_t side = std::min(dot.width(), dot.height());
    const bool small = dot.width() * 2 <= 5 * s + 2 && dot.height() * 2 <= 5 * s + 2;
    const bool dot_sized = dot_side > 0 ? side * 10 >= dot_side * 7 : side >= s;
    if (small && dot_sized && dot.y1 < x_top && dot.x0 * 3 >= c.box.width * 2)
      return c.box.x + std::max(1, dot.x0 - s);
  }
  for (size_t k = 0; k < pieces.size(); ++k) {
    const InkPiece &stem = pieces[k];
    const bool upright = stem.x1 >= right - s && stem.width() * 2 <= 5 * s + 2 &&
                         std::abs(stem.y0 - x_top) <= std::max(s, m.x_height / 4) &&
                         stem.y1 + c.box.y >= m.baseline - s;
    if (!upright) continue;
    // Ink of another piece over the stem's columns, above the small
    // letters (an h's ascender stands left of them).
    for (size_t j = 0; j < pieces.size(); ++j)
      for (auto [x, y] : pieces[j].pixels)
        if (j != k && y < stem.y0 - 1 && y < x_top - s && x >= stem.x0 && x <= stem.x1 + s / 2)
          return c.box.x + stem.x0;
  }
  return -1;
}

// Splits the character at `k` at the column `at` (inside its box): the
// part right of it becomes `right_cp` (with the character's score and its
// word space), the left part keeps the candidates.
void split_at_column(std::vector<LineChar> &chars, size_t k, int32_t at, uint32_t right_cp, int32_t language) {
  LineChar right = chars[k];
  chars[k].box.width = at - chars[k].box.x;
  chars[k].space_after = false;
  right.box.width -= chars[k].box.width;
  right.box.x = at;
  right.candidates = {Candidate{unicode_to_code(right_cp, language), right_cp, chars[k].candidates.front().score}};
  chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(k) + 1, std::move(right));
}

// Splits each h or n that is an arm joined to a dotted i (see above) into
// the two letters.
void split_joined_dotted_stems(std::vector<LineChar> &chars, const Bitmap &bits, const LineMetrics &m,
                               int32_t language) {
  const int32_t dot_side = usual_dot(chars, bits, m);
  for (size_t k = 0; k < chars.size(); ++k) {
    const uint32_t cp = chars[k].best();
    if (cp != 'h' && cp != 'n') continue;
    const int32_t at = dotted_stem_at_right(chars[k], bits, m, dot_side);
    if (at <= chars[k].box.x) continue;
    // An n is an r joined to the i; an h an f or a t by its height.
    const int32_t above = m.x_top() - chars[k].box.y;
    const uint32_t arm = cp == 'n' ? 'r' : above * 4 > (m.cap_height - m.x_height) * 3 ? 'f' : 't';
    const uint16_t score = chars[k].candidates.front().score;
    split_at_column(chars, k, at, 'i', language);
    chars[k].candidates = {Candidate{unicode_to_code(arm, language), arm, score}};
    ++k;
  }
}

// A period set close after the last letter of a word (the hooked foot of
// a t reaches over to it) that the cut took into the letter: a dot apart
// from the rest of the box's ink, right of all of it, on the baseline.
// Returns the column where the period begins, or -1.
int32_t period_at_right(const LineChar &c, const Bitmap &bits, const LineMetrics &m) {
  const std::vector<InkPiece> pieces = ink_pieces(crop(bits, c.box));
  if (pieces.size() < 2) return -1;
  const InkPiece &dot = pieces.back();  // sorted by their left edges
  int32_t rest_right = -1;
  for (size_t k = 0; k + 1 < pieces.size(); ++k) rest_right = std::max(rest_right, pieces[k].x1);
  const int32_t s = std::max(1, m.stroke), top = dot.y0 + c.box.y, bottom = dot.y1 + c.box.y;
  const bool dot_sized = std::min(dot.width(), dot.height()) >= s && dot.width() * 2 <= 5 * s + 2 &&
                         dot.height() * 2 <= 5 * s + 2;
  const bool on_baseline = bottom >= m.baseline - s && bottom <= m.baseline + s && top * 2 > m.baseline * 2 - m.x_height;
  return dot_sized && on_baseline && dot.x0 > rest_right ? c.box.x + dot.x0 : -1;
}

// Splits such a period off the last character of each word.
void split_trailing_periods(std::vector<LineChar> &chars, const Bitmap &bits, const LineMetrics &m,
                            int32_t language) {
  for (size_t k = 0; k < chars.size(); ++k) {
    const uint32_t cp = chars[k].best();
    const bool word_end = k + 1 == chars.size() || chars[k].space_after;
    if (!word_end || !(is_letter(cp) || is_digit(cp))) continue;
    const int32_t at = period_at_right(chars[k], bits, m);
    if (at <= chars[k].box.x) continue;
    split_at_column(chars, k, at, '.', language);
    ++k;
  }
}

}  // namespace

// Small letters at least this tall set the dot of i apart from its stem
// (below, faces and blur often join them).
constexpr int32_t kDotsApart = 14;

void settle_by_shape(std::vector<LineChar> &chars, const Bitmap &bits, const LineMetrics &m, int32_t language) {
  split_joined_dotted_stems(chars, bits, m, language);
  split_trailing_periods(chars, bits, m, language);
  const int32_t reach = std::max(1, m.stroke / 2);
  for (LineChar &c : chars) {
    const uint32_t cp = c.best();
    if (cp == 'o' && rank_within(c, 'a', 3000) > 0) {
      // A round letter touches its sides over a few rows only; the stem of
      // an a runs along most of its right side and fills the corner at the
      // bottom right, which an o rounds off.
      const int32_t right = rows_at_edge(bits, c.box, true, reach), left = rows_at_edge(bits, c.box, false, reach);
      bool corner = false;
      for (int32_t y = c.box.y + c.box.height - reach; y < c.box.y + c.box.height; ++y)
        for (int32_t x = c.box.x + c.box.width - reach; x < c.box.x + c.box.width; ++x) corner |= bits.get(x, y);
      // Where the bowl rounds off below the stem (or blur rounds the
      // corner), the stem is still a straight run down the right third,
      // longer than any on the left, when the engine ranks a nearly as well.
      const int32_t third = std::max(1, c.box.width / 3);
      const int32_t right_run = longest_column_run(bits, c.box, c.box.width - third, c.box.width);
      const int32_t left_run = longest_column_run(bits, c.box, 0, third);
      // A stem along three quarters of the right side, where blur has
      // rounded the corner, still is one.
      const bool stem = (corner && right * 2 >= c.box.height && right * 2 >= left * 3) ||
                        (right * 4 >= c.box.height * 3 && right * 2 >= left * 3 && rank_within(c, 'a', 1500) > 0) ||
                        (right_run * 4 >= c.box.height * 3 && right_run >= left_run + std::max(2, c.box.height / 5) &&
                         rank_within(c, 'a', 1500) > 0);
      if (stem) prefer(c, 'a', language);
    } else if ((cp == 'l' || cp == 'I' || cp == '1' || cp == '|') && dotted(bits, c.box, m.stroke)) {
      prefer(c, observed_place(c.box, m) == Place::descends ? 'j' : 'i', language);
    } else if (cp == 'i' && rank_within(c, 'l', 500) > 0 && m.x_height >= kDotsApart &&
               observed_place(c.box, m) == Place::tall && count_pieces(crop(bits, c.box)) == 1 &&
               !dotted(bits, c.box, m.stroke)) {
      // The engine ties a tall stem between i and l; in one piece, at a
      // size where the dot of an i stands apart, it is l.
      prefer(c, 'l', language);
    } else if (cp == 'g' && c.candidates.front().score < kUnsureG && open_topped_next(c) &&
               !has_hole(bits, c.box)) {
      // Every g closes a bowl; a y the engine does not know in its face
      // reads as a g it is unsure of, beside the open letters ranked next
      // to it (blur may fill the bowl of a g it knows, which scores well).
      prefer(c, 'y', language);
    } else if ((cp == ',' && rank_within(c, '.', 3000) > 0) || (cp == '.' && rank_within(c, ',', 3000) > 0)) {
      const int32_t bottom = c.box.y + c.box.height - 1;
      // The engine ranking an apostrophe above the period also sees a tail,
      // as does a dot taller than wide, where it reaches below the baseline
      // (a dot of a pixel or two is taller than wide by rounding alone, the
      // period of a light or typewriter face is taller than wide).
      const bool tall = c.box.height * 10 > c.box.width * 15 && c.box.height >= c.box.width + 2;
      const bool tail = bottom > m.baseline + reach ||
                        ((tall || score_of(c, '\'') > score_of(c, '.') + 1500) && bottom > m.baseline);
      prefer(c, tail ? ',' : '.', language);
    }
  }
  capital_i_before_consonants(chars, language);
}

void rerank_by_bigrams(std::vector<LineChar> &chars, orec_t *rec) {
  std::vector<uint16_t> first(chars.size(), 0);
  for (size_t i = 0; i < chars.size(); ++i)
    if (!chars[i].candidates.empty()) first[i] = chars[i].candidates.front().code;
  for (size_t i = 0; i < chars.size(); ++i) {
    LineChar &c = chars[i];
    if (c.candidates.size() < 2) continue;
    const int32_t prev = i > 0 && !chars[i - 1].space_after ? first[i - 1] : 0;
    const int32_t next = i + 1 < chars.size() && !c.space_after ? first[i + 1] : 0;
    if (prev == 0 && next == 0) continue;
    std::vector<uint16_t> codes, scores;
    for (const Candidate &k : c.candidates) codes.push_back(k.code), scores.push_back(k.score);
    const int32_t st =
        orec_freq2(rec, codes.data(), scores.data(), static_cast<int32_t>(codes.size()), prev, next);
    if (st == OREC_FREQ2_ERR_NO_TABLES) return;
    if (st != 0) throw Error(status_text("bigram re-ranking", st), st);
    std::vector<Candidate> ranked;
    for (size_t k = 0; k < codes.size(); ++k)
      for (const Candidate &old : c.candidates)
        if (old.code == codes[k]) {
          ranked.push_back({old.code, old.cp, scores[k]});
          break;
        }
    c.candidates = std::move(ranked);
  }
}

}  // namespace reading
