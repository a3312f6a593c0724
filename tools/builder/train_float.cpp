// Training of floating-point dictionaries (fine method '#').
//
// The class model: mean m, unit eigenvectors u_k with eigenvalues l_k
// (k < K, at least the noise variance n) and the noise variance n in every
// other direction. For a sample with difference d = x - m, y_k = u_k . d and
// s = |d|^2, its quadratic form is
//   Q = sum_k y_k^2 / l_k + (s - sum_k y_k^2) / n
//     = (s - sum_k (1 - n / l_k) y_k^2) / n.
// So axes stored as u_k x sqrt(1 - n / l_k) make the engine's s - T equal to
// n x Q. The negative log-likelihood of a Student-t class model with t
// degrees of freedom is (up to a common constant and a factor 2)
//   g = log det + (t + 576) x ln(1 + Q / t),
// and with factor = 1 / (t n), scale = gain x (t + 576) and offset = shift +
// gain x log det the engine computes shift + gain x g. For large t this is
// the modified quadratic discriminant log det + Q.
#include "train_float.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <set>

#include "degrade.h"
#include "dic/base.h"
#include "feat/grad16.h"
#include "parallel.h"
#include "rec/subspace_log.h"

namespace builder {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// The feature length used throughout. Models are split into K stored axes and D - K remaining
// directions, so K must stay below D. The trainers enforce this by rejecting an axis count above
// 100.
constexpr int D = kFloatDim;
constexpr uint16_t kLimit = 32767;  // generation-6 distances are clamped here
// These are the points where the line in default_score reaches 10000 and 0. They belong to its
// slope and intercept, so changing one number alone would put a jump in the score.
constexpr double kFullScore = 257.4914643, kZeroScore = 1421.089863;

// The score of a stored distance under the default '#' parameters.
int default_score(uint16_t d) {
  // Outside the two ends the score is flat, and between them it falls by about 8.594 a step. A
  // distance of 839 gives 5002 and 840 gives 4993, so the 5000 mark counted in evaluate lies
  // between those two.
  if (d < kFullScore) return 10000;
  if (d > kZeroScore) return 0;
  return static_cast<int>((-8.594030392 * d + 12212.88947) / 1.0);
}

// Imitates on doubles how a distance is kept in 16 bits, dropping the fraction and clamping at
// kLimit. The parameter search therefore sees the same kind of ties and saturation as integer
// distances. The negated test also sends NaN to 0, because converting NaN to an integer is
// undefined.
uint16_t stored(double d) {
  if (!(d > 0)) return 0;
  if (d >= kLimit) return kLimit;
  return static_cast<uint16_t>(d);
}

// A sample's view of every class: s and the K projections on the unit axes.
struct Projections {
  // Sample i and class c have s at i * classes + c, and their K projections start at (i * classes
  // + c) * K. likelihoods relies on this same layout.
  int classes = 0, K = 0;
  std::vector<double> s;  // sample x class
  std::vector<double> y;  // sample x class x K
};

// Does the costly part of the search once. Noise, tail and log-determinant weight do not enter
// here, so one result serves every combination tried on the same class statistics. It holds
// samples x classes x (K + 1) doubles, which grows quickly with large sets.
Projections project_all(const std::vector<std::vector<float>> &x,
                        const std::vector<FloatClassStats> &stats, int K, int threads) {
  Projections p;
  p.classes = static_cast<int>(stats.size());
  p.K = K;
  const size_t C = stats.size();
  p.s.assign(x.size() * C, 0);
  p.y.assign(x.size() * C * static_cast<size_t>(K), 0);
  // Each task writes only the slices of its own sample i, so the workers need no lock and the
  // result does not depend on the thread count.
  parallel_for(x.size(), threads, [&](size_t i, int) {
    std::vector<double> d(D);
    for (size_t c = 0; c < C; ++c) {
      const FloatClassStats &st = stats[c];
      double s = 0;
      for (int j = 0; j < D; ++j) {
        // d is filled completely for one class before the axis loop below reads it, so a single
        // buffer per sample is enough.
        d[static_cast<size_t>(j)] = x[i][static_cast<size_t>(j)] - st.mean[static_cast<size_t>(j)];
        s += d[static_cast<size_t>(j)] * d[static_cast<size_t>(j)];
      }
      p.s[i * C + c] = s;
      for (int k = 0; k < K; ++k) {
        const double *u = st.axes.data() + static_cast<size_t>(k) * D;
        double v = 0;
        for (int j = 0; j < D; ++j) v += u[j] * d[static_cast<size_t>(j)];
        p.y[(i * C + c) * static_cast<size_t>(K) + static_cast<size_t>(k)] = v;
      }
    }
  });
  return p;
}

// The per-class terms for one noise factor and tail.
struct ClassTerms {
  // n, the variance assumed in every direction that has no axis of its own.
  double noise = 1;              // n
  std::vector<double> lambda;    // K, at least n
  double logdet = 0;
};

// The per-class terms with the noise variance `rest` x `noise_factor`.
ClassTerms class_terms(const FloatClassStats &st, double rest, double noise_factor, int K) {
  ClassTerms t;
  // The floor keeps the logarithm finite and the later divisions by the noise defined, even for a
  // class with no measured spread.
  t.noise = std::max(noise_factor * rest, 1e-12);
  // The D - K directions without an axis share the noise variance, so they add D - K equal
  // logarithms. The loop then adds one logarithm per axis.
  t.logdet = (D - K) * std::log(t.noise);
  for (int k = 0; k < K; ++k) {
    // Raising each variance to at least n keeps 1 - n / l between 0 and 1, so the square root in
    // make_template is real. An axis at the floor gets weight 0 and its direction counts as plain
    // noise.
    t.lambda.push_back(std::max(st.lambda[static_cast<size_t>(k)], t.noise));
    t.logdet += std::log(t.lambda.back());
  }
  // The difference along the mean direction counts for nothing.
  if (st.mean_axis) t.lambda[0] = std::numeric_limits<double>::infinity();
  // The infinite value is set after the log-determinant has been summed, which therefore stays
  // finite and uses the measured variance. In likelihoods it makes the term y^2 / l zero, and in
  // make_template it gives the axis its full weight of 1.
  return t;
}

// g of every class for every sample (sample x class).
std::vector<double> likelihoods(const Projections &p, const std::vector<ClassTerms> &terms,
                                double tail, double logdet_weight) {
  const size_t C = static_cast<size_t>(p.classes), K = static_cast<size_t>(p.K);
  // The number of samples is recovered from the size of s. The check on C avoids a division by
  // zero when there are no classes.
  const size_t n = C == 0 ? 0 : p.s.size() / C;
  std::vector<double> g(n * C);
  for (size_t i = 0; i < n; ++i)
    for (size_t c = 0; c < C; ++c) {
      const ClassTerms &t = terms[c];
      const double *y = p.y.data() + (i * C + c) * K;
      double on_axes = 0, q = 0;
      for (size_t k = 0; k < K; ++k) {
        on_axes += y[k] * y[k];
        q += y[k] * y[k] / t.lambda[k];
      }
      // What the axes do not explain is charged at the noise variance. Rounding can make the
      // projections sum to slightly more than s, and the clamp stops that from giving a negative
      // remainder.
      q += std::max(p.s[i * C + c] - on_axes, 0.0) / t.noise;
      // log1p keeps precision when q is small against the tail. When q equals the tail the term is
      // (tail + D) x ln 2, and beyond that it grows only logarithmically, so outliers are not
      // pushed away without bound.
      g[i * C + c] = logdet_weight * t.logdet + (tail + D) * std::log1p(q / tail);
    }
  return g;
}

// Turns a likelihood g into a distance, shift + gain x g. The defaults leave g as it is, and place
// returns them when no sample has a finite g for its own character.
struct Placement {
  double gain = 1, shift = 0;
};

// The line that takes the median own-character g to the median target and
// the tail share of them to the tail target.
Placement place(const std::vector<double> &g, const std::vector<int> &labels,
                const std::vector<int> &character, const FloatOptions &opt) {
  const size_t C = character.size();
  std::vector<double> own;
  for (size_t i = 0; i < labels.size(); ++i) {
    // A character may have several classes, so its own g is the smallest among them, matching the
    // smallest-distance rule of evaluate.
    double best = std::numeric_limits<double>::infinity();
    for (size_t c = 0; c < C; ++c)
      if (character[c] == labels[i]) best = std::min(best, g[i * C + c]);
    if (std::isfinite(best)) own.push_back(best);
  }
  Placement pl;
  if (own.empty()) return pl;
  std::sort(own.begin(), own.end());
  // With 200 values and a tail share of 0.75 the median is entry 100 and the tail entry 150. The
  // minimum on the index guards against running past the end.
  const double med = own[own.size() / 2];
  const double tail = own[std::min(own.size() - 1, static_cast<size_t>(opt.tail_share * own.size()))];
  // With a median of 100, a tail value of 300 and targets of 400 and 800, the gain is 2 and the
  // shift 200, so 100 maps to 400 and 300 to 800. If the two values coincide the slope is
  // undefined and 1 is used. The gain must be positive, or the order of the classes would turn
  // round.
  pl.gain = tail > med ? (opt.tail_target - opt.median_target) / (tail - med) : 1.0;
  pl.shift = opt.median_target - pl.gain * med;
  return pl;
}

// top1 and own_high are shares of the samples from 0 to 1. margin is the mean lead of the right
// character over the nearest other one, in distance units.
struct Evaluation {
  double top1 = 0, own_high = 0, margin = 0;
};

// Recognition of every sample from its stored distances (the smallest wins,
// the earlier class on a tie) by character.
template <class DistanceOf>
Evaluation evaluate(size_t samples, const std::vector<int> &labels, const std::vector<int> &character,
                    DistanceOf distance_of) {
  Evaluation e;
  size_t right = 0, high = 0;
  double margin = 0;
  const size_t C = character.size();
  for (size_t i = 0; i < samples; ++i) {
    // Both start at kLimit, so a larger distance counts as 32767 in the score and the margin.
    // best_d below keeps the full value, which matters for train_num4, whose distances run up to
    // 65535.
    uint16_t own = kLimit, other = kLimit;
    int best = -1;
    uint16_t best_d = 0;
    for (size_t c = 0; c < C; ++c) {
      const uint16_t d = distance_of(i, c);
      if (character[c] == labels[i])
        own = std::min(own, d);
      else
        other = std::min(other, d);
      // The strict comparison leaves an equal distance with the class found first. Testing best <
      // 0 lets the first class in whatever its distance is.
      if (best < 0 || d < best_d) best = static_cast<int>(c), best_d = d;
    }
    if (best >= 0 && character[static_cast<size_t>(best)] == labels[i]) ++right;
    if (default_score(own) >= 5000) ++high;
    // Each sample's margin is limited to 1000 either way, so a few extreme samples cannot dominate
    // the mean that breaks ties in the search.
    margin += std::clamp(static_cast<double>(other) - own, -1000.0, 1000.0);
  }
  // With no samples the divisor becomes 1 and all three figures are 0.
  const double n = static_cast<double>(std::max<size_t>(samples, 1));
  e.top1 = right / n;
  e.own_high = high / n;
  e.margin = margin / n;
  return e;
}

// Folds the fitted class and the chosen parameters into the values the engine's distance needs:
// weighted axes plus scale, factor and offset. Noise, tail and placement are baked in, so changing
// any of them means building the templates again.
dicwriter::FloatTemplate make_template(const FloatClassStats &st, const ClassTerms &t, double tail,
                                       double logdet_weight, const Placement &pl, int K) {
  dicwriter::FloatTemplate f;
  for (int j = 0; j < D; ++j) f.ref.push_back(static_cast<float>(st.mean[static_cast<size_t>(j)]));
  for (int k = 0; k < K; ++k) {
    // With noise 1 and variance 4 the weight is sqrt(0.75), so a squared projection on the stored
    // axis removes 75 % of its share of s. An infinite variance gives weight 1, which removes that
    // direction entirely.
    const double w = std::sqrt(std::max(0.0, 1 - t.noise / t.lambda[static_cast<size_t>(k)]));
    for (int j = 0; j < D; ++j)
      f.axes.push_back(static_cast<float>(st.axes[static_cast<size_t>(k) * D + static_cast<size_t>(j)] * w));
  }
  // The class's variance in each of its eigen directions: the model's on
  // the axes, the measured one after them.
  for (int j = 0; j < D; ++j)
    f.per_dim.push_back(static_cast<float>(j < K && std::isfinite(t.lambda[static_cast<size_t>(j)])
                                               ? t.lambda[static_cast<size_t>(j)]
                                               : st.lambda[static_cast<size_t>(j)]));
  f.aux1 = st.samples;
  f.aux2 = static_cast<uint32_t>(K);
  f.scale = static_cast<float>(pl.gain * (tail + D));
  f.factor = static_cast<float>(1.0 / (tail * t.noise));
  f.offset = static_cast<float>(pl.shift + pl.gain * logdet_weight * t.logdet);
  return f;
}

}  // namespace

