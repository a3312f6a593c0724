/*
 * Splits each character's samples into parts and numbers the parts as sub-classes. The samples are
 * first bucketed by design number; then the part with the largest scatter is repeatedly bisected
 * by two-means, and either its halves replace it or it is marked final. This stops at `most` parts
 * or when no part can be cut. The parts are then numbered by appending to `group`, whose size is
 * the next free sub-class.
 */
#include "design_split.h"

#include <algorithm>
#include <cmath>

#include "lda.h"

namespace builder {

using Eigen::MatrixXd;
using Eigen::VectorXd;

std::vector<int> split_designs(const std::vector<int> &labels, const MatrixXd &Z, int n, int most,
                               double least_share, std::vector<int> &group, const std::vector<int> &design) {
  const size_t N = labels.size();
  const int P = static_cast<int>(Z.cols());
  std::vector<std::vector<size_t>> members(n);
  for (size_t i = 0; i < N; ++i) members[labels[i]].push_back(i);
  auto mean_of = [&](const std::vector<size_t> &part) {
    VectorXd mu = VectorXd::Zero(P);
    for (size_t i : part) mu += Z.row(i).transpose();
    return VectorXd(mu / std::max<double>(1, part.size()));
  };
  // A sum, not an average: of two equally spread parts, the one with more samples is cut first.
  auto scatter_of = [&](const std::vector<size_t> &part) {
    VectorXd mu = mean_of(part);
    double e = 0;
    for (size_t i : part) e += (Z.row(i).transpose() - mu).squaredNorm();
    return e;
  };
  std::vector<int> sub(N, 0);
  group.clear();
  for (int c = 0; c < n; ++c) {
    // One part per design number, in the order of their first samples.
    std::vector<std::vector<size_t>> parts;
    std::vector<int> part_design;
    for (size_t i : members[c]) {
      const int d = design.empty() ? 0 : design[i];
      size_t k = 0;
      while (k < part_design.size() && part_design[k] != d) ++k;
      if (k == parts.size()) parts.emplace_back(), part_design.push_back(d);
      parts[k].push_back(i);
    }
    if (parts.empty()) parts.emplace_back();  // a character without samples keeps its class
    std::vector<bool> final_part(parts.size(), false);
    // Rounded up: a share of 0.1 of 25 samples gives 3, so a part needs at least 6 samples to be
    // tried.
    const size_t least = static_cast<size_t>(std::ceil(least_share * members[c].size()));
    while (static_cast<int>(parts.size()) < most) {
      // The part of the largest scatter that may still be cut.
      int pick = -1;
      double widest = -1;
      for (size_t k = 0; k < parts.size(); ++k) {
        if (final_part[k] || parts[k].size() < std::max<size_t>(2, 2 * least)) continue;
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
      // The solver sorts eigenvalues in ascending order, so the last column is the direction of
      // largest variance.
      VectorXd axis = es.eigenvectors().col(P - 1);
      fix_sign(axis);
      // The tiny offsets make the first round a cut through the mean, across the axis; later
      // rounds use the real means of both sides.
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
      // `part` refers into `parts`, so it must not be used from here on: its samples are replaced,
      // and push_back may move the storage.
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

}  // namespace builder
