// The character repertoires of the Japanese and Chinese dictionaries: every
// character of JIS X 0208, of GB2312 and of Big5 (symbols and level 1),
// listed through the system's character conversion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace builder {

// Names of the repertoires: "jis0208" (language JA), "gb2312" (CN_S) and
// "big5-1" (CN_T). Returns the language tag of a name, or an empty string
// for an unknown name.
std::string charset_language(const std::string &name);

// The Unicode code points of every character of the repertoire, in the
// order of their dictionary codes. Only codes whose character converts back
// to the same code are listed, so each code point names exactly one class.
// Empty for an unknown name.
std::vector<uint32_t> charset_codepoints(const std::string &name);

}  // namespace builder
