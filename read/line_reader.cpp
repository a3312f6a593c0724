#include "read/line_reader.h"

#include <algorithm>
#include <cstring>

#include "read/cjk_line.h"
#include "read/codeset.h"
#include "read/cutting.h"

namespace reading {
namespace {

// Capitals of text at 9 pixels an em are about 6 pixels tall.
constexpr int32_t kSmallestCapitals = 5;
// Letters and digits make at least this many tenths of a line of text
// (periods and hyphens aside).
constexpr int32_t kMostlyWords = 6;
// A candidate this close to the first that fits the line is taken instead.
constexpr int32_t kNearlyAsWell = 2500;

bool ascii_letter(uint32_t cp) { return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'); }

// A dot read between two letters of a word, no larger than a stroke or
// two: a speck that stood where a period could.
bool speck_in_word(const std::vector<LineChar> &chars, size_t i, const LineMetrics &m) {
  const uint32_t cp = chars[i].best();
  if (cp != '.' && cp != ',' && cp != '\'' && cp != '`') return false;
  if (i == 0 || i + 1 >= chars.size() || chars[i - 1].space_after || chars[i].space_after) return false;
  if (!ascii_letter(chars[i - 1].best()) || !ascii_letter(chars[i + 1].best())) return false;
  const int32_t limit = 3 * m.stroke / 2 + 1;
  return chars[i].box.width <= limit && chars[i].box.height <= limit;
}

// A dot read as a period or comma after a word space or at the start of
// the line, not before a digit (.5) nor beside another dot (...): a speck,
// for those marks close the word before them.
bool stray_dot(const std::vector<LineChar> &chars, size_t i, const LineMetrics &m) {
  const uint32_t cp = chars[i].best();
  if (cp != '.' && cp != ',') return false;
  if (i > 0 && !chars[i - 1].space_after) return false;
  const bool dot_beside = (i > 0 && chars[i - 1].best() == '.') || (i + 1 < chars.size() && chars[i + 1].best() == '.');
  const bool digit_after = i + 1 < chars.size() && !chars[i].space_after && chars[i + 1].best() >= '0' &&
                           chars[i + 1].best() <= '9';
  const int32_t limit = 2 * m.stroke + 1;
  return !dot_beside && !digit_after && chars[i].box.width <= limit && chars[i].box.height <= limit;
}

// Whether the engine reads a line of one height mostly as small letters
// that no capital resembles (a, e, n, r) rather than capitals that no small
// letter resembles (A, E, N, R).
bool reads_as_small_letters(const std::vector<CutChar> &cut) {
  int32_t small = 0, capitals = 0;
  for (const CutChar &c : cut) {
    const uint32_t cp = c.candidates.empty() ? 0 : c.candidates.front().cp;
    if (cp == 0 || cp >= 0x80) continue;
    small += std::strchr("abdefghijklmnqrty", static_cast<int>(cp)) != nullptr;
    capitals += std::strchr("ABDEFGHIJKLMNQRTY", static_cast<int>(cp)) != nullptr;
  }
  return small > capitals;
}

std::vector<LineChar> read_latin_chars(const Bitmap &bits, GlyphRecognizer &recognizer,
                                       const LineReadOptions &options) {
  std::vector<InkPiece> pieces = ink_pieces(bits);
  LineMetrics m = measure_line(bits, pieces);
  pieces = drop_specks(std::move(pieces), m);
  if (pieces.empty()) return {};
  m = measure_line(bits, pieces);
  // Nothing as tall as the smallest legible capitals: specks, not text.
  if (m.cap_height < kSmallestCapitals) return {};
  const int32_t count = std::clamp(options.candidates, 1, 64);
  std::vector<CutChar> cut = cut_characters(join_by_geometry(pieces, m), m, recognizer, count);
  // A line of one height read as small letters is searched again with
  // their metrics (otherwise every letter stands as tall as a capital).
  if (m.one_height && reads_as_small_letters(cut)) {
    m = as_small_letters(m);
    cut = cut_characters(join_by_geometry(std::move(pieces), m), m, recognizer, count);
  }
  std::vector<LineChar> chars;
  for (CutChar &c : cut) chars.push_back({c.box, std::move(c.candidates), false});
  mark_word_spaces(chars, bits, m);
  const int32_t language = recognizer.dictionary().code_language;
  if (recognizer.dictionary().has_bigrams) rerank_by_bigrams(chars, recognizer.handle());
  marks_read_as_letters(chars, m);
  settle_by_context(chars, m, language);
  settle_by_shape(chars, bits, m, language);
  // Look-alikes that context put first stay out where the restriction
  // leaves them out.
  for (LineChar &c : chars)
    std::erase_if(c.candidates, [&](const Candidate &k) { return !recognizer.allows(k.code); });
  // Specks read as dots inside words go; the gap they leave is no space.
  std::vector<LineChar> kept;
  int32_t words = 0, marks = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (speck_in_word(chars, i, m)) continue;
    if (stray_dot(chars, i, m)) {
      // Still counted against a line of dust below; the space before it
      // now follows the word it stood after.
      marks += chars[i].best() != '.';
      if (!kept.empty()) kept.back().space_after = chars[i].space_after || kept.back().space_after;
      continue;
    }
    const uint32_t cp = chars[i].best();
    if (ascii_letter(cp) || (cp >= '0' && cp <= '9') || cp >= 0x80) ++words;
    else if (cp != '.' && cp != '-') ++marks;
    kept.push_back(std::move(chars[i]));
  }
  // Specks and scratches read as marks, and the dust of a face too light
  // for its scan as marks among stray strokes read as i, l or t: where
  // letters and digits are not a clear majority of what is not a period or
  // a hyphen (leaders, rules), the line holds no text.
  if (words == 0 || words * 10 < (words + marks) * kMostlyWords) kept.clear();
  return kept;
}

}  // namespace

void marks_read_as_letters(std::vector<LineChar> &chars, const LineMetrics &m) {
  for (LineChar &c : chars) {
    const Place seen = observed_place(c.box, m);
    const bool mark_place = seen == Place::low || seen == Place::middle || seen == Place::high;
    const uint32_t cp = c.best();
    if (c.candidates.empty() || !mark_place || !(ascii_letter(cp) || (cp >= '0' && cp <= '9'))) continue;
    const int32_t first = c.candidates.front().score;
    for (size_t k = 1; k < c.candidates.size(); ++k)
      if (expected_place(c.candidates[k].cp) == seen && c.candidates[k].score + kNearlyAsWell >= first) {
        std::rotate(c.candidates.begin(), c.candidates.begin() + static_cast<std::ptrdiff_t>(k),
                    c.candidates.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        break;
      }
  }
}

ReadLine assemble_line(const std::vector<LineChar> &chars, int32_t dx, int32_t dy, int32_t reject_below) {
  ReadLine line;
  ReadWord word;
  for (size_t i = 0; i < chars.size(); ++i) {
    const LineChar &c = chars[i];
    ReadChar rc;
    rc.box = {c.box.x + dx, c.box.y + dy, c.box.width, c.box.height};
    rc.candidates = c.candidates;
    const bool known = !c.candidates.empty() && c.candidates.front().cp != 0;
    if (known && c.candidates.front().score >= reject_below) {
      rc.text = encode_utf8(c.candidates.front().cp);
      rc.score = c.candidates.front().score;
    } else {
      rc.text = "\xEF\xBF\xBD";  // U+FFFD
      rc.rejected = true;
    }
    word.box = union_box(word.box, rc.box);
    word.chars.push_back(std::move(rc));
    if (c.space_after || i + 1 == chars.size()) {
      line.box = union_box(line.box, word.box);
      line.words.push_back(std::move(word));
      word = ReadWord{};
    }
  }
  return line;
}

ReadLine read_line(const TextLine &line, GlyphRecognizer &recognizer, const LineReadOptions &options) {
  const int32_t language = recognizer.dictionary().code_language;
  std::vector<LineChar> chars = language >= 0 && language <= 2
                                    ? read_cjk_chars(recognizer, line.bits)
                                    : read_latin_chars(line.bits, recognizer, options);
  return assemble_line(chars, line.box.x, line.box.y, options.reject_below);
}

}  // namespace reading
