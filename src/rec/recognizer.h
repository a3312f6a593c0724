// The recognizer: one base dictionary, at most one user dictionary, and
// everything a recognition needs, prepared once at creation.
#pragma once

#include <cstdint>

#include "common/owner.h"
#include "dic/base.h"
#include "dic/stage_codes.h"
#include "user/user.h"
#include "tarnwick.h"

// One candidate: a distance (smaller is better) and a class index in the
// recognizer's class space (base classes 0..n-1, then user slots).
struct orec_candidate {
  uint16_t distance;
  int16_t class_index;
};

// A class index with a floating-point key, for the selections of the
// gradient method.
struct orec_scored {
  float score;
  int16_t class_index;
};

// The eight stage codes in stage order.
struct orec_stage_codes {
  int32_t feature_type, projection, fine, coarse, expansion, bias, frequency, score;
};

// Class state bytes.
constexpr uint8_t orec_state_idle = 0;
constexpr uint8_t orec_state_selected = 1;
constexpr uint8_t orec_state_excluded = 0xFF;

// The largest rectangle side an extractor accepts.
constexpr int32_t orec_max_side = 266;

struct orec_t {
  odic_base_t *base = nullptr;
  odic_user_t *user = nullptr;

  // Stage codes, in stage order.
  int32_t feature_type = 0;
  int32_t projection_code = 0;
  int32_t fine_method = 0;
  int32_t coarse_method = 0;
  int32_t expansion_method = 0;
  int32_t bias_code = 0;
  int32_t frequency_code = 0;
  int32_t score_code = 0;

  // Per-class tables over base classes then user slots (n + x entries).
  int32_t class_space = 0;  // n, or n + x with a user dictionary
  tw::Array<const int16_t *> class_refs;
  tw::Array<const int16_t *> class_axes;
  tw::Array<const int16_t *> class_weights;
  tw::Array<const int16_t *> class_bias;

  tw::Array<orec_candidate> candidates;  // class_space entries
  tw::Array<uint8_t> class_state;        // class_space bytes
  tw::Array<int32_t> projection_work;    // P values
  uint32_t signature = 0;
  tw::Array<int16_t> raw_features;   // R values (integer methods)
  tw::Array<int32_t> proj_features;  // room for P 32-bit values; first P int16 used
  int32_t best_distance = 0x0FFFFFFF;
  int32_t best_class = 0;
  int32_t candidate_count = 0;
  int32_t restrict_count = 0;
  tw::Array<uint16_t> restrict_codes;
  int32_t use_user = 1;
  // While a recognition hides the user dictionary (use_user 0), this is
  // false and every stage sees only the base classes.
  bool user_visible = true;

  // Method '#'.
  tw::Array<float> float_features;  // R values
  tw::Array<const float *> float_refs;
  tw::Array<const float *> float_axes;
  tw::Array<const float *> float_third;
  tw::Array<uint32_t> float_aux1;
  tw::Array<uint32_t> float_aux2;
  tw::Array<float> float_scale;
  tw::Array<float> float_factor;
  tw::Array<float> float_offset;
  tw::Array<double> float_axis_lengths;  // B per class (orec_axis_lengths); empty when B is 0
  int32_t extractor_work_size = 0;
  tw::Array<uint8_t> extractor_work;

  // Method '$'.
  tw::Array<uint16_t> class_scale;
  tw::Array<uint16_t> class_offset;

  void set_stages(const orec_stage_codes &c) noexcept {
    feature_type = c.feature_type;
    projection_code = c.projection;
    fine_method = c.fine;
    coarse_method = c.coarse;
    expansion_method = c.expansion;
    bias_code = c.bias;
    frequency_code = c.frequency;
    score_code = c.score;
  }

  // Method '%'.
  // The dictionary's projection by columns and the columns never left out,
  // its class records and their eigenvectors by component
  // (dic/grad_copies.h), read in place: the dictionary outlives us.
  const float *grad_columns = nullptr;
  const uint8_t *grad_kept = nullptr;
  double grad_sigma = 0.0;
  const uint8_t *grad_classes = nullptr;
  const float *grad_eigen = nullptr;
  tw::Array<uint8_t> grad_image;    // 64 x 64 bytes
  tw::Array<uint8_t> grad_scratch;  // gradient scratch block
  tw::Array<orec_scored> grad_scores;  // n linear scores of the preselection 'C'

  // The projected feature vector as 16-bit values.
  int16_t *proj16() noexcept { return reinterpret_cast<int16_t *>(proj_features.data()); }
  // Number of user slots that take part in this recognition.
  int32_t visible_user_count() const noexcept {
    return (user != nullptr && user_visible) ? user->count : 0;
  }
};
