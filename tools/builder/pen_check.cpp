#include "pen_check.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "degrade.h"
#include "pen_samples.h"

namespace builder {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Pt {
  double x, y;
};
using Polyline = std::vector<Pt>;

// Strokes in the digit's unit box (x right, y down), built from lines,
// elliptic arcs and quadratic curves and flattened into dense polylines.
class Path {
 public:
  Path &move(double x, double y) {
    strokes_.push_back({{x, y}});
    return *this;
  }
  Path &line(double x, double y) {
    const Pt a = last();
    const int n = steps(std::hypot(x - a.x, y - a.y));
    for (int k = 1; k <= n; ++k) add(a.x + (x - a.x) * k / n, a.y + (y - a.y) * k / n);
    return *this;
  }
  // From the current point on to the arc's start, then along the ellipse
  // from angle a0 to a1 (degrees; 0 right, 90 down, growing clockwise on
  // the page).
  Path &arc(double cx, double cy, double rx, double ry, double a0, double a1) {
    const double t0 = a0 * kPi / 180, t1 = a1 * kPi / 180;
    line(cx + rx * std::cos(t0), cy + ry * std::sin(t0));
    const int n = steps(std::abs(t1 - t0) * std::max(rx, ry));
    for (int k = 1; k <= n; ++k) {
      const double t = t0 + (t1 - t0) * k / n;
      add(cx + rx * std::cos(t), cy + ry * std::sin(t));
    }
    return *this;
  }
  // A quadratic curve from the current point through control (cx, cy) to (x, y).
  Path &curve(double cx, double cy, double x, double y) {
    const Pt a = last();
    const int n = steps(std::hypot(cx - a.x, cy - a.y) + std::hypot(x - cx, y - cy));
    for (int k = 1; k <= n; ++k) {
      const double t = static_cast<double>(k) / n, u = 1 - t;
      add(u * u * a.x + 2 * u * t * cx + t * t * x, u * u * a.y + 2 * u * t * cy + t * t * y);
    }
    return *this;
  }
  std::vector<Polyline> take() { return std::move(strokes_); }

