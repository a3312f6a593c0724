// Bigram tables of a generation-6 dictionary, counted from a word list or
// running text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dicwriter.h"

namespace builder {

// Bigram tables over sorted class codes from a word list or text (UTF-8):
// pairs of adjacent characters inside whitespace-separated words, weights
// log-scaled to 1..2000. False with a message when the file is unreadable.
bool build_bigrams(const std::string &words_path, const std::string &tag, const std::vector<uint16_t> &codes,
                   dicwriter::Bigram &out, std::string &error);

}  // namespace builder
