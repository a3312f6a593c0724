// Training of generation-4 general dictionaries: the fixed pipeline of that
// format (type-0 extractor on a 4 x 4 mesh, 64 values projected to 24, four
// axes per class, method '!', signature masks, neighbour lists, biases and
// bigram tables) is trained as a generation-6 dictionary of the same shape
// and its parts are carried over.
#pragma once

#include <string>
#include <vector>

#include "gen34_writer.h"
#include "train.h"

namespace builder {

// Trains with `opt` (its method, extractor, mesh, dimensions and expansion
// are set to the format's) into `out`. The format has no score parameters:
// recognition uses the built-in score line. False with a message in `error`
// as train_gen6.
bool train_gen4(const std::vector<Sample> &train, const std::vector<Sample> &validation, TrainOptions opt,
                dicwriter::Gen4Base &out, std::string &error, TrainReport *report = nullptr);

}  // namespace builder
