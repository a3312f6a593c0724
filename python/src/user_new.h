// An empty user dictionary file made to fit a base dictionary.
#pragma once

#include <cstdint>
#include <string>

#include "tarnwick.h"

namespace pytarnwick {

// Writes an empty generation-6 user dictionary of `capacity` entries for
// `base` to `path`. Raises UserDictionaryError when the base dictionary takes
// no user entries, the capacity is out of range or the file cannot be written.
void write_empty_user_dictionary(const odic_base_t *base, const std::string &path,
                                 int32_t capacity);

}  // namespace pytarnwick
