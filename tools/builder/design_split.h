// Designs of a character: the samples of each character split into
// sub-classes (a round or a flat top of '3') in a discriminant space.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>

namespace builder {

// Splits the samples of each character (labels 0..n-1) into up to `most`
// sub-classes by repeated two-way splits of the rows Z (samples projected
// into a discriminant space): the part with the largest scatter is cut
// across its main axis and refined by a few rounds of two-means; a cut that
// leaves either side with fewer than `least_share` of the character's samples
// is not made. Samples of different `design` numbers (empty: all 0) start in
// parts of their own and never share a sub-class; those parts count towards
// `most`. Returns the sub-class of every sample; `group` receives the
// character of every sub-class. Sub-classes are numbered character by
// character, so the codes stay in ascending order.
std::vector<int> split_designs(const std::vector<int> &labels, const Eigen::MatrixXd &Z, int n, int most,
                               double least_share, std::vector<int> &group, const std::vector<int> &design = {});

}  // namespace builder
