// The loaded base dictionary. One record serves all five layouts; each layout
// fills the fields it names and leaves the others empty (0 or an empty
// array), so one destructor frees every layout.
#pragma once

#include <cstdint>

#include "common/file_map.h"
#include "common/owner.h"
#include "dic/score_params.h"
#include "dic/stage_codes.h"
#include "feat/extractor.h"
#include "tarnwick.h"

// Which body the object holds, derived from generation and language.
enum class odic_layout : int32_t {
  gen6,       // generation 6, language not 7
  gradient,   // generations 2 and 6, language 7
  gen34,      // generations 3 and 4 (and the generation-4 numeral dictionary)
  num2,       // generation-2 numeral
  gen5,       // generation 5: no body
};

// Per-class references into the template data. The '!' and '"' forms fill
// the first three fields; the '#' form the next eight.
struct odic_class_record {
  const int16_t *ref = nullptr;      // reference vector, proj_dim values
  const int16_t *axes = nullptr;     // axis_count x proj_dim values
  const int16_t *weights = nullptr;  // axis_count values ('"' only)
  const float *float_ref = nullptr;
  const float *float_axes = nullptr;
  const float *float_third = nullptr;  // per-dimension values
  uint32_t aux1 = 0;
  uint32_t aux2 = 0;
  float scale = 0.0f;
  float factor = 0.0f;
  float offset = 0.0f;
  // '$' form (generation-2 numeral): per-class scale and offset.
  uint16_t num_scale = 0;
  uint16_t num_offset = 0;
};

// One bigram entry: the class of the neighbouring character and a weight.
struct odic_freq_pair {
  uint16_t class_index;
  uint16_t weight;
};

struct odic_base_t {
  // Common head of every dictionary object, base or user.
  int32_t generation = 0;
  int32_t language = 0;
  uint8_t header[32] = {};
  int32_t ref_count = 0;
  odic_layout layout = odic_layout::gen5;

  // Classes (every layout but generation 5).
  int32_t class_count = 0;
  tw::Array<uint16_t> codes;

  // Vector geometry (generation 6, 3/4, numeral).
  int32_t raw_dim = 0;
  int32_t proj_dim = 0;
  int32_t axis_count = 0;

  // Stage codes as read (generation 6); the recognizer copies these eight.
  int32_t feature_type = 0;
  int32_t projection_code = 0;
  int32_t fine_method = 0;
  int32_t coarse_method = 0;
  int32_t expansion_method = 0;
  int32_t bias_code = 0;
  int32_t frequency_code = 0;
  int32_t score_code = 0;

  tw::Array<int16_t> projection;               // raw_dim x raw_dim, row after row
  tw::Array<odic_class_record> class_records;  // class_count records
  // Template block as read (decoded), or mapped from the file where its
  // bytes are already in host order.
  tw::ByteBlock templates;
  // The base classes' reference vectors back to back (class_count x
  // proj_dim), made by the first recognizer of a generation-6 integer
  // dictionary so that the coarse stage reads them in order; part of the
  // dictionary's memory from then on.
  tw::Array<int16_t> packed_refs;
  tw::Array<int16_t> signature_thresholds;     // proj_dim values
  tw::Array<uint32_t> rejection_masks;         // class_count masks
  int32_t expansion_params[5] = {};
  odic_score_params score = odic_builtin_score;
  int32_t neighbour_width = 0;
  tw::Array<int16_t> neighbours;     // class_count x neighbour_width
  tw::Array<uint16_t> group_sizes;   // class_count
  tw::Array<uint32_t> group_starts;  // class_count
  tw::Array<int16_t> group_members;  // class_count x neighbour_width
  tw::Array<int16_t> biases;         // class_count
  tw::Array<uint32_t> freq_offsets;  // class_count
  tw::Array<uint16_t> freq_counts;   // class_count
  tw::Array<odic_freq_pair> freq_pairs;

  ofeat_extractor_fn extractor = nullptr;
  int32_t work_size = 0;

  // Gradient layout.
  // Laid out for the kernels (dic/grad_copies.h): the projection by
  // columns with the columns never left out, the class records, and the
  // eigenvectors of every class by component.
  double grad_sigma = 0.0;
  tw::Array<float> grad_columns;     // 392 columns of 128 values
  tw::Array<uint8_t> grad_kept;      // 392
  tw::Array<uint8_t> grad_classes;   // class_count records of 688 bytes
  tw::Array<float> grad_eigen;       // class_count x 128 x 20
};

// Upper bound on classes: class indices are signed 16-bit.
constexpr int32_t odic_max_classes = 32767;

// The five score parameters for a method, or unchanged (see the table of
// method defaults).
void odic_score_defaults(int32_t generation, int32_t score_code, int32_t fine_method,
                         odic_score_params &params) noexcept;

// The score parameters of a score line a, b, c: s1 = a, s2 = b, s3 = c, s4
// the distance that scores 10000 (0 when b - 10000 c is not positive), s5
// the distance that scores 0 (-1 when b is not positive). False, leaving
// `params` alone, when a >= 0 or c = 0.
bool odic_score_from_line(int32_t a, int32_t b, int32_t c, odic_score_params &params) noexcept;

// Layout of a dictionary with this generation and language.
odic_layout odic_layout_of(int32_t generation, int32_t language) noexcept;