 private:
  static int steps(double length) { return std::max(1, static_cast<int>(std::ceil(length * 120))); }
  Pt last() const { return strokes_.back().back(); }
  void add(double x, double y) { strokes_.back().push_back(Pt{x, y}); }
  std::vector<Polyline> strokes_;
};

constexpr int kForms[10] = {2, 4, 3, 2, 3, 2, 2, 4, 2, 3};

std::vector<Polyline> digit_path(int digit, int form) {
  Path p;
  switch (digit * 8 + form) {
    case 0 * 8 + 0:  // an oval from the top, anticlockwise, its end past the start
      p.move(0.56, 0.0).arc(0.5, 0.5, 0.47, 0.5, -84, -452);
      break;
    case 0 * 8 + 1:  // narrow, clockwise, pointed at the top
      p.move(0.48, 0.0).curve(0.95, 0.05, 0.88, 0.5).curve(0.8, 1.0, 0.45, 1.0).curve(0.05, 0.95, 0.12, 0.45)
          .curve(0.2, 0.02, 0.55, 0.04);
      break;
    case 1 * 8 + 0:
      p.move(0.52, 0.0).line(0.48, 1.0);
      break;
    case 1 * 8 + 1:  // a short flag
      p.move(0.28, 0.2).line(0.56, 0.0).line(0.56, 1.0);
      break;
    case 1 * 8 + 2:  // a flag and a base
      p.move(0.25, 0.2).line(0.55, 0.0).line(0.55, 1.0);
      p.move(0.2, 1.0).line(0.88, 1.0);
      break;
    case 1 * 8 + 3:  // a long flag from low down
      p.move(0.02, 0.42).line(0.62, 0.0).line(0.6, 1.0);
      break;
    case 2 * 8 + 0:  // round top, straight neck
      p.move(0.05, 0.26).arc(0.5, 0.3, 0.44, 0.3, 195, 385).line(0.04, 1.0).line(0.98, 0.98);
      break;
    case 2 * 8 + 1:  // swan neck and a wavy base
      p.move(0.08, 0.18).arc(0.5, 0.28, 0.42, 0.28, 200, 370).curve(0.85, 0.62, 0.05, 0.98)
          .curve(0.5, 0.88, 0.98, 1.0);
      break;
    case 2 * 8 + 2:  // a loop where the neck meets the base
      p.move(0.06, 0.22).arc(0.48, 0.28, 0.42, 0.28, 200, 380).line(0.2, 0.92).curve(0.0, 1.02, 0.04, 0.8)
          .curve(0.1, 0.62, 0.34, 0.84).line(0.98, 0.97);
      break;
    case 3 * 8 + 0:  // two bowls
      p.move(0.06, 0.15).arc(0.46, 0.25, 0.4, 0.25, 205, 440).arc(0.46, 0.74, 0.48, 0.26, 260, 505);
      break;
    case 3 * 8 + 1:  // a flat top, then a bowl
      p.move(0.08, 0.0).line(0.9, 0.0).line(0.38, 0.4).arc(0.46, 0.69, 0.48, 0.3, 280, 505);
      break;
    case 4 * 8 + 0:  // open: the slanting stroke stops short of the upright
      p.move(0.5, 0.0).line(0.03, 0.66).line(0.98, 0.66);
      p.move(0.74, 0.3).line(0.74, 1.0);
      break;
    case 4 * 8 + 1:  // closed, one stroke
      p.move(0.74, 1.0).line(0.74, 0.0).line(0.02, 0.7).line(1.0, 0.7);
      break;
    case 4 * 8 + 2:  // an upright L, then the stem
      p.move(0.12, 0.0).line(0.08, 0.58).line(0.96, 0.58);
      p.move(0.7, 0.06).line(0.72, 1.0);
      break;
    case 5 * 8 + 0:  // the bar last
      p.move(0.22, 0.02).line(0.16, 0.44).arc(0.47, 0.69, 0.47, 0.31, 232, 500);
      p.move(0.22, 0.02).line(0.92, 0.0);
      break;
    case 5 * 8 + 1:  // one stroke from the bar's end
      p.move(0.94, 0.0).line(0.22, 0.02).line(0.16, 0.44).arc(0.47, 0.69, 0.47, 0.31, 232, 500);
      break;
    case 6 * 8 + 0:  // a curved back, a loop below
      p.move(0.8, 0.02).curve(0.1, 0.15, 0.08, 0.72).arc(0.48, 0.72, 0.4, 0.28, 180, -165);
      break;
    case 6 * 8 + 1:  // a straight back
      p.move(0.74, 0.0).line(0.14, 0.66).arc(0.48, 0.74, 0.36, 0.26, 170, -175);
      break;
    case 7 * 8 + 0:
      p.move(0.0, 0.03).line(0.98, 0.03).line(0.36, 1.0);
      break;
    case 7 * 8 + 1:  // crossed
      p.move(0.0, 0.03).line(0.98, 0.03).line(0.36, 1.0);
      p.move(0.28, 0.52).line(0.84, 0.5);
      break;
    case 7 * 8 + 2:  // a bowed stem
      p.move(0.02, 0.06).line(0.96, 0.04).curve(0.52, 0.42, 0.46, 1.0);
      break;
    case 7 * 8 + 3:  // a hook at the start
      p.move(0.02, 0.22).line(0.04, 0.02).line(0.96, 0.02).line(0.42, 1.0);
      break;
    case 8 * 8 + 0:  // two loops, drawn apart
      p.move(0.5, 0.5).arc(0.5, 0.26, 0.34, 0.25, 90, 450);
      p.move(0.5, 0.5).arc(0.5, 0.74, 0.45, 0.26, -90, 270);
      break;
    case 8 * 8 + 1:  // one stroke: an S and back up
      p.move(0.82, 0.12).curve(0.5, -0.1, 0.2, 0.16).curve(0.16, 0.4, 0.5, 0.5).curve(0.96, 0.64, 0.78, 0.92)
          .curve(0.5, 1.1, 0.2, 0.9).curve(0.08, 0.64, 0.5, 0.5).curve(0.86, 0.34, 0.82, 0.12);
      break;
    case 9 * 8 + 0:  // loop and straight stem
      p.move(0.92, 0.28).arc(0.5, 0.28, 0.42, 0.28, 0, -360).line(0.86, 1.0);
      break;
    case 9 * 8 + 1:  // loop and a tail curling left
      p.move(0.9, 0.28).arc(0.5, 0.28, 0.4, 0.28, 0, -360).curve(0.92, 0.9, 0.3, 1.0);
      break;
    default:  // 9, 2: the loop apart from the stem
      p.move(0.85, 0.36).arc(0.46, 0.28, 0.4, 0.28, 20, 380);
      p.move(0.88, 0.04).line(0.8, 1.0);
      break;
  }
  return p.take();
}

double length_of(const Polyline &l) {
  double s = 0;
  for (size_t i = 1; i < l.size(); ++i) s += std::hypot(l[i].x - l[i - 1].x, l[i].y - l[i - 1].y);
  return s;
}

// The unit direction at one end of a polyline, pointing out of it.
Pt end_direction(const Polyline &l, bool at_start) {
  const size_t n = l.size();
  const Pt a = at_start ? l[std::min<size_t>(3, n - 1)] : l[n - 1 - std::min<size_t>(3, n - 1)];
  const Pt b = at_start ? l[0] : l[n - 1];
  const double d = std::hypot(b.x - a.x, b.y - a.y);
  return d > 0 ? Pt{(b.x - a.x) / d, (b.y - a.y) / d} : Pt{0, 0};
}

// The polyline without its first (or last) `cut` pixels of length.
void trim_end(Polyline &l, double cut, bool at_start) {
  if (at_start) std::reverse(l.begin(), l.end());
  double s = 0;
  while (l.size() > 2 && s < cut) {
    s += std::hypot(l[l.size() - 1].x - l[l.size() - 2].x, l[l.size() - 1].y - l[l.size() - 2].y);
    l.pop_back();
  }
  if (at_start) std::reverse(l.begin(), l.end());
}

void extend_end(Polyline &l, double by, bool at_start) {
  const Pt d = end_direction(l, at_start);
  const Pt e = at_start ? l.front() : l.back();
  const Pt p{e.x + d.x * by, e.y + d.y * by};
  if (at_start)
    l.insert(l.begin(), p);
  else
    l.push_back(p);
}

// A point of the pen's path with its half width and ink.
struct Stamp {
  double x, y, half, ink;
};

// A grey image: 0 paper, 1 full ink.
struct Grey {
  int w = 0, h = 0;
  std::vector<float> v;
  float &at(int x, int y) { return v[static_cast<size_t>(y) * w + x]; }
};

// A separable Gaussian of the given sigma, the image's border read as paper.
void blur(Grey &g, double sigma) {
  const int r = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<double> k(static_cast<size_t>(2 * r + 1));
  double total = 0;
  for (int i = -r; i <= r; ++i) total += k[static_cast<size_t>(i + r)] = std::exp(-(i * i) / (2 * sigma * sigma));
  for (double &x : k) x /= total;
  for (int pass = 0; pass < 2; ++pass) {
    const int len = pass == 0 ? g.w : g.h, lines = pass == 0 ? g.h : g.w;
    std::vector<float> row(static_cast<size_t>(len));
    for (int line = 0; line < lines; ++line) {
      for (int i = 0; i < len; ++i) row[static_cast<size_t>(i)] = pass == 0 ? g.at(i, line) : g.at(line, i);
      for (int i = 0; i < len; ++i) {
        double s = 0;
        for (int j = std::max(0, i - r); j <= std::min(len - 1, i + r); ++j)
          s += k[static_cast<size_t>(j - i + r)] * row[static_cast<size_t>(j)];
        (pass == 0 ? g.at(i, line) : g.at(line, i)) = static_cast<float>(s);
      }
    }
  }
}

// The stamps of the pen along every stroke, in pixels.
std::vector<Stamp> pen_stamps(const std::vector<Polyline> &strokes, const CheckWriter &w, double height,
                              std::mt19937_64 &rng) {
  std::vector<Stamp> out;
  const double base = std::max(0.55, 0.5 * w.width * height);
  for (const Polyline &l : strokes) {
    const double total = length_of(l);
    const double period = height * rand_range(rng, 0.5, 1.4), phase = rand_range(rng, 0, 2 * kPi);
    // A ballpoint skips now and then: a short stretch of faint ink.
    double skip_at = -1, skip_len = 0;
    if (w.pen == CheckPen::ballpoint && rand_uniform(rng) < 0.3) {
      skip_at = rand_range(rng, 0.15, 0.85) * total;
      skip_len = rand_range(rng, 0.02, 0.06) * height;
    }
    double s = 0;
    for (size_t i = 0; i + 1 < l.size(); ++i) {
      const double dx = l[i + 1].x - l[i].x, dy = l[i + 1].y - l[i].y, seg = std::hypot(dx, dy);
      const int n = std::max(1, static_cast<int>(std::ceil(seg / 0.35)));
      for (int k = 0; k < n; ++k, s += seg / n) {
        const double t = static_cast<double>(k) / n;
        // Pressure swells the line and the pen lands and leaves lighter.
        double half = base * (1 + w.pressure * std::sin(2 * kPi * s / period + phase));
        const double from_end = std::min(s, total - s) / (0.04 * height);
        if (from_end < 1) half *= 0.65 + 0.35 * from_end;
        double ink = w.grey;
        if (skip_at >= 0 && s >= skip_at && s < skip_at + skip_len) ink *= 0.3;
        out.push_back(Stamp{l[i].x + dx * t, l[i].y + dy * t, half, ink});
      }
    }
    out.push_back(Stamp{l.back().x, l.back().y, base * 0.65, w.grey});
  }
  return out;
}

// Ink of the nib centred at a stamp on the pixel (px, py): a disc, or for a
// felt pen a rectangle turned by the nib angle, with a pixel-wide soft edge.
double nib_cover(const CheckWriter &w, const Stamp &st, double px, double py) {
  const double dx = px - st.x, dy = py - st.y;
  double d;
  if (w.pen == CheckPen::felt) {
    const double c = std::cos(w.nib_angle), s = std::sin(w.nib_angle), q = std::sqrt(w.nib_ratio);
    const double u = std::abs(c * dx + s * dy), v = std::abs(-s * dx + c * dy);
    d = std::max(u - st.half * q, v - st.half / q);
  } else {
    d = std::hypot(dx, dy) - st.half;
  }
  return std::clamp(0.5 - d, 0.0, 1.0);
}

}  // namespace