// Appends the features of the usable samples to x and their positions in codes to labels, keeping
// the two in step. codes must be sorted because it is searched by halving. Samples that are too
// large in code, of unsuitable size, short of ink, not in codes or refused by the extractor are
// left out without an error.
void float_features(const std::vector<Sample> &samples, const std::vector<uint16_t> &codes,
                    int threads, std::vector<std::vector<float>> &x, std::vector<int> &labels,
                    int min_ink) {
  auto ink = [](const Glyph &g) {
    long n = 0;
    for (int y = 0; y < g.height; ++y)
      for (int xx = 0; xx < g.width; ++xx) n += g.get(xx, y);
    return n;
  };
  std::vector<std::vector<float>> all(samples.size());
  std::vector<int> label(samples.size(), -1);
  // The count is held between 1 and 6, so a setting of 0 means one worker here. Each worker has
  // its own scratch buffer, picked by worker number, because tasks run at the same time.
  const int t = std::clamp(threads, 1, 6);
  std::vector<std::vector<uint8_t>> work(static_cast<size_t>(t), std::vector<uint8_t>(ofeat_grad16_work_size));
  parallel_for(samples.size(), t, [&](size_t i, int worker) {
    const Sample &s = samples[i];
    if (s.codepoint > 0xFFFF || !recognizable_size(s.glyph)) return;
    if (min_ink > 0 && ink(s.glyph) < min_ink) return;
    // The code point was checked against 0xFFFF above, so the cast loses nothing. The search
    // returns the first code not below it, hence the equality test that follows.
    auto it = std::lower_bound(codes.begin(), codes.end(), static_cast<uint16_t>(s.codepoint));
    if (it == codes.end() || *it != s.codepoint) return;
    std::vector<float> f(D);
    const Glyph &g = s.glyph;
    if (ofeat_grad16(g.bits.data(), g.bytes_per_row, g.height, 0, g.width, f.data(),
                     work[static_cast<size_t>(worker)].data()) != 0)
      return;
    // Results go into the sample's own slot, and a label still at -1 marks a sample that was left
    // out.
    all[i] = std::move(f);
    label[i] = static_cast<int>(it - codes.begin());
  });
  // Collecting serially after the parallel part keeps the samples in input order. Later steps
  // depend on that order, such as the random choice of centres in float_designs.
  for (size_t i = 0; i < samples.size(); ++i)
    if (label[i] >= 0) {
      x.push_back(std::move(all[i]));
      labels.push_back(label[i]);
    }
}

