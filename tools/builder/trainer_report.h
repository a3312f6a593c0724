// What every trainer reports about a training run, whatever the format.
#pragma once

#include <cstddef>
#include <string>

namespace builder {

struct TrainerReport {
  size_t train_samples = 0, validation_samples = 0;  // samples used (after size checks)
  int classes = 0;     // classes in the dictionary (with the designs of each character)
  int characters = 0;  // distinct characters
  double top1 = 0;     // on the validation samples, as the engine ranks them, before any refit
  double top5 = -1;    // the same for the first five results; < 0 when the trainer does not measure it
  std::string log;     // a readable summary, one step a line
};

}  // namespace builder
