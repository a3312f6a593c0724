// Linear discriminant analysis of raw feature rows, and the helpers that
// read the rows into Eigen blocks.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>

namespace builder {

// Rows first..first+rows-1 of an N x R array of raw values, as doubles.
Eigen::MatrixXd raw_rows(const std::vector<uint16_t> &raw, int R, size_t first, size_t rows);

// The samples projected by W (N x W.rows()).
Eigen::MatrixXd project_rows(const std::vector<uint16_t> &raw, int R, const Eigen::MatrixXd &W);

// The largest magnitude of W x over the samples.
double largest_projection(const Eigen::MatrixXd &W, const std::vector<uint16_t> &raw, int R);

// Gives an eigenvector the sign whose largest component is positive, so that
// a result does not depend on the solver's choice.
void fix_sign(Eigen::Ref<Eigen::VectorXd> v);

// Linear discriminant directions (P x R, rows by decreasing discriminance)
// of samples labelled 0..n-1, normalized so that the within-class spread
// along each is 1. `ridge_share` of the mean within-class variance is added
// to the diagonal of the within-class scatter.
Eigen::MatrixXd lda(const std::vector<int> &labels, const std::vector<uint16_t> &raw, int n, int R, int P,
                    double ridge_share);

}  // namespace builder
