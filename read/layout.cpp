#include "read/layout.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <vector>

#include "read/pix.h"

namespace reading {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Skew below this is left alone; the search's confidence must reach
// kMinSkewConfidence for a rotation.
constexpr double kMinSkewDegrees = 0.1;
constexpr double kMinSkewConfidence = 2.0;
// Grey text laid out at twice its size whose pieces are lower than this
// there is laid out at four times its size.
constexpr double kQuadrupleBelow = 18;
constexpr int kAlwaysDouble = 1 << 20;
// Skew from this on is corrected on the image before thresholding.
constexpr double kSmoothTurnDegrees = 0.5;
// Components taller than this (or than kPictureHeights typical heights) are
// pictures: text of up to 100 pixels with its descenders stays below it.
constexpr int kPictureSide = 160;
constexpr double kPictureHeights = 6.0;
constexpr double kPictureDensity = 0.5;
// A picture whose box is less inked than this is a border or frame, not an
// image with light detail.
constexpr double kSparsePicture = 0.3;
// A component this many typical heights wide is no text.
constexpr double kStripHeights = 20.0;
// A wide picture at least this dense is a dark bar, which may carry light
// text.
constexpr double kDarkBar = 0.7;
// Share of its box inked from which a piece twice the text's height on
// both sides may be a blot, not a character.
constexpr double kSolidBlob = 0.6;
// A band of the layout whose pieces are all lower than this share of the
// typical height holds punctuation, not a line.
constexpr double kLowBand = 0.6;
// Components closer than this share of the typical height cluster; the
// clusters' typical height, times kClusterHeight, stands in for the
// components' where that is larger (broken strokes).
constexpr double kClusterGap = 0.15;
constexpr double kClusterHeight = 0.6;
constexpr double kLeastHeight = 6;
// Gaps that split a region into columns, in typical heights (see cut_blocks).
constexpr double kGutter = 1.5;
constexpr double kWideGap = 3.0;
constexpr double kWideRowGap = 2.5;
constexpr double kColumnHeights = 3.0;
constexpr double kWordSpaceHeights = 0.8;
// Share of the usual row's height that measures a line for its paragraph
// gaps where the typical height is less.
constexpr double kRowShare = 0.5;
// A region of at least this many rows may have its columns bridged by one.
constexpr size_t kBridgedRows = 6;

// A connected component of ink, or a cluster of nearby ones.
struct Piece {
  int x, y, w, h;
  int index;               // in the component arrays (a component)
  std::vector<int> parts;  // its components (a cluster)
  int x1() const { return x + w; }
  int y1() const { return y + h; }
  double cy() const { return y + h / 2.0; }
};

std::vector<Piece> pieces_of(Boxa *boxa) {
  std::vector<Piece> out;
  const int n = boxaGetCount(boxa);
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    Piece p{};
    boxaGetBoxGeometry(boxa, i, &p.x, &p.y, &p.w, &p.h);
    p.index = i;
    out.push_back(p);
  }
  return out;
}

// The 8-connected components of a 1-bit pix: their boxes and images.
struct Components {
  BoxaPtr boxa;
  PixaPtr pixa;
};

Components components_of(Pix *bits, const char *doing) {
  Pixa *raw_pixa = nullptr;
  Components c{BoxaPtr(pixConnComp(bits, &raw_pixa, 8)), PixaPtr(raw_pixa)};
  if (!c.boxa || !c.pixa) throw Error(std::string("out of memory ") + doing);
  return c;
}

int find_root(std::vector<int> &parent, int i) {
  while (parent[static_cast<size_t>(i)] != i) {
    parent[static_cast<size_t>(i)] = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
    i = parent[static_cast<size_t>(i)];
  }
  return i;
}

// Clusters of components that belong together for the layout: side by side
// within `gap` pixels and overlapping vertically by half the lower one
// (broken strokes, letters of a word), or stacked within `gap` when one of
// them is small (dots, accents, broken stems), so that broken or faint text
// lays out as well as solid text. Whole letters above each other never join,
// so lines do not merge where descenders come close to ascenders.
// Components taller than `alone_height` or wider than `alone_width`
// (pictures, a scanner's borders, whose boxes may span the page) join
// nothing.
std::vector<Piece> cluster(const std::vector<Piece> &parts, int gap, double small_height,
                           double alone_height, double alone_width) {
  const size_t n = parts.size();
  std::vector<int> order(n), parent(n);
  std::iota(order.begin(), order.end(), 0);
  std::iota(parent.begin(), parent.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return parts[a].x < parts[b].x; });
  for (size_t oi = 0; oi < n; ++oi) {
    const Piece &a = parts[static_cast<size_t>(order[oi])];
    if (a.h > alone_height || a.w > alone_width) continue;
    for (size_t oj = oi + 1; oj < n; ++oj) {
      const Piece &b = parts[static_cast<size_t>(order[oj])];
      if (b.x > a.x1() + gap) break;
      if (b.h > alone_height || b.w > alone_width) continue;
      const int overlap_y = std::min(a.y1(), b.y1()) - std::max(a.y, b.y);
      const int overlap_x = std::min(a.x1(), b.x1()) - std::max(a.x, b.x);
      const bool side = overlap_y * 2 >= std::min(a.h, b.h);
      const bool stacked = overlap_x * 2 >= std::min(a.w, b.w) &&
                           std::min(a.h, b.h) < small_height && overlap_y > -gap;
      if (side || stacked)
        parent[static_cast<size_t>(find_root(parent, order[oi]))] = find_root(parent, order[oj]);
    }
  }
  std::vector<int> slot(n, -1);
  std::vector<Piece> out;
  for (size_t i = 0; i < n; ++i) {
    const int r = find_root(parent, static_cast<int>(i));
    const Piece &p = parts[i];
    if (slot[static_cast<size_t>(r)] < 0) {
      slot[static_cast<size_t>(r)] = static_cast<int>(out.size());
      out.push_back(Piece{p.x, p.y, p.w, p.h, -1, {}});
    }
    Piece &c = out[static_cast<size_t>(slot[static_cast<size_t>(r)])];
    const int x0 = std::min(c.x, p.x), y0 = std::min(c.y, p.y);
    const int x1 = std::max(c.x1(), p.x1()), y1 = std::max(c.y1(), p.y1());
    c.x = x0;
    c.y = y0;
    c.w = x1 - x0;
    c.h = y1 - y0;
    c.parts.push_back(p.index);
  }
  return out;
}

// The typical height of a character piece: the median of pieces at least 4
// pixels of the input tall (smaller ones are mostly specks, dots and
// punctuation); `scale`: the bitmap's pixels per pixel of the input.
double typical_height(const std::vector<Piece> &pieces, int scale) {
  std::vector<int> h;
  for (const Piece &p : pieces)
    if (p.h >= 4 * scale && p.h < kPictureSide * scale) h.push_back(p.h);
  if (h.empty()) return 0;
  std::nth_element(h.begin(), h.begin() + h.size() / 2, h.end());
  return h[h.size() / 2];
}

// The components of the page wider and taller than `least` whose boxes
// are at least kDarkBar ink: dark bars and pictures.
std::vector<Piece> dense_components(Pix *page, int least) {
  auto [boxa, pixa] = components_of(page, "laying out the page");
  std::vector<Piece> out;
  for (const Piece &p : pieces_of(boxa.get())) {
    if (p.w <= least || p.h <= least) continue;
    PixPtr comp(pixaGetPix(pixa.get(), p.index, L_CLONE));
    l_int32 n = 0;
    if (comp) pixCountPixels(comp.get(), &n, nullptr);
    if (n >= kDarkBar * p.w * p.h) out.push_back(p);
  }
  return out;
}

