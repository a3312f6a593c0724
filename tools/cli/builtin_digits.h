// The numeral dictionary compiled into the command, and the recognition
// call that serves every dictionary, including the numeral ones whose
// extractor needs a work area.
#pragma once

#include <cstdint>

#include "cli_common.h"

namespace cli {

// Loads the built-in generation-4 numeral dictionary (digits 0-9, method
// '#') from the image linked into the program. Throws Error when it cannot.
BasePtr load_builtin_digits();

// The language whose code set the dictionary's codes belong to: the
// generation-2 numeral dictionaries hold the Unicode code points of their
// digits, every other dictionary says so in its language field.
int32_t code_language(const odic_base_t &base);

// Recognition inside `rect` with the rectangle first shrunk to its ink and
// up to 8 codes left out when `flags` has 0x800: orec_recognition_more, or
// for the numeral dictionaries that it cannot serve the same steps around
// orec_recognition, with the same status codes. Either way a character
// that the dictionary holds in several classes (designs) is listed once, at
// its best, and the list is filled from further characters.
int32_t recognize_rect(orec_t *rec, const odic_base_t &base, const orec_image_t &image,
                       const orec_rect_t &rect, uint16_t *codes, uint16_t *scores,
                       int32_t flags, const uint16_t *exclude, int32_t count);

}  // namespace cli
