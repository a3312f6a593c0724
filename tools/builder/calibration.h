// Calibration of a generation-6 model on samples the classes were not fitted
// to, through the engine itself: each candidate model is written, loaded and
// run on the calibration glyphs, and its choices (preselection thresholds and
// cut-off, noise variance, biases, score line) are measured on what the
// engine selects and ranks.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gen6_model.h"
#include "glyph.h"

namespace builder {

// The calibration glyphs with their characters, and what a candidate model
// needs to become a dictionary.
struct CalibrationSet {
  std::vector<const Glyph *> glyph;
  std::vector<int> label;              // character 0..characters-1
  std::vector<uint16_t> char_codes;    // code of every character, ascending
  std::string tag = "BET";
  bool numeral = false;
  int threads = 1;
  size_t size() const { return label.size(); }
};

struct Evaluation {
  double top1 = 0, top5 = 0, survival = 0, candidates = 0;
  double top1_groups = 0;             // the first result in the truth's ambiguity group
  std::vector<int32_t> correct_top1;  // fine distances of correct first results, in sample order
};

// Failures of the engine on a candidate model (it cannot be written or
// loaded) are thrown as std::runtime_error.
Evaluation evaluate(const Gen6Model &m, const CalibrationSet &v);

// Chooses T1, T2, slope and offset: the largest thresholds (least expansion)
// and then the cut-off that keeps the fewest candidates, such that the true
// class survives for at least `survive` of the samples. Returns the survival
// that the chosen preselection gives.
double calibrate_preselection(Gen6Model &m, const CalibrationSet &v, double survive, std::string &log);

// Tunes the class biases on the calibration samples by coordinate descent:
// each class in turn takes the shift (within +-24 steps of `step`) that gives
// the most right first results (within the ambiguity groups), when it gains
// at least three samples (the smallest such shift among equals). Returns the
// shifts to add to the biases.
std::vector<int32_t> tune_biases(const Gen6Model &m, const CalibrationSet &v, int32_t step, std::string &log);

// Score parameters: 10000 up to the median distance of correct first
// results, 9000 at their 90th percentile, falling linearly to 0.
std::array<int32_t, 3> calibrate_score(std::vector<int32_t> correct_distances);

}  // namespace builder
