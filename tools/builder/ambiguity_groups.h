// Ambiguity groups: characters that a tight crop cannot tell apart (l, I, 1
// in some faces), where an answer in the truth's group counts as right.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace builder {

// Groups by character index (0..n-1) from a file with one group a line,
// characters separated by blanks and '#' comments: characters on one line
// share the group of the first of them that is a class; the others are
// their own group. An empty path gives no groups. False with a message when
// the file is unreadable or a word is not one character.
bool read_groups(const std::string &path, const std::vector<uint32_t> &codepoints, std::vector<int> &equiv,
                 std::string &error);

}  // namespace builder
