// Training of gradient dictionaries (fine method '%'): the engine's own
// gradient pipeline gives every sample its 392 contour-direction values; a
// regularized discriminant analysis projects them to 128; every class keeps
// its mean and the 20 leading eigenpairs of its covariance with shrunk
// weights, in the manner of a modified quadratic discriminant. The residual
// variance, the class biases and the score line are chosen on validation
// samples.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "grad_writer.h"
#include "samples.h"
#include "trainer_report.h"

struct orec_t;

namespace builder {

// The 392 values that the engine's gradient pipeline computes for a glyph
// before its projection. Owns a bare recognizer with the pipeline's image and
// scratch storage. The pipeline keeps process-wide tables, so one extractor
// is used at a time in a process.
class GradExtractor {
 public:
  GradExtractor();
  ~GradExtractor();
  GradExtractor(const GradExtractor &) = delete;
  GradExtractor &operator=(const GradExtractor &) = delete;

  // False when the storage could not be allocated.
  bool ok() const;
  // The features of the whole glyph rectangle into out[0..391]. False for a
  // glyph that the pipeline refuses (too small, too large, no ink).
  bool extract(const Glyph &g, float *out);

 private:
  std::unique_ptr<orec_t> rec_;
};

struct GradOptions {
  std::string tag = "BET";  // code set of the codes: "BET", "JA", "CN_S", "CN_T"
  int generation = 6;       // 6: trailer with a calibrated score line 'p'; 2: the fixed '%' scores
  // Share of the mean within-class variance added to the diagonal of the
  // within-class scatter before the discriminant analysis.
  double ridge = 0.05;
  // Share of the total scatter added to the between-class scatter: with few
  // classes it orders the directions that do not separate class means by the
  // variance that they carry, instead of leaving them to the solver.
  double spread = 0.01;
  // Residual variance (the weight of the directions outside a class's 20
  // eigenvectors) as multiples of the mean minor eigenvalue; the best on the
  // validation samples is kept.
  std::vector<double> residual_factors = {0.5, 1.0, 2.0, 4.0};
  // Class bias strengths, in units of the log-determinant term; the best on
  // the validation samples is kept.
  std::vector<double> bias_factors = {0.0, 0.5, 1.0, 2.0};
  // Share of the covariance pooled over all classes that is mixed into each
  // class's covariance before its eigenpairs are taken (0: none).
  double pool = 0.0;
  // Classes per character at most: the character's samples split by
  // k-means into designs (a '1' with and without a base) that each get a
  // class of the character's code; a design holds at least `subclass_share`
  // of the character's samples.
  int subclasses = 3;
  double subclass_share = 0.1;
  // After the choices, fit once more on training and validation samples.
  bool refit = true;
  double survive = 0.999;  // share of validation samples whose class must pass the preselection
  int threads = 0;         // worker threads (0: every processor); the file is the same for any count
};

struct GradReport : TrainerReport {
  double survival = 0;           // share of validation samples whose class passes the preselection
  double residual_factor = 0, bias_factor = 0;
  double sigma = 0;
  int32_t score_a = 0, score_b = 0, score_c = 0;  // the trailer's score line (generation 6)
  double full_distance = 0, zero_distance = 0;    // where scores are 10000 and 0
};

// Trains a gradient dictionary into `out`. The same inputs and options give
// the same model (and so the same file bytes). Without validation samples the
// choices are made on the training samples. False with a message in `error`
// on bad options, characters without a code, too many classes or no usable
// samples.
bool train_grad(const std::vector<Sample> &train, const std::vector<Sample> &validation,
                const GradOptions &opt, dicwriter::GradBase &out, std::string &error,
                GradReport *report = nullptr);

}  // namespace builder