bool within_dark_area(const std::vector<Piece> &areas, const Piece &p) {
  return std::any_of(areas.begin(), areas.end(), [&](const Piece &a) {
    return p.x >= a.x && p.y >= a.y && p.x1() <= a.x1() && p.y1() <= a.y1();
  });
}

// The boxes of grids among horizontal and vertical rules: groups of rules
// that cross (within `slack` pixels), two or more each way.
std::vector<orec_rect_t> grids(const std::vector<Piece> &rows, const std::vector<Piece> &columns, int slack) {
  std::vector<orec_rect_t> out;
  if (rows.size() < 2 || columns.size() < 2) return out;
  const size_t n = rows.size() + columns.size();
  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = 0; j < columns.size(); ++j) {
      const Piece &r = rows[i], &c = columns[j];
      if (c.x <= r.x1() + slack && r.x <= c.x1() + slack && r.y <= c.y1() + slack && c.y <= r.y1() + slack)
        parent[static_cast<size_t>(find_root(parent, static_cast<int>(i)))] =
            find_root(parent, static_cast<int>(rows.size() + j));
    }
  struct Group {
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = 0, y1 = 0, rows = 0, columns = 0;
  };
  std::vector<Group> groups(n);
  for (size_t i = 0; i < n; ++i) {
    const bool row = i < rows.size();
    const Piece &p = row ? rows[i] : columns[i - rows.size()];
    Group &g = groups[static_cast<size_t>(find_root(parent, static_cast<int>(i)))];
    g.x0 = std::min(g.x0, p.x);
    g.y0 = std::min(g.y0, p.y);
    g.x1 = std::max(g.x1, p.x1());
    g.y1 = std::max(g.y1, p.y1());
    (row ? g.rows : g.columns) += 1;
  }
  for (const Group &g : groups)
    if (g.rows >= 2 && g.columns >= 2) out.push_back(orec_rect_t{g.x0, g.y0, g.x1 - g.x0, g.y1 - g.y0});
  return out;
}

// The light characters on a dark bar of the page (`bar`, a cluster of one
// dense component), as components of ink appended to `pixa` and
// `components`, when there are some: holes of the bar, not open to its
// box's edge, at least three of them of a character's height. The holes
// of a dark picture without text are fewer, or specks.
void light_text_in(Pix *page, const Piece &bar, double height, int scale, Pixa *pixa,
                   std::vector<Piece> &components) {
  PixPtr holes = checked_pix(pixCreate(bar.w, bar.h, 1), "laying out the page");
  pixRasterop(holes.get(), 0, 0, bar.w, bar.h, PIX_NOT(PIX_SRC), page, bar.x, bar.y);
  auto [boxa, found] = components_of(holes.get(), "laying out the page");
  std::vector<Piece> inside;
  int letters = 0;
  int64_t area = 0;
  for (const Piece &p : pieces_of(boxa.get())) {
    if (p.x == 0 || p.y == 0 || p.x1() == bar.w || p.y1() == bar.h) continue;
    inside.push_back(p);
    area += int64_t{p.w} * p.h;
    if (p.h >= std::max(3.0 * scale, 0.45 * height)) ++letters;
  }
  if (letters < 3 || area * 2 > int64_t{bar.w} * bar.h) return;
  for (Piece p : inside) {
    PixPtr ink(pixaGetPix(found.get(), p.index, L_COPY));
    if (!ink || pixaAddPix(pixa, ink.get(), L_COPY) != 0) throw Error("out of memory laying out the page");
    p.x += bar.x;
    p.y += bar.y;
    p.index = static_cast<int>(components.size());
    components.push_back(p);
  }
}

// Clears long thin horizontal and vertical runs (rules, underlines, column
// and table lines) from the page. A run must be longer than `length` and its
// piece thinner than `thickness`. Returns whether any was cleared. Both
// directions are found on the page as it came: clearing a table's rows
// first would cut its columns' rules into pieces shorter than a rule.
// `tables` receives the boxes of grids: two or more rules each way, each
// crossing one of the other.
// Tables ruled only across: a run of horizontal rules of one width (their
// ends within two text heights), each within kHeaderRow text heights of the
// one before (the rules above and under a header, or between rows), and
// perhaps one more further down closing the body; three rules at least.
constexpr double kHeaderRow = 3.0;
constexpr double kTableBody = 40.0;

std::vector<orec_rect_t> ruled_across(std::vector<Piece> rules, double height) {
  std::vector<orec_rect_t> out;
  std::sort(rules.begin(), rules.end(), [](const Piece &a, const Piece &b) { return a.y < b.y; });
  auto aligned = [&](const Piece &a, const Piece &b) {
    return std::abs(a.x - b.x) <= 2 * height && std::abs(a.x1() - b.x1()) <= 2 * height;
  };
  for (size_t i = 0; i < rules.size();) {
    std::vector<size_t> run{i};
    for (size_t j = i + 1; j < rules.size(); ++j) {
      const Piece &last = rules[run.back()];
      if (!aligned(rules[i], rules[j])) continue;
      const int apart = rules[j].y - last.y1();
      if (apart <= kHeaderRow * height) {
        run.push_back(j);
      } else {
        if (apart <= kTableBody * height && run.size() >= 2) run.push_back(j);
        break;
      }
    }
    if (run.size() >= 3) {
      int x0 = INT32_MAX, x1 = 0;
      for (size_t k : run) {
        x0 = std::min(x0, rules[k].x);
        x1 = std::max(x1, rules[k].x1());
      }
      const int y0 = rules[run.front()].y, y1 = rules[run.back()].y1();
      out.push_back(orec_rect_t{x0, y0, x1 - x0, y1 - y0});
      i = run.back() + 1;
    } else {
      ++i;
    }
  }
  return out;
}

bool remove_rules(Pix *page, int length, int thickness, double height, std::vector<orec_rect_t> &tables) {
  PixPtr runs[2];
  for (int vertical = 0; vertical < 2; ++vertical) {
    // Most pages and every text line have no run that long, and the opening
    // would find nothing. The composite brick's size is near `length`, not
    // exactly it: half the length is tested.
    const int least = length / 2;
    if (!(vertical ? has_column_run(page, least) : has_row_run(page, least))) continue;
    runs[vertical] = checked_pix(vertical ? pixOpenCompBrickExtendDwa(nullptr, page, 1, length)
                                          : pixOpenCompBrickExtendDwa(nullptr, page, length, 1),
                                 "laying out the page");
  }
  const std::vector<Piece> dark_areas = runs[0] || runs[1] ? dense_components(page, 2 * thickness) : std::vector<Piece>{};
  bool cleared = false;
  std::vector<Piece> rules[2];
  for (int vertical = 0; vertical < 2; ++vertical) {
    if (!runs[vertical]) continue;
    auto [boxa, pixa] = components_of(runs[vertical].get(), "laying out the page");
    for (const Piece &p : pieces_of(boxa.get())) {
      if ((vertical ? p.w : p.h) > thickness) continue;
      // A strip of a dark area (between the light letters of a banner) is
      // no rule.
      if (within_dark_area(dark_areas, p)) continue;
      PixPtr comp(pixaGetPix(pixa.get(), p.index, L_CLONE));
      pixRasterop(page, p.x, p.y, p.w, p.h, PIX_DST & PIX_NOT(PIX_SRC), comp.get(), 0, 0);
      rules[vertical].push_back(p);
      cleared = true;
    }
  }
  tables = grids(rules[0], rules[1], thickness);
  for (const orec_rect_t &t : ruled_across(rules[0], height)) {
    const bool in_grid = std::any_of(tables.begin(), tables.end(), [&](const orec_rect_t &g) {
      return t.x >= g.x && t.y >= g.y && t.x + t.width <= g.x + g.width && t.y + t.height <= g.y + g.height;
    });
    if (!in_grid) tables.push_back(t);
  }
  return cleared;
}

