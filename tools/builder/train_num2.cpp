// Training of generation-2 numeral dictionaries.
//
// The method compares y = x >> 2 (x the 64 type-3 features) with the class's
// reference vector r: D = |y - r|^2 - sum over the axes of f_k p_k^2, where
// p_k is the component of y - r along the unit axis k and f_k = 1 - delta /
// lambda_k takes out the variance that the axis explains beyond the noise
// variance delta. Divided by delta and with the logarithm of the class's
// covariance determinant added, this is the modified quadratic discriminant
// g of the class; the per-class scale and offset turn g into the engine's
// 16-bit distance 0x8000 + spread * g + shift.
//
// Fixed-point scaling, from the engine's formulas: an axis stored as the
// unit vector times 4096 gives v = 4096 |p|, so q = (v >> 11)^2 + ... =
// v^2 / 2^22 = 4 p^2; the weight w turns it into q w / 2^16, and D takes a
// quarter of the sum, so w = f * 65536 subtracts f p^2. The scale s gives
// E = D s / 2^16 and the result adds E / 256 + offset / 16 to 0x8000, so
// s = spread * 2^24 / delta and offset = 16 * (spread * log-determinant +
// shift).
#include "train_num2.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>

#include "degrade.h"
#include "feat/norm_quad.h"
#include "rec/subspace_fixed.h"

