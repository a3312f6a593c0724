// The magic table and the header tests.
#include "dic/magic.h"

#include <cstring>

// Recognises a dictionary by its 32-byte header and tells which body and language it announces. A
// caller gives odic_match_magic a range of rows, which it runs through odic_magic_test in order,
// and passes the row it gets back to odic_magic_language. The order of rows matters: row 10
// compares 24 bytes that a row 9 header shares, so row 9 must stay ahead of it. A row's number is
// its array index plus one.
const odic_magic_row odic_magic_table[odic_magic_rows] = {
    {1, "VELKOR BASE INTEL_DIC v6", 24, false, true, true, 6, 0, odic_body::gen6},
    {2, "VELKOR NUM  INTEL_DIC v6", 24, false, true, false, 6, 3, odic_body::gen6},
    {3, "VELKOR BASE INTEL_DIC v5", 24, false, true, true, 5, 0, odic_body::gen5},
    {4, "VELKOR BASE INTEL_DIC v4", 24, false, true, true, 4, 0, odic_body::gen34},
    {5, "VELKOR NUM  INTEL_DIC v4", 24, false, false, false, 4, 4, odic_body::num4},
    {6, "VELKOR BASE INTEL_DIC v3", 24, false, false, false, 3, 0, odic_body::gen34},
    {7, "VELKOR CN_BASE INTEL_DIC v2", 27, false, false, false, 2, -1, odic_body::refused},
    {8, "VELKOR NUM  INTEL_DIC v2", 24, false, false, false, 2, 0, odic_body::num2},
    {9, "VELKOR HW_BASE INTEL_DIC v6", 27, false, false, false, 6, 7, odic_body::gradient6},
    // Only the first 24 bytes of the generation-2 gradient magic are compared.
    {10, "VELKOR HW_BASE INTEL_DIC v2", 24, false, false, false, 2, 7, odic_body::gradient2},
    {11, "VELKOR USER INTEL_DIC v6", 24, true, true, true, 6, 0, odic_body::user},
    {12, "VELKOR USER INTEL_DIC v5", 24, true, true, true, 5, 0, odic_body::user},
    {13, "VELKOR USER INTEL_DIC v4", 24, true, true, true, 4, 0, odic_body::user},
    {14, "VELKOR USER INTEL_DIC v3", 24, true, false, false, 3, 0, odic_body::user},
    {15, "VELKOR CN_USER INTEL_DIC v2", 27, true, false, false, 2, -1, odic_body::user},
};

namespace {
struct language_tag {
  const char *text;
  size_t length;
  int32_t code;
};
constexpr language_tag language_tags[] = {
    {"JA", 2, 0}, {"CN_S", 4, 1}, {"CN_T", 4, 2}, {"BET", 3, 3}};
}  // namespace

// Reads at most bytes 26 to 29. No tag is a prefix of another, so their order does not affect the
// result.
int32_t odic_language_of(const uint8_t header[32]) noexcept {
  for (const language_tag &t : language_tags)
    if (std::memcmp(header + 26, t.text, t.length) == 0) return t.code;
  return -1;
}

int odic_magic_test(const odic_magic_row &row, const uint8_t header[32]) noexcept {
  if (std::memcmp(header, row.magic, static_cast<size_t>(row.bytes)) != 0) return -1;
  if (row.tag_read && odic_language_of(header) < 0) return -1;
  return 0;
}

const odic_magic_row *odic_match_magic(const uint8_t header[32], int first_row,
                                       int last_row) noexcept {
  // Clamping keeps r - 1 inside the table: a range of 0 to 20 becomes 1 to 15.
  if (first_row < 1) first_row = 1;
  if (last_row > odic_magic_rows) last_row = odic_magic_rows;
  for (int r = first_row; r <= last_row; ++r) {
    const odic_magic_row &row = odic_magic_table[r - 1];
    if (odic_magic_test(row, header) == 0) return &row;
  }
  return nullptr;
}

// Rows that take the language from the tag also have tag_read set, so a matched header cannot
// yield -1 there; rows 7 and 15 yield it as their fixed code.
int32_t odic_magic_language(const odic_magic_row &row, const uint8_t header[32]) noexcept {
  return row.language_from_tag ? odic_language_of(header) : row.language;
}
