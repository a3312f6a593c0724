// Dictionary codes by language: Unicode for alphabet and numeral
// dictionaries, JIS X 0208 for JA, GB2312 for CN_S (its middle dot and dash
// as GB 18030 maps them, U+00B7 and U+2014), Big5 for CN_T.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reading {

// Language tags: "BET", "JA", "CN_S", "CN_T"; numeral dictionaries use the
// code points like BET. Returns false for an unknown tag.
bool known_language(const std::string &tag);

// The dictionary code of a Unicode code point, or 0 when it has none.
uint16_t unicode_to_code(const std::string &tag, uint32_t codepoint);
// The Unicode code point of a dictionary code, or 0 when it has none.
uint32_t code_to_unicode(const std::string &tag, uint16_t code);

// UTF-8 helpers. decode_utf8 reads one code point at `pos` and advances it;
// returns false on malformed input.
bool decode_utf8(const std::string &s, size_t &pos, uint32_t &cp);
std::string encode_utf8(uint32_t cp);

// The tag of a dictionary object's language field: "JA", "CN_S" and "CN_T"
// for 0, 1 and 2, "BET" for every other value.
const char *language_tag(int32_t language);

// The same for a dictionary object's language field: JIS X 0208, GB2312 or
// Big5 for 0, 1 and 2, Unicode code points for every other value. Code 0
// maps to 0.
uint32_t code_to_unicode(uint16_t code, int32_t language);
uint16_t unicode_to_code(uint32_t codepoint, int32_t language);

// Whether a dictionary code of `language` is an ideograph of the code set's
// second level, the less frequent characters (JIS X 0208 rows 48-84,
// GB2312 rows 56-87, Big5 C940-F9D5); false for every other code.
bool second_level_ideograph(uint16_t code, int32_t language);

// "JA", "CN_S", "CN_T", "BET", "numeral", "gradient" or "none" for a
// language field value.
std::string language_name(int32_t language);

// A list of characters ("0-9A-Z" style ranges allowed when `ranges`) as
// dictionary codes of `language`, each once. Throws reading::Error for text
// that is not UTF-8 and for characters the code set lacks, quoting the text
// as a short escaped excerpt.
std::vector<uint16_t> codes_of_characters(const std::string &text, int32_t language,
                                          bool ranges = true);

}  // namespace reading
