// What the layers above the engine may ask of a loaded base dictionary
// without reading its record: the small internal query interface of the
// core (hidden from the shared library's exports).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dic/score_params.h"
#include "tarnwick.h"

// Bias given to a new or vacated user slot.
constexpr int16_t odic_user_default_bias = 600;

enum class odic_kind : int32_t {
  general,   // generation 6, 3 and 4: a mesh-feature dictionary of any language
  gradient,  // the contour-direction dictionaries
  numeral,   // the generation-4 and generation-2 numeral dictionaries
  empty,     // generation 5: no classes
};

struct odic_description {
  int32_t generation = 0;
  int32_t language = 0;       // the object's language field
  int32_t code_language = 0;  // the language whose code set the codes are in
  odic_kind kind = odic_kind::empty;
  int32_t class_count = 0;
  int32_t fine_method = 0;    // '!' .. '%', 0 where the layout has none
  int32_t raw_dim = 0;
  int32_t proj_dim = 0;
  int32_t axis_count = 0;
  bool has_bigrams = false;   // bigram tables present and non-empty
  bool has_biases = false;    // distance biases present (a user dictionary must match)
  // orec_recognition_more serves this dictionary (it needs the 16-bit
  // extractor output of the general dictionaries of methods '!' and '"').
  bool sub_rectangle_recognition = false;
  // Most slots a user dictionary for this dictionary may have: class
  // indices of base and user entries together are signed 16-bit.
  int32_t user_capacity_max = 0;
};

// The stages and sections of a base dictionary as read, for a listing of
// what it holds.
struct odic_contents {
  uint8_t header[32] = {};
  bool vector_features = false;  // an extractor and vector geometry (all but gradient and empty)
  bool mesh_lead_in = false;     // the generation-6 lead-in names the mesh geometry
  int32_t feature_type = 0;
  int32_t projection_code = 0;
  int32_t coarse_method = 0;
  int32_t expansion_method = 0;
  int32_t bias_code = 0;
  int32_t frequency_code = 0;
  int32_t score_code = 0;
  bool has_projection = false;
  bool has_rejection_masks = false;
  int32_t neighbour_width = 0;
  int32_t expansion_params[5] = {};
  odic_score_params score = {};
  size_t bigram_pairs = 0;
  size_t memory_bytes = 0;  // the object and every array it owns
};

// What a user dictionary holds.
struct odic_user_description {
  uint8_t header[32] = {};
  int32_t generation = 0;
  int32_t language = 0;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t method = 0;
  int32_t raw_dim = 0;
  int32_t proj_dim = 0;
  int32_t axis_count = 0;
  bool has_biases = false;
  size_t memory_bytes = 0;
};

// The description of `base`; a default (empty) one for NULL.
odic_description odic_describe(const odic_base_t *base) noexcept;

// The contents of `base`; a default (empty) one for NULL.
odic_contents odic_list_contents(const odic_base_t *base) noexcept;

// The description of `user`; a default (empty) one for NULL.
odic_user_description odic_describe_user(const odic_user_t *user) noexcept;

// The language field of a user dictionary (its code set, as for a base
// dictionary); -2 for NULL.
int32_t odic_user_language(const odic_user_t *user) noexcept;
