#include "class_models.h"

#include <cmath>
#include <numeric>

#include "design_split.h"
#include "lda.h"
#include "parallel.h"
#include "rec/preselect.h"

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

// Each class's statistics, summed over its samples in sample order (the
// same sums whatever the thread count).
std::vector<ClassStats> class_stats(const Projected &t, int n, int P, int threads) {
  std::vector<std::vector<size_t>> members(n);
  for (size_t i = 0; i < t.size(); ++i) members[t.label[i]].push_back(i);
  std::vector<ClassStats> st(n);
  parallel_for(static_cast<size_t>(n), threads, [&](size_t c, int) {
    ClassStats &s = st[c];
    s.mean = VectorXd::Zero(P);
    for (size_t i : members[c])
      for (int j = 0; j < P; ++j) s.mean(j) += t.y[i * P + j];
    s.count = static_cast<int>(members[c].size());
    if (s.count) s.mean /= s.count;
    MatrixXd cov = MatrixXd::Zero(P, P);
    VectorXd d(P);
    for (size_t i : members[c]) {
      for (int j = 0; j < P; ++j) d(j) = t.y[i * P + j] - s.mean(j);
      cov.noalias() += d * d.transpose();
    }
    if (s.count > 1) cov /= (s.count - 1);
    Eigen::SelfAdjointEigenSolver<MatrixXd> es(cov);
    s.eval = es.eigenvalues().reverse();
    s.evec = es.eigenvectors().rowwise().reverse();
    for (int k = 0; k < P; ++k) fix_sign(s.evec.col(k));
  });
  return st;
}

}  // namespace

Projected project_all(const Gen6Model &m, const std::vector<int> &labels, const std::vector<uint16_t> &raw,
                      int threads) {
  Projected p;
  p.label = labels;
  p.y.resize(labels.size() * static_cast<size_t>(m.P));
  parallel_for(labels.size(), threads, [&](size_t i, int) {
    orec_project(&p.y[i * m.P], m.P, m.matrix.data(), reinterpret_cast<const int16_t *>(&raw[i * m.R]), m.R);
  });
  return p;
}

ClassFit fit_classes(Gen6Model &m, const RawSet &s, int characters, const ClassFitOptions &o, std::string &log) {
  const int R = m.R;
  // Sub-classes: characters whose samples fall into distinct designs get
  // one class per design, all with the character's code.
  std::vector<int> classes = s.label;
  m.group.resize(characters);
  std::iota(m.group.begin(), m.group.end(), 0);
  if (o.subclasses > 1) {
    MatrixXd W0 = lda(s.label, s.raw, characters, R, m.P, o.lda_ridge);
    classes = split_designs(s.label, project_rows(s.raw, R, W0), characters, o.subclasses, o.subclass_share,
                            m.group, s.design);
    log += fmt("sub-classes: %.0f for %.0f characters\n", m.group.size(), characters);
  }
  m.n = static_cast<int>(m.group.size());
  MatrixXd W = lda(classes, s.raw, m.n, R, m.P, o.lda_ridge);

  // Scale: own-class distances near kTargetOwnDistance, projected values
  // within kProjectedLimit, matrix elements within 16 bits.
  double scale = std::sqrt(kTargetOwnDistance * 1024.0 / m.P);
  {
    double zmax = largest_projection(W, s.raw, R);
    double wmax = W.cwiseAbs().maxCoeff();
    if (zmax > 0) scale = std::min(scale, kProjectedLimit / zmax);
    if (wmax > 0) scale = std::min(scale, 32000.0 / (4096.0 * wmax));
    log += fmt("projection: P %.0f, scale %.2f per unit of within-class spread (largest value %.0f)\n", m.P, scale,
               zmax * scale);
  }
  m.matrix.resize(static_cast<size_t>(m.P) * R);
  for (int j = 0; j < m.P; ++j)
    for (int k = 0; k < R; ++k) m.matrix[static_cast<size_t>(j) * R + k] = to_i16(4096.0 * scale * W(j, k));
  ClassFit f;
  f.train = project_all(m, classes, s.raw, o.threads);
  f.stats = class_stats(f.train, m.n, m.P, o.threads);
  double sum = 0, cnt = 0;
  for (const auto &cs : f.stats)
    for (int k = m.K; k < cs.eval.size(); ++k)
      if (cs.count > 1) sum += std::max(0.0, cs.eval(k)), cnt += 1;
  f.sigma2 = cnt > 0 && sum > 0 ? sum / cnt : 1.0;
  return f;
}

void set_templates(Gen6Model &m, const std::vector<ClassStats> &st, double sigma2, double bias_factor) {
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

}  // namespace builder