struct Region {
  std::vector<int> members;  // indices into the piece list
};

// Merged [start, end) intervals of the members along one axis, with the
// members' positions sorted.
std::vector<std::pair<int, int>> intervals(const std::vector<Piece> &pieces,
                                           const std::vector<int> &members, bool along_x) {
  std::vector<std::pair<int, int>> spans;
  spans.reserve(members.size());
  for (int m : members) {
    const Piece &p = pieces[m];
    spans.emplace_back(along_x ? p.x : p.y, along_x ? p.x1() : p.y1());
  }
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<int, int>> merged;
  for (const auto &s : spans) {
    if (!merged.empty() && s.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, s.second);
    else
      merged.push_back(s);
  }
  return merged;
}

// Splits the members at the given cut positions (a member goes to the part
// holding its start) along one axis.
std::vector<std::vector<int>> split_at(const std::vector<Piece> &pieces,
                                       const std::vector<int> &members,
                                       const std::vector<int> &cuts, bool along_x) {
  std::vector<std::vector<int>> parts(cuts.size() + 1);
  for (int m : members) {
    const int at = along_x ? pieces[m].x : pieces[m].y;
    const size_t k = std::upper_bound(cuts.begin(), cuts.end(), at) - cuts.begin();
    parts[k].push_back(m);
  }
  return parts;
}

// Where the members part into columns: the starts of the columns after the
// first, left to right; none when they do not. A table's cells are read row
// by row: no column cut goes through a ruled grid (`tables`) that holds
// members.
std::vector<int> clear_column_cuts(const std::vector<Piece> &pieces, const std::vector<int> &members, double height,
                                   const std::vector<orec_rect_t> &tables, bool columns_only) {
  auto through_table = [&](int x) {
    for (const orec_rect_t &t : tables) {
      if (x <= t.x || x >= t.x + t.width) continue;
      for (int m : members) {
        const Piece &p = pieces[m];
        const double cx = p.x + p.w / 2.0;
        if (cx > t.x && cx < t.x + t.width && p.cy() > t.y && p.cy() < t.y + t.height) return true;
      }
    }
    return false;
  };
  const auto rows = intervals(pieces, members, false);
  const auto cols = intervals(pieces, members, true);
  // A gutter between columns of several lines each is at least kGutter
  // typical heights wide; any other gap (inside a line, or beside the end of
  // a paragraph's short last line) must be kWideGap wide to split.
  // Beside the typical height, the tallest row is a measure of a line (the
  // typical height misleads on broken strokes).
  int tallest_row = 0;
  for (const auto &row : rows) tallest_row = std::max(tallest_row, row.second - row.first);
  const double wide_gap = std::max(kWideGap * height, kWideRowGap * tallest_row);
  // A gap that a line's characters, side by side across it, are at least
  // this many times taller than is a word space of large text (a title
  // across the columns), not a gutter.
  auto word_space = [&](int left_end, int right_start, int gap) {
    for (int a : members) {
      const Piece &l = pieces[a];
      if (l.x1() != left_end) continue;
      for (int b : members) {
        const Piece &r = pieces[b];
        if (r.x != right_start) continue;
        const int overlap = std::min(l.y1(), r.y1()) - std::max(l.y, r.y);
        if (overlap * 2 >= std::min(l.h, r.h) && gap < kWordSpaceHeights * std::max(l.h, r.h)) return true;
      }
    }
    return false;
  };
  std::vector<int> cuts;
  for (size_t i = 1; i < cols.size(); ++i) {
    const int gap = cols[i].first - cols[i - 1].second;
    if (gap < kGutter * height || word_space(cols[i - 1].second, cols[i].first, gap)) continue;
    bool split = gap >= wide_gap && !columns_only;
    if (!split) {
      std::vector<int> left, right;
      for (int m : members) (pieces[m].x < cols[i].first ? left : right).push_back(m);
      // Columns of several lines each: rows on both sides, spanning more
      // than a line (not the broken pieces or specks of one line).
      auto column_like = [&](const std::vector<int> &side) {
        const auto r = intervals(pieces, side, false);
        int tallest = 0;
        for (const auto &row : r) tallest = std::max(tallest, row.second - row.first);
        const int extent = r.empty() ? 0 : r.back().second - r.front().first;
        return r.size() > 1 && extent >= kColumnHeights * height && extent >= 1.5 * tallest;
      };
      split = column_like(left) && column_like(right);
    }
    if (split && !through_table(cols[i].first)) cuts.push_back(cols[i].first);
  }
  return cuts;
}

// The column cuts of the members; where white space parts none, those it
// parts with one row of body text left out (a line run on across the
// gutter), cut into columns of several lines on both sides; `bridge` gets
// that row's extent.
std::vector<int> column_cuts(const std::vector<Piece> &pieces, const std::vector<int> &members, double height,
                             const std::vector<orec_rect_t> &tables, std::pair<int, int> *bridge = nullptr) {
  std::vector<int> cuts = clear_column_cuts(pieces, members, height, tables, false);
  if (!cuts.empty()) return cuts;
  const auto rows = intervals(pieces, members, false);
  if (rows.size() < kBridgedRows) return cuts;
  std::vector<int> others;
  // A row of body text between others: a title or a page number above or
  // below columns is cut off them by white space first.
  for (size_t r = 1; r + 1 < rows.size(); ++r) {
    const auto &row = rows[r];
    if (row.second - row.first > 2 * height) continue;
    others.clear();
    for (int m : members)
      if (pieces[m].y < row.first || pieces[m].y >= row.second) others.push_back(m);
    cuts = clear_column_cuts(pieces, others, height, tables, true);
    if (!cuts.empty()) {
      if (bridge) *bridge = row;
      return cuts;
    }
  }
  return cuts;
}

// Whether two parts stacked one above the other part into the same columns
// (as many, each starting within a typical height of the other's).
bool same_columns(const std::vector<int> &a, const std::vector<int> &b, double height) {
  if (a.empty() || a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::abs(a[i] - b[i]) > height) return false;
  return true;
}

// The pieces of a row that bridged the gutter went with the column each
// starts in: those following the one before them closer than a gutter
// (the words of the line run on) go with that one's column instead.
void keep_runs_together(const std::vector<Piece> &pieces, std::pair<int, int> row, double height,
                        std::vector<std::vector<int>> &parts) {
  std::vector<std::pair<int, size_t>> in_row;  // member, part
  for (size_t k = 0; k < parts.size(); ++k)
    for (int m : parts[k])
      if (pieces[m].y >= row.first && pieces[m].y < row.second) in_row.emplace_back(m, k);
  std::sort(in_row.begin(), in_row.end(), [&](const auto &a, const auto &b) { return pieces[a.first].x < pieces[b.first].x; });
  std::vector<std::pair<int, size_t>> moves;
  size_t column = in_row.empty() ? 0 : in_row.front().second;
  int reach = in_row.empty() ? 0 : pieces[in_row.front().first].x1();
  for (const auto &[m, k] : in_row) {
    if (pieces[m].x - reach >= kGutter * height) column = k;
    if (k != column) moves.emplace_back(m, column);
    reach = std::max(reach, pieces[m].x1());
  }
  for (const auto &[m, to] : moves) {
    for (auto &part : parts) part.erase(std::remove(part.begin(), part.end(), m), part.end());
    parts[to].push_back(m);
  }
}