namespace builder {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr int kDim = dicwriter::kNum2Dim;
constexpr int kMaxAxes = dicwriter::kNum2Axes;
constexpr double kAxisUnit = 4096;  // stored axis = unit vector * 4096
constexpr double kWeightUnit = 65536;

using Features = std::array<int16_t, kDim>;

struct Labelled {
  std::vector<int> labels;
  std::vector<Features> x;
};

void extract(const std::vector<Sample> &samples, const std::map<uint32_t, int> &class_of,
             Labelled &out) {
  std::vector<uint8_t> work(ofeat_norm_quad4_work_size);
  for (const Sample &s : samples) {
    auto it = class_of.find(s.codepoint);
    if (it == class_of.end() || !recognizable_size(s.glyph)) continue;
    const Glyph &g = s.glyph;
    Features f{};
    if (ofeat_norm_quad4(g.bits.data(), g.bytes_per_row, g.height, 0, g.width, f.data(),
                         work.data()) != 0)
      continue;
    out.labels.push_back(it->second);
    out.x.push_back(f);
  }
}

// The sample as the distance sees it: x taken as unsigned 16-bit, shifted by 2.
double y_of(int16_t x) { return static_cast<double>(static_cast<uint16_t>(x) >> 2); }

int16_t to_i16(double v) {
  return static_cast<int16_t>(std::clamp<long>(std::lround(v), -32768, 32767));
}

// What training keeps of a class before the noise variance is chosen.
struct ClassStats {
  std::vector<int16_t> ref;      // rounded mean
  std::vector<int16_t> axes;     // K axes of the unit vector * 4096
  std::vector<double> lambda;    // their eigenvalues, decreasing
  double rest = 1;               // mean of the remaining eigenvalues
};

ClassStats class_stats(const Labelled &t, const std::vector<size_t> &members, int K) {
  VectorXd mean = VectorXd::Zero(kDim);
  const double n = static_cast<double>(members.size());
  for (size_t s : members)
    for (int i = 0; i < kDim; ++i) mean(i) += y_of(t.x[s][i]);
  mean /= n;
  MatrixXd cov = MatrixXd::Zero(kDim, kDim);
  VectorXd d(kDim);
  for (size_t s : members) {
    for (int i = 0; i < kDim; ++i) d(i) = y_of(t.x[s][i]) - mean(i);
    cov.selfadjointView<Eigen::Lower>().rankUpdate(d);
  }
  cov = cov.selfadjointView<Eigen::Lower>();
  cov /= n - 1;
  Eigen::SelfAdjointEigenSolver<MatrixXd> es(cov);
  const VectorXd &ev = es.eigenvalues();  // increasing
  ClassStats st;
  for (int i = 0; i < kDim; ++i) st.ref.push_back(to_i16(mean(i)));
  double top = 0;
  for (int k = 0; k < K; ++k) {
    const int col = kDim - 1 - k;
    VectorXd u = es.eigenvectors().col(col);
    // A fixed sign (largest component positive) keeps the bytes the same
    // whatever sign the solver returns.
    Eigen::Index big = 0;
    u.cwiseAbs().maxCoeff(&big);
    if (u(big) < 0) u = -u;
    for (int i = 0; i < kDim; ++i) st.axes.push_back(to_i16(u(i) * kAxisUnit));
    st.lambda.push_back(std::max(ev(col), 0.0));
    top += st.lambda.back();
  }
  const double trace = std::max(cov.trace(), 1e-9);
  st.rest = std::max((trace - top) / (kDim - K), std::max(trace / kDim * 1e-3, 1e-3));
  return st;
}

double squared_distance(const Features &x, const VectorXd &c) {
  double sum = 0;
  for (int i = 0; i < kDim; ++i) {
    const double d = y_of(x[static_cast<size_t>(i)]) - c(i);
    sum += d * d;
  }
  return sum;
}

size_t nearest(const Features &x, const std::vector<VectorXd> &centres) {
  size_t best = 0;
  double best_d = 0;
  for (size_t k = 0; k < centres.size(); ++k) {
    const double d = squared_distance(x, centres[k]);
    if (k == 0 || d < best_d) best = k, best_d = d;
  }
  return best;
}

// Splits a character's samples into at most `k` designs by k-means (starts
// drawn as in k-means++ from a fixed seed, 20 rounds); designs with fewer
// than `min_size` samples give theirs to the nearest other design.
std::vector<std::vector<size_t>> split_designs(const Labelled &t, const std::vector<size_t> &members,
                                               int k, int min_size, uint64_t seed) {
  if (k <= 1 || members.size() < 2 * static_cast<size_t>(min_size)) return {members};
  std::mt19937_64 rng(seed);
  auto point = [&](size_t s) {
    VectorXd v(kDim);
    for (int i = 0; i < kDim; ++i) v(i) = y_of(t.x[s][static_cast<size_t>(i)]);
    return v;
  };
  std::vector<VectorXd> centres{point(members[rand_below(rng, members.size())])};
  std::vector<double> d2(members.size());
  while (centres.size() < static_cast<size_t>(k)) {
    double total = 0;
    for (size_t m = 0; m < members.size(); ++m) {
      d2[m] = squared_distance(t.x[members[m]], centres[nearest(t.x[members[m]], centres)]);
      total += d2[m];
    }
    if (total <= 0) break;
    double pick = rand_uniform(rng) * total;
    size_t chosen = members.size() - 1;
    for (size_t m = 0; m < members.size(); ++m) {
      pick -= d2[m];
      if (pick < 0) {
        chosen = m;
        break;
      }
    }
    centres.push_back(point(members[chosen]));
  }
  std::vector<size_t> assign(members.size(), 0);
  for (int round = 0; round < 20; ++round) {
    for (size_t m = 0; m < members.size(); ++m) assign[m] = nearest(t.x[members[m]], centres);
    std::vector<VectorXd> sums(centres.size(), VectorXd::Zero(kDim));
    std::vector<double> counts(centres.size(), 0);
    for (size_t m = 0; m < members.size(); ++m) {
      sums[assign[m]] += point(members[m]);
      counts[assign[m]] += 1;
    }
    // Too small designs leave; their samples go to the nearest of the rest.
    std::vector<VectorXd> kept;
    for (size_t c = 0; c < centres.size(); ++c)
      if (counts[c] >= min_size) kept.push_back(sums[c] / counts[c]);
    if (kept.empty()) return {members};
    centres = std::move(kept);
  }
  std::vector<std::vector<size_t>> groups(centres.size());
  for (size_t m = 0; m < members.size(); ++m) groups[nearest(t.x[members[m]], centres)].push_back(members[m]);
  std::erase_if(groups, [](const std::vector<size_t> &g) { return g.size() < 2; });
  return groups;
}

// A class as the dictionary will hold it, with the terms of g.
struct ClassModel {
  dicwriter::Num2Class rec;
  int character = 0;  // index of the class's character
  double delta = 1;   // noise variance
  double logdet = 0;  // logarithm of the covariance determinant of the model
};

ClassModel class_model(const ClassStats &st, int character, uint16_t code, double noise, int K) {
  ClassModel m;
  m.character = character;
  m.delta = std::max(noise * st.rest, 1e-3);
  m.rec.code = code;
  m.rec.ref = st.ref;
  m.rec.axes = st.axes;
  m.logdet = (kDim - K) * std::log(m.delta);
  for (int k = 0; k < K; ++k) {
    const double lambda = std::max(st.lambda[static_cast<size_t>(k)], m.delta);
    const double f = 1 - m.delta / lambda;
    const long w = std::clamp<long>(std::lround(f * kWeightUnit), 0, 65535);
    m.rec.weights.push_back(static_cast<int16_t>(static_cast<uint16_t>(w)));
    m.logdet += std::log(lambda);
  }
  return m;
}

// g of the class for a sample, from the stored (rounded) values.
double normalized_distance(const ClassModel &m, const Features &x, int K) {
  std::array<double, kDim> d;
  double S = 0;
  for (int i = 0; i < kDim; ++i) {
    d[static_cast<size_t>(i)] = y_of(x[static_cast<size_t>(i)]) - m.rec.ref[static_cast<size_t>(i)];
    S += d[static_cast<size_t>(i)] * d[static_cast<size_t>(i)];
  }
  double A = 0;
  for (int k = 0; k < K; ++k) {
    double v = 0;
    for (int i = 0; i < kDim; ++i)
      v += m.rec.axes[static_cast<size_t>(k * kDim + i)] * d[static_cast<size_t>(i)];
    const double p = v / kAxisUnit;
    A += p * p * static_cast<uint16_t>(m.rec.weights[static_cast<size_t>(k)]) / kWeightUnit;
  }
  return (S - A) / m.delta + m.logdet;
}

// Scale and offset for distance = 0x8000 + spread * g + shift.
void place(ClassModel &m, double spread, double shift) {
  m.rec.scale = static_cast<uint16_t>(
      std::clamp<long>(std::lround(spread * 16777216.0 / m.delta), 1, 65535));
  m.rec.offset = static_cast<uint16_t>(
      static_cast<int16_t>(std::clamp<long>(std::lround(16 * (spread * m.logdet + shift)), -32768, 32767)));
}

uint16_t engine_distance(const dicwriter::Num2Class &c, const Features &x) {
  int32_t work[kDim];
  std::vector<int16_t> axes = c.axes, weights = c.weights;
  axes.resize(static_cast<size_t>(kMaxAxes) * kDim, 0);
  weights.resize(kMaxAxes, 0);
  return static_cast<uint16_t>(orec_subspace_fixed_distance(x.data(), c.ref.data(), axes.data(),
                                                            weights.data(), c.scale, c.offset,
                                                            kMaxAxes, kDim, work));
}

// The score of a distance under the method's default parameters.
int default_score(uint16_t d) {
  if (d < 32749) return 10000;
  if (d > 32805) return 0;
  return static_cast<int>((-178.5714 * d + 5858035.7142) / 1.0);
}

struct Evaluation {
  double top1 = 0, high = 0, nonzero = 0;
  int median = 0;
};

// Recognition of every sample with the engine's distance and its ranking:
// the smallest distance wins, 0 counts as the worst, the earlier class wins
// a tie.
Evaluation evaluate(const std::vector<ClassModel> &models, const Labelled &v) {
  Evaluation e;
  std::vector<uint16_t> own;
  size_t right = 0, high = 0, nonzero = 0;
  for (size_t s = 0; s < v.x.size(); ++s) {
    int best = -1;
    uint16_t best_d = 0, own_d = 0;
    for (size_t c = 0; c < models.size(); ++c) {
      const uint16_t d = engine_distance(models[c].rec, v.x[s]);
      if (d == 0) continue;
      if (models[c].character == v.labels[s] && (own_d == 0 || d < own_d)) own_d = d;
      if (best < 0 || d < best_d) best = static_cast<int>(c), best_d = d;
    }
    if (best >= 0 && models[static_cast<size_t>(best)].character == v.labels[s]) ++right;
    own.push_back(own_d);
    const int score = own_d == 0 ? 0 : default_score(own_d);
    if (score >= 5000) ++high;
    if (score > 0) ++nonzero;
  }
  const double n = static_cast<double>(std::max<size_t>(v.x.size(), 1));
  e.top1 = right / n;
  e.high = high / n;
  e.nonzero = nonzero / n;
  if (!own.empty()) {
    std::nth_element(own.begin(), own.begin() + static_cast<ptrdiff_t>(own.size() / 2), own.end());
    e.median = own[own.size() / 2];
  }
  return e;
}

double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Builds the models for one noise multiple and places their distances:
// the median own-character g goes to the median target and the 97th
// percentile to 32800 (a low but non-zero score), or the spread asked for;
// the spread is then narrowed so that every class's distance of every
// calibration sample stays inside the 16-bit range, with room to spare.
std::vector<ClassModel> build(const std::vector<ClassStats> &stats, const std::vector<int> &character,
                              const std::vector<uint16_t> &codes, const Labelled &v, double noise,
                              const Num2Options &opt, double &spread) {
  const int K = opt.axis_count;
  std::vector<ClassModel> models;
  for (size_t c = 0; c < stats.size(); ++c)
    models.push_back(class_model(stats[c], character[c], codes[static_cast<size_t>(character[c])], noise, K));
  std::vector<double> own;
  double lowest = 1e300, highest = -1e300;
  for (size_t s = 0; s < v.x.size(); ++s) {
    double best_own = 1e300;
    for (const ClassModel &m : models) {
      const double g = normalized_distance(m, v.x[s], K);
      if (m.character == v.labels[s]) best_own = std::min(best_own, g);
      lowest = std::min(lowest, g);
      highest = std::max(highest, g);
    }
    own.push_back(best_own);
  }
  std::sort(own.begin(), own.end());
  const double centre = own.empty() ? 0 : own[own.size() / 2];
  const double high = own.empty() ? 0 : own[own.size() * 97 / 100];
  const double target = opt.median_target - 32768.0;
  spread = opt.spread;
  if (spread <= 0) spread = high > centre ? (32800 - opt.median_target) / (high - centre) : 1.0;
  const double room_up = 32000.0 / 1.15 - target, room_down = 32000.0 / 1.15 + target;
  if (highest > centre) spread = std::min(spread, room_up / (highest - centre));
  if (lowest < centre) spread = std::min(spread, room_down / (centre - lowest));
  for (ClassModel &m : models) place(m, spread, target - spread * centre);
  return models;
}

}  // namespace

