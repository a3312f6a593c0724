#include "train.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>

#include <Eigen/Dense>

#include "codeset.h"
#include "feat/extractor.h"
#include "rec/distance.h"

namespace builder {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// Target squared length of the difference between a sample and its own
// class mean, in the units of the plain distance S / 1024: the typical
// distance of a correct match before the axes take their share.
constexpr double kTargetOwnDistance = 2000.0;
// Projected values stay within this magnitude on the training set, leaving
// headroom below 32767 for samples outside the training spread.
constexpr double kProjectedLimit = 12000.0;
// Bigram weights are scaled into 1..kBigramMax.
constexpr double kBigramMax = 2000.0;
// The engine's signature intervals are 800 units wide.
constexpr int kSignatureStep = 800;

std::string fmt(const char *f, double a = 0, double b = 0, double c = 0, double d = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, f, a, b, c, d);
  return buf;
}

// Everything the engine reads from a trained dictionary, in the form it
// reads it, so that preselection and fine distances can be simulated.
struct Model {
  int n = 0, R = 0, P = 0, K = 0, method = '"';
  std::vector<int> group;        // n: the character (validation label) of each class
  std::vector<int> equiv;        // per character: its ambiguity group (the character itself when alone)
  std::vector<int16_t> matrix;   // P x R (the first P rows of the file's matrix)
  std::vector<int16_t> refs;     // n x P
  std::vector<int16_t> axes;     // n x K x P
  std::vector<int16_t> weights;  // n x K ('"')
  std::vector<int16_t> bias;     // n, or empty
  bool coarse = false;
  std::vector<int16_t> thresholds;  // P
  std::vector<uint32_t> masks;      // n
  int expansion = 'A';
  int W = 0;
  std::vector<int16_t> neighbours;  // n x W ('A'), or the group pool ('B')
  std::vector<uint16_t> group_sizes;
  std::vector<uint32_t> group_starts;
  int32_t t1 = 0, t2 = 0, slope = 1000, offset = 0;
};

// The engine's projection: 32-bit sums of signed matrix elements times
// unsigned raw values, divided by 4096 with truncation, kept in 16 bits.
void project(const Model &m, const uint16_t *x, int16_t *y) {
  if (m.P == m.R) {
    for (int i = 0; i < m.R; ++i) y[i] = static_cast<int16_t>(x[i]);
    return;
  }
  for (int j = 0; j < m.P; ++j) {
    const int16_t *row = &m.matrix[static_cast<size_t>(j) * m.R];
    uint32_t acc = 0;
    for (int i = 0; i < m.R; ++i) acc += static_cast<uint32_t>(static_cast<int32_t>(row[i]) * static_cast<int32_t>(x[i]));
    y[j] = static_cast<int16_t>(static_cast<int32_t>(acc) / 4096);
  }
}

uint32_t signature_of(const Model &m, const int16_t *y) {
  uint32_t sig = 0;
  for (int k = 0; k < 8; ++k) {
    int32_t d = int32_t{y[k]} - int32_t{m.thresholds[k]};
    int32_t q = (d + 1600) / 800;
    q = std::clamp(q, 0, 3);
    sig |= 1u << (4 * k + q);
  }
  return sig;
}

int conflicting_groups(uint32_t v) {
  int c = 0;
  for (int k = 0; k < 8; ++k) c += ((v >> (4 * k)) & 0xF) != 0;
  return c;
}

// The fine distance before the class's bias and the final clamp.
int32_t unbiased_distance(const Model &m, const int16_t *y, int c, std::vector<int32_t> &work) {
  const int16_t *ref = &m.refs[static_cast<size_t>(c) * m.P];
  const int16_t *ax = &m.axes[static_cast<size_t>(c) * m.K * m.P];
  if (m.method == '!') return orec_projection_distance(y, ref, ax, m.K, m.P, work.data());
  return orec_weighted_plain(y, ref, ax, &m.weights[static_cast<size_t>(c) * m.K], m.K, m.P, work.data());
}

int32_t fine_distance(const Model &m, const int16_t *y, int c, std::vector<int32_t> &work) {
  int32_t d = unbiased_distance(m, y, c, work);
  if (!m.bias.empty()) d += m.bias[c];
  return std::clamp(d, 0, 32767);
}

// The candidate list after coarse selection, expansion and cut-off, as the
// engine builds it for a generation-6 dictionary.
struct Preselect {
  std::vector<int32_t> cls, dist;
  std::vector<uint8_t> state;
  int32_t best = 0, best_class = 0;
};

void coarse_from(const Model &m, const int16_t *y, Preselect &s, size_t first) {
  for (size_t i = first; i < s.cls.size(); ++i) {
    int32_t d = orec_cityblock_plain(y, &m.refs[static_cast<size_t>(s.cls[i]) * m.P], m.P);
    s.dist[i] = d;
    if (d < s.best) {
      s.best = d;
      s.best_class = s.cls[i];
    }
  }
}

void append(Preselect &s, int c) {
  s.cls.push_back(c);
  s.dist.push_back(0);
  s.state[c] = 1;
}

void add_group(const Model &m, Preselect &s, int c) {
  if (c >= m.n || m.group_sizes.empty()) return;
  for (uint32_t j = 0; j < m.group_sizes[c]; ++j) {
    int g = m.neighbours[m.group_starts[c] + j];
    if (s.state[g] == 0) append(s, g);
  }
}

void preselect(const Model &m, const int16_t *y, Preselect &s) {
  s.cls.clear();
  s.dist.clear();
  s.state.assign(m.n, 0);
  uint32_t sig = m.coarse ? signature_of(m, y) : 0;
  for (int i = 0; i < m.n; ++i)
    if (!m.coarse || (sig & m.masks[i]) == 0) append(s, i);
  if (s.cls.empty())
    for (int i = 0; i < m.n; ++i) append(s, i);
  s.best = 0x0FFFFFFF;
  s.best_class = 0;
  coarse_from(m, y, s, 0);
  size_t n0 = s.cls.size();
  if (m.expansion == 'A') {
    if (s.best > m.t1) {
      if (m.W > 0 && s.best_class < m.n)
        for (int j = 0; j < m.W; ++j) {
          int c = m.neighbours[static_cast<size_t>(s.best_class) * m.W + j];
          if (s.state[c] == 0) append(s, c);
        }
      if (s.best > m.t2 && m.coarse)
        for (int i = 0; i < m.n; ++i)
          if (s.state[i] == 0 && conflicting_groups(sig & m.masks[i]) <= 1) append(s, i);
      coarse_from(m, y, s, n0);
    }
  } else {
    size_t k = std::min<size_t>(n0, 8);
    if (s.best > m.t1) {
      for (size_t i = 0; i < k; ++i)
        for (size_t j = i + 1; j < n0; ++j)
          if (s.dist[j] < s.dist[i]) {
            std::swap(s.dist[i], s.dist[j]);
            std::swap(s.cls[i], s.cls[j]);
          }
      add_group(m, s, s.cls[0]);
      if (s.best > m.t2)
        for (size_t i = 1; i < k; ++i) add_group(m, s, s.cls[i]);
      coarse_from(m, y, s, n0);
    }
  }
  int32_t limit = s.best * m.slope / 1000 + m.offset;
  size_t out = 0;
  for (size_t i = 0; i < s.cls.size(); ++i)
    if (s.dist[i] < limit) {
      s.cls[out] = s.cls[i];
      s.dist[out] = s.dist[i];
      ++out;
    }
  s.cls.resize(out);
  s.dist.resize(out);
}