// Recursive cuts along white space: columns first, then paragraphs.
void cut_blocks(const std::vector<Piece> &pieces, const std::vector<int> &members, double height,
                const std::vector<orec_rect_t> &tables, std::vector<std::vector<int>> &blocks) {
  if (members.empty()) return;
  std::pair<int, int> bridge{0, 0};
  std::vector<int> cuts = column_cuts(pieces, members, height, tables, &bridge);
  if (!cuts.empty()) {
    std::vector<std::vector<int>> parts = split_at(pieces, members, cuts, true);
    if (bridge.second > bridge.first) keep_runs_together(pieces, bridge, height, parts);
    for (const auto &part : parts) cut_blocks(pieces, part, height, tables, blocks);
    return;
  }
  const auto rows = intervals(pieces, members, false);
  if (rows.size() > 1) {
    std::vector<int> gaps;
    for (size_t i = 1; i < rows.size(); ++i) gaps.push_back(rows[i].first - rows[i - 1].second);
    std::vector<int> sorted = gaps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    // Characters of many pieces (brush strokes, radicals) measure small:
    // half the usual row's height stands in where that is more.
    std::vector<int> row_heights;
    for (const auto &row : rows) row_heights.push_back(row.second - row.first);
    std::nth_element(row_heights.begin(), row_heights.begin() + row_heights.size() / 2, row_heights.end());
    const double line = std::max(height, kRowShare * row_heights[row_heights.size() / 2]);
    const double line_gap = std::min<double>(sorted[sorted.size() / 2], 0.8 * line);
    const double block_gap = std::max(line_gap + 0.8 * line, 1.0 * line);
    for (size_t i = 0; i < gaps.size(); ++i)
      if (gaps[i] > block_gap) cuts.push_back(rows[i + 1].first);
    if (!cuts.empty()) {
      // Paragraph gaps of neighbouring columns that happen to line up cut
      // across both (a title above them keeps the columns from being cut
      // first): stacked parts in the same columns are one region again,
      // cut into its columns before its paragraphs.
      std::vector<std::vector<int>> parts;
      std::vector<int> part_cuts;
      for (auto &part : split_at(pieces, members, cuts, false)) {
        if (part.empty()) continue;
        std::vector<int> c = column_cuts(pieces, part, height, tables);
        if (!parts.empty() && same_columns(part_cuts, c, height)) {
          parts.back().insert(parts.back().end(), part.begin(), part.end());
        } else {
          parts.push_back(std::move(part));
          part_cuts = std::move(c);
        }
      }
      // All one region again: its columns could not be cut, its paragraphs are.
      if (parts.size() == 1) parts = split_at(pieces, members, cuts, false);
      for (const auto &part : parts) cut_blocks(pieces, part, height, tables, blocks);
      return;
    }
  }
  blocks.push_back(members);
}

// Lines of one block: bands of rows covered by the middle halves of its
// pieces, top to bottom; each piece joins the band holding its centre.
std::vector<std::vector<int>> lines_of_block(const std::vector<Piece> &pieces,
                                             const std::vector<int> &members) {
  // A block of one row is one line, however its pieces lie within it.
  if (intervals(pieces, members, false).size() == 1) return {members};
  int top = INT32_MAX, bottom = 0;
  for (int m : members) {
    top = std::min(top, pieces[m].y);
    bottom = std::max(bottom, pieces[m].y1());
  }
  std::vector<int> cover(static_cast<size_t>(bottom - top) + 1, 0);
  for (int m : members) {
    const Piece &p = pieces[m];
    const int a = p.y + p.h / 4, b = std::max(a + 1, p.y1() - p.h / 4);
    for (int y = a; y < b; ++y) ++cover[static_cast<size_t>(y - top)];
  }
  std::vector<int> band_of(cover.size(), -1);
  int bands = 0;
  for (size_t y = 0; y < cover.size(); ++y) {
    if (cover[y] == 0) continue;
    if (y == 0 || cover[y - 1] == 0) ++bands;
    band_of[y] = bands - 1;
  }
  std::vector<std::vector<int>> lines(static_cast<size_t>(bands));
  for (int m : members) {
    const Piece &p = pieces[m];
    int y = static_cast<int>(p.cy()) - top;
    y = std::clamp(y, 0, static_cast<int>(cover.size()) - 1);
    // The centre lies inside the piece's own middle half, so it has a band.
    int b = band_of[static_cast<size_t>(y)];
    if (b < 0) b = band_of[static_cast<size_t>(p.y + p.h / 4 - top)];
    if (b >= 0) lines[static_cast<size_t>(b)].push_back(m);
  }
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const std::vector<int> &l) { return l.empty(); }),
              lines.end());
  return lines;
}

struct LineBox {
  int x0, y0, x1, y1;
  int block;
  std::vector<int> members;
};

LineBox box_of(const std::vector<Piece> &pieces, std::vector<int> members, int block) {
  LineBox b{INT32_MAX, INT32_MAX, 0, 0, block, std::move(members)};
  for (int m : b.members) {
    b.x0 = std::min(b.x0, pieces[m].x);
    b.y0 = std::min(b.y0, pieces[m].y);
    b.x1 = std::max(b.x1, pieces[m].x1());
    b.y1 = std::max(b.y1, pieces[m].y1());
  }
  return b;
}

// A small piece joins the line it is closest to, when it lies within the
// line's reach (half a line height above or below, a typical height beyond
// either end); otherwise it is a speck.
void attach_small(const std::vector<Piece> &pieces, const std::vector<int> &small, double height,
                  std::vector<LineBox> &lines) {
  for (int m : small) {
    const Piece &p = pieces[m];
    int best = -1;
    double best_distance = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const LineBox &l = lines[i];
      const double reach = 0.5 * (l.y1 - l.y0);
      if (p.x1() < l.x0 - height || p.x > l.x1 + height) continue;
      const double dy = p.cy() < l.y0 ? l.y0 - p.cy() : p.cy() > l.y1 ? p.cy() - l.y1 : 0;
      if (dy > reach) continue;
      const double dx = p.x1() < l.x0 ? l.x0 - p.x1() : p.x > l.x1 ? p.x - l.x1 : 0;
      const double distance = dy + dx;
      if (best < 0 || distance < best_distance) {
        best = static_cast<int>(i);
        best_distance = distance;
      }
    }
    if (best >= 0) lines[static_cast<size_t>(best)].members.push_back(m);
  }
}

}  // namespace

namespace {

// Pages at least this large on their shorter side are searched on reduced
// copies by the library; smaller ones (text lines, pages of a few lines) by
// the projection below, at full size.
constexpr int kProjectionSkewBelow = 400;
// The search narrows the angle down to this.
constexpr double kSkewPrecision = 0.01;
// A best measure below this comes from specks or a few marks, not lines:
// those give some hundreds, a short line of small text some thousands.
constexpr double kLeastLineScore = 2000;

// The skew search's measure on a small image: the sum of squared
// differences between the ink counts of neighbouring rows of the image
// sheared vertically by the angle, which peaks where lines lie level. It is
// taken from the ink counts of byte columns, each shifted whole, rather than
// from a sheared copy: a few thousand additions per angle instead of a pass
// over the image.
class ShearProjection {
 public:
  // Angles up to `max_degrees` either way.
  ShearProjection(const Bitmap &page, double max_degrees) : columns_(page.bytes_per_row) {
    for (int y = 0; y < page.height; ++y) {
      const uint8_t *row = page.bits.data() + static_cast<size_t>(y) * page.bytes_per_row;
      for (int c = 0; c < page.bytes_per_row; ++c)
        if (row[c]) ink_.push_back(Ink{c, y, std::popcount(row[c])});
    }
    margin_ = static_cast<int>(std::ceil(8 * columns_ * std::tan(max_degrees * kPi / 180))) + 2;
    rows_.resize(static_cast<size_t>(page.height) + 2 * static_cast<size_t>(margin_) + 1);
    shift_.resize(static_cast<size_t>(columns_));
  }
  bool empty() const { return ink_.empty(); }

