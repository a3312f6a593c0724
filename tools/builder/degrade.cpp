#include "degrade.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace builder {

double rand_uniform(std::mt19937_64 &rng) { return static_cast<double>(rng() >> 11) * (1.0 / 9007199254740992.0); }

double rand_range(std::mt19937_64 &rng, double lo, double hi) { return lo + (hi - lo) * rand_uniform(rng); }

double rand_normal(std::mt19937_64 &rng) {
  double s = 0;
  for (int i = 0; i < 12; ++i) s += rand_uniform(rng);
  return s - 6.0;
}

uint64_t rand_below(std::mt19937_64 &rng, uint64_t n) {
  // Rejection keeps the result unbiased.
  uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  uint64_t v;
  do v = rng();
  while (v >= limit);
  return v % n;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Field {
  int w = 0, h = 0;
  std::vector<float> v;
  float at(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0.f;
    return v[static_cast<size_t>(y) * w + x];
  }
  float bilinear(double x, double y) const {
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    double fx = x - x0, fy = y - y0;
    return static_cast<float>((1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                              fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1)));
  }
};

void gaussian_blur(Field &f, double sigma) {
  if (sigma < 0.2) return;
  int r = static_cast<int>(std::ceil(2.5 * sigma));
  std::vector<double> k(2 * r + 1);
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[i + r] = std::exp(-0.5 * i * i / (sigma * sigma));
  for (double &x : k) x /= sum;
  std::vector<float> tmp(f.v.size());
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x) {
      double s = 0;
      for (int i = -r; i <= r; ++i) s += k[i + r] * f.at(x + i, y);
      tmp[static_cast<size_t>(y) * f.w + x] = static_cast<float>(s);
    }
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x) {
      double s = 0;
      for (int i = -r; i <= r; ++i) {
        int yy = y + i;
        if (yy >= 0 && yy < f.h) s += k[i + r] * tmp[static_cast<size_t>(yy) * f.w + x];
      }
      f.v[static_cast<size_t>(y) * f.w + x] = static_cast<float>(s);
    }
}

// Ink where the field reaches `level` (and is not zero).
Glyph threshold_field(const Field &f, float level) {
  Glyph g = Glyph::blank(f.w, f.h);
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x) {
      float v = f.v[static_cast<size_t>(y) * f.w + x];
      if (v > 0 && v >= level) g.set(x, y);
    }
  return g;
}

// Whether the scan share picks the copy of this seed (a generator of its own).
bool picked_for_scan(uint64_t seed, const DegradeOptions &o) {
  if (o.scan_share <= 0) return false;
  std::mt19937_64 pick(seed ^ 0x9E3779B97F4A7C15ull);
  return rand_uniform(pick) < o.scan_share;
}

}  // namespace

int count_loops(const Glyph &glyph) {
  const Glyph g = pad(glyph, 1);
  std::vector<uint8_t> seen(static_cast<size_t>(g.width) * g.height, 0);
  std::vector<std::pair<int, int>> stack;
  int pieces = 0;
  for (int sy = 0; sy < g.height; ++sy)
    for (int sx = 0; sx < g.width; ++sx) {
      if (g.get(sx, sy) || seen[static_cast<size_t>(sy) * g.width + sx]) continue;
      ++pieces;
      seen[static_cast<size_t>(sy) * g.width + sx] = 1;
      stack.assign(1, {sx, sy});
      while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (const auto &n : next) {
          if (n[0] < 0 || n[1] < 0 || n[0] >= g.width || n[1] >= g.height || g.get(n[0], n[1])) continue;
          uint8_t &s = seen[static_cast<size_t>(n[1]) * g.width + n[0]];
          if (!s) s = 1, stack.push_back({n[0], n[1]});
        }
      }
    }
  return pieces - 1;  // the first piece is the outside (the padded corner)
}