// A projected sample set: labels and P values per sample.
struct Projected {
  std::vector<int> label;
  std::vector<int16_t> y;  // N x P
  size_t size() const { return label.size(); }
};

Projected project_all(const Model &m, const std::vector<int> &labels, const std::vector<uint16_t> &raw) {
  Projected p;
  p.label = labels;
  p.y.resize(labels.size() * static_cast<size_t>(m.P));
  for (size_t i = 0; i < labels.size(); ++i) project(m, &raw[i * m.R], &p.y[i * m.P]);
  return p;
}

struct Evaluation {
  double top1 = 0, top5 = 0, survival = 0, candidates = 0;
  double top1_groups = 0;  // the first result in the truth's ambiguity group
  std::vector<int32_t> correct_top1;  // fine distances of correct first results
};

Evaluation evaluate(const Model &m, const Projected &v) {
  Evaluation e;
  if (v.size() == 0) return e;
  Preselect s;
  std::vector<int32_t> work(m.P);
  size_t hit1 = 0, hit5 = 0, alive = 0, cand = 0, hit1g = 0;
  std::vector<std::pair<int32_t, int>> ranked;
  for (size_t i = 0; i < v.size(); ++i) {
    const int16_t *y = &v.y[i * m.P];
    preselect(m, y, s);
    cand += s.cls.size();
    ranked.clear();
    bool present = false;
    for (int c : s.cls) {
      ranked.emplace_back(fine_distance(m, y, c, work), c);
      present = present || m.group[c] == v.label[i];
    }
    alive += present;
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    if (!ranked.empty() && m.equiv[m.group[ranked[0].second]] == m.equiv[v.label[i]]) ++hit1g;
    for (size_t r = 0; r < ranked.size() && r < 5; ++r)
      if (m.group[ranked[r].second] == v.label[i]) {
        ++hit5;
        if (r == 0) {
          ++hit1;
          e.correct_top1.push_back(ranked[0].first);
        }
        break;  // a character counts once, whichever of its classes comes first
      }
  }
  double n = static_cast<double>(v.size());
  e.top1 = hit1 / n;
  e.top1_groups = hit1g / n;
  e.top5 = hit5 / n;
  e.survival = alive / n;
  e.candidates = cand / n;
  return e;
}

bool extract_all(const std::vector<Sample> &samples, const std::map<uint32_t, int> &class_of, ofeat_extractor_fn fn,
                 int R, std::vector<int> &labels, std::vector<uint16_t> &raw) {
  std::vector<int16_t> buf(R);
  for (const Sample &s : samples) {
    auto it = class_of.find(s.codepoint);
    if (it == class_of.end() || !recognizable_size(s.glyph)) continue;
    const Glyph &g = s.glyph;
    if (fn(g.bits.data(), g.bytes_per_row, g.height, 0, g.width, buf.data(), nullptr) != 0) continue;
    labels.push_back(it->second);
    for (int i = 0; i < R; ++i) raw.push_back(static_cast<uint16_t>(buf[i]));
  }
  return true;
}

int16_t to_i16(double v) { return static_cast<int16_t>(std::clamp<long>(std::lround(v), -32768, 32767)); }

// Linear discriminant directions (P x R, rows by decreasing discriminance),
// normalized so that the within-class spread along each is 1.
MatrixXd lda(const std::vector<int> &labels, const std::vector<uint16_t> &raw, int n, int R, int P, double ridge_share) {
  size_t N = labels.size();
  // Second moments and class sums, accumulated block by block.
  MatrixXd moment = MatrixXd::Zero(R, R);
  MatrixXd sums = MatrixXd::Zero(n, R);
  std::vector<double> count(n, 0);
  constexpr size_t kBlock = 4096;
  for (size_t first = 0; first < N; first += kBlock) {
    size_t rows = std::min(kBlock, N - first);
    MatrixXd B(rows, R);
    for (size_t i = 0; i < rows; ++i)
      for (int j = 0; j < R; ++j) B(i, j) = raw[(first + i) * R + j];
    moment.noalias() += B.transpose() * B;
    for (size_t i = 0; i < rows; ++i) {
      sums.row(labels[first + i]) += B.row(i);
      count[labels[first + i]] += 1;
    }
  }
  VectorXd mean = sums.colwise().sum().transpose() / static_cast<double>(N);
  MatrixXd Sw = moment;
  MatrixXd Sb = MatrixXd::Zero(R, R);
  for (int c = 0; c < n; ++c) {
    if (count[c] == 0) continue;
    VectorXd mc = sums.row(c).transpose() / count[c];
    Sw.noalias() -= count[c] * mc * mc.transpose();
    VectorXd d = mc - mean;
    Sb.noalias() += count[c] * d * d.transpose();
  }
  Sw /= static_cast<double>(N);
  Sb /= static_cast<double>(N);
  Sw = 0.5 * (Sw + Sw.transpose());
  // Regularize: a share of the mean variance on the diagonal keeps Sw
  // invertible where features never vary (empty mesh cells) and keeps the
  // projection from magnifying directions in which the training fonts
  // happen to agree but other fonts do not.
  double ridge = ridge_share * Sw.trace() / R + 1e-6;
  Sw.diagonal().array() += ridge;
  Eigen::GeneralizedSelfAdjointEigenSolver<MatrixXd> ges(Sb, Sw);
  MatrixXd V = ges.eigenvectors();  // columns, ascending eigenvalues, V' Sw V = I
  MatrixXd W(P, R);
  for (int j = 0; j < P; ++j) {
    VectorXd v = V.col(R - 1 - j);
    // Fix the sign so that the result does not depend on the solver's choice.
    int arg = 0;
    v.cwiseAbs().maxCoeff(&arg);
    if (v(arg) < 0) v = -v;
    W.row(j) = v.transpose();
  }
  return W;
}