// Fits one mean and covariance per entry of codes, which may repeat a code when a character has
// several designs. labels must therefore number the classes, not the characters. Every class scans
// all the samples, so the time grows with classes x samples plus one full eigen decomposition per
// class.
std::vector<FloatClassStats> float_class_stats(const std::vector<std::vector<float>> &x,
                                               const std::vector<int> &labels,
                                               const std::vector<uint16_t> &codes, int K,
                                               int threads, bool mean_axis) {
  std::vector<FloatClassStats> stats(codes.size());
  parallel_for(codes.size(), threads, [&](size_t c, int) {
    FloatClassStats &st = stats[c];
    st.code = codes[c];
    VectorXd mean = VectorXd::Zero(D);
    size_t n = 0;
    for (size_t i = 0; i < x.size(); ++i)
      if (labels[i] == static_cast<int>(c)) {
        for (int j = 0; j < D; ++j) mean(j) += x[i][static_cast<size_t>(j)];
        ++n;
      }
    st.samples = static_cast<uint32_t>(n);
    // A covariance needs two samples. A smaller class keeps its count but has empty mean, axes and
    // variances, so callers must check samples before using the rest, as fit_classes does.
    if (n < 2) return;
    mean /= static_cast<double>(n);
    MatrixXd cov = MatrixXd::Zero(D, D);
    VectorXd d(D);
    for (size_t i = 0; i < x.size(); ++i)
      if (labels[i] == static_cast<int>(c)) {
        for (int j = 0; j < D; ++j) d(j) = x[i][static_cast<size_t>(j)] - mean(j);
        // Only the lower triangle is accumulated, which halves the work. It is mirrored after the
        // loop because the projection and the trace below use the full matrix.
        cov.selfadjointView<Eigen::Lower>().rankUpdate(d);
      }
    cov = cov.selfadjointView<Eigen::Lower>();
    cov /= static_cast<double>(n - 1);
    st.mean.assign(mean.data(), mean.data() + D);
    // A zero mean has no direction, so such a class falls back to ordinary axes instead of
    // dividing by a zero length.
    st.mean_axis = mean_axis && mean.norm() > 0;
    int first = 0;
    if (st.mean_axis) {
      // The mean direction first; the rest from the covariance without it.
      const VectorXd u = mean / mean.norm();
      st.axes.assign(u.data(), u.data() + D);
      st.lambda.push_back(u.dot(cov * u));
      const MatrixXd p = MatrixXd::Identity(D, D) - u * u.transpose();
      // Projecting from both sides keeps the matrix symmetric and gives the mean direction a
      // variance of 0, so the solver's leading vectors are perpendicular to it.
      cov = p * cov * p;
      first = 1;
    }
    Eigen::SelfAdjointEigenSolver<MatrixXd> es(cov);
    const VectorXd &ev = es.eigenvalues();  // increasing
    // The solver sorts upwards, so the values are read from the back. With the mean direction in
    // place one value fewer is taken, which drops the smallest and keeps lambda at D entries.
    // Rounding can produce tiny negative values, which are raised to 0.
    for (int k = 0; k + first < D; ++k) st.lambda.push_back(std::max(ev(D - 1 - k), 0.0));
    for (int k = 0; k + first < K; ++k) {
      VectorXd u = es.eigenvectors().col(D - 1 - k);
      // A fixed sign (largest component positive) keeps the bytes the same
      // whatever sign the solver returns.
      Eigen::Index big = 0;
      u.cwiseAbs().maxCoeff(&big);
      if (u(big) < 0) u = -u;
      st.axes.insert(st.axes.end(), u.data(), u.data() + D);
    }
    double rest = 0;
    for (int k = K; k < D; ++k) rest += st.lambda[static_cast<size_t>(k)];
    // With a mean axis the trace no longer contains that direction, so only axes 1 to K - 1 are
    // subtracted. D - K directions remain in both cases, so the divisor below is the same.
    if (st.mean_axis) rest = std::max(0.0, cov.trace() - (std::accumulate(st.lambda.begin() + 1, st.lambda.begin() + K, 0.0)));
    const double trace = std::max(cov.trace(), 1e-12);
    // A class with few samples has no measured variance left after its axes: 5 samples span at
    // most 4 directions, so with K = 8 the rest is 0. The floor is a ten-thousandth of the average
    // variance per direction. A trace of 576 over 576 directions gives 0.0001.
    st.rest = std::max(rest / (D - K), trace / D * 1e-4);
  });
  return stats;
}

