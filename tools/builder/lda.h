// Linear discriminant analysis of raw feature rows, and the helpers that
// read the rows into Eigen blocks.
#pragma once

#include <cstdint>
#include <functional>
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

// Rows first..first+rows-1 of a sample set, as doubles (rows x R).
using RowBlock = std::function<Eigen::MatrixXd(size_t first, size_t rows)>;

// Linear discriminant directions (P x R, rows by decreasing discriminance)
// of N samples labelled 0..n-1, normalized so that the within-class spread
// along each is 1. `ridge_share` of the mean within-class variance is added
// to the diagonal of the within-class scatter; `spread` times the total
// scatter is added to the between-class scatter (with few classes it orders
// the directions that do not separate class means by the variance they carry).
Eigen::MatrixXd lda(const std::vector<int> &labels, const RowBlock &rows, int n, int R, int P, double ridge_share,
                    double spread = 0);

// The same for an N x R array of raw values.
Eigen::MatrixXd lda(const std::vector<int> &labels, const std::vector<uint16_t> &raw, int n, int R, int P,
                    double ridge_share);

}  // namespace builder
