#include "lda.h"

#include <algorithm>

namespace builder {
namespace {

// Rows are accumulated in blocks of this many samples.
constexpr size_t kBlock = 4096;

}  // namespace

using Eigen::MatrixXd;
using Eigen::VectorXd;

MatrixXd raw_rows(const std::vector<uint16_t> &raw, int R, size_t first, size_t rows) {
  MatrixXd B(rows, R);
  for (size_t i = 0; i < rows; ++i)
    for (int j = 0; j < R; ++j) B(i, j) = raw[(first + i) * R + j];
  return B;
}

MatrixXd project_rows(const std::vector<uint16_t> &raw, int R, const MatrixXd &W) {
  const size_t N = raw.size() / static_cast<size_t>(R);
  MatrixXd Z(N, W.rows());
  for (size_t first = 0; first < N; first += kBlock) {
    size_t rows = std::min(kBlock, N - first);
    Z.middleRows(first, rows) = raw_rows(raw, R, first, rows) * W.transpose();
  }
  return Z;
}

double largest_projection(const MatrixXd &W, const std::vector<uint16_t> &raw, int R) {
  const size_t N = raw.size() / static_cast<size_t>(R);
  double zmax = 0;
  for (size_t first = 0; first < N; first += kBlock) {
    size_t rows = std::min(kBlock, N - first);
    zmax = std::max(zmax, (raw_rows(raw, R, first, rows) * W.transpose()).cwiseAbs().maxCoeff());
  }
  return zmax;
}

void fix_sign(Eigen::Ref<VectorXd> v) {
  int arg = 0;
  v.cwiseAbs().maxCoeff(&arg);
  if (v(arg) < 0) v = -v;
}

MatrixXd lda(const std::vector<int> &labels, const RowBlock &rows_of, int n, int R, int P, double ridge_share,
             double spread) {
  size_t N = labels.size();
  // Second moments and class sums, accumulated block by block.
  MatrixXd moment = MatrixXd::Zero(R, R);
  MatrixXd sums = MatrixXd::Zero(n, R);
  std::vector<double> count(n, 0);
  for (size_t first = 0; first < N; first += kBlock) {
    size_t rows = std::min(kBlock, N - first);
    MatrixXd B = rows_of(first, rows);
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
  if (spread > 0) {
    MatrixXd St = moment / static_cast<double>(N) - mean * mean.transpose();
    Sb += spread * 0.5 * (St + St.transpose());
  }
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
    fix_sign(v);
    W.row(j) = v.transpose();
  }
  return W;
}

MatrixXd lda(const std::vector<int> &labels, const std::vector<uint16_t> &raw, int n, int R, int P,
             double ridge_share) {
  return lda(
      labels, [&](size_t first, size_t rows) { return raw_rows(raw, R, first, rows); }, n, R, P, ridge_share);
}

}  // namespace builder