  // The measure with the image sheared by `degrees` (lines rising to the
  // right by that angle come out level).
  double score(double degrees) {
    const double t = std::tan(degrees * kPi / 180);
    for (int c = 0; c < columns_; ++c)
      shift_[static_cast<size_t>(c)] = margin_ + static_cast<int>(std::lround((8 * c + 3.5) * t));
    std::fill(rows_.begin(), rows_.end(), 0);
    for (const Ink &i : ink_) rows_[static_cast<size_t>(i.y + shift_[static_cast<size_t>(i.column)])] += i.count;
    int64_t sum = 0;
    for (size_t y = 1; y < rows_.size(); ++y) {
      const int64_t d = rows_[y] - rows_[y - 1];
      sum += d * d;
    }
    return static_cast<double>(sum);
  }

 private:
  struct Ink {
    int column, y, count;
  };
  int columns_, margin_ = 0;
  std::vector<Ink> ink_;
  std::vector<int> rows_, shift_;
};

// Sweeps in whole degrees, then in quarters around the best, then halving
// steps; among equal measures the angle nearer level wins. The confidence
// is the best measure over the whole-degree sweep's least, 0 when the best
// lies at either end of the sweep (the skew may lie beyond it) or the
// measure is too low to tell.
void projection_skew(const Bitmap &page, double max_degrees, double &angle, double &confidence) {
  angle = confidence = 0;
  const int steps = std::max(1, static_cast<int>(std::floor(std::min(max_degrees, 49.0))));
  // The finer steps reach up to a degree beyond the sweep.
  ShearProjection projection(page, steps + 1);
  if (projection.empty()) return;
  double best = projection.score(0), least = best;
  int best_step = 0;
  for (int k = 1; k <= steps; ++k)
    for (int step : {-k, k}) {
      const double s = projection.score(step);
      if (s > best) {
        best = s;
        best_step = step;
      }
      least = std::min(least, s);
    }
  if (std::abs(best_step) == steps || least <= 0) return;
  angle = best_step;
  const double centre = angle;
  for (double offset : {0.25, 0.5, 0.75})
    for (double a : {centre - offset, centre + offset}) {
      const double s = projection.score(a);
      if (s > best) {
        best = s;
        angle = a;
      }
    }
  for (double delta = 0.125; delta >= kSkewPrecision; delta /= 2) {
    const double left = projection.score(angle - delta), right = projection.score(angle + delta);
    if (left > best && left >= right) {
      best = left;
      angle -= delta;
    } else if (right > best) {
      best = right;
      angle += delta;
    }
  }
  if (best >= kLeastLineScore) confidence = best / least;
}

// The skew of `page`, whose library copy is `pix` (made here when null and
// needed).
double find_skew(const Bitmap &page, Pix *pix, double max_degrees) {
  if (page.empty()) return 0;
  const int side = std::min(page.width, page.height);
  double angle = 0, confidence = 0;
  if (side < kProjectionSkewBelow) {
    projection_skew(page, max_degrees, angle, confidence);
  } else {
    PixPtr own;
    if (!pix) {
      own = to_pix(page);
      pix = own.get();
    }
    // Reduced copies speed the search on large pages.
    const int sweep_reduction = side >= 1600 ? 4 : 2;
    const int search_reduction = 2;
    l_float32 a = 0, c = 0;
    if (pixFindSkewSweepAndSearch(pix, &a, &c, sweep_reduction, search_reduction,
                                  static_cast<l_float32>(max_degrees), 1.0f,
                                  static_cast<l_float32>(kSkewPrecision)) == 0) {
      angle = a;
      confidence = c;
    }
    // Reduced, a few lines of small text may not tell: measured at full size.
    if (confidence < kMinSkewConfidence) projection_skew(page, max_degrees, angle, confidence);
  }
  if (confidence < kMinSkewConfidence || std::fabs(angle) < kMinSkewDegrees) return 0;
  return angle;
}

// The page turned by `degrees` counter-clockwise on a canvas holding all of
// it: by sampling (1-bit pages) or by area mapping (grey and colour).
PixPtr rotated_pix(Pix *pix, int width, int height, double degrees, int how = L_ROTATE_SAMPLING) {
  const double r = degrees * kPi / 180;
  const int w = static_cast<int>(std::ceil(width * std::fabs(std::cos(r)) +
                                           height * std::fabs(std::sin(r))));
  const int h = static_cast<int>(std::ceil(width * std::fabs(std::sin(r)) +
                                           height * std::fabs(std::cos(r))));
  // The library turns clockwise for positive angles.
  return checked_pix(pixRotate(pix, static_cast<l_float32>(-r), how, L_BRING_IN_WHITE, w, h),
                     "laying out the page");
}

// A third or more of an outermost row or column of the grey page darker
// than this: a scanner's border may lie there.
constexpr int kBorderLevel = 100;

// A grey or colour page as 8-bit grey.
PixPtr grey_of(const Image &image) {
  return checked_pix(image.depth() == 32 ? pixConvertRGBToLuminance(image.pix.get()) : pixClone(image.pix.get()),
                     "thresholding the image");
}

bool dark_edge(Pix *grey) {
  const int w = pixGetWidth(grey), h = pixGetHeight(grey);
  int top = 0, bottom = 0, left = 0, right = 0;
  l_uint32 v = 0;
  for (int x = 0; x < w; ++x) {
    top += pixGetPixel(grey, x, 0, &v) == 0 && v < kBorderLevel;
    bottom += pixGetPixel(grey, x, h - 1, &v) == 0 && v < kBorderLevel;
  }
  for (int y = 0; y < h; ++y) {
    left += pixGetPixel(grey, 0, y, &v) == 0 && v < kBorderLevel;
    right += pixGetPixel(grey, w - 1, y, &v) == 0 && v < kBorderLevel;
  }
  return 3 * std::max(top, bottom) >= w || 3 * std::max(left, right) >= h;
}

// The mask of the scanner border in a page's grey levels: dark ink that touches
// the edge and spans a third of the page's side, widened by a few pixels
// for its blurred rim; null when there is none, or when it covers 40% of
// the page or more.
PixPtr edge_border(Pix *grey) {
  if (!dark_edge(grey)) return nullptr;
  PixPtr dark = checked_pix(pixThresholdToBinary(grey, kBorderLevel), "thresholding the image");
  const int w = pixGetWidth(dark.get()), h = pixGetHeight(dark.get());
  auto [boxa, pixa] = components_of(dark.get(), "thresholding the image");
  PixPtr mask = checked_pix(pixCreate(w, h, 1), "thresholding the image");
  bool any = false;
  for (const Piece &p : pieces_of(boxa.get())) {
    const bool edge = p.x == 0 || p.y == 0 || p.x1() == w || p.y1() == h;
    if (!edge || (3 * p.w < w && 3 * p.h < h)) continue;
    PixPtr comp(pixaGetPix(pixa.get(), p.index, L_CLONE));
    pixRasterop(mask.get(), p.x, p.y, p.w, p.h, PIX_SRC | PIX_DST, comp.get(), 0, 0);
    any = true;
  }
  // Dark over most of the page, it is a dark page, perhaps of light text.
  l_int32 area = 0;
  if (!any || pixCountPixels(mask.get(), &area, nullptr) != 0 || area * 5 > int64_t{w} * h * 2) return nullptr;
  return checked_pix(pixDilateBrick(nullptr, mask.get(), 5, 5), "thresholding the image");
}

// `grey` with the pixels of `mask` (the scanner border) made paper: each
// run of them along a row takes the level of the paper beside it (the
// median of a few pixels), blended across when paper lies on both sides;
// rows masked whole take the nearest filled row's levels. Plain white
// would stand out of a dim or unevenly lit page, and a local threshold
// would make the paper along the border ink.
PixPtr paper_border(Pix *grey, Pix *mask) {
  PixPtr out = checked_pix(pixCopy(nullptr, grey), "thresholding the image");
  const int w = pixGetWidth(out.get()), h = pixGetHeight(out.get());
  const int wpl = pixGetWpl(out.get()), mask_wpl = pixGetWpl(mask);
  l_uint32 *data = pixGetData(out.get());
  const l_uint32 *mask_data = pixGetData(mask);
  constexpr int kBeside = 7;
  const auto paper_beside = [&](const l_uint32 *row, const l_uint32 *mask_row, int from, int step) {
    int levels[kBeside];
    int n = 0;
    for (int x = from; x >= 0 && x < w && n < kBeside && !GET_DATA_BIT(mask_row, x); x += step)
      levels[n++] = static_cast<int>(GET_DATA_BYTE(row, x));
    std::nth_element(levels, levels + n / 2, levels + n);
    return levels[n / 2];
  };
  std::vector<char> filled(static_cast<size_t>(h), 0);
  for (int y = 0; y < h; ++y) {
    l_uint32 *row = data + static_cast<ptrdiff_t>(y) * wpl;
    const l_uint32 *mask_row = mask_data + static_cast<ptrdiff_t>(y) * mask_wpl;
    bool whole = false;
    for (int x = 0; x < w;) {
      if (!GET_DATA_BIT(mask_row, x)) {
        ++x;
        continue;
      }
      int end = x;
      while (end < w && GET_DATA_BIT(mask_row, end)) ++end;
      if (x == 0 && end == w) {
        whole = true;
        break;
      }
      const int left = x > 0 ? paper_beside(row, mask_row, x - 1, -1) : -1;
      const int right = end < w ? paper_beside(row, mask_row, end, 1) : -1;
      for (int i = x; i < end; ++i) {
        const int level = left < 0    ? right
                          : right < 0 ? left
                                      : left + (right - left) * (i - x + 1) / (end - x + 1);
        SET_DATA_BYTE(row, i, level);
      }
      x = end;
    }
    filled[static_cast<size_t>(y)] = !whole;
  }
  // Rows masked whole (a border along the top or bottom).
  for (int pass = 0; pass < 2; ++pass) {
    const int step = pass == 0 ? 1 : -1;
    int source = -1;
    for (int y = pass == 0 ? 0 : h - 1; y >= 0 && y < h; y += step) {
      if (filled[static_cast<size_t>(y)]) {
        source = y;
        continue;
      }
      if (source < 0) continue;
      std::copy_n(data + static_cast<ptrdiff_t>(source) * wpl, wpl, data + static_cast<ptrdiff_t>(y) * wpl);
      filled[static_cast<size_t>(y)] = 1;
    }
  }
  return out;
}

// Dark bars of a grey page (a banner, a heading's band), which a local
// threshold hollows: boxes, in the image's pixels, of regions of an
// eighth-size copy darker than kBorderLevel, at least kBarCells wide and 3
// high, off the page's edge.
constexpr int kBarCells = 8;

std::vector<orec_rect_t> dark_bars_of(Pix *grey) {
  std::vector<orec_rect_t> out;
  PixPtr small = checked_pix(pixScaleAreaMap(grey, 0.125f, 0.125f), "thresholding the image");
  PixPtr dark = checked_pix(pixThresholdToBinary(small.get(), kBorderLevel), "thresholding the image");
  const int w = pixGetWidth(dark.get()), h = pixGetHeight(dark.get());
  auto [boxa, pixa] = components_of(dark.get(), "thresholding the image");
  for (const Piece &p : pieces_of(boxa.get())) {
    if (p.w < kBarCells || p.h < 3 || p.x == 0 || p.y == 0 || p.x1() == w || p.y1() == h) continue;
    PixPtr comp(pixaGetPix(pixa.get(), p.index, L_CLONE));
    l_int32 n = 0;
    // Half dark at least: the light letters lighten the cells they cross.
    if (!comp || pixCountPixels(comp.get(), &n, nullptr) != 0 || 2 * n < p.w * p.h) continue;
    // A cell beyond, for the bar's rim.
    out.push_back(orec_rect_t{8 * (p.x - 1), 8 * (p.y - 1), 8 * (p.w + 2), 8 * (p.h + 2)});
  }
  return out;
}

// The bars of `grey` thresholded each on its own (Otsu on the bar's
// levels: the bar ink, its light letters paper) into `bits`, whose pixels
// are `scale` of the image's.
void threshold_bars(Pix *grey, const std::vector<orec_rect_t> &bars, int scale, Bitmap &bits) {
  PixPtr page = to_pix(bits);
  for (const orec_rect_t &r : bars) {
    Box *box = boxCreate(r.x, r.y, r.width, r.height);
    if (!box) throw Error("out of memory thresholding the image");
    Box *clipped = nullptr;
    Pix *raw = pixClipRectangle(grey, box, &clipped);
    boxDestroy(&box);
    PixPtr crop = checked_pix(raw, "thresholding the image");
    l_int32 x = 0, y = 0, cw = 0, ch = 0;
    boxGetGeometry(clipped, &x, &y, &cw, &ch);
    boxDestroy(&clipped);
    Numa *histogram = pixGetGrayHistogram(crop.get(), 1);
    if (!histogram) throw Error("out of memory thresholding the image");
    l_int32 split = 0;
    const l_ok failed = numaSplitDistribution(histogram, 0.0f, &split, nullptr, nullptr, nullptr, nullptr, nullptr);
    numaDestroy(&histogram);
    if (failed) continue;
    PixPtr ink = checked_pix(pixThresholdToBinary(crop.get(), split + 1), "thresholding the image");
    if (scale > 1) ink = checked_pix(pixExpandReplicate(ink.get(), scale), "thresholding the image");
    pixRasterop(page.get(), x * scale, y * scale, cw * scale, ch * scale, PIX_SRC, ink.get(), 0, 0);
  }
  bits = to_bitmap(page.get());
}

}  // namespace

