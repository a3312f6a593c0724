// Training of floating-point dictionaries (fine method '#') over the 576
// values of the sixteen-direction extractor (type 2, 6 x 6 mesh, 16
// directions). Every class keeps its mean, the K leading eigenvectors of
// its covariance and the eigenvalues; the distance offset + scale x ln(1 +
// factor x (s - T)) is made the negative log-likelihood of a heavy-tailed
// (Student-t like) class model with the eigenvalues on the axes and a noise
// variance elsewhere, which ranks classes like a modified quadratic
// discriminant whose far samples weigh less. The noise variance and the
// tail weight are chosen on validation samples; a common line then places
// the distances of the true classes where the method's default score
// parameters give high scores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dicwriter.h"
#include "num4_writer.h"
#include "samples.h"
#include "trainer_report.h"

namespace builder {

inline constexpr int kFloatDim = 576;  // 6 x 6 mesh x 16 directions

struct FloatOptions {
  std::string tag = "BET";  // language tag of the dictionary
  bool numeral = false;     // a numeral dictionary ("NUM" magic) instead of a general one
  int axis_count = 20;  // K, the axes per class (1..100)
  // Noise variance of a class (outside its axes) as multiples of the mean
  // of its remaining eigenvalues; the best on the validation samples is kept.
  std::vector<double> noise_factors = {0.5, 1.0, 2.0};
  // Whether each class has its own noise variance or all share the mean of
  // theirs: both are tried.
  std::vector<bool> shared_noise = {false, true};
  // The generation-4 numeral dictionary's shared noise variances, as
  // multiples of the classes' mean remaining eigenvalue: a larger one also
  // shortens the distances, which that format cannot shift.
  std::vector<double> num4_noise_factors = {1, 2, 4, 8, 16};
  // Weights of the log-determinant term (the class's spread) against the
  // quadratic one; the best on the validation samples is kept.
  std::vector<double> logdet_weights = {0.0, 0.5, 1.0};
  // Whether the first axis of a class is the direction of its mean, with
  // the whole difference along it taken out: the distance then ignores how
  // heavy the strokes are (a light face's vectors are a heavy face's,
  // shortened). Both are tried.
  std::vector<bool> mean_axis = {false, true};
  // Degrees of freedom of the tail (larger: closer to the plain quadratic
  // discriminant); the best on the validation samples is kept.
  std::vector<double> tails = {50, 200, 1000, 10000};
  // Where the median distance of a validation sample to its own character
  // goes, and where the share `tail_share` of them lies below. The default
  // score line gives 10000 below 257.49 and 0 above 1421.09.
  double median_target = 450;
  double tail_target = 1150;
  double tail_share = 0.98;
  // Classes per character at most: the character's samples split by
  // k-means into designs (a zero with and without a dot) of at least
  // `subclass_share` of its samples, each a class of the character's code.
  int subclasses = 1;
  double subclass_share = 0.1;
  uint64_t seed = 1;  // of the k-means starts
  // Training samples with fewer ink pixels are left out: degradations that
  // wiped a thin glyph out leave a few dots that would only widen the
  // classes. Validation samples are all kept.
  int min_ink = 0;
  // After the choices, fit the classes once more on training and validation
  // samples.
  bool refit = true;
  int threads = 6;  // at most
};

struct FloatReport : TrainerReport {
  int axis_count = 0;  // K
  double noise_factor = 0, tail = 0, logdet_weight = 0;
  bool shared_noise = false, mean_axis = false;
  double gain = 0, shift = 0;  // distance = shift + gain x log-likelihood
  double own_high = 0;         // share of validation samples whose own class scores 5000 or more
};

// A class's statistics before the noise and tail are chosen.
struct FloatClassStats {
  uint16_t code = 0;
  uint32_t samples = 0;
  std::vector<double> mean;     // 576
  std::vector<double> axes;     // K unit eigenvectors, 576 each, decreasing eigenvalue
  std::vector<double> lambda;   // all 576 eigenvalues, decreasing, at least 0
  double rest = 1;              // mean of the eigenvalues after the first K
  // Axis 0 is the unit mean direction, lambda[0] the variance along it and
  // the other axes eigenvectors of the covariance without that direction.
  bool mean_axis = false;
};

// The 576 features of each sample whose code point is in `codes` (sorted),
// with the index of its code; samples that the extractor refuses are left
// out, and so are those with fewer than `min_ink` ink pixels. Runs on up to
// `threads` threads.
void float_features(const std::vector<Sample> &samples, const std::vector<uint16_t> &codes,
                    int threads, std::vector<std::vector<float>> &x, std::vector<int> &labels,
                    int min_ink = 0);

// The statistics of every class from its samples: class c holds the
// samples labelled c and has the code codes[c].
std::vector<FloatClassStats> float_class_stats(const std::vector<std::vector<float>> &x,
                                               const std::vector<int> &labels,
                                               const std::vector<uint16_t> &codes, int K,
                                               int threads, bool mean_axis = false);

// Splits the samples of each character into at most `k` designs by k-means
// (20 rounds from seeded k-means++ starts); a design keeps at least
// `min_share` of its character's samples. Returns the design of every
// sample (numbered over all characters, in character order) and the
// character of every design.
std::vector<int> float_designs(const std::vector<std::vector<float>> &x, const std::vector<int> &labels,
                               int characters, int k, double min_share, uint64_t seed,
                               std::vector<int> &character_of_design);

// Trains a generation-6 '#' dictionary ("BET" numeral or general, no
// projection: proj_dim = raw_dim = 576) into `out`. The same inputs and
// options give the same model. Without validation samples the choices are
// made on the training samples. False with a message in `error` on bad
// options, a code point above 0xFFFF, a class with too few samples, or no
// usable samples.
bool train_float(const std::vector<Sample> &train, const std::vector<Sample> &validation,
                 const FloatOptions &opt, dicwriter::Gen6Base &out, std::string &error,
                 FloatReport *report = nullptr);

// Trains a generation-4 numeral dictionary (also usable as a memory image)
// into `out`. Its loader fixes the model's form: a noise variance m shared
// by all classes (the mean of all per-dimension values), a tail of 500 and
// the distance sum_k ln(l_k) + 1575 ln(1 + Q / 500); the trainer writes
// per-dimension values v_k = l_k - m on the axes and, after them, the value
// that makes their mean m, and chooses m (multiples of
// the classes' mean remaining eigenvalue, `num4_noise_factors`) on the
// validation samples: the one with the most own-class scores of 5000 or
// more among those within 0.1 point of the best top-1. The other choices of
// `opt` (tails, weights, mean axis, targets) do not apply.
// False with a message in `error` as train_float.
bool train_num4(const std::vector<Sample> &train, const std::vector<Sample> &validation,
                const FloatOptions &opt, dicwriter::Num4Base &out, std::string &error,
                FloatReport *report = nullptr);

}  // namespace builder
