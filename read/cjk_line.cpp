#include "read/cjk_line.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <climits>
#include <cmath>
#include <map>

#include "read/codeset.h"
#include "read/cutting.h"

namespace reading {
namespace {

constexpr int kCandidates = 8;
// Longest run of pieces tried as one character.
constexpr size_t kMostInkPieces = 6;
// A run longer than this share of the line's thickness is not one
// character. Across a line the thickness spans every glyph's ink, so a
// character is hardly longer; across a column it is the widest glyph's, and
// some are taller than that.
constexpr double kWidest = 1.1;
constexpr double kTallest = 1.2;
// Cells of about square width (a full-width character) earn this bonus per
// piece, on the 0..10000 score scale.
constexpr int32_t kSquareBonus = 600;
// Each cell costs this much: the engine scores the strokes of a character
// that fell apart (| ー 丿) about as well as whole characters.
constexpr int64_t kCellCost = 1500;
// A narrow cell read as a stroke-like mark costs this much more per piece:
// in 1-bit scans the thin horizontal strokes of a character vanish and its
// vertical ones stay apart, each scoring well as ! l | ┃.
constexpr int64_t kFragmentCost = 3000;
// A cell read as a character of another script (Greek, Cyrillic, box
// drawing, mathematical signs) costs this much more per piece: the pieces
// of a broken kana or ideograph read as those more often than they occur.
constexpr int64_t kForeignCost = 1500;
// Such a reading gives way to a kana or ideograph this close to its score.
constexpr int32_t kForeignMargin = 1000;
// The engine scores the voiced and plain kana (て で, ハ バ) alike: the marks
// seen apart in the ink pick the form this close to the engine's first.
constexpr int32_t kVoicingMargin = 2000;
// One dot seen apart (the other joined to the body) picks a voiced form only
// this close to the engine's first.
constexpr int32_t kDotMargin = 300;
// The dots joined into one piece without a hole pick the dots form over the
// ring form this close to it.
constexpr int32_t kJoinedDotsMargin = 1000;
// Characters follow at about the pitch of the line's thickness: a run with
// less room than this share of it (percent) between the groups beside it
// broke from a character (in 1-bit scans the thin strokes that join the
// radicals vanish), and costs this much per piece unless it reads as Latin
// within kLatinMargin (set at its own, narrower pitch).
constexpr int32_t kCrampedShare = 75;
constexpr int64_t kCrampedCost = 2000;
constexpr int32_t kLatinMargin = 1000;
// The ideographs of a code set's second level are rare in text: one that
// the engine ranks first gives way to a first-level one this close.
constexpr int32_t kRareMargin = 700;
// An opening angle bracket (〈 《 ＜) that nothing closes in the line gives
// way to く, its look-alike, ranked this close.
constexpr int32_t kBracketKanaMargin = 500;


// The direction in which the characters follow each other: x in a
// horizontal line, y in a vertical column.
struct Axis {
  bool vertical = false;
  int32_t lo(const InkPiece &p) const { return vertical ? p.y0 : p.x0; }
  int32_t hi(const InkPiece &p) const { return vertical ? p.y1 : p.x1; }
  int32_t across_lo(const InkPiece &p) const { return vertical ? p.x0 : p.y0; }
  int32_t across_hi(const InkPiece &p) const { return vertical ? p.x1 : p.y1; }
  int32_t start(const orec_rect_t &b) const { return vertical ? b.y : b.x; }
  int32_t length(const orec_rect_t &b) const { return vertical ? b.height : b.width; }
};

// InkPieces whose spans along the line overlap by half the shorter one are
// parts of one character (in a horizontal line 二, 三, the dots of ま, the
// radicals of 字; in a column 川, 小, 明).
std::vector<InkPiece> axis_groups(std::vector<InkPiece> p, const Axis &axis) {
  auto before = [&](const InkPiece &a, const InkPiece &b) { return axis.lo(a) < axis.lo(b); };
  std::sort(p.begin(), p.end(), before);
  bool merged = true;
  while (merged) {
    merged = false;
    for (size_t i = 0; i < p.size() && !merged; ++i)
      for (size_t j = i + 1; j < p.size() && !merged; ++j) {
        if (axis.lo(p[j]) > axis.hi(p[i])) break;
        int32_t overlap = std::min(axis.hi(p[i]), axis.hi(p[j])) - std::max(axis.lo(p[i]), axis.lo(p[j])) + 1;
        int32_t shorter = std::min(axis.hi(p[i]) - axis.lo(p[i]), axis.hi(p[j]) - axis.lo(p[j])) + 1;
        if (overlap * 2 >= shorter) {
          absorb(p[i], p[j]);
          p.erase(p.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
        }
      }
  }
  std::sort(p.begin(), p.end(), before);
  return p;
}

using Cell = CjkCell;

// Recognizes the pixels of groups first..last alone (ink of other groups
// inside their box is left out).
Cell recognize_run(GlyphRecognizer &rec, const std::vector<InkPiece> &g, size_t first, size_t last) {
  std::vector<const InkPiece *> pieces;
  std::vector<std::pair<int32_t, int32_t>> columns;
  for (size_t k = first; k <= last; ++k) {
    pieces.push_back(&g[k]);
    columns.push_back({INT32_MIN, INT32_MAX});
  }
  Cell c;
  c.candidates = recognize_pieces(rec, pieces, columns, kCandidates, c.box);
  return c;
}

// Small kana and their large forms, as Unicode pairs (small, large).
constexpr std::pair<uint32_t, uint32_t> kSmallKana[] = {
    {0x3041, 0x3042}, {0x3043, 0x3044}, {0x3045, 0x3046}, {0x3047, 0x3048}, {0x3049, 0x304A},
    {0x3063, 0x3064}, {0x3083, 0x3084}, {0x3085, 0x3086}, {0x3087, 0x3088}, {0x308E, 0x308F},
    {0x30A1, 0x30A2}, {0x30A3, 0x30A4}, {0x30A5, 0x30A6}, {0x30A7, 0x30A8}, {0x30A9, 0x30AA},
    {0x30C3, 0x30C4}, {0x30E3, 0x30E4}, {0x30E5, 0x30E6}, {0x30E7, 0x30E8}, {0x30EE, 0x30EF},
    {0x30F5, 0x30AB}, {0x30F6, 0x30B1}};

}  // namespace

// A kana clearly smaller in both directions than the usual character of the
// line (つ is short but wide) is the small form, otherwise the large one.
uint32_t settle_kana_size(uint32_t cp, const orec_rect_t &box, int32_t usual, bool set_off) {
  // The small hiragana vowels are rare in text: only a box well below the
  // usual size is one (a scan's thinned い is a little small too).
  const bool vowel = cp >= 0x3041 && cp <= 0x304A;
  bool small = std::max(box.width, box.height) * 100 < usual * (vowel ? 70 : 85) && set_off;
  for (auto [s, l] : kSmallKana) {
    if (cp == s && !small) return l;
    if (cp == l && small) return s;
  }
  return cp;
}

namespace {

bool fullwidth_ascii(uint32_t cp) { return cp >= 0xFF01 && cp <= 0xFF5E; }

bool narrow_japanese(uint32_t cp) {
  return (cp >= 0x3041 && cp <= 0x3096) || cp == 0x3001 || cp == 0x3002 || (cp >= 0x300C && cp <= 0x300F);
}

// Where a small mark sits in the line: what tells 。 from ゜ and 、 from ｀.
enum class CellPlace { low, mid, high, any };

CellPlace expected_cell_place(uint32_t cp) {
  switch (cp) {
  case 0x3002: case 0x3001: case 0xFF0E: case 0xFF0C: case 0xFF3F: return CellPlace::low;    // 。、．，＿
  case 0x30FB: case 0x30FC: case 0xFF0D: case 0x2212: case 0x2010: return CellPlace::mid;  // ・ー－−‐
  case 0x309B: case 0x309C: case 0x00B4: case 0xFF40: case 0x00A8: case 0xFF3E: case 0x00B0:
  case 0x2032: case 0x2033: case 0x2018: case 0x2019: case 0x201C: case 0x201D: return CellPlace::high;
  default: return CellPlace::any;
  }
}

CellPlace observed_cell_place(const orec_rect_t &box, int32_t top, int32_t H) {
  double centre = (box.y + box.height / 2.0 - top) / H;
  return centre > 0.62 ? CellPlace::low : centre < 0.38 ? CellPlace::high : CellPlace::mid;
}


// Letters and digits of the alphabets that are set proportionally beside
// Japanese and Chinese text: full-width Latin, Greek and Cyrillic.
bool western_letter(uint32_t cp) {
  return (cp >= 0xFF10 && cp <= 0xFF19) || (cp >= 0xFF21 && cp <= 0xFF3A) || (cp >= 0xFF41 && cp <= 0xFF5A) ||
         (cp >= 0x0391 && cp <= 0x03C9) || (cp >= 0x0401 && cp <= 0x0451);
}

// A small piece where a period or comma sits: low in a horizontal line, in
// the right half of a column.
bool stop_mark_piece(const InkPiece &p, int32_t top, int32_t H, const Axis &axis) {
  int32_t w = p.x1 - p.x0 + 1, h = p.y1 - p.y0 + 1;
  if (h * 10 >= H * 4 || w * 10 >= H * 5) return false;
  if (axis.vertical) return (p.x0 + p.x1 + 1 - 2 * top) * 100 > H * 110;
  return observed_cell_place(orec_rect_t{p.x0, p.y0, w, h}, top, H) == CellPlace::low;
}

}  // namespace

namespace {

bool katakana(uint32_t cp) { return cp >= 0x30A1 && cp <= 0x30FA; }

}  // namespace

void settle_script_twins(std::vector<uint32_t> &cps) {
  // Katakana with the same glyph as a hiragana or kanji, the other form
  // second (ハ 八, タ 夕, オ 才 differ enough for the engine).
  static constexpr std::pair<uint32_t, uint32_t> kTwins[] = {
      {0x30D8, 0x3078}, {0x30D9, 0x3079}, {0x30DA, 0x307A},  // ヘ へ, ベ べ, ペ ぺ
      {0x30AB, 0x529B}, {0x30A8, 0x5DE5}, {0x30ED, 0x53E3},  // カ 力, エ 工, ロ 口
      {0x30CB, 0x4E8C}, {0x30FC, 0x4E00}, {0x30EA, 0x308A}}; // ニ 二, ー 一, リ り
  for (size_t i = 0; i < cps.size(); ++i) {
    const uint32_t prev = i > 0 ? cps[i - 1] : 0, next = i + 1 < cps.size() ? cps[i + 1] : 0;
    for (auto [kana, other] : kTwins) {
      if (cps[i] != kana && cps[i] != other) continue;
      // The long vowel mark follows katakana; ヘ べ ぺ are katakana where a
      // katakana word goes on (the particle へ follows one too); the others
      // stand beside katakana.
      const bool he = kana >= 0x30D8 && kana <= 0x30DA;
      // リ and り look alike in most faces: only katakana of no twin pair
      // tells (a chain of twins read wrongly would carry it on).
      auto solid = [&](uint32_t cp) {
        return katakana(cp) && std::none_of(std::begin(kTwins), std::end(kTwins), [&](auto t) { return t.first == cp; });
      };
      const bool among = kana == 0x30FC   ? katakana(prev)
                         : he             ? katakana(next)
                         : kana == 0x30EA ? solid(prev) || solid(next)
                                          : katakana(prev) || katakana(next);
      cps[i] = among ? kana : other;
      break;
    }
  }
}

bool has_hole(const Bitmap &bm, const orec_rect_t &box) {
  const Bitmap cell = crop(bm, box);
  const int w = cell.width, h = cell.height;
  std::vector<uint8_t> seen(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  std::vector<std::pair<int, int>> todo;
  auto visit = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t &s = seen[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    if (s != 0 || cell.get(x, y)) return;
    s = 1;
    todo.push_back({x, y});
  };
  for (int x = 0; x < w; ++x) visit(x, 0), visit(x, h - 1);
  for (int y = 0; y < h; ++y) visit(0, y), visit(w - 1, y);
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    visit(x + 1, y), visit(x - 1, y), visit(x, y + 1), visit(x, y - 1);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (!cell.get(x, y) && seen[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] == 0)
        return true;
  return false;
}

bool dash_like(uint32_t cp) {
  static constexpr uint32_t kDashes[] = {'-', '_', '~', 0x00AC, 0x2010, 0x2012, 0x2013, 0x2212, 0x301C, 0xFF0D, 0xFF3F, 0xFF5E};
  return std::find(std::begin(kDashes), std::end(kDashes), cp) != std::end(kDashes);
}

uint32_t stop_mark_of(uint32_t cp) {
  // A ring broken in a scan reads as two dots (¨ ゛ ″).
  static constexpr uint32_t kRings[] = {0x3007, 0x25CB, 0x25EF, 0x309C, 0x00B0, 0xFF4F, 0xFF2F,
                                        0xFF10, 0x2218, 0x00A8, 0x309B, 0x2033};
  static constexpr uint32_t kTicks[] = {0xFF40, 0x00B4, 0x2018, 0x2019, 0x2032, 0xFF07, 0x30FD, 0x30FE};
  if (std::find(std::begin(kRings), std::end(kRings), cp) != std::end(kRings)) return 0x3002;
  if (std::find(std::begin(kTicks), std::end(kTicks), cp) != std::end(kTicks)) return 0x3001;
  return cp;
}

namespace {

// Characters of the scripts that Japanese and Chinese text is written in:
// kana, ideographs, their punctuation, full- and half-width ASCII forms.
bool box_drawing(uint32_t cp) { return cp >= 0x2500 && cp <= 0x257F; }

bool cjk_text_char(uint32_t cp) {
  // The Suzhou numerals (〡 〢 〦) are not written in running text.
  if ((cp >= 0x3021 && cp <= 0x3029) || (cp >= 0x3038 && cp <= 0x303A)) return false;
  return cp < 0x80 || (cp >= 0x3000 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
         (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF);
}

}  // namespace

uint32_t in_cjk_script(const std::vector<Candidate> &cand, bool chinese) {
  if (cand.empty()) return 0;
  // Chinese text holds no kana (GB2312 has them).
  auto text_char = [&](uint32_t cp) { return cjk_text_char(cp) && !(chinese && cp >= 0x3041 && cp <= 0x30FF); };
  if (!text_char(cand[0].cp))
    for (const Candidate &k : cand)
      if (text_char(k.cp) && k.score + kForeignMargin >= cand[0].score) return k.cp;
  return cand[0].cp;
}

namespace {

// A kana of a row with voiced forms as (its plain form, 0 plain, 1 with the
// voicing dots, 2 with the ring), or (0, 0) for any other character.
std::pair<uint32_t, int> voicing_of(uint32_t cp) {
  const uint32_t shift = cp >= 0x30A1 && cp <= 0x30F6 ? 0x60 : 0;  // katakana as hiragana
  const uint32_t h = cp - shift;
  if (h >= 0x304B && h <= 0x3062) return {cp - (h - 0x304B) % 2, static_cast<int>((h - 0x304B) % 2)};  // か..ぢ
  if (h >= 0x3064 && h <= 0x3069) return {cp - (h - 0x3064) % 2, static_cast<int>((h - 0x3064) % 2)};  // つ..ど
  if (h >= 0x306F && h <= 0x307D) return {cp - (h - 0x306F) % 3, static_cast<int>((h - 0x306F) % 3)};  // は..ぽ
  return {0, 0};
}

}  // namespace

namespace {

// Whether a fifth or more of the columns of the cell's top right quarter
// cross its ink twice: voicing marks joined to the body lie beside or over a
// stroke there, where a plain kana's stroke crosses these columns once.
bool layered_top_right(const Bitmap &cell) {
  const int32_t w = cell.width, h = cell.height;
  int32_t layered = 0;
  for (int32_t x = w / 2; x < w; ++x) {
    int32_t runs = 0;
    bool before = false;
    for (int32_t y = 0; y * 2 < h; ++y) {
      const bool ink = cell.get(x, y);
      runs += ink && !before;
      before = ink;
    }
    layered += runs >= 2;
  }
  return layered * 5 >= w - w / 2;
}

}  // namespace

int voicing_marks_seen(const Bitmap &bm, const orec_rect_t &box) {
  const Bitmap cell = crop(bm, box);
  const int32_t w = cell.width, h = cell.height;
  int marks = 0;
  bool ring = false, dot = false;
  for (const InkPiece &p : ink_pieces(cell)) {
    // Small, in the top right corner, apart from the body: か's own stroke
    // reaches further down, specks are a pixel.
    const bool corner = p.x0 * 10 >= w * 5 && p.y1 * 100 < h * 45;
    const bool small = p.width() * 10 <= w * 4 && p.height() * 10 <= h * 4;
    if (!corner || !small || p.pixels.size() < 2) continue;
    ++marks;
    ring |= p.width() >= 3 && p.height() >= 3 && has_hole(cell, orec_rect_t{p.x0, p.y0, p.width(), p.height()});
    // A dot at the very corner, the other one joined to the body (た's
    // upper stroke is longer, stands further in).
    dot |= p.width() * 4 <= w && p.height() * 4 <= h && p.y0 * 5 < h && p.x1 * 100 >= w * 85;
  }
  if (ring) return 2;
  if (marks >= 2) return 1;
  if (marks == 0) return layered_top_right(cell) ? 0 : -2;
  return dot ? 3 : -1;
}

uint32_t settle_voicing(uint32_t cp, const std::vector<Candidate> &cand, int seen) {
  const auto [plain, kind] = voicing_of(cp);
  if (plain == 0 || kind == seen) return cp;
  // The engine scores the plain and voiced forms alike where no marks can
  // lie: the plain form.
  if (seen == -2) {
    const int32_t first = cand.empty() ? 0 : cand.front().score;
    for (const Candidate &k : cand)
      if (k.cp == plain && k.score >= first) return plain;
    return cp;
  }
  // One piece without a hole where the ring would be is the dots joined,
  // where the engine scores that form nearly as well.
  if (seen == -1 && kind == 2) {
    const int32_t first = cand.empty() ? 0 : cand.front().score;
    for (const Candidate &k : cand)
      if (k.cp == plain + 1 && k.score + kJoinedDotsMargin >= first) return plain + 1;
    return cp;
  }
  // Blur joins the marks to the body: no marks seen is no evidence.
  if (seen <= 0) return cp;
  if (seen == 3) {  // voiced, the dots or the ring: the better ranked
    if (kind != 0) return cp;
    const int32_t first = cand.empty() ? 0 : cand.front().score;
    for (const Candidate &k : cand)
      if (k.cp != cp && voicing_of(k.cp).first == plain && k.score + kDotMargin >= first) return k.cp;
    return cp;
  }
  const uint32_t want = plain + static_cast<uint32_t>(seen);
  if (voicing_of(want) != std::pair<uint32_t, int>{plain, seen}) return cp;  // no ring in this row
  int32_t score = -1, wanted = -1;
  for (const Candidate &k : cand) {
    if (k.cp == cp && score < 0) score = k.score;
    if (k.cp == want && wanted < 0) wanted = k.score;
  }
  return wanted >= 0 && wanted + kVoicingMargin >= score ? want : cp;
}

bool stroke_like(uint32_t cp) {
  // Marks only: a lone 1, l or I is a letter or digit of a Latin word.
  static constexpr uint32_t kStrokes[] = {'!',    '|',    ':',    ';',    '\'',   '"',    '`',    0x00A8, 0x2016,
                                          0x2025, 0x2026, 0x2032, 0x2033, 0x2234, 0x2235, 0x2225, 0x2223, 0x2758,
                                          0x2759, 0x275A, 0x3003, 0x4E28, 0x4E3F, 0x4E85, 0xFF01, 0xFF07, 0xFF1A,
                                          0xFF1B, 0xFF5C};
  if (box_drawing(cp)) return true;  // ┃ ┨ ┯
  return std::find(std::begin(kStrokes), std::end(kStrokes), cp) != std::end(kStrokes);
}

namespace {

// The forms that radicals take inside other characters (亻 氵 刂 冖 艹): the
// parts of a character split apart read as these, which text never holds
// alone (丨 丿 亅 are among the strokes).
bool radical_form(uint32_t cp) {
  static constexpr uint32_t kRadicals[] = {
      0x4E2C, 0x4E5A, 0x4EA0, 0x4EBB, 0x5182, 0x5196, 0x51AB, 0x51F5, 0x5202, 0x52F9, 0x531A,  // 丬乚亠亻冂冖冫凵刂勹匚
      0x5369, 0x53B6, 0x5B80, 0x5EF4, 0x5F61, 0x5F73, 0x5FC4, 0x6263, 0x6535, 0x6C35, 0x706C,  // 卩厶宀廴彡彳忄扌攵氵灬
      0x722B, 0x725C, 0x72AD, 0x7592, 0x7676, 0x793B, 0x7CF9, 0x7E9F, 0x7F52, 0x8002, 0x8279,  // 爫牜犭疒癶礻糹纟罒耂艹
      0x864D, 0x8864, 0x8980, 0x8A01, 0x8BA0, 0x8FB6, 0x91D2, 0x9485, 0x961D, 0x98E0, 0x9963}; // 虍衤覀訁讠辶釒钅阝飠饣
  return std::find(std::begin(kRadicals), std::end(kRadicals), cp) != std::end(kRadicals);
}

// Signs of the keyboard that Chinese prose does not hold, in either width.
bool unwritten_sign(uint32_t cp) {
  if (cp >= 0xFF01 && cp <= 0xFF5E) cp = cp - 0xFF01 + 0x21;
  return cp != 0 && cp < 0x80 && std::strchr("{}*#^`+=\\_~<>[]@$&", static_cast<int>(cp)) != nullptr;
}

// Letters and digits of a single upright stroke.
bool stem_like(uint32_t cp) {
  static constexpr uint32_t kStems[] = {'1', 'I', 'i', 'j', 'l', 0xFF11, 0xFF29, 0xFF49, 0xFF4A, 0xFF4C};
  return std::find(std::begin(kStems), std::end(kStems), cp) != std::end(kStems);
}

bool ascii_letter(uint32_t cp) { return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'); }
bool ascii_alnum(uint32_t cp) { return ascii_letter(cp) || (cp >= '0' && cp <= '9'); }

// Whether a Latin letter or digit (half or full width) scores within
// kLatinMargin of the first candidate.
bool reads_as_latin(const std::vector<Candidate> &cand) {
  for (const Candidate &k : cand) {
    if (k.score + kLatinMargin < cand.front().score) break;
    if (ascii_alnum(k.cp) || (fullwidth_ascii(k.cp) && ascii_alnum(k.cp - 0xFF01 + 0x21))) return true;
  }
  return false;
}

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
    // Digits with only the letters that look like 1 and 0 among them are a
    // number ("l5" is 15, "2O19" 2019).
    bool number = false, other_letter = false;
    for (size_t k = a; k < b; ++k) {
      number |= out[k].first >= '0' && out[k].first <= '9';
      other_letter |= ascii_letter(out[k].first) && !std::strchr("lIOo", static_cast<int>(out[k].first));
    }
    if (number && !other_letter)
      for (size_t k = a; k < b; ++k)
        if (ascii_letter(out[k].first)) out[k].first = out[k].first == 'l' || out[k].first == 'I' ? '1' : '0';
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

// How far the line moves across per pixel along it, where the image is not
// level: the median slope between the centres of its pieces that are about
// as tall as a character (not marks or small kana, which sit unevenly), a
// character or more apart.
double line_drift(const std::vector<InkPiece> &pieces, const Axis &axis) {
  auto extent = [&](const InkPiece &p) { return axis.across_hi(p) - axis.across_lo(p) + 1; };
  std::vector<int32_t> extents;
  for (const InkPiece &p : pieces) extents.push_back(extent(p));
  if (extents.empty()) return 0;
  std::sort(extents.begin(), extents.end());
  const int32_t full = extents[extents.size() * 9 / 10];
  std::vector<std::pair<double, double>> centres;  // along, across
  for (const InkPiece &p : pieces)
    if (extent(p) * 10 >= full * 7)
      centres.push_back({(axis.lo(p) + axis.hi(p)) / 2.0, (axis.across_lo(p) + axis.across_hi(p)) / 2.0});
  std::sort(centres.begin(), centres.end());
  std::vector<double> slopes;
  for (size_t a = 0; a < centres.size(); ++a)
    for (size_t b = a + 1; b < centres.size(); ++b) {
      const double along = centres[b].first - centres[a].first;
      if (along >= full) slopes.push_back((centres[b].second - centres[a].second) / along);
    }
  if (slopes.size() < 3) return 0;
  std::nth_element(slopes.begin(), slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2), slopes.end());
  const double drift = slopes[slopes.size() / 2];
  // A drift of less than a quarter of a character over the line, or one
  // that most pairs of pieces do not share, is none; so is any in a line of
  // a few characters.
  const double length = centres.back().first - centres.front().first;
  const auto agree = std::count_if(slopes.begin(), slopes.end(), [&](double k) { return k * drift > 0; });
  const bool shared = agree * 3 >= static_cast<std::ptrdiff_t>(slopes.size()) * 2;
  return std::abs(drift * length) * 4 >= full && length >= 5.0 * full && shared ? drift : 0;
}

// Across coordinates of pieces as if the line were level.
struct Levelled {
  Axis axis;
  double drift = 0;
  int32_t shift(const InkPiece &p) const {
    return static_cast<int32_t>(std::lround(drift * (axis.lo(p) + axis.hi(p)) / 2.0));
  }
  int32_t lo(const InkPiece &p) const { return axis.across_lo(p) - shift(p); }
  int32_t hi(const InkPiece &p) const { return axis.across_hi(p) - shift(p); }
};

// Specks: pieces no larger than a stroke or two that lie beside the band of
// the line's larger pieces (above or below a line, left or right of a
// column), or inside it with less ink than a dot.
std::vector<InkPiece> drop_cjk_specks(std::vector<InkPiece> pieces, int32_t s, const Levelled &level) {
  auto small = [&](const InkPiece &p) { return p.width() * 2 <= 3 * s + 2 && p.height() * 2 <= 3 * s + 2; };
  int32_t top = INT32_MAX, bottom = INT32_MIN;
  for (const InkPiece &p : pieces)
    if (!small(p)) top = std::min(top, level.lo(p)), bottom = std::max(bottom, level.hi(p));
  if (top > bottom) return pieces;
  std::vector<InkPiece> kept;
  for (InkPiece &p : pieces) {
    const auto n = static_cast<int32_t>(p.pixels.size());
    const bool outside = level.hi(p) < top || level.lo(p) > bottom;
    if (small(p) && (outside || n * 2 < s * s || n <= 1)) continue;
    kept.push_back(std::move(p));
  }
  return kept;
}

// Pieces longer along the line than any one character are characters that
// touch (bold faces, blur): each is cut into as many parts as cells fit its
// length, where the cut severs the fewest touching pixels near each cell
// boundary. The cells follow at their pitch from where the first character
// begins, which may be a piece of its own beside the long one (the 冖 of
// 写), and a cut severing less farther from a boundary loses to one beside
// it (`stroke` pairs for two pixels off). The search may join the parts
// again; those of a piece shorter than a cell and a half (a wide の in a
// thin line) even beyond a character's length: their spans along the line
// are added to `whole`.
std::vector<InkPiece> split_touching(std::vector<InkPiece> pieces, const Axis &axis, int32_t H, int32_t stroke,
                                     std::vector<std::pair<int32_t, int32_t>> &whole) {
  std::vector<std::pair<int32_t, int32_t>> spans;  // along the line, kept as pieces move out
  for (const InkPiece &p : pieces) spans.push_back({axis.lo(p), axis.hi(p)});
  std::vector<InkPiece> out;
  for (InkPiece &p : pieces) {
    const int32_t length = axis.hi(p) - axis.lo(p) + 1;
    if (length <= (axis.vertical ? kTallest : kWidest) * H) {
      out.push_back(std::move(p));
      continue;
    }
    if (length * 2 <= H * 3) whole.push_back({axis.lo(p), axis.hi(p)});
    // Where the first character begins: pieces starting before the long one
    // that lie at least half along its span belong to that character.
    int32_t start = axis.lo(p);
    for (auto [lo, hi] : spans)
      if (lo < axis.lo(p) && (std::min(hi, axis.hi(p)) - axis.lo(p) + 1) * 2 >= hi - lo + 1) start = std::min(start, lo);
    const int32_t span = axis.hi(p) - start + 1;
    // What a cut before offset o severs: the pairs of touching pixels, one
    // on each side (a thin diagonal contact, not the ink of a stroke that
    // runs along the cut).
    std::vector<int32_t> ink(static_cast<size_t>(length), 0);
    {
      std::vector<std::vector<int32_t>> rows(static_cast<size_t>(length));  // across positions at each offset
      for (auto [x, y] : p.pixels)
        rows[static_cast<size_t>((axis.vertical ? y : x) - axis.lo(p))].push_back(axis.vertical ? x : y);
      // Sorted, each pixel meets those within one across of it at the
      // offset before in one pass: a solid block costs its area, not the
      // square of its thickness a position.
      for (std::vector<int32_t> &r : rows) std::sort(r.begin(), r.end());
      for (int32_t o = 1; o < length; ++o) {
        const std::vector<int32_t> &before = rows[static_cast<size_t>(o - 1)];
        size_t lo = 0;
        for (int32_t a : rows[static_cast<size_t>(o)]) {
          while (lo < before.size() && before[lo] < a - 1) ++lo;
          for (size_t b = lo; b < before.size() && before[b] <= a + 1; ++b) ++ink[static_cast<size_t>(o)];
        }
      }
    }
    const int32_t parts = std::max<int32_t>(2, (span + H / 2) / H);
    std::vector<int32_t> cuts;  // offsets where a part begins
    for (int32_t k = 1; k < parts; ++k) {
      const int32_t at = span * k / parts - (axis.lo(p) - start), reach = std::max(1, H / 4);
      if (at < 1) continue;
      auto cost = [&](int32_t o) { return 4 * ink[static_cast<size_t>(o)] + std::abs(o - at) * stroke; };
      int32_t best = at;
      for (int32_t o = std::max(1, at - reach); o <= std::min(length - 1, at + reach); ++o)
        if (cost(o) < cost(best)) best = o;
      if (cuts.empty() || best > cuts.back()) cuts.push_back(best);
    }
    std::vector<InkPiece> split(cuts.size() + 1);
    for (InkPiece &s : split) s.x0 = s.y0 = INT32_MAX, s.x1 = s.y1 = INT32_MIN;
    for (auto [x, y] : p.pixels) {
      const int32_t o = (axis.vertical ? y : x) - axis.lo(p);
      InkPiece &s = split[static_cast<size_t>(std::upper_bound(cuts.begin(), cuts.end(), o) - cuts.begin())];
      s.x0 = std::min(s.x0, x), s.x1 = std::max(s.x1, x), s.y0 = std::min(s.y0, y), s.y1 = std::max(s.y1, y);
      s.pixels.push_back({x, y});
    }
    for (InkPiece &s : split)
      if (!s.pixels.empty()) out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

CjkCells segment_cjk_cells(GlyphRecognizer &rec, const Bitmap &bm, bool vertical) {
  const Axis axis{vertical};
  // Across the line, pieces are measured as if it were level.
  std::vector<InkPiece> found = ink_pieces(bm);
  const double drift = line_drift(found, axis);
  const Levelled level{axis, drift};
  const int32_t stroke = measure_line(bm, found).stroke;
  std::vector<InkPiece> pieces = drop_cjk_specks(std::move(found), stroke, level);
  std::vector<Cell> cells;
  if (pieces.empty()) return {};
  int32_t top = INT32_MAX, bottom = INT32_MIN;
  for (const InkPiece &p : pieces) top = std::min(top, level.lo(p)), bottom = std::max(bottom, level.hi(p));
  const int32_t H = bottom - top + 1;
  auto top_at = [&](int32_t along) { return top + static_cast<int32_t>(std::lround(drift * along)); };

  std::vector<std::pair<int32_t, int32_t>> whole;  // pieces cut that may be one character
  std::vector<InkPiece> g = axis_groups(split_touching(std::move(pieces), axis, H, stroke, whole), axis);
  auto within_whole = [&](const InkPiece &first, const InkPiece &last) {
    for (auto [lo, hi] : whole)
      if (axis.lo(first) >= lo && axis.hi(last) <= hi) return true;
    return false;
  };

  // Every run of groups that may be one character, recognized, with its
  // value: the cell's score plus the square bonus, counted once per group so
  // that joining does not lose against splitting by the number of cells
  // alone.
  struct Run {
    size_t first, last;
    int64_t value;
    bool narrow;
    bool cramped;
  };
  const size_t m = g.size();
  std::vector<Run> options;  // by first group
  std::map<std::pair<size_t, size_t>, Cell> tried;
  const double longest = vertical ? kTallest : kWidest;
  for (size_t i = 0; i < m; ++i) {
    for (size_t j = i; j < m && j < i + kMostInkPieces; ++j) {
      int32_t width = axis.hi(g[j]) - axis.lo(g[i]) + 1;
      for (size_t k = i; k < j; ++k) width = std::max(width, axis.hi(g[k]) - axis.lo(g[i]) + 1);
      if (j > i && width > longest * H && !within_whole(g[i], g[j])) break;
      Cell c = recognize_run(rec, g, i, j);
      const int32_t along = axis.length(c.box);
      bool square = along * 10 >= H * 7 && along <= longest * H;
      // Side-by-side pieces are not rewarded for filling a square when they
      // read as a Latin, Greek or Cyrillic letter or digit (proportional
      // text: "in" is no ｍ, "Li" no ы) or when one of them is a low mark
      // such as a period, which is a cell of its own ("3.14").
      if (j > i && square) {
        uint32_t cp = c.cp();
        bool low_mark = false;
        for (size_t k = i; k <= j && !low_mark; ++k)
          low_mark = stop_mark_piece(g[k], top_at((axis.lo(g[k]) + axis.hi(g[k])) / 2), H, axis);
        if (western_letter(cp) || low_mark) square = false;
      }
      const int64_t value = static_cast<int64_t>(j - i + 1) * (c.best() + (square ? kSquareBonus : 0)) - kCellCost;
      // The room between the groups beside the run: a character of the line
      // has about a pitch of its own, the parts of a broken one share it.
      // At the line's ends, where brackets and stops leave part of their
      // cell white, it is not judged.
      const bool cramped =
          i > 0 && j + 1 < m && (axis.lo(g[j + 1]) - axis.hi(g[i - 1]) - 1) * 100 < H * kCrampedShare;
      options.push_back({i, j, value, along * 100 < H * 45, cramped});
      tried[{i, j}] = std::move(c);
    }
  }
  // The best split of the groups into cells, narrow cells read as one of
  // the `fragment` characters paying for it.
  auto best_split = [&](auto fragment) {
    std::vector<int64_t> best(m + 1, INT64_MIN);
    std::vector<size_t> from(m + 1, 0);
    best[0] = 0;
    for (const Run &r : options) {
      if (best[r.first] == INT64_MIN) continue;
      int64_t value = r.value;
      const uint32_t cp = tried[{r.first, r.last}].cp();
      if (r.narrow && fragment(cp)) value -= static_cast<int64_t>(r.last - r.first + 1) * kFragmentCost;
      if (r.cramped && !reads_as_latin(tried[{r.first, r.last}].candidates))
        value -= static_cast<int64_t>(r.last - r.first + 1) * kCrampedCost;
      if (!cjk_text_char(cp) && !vertical)
        value -= static_cast<int64_t>(r.last - r.first + 1) * kForeignCost;
      if (best[r.first] + value > best[r.last + 1]) {
        best[r.last + 1] = best[r.first] + value;
        from[r.last + 1] = r.first;
      }
    }
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t j = m; j > 0; j = from[j]) runs.push_back({from[j], j - 1});
    std::reverse(runs.begin(), runs.end());
    return runs;
  };
  // So are radical forms, and in a column, where dashes stand turned, a
  // short flat piece read as one.
  // Chinese text sets no braces, asterisks, carets or the like: the narrow
  // parts of a character split apart read as these.
  const bool chinese = rec.dictionary().code_language == 1 || rec.dictionary().code_language == 2;
  auto piece_of_stroke = [&](uint32_t cp) {
    return stroke_like(cp) || radical_form(cp) || (vertical && dash_like(cp)) || (chinese && unwritten_sign(cp));
  };
  std::vector<std::pair<size_t, size_t>> runs = best_split(piece_of_stroke);
  // Without another Latin letter or digit in the line, a lone narrow 1, l
  // or I is no word of its own but a stroke of a broken character too.
  bool latin = false;
  for (auto [i, j] : runs) {
    const uint32_t cp = tried[{i, j}].cp();
    latin |= (ascii_alnum(cp) || (fullwidth_ascii(cp) && ascii_alnum(cp - 0xFF01 + 0x21))) && !stem_like(cp);
  }
  if (!latin) runs = best_split([&](uint32_t cp) { return piece_of_stroke(cp) || stem_like(cp); });
  int32_t prev_x1 = -1;
  for (auto [i, j] : runs) {
    Cell &c = tried[{i, j}];
    Cell cell;
    cell.box = c.box;
    cell.candidates = std::move(c.candidates);
    cell.gap_before = prev_x1 >= 0 ? std::max(0, axis.start(c.box) - prev_x1 - 1) : -1;
    prev_x1 = axis.start(c.box) + axis.length(c.box) - 1;
    cells.push_back(std::move(cell));
  }
  std::vector<int32_t> sizes;
  for (const CjkCell &c : cells) sizes.push_back(std::max(c.box.width, c.box.height));
  std::sort(sizes.begin(), sizes.end());
  const int32_t usual = sizes.empty() ? 1 : std::max(1, sizes[sizes.size() / 2]);
  return {std::move(cells), H, top, drift, usual, vertical, stroke};
}

int32_t CjkCells::across_at(const orec_rect_t &box) const {
  const double along = vertical ? box.y + box.height / 2.0 : box.x + box.width / 2.0;
  return across + static_cast<int32_t>(std::lround(drift * along));
}

uint32_t settle_chinese_stop(uint32_t cp, const Bitmap &line, const orec_rect_t &box, bool latin) {
  if (latin) return cp;
  if (cp == 0x3001 || cp == 0xFF0C) return box.height * 10 >= box.width * 13 ? 0xFF0C : 0x3001;
  // A brush face's comma may enclose a little white in its head; a ring is
  // never half as tall again as wide.
  if (cp == 0x3002 && box.height * 2 >= box.width * 3) return 0xFF0C;
  const bool ring_read = cp == 'o' || cp == 'O' || cp == '0' || cp == 0xFF4F || cp == 0xFF2F || cp == 0xFF10 ||
                         cp == 0x00B0 || cp == 0x00B7 || cp == 0x30FB || cp == 0x25CB || cp == 0x3007 ||
                         cp == 0x25CE || cp == 0x2299 || cp == 0x043E || cp == 0x041E || cp == 0x03BF ||
                         cp == 0x039F || cp == 0x309C || cp == 0xFF0E;
  const bool square = box.width * 3 >= box.height * 2 && box.height * 3 >= box.width * 2;
  if (ring_read && square && box.width >= 4 && box.height >= 4 && has_hole(line, box)) return 0x3002;
  return cp;
}

bool flat_rule(const orec_rect_t &box, int32_t top, int32_t H, uint32_t cp) {
  static constexpr uint32_t kRules[] = {0x00AF, 0x02C9, 0x02CD, 0x0304, 0x0305, 0x2012, 0x2013, 0x2014, 0x2015,
                                        0x203E, 0x2500, 0x2501, 0x2504, 0x2505, 0x2508, 0x2509, 0x2581, 0x2594,
                                        0x3127, 0xFE63, 0xFFE3};
  const bool rule = dash_like(cp) || std::find(std::begin(kRules), std::end(kRules), cp) != std::end(kRules);
  return rule && box.width * 10 >= H * 5 && box.height * 3 <= box.width && observed_cell_place(box, top, H) == CellPlace::mid;
}

uint32_t settle_flat_stroke(uint32_t cp, const std::vector<Candidate> &cand, const orec_rect_t &box, int32_t top,
                            int32_t H, int32_t stroke) {
  bool flat = flat_rule(box, top, H, cp);
  if (cp == 0x4E00 && !cand.empty())
    for (size_t k = 0; k < cand.size() && cand[k].score >= cand[0].score && !flat; ++k)
      flat = flat_rule(box, top, H, cand[k].cp);
  if (!flat) return cp;
  const bool thin = box.height < stroke;
  const bool low = (box.y + box.height / 2.0 - top) >= H * 0.48;
  return thin && low ? 0x2014 : 0x4E00;
}

namespace {

bool closing_angle(uint32_t cp) { return cp == 0x3009 || cp == 0x300B || cp == 0x226B || cp == 0xFF1E || cp == '>'; }

}  // namespace

uint32_t unopened_bracket_kana(uint32_t cp, const std::vector<Candidate> &candidates) {
  const bool opening = cp == 0x3008 || cp == 0x300A || cp == 0x226A || cp == 0xFF1C || cp == '<';
  if (!opening || candidates.empty()) return cp;
  for (const Candidate &k : candidates)
    if (k.cp == 0x304F && k.score + kBracketKanaMargin >= candidates.front().score) return k.cp;
  return cp;
}

void prefer_first_level(std::vector<LineChar> &chars, int32_t language) {
  for (LineChar &c : chars) {
    std::vector<Candidate> &cand = c.candidates;
    if (cand.size() < 2 || !second_level_ideograph(cand[0].code, language)) continue;
    for (size_t k = 1; k < cand.size() && cand[k].score + kRareMargin >= cand[0].score; ++k) {
      const uint32_t cp = cand[k].cp;
      if (cp >= 0x4E00 && cp <= 0x9FFF && !second_level_ideograph(cand[k].code, language) && !radical_form(cp)) {
        std::rotate(cand.begin(), cand.begin() + static_cast<std::ptrdiff_t>(k), cand.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        break;
      }
    }
  }
}

std::vector<LineChar> read_cjk_chars(GlyphRecognizer &rec, const Bitmap &bm) {
  const int32_t language = rec.dictionary().code_language;
  const bool chinese = language == 1 || language == 2;
  CjkCells segmented = segment_cjk_cells(rec, bm, false);
  std::vector<Cell> &cells = segmented.cells;
  const int32_t H = segmented.thickness, usual = segmented.usual;
  // The size of a full-width cell: where Latin letters are most of the line,
  // the usual size is theirs, but the line's height still shows the square.
  const int32_t full = std::max(usual, H * 8 / 10);
  // A word space between Latin letters is about half a character;
  // a gap wider than a whole character parts the line.
  auto spaced = [&](size_t i) { return cells[i].gap_before * 100 > usual * 45; };
  auto parted = [&](size_t i) { return cells[i].gap_before > usual; };

  // The cells as characters of the line; a gap wider than a character
  // parts the line for the bigrams.
  std::vector<LineChar> chars;
  for (size_t i = 0; i < cells.size(); ++i)
    chars.push_back({cells[i].box, cells[i].candidates, i + 1 < cells.size() && parted(i + 1)});
  prefer_first_level(chars, language);
  if (rec.dictionary().has_bigrams) rerank_by_bigrams(chars, rec.handle());
  prefer_first_level(chars, language);  // the re-ranking sorts by score again
  auto centre = [](const Cell &c) { return c.box.x + c.box.width / 2.0; };

  std::vector<std::pair<uint32_t, int32_t>> out;  // characters with the height of their ink
  std::vector<int32_t> cell_of;                   // the cell of each, -1 for a space
  auto emit = [&](uint32_t cp, int32_t height, int32_t cell) {
    out.push_back({cp, height});
    cell_of.push_back(cell);
  };
  // Whether an angle bracket closes after each cell.
  std::vector<bool> closed_later(cells.size(), false);
  for (size_t i = cells.size(); i-- > 1;) closed_later[i - 1] = closed_later[i] || closing_angle(chars[i].best());
  // A flat stroke thin enough for a dash; the Chinese dash spans two cells,
  // so one half alone is the ideograph.
  std::vector<bool> dash_half(cells.size(), false);
  if (chinese)
    for (size_t i = 0; i < cells.size(); ++i)
      dash_half[i] = settle_flat_stroke(chars[i].best(), chars[i].candidates, cells[i].box,
                                        segmented.across_at(cells[i].box), H, segmented.stroke) == 0x2014;
  uint32_t last = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    const Cell &c = cells[i];
    const std::vector<Candidate> &cand = chars[i].candidates;
    std::vector<uint32_t> cps;
    for (const Candidate &k : cand) cps.push_back(k.cp);
    if (cps.empty() || cps[0] == 0) {
      if (i > 0 && spaced(i) && last < 0x80) emit(' ', 0, -1);
      emit(0xFFFD, c.box.height, static_cast<int32_t>(i));
      last = '?';
      continue;
    }
    // Half width: the cell's pitch (the distance to the neighbours' centres)
    // is well below the usual character size; alone, its ink is narrow.
    double pitch = 0;
    int near = 0;
    // Chinese stops and commas sit at one side of their cells: their ink
    // shows no pitch.
    auto mark_cell = [&](size_t k) {
      return chinese && cells[k].box.height * 10 < H * 5 && cells[k].box.width * 10 < H * 5;
    };
    if (i > 0 && !spaced(i) && !mark_cell(i - 1)) pitch += centre(c) - centre(cells[i - 1]), ++near;
    if (i + 1 < cells.size() && !spaced(i + 1) && !mark_cell(i + 1)) pitch += centre(cells[i + 1]) - centre(c), ++near;
    bool half = near > 0 ? pitch / near < 0.9 * full : c.box.width * 10 < full * 6;
    uint32_t cp = in_cjk_script(cand, chinese);
    if (!chinese && !closed_later[i]) cp = unopened_bracket_kana(cp, cand);
    // Beside a Latin letter or digit (Chinese lines only: Japanese ones
    // keep their rules).
    const uint32_t next = i + 1 < cells.size() ? chars[i + 1].best() : 0;
    const bool beside_latin = chinese && (ascii_alnum(last) || ascii_alnum(next) ||
                                          (fullwidth_ascii(next) && ascii_alnum(next - 0xFF01 + 0x21)));
    // A corner bracket that a letter or sign ties with (」 Ｊ ┘) is the
    // bracket away from Latin words.
    if (chinese && !beside_latin && !(cp >= 0x4E00 && cp <= 0x9FFF))
      for (size_t k = 1; k < cand.size() && cand[k].score >= cand[0].score; ++k)
        if (cand[k].cp >= 0x300C && cand[k].cp <= 0x300F) {
          cp = cand[k].cp;
          break;
        }
    // In Chinese, a flat stroke across the middle of a cell away from Latin
    // words is the ideograph one or the dash, which the engine ranks among
    // rules that score the same (￣ ＿ － ─ ㄧ); Japanese has its dashes.
    if (chinese && !beside_latin) {
      cp = settle_flat_stroke(cp, cand, c.box, segmented.across_at(c.box), H, segmented.stroke);
      const bool paired = (i > 0 && dash_half[i - 1]) || (i + 1 < cells.size() && dash_half[i + 1]);
      if (cp == 0x2014 && !paired) cp = 0x4E00;
    }
    // Look-alikes of another script (Greek and Cyrillic capitals, full-width
    // Latin) have nearly equal scores: in a half-width cell the Latin form
    // wins. Hiragana and the stops and corner brackets (く ＜, 」 Ｊ, 。 ｅ)
    // stay: the narrow ink of these leaves their cells' pitch uneven.
    if (half && !fullwidth_ascii(cp) && !narrow_japanese(cp))
      for (size_t k = 1; k < cps.size() && k < 4; ++k)
        if (fullwidth_ascii(cps[k]) && cand[k].score + 1000 >= cand[0].score) {
          cp = cps[k];
          break;
        }
    // Marks at the top or bottom of the line are small: a cell most of the
    // line's height read as one (a 9 as a comma or a closing quote) is the
    // first candidate that is no mark.
    const CellPlace mark = expected_cell_place(cp);
    if (c.box.height * 10 >= H * 6 && c.box.width * 10 >= H * 3 && (mark == CellPlace::low || mark == CellPlace::high))
      for (size_t k = 1; k < cps.size(); ++k)
        if (expected_cell_place(cps[k]) == CellPlace::any) {
          cp = cps[k];
          break;
        }
    // Small marks: the candidate whose place in the line fits the box.
    if (c.box.height * 10 < H * 5 && c.box.width * 10 < H * 5) {
      CellPlace seen = observed_cell_place(c.box, segmented.across_at(c.box), H);
      if (expected_cell_place(cp) != CellPlace::any && expected_cell_place(cp) != seen) {
        for (size_t k = 1; k < cps.size(); ++k)
          if (expected_cell_place(cps[k]) == seen) {
            cp = cps[k];
            break;
          }
      }
      // Still out of place low in the line: a ring is the full stop, a tick
      // the comma of the line.
      if (seen == CellPlace::low && expected_cell_place(cp) != CellPlace::low) cp = stop_mark_of(cp);
      // The period and comma are Latin only between Latin characters
      // ("3.14"), otherwise the ideographic ones. The dot alone does not tell
      // them apart at small sizes, but the Latin one is followed within half
      // a character, where the ideographic one leaves the rest of its cell
      // white.
      if (cp == 0xFF0E || cp == 0xFF0C || cp == 0x3002 || cp == 0x3001) {
        bool latin = last != 0 && last < 0x80 && i + 1 < cells.size() && cells[i + 1].gap_before * 10 < H * 6 &&
                     fullwidth_ascii(chars[i + 1].best());
        bool stop = cp == 0xFF0E || cp == 0x3002;
        // Inside the line, the ideographic full stop is a ring and the comma
        // a tick without a hole (the engine scores blurred ones alike); at
        // its end, where a ring may have closed or broken, the engine's
        // reading stands.
        if (!latin && i + 1 < cells.size() && c.box.width >= 4 && c.box.height >= 4) stop = has_hole(bm, c.box);
        cp = latin ? (stop ? 0xFF0E : 0xFF0C) : (stop ? 0x3002 : 0x3001);
      }
      if (chinese) {
        cp = settle_chinese_stop(cp, bm, c.box, beside_latin);
        if (!beside_latin && cp == 0xFF0C) half = false;  // the ideographic comma, not a Latin one
      }
    }
    cp = settle_voicing(cp, cand, voicing_marks_seen(bm, c.box));
    cp = settle_kana_size(cp, c.box, usual, (c.box.y - segmented.across_at(c.box)) * 100 >= H * 15);
    if (half && fullwidth_ascii(cp)) cp = cp - 0xFF01 + 0x21;
    // Spaces part Latin words from each other and from the rest; the gaps
    // that ideographic punctuation leaves in its cell are no spaces.
    bool space = i > 0 && spaced(i);
    // A Latin period or comma sits at the left of its cell and leaves the
    // rest white: only a gap wider than the one before the mark parts words.
    if (space && (last == '.' || last == ','))
      space = (cells[i].gap_before - std::max(0, cells[i - 1].gap_before)) * 100 > usual * 45;
    if (space && (last < 0x80 || cp < 0x80) && !(last >= 0x3000 && last <= 0x303F)) emit(' ', 0, -1);
    emit(cp, c.box.height, static_cast<int32_t>(i));
    last = cp;
  }
  settle_latin_words(out);
  std::vector<uint32_t> text;
  for (auto [cp, height] : out) text.push_back(cp);
  settle_script_twins(text);
  for (size_t k = 0; k < out.size(); ++k) out[k].first = text[k];
  std::vector<LineChar> line;
  for (size_t k = 0; k < out.size(); ++k) {
    if (cell_of[k] < 0) {
      if (!line.empty()) line.back().space_after = true;
      continue;
    }
    LineChar c = chars[static_cast<size_t>(cell_of[k])];
    c.space_after = false;
    if (out[k].first != 0xFFFD) prefer(c, out[k].first, language);
    line.push_back(std::move(c));
  }
  // A speck or a broken-off bit of the ring in the white of the final stop's
  // own cell, which no mark follows at the end of a line.
  if (line.size() >= 2) {
    const LineChar &stop = line[line.size() - 2], &bit = line.back();
    const bool tiny = std::max(bit.box.width, bit.box.height) * 5 <= H;
    if (tiny && (stop.best() == 0x3002 || stop.best() == 0x3001) && bit.box.x < stop.box.x + H) line.pop_back();
  }
  return line;
}

}  // namespace reading