// Splits each character's samples into at most k designs by k-means and returns a class number per
// sample. Classes are numbered character by character, and character_of_design maps them back.
// Labels must lie in 0 to characters - 1. A character that is not split still takes one class
// number.
std::vector<int> float_designs(const std::vector<std::vector<float>> &x, const std::vector<int> &labels,
                               int characters, int k, double min_share, uint64_t seed,
                               std::vector<int> &character_of_design) {
  auto d2 = [](const std::vector<float> &a, const std::vector<double> &c) {
    double sum = 0;
    for (int j = 0; j < D; ++j) {
      const double d = a[static_cast<size_t>(j)] - c[static_cast<size_t>(j)];
      sum += d * d;
    }
    return sum;
  };
  auto nearest = [&](const std::vector<float> &a, const std::vector<std::vector<double>> &centres) {
    size_t best = 0;
    double best_d = 0;
    for (size_t c = 0; c < centres.size(); ++c) {
      const double d = d2(a, centres[c]);
      if (c == 0 || d < best_d) best = c, best_d = d;
    }
    return best;
  };
  // Per character: its members and the design (0..) of each.
  std::vector<std::vector<size_t>> members(static_cast<size_t>(characters));
  for (size_t i = 0; i < labels.size(); ++i) members[static_cast<size_t>(labels[i])].push_back(i);
  std::vector<std::vector<size_t>> local(static_cast<size_t>(characters));
  std::vector<size_t> designs(static_cast<size_t>(characters), 1);
  parallel_for(static_cast<size_t>(characters), 6, [&](size_t ch, int) {
    const std::vector<size_t> &m = members[ch];
    local[ch].assign(m.size(), 0);
    // With a share of 0.1 and 45 samples a design needs 5, so splitting is tried from 10 samples
    // up. The lower bound of 2 is what a covariance needs.
    const size_t min_size = std::max<size_t>(2, static_cast<size_t>(std::ceil(min_share * m.size())));
    if (k <= 1 || m.size() < 2 * min_size) return;
    // The generator depends on the seed and the character alone, so the designs are the same
    // whichever worker handles the character and in whatever order.
    std::mt19937_64 rng(seed * 1000003 + ch);
    auto point = [&](size_t i) { return std::vector<double>(x[i].begin(), x[i].end()); };
    std::vector<std::vector<double>> centres{point(m[rand_below(rng, m.size())])};
    std::vector<double> dist(m.size());
    // Further centres are drawn with a probability proportional to the squared distance from the
    // nearest centre so far, which spreads them out. A total of 0 means every sample already lies
    // on a centre, so fewer than k are used.
    while (centres.size() < static_cast<size_t>(k)) {
      double total = 0;
      for (size_t j = 0; j < m.size(); ++j) total += dist[j] = d2(x[m[j]], centres[nearest(x[m[j]], centres)]);
      if (total <= 0) break;
      // With squared distances 1, 3 and 6 and a draw of 3.5, subtracting 1 leaves 2.5 and
      // subtracting 3 goes below zero, so the second sample is chosen. The last sample is the
      // default in case rounding leaves the remainder at zero or above.
      double pick = rand_uniform(rng) * total;
      size_t chosen = m.size() - 1;
      for (size_t j = 0; j < m.size(); ++j)
        if ((pick -= dist[j]) < 0) {
          chosen = j;
          break;
        }
      centres.push_back(point(m[chosen]));
    }
    // A fixed number of rounds alternates assigning samples and averaging them. There is no early
    // stop, so the running time is predictable.
    for (int round = 0; round < 20; ++round) {
      std::vector<std::vector<double>> sums(centres.size(), std::vector<double>(D, 0.0));
      std::vector<size_t> counts(centres.size(), 0);
      for (size_t j = 0; j < m.size(); ++j) {
        const size_t c = nearest(x[m[j]], centres);
        for (int i = 0; i < D; ++i) sums[c][static_cast<size_t>(i)] += x[m[j]][static_cast<size_t>(i)];
        ++counts[c];
      }
      // Too small designs leave; their samples go to the nearest of the rest.
      std::vector<std::vector<double>> kept;
      for (size_t c = 0; c < centres.size(); ++c)
        if (counts[c] >= min_size) {
          for (double &v : sums[c]) v /= static_cast<double>(counts[c]);
          kept.push_back(std::move(sums[c]));
        }
      // If no design is large enough the character stays whole: local is still all 0 and designs
      // still 1, as set before the clustering.
      if (kept.empty()) return;
      centres = std::move(kept);
    }
    // The centres moved in the last round, so the samples are assigned once more. These final
    // sizes are not compared with min_size, which is why fit_classes checks the counts again.
    for (size_t j = 0; j < m.size(); ++j) local[ch][j] = nearest(x[m[j]], centres);
    designs[ch] = centres.size();
  });
  // Characters with 2, 1 and 3 designs give character_of_design 0, 0, 1, 2, 2, 2. The third
  // character starts at class 3, so its local design 1 becomes class 4.
  std::vector<int> out(labels.size(), 0);
  character_of_design.clear();
  for (size_t ch = 0; ch < members.size(); ++ch) {
    const int first = static_cast<int>(character_of_design.size());
    for (size_t j = 0; j < members[ch].size(); ++j)
      out[members[ch][j]] = first + static_cast<int>(local[ch][j]);
    character_of_design.insert(character_of_design.end(), designs[ch], static_cast<int>(ch));
  }
  return out;
}

