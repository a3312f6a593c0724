#include "pen_digits.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "degrade.h"
#include "pen_samples.h"

namespace builder {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A control point in the digit's unit box (x right, y down, both 0..1). The
// trajectory bends smoothly through plain points and turns sharply at corners.
struct Point {
  double x, y;
  bool corner = false;
};
using Stroke = std::vector<Point>;
using Shape = std::vector<Stroke>;

Point corner(double x, double y) { return Point{x, y, true}; }

// The forms of each digit, in the order the variant numbers count them.
std::vector<Shape> digit_forms(int digit) {
  switch (digit) {
    case 0:
      return {
          {{{0.55, 0.02}, {0.2, 0.14}, {0.04, 0.5}, {0.2, 0.88}, {0.5, 0.99}, {0.8, 0.86}, {0.96, 0.5}, {0.8, 0.12},
            {0.52, 0.02}}},
          // Ends that overshoot past the start.
          {{{0.7, 0.06}, {0.4, 0.02}, {0.12, 0.25}, {0.06, 0.6}, {0.3, 0.95}, {0.65, 0.96}, {0.92, 0.6}, {0.85, 0.2},
            {0.55, 0.0}, {0.35, 0.08}}},
      };
    case 1:
      return {
          {{{0.5, 0.0}, {0.5, 1.0}}},
          // A flag and no base.
          {{{0.15, 0.25}, corner(0.6, 0.0), {0.6, 1.0}}},
          // A flag and a base.
          {{{0.15, 0.25}, corner(0.58, 0.0), {0.58, 1.0}}, {{0.2, 1.0}, {0.95, 1.0}}},
          // A long flag from low down.
          {{{0.04, 0.44}, corner(0.62, 0.0), {0.6, 1.0}}},
      };
    case 2:
      return {
          {{{0.08, 0.25}, {0.3, 0.04}, {0.65, 0.02}, {0.9, 0.25}, {0.78, 0.52}, {0.38, 0.8}, corner(0.04, 1.0),
            {0.5, 0.98}, {0.96, 1.0}}},
          // A loop at the bottom left.
          {{{0.08, 0.25}, {0.3, 0.04}, {0.65, 0.02}, {0.9, 0.25}, {0.75, 0.5}, {0.4, 0.74}, {0.12, 0.98},
            {0.0, 0.82}, {0.2, 0.7}, {0.42, 0.88}, {0.64, 1.0}, {0.98, 0.96}}},
      };
    case 3:
      return {
          {{{0.08, 0.14}, {0.42, 0.0}, {0.82, 0.12}, {0.78, 0.36}, corner(0.38, 0.48), {0.85, 0.6}, {0.9, 0.82},
            {0.55, 1.0}, {0.06, 0.88}}},
          // A flat top.
          {{{0.06, 0.02}, corner(0.88, 0.02), corner(0.4, 0.42), {0.82, 0.56}, {0.92, 0.8}, {0.58, 1.0},
            {0.06, 0.88}}},
      };
    case 4:
      return {
          // Open: the slanted stroke stops short of the upright.
          {{{0.32, 0.0}, corner(0.06, 0.66), {0.96, 0.66}}, {{0.74, 0.22}, {0.72, 1.0}}},
          // Closed: the slanted stroke starts on the upright.
          {{{0.72, 0.0}, corner(0.04, 0.68), {0.96, 0.68}}, {{0.72, 0.0}, {0.72, 1.0}}},
          // Open at the top: an upright L, then the stem.
          {{{0.14, 0.0}, corner(0.1, 0.6), {0.96, 0.6}}, {{0.72, 0.06}, {0.72, 1.0}}},
      };
    case 5:
      return {
          // The bar drawn last, on its own.
          {{{0.22, 0.02}, corner(0.16, 0.46), {0.5, 0.36}, {0.86, 0.54}, {0.88, 0.82}, {0.52, 1.0}, {0.06, 0.88}},
           {{0.22, 0.02}, {0.9, 0.0}}},
          // One stroke from the bar's end.
          {{{0.9, 0.0}, corner(0.24, 0.02), corner(0.18, 0.46), {0.52, 0.38}, {0.88, 0.56}, {0.86, 0.84},
            {0.5, 1.0}, {0.06, 0.86}}},
      };
    case 6:
      return {
          {{{0.78, 0.02}, {0.4, 0.16}, {0.12, 0.52}, {0.14, 0.84}, {0.46, 1.0}, {0.84, 0.84}, {0.82, 0.58},
            {0.5, 0.48}, {0.16, 0.64}}},
          // A straight stem and a small loop.
          {{{0.8, 0.0}, {0.45, 0.3}, {0.18, 0.7}, {0.3, 0.98}, {0.7, 0.98}, {0.82, 0.74}, {0.55, 0.58},
            {0.22, 0.72}}},
      };
    case 7:
      return {
          {{{0.04, 0.02}, corner(0.96, 0.02), {0.62, 0.5}, {0.42, 1.0}}},
          // Crossed.
          {{{0.04, 0.02}, corner(0.96, 0.02), {0.62, 0.5}, {0.42, 1.0}}, {{0.3, 0.52}, {0.9, 0.48}}},
          // A hook at the start and a straight stem.
          {{{0.04, 0.16}, corner(0.06, 0.02), corner(0.94, 0.04), {0.3, 1.0}}},
          // A stem bowed to the left.
          {{{0.04, 0.04}, corner(0.96, 0.04), {0.62, 0.38}, {0.5, 0.7}, {0.46, 1.0}}},
      };
    case 8:
      return {
          // One stroke crossing itself in the middle.
          {{{0.78, 0.12}, {0.5, 0.0}, {0.2, 0.12}, {0.24, 0.34}, {0.5, 0.48}, {0.86, 0.68}, {0.76, 0.95},
            {0.46, 1.0}, {0.14, 0.86}, {0.2, 0.64}, {0.5, 0.48}, {0.76, 0.3}, {0.76, 0.1}}},
          // Two loops, the smaller on top.
          {{{0.5, 0.44}, {0.2, 0.3}, {0.3, 0.04}, {0.7, 0.04}, {0.8, 0.3}, {0.5, 0.44}},
           {{0.5, 0.44}, {0.1, 0.7}, {0.3, 0.98}, {0.72, 0.98}, {0.9, 0.7}, {0.5, 0.44}}},
      };
    default:  // 9
      return {
          // A straight tail.
          {{{0.86, 0.22}, {0.6, 0.02}, {0.24, 0.04}, {0.08, 0.28}, {0.3, 0.5}, {0.66, 0.44}, corner(0.88, 0.2),
            {0.84, 1.0}}},
          // A curved tail.
          {{{0.86, 0.22}, {0.6, 0.02}, {0.24, 0.04}, {0.08, 0.28}, {0.3, 0.5}, {0.66, 0.44}, corner(0.88, 0.2),
            {0.86, 0.6}, {0.66, 0.94}, {0.3, 1.0}, {0.1, 0.9}}},
      };
  }
}

struct Dot {
  double x, y, r;
};

// Catmull-Rom spline through the run p[a..b], sampled every `step` pixels or
// closer.
void sample_run(const std::vector<Point> &p, size_t a, size_t b, double step, std::vector<Point> &out) {
  auto at = [&](long i) { return p[static_cast<size_t>(std::clamp<long>(i, static_cast<long>(a), static_cast<long>(b)))]; };
  for (size_t i = a; i < b; ++i) {
    Point p0 = at(static_cast<long>(i) - 1), p1 = p[i], p2 = p[i + 1], p3 = at(static_cast<long>(i) + 2);
    double len = std::hypot(p2.x - p1.x, p2.y - p1.y);
    int n = std::max(1, static_cast<int>(std::ceil(1.5 * len / step)));
    for (int k = 0; k < n; ++k) {
      double t = static_cast<double>(k) / n, t2 = t * t, t3 = t2 * t;
      auto blend = [&](double v0, double v1, double v2, double v3) {
        return 0.5 * (2 * v1 + (-v0 + v2) * t + (2 * v0 - 5 * v1 + 4 * v2 - v3) * t2 + (-v0 + 3 * v1 - 3 * v2 + v3) * t3);
      };
      out.push_back(Point{blend(p0.x, p1.x, p2.x, p3.x), blend(p0.y, p1.y, p2.y, p3.y)});
    }
  }
  if (b == p.size() - 1) out.push_back(p[b]);
}

// Background pieces that do not reach the border (the insides of loops)
// smaller than `max_area` pixels are filled, as ink fills the small loops of
// a broad pen.
void fill_small_loops(Glyph &g, double max_area) {
  if (max_area <= 0) return;
  const int w = g.width, h = g.height;
  std::vector<int> label(static_cast<size_t>(w) * h, 0);  // 0 unvisited, 1 outside, 2 inside
  std::vector<int> stack, piece;
  auto index = [w](int x, int y) { return static_cast<size_t>(y) * w + x; };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (g.get(x, y) || label[index(x, y)]) continue;
      piece.clear();
      stack.assign(1, static_cast<int>(index(x, y)));
      label[index(x, y)] = 2;
      bool outside = false;
      while (!stack.empty()) {
        int i = stack.back();
        stack.pop_back();
        piece.push_back(i);
        int px = i % w, py = i / w;
        if (px == 0 || py == 0 || px == w - 1 || py == h - 1) outside = true;
        const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
        for (int d = 0; d < 4; ++d) {
          int nx = px + dx[d], ny = py + dy[d];
          if (nx < 0 || ny < 0 || nx >= w || ny >= h || g.get(nx, ny) || label[index(nx, ny)]) continue;
          label[index(nx, ny)] = 2;
          stack.push_back(static_cast<int>(index(nx, ny)));
        }
      }
      if (!outside && static_cast<double>(piece.size()) < max_area)
        for (int i : piece) g.set(i % w, i / w);
    }
}

}  // namespace

