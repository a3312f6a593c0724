// Training of generation-2 numeral dictionaries (fine method '$'): per class
// the mean of the size-normalized four-direction features as reference
// vector, the leading eigenvectors of the class covariance as axes with
// weights that take out the variance they explain, and a scale and offset
// that place the class's distances where the default score parameters of
// the method give high scores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "num2_writer.h"
#include "samples.h"
#include "trainer_report.h"

namespace builder {

struct Num2Options {
  int axis_count = 10;  // axes per class used, 0..10 (the rest are written as zeros)
  // Noise variance of a class (the variance left outside its axes) as a
  // multiple of the mean of its remaining eigenvalues; 0 chooses the best of
  // a small set on the validation samples.
  double noise = 0;
  // Distance units per unit of the class's normalized distance; 0 chooses
  // the largest spread at which no validation distance wraps, at most 2.
  double spread = 0;
  // Where the median distance of a validation sample to its own class goes
  // (32749 and below score 10000, 32805 and above score 0).
  int median_target = 32752;
  // Classes per character at most: the character's samples split by
  // k-means into designs of at least `subclass_min` samples each.
  int subclasses = 1;
  int subclass_min = 200;
  uint64_t seed = 1;  // of the k-means starts
};

struct Num2Report : TrainerReport {
  double noise = 0, spread = 0;
  double own_high_score = 0;    // share of validation samples whose own class scores 5000 or more
  double own_nonzero = 0;       // share whose own class scores above 0
  int own_median = 0;           // median distance to the own class
};

// Trains a generation-2 numeral dictionary into `out`. The same inputs and
// options give the same model. Without validation samples the calibration
// uses the training samples. False with a message in `error` on bad options,
// a code point above 0xFFFF, a class with fewer than two samples, or no
// usable samples.
bool train_num2(const std::vector<Sample> &train, const std::vector<Sample> &validation,
                const Num2Options &opt, dicwriter::Num2Base &out, std::string &error,
                Num2Report *report = nullptr);

}  // namespace builder