// Splits the samples of each character into up to `most` sub-classes by
// repeated two-way splits in the discriminant space W: the part with the
// largest scatter is cut across its main axis and refined by a few rounds of
// two-means; a cut that leaves either side with fewer than `least_share` of
// the character's samples is not made. Returns the sub-class of every sample;
// `group` receives the character of every sub-class. Sub-classes are numbered
// character by character, so the codes stay in ascending order.
std::vector<int> split_classes(const std::vector<int> &labels, const std::vector<uint16_t> &raw, int n, int R,
                               const MatrixXd &W, int most, double least_share, std::vector<int> &group) {
  const size_t N = labels.size();
  const int P = static_cast<int>(W.rows());
  MatrixXd Z(N, P);
  constexpr size_t kBlock = 4096;
  for (size_t first = 0; first < N; first += kBlock) {
    size_t rows = std::min(kBlock, N - first);
    MatrixXd B(rows, R);
    for (size_t i = 0; i < rows; ++i)
      for (int j = 0; j < R; ++j) B(i, j) = raw[(first + i) * R + j];
    Z.middleRows(first, rows) = B * W.transpose();
  }
  std::vector<std::vector<size_t>> members(n);
  for (size_t i = 0; i < N; ++i) members[labels[i]].push_back(i);
  auto mean_of = [&](const std::vector<size_t> &part) {
    VectorXd mu = VectorXd::Zero(P);
    for (size_t i : part) mu += Z.row(i).transpose();
    return VectorXd(mu / std::max<double>(1, part.size()));
  };
  auto scatter_of = [&](const std::vector<size_t> &part) {
    VectorXd mu = mean_of(part);
    double e = 0;
    for (size_t i : part) e += (Z.row(i).transpose() - mu).squaredNorm();
    return e;
  };
  std::vector<int> sub(N, 0);
  group.clear();
  for (int c = 0; c < n; ++c) {
    std::vector<std::vector<size_t>> parts = {members[c]};
    std::vector<bool> final_part = {false};
    const size_t least = static_cast<size_t>(std::ceil(least_share * members[c].size()));
    while (static_cast<int>(parts.size()) < most) {
      // The part of the largest scatter that may still be cut.
      int pick = -1;
      double widest = -1;
      for (size_t k = 0; k < parts.size(); ++k) {
        if (final_part[k] || parts[k].size() < 2 * least) continue;
        double e = scatter_of(parts[k]);
        if (e > widest) widest = e, pick = static_cast<int>(k);
      }
      if (pick < 0) break;
      const std::vector<size_t> &part = parts[pick];
      VectorXd mu = mean_of(part);
      MatrixXd cov = MatrixXd::Zero(P, P);
      for (size_t i : part) {
        VectorXd d = Z.row(i).transpose() - mu;
        cov.noalias() += d * d.transpose();
      }
      Eigen::SelfAdjointEigenSolver<MatrixXd> es(cov);
      VectorXd axis = es.eigenvectors().col(P - 1);
      int arg = 0;
      axis.cwiseAbs().maxCoeff(&arg);
      if (axis(arg) < 0) axis = -axis;
      VectorXd ca = mu + 1e-3 * axis, cb = mu - 1e-3 * axis;
      std::vector<size_t> a, b;
      for (int round = 0; round < 12; ++round) {
        a.clear();
        b.clear();
        for (size_t i : part)
          ((Z.row(i).transpose() - ca).squaredNorm() <= (Z.row(i).transpose() - cb).squaredNorm() ? a : b).push_back(i);
        if (a.empty() || b.empty()) break;
        ca = mean_of(a);
        cb = mean_of(b);
      }
      if (a.size() < least || b.size() < least) {
        final_part[pick] = true;
        continue;
      }
      parts[pick] = a;
      parts.push_back(b);
      final_part.push_back(false);
    }
    for (const auto &part : parts) {
      for (size_t i : part) sub[i] = static_cast<int>(group.size());
      group.push_back(c);
    }
  }
  return sub;
}

// The largest magnitude of W x over the samples.
double largest_projection(const MatrixXd &W, const std::vector<uint16_t> &raw, size_t N, int R) {
  double zmax = 0;
  constexpr size_t kBlock = 4096;
  for (size_t first = 0; first < N; first += kBlock) {
    size_t rows = std::min(kBlock, N - first);
    MatrixXd B(rows, R);
    for (size_t i = 0; i < rows; ++i)
      for (int j = 0; j < R; ++j) B(i, j) = raw[(first + i) * R + j];
    zmax = std::max(zmax, (B * W.transpose()).cwiseAbs().maxCoeff());
  }
  return zmax;
}

// Per class the mean, and the leading eigenvalues and eigenvectors of the
// class covariance, in the projected integer space.
struct ClassStats {
  VectorXd mean;
  VectorXd eval;  // descending, P values
  MatrixXd evec;  // columns
  int count = 0;
};

std::vector<ClassStats> class_stats(const Projected &t, int n, int P) {
  std::vector<ClassStats> st(n);
  for (auto &s : st) s.mean = VectorXd::Zero(P);
  for (size_t i = 0; i < t.size(); ++i) {
    auto &s = st[t.label[i]];
    for (int j = 0; j < P; ++j) s.mean(j) += t.y[i * P + j];
    ++s.count;
  }
  std::vector<MatrixXd> cov(n, MatrixXd::Zero(P, P));
  for (auto &s : st)
    if (s.count) s.mean /= s.count;
  for (size_t i = 0; i < t.size(); ++i) {
    int c = t.label[i];
    VectorXd d(P);
    for (int j = 0; j < P; ++j) d(j) = t.y[i * P + j] - st[c].mean(j);
    cov[c].noalias() += d * d.transpose();
  }
  for (int c = 0; c < n; ++c) {
    auto &s = st[c];
    if (s.count > 1) cov[c] /= (s.count - 1);
    Eigen::SelfAdjointEigenSolver<MatrixXd> es(cov[c]);
    s.eval = es.eigenvalues().reverse();
    s.evec = es.eigenvectors().rowwise().reverse();
    for (int k = 0; k < P; ++k) {
      VectorXd v = s.evec.col(k);
      int arg = 0;
      v.cwiseAbs().maxCoeff(&arg);
      if (v(arg) < 0) s.evec.col(k) = -v;
    }
  }
  return st;
}

// What fitting a projection and class statistics to samples gives.
struct Fit {
  Projected train;              // the samples, labelled by class
  std::vector<ClassStats> stats;
  double sigma2 = 1;            // the mean of the minor eigenvalues over the classes
};