int pen_digit_variants(int digit) { return static_cast<int>(digit_forms(digit).size()); }

PenWriter draw_pen_writer(uint64_t seed, uint64_t writer) {
  std::mt19937_64 rng(fnv1a("pen writer " + std::to_string(writer), fnv1a(std::to_string(seed))));
  PenWriter w;
  w.slant = rand_range(rng, -0.12, 0.35);
  // A ballpoint, or a broad pen, round or flat; the broader the pen, the
  // wider the hand, or the loops of 0 would close.
  w.pen = rand_uniform(rng) < 0.4 ? rand_range(rng, 0.04, 0.12) : rand_range(rng, 0.12, 0.25);
  w.aspect = rand_range(rng, std::max(0.45, 2.4 * w.pen + 0.15), 0.95);
  if (w.pen >= 0.12 && rand_uniform(rng) < 0.4) {
    w.nib = rand_range(rng, 1.3, 2.5);
    w.nib_angle = rand_range(rng, -kPi / 2, kPi / 2);
  }
  w.lift = rand_uniform(rng) < 0.3 ? rand_range(rng, 0.05, 0.25) : 0.0;
  w.scanned = rand_uniform(rng) < 0.5;
  w.reach = rand_uniform(rng) < 0.5 ? rand_range(rng, 0.02, 0.08) : 0.0;
  w.height = rand_range(rng, 22, 72);
  w.wobble = rand_range(rng, 0.02, 0.05);
  w.quirk = rand_range(rng, 0.02, 0.06);
  w.quirks = rng();
  w.waist = rand_range(rng, 0.8, 1.25);
  w.fill = rand_uniform(rng) < 0.5 ? 0.0 : rand_range(rng, 0.005, 0.06);
  for (int d = 0; d < 10; ++d) w.variant[d] = static_cast<int>(rand_below(rng, static_cast<uint64_t>(pen_digit_variants(d))));
  return w;
}