bool train_num2(const std::vector<Sample> &train, const std::vector<Sample> &validation,
                const Num2Options &opt, dicwriter::Num2Base &out, std::string &error,
                Num2Report *report) {
  if (opt.axis_count < 0 || opt.axis_count > kMaxAxes) {
    error = "the axis count must lie in 0.." + std::to_string(kMaxAxes);
    return false;
  }
  if (opt.noise < 0 || opt.spread < 0 || opt.median_target < 32000 || opt.median_target > 33500 ||
      opt.subclasses < 1 || opt.subclass_min < 2) {
    error = "bad noise, spread, median target or subclass options";
    return false;
  }
  std::map<uint32_t, int> class_of;
  for (const Sample &s : train) {
    if (s.codepoint == 0 || s.codepoint > 0xFFFF) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(s.codepoint));
      error = std::string("code point ") + hex + " does not fit a 16-bit code";
      return false;
    }
    class_of.emplace(s.codepoint, 0);
  }
  if (class_of.empty()) {
    error = "no training samples";
    return false;
  }
  std::vector<uint16_t> codes;
  for (auto &[cp, index] : class_of) {
    index = static_cast<int>(codes.size());
    codes.push_back(static_cast<uint16_t>(cp));
  }
  Labelled t, v;
  extract(train, class_of, t);
  extract(validation, class_of, v);
  const int n = static_cast<int>(codes.size());
  std::vector<int> count(static_cast<size_t>(n), 0);
  for (int l : t.labels) ++count[static_cast<size_t>(l)];
  for (int c = 0; c < n; ++c)
    if (count[static_cast<size_t>(c)] < 2) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(codes[static_cast<size_t>(c)]));
      error = std::string("character ") + hex + " has fewer than two usable training samples";
      return false;
    }
  const Labelled &calib = v.x.empty() ? t : v;

  std::vector<std::vector<size_t>> members(static_cast<size_t>(n));
  for (size_t s = 0; s < t.labels.size(); ++s) members[static_cast<size_t>(t.labels[s])].push_back(s);
  std::vector<ClassStats> stats;
  std::vector<int> character;
  for (int c = 0; c < n; ++c)
    for (const std::vector<size_t> &design :
         split_designs(t, members[static_cast<size_t>(c)], opt.subclasses, opt.subclass_min,
                       opt.seed * 1000003 + static_cast<uint64_t>(c))) {
      stats.push_back(class_stats(t, design, opt.axis_count));
      character.push_back(c);
    }
  if (stats.size() > 0x7FFF) {
    error = "too many classes";
    return false;
  }

  std::string log;
  char line[200];
  const std::vector<double> noises =
      opt.noise > 0 ? std::vector<double>{opt.noise} : std::vector<double>{0.25, 0.5, 1, 2, 4, 8};
  std::vector<ClassModel> best;
  Evaluation best_e;
  double best_noise = 0, best_spread = 0;
  for (double noise : noises) {
    double spread = 0;
    std::vector<ClassModel> models = build(stats, character, codes, calib, noise, opt, spread);
    Evaluation e = evaluate(models, calib);
    std::snprintf(line, sizeof line, "noise %.2f x the remaining variance: spread %.3f, top-1 %.3f %%\n",
                  noise, spread, 100 * e.top1);
    log += line;
    if (best.empty() || e.top1 > best_e.top1) {
      best = std::move(models);
      best_e = e;
      best_noise = noise;
      best_spread = spread;
    }
  }

  out = dicwriter::Num2Base{};
  for (ClassModel &m : best) out.classes.push_back(std::move(m.rec));
  std::snprintf(line, sizeof line,
                "chosen noise %.2f: top-1 %.3f %%, own class median distance %d, scores >= 5000 "
                "for %.2f %%, above 0 for %.2f %%\n",
                best_noise, 100 * best_e.top1, best_e.median, 100 * best_e.high, 100 * best_e.nonzero);
  log += line;
  if (report != nullptr) {
    report->train_samples = t.x.size();
    report->validation_samples = v.x.size();
    report->characters = n;
    report->classes = static_cast<int>(best.size());
    report->noise = best_noise;
    report->spread = best_spread;
    report->top1 = best_e.top1;
    report->own_high_score = best_e.high;
    report->own_nonzero = best_e.nonzero;
    report->own_median = best_e.median;
    report->log = log;
  }
  return true;
}

}  // namespace builder