Glyph dilate(const Glyph &g) {
  Glyph out = Glyph::blank(g.width + 2, g.height + 2);
  for (int y = -1; y <= g.height; ++y)
    for (int x = -1; x <= g.width; ++x) {
      bool on = false;
      for (int dy = -1; dy <= 1 && !on; ++dy)
        for (int dx = -1; dx <= 1 && !on; ++dx) on = g.get(x + dx, y + dy);
      if (on) out.set(x + 1, y + 1);
    }
  return out;
}

Glyph erode(const Glyph &g) {
  Glyph out = Glyph::blank(g.width, g.height);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) {
      bool on = true;
      for (int dy = -1; dy <= 1 && on; ++dy)
        for (int dx = -1; dx <= 1 && on; ++dx) on = g.get(x + dx, y + dy);
      if (on) out.set(x, y);
    }
  return out;
}

Glyph dilate_along(const Glyph &g, bool along_x, int steps) {
  const int w = g.width + (along_x ? steps : 0), h = g.height + (along_x ? 0 : steps);
  Glyph out = Glyph::blank(w, h);
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x)
      if (g.get(x, y))
        for (int k = 0; k <= steps; ++k) out.set(along_x ? x + k : x, along_x ? y : y + k);
  return out;
}

bool scan_like(uint64_t seed, const DegradeOptions &o) { return !o.keep_thin_strokes || picked_for_scan(seed, o); }