// Fits the classes, projection matrix and class statistics of `m` (whose R,
// P and K are set) to samples labelled by character (0..n-1).
Fit fit_classes(Model &m, const std::vector<int> &labels, const std::vector<uint16_t> &raw, int n,
                const TrainOptions &opt, std::string &log) {
  const int R = m.R;
  // Sub-classes: characters whose samples fall into distinct designs (a
  // round or a flat top of '3') get one class per design, all with the
  // character's code.
  std::vector<int> sl = labels;
  m.group.resize(n);
  std::iota(m.group.begin(), m.group.end(), 0);
  if (opt.subclasses > 1) {
    MatrixXd W0 = lda(labels, raw, n, R, m.P, opt.lda_ridge);
    sl = split_classes(labels, raw, n, R, W0, opt.subclasses, opt.subclass_share, m.group);
    log += fmt("sub-classes: %.0f for %.0f characters\n", m.group.size(), n);
  }
  m.n = static_cast<int>(m.group.size());
  MatrixXd W = lda(sl, raw, m.n, R, m.P, opt.lda_ridge);

  // Scale: own-class distances near kTargetOwnDistance, projected values
  // within kProjectedLimit, matrix elements within 16 bits.
  double s = std::sqrt(kTargetOwnDistance * 1024.0 / m.P);
  {
    double zmax = largest_projection(W, raw, labels.size(), R);
    double wmax = W.cwiseAbs().maxCoeff();
    if (zmax > 0) s = std::min(s, kProjectedLimit / zmax);
    if (wmax > 0) s = std::min(s, 32000.0 / (4096.0 * wmax));
    log += fmt("projection: P %.0f, scale %.2f per unit of within-class spread (largest value %.0f)\n", m.P, s,
               zmax * s);
  }
  m.matrix.resize(static_cast<size_t>(m.P) * R);
  for (int j = 0; j < m.P; ++j)
    for (int k = 0; k < R; ++k) m.matrix[static_cast<size_t>(j) * R + k] = to_i16(4096.0 * s * W(j, k));
  Fit f;
  f.train = project_all(m, sl, raw);
  f.stats = class_stats(f.train, m.n, m.P);
  double sum = 0, cnt = 0;
  for (const auto &cs : f.stats)
    for (int k = m.K; k < cs.eval.size(); ++k)
      if (cs.count > 1) sum += std::max(0.0, cs.eval(k)), cnt += 1;
  f.sigma2 = cnt > 0 && sum > 0 ? sum / cnt : 1.0;
  return f;
}

// Writes the reference vectors, axes, weights and biases of the model for
// the noise variance sigma2 and the bias factor.
void set_templates(Model &m, const std::vector<ClassStats> &st, double sigma2, double bias_factor) {
  m.refs.assign(static_cast<size_t>(m.n) * m.P, 0);
  m.axes.assign(static_cast<size_t>(m.n) * m.K * m.P, 0);
  m.weights.assign(static_cast<size_t>(m.n) * m.K, 0);
  std::vector<double> logdet(m.n, 0);
  for (int c = 0; c < m.n; ++c) {
    const ClassStats &s = st[c];
    for (int j = 0; j < m.P; ++j) m.refs[static_cast<size_t>(c) * m.P + j] = to_i16(s.mean(j));
    for (int k = 0; k < m.K; ++k) {
      double lambda = k < s.eval.size() ? s.eval(k) : 0;
      // The share of the variance along this axis that the distance removes:
      // 1 - sigma2 / lambda, the quadratic discriminant's own weighting.
      double keep = lambda > sigma2 ? 1.0 - sigma2 / lambda : 0.0;
      if (lambda > sigma2) logdet[c] += std::log(lambda / sigma2);
      // '"': unit axes times 1024 and the share in 1/1024 units; '!': the
      // share folded into the axis length, since A / 1600 = (1.25 u.d)^2 / 1600.
      double len = m.method == '!' ? 1024.0 * 1.25 * std::sqrt(keep) : 1024.0;
      for (int j = 0; j < m.P; ++j)
        m.axes[(static_cast<size_t>(c) * m.K + k) * m.P + j] = keep > 0 ? to_i16(len * s.evec(j, k)) : 0;
      m.weights[static_cast<size_t>(c) * m.K + k] = to_i16(1024.0 * keep);
    }
  }
  m.bias.clear();
  if (bias_factor > 0) {
    // The log-determinant term of the discriminant in distance units
    // (sigma2 * term / 1024), relative to the mean over the classes.
    double mean = std::accumulate(logdet.begin(), logdet.end(), 0.0) / m.n;
    m.bias.resize(m.n);
    for (int c = 0; c < m.n; ++c) m.bias[c] = to_i16(bias_factor * sigma2 * (logdet[c] - mean) / 1024.0);
  }
}

// Signature thresholds (the median of each projected component) and the
// rejection masks: a class's mask holds the intervals of the first eight
// components that its training samples, widened by a margin, never reach.
void set_coarse(Model &m, const Projected &t, double margin_share, int margin_min) {
  m.coarse = m.P >= 8;
  if (!m.coarse) return;
  m.thresholds.assign(m.P, 0);
  std::vector<int16_t> col(t.size());
  for (int j = 0; j < m.P; ++j) {
    for (size_t i = 0; i < t.size(); ++i) col[i] = t.y[i * m.P + j];
    std::nth_element(col.begin(), col.begin() + col.size() / 2, col.end());
    m.thresholds[j] = col[col.size() / 2];
  }
  std::vector<int32_t> lo(static_cast<size_t>(m.n) * 8, INT32_MAX), hi(static_cast<size_t>(m.n) * 8, INT32_MIN);
  for (size_t i = 0; i < t.size(); ++i)
    for (int k = 0; k < 8; ++k) {
      size_t at = static_cast<size_t>(t.label[i]) * 8 + k;
      int32_t d = int32_t{t.y[i * m.P + k]} - m.thresholds[k];
      lo[at] = std::min(lo[at], d);
      hi[at] = std::max(hi[at], d);
    }
  m.masks.assign(m.n, 0);
  for (int c = 0; c < m.n; ++c) {
    uint32_t mask = 0;
    for (int k = 0; k < 8; ++k) {
      size_t at = static_cast<size_t>(c) * 8 + k;
      if (lo[at] > hi[at]) continue;  // no samples: reject nothing
      double margin = std::max<double>(margin_min, margin_share * (hi[at] - lo[at]));
      double a = lo[at] - margin, b = hi[at] + margin;
      // Intervals: (-inf, -800), [-800, 0), [0, 800), [800, inf).
      const double edges[5] = {-1e18, -kSignatureStep, 0, kSignatureStep, 1e18};
      for (int q = 0; q < 4; ++q)
        if (b < edges[q] || a >= edges[q + 1]) mask |= 1u << (4 * k + q);
    }
    m.masks[c] = mask;
  }
}