double estimate_skew(const Bitmap &page, double max_degrees) {
  return find_skew(page, nullptr, max_degrees);
}

Bitmap rotate_page(const Bitmap &page, double degrees) {
  if (degrees == 0 || page.empty()) return page;
  PixPtr pix = to_pix(page);
  return to_bitmap(rotated_pix(pix.get(), page.width, page.height, degrees).get());
}

orec_rect_t page_box(const PageLayout &layout, const orec_rect_t &box) {
  const int s = std::max(1, layout.scale);
  if (s == 1) return box;
  const int x0 = box.x / s, y0 = box.y / s;
  const int x1 = (box.x + box.width + s - 1) / s, y1 = (box.y + box.height + s - 1) / s;
  return orec_rect_t{x0, y0, x1 - x0, y1 - y0};
}

void to_page_scale(const PageLayout &layout, ReadLine &line) {
  if (layout.scale <= 1) return;
  line.box = page_box(layout, line.box);
  for (ReadWord &w : line.words) {
    w.box = page_box(layout, w.box);
    for (ReadChar &c : w.chars) c.box = page_box(layout, c.box);
  }
}

orec_rect_t input_box(const PageLayout &layout, const orec_rect_t &box) {
  if (layout.skew_degrees == 0 || layout.binary.empty()) return box;
  // The deskewed page is the input turned clockwise by the skew about the
  // centres of both: turn the corners back.
  const double r = layout.skew_degrees * kPi / 180, c = std::cos(r), s = std::sin(r);
  const double scale = std::max(1, layout.scale);
  const double cx = layout.binary.width / scale / 2.0, cy = layout.binary.height / scale / 2.0;
  double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
  for (int corner = 0; corner < 4; ++corner) {
    const double dx = (corner & 1 ? box.x + box.width : box.x) - cx;
    const double dy = (corner & 2 ? box.y + box.height : box.y) - cy;
    const double x = dx * c + dy * s + layout.width / 2.0;
    const double y = -dx * s + dy * c + layout.height / 2.0;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  const int left = std::clamp(static_cast<int>(std::floor(x0)), 0, layout.width);
  const int top = std::clamp(static_cast<int>(std::floor(y0)), 0, layout.height);
  const int right = std::clamp(static_cast<int>(std::ceil(x1)), 0, layout.width);
  const int bottom = std::clamp(static_cast<int>(std::ceil(y1)), 0, layout.height);
  return orec_rect_t{left, top, right - left, bottom - top};
}

PageLayout find_layout(const Bitmap &page_in, const LayoutOptions &options) {
  quiet_imaging_library();
  PageLayout layout;
  layout.scale = std::max(1, options.scale);
  layout.width = page_in.width / layout.scale;
  layout.height = page_in.height / layout.scale;
  if (page_in.empty()) {
    layout.empty_reason = "no ink";
    return layout;
  }
  // One library copy serves the skew search, the turn and the layout.
  PixPtr page = to_pix(page_in);
  if (options.deskew) layout.skew_degrees = find_skew(page_in, page.get(), options.max_skew_degrees);
  if (layout.skew_degrees != 0) {
    // Turning back by the skew levels the lines.
    page = rotated_pix(page.get(), page_in.width, page_in.height, -layout.skew_degrees);
    layout.binary = to_bitmap(page.get());
  } else {
    layout.binary = page_in;
  }
  const int scale = std::max(1, options.scale);
  BoxaPtr boxa;
  PixaPtr pixa;
  const auto find_components = [&] {
    Components found = components_of(page.get(), "laying out the page");
    boxa = std::move(found.boxa);
    pixa = std::move(found.pixa);
  };
  find_components();
  std::vector<orec_rect_t> tables;
  {
    const double height = typical_height(pieces_of(boxa.get()), scale);
    // Most pages have no rules: the components found stand.
    if (height > 0 && remove_rules(page.get(), std::max(40 * scale, static_cast<int>(5 * height)),
                                   std::max(3, static_cast<int>(0.4 * height)), height, tables))
      find_components();
  }
  std::vector<Piece> components = pieces_of(boxa.get());
  if (components.empty()) {
    layout.empty_reason = "no ink";
    return layout;
  }
  // The typical height of a character, from the components, and from the
  // clusters where strokes are broken into small pieces.
  const double component_height = typical_height(components, scale);
  const int gap = std::max(2, static_cast<int>(std::lround(kClusterGap * component_height)));
  std::vector<Piece> pieces =
      cluster(components, gap, std::max(4.0, 0.5 * component_height),
              std::max<double>(kPictureSide * scale, kPictureHeights * component_height),
              std::max<double>(kPictureSide * scale, kStripHeights * component_height));
  const double measured = std::max(component_height, kClusterHeight * typical_height(pieces, scale));
  // Text of 12 pixels has pieces at least this tall; broken strokes measure
  // less and would make specks count as letters.
  double height = measured > 0 ? std::max(measured, kLeastHeight * scale) : 0;
  if (height <= 0) {
    layout.empty_reason = "only specks, rules or pictures";
    return layout;
  }
  layout.text_height = height;

  // Share of a cluster's box that is ink.
  auto density = [&](const Piece &p) {
    int64_t ink = 0;
    for (int part : p.parts) {
      PixPtr comp(pixaGetPix(pixa.get(), part, L_CLONE));
      l_int32 n = 0;
      if (comp) pixCountPixels(comp.get(), &n, nullptr);
      ink += n;
    }
    return static_cast<double>(ink) / (static_cast<double>(p.w) * p.h);
  };
  // Pictures, and everything inside them.
  const double picture_side = std::max<double>(kPictureSide * scale, kPictureHeights * height);
  std::vector<Piece> pictures;  // those whose box holds their detail
  std::vector<char> is_picture(pieces.size(), 0);
  std::vector<Piece> dark_bars;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece &p = pieces[i];
    const bool tall = p.h > picture_side;
    // A wide, dense region lower than a picture is a dark bar or image;
    // large heading letters are wide too but far less dense.
    const bool wide = p.w > 8 * height && p.w > kPictureSide * scale && p.h > 2.5 * height;
    // One piece of ink far longer than any word is no text either, however
    // low or sparse: a scanner's border along a side or two.
    const bool strip = p.parts.size() == 1 && p.w > kStripHeights * height && p.w > kPictureSide * scale;
    if (!tall && !wide && !strip) continue;
    const double d = density(p);
    if (!tall && !strip && d < kPictureDensity) continue;
    is_picture[i] = 1;
    if (!tall && d >= kDarkBar) dark_bars.push_back(p);
    // A sparse one (a scanner's border along two or three sides, a frame)
    // has text inside its box: only its own ink goes.
    if (d >= kSparsePicture) pictures.push_back(p);
  }
  // A piece mostly within a picture's box (a little widened, for the
  // corners and edges that light detail cuts off the picture) is part of it.
  const int margin = std::max(2, static_cast<int>(0.25 * height));
  auto inside_picture = [&](const Piece &p) {
    for (const Piece &q : pictures) {
      const int ox = std::min(p.x1(), q.x1() + margin) - std::max(p.x, q.x - margin);
      const int oy = std::min(p.y1(), q.y1() + margin) - std::max(p.y, q.y - margin);
      if (ox > 0 && oy > 0 && 2 * static_cast<int64_t>(ox) * oy >= static_cast<int64_t>(p.w) * p.h)
        return true;
    }
    return false;
  };
  // A blob of ink that a square of `share` of its smaller side fits inside
  // is no character (a picture's detached detail, a blot): letters are
  // strokes, the heaviest a third as wide as they are high.
  auto solid = [&](const Piece &p, double share) {
    if (density(p) < kSolidBlob) return false;
    const int side = std::max(3, static_cast<int>(share * std::min(p.w, p.h))) | 1;
    for (int part : p.parts) {
      PixPtr comp(pixaGetPix(pixa.get(), part, L_CLONE));
      if (!comp) continue;
      // Paper around it: the library erodes as if ink lay beyond the edges.
      PixPtr padded = checked_pix(pixAddBorder(comp.get(), side, 0), "laying out the page");
      PixPtr core = checked_pix(pixErodeBrick(nullptr, padded.get(), side, side), "laying out the page");
      l_int32 empty = 1;
      pixZero(core.get(), &empty);
      if (!empty) return true;
    }
    return false;
  };
  // Beside a picture, within two text heights of its box.
  auto near_picture = [&](const Piece &p) {
    const int reach = static_cast<int>(2 * height);
    for (const Piece &q : pictures)
      if (p.x < q.x1() + reach && p.x1() > q.x - reach && p.y < q.y1() + reach && p.y1() > q.y - reach) return true;
    return false;
  };
  // Blots anywhere twice the text's height; a picture's crumbs beside it
  // from three quarters of the text's height (dots and periods are smaller),
  // if a square of most of their side fits.
  auto blot = [&](const Piece &p) {
    const int side = std::min(p.w, p.h);
    return (side >= 2 * height && solid(p, 0.5)) || (side >= 0.75 * height && near_picture(p) && solid(p, 0.6));
  };
  if (!pictures.empty()) {
    // A dot screen's many dots made the text look smaller than it is (and
    // its paragraphs' gaps larger): measured again without the pictures.
    std::vector<Piece> text, text_components;
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (is_picture[i] || inside_picture(pieces[i])) continue;
      text.push_back(pieces[i]);
      for (int part : pieces[i].parts) text_components.push_back(components[static_cast<size_t>(part)]);
    }
    const double again = std::max(typical_height(text_components, scale), kClusterHeight * typical_height(text, scale));
    height = std::max(height, again);
    layout.text_height = height;
  }

  // Light text on a dark bar (a banner, a heading's band): the bar's
  // holes, as ink, join the page's pieces.
  const size_t page_pieces = pieces.size();
  for (const Piece &bar : dark_bars) {
    const size_t first = components.size();
    light_text_in(page.get(), bar, height, scale, pixa.get(), components);
    if (components.size() == first) continue;
    const std::vector<Piece> held(components.begin() + static_cast<std::ptrdiff_t>(first), components.end());
    for (Piece &c : cluster(held, gap, std::max(4.0, 0.5 * component_height), bar.h, bar.w)) pieces.push_back(std::move(c));
  }

  std::vector<int> large, small;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece &p = pieces[i];
    if (i < page_pieces && (is_picture[i] || inside_picture(p))) continue;
    if (blot(p)) continue;
    const bool significant = p.h >= 0.45 * height || p.w >= 0.9 * height;
    (significant && p.h >= 3 * scale ? large : small).push_back(static_cast<int>(i));
  }

  std::vector<std::vector<int>> blocks;
  if (options.single_line) {
    large.insert(large.end(), small.begin(), small.end());
    small.clear();
    if (!large.empty()) blocks.push_back(large);
  } else {
    cut_blocks(pieces, large, height, tables, blocks);
  }
  std::vector<LineBox> lines;
  for (size_t b = 0; b < blocks.size(); ++b)
    for (auto &members : options.single_line ? blocks : lines_of_block(pieces, blocks[b])) {
      // A band of low pieces only (commas, underscores, dashes below or
      // between the middles of a line's letters) is no line of its own.
      const bool low =
          !options.single_line && std::all_of(members.begin(), members.end(), [&](int m) {
            return pieces[static_cast<size_t>(m)].h < kLowBand * height;
          });
      if (low)
        small.insert(small.end(), members.begin(), members.end());
      else
        lines.push_back(box_of(pieces, std::move(members), static_cast<int>(b)));
    }
  attach_small(pieces, small, height, lines);

  for (LineBox &l : lines) {
    l = box_of(pieces, std::move(l.members), l.block);
    TextLine t;
    t.box = orec_rect_t{l.x0, l.y0, l.x1 - l.x0, l.y1 - l.y0};
    t.block = l.block;
    PixPtr crop = checked_pix(pixCreate(t.box.width, t.box.height, 1), "laying out the page");
    for (int m : l.members)
      for (int part : pieces[static_cast<size_t>(m)].parts) {
        const Piece &p = components[static_cast<size_t>(part)];
        PixPtr comp(pixaGetPix(pixa.get(), p.index, L_CLONE));
        pixRasterop(crop.get(), p.x - l.x0, p.y - l.y0, p.w, p.h, PIX_SRC | PIX_DST, comp.get(),
                    0, 0);
      }
    t.bits = to_bitmap(crop.get());
    layout.lines.push_back(std::move(t));
  }
  if (layout.lines.empty()) layout.empty_reason = "only specks, rules or pictures";
  return layout;
}