// The characters (sorted codes) and the features of the training and
// validation samples, checked. False with a message.
struct Prepared {
  // Sorted and without duplicates. tl and vl index into it, so it must not change once the
  // features have been computed.
  std::vector<uint16_t> codes;
  std::vector<std::vector<float>> tx, vx;
  std::vector<int> tl, vl;  // character of each sample
  int characters = 0;
};

bool prepare(const std::vector<Sample> &train, const std::vector<Sample> &validation,
             const FloatOptions &opt, Prepared &p, std::string &error) {
  auto hex_of = [](unsigned cp) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", cp);
    return std::string(hex);
  };
  // A set gives the codes in rising order without repeats, as the search in float_features needs.
  // Only training samples add codes, so validation samples of other characters are dropped there.
  std::set<uint16_t> code_set;
  for (const Sample &s : train) {
    if (s.codepoint == 0 || s.codepoint > 0xFFFF) {
      error = "code point " + hex_of(s.codepoint) + " does not fit a 16-bit code";
      return false;
    }
    code_set.insert(static_cast<uint16_t>(s.codepoint));
  }
  if (code_set.empty()) {
    error = "no training samples";
    return false;
  }
  p.codes.assign(code_set.begin(), code_set.end());
  // The ink limit is passed for the training samples only. Validation uses the parameter's
  // default, so the two sets can be filtered differently.
  float_features(train, p.codes, opt.threads, p.tx, p.tl, opt.min_ink);
  float_features(validation, p.codes, opt.threads, p.vx, p.vl);
  p.characters = static_cast<int>(p.codes.size());
  // Counts what survived the filtering, not the raw input, so a character whose samples were
  // nearly all dropped is reported by name here.
  std::vector<int> count(p.codes.size(), 0);
  for (int l : p.tl) ++count[static_cast<size_t>(l)];
  for (size_t c = 0; c < p.codes.size(); ++c)
    if (count[c] < 2) {
      error = "character " + hex_of(p.codes[c]) + " has fewer than two usable training samples";
      return false;
    }
  return true;
}

// The classes: the designs of every character. Empty with a message when
// there are too many or one is too small.
std::vector<FloatClassStats> fit_classes(const Prepared &p, const std::vector<std::vector<float>> &x,
                                         const std::vector<int> &l, const FloatOptions &opt,
                                         bool mean_axis, std::vector<int> &character,
                                         std::string &error) {
  const std::vector<int> design =
      float_designs(x, l, p.characters, opt.subclasses, opt.subclass_share, opt.seed, character);
  // Keeps class numbers within a positive signed 16-bit value. Designs count separately, so many
  // subclasses can reach the limit with far fewer characters.
  if (character.size() > 0x7FFF) {
    error = "too many classes";
    return {};
  }
  std::vector<uint16_t> class_codes;
  for (int ch : character) class_codes.push_back(p.codes[static_cast<size_t>(ch)]);
  std::vector<FloatClassStats> stats =
      float_class_stats(x, design, class_codes, opt.axis_count, opt.threads, mean_axis);
  for (const FloatClassStats &st : stats)
    if (st.samples < 2) {
      error = "a design of a character has fewer than two samples";
      return {};
    }
  return stats;
}

