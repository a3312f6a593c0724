// Line segmentation: ink components, merged by the overlap of their boxes.
#include "segment.h"

#include <algorithm>

namespace cli {
namespace {

struct Box {
  int32_t x0, y0, x1, y1;  // inclusive
  int32_t width() const { return x1 - x0 + 1; }
  int32_t height() const { return y1 - y0 + 1; }
};

Box join(const Box &a, const Box &b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

std::vector<Box> components(const Bitmap &bm) {
  std::vector<Box> out;
  const size_t w = static_cast<size_t>(bm.width), h = static_cast<size_t>(bm.height);
  std::vector<uint8_t> seen(w * h, 0);
  std::vector<std::pair<int32_t, int32_t>> stack;
  for (int32_t y = 0; y < bm.height; ++y) {
    for (int32_t x = 0; x < bm.width; ++x) {
      size_t at = static_cast<size_t>(y) * w + static_cast<size_t>(x);
      if (seen[at] || !bm.get(x, y)) continue;
      Box box{x, y, x, y};
      seen[at] = 1;
      stack.push_back({x, y});
      while (!stack.empty()) {
        auto [cx, cy] = stack.back();
        stack.pop_back();
        box = join(box, Box{cx, cy, cx, cy});
        for (int32_t dy = -1; dy <= 1; ++dy) {
          for (int32_t dx = -1; dx <= 1; ++dx) {
            int32_t nx = cx + dx, ny = cy + dy;
            if (nx < 0 || ny < 0 || nx >= bm.width || ny >= bm.height) continue;
            size_t n = static_cast<size_t>(ny) * w + static_cast<size_t>(nx);
            if (seen[n] || !bm.get(nx, ny)) continue;
            seen[n] = 1;
            stack.push_back({nx, ny});
          }
        }
      }
      out.push_back(box);
    }
  }
  return out;
}

int32_t median(std::vector<int32_t> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Whether two pieces belong to one character. `line_h` is the median piece
// height of the line, `mid` its middle row.
bool same_character(const Box &a, const Box &b, int32_t line_h, int32_t mid) {
  int32_t overlap = std::min(a.x1, b.x1) - std::max(a.x0, b.x0) + 1;
  int32_t narrow = std::min(a.width(), b.width());
  bool stacked = a.y1 < b.y0 || b.y1 < a.y0;
  // Pieces above one another: i, j, '=', ':', ';', '!', '?'.
  if (stacked && overlap * 2 >= narrow) return true;
  // A small piece beside or inside the span of a much taller one and within
  // its rows: the rings of '%'.
  const Box &small = a.height() * a.width() <= b.height() * b.width() ? a : b;
  const Box &large = &small == &a ? b : a;
  if (small.height() * 5 < large.height() * 3 && overlap * 10 >= small.width() * 3 &&
      small.y0 >= large.y0 && small.y1 <= large.y1)
    return true;
  // Two short strokes side by side high in the line: '"'.
  int32_t gap = std::max(a.x0, b.x0) - std::min(a.x1, b.x1) - 1;
  if (a.height() * 2 < line_h && b.height() * 2 < line_h && a.y1 < mid && b.y1 < mid &&
      gap >= 0 && gap <= std::max(a.height(), b.height()) / 2 + 1)
    return true;
  return false;
}

}  // namespace

std::vector<LineChar> segment_line(const Bitmap &bm, LineMetrics *metrics) {
  std::vector<Box> boxes = components(bm);
  std::vector<LineChar> out;
  if (boxes.empty()) return out;
  std::vector<int32_t> heights;
  int32_t top = boxes[0].y0, bottom = boxes[0].y1;
  for (const Box &b : boxes) {
    heights.push_back(b.height());
    top = std::min(top, b.y0);
    bottom = std::max(bottom, b.y1);
  }
  // The tallest pieces describe the line; specks and dots would drag the
  // median down.
  std::sort(heights.begin(), heights.end());
  int32_t line_h = heights[heights.size() * 3 / 4];
  int32_t mid = top + (bottom - top) / 2;

  std::sort(boxes.begin(), boxes.end(), [](const Box &a, const Box &b) {
    return a.x0 != b.x0 ? a.x0 < b.x0 : a.y0 < b.y0;
  });
  bool merged = true;
  while (merged) {
    merged = false;
    for (size_t i = 0; i < boxes.size() && !merged; ++i) {
      for (size_t j = i + 1; j < boxes.size() && !merged; ++j) {
        if (boxes[j].x0 > boxes[i].x1 + line_h) break;
        if (same_character(boxes[i], boxes[j], line_h, mid)) {
          boxes[i] = join(boxes[i], boxes[j]);
          boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
        }
      }
    }
  }
  std::sort(boxes.begin(), boxes.end(), [](const Box &a, const Box &b) { return a.x0 < b.x0; });

  std::vector<int32_t> char_heights, bottoms;
  for (const Box &b : boxes) {
    char_heights.push_back(b.height());
    bottoms.push_back(b.y1);
  }
  int32_t median_h = std::max<int32_t>(1, median(char_heights));
  // A word gap is wide against both the usual gap between letters and the
  // character height.
  std::vector<int32_t> gaps;
  for (size_t i = 0; i + 1 < boxes.size(); ++i)
    gaps.push_back(std::max(0, boxes[i + 1].x0 - boxes[i].x1 - 1));
  const int32_t word_gap = std::max(2 * median(gaps) + 2, (median_h + 3) / 4);
  for (size_t i = 0; i < boxes.size(); ++i) {
    LineChar c;
    c.box = {boxes[i].x0, boxes[i].y0, boxes[i].width(), boxes[i].height()};
    if (i + 1 < boxes.size()) {
      c.space_after = gaps[i] > word_gap;
    }
    out.push_back(c);
  }
  if (metrics != nullptr) {
    metrics->top = top;
    metrics->baseline = median(bottoms);
    metrics->median_height = median_h;
  }
  return out;
}

}  // namespace cli
