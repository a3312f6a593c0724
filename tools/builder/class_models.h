// The projection and the class models of a generation-6 dictionary: the
// discriminant projection scaled into 16 bits, the designs of each character,
// and per class its mean, axes, weights and bias in the manner of a modified
// quadratic discriminant.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Dense>

#include "gen6_model.h"

namespace builder {

// Per class the mean, and the eigenvalues and eigenvectors of the class
// covariance, in the projected integer space.
struct ClassStats {
  Eigen::VectorXd mean;
  Eigen::VectorXd eval;  // descending, P values
  Eigen::MatrixXd evec;  // columns
  int count = 0;
};

// What fitting a projection and class statistics to samples gives.
struct ClassFit {
  Projected train;  // the samples, labelled by class
  std::vector<ClassStats> stats;
  double sigma2 = 1;  // the mean of the minor eigenvalues over the classes
};

struct ClassFitOptions {
  int subclasses = 1;
  double subclass_share = 0.1;
  double lda_ridge = 0.3;
  int threads = 1;
};

// The engine's projection by m.matrix of raw rows labelled `labels`.
Projected project_all(const Gen6Model &m, const std::vector<int> &labels, const std::vector<uint16_t> &raw,
                      int threads);
inline Projected project_all(const Gen6Model &m, const RawSet &s, int threads) {
  return project_all(m, s.label, s.raw, threads);
}

// Fits the classes, projection matrix and class statistics of `m` (whose R,
// P and K are set) to samples labelled by character (0..characters-1).
ClassFit fit_classes(Gen6Model &m, const RawSet &s, int characters, const ClassFitOptions &o, std::string &log);

// Writes the reference vectors, axes, weights and biases of the model for
// the noise variance sigma2 and the bias factor (0: no biases).
void set_templates(Gen6Model &m, const std::vector<ClassStats> &st, double sigma2, double bias_factor);

}  // namespace builder