// Fits the classes on the training samples, searches the model parameters on the validation
// samples, checks the winner with the engine's distance and optionally fits again on both sets.
// out is assigned only after the last step that can fail, so it is untouched when false is
// returned.
bool train_float(const std::vector<Sample> &train, const std::vector<Sample> &validation,
                 const FloatOptions &opt, dicwriter::Gen6Base &out, std::string &error,
                 FloatReport *report) {
  const int K = opt.axis_count;
  // The targets are tested inside a negation so that NaN is refused too. A tail share above 0.5
  // and a tail target above the median target are what keep the gain in place positive.
  if (K < 1 || K > 100 || opt.noise_factors.empty() || opt.tails.empty() ||
      !(opt.median_target > 0 && opt.tail_target > opt.median_target && opt.tail_share > 0.5 &&
        opt.tail_share < 1)) {
    error = "bad axis count, noise factors, tails or targets";
    return false;
  }
  for (double v : opt.noise_factors)
    if (!(v > 0)) {
      error = "noise factors must be positive";
      return false;
    }
  for (double v : opt.tails)
    if (!(v > 0)) {
      error = "tails must be positive";
      return false;
    }
  Prepared prep;
  if (!prepare(train, validation, opt, prep, error)) return false;
  const std::vector<std::vector<float>> &tx = prep.tx, &vx = prep.vx;
  const std::vector<int> &tl = prep.tl, &vl = prep.vl;
  auto fit = [&](const std::vector<std::vector<float>> &x, const std::vector<int> &l,
                 std::vector<int> &character, bool mean_axis) {
    return fit_classes(prep, x, l, opt, mean_axis, character, error);
  };
  std::vector<int> character;
  std::vector<FloatClassStats> stats = fit(tx, tl, character, false);
  if (stats.empty()) return false;
  // True also when validation samples were given but none was usable. The figures then come from
  // samples the classes were fitted on, and the second fit is skipped because it would add
  // nothing.
  const bool own_calibration = vx.empty();
  const std::vector<std::vector<float>> &cx = own_calibration ? tx : vx;
  const std::vector<int> &cl = own_calibration ? tl : vl;

  // The choice of the class model on the calibration samples.
  const size_t C = stats.size();
  std::string log;
  char line[240];
  double best_noise = 0, best_tail = 0, best_w = 0;
  bool best_shared = false, best_mean_axis = false;
  std::vector<FloatClassStats> best_stats;
  Placement best_pl;
  Evaluation best_e;
  bool have = false;
  // The shared noise variance is the mean of the classes' own.
  auto rest_of = [&](const std::vector<FloatClassStats> &from, size_t c, bool shared) {
    if (!shared) return from[c].rest;
    double sum = 0;
    for (const FloatClassStats &st : from) sum += st.rest;
    return sum / static_cast<double>(from.size());
  };
  for (bool mean_axis : opt.mean_axis) {
  if (mean_axis) {
    // The designs do not depend on the mean axis, and the same samples and seed give the same
    // split. The new statistics therefore have the same classes in the same order, and C and
    // character stay valid.
    std::vector<int> same;
    stats = fit(tx, tl, same, true);
    if (stats.empty()) return false;
  }
  const Projections proj = project_all(cx, stats, K, opt.threads);
  for (bool shared : opt.shared_noise)
  for (double nf : opt.noise_factors) {
    std::vector<ClassTerms> terms;
    for (size_t c = 0; c < C; ++c) terms.push_back(class_terms(stats[c], rest_of(stats, c, shared), nf, K));
    for (double tail : opt.tails)
    for (double w : opt.logdet_weights) {
      const std::vector<double> g = likelihoods(proj, terms, tail, w);
      // Every combination is placed on the same targets before it is judged. Without this the
      // margins would be in different units and could not break ties fairly.
      const Placement pl = place(g, cl, character, opt);
      const Evaluation e = evaluate(cx.size(), cl, character, [&](size_t i, size_t c) {
        return stored(pl.shift + pl.gain * g[i * C + c]);
      });
      std::snprintf(line, sizeof line,
                    "%snoise %.2f x the %s remaining variance, tail %.0f, log-determinant weight %.2f: "
                    "top-1 %.3f %%, mean margin %.1f\n",
                    mean_axis ? "mean axis, " : "", nf, shared ? "mean" : "class's", tail, w,
                    100 * e.top1, e.margin);
      log += line;
      // Recognition rate decides and the mean margin breaks exact ties. A full tie keeps the
      // earlier combination, so the order of the option lists matters.
      if (!have || e.top1 > best_e.top1 || (e.top1 == best_e.top1 && e.margin > best_e.margin)) {
        have = true;
        best_e = e;
        best_noise = nf;
        best_tail = tail;
        best_w = w;
        best_shared = shared;
        best_mean_axis = mean_axis;
        best_pl = pl;
        // A copy, because a later pass of the outer loop replaces stats with a fit that has
        // different axes.
        best_stats = stats;
      }
    }
  }
  }
  stats = std::move(best_stats);

  // The chosen model, checked with the engine's own distance on the stored
  // single-precision values.
  auto build = [&](const std::vector<FloatClassStats> &from) {
    std::vector<dicwriter::FloatTemplate> t;
    for (size_t c = 0; c < from.size(); ++c)
      t.push_back(make_template(from[c], class_terms(from[c], rest_of(from, c, best_shared), best_noise, K),
                                best_tail, best_w, best_pl, K));
    return t;
  };
  std::vector<dicwriter::FloatTemplate> templates = build(stats);
  // Runs before the second fit, while templates, character and C still describe the same classes.
  // The second fit may find a different number of designs.
  std::vector<uint16_t> dist(cx.size() * C);
  parallel_for(cx.size(), opt.threads, [&](size_t i, int) {
    for (size_t c = 0; c < C; ++c) {
      const dicwriter::FloatTemplate &f = templates[c];
      dist[i * C + c] = orec_subspace_log_stored(
          orec_subspace_log_distance(cx[i].data(), f.ref.data(), f.axes.data(), f.scale, f.factor,
                                     f.offset, K, D),
          kLimit);
    }
  });
  const Evaluation engine_e =
      evaluate(cx.size(), cl, character, [&](size_t i, size_t c) { return dist[i * C + c]; });
  std::snprintf(line, sizeof line,
                "chosen %snoise %.2f (%s), tail %.0f, log-determinant weight %.2f: distance = %.2f + "
                "%.4f x log-likelihood; engine top-1 %.3f %%, own class scores >= 5000 for %.2f %%\n",
                best_mean_axis ? "mean axis, " : "", best_noise, best_shared ? "shared" : "per class", best_tail, best_w, best_pl.shift, best_pl.gain, 100 * engine_e.top1,
                100 * engine_e.own_high);
  log += line;

  // Done after the evaluation because the validation samples are no longer unseen once they are
  // fitted. The reported rates therefore belong to the first fit, while the dictionary holds the
  // classes of the second.
  if (opt.refit && !own_calibration) {
    std::vector<std::vector<float>> ax = tx;
    ax.insert(ax.end(), vx.begin(), vx.end());
    std::vector<int> al = tl;
    al.insert(al.end(), vl.begin(), vl.end());
    std::vector<int> refit_character;
    stats = fit(ax, al, refit_character, best_mean_axis);
    if (stats.empty()) return false;
    templates = build(stats);
    log += "refit on training and validation samples\n";
  }

  // Starts from an empty dictionary so that nothing the caller had in out is left behind.
  out = dicwriter::Gen6Base{};
  out.numeral = opt.numeral;
  out.tag = opt.tag;
  for (const FloatClassStats &st : stats) out.codes.push_back(st.code);
  // There is no projection, so the raw and projected sizes are equal. The mesh and directions set
  // below must multiply to the same length: 6 x 6 x 16 = 576.
  out.raw_dim = out.proj_dim = D;
  out.feature_type = 2;
  out.mesh_w = out.mesh_h = 6;
  out.directions = 16;
  out.reserved = 9;
  out.fine_method = '#';
  out.axis_count = K;
  out.float_templates = std::move(templates);
  if (report != nullptr) {
    report->train_samples = tx.size();
    report->validation_samples = vx.size();
    report->classes = static_cast<int>(stats.size());
    report->characters = prep.characters;
    report->axis_count = opt.axis_count;
    report->noise_factor = best_noise;
    report->tail = best_tail;
    report->logdet_weight = best_w;
    report->shared_noise = best_shared;
    report->mean_axis = best_mean_axis;
    report->gain = best_pl.gain;
    report->shift = best_pl.shift;
    report->top1 = engine_e.top1;
    report->own_high = engine_e.own_high;
    report->log = log;
  }
  return true;
}