// Neighbour lists from training confusions: for a class X, the classes whose
// samples find X nearest (by the coarse distance) instead of their own class,
// and the classes most often second nearest to X's own samples; filled up
// with the classes whose means are nearest.
void set_neighbours(Model &m, const Projected &t, int width) {
  m.W = std::min(width, m.n - 1);
  m.neighbours.clear();
  m.group_sizes.clear();
  m.group_starts.clear();
  if (m.W <= 0) {
    m.W = 0;
    return;
  }
  std::vector<double> conf(static_cast<size_t>(m.n) * m.n, 0);
  for (size_t i = 0; i < t.size(); ++i) {
    const int16_t *y = &t.y[i * m.P];
    int best = -1, second = -1;
    int32_t db = INT32_MAX, ds = INT32_MAX;
    for (int c = 0; c < m.n; ++c) {
      int32_t d = orec_cityblock_plain(y, &m.refs[static_cast<size_t>(c) * m.P], m.P);
      if (d < db) {
        second = best, ds = db;
        best = c, db = d;
      } else if (d < ds) {
        second = c, ds = d;
      }
    }
    int truth = t.label[i];
    if (best != truth)
      conf[static_cast<size_t>(best) * m.n + truth] += 1;
    else if (second >= 0)
      conf[static_cast<size_t>(truth) * m.n + second] += 1;
  }
  std::vector<int16_t> lists(static_cast<size_t>(m.n) * m.W);
  for (int x = 0; x < m.n; ++x) {
    std::vector<std::tuple<double, int32_t, int>> order;
    for (int c = 0; c < m.n; ++c) {
      if (c == x) continue;
      int32_t d = orec_cityblock_plain(&m.refs[static_cast<size_t>(x) * m.P], &m.refs[static_cast<size_t>(c) * m.P], m.P);
      order.emplace_back(-conf[static_cast<size_t>(x) * m.n + c], d, c);
    }
    std::sort(order.begin(), order.end());
    for (int j = 0; j < m.W; ++j) lists[static_cast<size_t>(x) * m.W + j] = static_cast<int16_t>(std::get<2>(order[j]));
  }
  m.neighbours = lists;
  if (m.expansion == 'B') {
    m.group_sizes.assign(m.n, static_cast<uint16_t>(m.W));
    m.group_starts.resize(m.n);
    for (int c = 0; c < m.n; ++c) m.group_starts[c] = static_cast<uint32_t>(c) * m.W;
  }
}

// The survival of the true class and the mean candidate count for one
// choice of thresholds, without the cut-off; per sample the best distance,
// the true class's coarse distance (or -1 when it is not a candidate) and
// the candidate distances.
struct CutData {
  std::vector<int32_t> best, truth;
  std::vector<std::vector<int32_t>> dists;
};

CutData gather(Model m, const Projected &v) {
  m.slope = 0;
  m.offset = 0x7FFFFFFF;
  CutData cd;
  Preselect s;
  for (size_t i = 0; i < v.size(); ++i) {
    preselect(m, &v.y[i * m.P], s);
    int32_t td = -1;
    // The nearest class of the sample's character.
    for (size_t j = 0; j < s.cls.size(); ++j)
      if (m.group[s.cls[j]] == v.label[i] && (td < 0 || s.dist[j] < td)) td = s.dist[j];
    cd.best.push_back(s.best);
    cd.truth.push_back(td);
    cd.dists.push_back(s.dist);
  }
  return cd;
}

// Chooses T1, T2, slope and offset: the largest thresholds (least expansion)
// and then the cut-off that keeps the fewest candidates, such that the true
// class survives for at least `survive` of the samples.
void calibrate_preselection(Model &m, const Projected &v, double survive, std::string &log) {
  size_t N = v.size();
  // Candidate thresholds: quantiles of the best coarse distance.
  m.t1 = m.t2 = 0x7FFF;
  m.slope = 0;
  m.offset = 0x7FFFFFFF;
  CutData base = gather(m, v);
  std::vector<int32_t> bests = base.best;
  std::sort(bests.begin(), bests.end());
  std::vector<int32_t> levels = {0};
  for (double q : {0.5, 0.7, 0.8, 0.9, 0.95, 0.98, 0.99, 0.995, 0.999})
    levels.push_back(bests[std::min(N - 1, static_cast<size_t>(q * N))]);
  levels.push_back(0x7FFF);
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  auto alive = [&](const CutData &cd) {
    size_t a = 0;
    for (int32_t t : cd.truth) a += t >= 0;
    return static_cast<double>(a) / N;
  };
  // Aim a little above the target before the cut-off takes its share.
  double pre_target = std::min(1.0, survive + (1.0 - survive) * 0.5);
  int32_t best_t1 = 0, best_t2 = 0;
  double best_alive = -1;
  bool found = false;
  for (size_t a = levels.size(); a-- > 0 && !found;) {
    for (size_t b = levels.size(); b-- > a && !found;) {
      m.t1 = levels[a];
      m.t2 = levels[b];
      double s = alive(gather(m, v));
      if (s > best_alive) best_alive = s, best_t1 = m.t1, best_t2 = m.t2;
      if (s >= pre_target) found = true;
    }
  }
  if (!found) {
    // Not reachable: expand always (the most the engine can do).
    m.t1 = m.t2 = 0;
    double s = alive(gather(m, v));
    if (s < best_alive) m.t1 = best_t1, m.t2 = best_t2;
  }
  CutData cd = gather(m, v);
  // Cut-off: for each slope, the smallest offset that keeps enough true
  // classes; then the slope whose cut keeps the fewest candidates.
  size_t need = static_cast<size_t>(std::ceil(survive * N - 1e-9));
  size_t have = 0;
  for (int32_t t : cd.truth) have += t >= 0;
  if (need > have) need = have;
  int32_t pick_slope = 1000, pick_offset = 0x7FFF;
  double pick_cost = 1e300;
  for (int32_t slope : {1000, 1100, 1200, 1300, 1500, 1700, 2000, 2500, 3000}) {
    std::vector<int64_t> req;  // offset needed by each sample with its class present
    for (size_t i = 0; i < N; ++i)
      if (cd.truth[i] >= 0) req.push_back(int64_t{cd.truth[i]} - int64_t{cd.best[i]} * slope / 1000 + 1);
    if (req.empty()) break;
    std::sort(req.begin(), req.end());
    int64_t off = need == 0 ? req.front() : req[need - 1];
    off = std::clamp<int64_t>(off, 1, 0x7FFF);
    double cost = 0;
    for (size_t i = 0; i < N; ++i) {
      int64_t lim = int64_t{cd.best[i]} * slope / 1000 + off;
      for (int32_t d : cd.dists[i]) cost += d < lim;
    }
    if (cost < pick_cost) pick_cost = cost, pick_slope = slope, pick_offset = static_cast<int32_t>(off);
  }
  m.slope = pick_slope;
  m.offset = pick_offset;
  log += fmt("preselection: T1 %.0f, T2 %.0f, cut-off best x %.3f + %.0f\n", m.t1, m.t2, m.slope / 1000.0, m.offset);
}

