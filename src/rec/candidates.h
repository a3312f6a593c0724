// The recognizer's candidate list as the dictionary builder reads it: the
// classes that survived the preselection, with the distances the engine gave
// them. Internal to the core library (not exported); the builder calibrates
// its dictionaries against the engine's own selection and ranking with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rec/recognizer.h"
#include "tarnwick.h"

// A base dictionary from the `size` bytes of a whole dictionary file in
// memory, read exactly as odic_base_new reads the file (every read bounded
// by `size`; nothing of the bytes is kept). nullptr where odic_base_new
// would fail. Delete with odic_base_delete.
odic_base_t *orec_base_from_bytes(const uint8_t *bytes, size_t size) noexcept;

// One entry of the list: a base class and its distance (coarse after
// orec_preselection_only, fine and biased after a recognition).
struct orec_survivor {
  int32_t class_index;
  int32_t distance;
};

// The number of entries in the list of the last recognition or preselection.
int32_t orec_survivor_count(const orec_t *rec) noexcept;

// Copies min(capacity, count) entries in list order. After orec_recognition
// the first entries are the ranked results (best first); after
// orec_preselection_only the list is in the engine's preselection order.
// Returns the number copied.
int32_t orec_survivors(const orec_t *rec, orec_survivor *out, int32_t capacity) noexcept;

// The smallest coarse distance of the last preselection (after expansion).
int32_t orec_coarse_best(const orec_t *rec) noexcept;

// The steps of orec_recognition before the fine stage, on a generation-6
// dictionary of method '!' or '"' without a user dictionary: extraction,
// projection, coarse selection, expansion and cut-off. The list then holds
// the survivors in preselection order with their coarse distances. Returns
// 0, or an OREC_ERR_* status as orec_recognition would.
int32_t orec_preselection_only(orec_t *rec, const orec_image_t *image, const orec_rect_t *rect) noexcept;

// The fine distance of base class `cls` for the features of the last
// preselection, before the class's bias and the clamp (methods '!', '"').
int32_t orec_unbiased_fine(orec_t *rec, int32_t cls) noexcept;

// Ranks `n` entries (class, distance 0..32767) by the engine's output step
// and returns the class that comes first, or -1 when n is 0. The entries
// replace the recognizer's candidate list.
int32_t orec_first_of(orec_t *rec, const orec_survivor *list, int32_t n) noexcept;
