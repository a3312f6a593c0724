// The codes of the recognition stages: projection, fine method, coarse
// selection, expansion, biases, bigrams and score.
#pragma once

#include <cstdint>

// The stage codes a generation-6 dictionary names and a recognizer runs
// (the fixed layouts have theirs set by their loaders or at creation).
enum orec_stage_code : int32_t {
  orec_projection_none = 0x10,
  orec_projection_matrix = 0x11,
  orec_fine_projection = 0x21,      // '!'
  orec_fine_weighted = 0x22,        // '"'
  orec_fine_subspace_log = 0x23,    // '#'
  orec_fine_subspace_fixed = 0x24,  // '$'
  orec_fine_gradient = 0x25,        // '%'
  orec_coarse_idle = 0x30,
  orec_coarse_signature = 0x31,
  orec_expansion_none = 0x40,
  orec_expansion_a = 0x41,
  orec_expansion_b = 0x42,
  orec_expansion_c = 0x43,
  orec_bias_none = 0x50,
  orec_bias_class = 0x51,
  orec_frequency_none = 0x60,
  orec_frequency_bigram = 0x61,
  orec_score_builtin = 0x70,
  orec_score_dictionary = 0x71,
};