// Score parameters: 10000 up to the median distance of correct first
// results, 9000 at their 90th percentile, falling linearly to 0.
std::array<int32_t, 3> calibrate_score(std::vector<int32_t> d) {
  int32_t l0 = 1000, l1 = 8000;
  if (!d.empty()) {
    std::sort(d.begin(), d.end());
    double med = d[d.size() / 2], p90 = d[std::min(d.size() - 1, d.size() * 9 / 10)];
    l0 = static_cast<int32_t>(med);
    l1 = static_cast<int32_t>(std::min(32767.0, 10.0 * p90 - 9.0 * med));
    l1 = std::max(l1, l0 + std::max(100, l0));
    l1 = std::min(l1, 32767);
    if (l1 <= l0) l0 = l1 - 1;
  }
  // score = (d * a + b) / c with a = -10000, b = 10000 * l1, c = l1 - l0.
  return {-10000, 10000 * l1, l1 - l0};
}

// Ambiguity groups by character index (0..n-1): characters on one line of
// the file share the group of the first of them that is a class.
bool read_groups(const std::string &path, const std::vector<uint32_t> &codepoints, std::vector<int> &equiv,
                 std::string &error) {
  const int n = static_cast<int>(codepoints.size());
  equiv.resize(n);
  std::iota(equiv.begin(), equiv.end(), 0);
  if (path.empty()) return true;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open the ambiguity groups";
    return false;
  }
  std::map<uint32_t, int> index;
  for (int i = 0; i < n; ++i) index[codepoints[i]] = i;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string w;
    int first = -1;
    while (words >> w) {
      size_t pos = 0;
      uint32_t cp;
      if (!decode_utf8(w, pos, cp) || pos != w.size()) {
        error = path + ": \"" + w + "\" is not one character";
        return false;
      }
      auto it = index.find(cp);
      if (it == index.end()) continue;
      if (first < 0) first = it->second;
      equiv[it->second] = equiv[first];
    }
  }
  return true;
}

// Per validation sample its candidates after preselection and their fine
// distances before the biases.
struct FineLists {
  std::vector<size_t> start;  // N + 1
  std::vector<int32_t> cls, dist;
};

FineLists fine_lists(const Model &m, const Projected &v) {
  FineLists f;
  Preselect s;
  std::vector<int32_t> work(m.P);
  for (size_t i = 0; i < v.size(); ++i) {
    const int16_t *y = &v.y[i * m.P];
    preselect(m, y, s);
    f.start.push_back(f.cls.size());
    for (int c : s.cls) {
      f.cls.push_back(c);
      f.dist.push_back(unbiased_distance(m, y, c, work));
    }
  }
  f.start.push_back(f.cls.size());
  return f;
}

// Whether the first result of sample i, under the biases b, lies in the
// truth's ambiguity group (the first of equal distances wins, as in the
// engine's stable ranking).
bool first_right(const Model &m, const FineLists &f, const Projected &v, size_t i, const std::vector<int32_t> &b) {
  int32_t best = INT32_MAX;
  int win = -1;
  for (size_t j = f.start[i]; j < f.start[i + 1]; ++j) {
    int32_t d = std::clamp(f.dist[j] + b[f.cls[j]], 0, 32767);
    if (d < best) best = d, win = f.cls[j];
  }
  return win >= 0 && m.equiv[m.group[win]] == m.equiv[v.label[i]];
}

// Tunes the class biases on the validation samples by coordinate descent:
// each class in turn takes the shift (within +-kBiasSteps steps of `step`)
// that gives the most right first results, when it gains at least
// kBiasMinGain samples (the smallest such shift among equals). Returns the
// shifts added to the biases.
std::vector<int32_t> tune_biases(const Model &m, const Projected &v, int32_t step, std::string &log) {
  constexpr int kBiasSteps = 24;
  constexpr int kBiasMinGain = 3;
  constexpr int kPasses = 4;
  FineLists f = fine_lists(m, v);
  std::vector<int32_t> b(m.n, 0), shift(m.n, 0);
  if (!m.bias.empty())
    for (int c = 0; c < m.n; ++c) b[c] = m.bias[c];
  std::vector<std::vector<size_t>> touched(m.n);
  for (size_t i = 0; i < v.size(); ++i)
    for (size_t j = f.start[i]; j < f.start[i + 1]; ++j) touched[f.cls[j]].push_back(i);
  for (int pass = 0; pass < kPasses; ++pass) {
    int moved = 0;
    for (int c = 0; c < m.n; ++c) {
      const int32_t keep = b[c];
      auto right = [&](int32_t value) {
        b[c] = value;
        int r = 0;
        for (size_t i : touched[c]) r += first_right(m, f, v, i, b);
        return r;
      };
      const int base = right(keep);
      int best = base;
      int32_t pick = keep;
      for (int k = 1; k <= kBiasSteps; ++k)
        for (int sign : {-1, 1}) {
          int32_t value = std::clamp(keep + sign * k * step, -16000, 16000);
          int r = right(value);
          if (r > best) best = r, pick = value;
        }
      if (best - base < kBiasMinGain) pick = keep;
      b[c] = pick;
      if (pick != keep) {
        shift[c] += pick - keep;
        ++moved;
      }
    }
    log += fmt("bias tuning pass %.0f: %.0f classes moved\n", pass + 1, moved);
    if (moved == 0) break;
  }
  return shift;
}

}  // namespace