PageLayout analyze_page(const Image &image, const BinarizeOptions &binarize_options,
                        const LayoutOptions &layout_options) {
  BinarizeOptions options = binarize_options;
  if (options.upsample_below == 0)
    options.upsample_below = options.dense_script ? kUpsampleDenseTextBelow : kUpsampleTextBelow;
  // A scanner's dark border weighs in a grey page's threshold (and thins
  // its text, or sends it to a local threshold): it is made paper first.
  // A colour page is made grey once, for the border and the bars.
  const PixPtr grey = image.depth() > 1 ? grey_of(image) : nullptr;
  PixPtr border = grey && options.polarity != Polarity::light_on_dark ? edge_border(grey.get()) : nullptr;
  Image papered;
  if (border) {
    papered.pix = paper_border(grey.get(), border.get());
    papered.page = image.page;
  }
  Binarized b = binarize(border ? papered : image, options);
  // A local threshold hollows a dark bar, and its light letters go with it:
  // the bars are thresholded on their own.
  if (b.local && grey && !b.inverted) {
    const std::vector<orec_rect_t> bars = dark_bars_of(grey.get());
    if (!bars.empty()) threshold_bars(grey.get(), bars, b.scale, b.bits);
  }
  LayoutOptions layout_at_scale = layout_options;
  layout_at_scale.scale = b.scale;
  PageLayout layout = find_layout(b.bits, layout_at_scale);
  if (b.scale == 2 && image.depth() > 1 && layout.text_height > 0 && layout.text_height < kQuadrupleBelow &&
      !layout_options.single_line) {
    // Text this small (about 12 pixels) still blurs together at twice its
    // size: the image is doubled smoothly and thresholded at twice that.
    const Image &source = border ? papered : image;
    Image doubled;
    doubled.pix = checked_pix(source.depth() == 32 ? pixScaleColorLI(source.pix.get(), 2, 2)
                                                   : pixScaleGray2xLI(source.pix.get()),
                              "thresholding the image");
    doubled.page = image.page;
    BinarizeOptions twice = options;
    twice.upsample_below = kAlwaysDouble;
    const Binarized quadrupled = binarize(doubled, twice);
    if (quadrupled.scale == 2) {
      b = quadrupled;
      b.scale = 4;
      layout_at_scale.scale = 4;
      layout = find_layout(b.bits, layout_at_scale);
    }
  }
  if (image.depth() == 1 && std::fabs(layout.skew_degrees) >= kSmoothTurnDegrees && !b.inverted &&
      std::min(image.width(), image.height()) >= kProjectionSkewBelow) {
    // Turned by sampling, a 1-bit page's strokes come out jagged: it is
    // turned smoothly as grey and thresholded half way between ink and
    // paper. (Grey pages are left as they are: thresholded turned, with the
    // white corners brought in, they read worse; so do noisy 1-bit lines.)
    quiet_imaging_library();
    PixPtr grey = checked_pix(pixConvertTo8(image.pix.get(), 0), "laying out the page");
    Image turned;
    turned.pix = rotated_pix(grey.get(), image.width(), image.height(), -layout.skew_degrees, L_ROTATE_AREA_MAP);
    turned.page = image.page;
    BinarizeOptions level = options;
    level.threshold = 128;
    level.polarity = Polarity::dark_on_light;
    const Binarized again = binarize(turned, level);
    LayoutOptions as_level = layout_at_scale;
    as_level.deskew = false;
    as_level.scale = again.scale;
    const double skew = layout.skew_degrees;
    layout = find_layout(again.bits, as_level);
    layout.skew_degrees = skew;
  }
  layout.width = image.width();
  layout.height = image.height();
  layout.inverted = b.inverted;
  layout.threshold = b.threshold;
  if (b.uniform)
    layout.empty_reason = b.level < 64    ? "the image is all dark, without contrast"
                          : b.level > 192 ? "the image is blank"
                                          : "the image is one grey level, without contrast";
  return layout;
}

}  // namespace reading