const char *pen_name(CheckPen pen) {
  return pen == CheckPen::ballpoint ? "ballpoint" : pen == CheckPen::felt ? "felt" : "pencil";
}

int check_digit_forms(int digit) { return kForms[std::clamp(digit, 0, 9)]; }

CheckWriter draw_check_writer(uint64_t seed, uint64_t writer) {
  std::mt19937_64 rng(fnv1a("check hand " + std::to_string(writer) + " of " + std::to_string(seed), 0x243F6A8885A308D3ull));
  CheckWriter w;
  const double pick = rand_uniform(rng);
  if (pick < 0.45) {
    w.pen = CheckPen::ballpoint;
    w.width = rand_range(rng, 0.035, 0.085);
    w.pressure = rand_range(rng, 0.1, 0.45);
  } else if (pick < 0.8) {
    w.pen = CheckPen::felt;
    w.width = rand_range(rng, 0.12, 0.24);
    w.nib_ratio = rand_range(rng, 1.0, 2.5);
    w.nib_angle = rand_range(rng, -kPi / 2, kPi / 2);
    w.pressure = rand_range(rng, 0.0, 0.12);
    w.bleed = rand_uniform(rng) < 0.4 ? 1 : 0;
  } else {
    w.pen = CheckPen::pencil;
    w.width = rand_range(rng, 0.05, 0.11);
    w.pressure = rand_range(rng, 0.1, 0.3);
    w.grey = rand_range(rng, 0.65, 0.95);
  }
  w.slant = rand_range(rng, -0.15, 0.4);
  // A broad pen in a cramped hand would leave a 0 without a hole: the broader
  // the pen, the wider the writing.
  w.aspect = rand_range(rng, std::max(0.4, 2.6 * w.width + 0.1), 1.0);
  w.height_mm = rand_range(rng, 3.5, 9.0);
  const int dpis[3] = {200, 240, 300};
  w.dpi = dpis[rand_below(rng, 3)];
  w.wobble = rand_range(rng, 0.005, 0.035);
  w.overshoot = rand_range(rng, 0.0, 0.5);
  w.short_end = rand_range(rng, 0.0, 0.4);
  w.lift = rand_range(rng, 0.0, 0.25);
  w.retrace = rand_range(rng, 0.0, 0.3);
  for (int d = 0; d < 10; ++d) w.form[d] = static_cast<int>(rand_below(rng, static_cast<uint64_t>(kForms[d])));
  return w;
}