bool build_bigrams(const std::string &path, const std::string &tag, const std::vector<uint16_t> &codes,
                   dicwriter::Bigram &out, std::string &error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open word list";
    return false;
  }
  // Every class of a code: a character split into sub-classes has several.
  std::map<uint16_t, std::vector<uint16_t>> classes_of;
  for (size_t i = 0; i < codes.size(); ++i) classes_of[codes[i]].push_back(static_cast<uint16_t>(i));
  std::map<std::pair<uint16_t, uint16_t>, uint64_t> counts;  // by pair of codes
  std::string line;
  while (std::getline(in, line)) {
    int prev = -1;
    size_t pos = 0;
    while (pos < line.size()) {
      uint32_t cp;
      if (!decode_utf8(line, pos, cp)) {
        ++pos;
        prev = -1;
        continue;
      }
      if (cp == ' ' || cp == '\t' || cp == '\r' || cp == '\n') {
        prev = -1;
        continue;
      }
      uint16_t code = unicode_to_code(tag, cp);
      int cur = cp == 0 || !classes_of.count(code) ? -1 : code;
      if (prev >= 0 && cur >= 0) ++counts[{static_cast<uint16_t>(prev), static_cast<uint16_t>(cur)}];
      prev = cur;
    }
  }
  uint64_t top = 0;
  for (const auto &kv : counts) top = std::max(top, kv.second);
  size_t n = codes.size();
  out.offsets.assign(n, 0);
  out.counts.assign(n, 0);
  out.pairs.clear();
  // Each class's list holds every class of each following code. The engine
  // finds some class of a code by binary search; since all classes of one
  // code carry the same list and every list names all classes of a code,
  // any of them gives the same weights. The map is ordered by (first code,
  // following code), and the codes ascend with the class indices, so each
  // list is sorted by the following class's index.
  std::vector<std::vector<std::pair<uint16_t, uint16_t>>> lists(n);
  for (const auto &kv : counts) {
    double w = kBigramMax * std::log1p(static_cast<double>(kv.second)) / std::log1p(static_cast<double>(top));
    uint16_t wi = static_cast<uint16_t>(std::clamp(std::lround(w), 1L, static_cast<long>(kBigramMax)));
    for (uint16_t a : classes_of[kv.first.first])
      for (uint16_t b : classes_of[kv.first.second])
        if (lists[a].size() < 0xFFFF) lists[a].emplace_back(b, wi);
  }
  for (size_t c = 0; c < n; ++c) {
    out.offsets[c] = static_cast<uint32_t>(out.pairs.size());
    out.counts[c] = static_cast<uint16_t>(lists[c].size());
    out.pairs.insert(out.pairs.end(), lists[c].begin(), lists[c].end());
  }
  return true;
}

