// What the layers above the engine may ask of a loaded base dictionary
// without reading its record: the small internal query interface of the
// core (hidden from the shared library's exports).
#pragma once

#include <cstdint>

#include "tarnwick.h"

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
};

// The description of `base`; a default (empty) one for NULL.
odic_description odic_describe(const odic_base_t *base) noexcept;

// The language field of a user dictionary (its code set, as for a base
// dictionary); -2 for NULL.
int32_t odic_user_language(const odic_user_t *user) noexcept;