Glyph draw_check_digit(int digit, const CheckWriter &w, uint64_t seed) {
  std::mt19937_64 rng(seed);
  digit = std::clamp(digit, 0, 9);
  std::vector<Polyline> strokes = digit_path(digit, std::clamp(w.form[digit], 0, kForms[digit] - 1));

  // This writing: size, width, turn, and a slow wander of the hand.
  const double height = w.height_mm / 25.4 * w.dpi * rand_range(rng, 0.92, 1.08);
  const double width = height * w.aspect * rand_range(rng, 0.92, 1.08);
  const double turn = rand_range(rng, -4, 4) * kPi / 180, c = std::cos(turn), s = std::sin(turn);
  double fx[2], fy[2], ax[2], ay[2], px[2], py[2];
  for (int k = 0; k < 2; ++k) {
    fx[k] = rand_range(rng, 1.5, 5), fy[k] = rand_range(rng, 1.5, 5);
    ax[k] = w.wobble * rand_normal(rng), ay[k] = w.wobble * rand_normal(rng);
    px[k] = rand_range(rng, 0, 2 * kPi), py[k] = rand_range(rng, 0, 2 * kPi);
  }
  for (Polyline &l : strokes)
    for (Pt &p : l) {
      double ux = p.x, uy = p.y;
      for (int k = 0; k < 2; ++k) {
        ux += ax[k] * std::sin(fx[k] * p.y * 2 * kPi / 3 + px[k]);
        uy += ay[k] * std::sin(fy[k] * p.x * 2 * kPi / 3 + py[k]);
      }
      const double x = (ux - 0.5) * width + w.slant * (0.5 - uy) * height, y = (uy - 0.5) * height;
      p = Pt{c * x - s * y, s * x + c * y};
    }

  // Habits at the stroke ends and along the strokes.
  std::vector<Polyline> drawn;
  for (Polyline &l : strokes) {
    for (int end = 0; end < 2; ++end) {
      const double r = rand_uniform(rng);
      if (r < w.overshoot)
        extend_end(l, rand_range(rng, 0.03, 0.1) * height, end == 0);
      else if (r < w.overshoot + w.short_end)
        trim_end(l, rand_range(rng, 0.02, 0.07) * height, end == 0);
    }
    if (rand_uniform(rng) < w.retrace && l.size() > 8) {
      // Back over the first stretch, a little beside it, before going on.
      Polyline back(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(l.size() / 6));
      const double off = rand_range(rng, 0.3, 1.0) * w.width * height;
      const Pt d = end_direction(l, true);
      for (Pt &p : back) p = Pt{p.x - d.y * off, p.y + d.x * off};
      std::reverse(back.begin(), back.end());
      l.insert(l.begin(), back.begin(), back.end());
    }
    if (rand_uniform(rng) < w.lift && l.size() > 20) {
      // The pen leaves the paper for a moment: a gap of about a pen width or more.
      const double total = length_of(l), gap = std::max(1.5, rand_range(rng, 0.04, 0.09) * height);
      const double at = rand_range(rng, 0.25, 0.75) * total;
      Polyline first, second;
      double run = 0;
      for (size_t i = 0; i < l.size(); ++i) {
        if (i > 0) run += std::hypot(l[i].x - l[i - 1].x, l[i].y - l[i - 1].y);
        if (run < at)
          first.push_back(l[i]);
        else if (run > at + gap)
          second.push_back(l[i]);
      }
      if (first.size() > 1) drawn.push_back(std::move(first));
      if (second.size() > 1) drawn.push_back(std::move(second));
      continue;
    }
    drawn.push_back(std::move(l));
  }
  const std::vector<Stamp> stamps = pen_stamps(drawn, w, height, rng);

  // Draw on paper with a margin for the blur.
  double minx = 1e9, miny = 1e9, maxx = -1e9, maxy = -1e9, reach = 0;
  for (const Stamp &st : stamps) {
    minx = std::min(minx, st.x), maxx = std::max(maxx, st.x);
    miny = std::min(miny, st.y), maxy = std::max(maxy, st.y);
    reach = std::max(reach, st.half * (w.pen == CheckPen::felt ? std::sqrt(2 * w.nib_ratio) : 1.0));
  }
  const int margin = static_cast<int>(std::ceil(reach)) + 5;
  const double ox = std::floor(minx) - margin, oy = std::floor(miny) - margin;
  Grey paper;
  paper.w = static_cast<int>(std::ceil(maxx - ox)) + margin;
  paper.h = static_cast<int>(std::ceil(maxy - oy)) + margin;
  paper.v.assign(static_cast<size_t>(paper.w) * paper.h, 0.f);
  const int r = static_cast<int>(std::ceil(reach)) + 1;
  for (const Stamp &st : stamps) {
    const double cx = st.x - ox, cy = st.y - oy;
    for (int y = std::max(0, static_cast<int>(cy) - r); y <= std::min(paper.h - 1, static_cast<int>(cy) + r); ++y)
      for (int x = std::max(0, static_cast<int>(cx) - r); x <= std::min(paper.w - 1, static_cast<int>(cx) + r); ++x) {
        const double cover = nib_cover(w, Stamp{cx, cy, st.half, st.ink}, x + 0.5, y + 0.5) * st.ink;
        paper.at(x, y) = std::max(paper.at(x, y), static_cast<float>(cover));
      }
  }
  if (w.pen == CheckPen::pencil)
    for (float &v : paper.v) v *= static_cast<float>(rand_range(rng, 0.7, 1.05));

  // The scan: optics, paper and sensor noise, a threshold, specks.
  blur(paper, rand_range(rng, 0.35, 1.0));
  const double noise = rand_range(rng, 0.01, 0.06), level = rand_range(rng, 0.35, std::min(0.6, 0.75 * w.grey));
  Glyph g = Glyph::blank(paper.w, paper.h);
  for (int y = 0; y < paper.h; ++y)
    for (int x = 0; x < paper.w; ++x)
      if (paper.at(x, y) + noise * rand_normal(rng) >= level) g.set(x, y);
  for (int k = 0; k < w.bleed; ++k) g = erode(dilate(g));
  if (rand_uniform(rng) < w.specks) {
    const int specks = 1 + static_cast<int>(rand_below(rng, 4));
    for (int k = 0; k < specks; ++k) {
      const double sx = rand_range(rng, 0, g.width), sy = rand_range(rng, 0, g.height), sr = rand_range(rng, 0.4, 1.3);
      for (int y = static_cast<int>(sy - sr); y <= static_cast<int>(sy + sr); ++y)
        for (int x = static_cast<int>(sx - sr); x <= static_cast<int>(sx + sr); ++x)
          if (std::hypot(x + 0.5 - sx, y + 0.5 - sy) <= sr) g.set(x, y);
    }
  }
  g = crop_to_ink(g);
  if (g.empty() || rand_uniform(rng) >= w.box_line) return g;

  // The line of a form's box, touching one side of the digit.
  const int thick = 1 + static_cast<int>(rand_below(rng, w.dpi >= 300 ? 3 : 2));
  const int before = static_cast<int>(rand_below(rng, 6)), after = static_cast<int>(rand_below(rng, 6));
  const double side = rand_uniform(rng);
  Glyph boxed = pad(g, 6 + thick);
  const int x0 = 6 + thick, y0 = 6 + thick, x1 = x0 + g.width - 1, y1 = y0 + g.height - 1;
  for (int t = 1; t <= thick; ++t) {
    if (side < 0.5)
      for (int x = x0 - before; x <= x1 + after; ++x) boxed.set(x, y1 + t);
    else if (side < 0.7)
      for (int y = y0 - before; y <= y1 + after; ++y) boxed.set(x0 - t, y);
    else if (side < 0.85)
      for (int y = y0 - before; y <= y1 + after; ++y) boxed.set(x1 + t, y);
    else
      for (int x = x0 - before; x <= x1 + after; ++x) boxed.set(x, y0 - t);
  }
  return crop_to_ink(boxed);
}

std::vector<Sample> pen_check_writer_samples(const std::vector<uint32_t> &codepoints, int writer, uint64_t seed) {
  const CheckWriter w = draw_check_writer(seed, static_cast<uint64_t>(writer));
  const std::string who = "pen check writer " + std::to_string(writer) + " " + pen_name(w.pen);
  return drawn_digit_samples(codepoints, who, w.height_mm / 25.4 * w.dpi, [&](int digit, uint32_t cp) {
    return draw_check_digit(digit, w, fnv1a("check writing " + std::to_string(cp) + " by " + std::to_string(writer),
                                            fnv1a("check seed " + std::to_string(seed))));
  });
}

std::vector<Sample> pen_check_samples(const std::vector<uint32_t> &codepoints, int writers, uint64_t seed) {
  return writers_samples(writers, [&](int k) { return pen_check_writer_samples(codepoints, k, seed); });
}

}  // namespace builder