bool train_gen6(const std::vector<Sample> &train, const std::vector<Sample> &validation, const TrainOptions &opt,
                dicwriter::Gen6Base &out, std::string &error, TrainReport *report) {
  std::string tag = opt.numeral ? "BET" : opt.tag;
  if (!known_language(tag)) {
    error = "unknown language tag: " + opt.tag;
    return false;
  }
  if (opt.method != '!' && opt.method != '"') {
    error = "fine method must be '!' or '\"'";
    return false;
  }
  if (opt.expansion != 'A' && opt.expansion != 'B') {
    error = "expansion must be 'A' or 'B'";
    return false;
  }
  ofeat_extractor_fn fn = ofeat_select(opt.feature_type, opt.mesh, opt.mesh, 4, 0, nullptr);
  if ((opt.feature_type != 0 && opt.feature_type != 1) || !fn) {
    error = "no extractor of type " + std::to_string(opt.feature_type) + " for mesh " + std::to_string(opt.mesh);
    return false;
  }
  const int R = 4 * opt.mesh * opt.mesh;
  if (opt.proj_dim < 1 || opt.proj_dim > R) {
    error = "projected dimension must be 1.." + std::to_string(R);
    return false;
  }
  if (opt.axis_count < 0 || opt.axis_count > opt.proj_dim) {
    error = "axis count must be 0..projected dimension";
    return false;
  }
  // Classes: the training characters, sorted by code.
  std::map<uint16_t, uint32_t> by_code;
  for (const Sample &s : train) {
    uint16_t code = unicode_to_code(tag, s.codepoint);
    if (code == 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", s.codepoint);
      error = std::string("character ") + hex + " has no code in language " + tag;
      return false;
    }
    by_code[code] = s.codepoint;
  }
  if (by_code.empty()) {
    error = "no training samples";
    return false;
  }
  if (by_code.size() > 32767) {
    error = "too many classes";
    return false;
  }
  std::vector<uint16_t> codes;
  std::map<uint32_t, int> class_of;
  for (const auto &kv : by_code) {
    class_of[kv.second] = static_cast<int>(codes.size());
    codes.push_back(kv.first);
  }
  const int n = static_cast<int>(codes.size());
  std::string log;
  std::vector<uint32_t> codepoints;
  for (uint16_t code : codes) codepoints.push_back(by_code[code]);
  std::vector<int> equiv;
  if (!read_groups(opt.groups_path, codepoints, equiv, error)) return false;

  std::vector<int> tl, vl;
  std::vector<uint16_t> traw, vraw;
  extract_all(train, class_of, fn, R, tl, traw);
  extract_all(validation, class_of, fn, R, vl, vraw);
  if (tl.empty()) {
    error = "no training sample of a recognizable size (5..266 pixels)";
    return false;
  }
  log += fmt("samples: %.0f training, %.0f validation, %.0f classes\n", tl.size(), vl.size(), n);

  Model m;
  m.equiv = equiv;
  m.R = R;
  m.method = opt.method;
  m.expansion = opt.expansion;
  // The engine copies the raw vector instead of projecting it when P equals
  // R, so a trained projection needs P below R.
  m.P = std::min(opt.proj_dim, R - 1);
  m.K = std::min(opt.axis_count, m.P);
  Fit fit = fit_classes(m, tl, traw, n, opt, log);
  const Projected &tp = fit.train;
  const std::vector<ClassStats> &st = fit.stats;
  double sigma2 = fit.sigma2;
  Projected vp = vl.empty() ? project_all(m, tl, traw) : project_all(m, vl, vraw);
  if (vl.empty()) log += "calibration on the training samples (no validation samples)\n";

  set_templates(m, st, sigma2, 0.0);
  // Coarse stage, neighbours and the preselection thresholds: loosen the
  // masks until the target survival is within reach.
  double margin_share = 0.25;
  int margin_min = 200;
  for (int round = 0;; ++round) {
    set_coarse(m, tp, margin_share, margin_min);
    set_neighbours(m, tp, std::min(16, std::max(4, m.n / 8)));
    calibrate_preselection(m, vp, opt.survive, log);
    Evaluation e = evaluate(m, vp);
    if (e.survival + 1e-12 >= opt.survive || round >= 4 || !m.coarse) break;
    margin_share *= 2;
    margin_min *= 2;
    log += fmt("masks loosened (survival %.4f): margin %.2f of the range, at least %.0f\n", e.survival, margin_share,
               margin_min);
  }

  // The noise variance and the biases: keep the choices that give the best
  // validation top-1 (the first of equals).
  Evaluation best_eval = evaluate(m, vp);
  double base_sigma2 = sigma2;
  for (double f : {0.5, 2.0, 4.0}) {
    set_templates(m, st, base_sigma2 * f, 0.0);
    Evaluation e = evaluate(m, vp);
    if (e.top1_groups > best_eval.top1_groups + 1e-12) best_eval = e, sigma2 = base_sigma2 * f;
  }
  double bias_factor = 0;
  for (double f : {0.5, 1.0}) {
    set_templates(m, st, sigma2, f);
    Evaluation e = evaluate(m, vp);
    if (e.top1_groups > best_eval.top1_groups + 1e-12) best_eval = e, bias_factor = f;
  }
  set_templates(m, st, sigma2, bias_factor);
  std::vector<int32_t> shift;  // tuned bias shifts per class
  auto add_shifts = [](Model &to, const std::vector<int32_t> &by) {
    if (to.bias.empty()) to.bias.assign(to.n, 0);
    for (int c = 0; c < to.n; ++c) to.bias[c] = static_cast<int16_t>(std::clamp(to.bias[c] + by[c], -32768, 32767));
  };
  int learned = 0;
  if (opt.learn_biases && !vl.empty()) {
    std::vector<int32_t> d = best_eval.correct_top1;
    int32_t step = 1;
    if (!d.empty()) {
      std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
      step = std::max(1, d[d.size() / 2] / 100);
    }
    shift = tune_biases(m, vp, step, log);
    add_shifts(m, shift);
    for (int32_t x : shift) learned += x != 0;
    double before = best_eval.top1_groups;
    best_eval = evaluate(m, vp);
    log += fmt("bias tuning: %.0f classes moved, steps of %.0f; top-1 in groups %.4f -> %.4f (on the tuning samples)\n",
               learned, step, before, best_eval.top1_groups);
  }
  if (opt.refit && !vl.empty()) {
    // The calibration fonts have done their part; their designs now join the
    // classes. The choices made on them (noise variance relative to the
    // minor eigenvalues, biases, mask margins, preselection thresholds)
    // carry over: the projection is scaled to the same distance units.
    std::vector<int> al = tl;
    al.insert(al.end(), vl.begin(), vl.end());
    std::vector<uint16_t> araw = traw;
    araw.insert(araw.end(), vraw.begin(), vraw.end());
    Model all = m;
    Fit afit = fit_classes(all, al, araw, n, opt, log);
    set_templates(all, afit.stats, afit.sigma2 * (sigma2 / fit.sigma2), bias_factor);
    if (!shift.empty()) {
      // The same classes again: the same shifts; otherwise each character's mean shift.
      std::vector<int32_t> by = shift;
      if (all.group != m.group) {
        std::vector<double> sum(n, 0), cnt(n, 0);
        for (int c = 0; c < m.n; ++c) sum[m.group[c]] += shift[c], cnt[m.group[c]] += 1;
        by.assign(all.n, 0);
        for (int c = 0; c < all.n; ++c)
          by[c] = static_cast<int32_t>(std::lround(sum[all.group[c]] / std::max(1.0, cnt[all.group[c]])));
      }
      add_shifts(all, by);
    }
    set_coarse(all, afit.train, margin_share, margin_min);
    set_neighbours(all, afit.train, std::min(16, std::max(4, all.n / 8)));
    sigma2 = afit.sigma2 * (sigma2 / fit.sigma2);
    m = std::move(all);
    // The figures and the score calibration stay those measured on unseen
    // samples: the refitted model would look better on its own samples, and
    // scores calibrated there would fall to 0 on other fonts.
    log += fmt("refit on all samples: %.0f classes\n", m.n);
  }
  log += std::string("fine: method ") + static_cast<char>(m.method) +
         fmt(", K %.0f, sigma2 %.1f, bias factor %.1f\n", m.K, sigma2, bias_factor);
  log += fmt("validation: top-1 %.4f, top-5 %.4f, survival %.4f, candidates %.1f\n", best_eval.top1, best_eval.top5,
             best_eval.survival, best_eval.candidates);
  log += fmt("validation: top-1 in ambiguity groups %.4f\n", best_eval.top1_groups);

  // The model in file form.
  dicwriter::Gen6Base g;
  g.numeral = opt.numeral;
  g.tag = tag;
  g.codes.clear();
  for (int c : m.group) g.codes.push_back(codes[c]);
  g.raw_dim = R;
  g.proj_dim = m.P;
  g.feature_type = opt.feature_type;
  g.mesh_w = g.mesh_h = opt.mesh;
  g.directions = 4;
  g.reserved = 0;
  std::vector<int16_t> full(static_cast<size_t>(R) * R, 0);
  std::copy(m.matrix.begin(), m.matrix.end(), full.begin());
  g.projection = full;
  g.fine_method = m.method;
  g.axis_count = m.K;
  g.templates.clear();
  for (int c = 0; c < m.n; ++c) {
    auto ref = m.refs.begin() + static_cast<ptrdiff_t>(c) * m.P;
    g.templates.insert(g.templates.end(), ref, ref + m.P);
    auto ax = m.axes.begin() + static_cast<ptrdiff_t>(c) * m.K * m.P;
    g.templates.insert(g.templates.end(), ax, ax + static_cast<ptrdiff_t>(m.K) * m.P);
    if (m.method == '"') {
      auto w = m.weights.begin() + static_cast<ptrdiff_t>(c) * m.K;
      g.templates.insert(g.templates.end(), w, w + m.K);
    }
  }
  if (m.coarse) g.coarse = dicwriter::Coarse{m.thresholds, m.masks};
  dicwriter::Expansion ex;
  ex.method = m.expansion;
  ex.params = {m.t1, m.t2, m.slope, m.offset, 0};
  ex.width = m.W;
  if (m.expansion == 'A') {
    ex.neighbours = m.neighbours;
  } else if (m.W > 0) {
    ex.group_sizes = m.group_sizes;
    ex.group_starts = m.group_starts;
    ex.group_members = m.neighbours;
  }
  g.expansion = ex;
  if (!m.bias.empty()) g.biases = m.bias;
  if (!opt.bigram_words.empty()) {
    dicwriter::Bigram b;
    if (!build_bigrams(opt.bigram_words, tag, g.codes, b, error)) return false;
    g.bigram = b;
    log += fmt("bigram: %.0f pairs\n", b.pairs.size());
  }
  g.score = calibrate_score(best_eval.correct_top1);
  log += fmt("score: 10000 below %.0f, 0 above %.0f\n", (*g.score)[1] / 10000.0 - (*g.score)[2], (*g.score)[1] / 10000.0);
  out = std::move(g);
  if (report) {
    report->train_samples = tl.size();
    report->validation_samples = vl.size();
    report->classes = m.n;
    report->proj_dim = m.P;
    report->top1 = best_eval.top1;
    report->top5 = best_eval.top5;
    report->top1_groups = best_eval.top1_groups;
    report->survival = best_eval.survival;
    report->mean_candidates = best_eval.candidates;
    report->t1 = m.t1;
    report->t2 = m.t2;
    report->slope = m.slope;
    report->offset = m.offset;
    report->bias_factor = bias_factor;
    report->learned_biases = learned;
    report->log = log;
  }
  return true;
}

}  // namespace builder
