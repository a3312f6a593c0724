// The numeral dictionary compiled into the command, and the language of a
// dictionary's codes.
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

// Recognition of a rectangle for every dictionary (see read/engine.h).
using reading::recognize_rect;

}  // namespace cli
