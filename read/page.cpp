/*
 * Works out texts and scores from the stored characters on each call, so a changed character shows
 * at once, and merges boxes with union_box.
 */
#include "read/page.h"

#include <algorithm>

namespace reading {

// Merges by corners: {10, 10, 5, 5} and {20, 12, 10, 4} give {10, 10, 20, 6}. When both are empty,
// `b` comes back as it is.
orec_rect_t union_box(const orec_rect_t &a, const orec_rect_t &b) {
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  const int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int32_t x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

std::string ReadWord::text() const {
  std::string out;
  for (const ReadChar &c : chars) out += c.text;
  return out;
}

uint16_t ReadWord::score() const {
  // Starts at the top of the scale so that any character can lower it; one rejected character,
  // scored 0, brings the whole word to 0.
  uint16_t low = chars.empty() ? 0 : 10000;
  for (const ReadChar &c : chars) low = std::min(low, c.score);
  return low;
}

std::string ReadLine::text() const {
  std::string out;
  for (const ReadWord &w : words) {
    if (!out.empty()) out += ' ';
    out += w.text();
  }
  return out;
}

double mean_char_score(std::span<const ReadLine> lines) {
  double sum = 0;
  int64_t n = 0;
  for (const ReadLine &l : lines)
    for (const ReadWord &w : l.words)
      for (const ReadChar &c : w.chars) {
        sum += c.score;
        ++n;
      }
  return n ? sum / static_cast<double>(n) : 0;
}

}  // namespace reading