Glyph degrade(const Glyph &in, uint64_t seed, const DegradeOptions &o) {
  Glyph src = crop_to_ink(in);
  if (src.empty()) return in;
  if (picked_for_scan(seed, o)) return degrade(in, seed, o.scanned());
  if (o.style_share > 0) {
    std::mt19937_64 pick(seed ^ 0xD1B54A32D192ED03ull);
    if (rand_uniform(pick) < o.style_share) return degrade(in, seed, o.styled());
  }
  std::mt19937_64 rng(seed);
  // Draw every parameter first, in a fixed order.
  double s = rand_range(rng, 1 - o.scale_jitter, 1 + o.scale_jitter);
  double asp = rand_range(rng, 1 - o.aspect_jitter, 1 + o.aspect_jitter);
  double rot = rand_range(rng, -o.rotation_deg, o.rotation_deg) * kPi / 180.0;
  double sh = rand_range(rng, -o.shear, o.shear);
  double sigma = rand_range(rng, o.blur_min, o.blur_sigma);
  double level = o.threshold + rand_range(rng, -o.threshold_jitter, o.threshold_jitter);
  double morph = rand_uniform(rng);

  double sx = s * std::sqrt(asp), sy = s / std::sqrt(asp);
  // Forward map (about the glyph centre): p' = R * Shear * Scale * p.
  double c = std::cos(rot), si = std::sin(rot);
  double a11 = c * sx, a12 = c * sh * sy - si * sy, a21 = si * sx, a22 = si * sh * sy + c * sy;
  double cx = src.width / 2.0, cy = src.height / 2.0;
  // Output extent from the transformed corners.
  double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
  for (int k = 0; k < 4; ++k) {
    double px = (k & 1 ? src.width : 0) - cx, py = (k & 2 ? src.height : 0) - cy;
    double qx = a11 * px + a12 * py, qy = a21 * px + a22 * py;
    minx = std::min(minx, qx), maxx = std::max(maxx, qx);
    miny = std::min(miny, qy), maxy = std::max(maxy, qy);
  }
  // Keep the result within max_side (the margin below adds a few pixels).
  double side = std::max(maxx - minx, maxy - miny) + 8;
  if (side > o.max_side) {
    double f = o.max_side / side;
    a11 *= f, a12 *= f, a21 *= f, a22 *= f;
    minx *= f, maxx *= f, miny *= f, maxy *= f;
  }
  double det = a11 * a22 - a12 * a21;
  int margin = 2 + static_cast<int>(std::ceil(2.5 * sigma));
  Field out;
  out.w = static_cast<int>(std::ceil(maxx - minx)) + 2 * margin;
  out.h = static_cast<int>(std::ceil(maxy - miny)) + 2 * margin;
  out.v.assign(static_cast<size_t>(out.w) * out.h, 0.f);

  Field ink;
  ink.w = src.width, ink.h = src.height;
  ink.v.resize(static_cast<size_t>(ink.w) * ink.h);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) ink.v[static_cast<size_t>(y) * ink.w + x] = src.get(x, y) ? 1.f : 0.f;

  // Elastic field: random displacements on a coarse 5x5 lattice, smoothly
  // interpolated over the output.
  constexpr int kLattice = 5;
  Field ex, ey;
  ex.w = ey.w = ex.h = ey.h = kLattice;
  ex.v.resize(kLattice * kLattice);
  ey.v.resize(kLattice * kLattice);
  double amp = o.elastic * std::max(out.w, out.h);
  for (int i = 0; i < kLattice * kLattice; ++i) {
    ex.v[i] = static_cast<float>(amp * rand_normal(rng) * 0.5);
    ey.v[i] = static_cast<float>(amp * rand_normal(rng) * 0.5);
  }
  double ox = minx - margin, oy = miny - margin;
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x) {
      double qx = x + 0.5 + ox, qy = y + 0.5 + oy;
      if (amp > 0) {
        double lx = (kLattice - 1) * (x + 0.5) / out.w, ly = (kLattice - 1) * (y + 0.5) / out.h;
        qx += ex.bilinear(lx, ly);
        qy += ey.bilinear(lx, ly);
      }
      // Inverse map back into the source, then sample between pixel centres.
      double px = (a22 * qx - a12 * qy) / det + cx - 0.5, py = (-a21 * qx + a11 * qy) / det + cy - 0.5;
      out.v[static_cast<size_t>(y) * out.w + x] = ink.bilinear(px, py);
    }
  // A blur wider than the strokes, or a raised threshold, erases thin strokes
  // (light faces at small sizes) or breaks them into dots that no longer
  // show the character. When the blurred result keeps less than 70 % of the
  // ink the transform alone gives, or falls into more pieces than the
  // unblurred glyph, the glyph is thresholded unblurred instead, at a level
  // low enough to keep a one-pixel stroke that falls between pixels.
  Field sharp = out;
  gaussian_blur(out, sigma);
  Glyph g = threshold_field(out, static_cast<float>(level));
  if (ink_count(g) == 0 || o.keep_thin_strokes) {
    Glyph unblurred = threshold_field(sharp, std::min(static_cast<float>(level), 0.4f));
    double expected = static_cast<double>(ink_count(src)) * std::fabs(det);
    if (ink_count(g) == 0 || static_cast<double>(ink_count(g)) < 0.7 * expected ||
        count_pieces(g) > count_pieces(unblurred))
      g = std::move(unblurred);
  }
  if (o.keep_loops && count_loops(g) < count_loops(src))
    g = threshold_field(sharp, std::min(static_cast<float>(level), 0.4f));
  if (morph < o.thicken_prob) {
    g = dilate(g);
  } else if (morph < o.thicken_prob + o.thin_prob) {
    Glyph e = erode(g);
    if (ink_count(e) * 2 > ink_count(g)) g = std::move(e);
  }
  if (o.contrast_prob > 0) {
    // Its own generator: the other draws stay as they were.
    std::mt19937_64 pick(seed ^ 0x94D049BB133111EBull);
    if (rand_uniform(pick) < o.contrast_prob) {
      const bool along_x = rand_uniform(pick) < 0.5;
      g = dilate_along(g, along_x, 1 + ink_box(g).height / 40);
    }
  }
  // Salt and pepper within the ink box grown by one pixel.
  if (o.noise > 0) {
    orec_rect_t b = ink_box(g);
    for (int y = b.y - 1; y <= b.y + b.height; ++y)
      for (int x = b.x - 1; x <= b.x + b.width; ++x)
        if (rand_uniform(rng) < o.noise) {
          if (g.get(x, y))
            g.clear(x, y);
          else
            g.set(x, y);
        }
  }
  Glyph r = crop_to_ink(g);
  if (r.empty()) return src;
  if (r.width > o.max_side || r.height > o.max_side) r = crop(r, orec_rect_t{0, 0, o.max_side, o.max_side});
  return r;
}

}  // namespace builder