Glyph draw_pen_digit(int digit, const PenWriter &w, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const std::vector<Shape> forms = digit_forms(std::clamp(digit, 0, 9));
  const Shape &shape = forms[static_cast<size_t>(std::clamp(w.variant[std::clamp(digit, 0, 9)], 0,
                                                            static_cast<int>(forms.size()) - 1))];
  // This writing's size, width and turn.
  const double height = w.height * rand_range(rng, 0.92, 1.08);
  const double width = height * w.aspect * rand_range(rng, 0.93, 1.07);
  const double turn = rand_range(rng, -3, 3) * kPi / 180;
  const double c = std::cos(turn), s = std::sin(turn);
  const double radius = std::max(0.75, 0.5 * w.pen * height);

  std::mt19937_64 quirks(w.quirks ^ static_cast<uint64_t>(digit));
  std::vector<Dot> dots;
  for (const Stroke &stroke : shape) {
    // Control points in pixels, moved by the writer's habits and the hand's
    // wobble.
    std::vector<Point> p;
    for (const Point &q : stroke) {
      const double qy = std::pow(std::clamp(q.y, 0.0, 1.0), w.waist) + w.quirk * rand_normal(quirks);
      const double qx = q.x + w.quirk * rand_normal(quirks);
      double x = (qx - 0.5) * width + w.slant * (0.5 - qy) * height + w.wobble * height * rand_normal(rng);
      double y = (qy - 0.5) * height + w.wobble * height * rand_normal(rng);
      p.push_back(Point{c * x - s * y, s * x + c * y, q.corner});
    }
    // Stroke ends that run on or stop short: joins that overshoot or do not meet.
    for (int end = 0; end < 2 && w.reach > 0 && p.size() > 1; ++end) {
      Point &tip = end == 0 ? p.front() : p.back();
      const Point &next = end == 0 ? p[1] : p[p.size() - 2];
      const double len = std::hypot(tip.x - next.x, tip.y - next.y);
      const double by = std::min(w.reach * height * rand_range(rng, -1, 1), 0.4 * len);
      if (len > 0) tip = Point{tip.x + (tip.x - next.x) / len * by, tip.y + (tip.y - next.y) / len * by, tip.corner};
    }
    std::vector<Point> path;
    size_t start = 0;
    for (size_t i = 1; i < p.size(); ++i)
      if (p[i].corner || i == p.size() - 1) {
        sample_run(p, start, i, 0.4, path);
        start = i;
      }
    // Pressure changes the width along the stroke; a pen lift leaves a gap
    // of 3-8 % of the height between the ends of the ink.
    const double r0 = radius * rand_range(rng, 0.85, 1.1), r1 = radius * rand_range(rng, 0.85, 1.1);
    std::vector<double> along(path.size(), 0.0);
    for (size_t i = 1; i < path.size(); ++i)
      along[i] = along[i - 1] + std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
    double gap_from = -1, gap_to = -1;
    if (w.lift > 0 && rand_uniform(rng) < w.lift && along.back() > 0.3 * height) {
      gap_from = rand_range(rng, 0.25, 0.75) * along.back();
      gap_to = gap_from + rand_range(rng, 0.03, 0.08) * height + 2.2 * std::max(r0, r1) * std::sqrt(w.nib);
    }
    for (size_t i = 0; i < path.size(); ++i) {
      if (along[i] >= gap_from && along[i] < gap_to) continue;
      double t = path.size() > 1 ? static_cast<double>(i) / (path.size() - 1) : 0;
      dots.push_back(Dot{path[i].x, path[i].y, r0 + (r1 - r0) * t});
    }
  }
  // A flat nib: an ellipse of semi-axes r * sqrt(nib) and r / sqrt(nib),
  // turned by the nib angle.
  const double stretch = std::sqrt(w.nib), nc = std::cos(w.nib_angle), ns = std::sin(w.nib_angle);
  double minx = 1e9, miny = 1e9, maxx = -1e9, maxy = -1e9;
  for (const Dot &d : dots) {
    const double reach = d.r * stretch;
    minx = std::min(minx, d.x - reach), maxx = std::max(maxx, d.x + reach);
    miny = std::min(miny, d.y - reach), maxy = std::max(maxy, d.y + reach);
  }
  const double ox = std::floor(minx) - 1, oy = std::floor(miny) - 1;
  Glyph g = Glyph::blank(static_cast<int>(std::ceil(maxx - ox)) + 2, static_cast<int>(std::ceil(maxy - oy)) + 2);
  for (const Dot &d : dots) {
    const double cx = d.x - ox, cy = d.y - oy, reach = d.r * stretch;
    for (int y = static_cast<int>(std::floor(cy - reach)); y <= static_cast<int>(std::ceil(cy + reach)); ++y)
      for (int x = static_cast<int>(std::floor(cx - reach)); x <= static_cast<int>(std::ceil(cx + reach)); ++x) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        const double u = (nc * dx + ns * dy) / stretch, v = (-ns * dx + nc * dy) * stretch;
        if (u * u + v * v <= d.r * d.r) g.set(x, y);
      }
  }
  fill_small_loops(g, w.fill * height * height);
  // A scanner's blur erases lines much thinner than 2.5 pixels altogether.
  if (w.scanned && 2 * radius >= 2.5) g = degrade(g, rng(), DegradeOptions::scan());
  if (w.scanned && rand_uniform(rng) < 0.3) {
    // Dust on the glass: one to three specks up to four pixels off the ink.
    g = pad(crop_to_ink(g), 4);
    for (int n = 1 + static_cast<int>(rand_below(rng, 3)); n > 0; --n) {
      const int x = static_cast<int>(rand_below(rng, static_cast<uint64_t>(g.width)));
      const int y = static_cast<int>(rand_below(rng, static_cast<uint64_t>(g.height)));
      const int size = 1 + static_cast<int>(rand_below(rng, 2));
      for (int dy = 0; dy < size; ++dy)
        for (int dx = 0; dx < size; ++dx) g.set(x + dx, y + dy);
    }
  }
  g = crop_to_ink(g);
  if (!g.empty() && rand_uniform(rng) < w.box_line) {
    // The digit written onto the line of a form's box, most often the
    // bottom one: the line runs through the digit's outer rows and on past it.
    const int thick = 1 + static_cast<int>(rand_below(rng, static_cast<uint64_t>(1 + g.height / 30)));
    const int side = static_cast<int>(rand_below(rng, 8));  // 0-3 bottom, 4 top, 5-6 left, 7 right
    const bool across = side <= 4;
    const int span = across ? g.width : g.height, room = 1 + span / 6;
    const int from = -static_cast<int>(rand_below(rng, static_cast<uint64_t>(room)));
    const int to = span + static_cast<int>(rand_below(rng, static_cast<uint64_t>(room)));
    g = pad(g, room + thick);
    const int inner = room + thick;
    for (int t = 0; t < thick; ++t)
      for (int i = from; i < to; ++i) {
        if (side <= 3) g.set(inner + i, inner + g.height - 2 * inner - 1 + t);
        else if (side == 4) g.set(inner + i, inner - t);
        else if (side <= 6) g.set(inner - t, inner + i);
        else g.set(inner + g.width - 2 * inner - 1 + t, inner + i);
      }
    g = crop_to_ink(g);
  }
  return g;
}

std::vector<Sample> pen_digit_writer_samples(const std::vector<uint32_t> &codepoints, int writer, uint64_t seed) {
  const PenWriter w = draw_pen_writer(seed, static_cast<uint64_t>(writer));
  return drawn_digit_samples(codepoints, "pen writer " + std::to_string(writer), w.height, [&](int digit, uint32_t cp) {
    return draw_pen_digit(digit, w, fnv1a("pen " + std::to_string(writer) + "/" + std::to_string(cp), fnv1a(std::to_string(seed))));
  });
}

std::vector<Sample> pen_digit_samples(const std::vector<uint32_t> &codepoints, int writers, uint64_t seed) {
  return writers_samples(writers, [&](int k) { return pen_digit_writer_samples(codepoints, k, seed); });
}

}  // namespace builder
