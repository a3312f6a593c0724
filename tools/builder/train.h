// Training of generation-6 base dictionaries from samples: projection by
// linear discriminant analysis, per-class reference and axis vectors in the
// manner of a modified quadratic discriminant, coarse signatures and masks,
// neighbour lists or groups, preselection thresholds and score parameters
// calibrated on validation samples, and optional bigram tables.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bigram_table.h"
#include "dicwriter.h"
#include "samples.h"
#include "trainer_report.h"

namespace builder {

struct TrainOptions {
  int method = '"';        // fine method: '!' or '"'
  int feature_type = 0;    // extractor type 0 or 1
  int mesh = 7;            // mesh size 4..7
  int proj_dim = 64;       // projected dimension P (at most the raw dimension)
  int axis_count = 8;      // axes per class K
  int subclasses = 1;      // classes per character at most (designs found by clustering; the
                           // classes of a character share its code, which a result may then repeat)
  double subclass_share = 0.1;  // a sub-class holds at least this share of its character's samples
  double lda_ridge = 0.3;  // share of the mean within-class variance added to the discriminant's diagonal
  bool refit = true;       // after calibration, fit the classes again on training and validation samples
  int expansion = 'A';     // 'A' neighbour lists or 'B' groups
  std::string tag = "BET"; // language: "BET", "JA", "CN_S", "CN_T"
  bool numeral = false;    // write a numeral dictionary (codes as for BET)
  uint64_t seed = 1;
  std::string bigram_words;  // path of a word list or text; empty = no bigram tables
  double survive = 0.999;    // share of validation samples whose class must survive preselection
  double mask_trim = 0;      // share of a class's samples at either end of a component that its
                             // rejection mask leaves out of the class's range (below 0.5)
  std::string groups_path;   // ambiguity groups (one group a line, characters separated by blanks, '#'
                             // comments): an answer in the truth's group counts as right when the
                             // calibration compares choices; empty = only the exact answer
  bool learn_biases = false; // tune each class's bias on the validation samples (after the log-determinant term)
  int threads = 0;           // worker threads (0: every processor); the file is the same for any count
  // Called as each stage of the training finishes, with the stage's name.
  std::function<void(const std::string &stage)> progress;
};

struct TrainReport : TrainerReport {
  int proj_dim = 0;
  double top1_groups = 0;     // the same, counting an answer in the truth's ambiguity group as right
  double survival = 0;        // share of validation samples whose class survives preselection
  double mean_candidates = 0; // candidates left after preselection, on average
  int32_t t1 = 0, t2 = 0, slope = 0, offset = 0;
  double bias_factor = 0;     // 0 when the biases did not help
  int learned_biases = 0;     // classes whose bias the tuning moved
};

// Trains a generation-6 dictionary into `out`. The same inputs and options
// give the same model (and so the same file bytes). Without validation
// samples the calibration uses the training samples. With `refit` the
// choices calibrated on the validation samples are kept and the classes are
// fitted once more on both sample sets, so the final dictionary knows the
// validation samples' designs too (the validation figures of the report are
// still those of the first fit, on unseen samples). False with a message in
// `error` on bad options, characters without a code in the language, no
// usable samples, or an unreadable word list.
bool train_gen6(const std::vector<Sample> &train, const std::vector<Sample> &validation, const TrainOptions &opt,
                dicwriter::Gen6Base &out, std::string &error, TrainReport *report = nullptr);

}  // namespace builder