// A simpler search than train_float: the noise variance is shared by all classes, the mean axis is
// not used, and the noise factor is the only parameter tried. As there, out is written only when
// everything has succeeded.
bool train_num4(const std::vector<Sample> &train, const std::vector<Sample> &validation,
                const FloatOptions &opt, dicwriter::Num4Base &out, std::string &error,
                FloatReport *report) {
  // The loader's fixed terms: tail 500, spread 1575.
  constexpr double kTail = 500, kSpread = 1575;
  const int K = opt.axis_count;
  if (K < 1 || K > 100 || opt.num4_noise_factors.empty()) {
    error = "bad axis count or noise factors";
    return false;
  }
  for (double v : opt.num4_noise_factors)
    if (!(v > 0)) {
      error = "noise factors must be positive";
      return false;
    }
  Prepared prep;
  if (!prepare(train, validation, opt, prep, error)) return false;
  std::vector<int> character;
  std::vector<FloatClassStats> stats = fit_classes(prep, prep.tx, prep.tl, opt, false, character, error);
  if (stats.empty()) return false;
  const bool own_calibration = prep.vx.empty();
  const std::vector<std::vector<float>> &cx = own_calibration ? prep.tx : prep.vx;
  const std::vector<int> &cl = own_calibration ? prep.tl : prep.vl;
  const size_t C = stats.size();
  // The common noise is a factor times this mean, so the factors tried do not depend on the scale
  // of the features.
  double mean_rest = 0;
  for (const FloatClassStats &st : stats) mean_rest += st.rest;
  mean_rest /= static_cast<double>(C);

  // The model for the shared noise variance `noise`: per class the
  // per-dimension values l_k - m on the axes, then the common value that
  // makes the mean of all of them m.
  auto model = [&](const std::vector<FloatClassStats> &from, double noise) {
    dicwriter::Num4Base m;
    m.axis_count = K;
    // Sums how far the axis variances rise above the noise over all classes. A variance below the
    // noise counts as 0, exactly as it is stored further down.
    double on_axes = 0;
    for (const FloatClassStats &st : from)
      for (int k = 0; k < K; ++k) on_axes += std::max(st.lambda[static_cast<size_t>(k)] - noise, 0.0);
    const double n = static_cast<double>(from.size());
    // Solves on_axes + n (D - K) x rest = n D x noise. With one class, D = 576, K = 8, noise 1 and
    // an excess of 8 the rest is 1. With an excess of 1144 it is -1, which the guard below moves
    // to -0.999. Negative values are possible when the axes carry much variance.
    double rest = (noise * n * D - on_axes) / (n * (D - K));
    // v / (v + m) of these values is stored but not used; keep v + m away
    // from 0.
    if (std::fabs(rest + noise) < 1e-3 * noise) rest = -noise * 0.999;
    for (const FloatClassStats &st : from) {
      dicwriter::Num4Class c;
      c.code = st.code;
      for (int j = 0; j < D; ++j) c.ref.push_back(static_cast<float>(st.mean[static_cast<size_t>(j)]));
      // For v = l - m the ratio v / (v + m) is 1 - m / l, the square of the weight make_template
      // uses. With noise 1 and variance 4, v is 3 and the ratio 0.75. The axes here are stored at
      // unit length, without that weight.
      for (int j = 0; j < D; ++j)
        c.per_dim.push_back(static_cast<float>(
            j < K ? std::max(st.lambda[static_cast<size_t>(j)] - noise, 0.0) : rest));
      for (double v : st.axes) c.axes.push_back(static_cast<float>(v));
      m.classes.push_back(std::move(c));
      m.per_class.push_back(static_cast<int32_t>(st.samples));
    }
    return m;
  };
  // Distances of the calibration samples with the model as the engine loads
  // it (the memory image runs the loader's preparation).
  auto engine_evaluation = [&](const dicwriter::Num4Base &m) {
    // The byte image stays alive until after the base is deleted. The distances are copied into
    // dist first, so evaluate can run once the base is gone.
    const dicwriter::Bytes bytes = dicwriter::write_num4(m);
    odic_base_t *base = odic_base_mem_new(bytes.data());
    Evaluation e;
    // An image that does not load yields all-zero figures, so that factor ranks last instead of
    // stopping the training.
    if (base == nullptr) return e;
    std::vector<uint16_t> dist(cx.size() * C);
    parallel_for(cx.size(), opt.threads, [&](size_t i, int) {
      // Looking up characters by class number requires record c of the loaded base to be class c
      // of the model.
      for (size_t c = 0; c < C; ++c) {
        const odic_class_record &r = base->class_records[c];
        dist[i * C + c] = orec_subspace_log_stored(
            orec_subspace_log_distance(cx[i].data(), r.float_ref, r.float_axes, r.scale, r.factor,
                                       r.offset, K, D),
            65535);
      }
    });
    odic_base_delete(base);
    return evaluate(cx.size(), cl, character, [&](size_t i, size_t c) { return dist[i * C + c]; });
  };

  std::string log;
  char line[200];
  std::vector<Evaluation> tried;
  for (double nf : opt.num4_noise_factors) {
    const Evaluation e = engine_evaluation(model(stats, nf * mean_rest));
    tried.push_back(e);
    std::snprintf(line, sizeof line,
                  "noise %.2f x the mean remaining variance: top-1 %.3f %%, own class scores >= 5000 "
                  "for %.2f %%\n",
                  nf, 100 * e.top1, 100 * e.own_high);
    log += line;
  }
  // All factors are tried first, because the choice below needs the best recognition rate before
  // it can compare the candidates with it.
  double top = 0;
  for (const Evaluation &e : tried) top = std::max(top, e.top1);
  double best_noise = 0;
  Evaluation best_e;
  // Among the factors within 0.001 of the best rate, the one with most own scores of 5000 or more
  // wins. With rates 0.990, 0.9895 and 0.985 and shares 0.80, 0.90 and 0.95 the second is taken,
  // since the third is out of range. A best_noise of 0 means none chosen yet, which works because
  // factors are positive.
  for (size_t i = 0; i < tried.size(); ++i)
    if (tried[i].top1 >= top - 0.001 && (best_noise == 0 || tried[i].own_high > best_e.own_high)) {
      best_e = tried[i];
      best_noise = opt.num4_noise_factors[i];
    }
  std::snprintf(line, sizeof line, "chosen noise %.2f (tail %.0f, spread %.0f fixed by the format)\n",
                best_noise, kTail, kSpread);
  log += line;
  if (opt.refit && !own_calibration) {
    std::vector<std::vector<float>> ax = prep.tx;
    ax.insert(ax.end(), prep.vx.begin(), prep.vx.end());
    std::vector<int> al = prep.tl;
    al.insert(al.end(), prep.vl.begin(), prep.vl.end());
    std::vector<int> refit_character;
    stats = fit_classes(prep, ax, al, opt, false, refit_character, error);
    if (stats.empty()) return false;
    // The second fit has its own remaining variances, so the mean is taken again. The chosen
    // factor is relative and carries over, whereas the old absolute noise would not match the new
    // classes.
    mean_rest = 0;
    for (const FloatClassStats &st : stats) mean_rest += st.rest;
    mean_rest /= static_cast<double>(stats.size());
    log += "refit on training and validation samples\n";
  }
  out = model(stats, best_noise * mean_rest);
  // The sample counts and rates describe the first fit and its calibration, while the class count
  // is that of the final model.
  if (report != nullptr) {
    report->train_samples = prep.tx.size();
    report->validation_samples = prep.vx.size();
    report->classes = static_cast<int>(stats.size());
    report->characters = prep.characters;
    report->axis_count = opt.axis_count;
    report->noise_factor = best_noise;
    report->shared_noise = true;
    report->tail = kTail;
    report->top1 = best_e.top1;
    report->own_high = best_e.own_high;
    report->log = log;
  }
  return true;
}

}  // namespace builder
