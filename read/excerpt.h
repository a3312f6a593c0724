// Quoting bad input in an error line: short and printable whatever it holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace reading {

// At most `max` bytes of `text`, with control bytes and bytes that are not
// well-formed UTF-8 written as \xNN and backslashes doubled; a longer text
// ends in "... (N bytes)".
std::string excerpt(std::string_view text, size_t max = 40);

}  // namespace reading
