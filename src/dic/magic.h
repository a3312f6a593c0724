// Identification of dictionary files and memory images by their 32-byte
// header: the magic table, the language tag, and the match of a header
// against a range of rows.
#pragma once

#include <cstdint>

// Which body a matched header announces.
enum class odic_body : int32_t {
  gen6,       // generation-6 general or numeral base dictionary
  gen5,       // generation-5 base dictionary: no body
  gen34,      // generation-3/4 general base dictionary
  num4,       // generation-4 numeral base dictionary
  refused,    // generation-2 Chinese base dictionary: never loaded
  num2,       // generation-2 numeral base dictionary
  gradient6,  // generation-6 gradient base dictionary
  gradient2,  // generation-2 gradient base dictionary
  user,       // user dictionary (generation-5 ones are refused by the loader)
};

// Row numbers of the magic table, counted from 1 in test order.
enum odic_magic_row_number : int {
  odic_row_base_v6 = 1,
  odic_row_num_v6 = 2,
  odic_row_base_v5 = 3,
  odic_row_base_v4 = 4,
  odic_row_num_v4 = 5,
  odic_row_base_v3 = 6,
  odic_row_cn_base_v2 = 7,
  odic_row_num_v2 = 8,
  odic_row_hw_base_v6 = 9,
  odic_row_hw_base_v2 = 10,
  odic_row_user_v6 = 11,
  odic_row_user_v5 = 12,
  odic_row_user_v4 = 13,
  odic_row_user_v3 = 14,
  odic_row_cn_user_v2 = 15,
  odic_magic_rows = 15,
};

struct odic_magic_row {
  int row;             // row number, 1..odic_magic_rows
  const char *magic;   // text compared with the header's first `bytes` bytes
  int bytes;           // 24 or 27
  bool user;           // a user dictionary magic (else a base one)
  bool tag_read;       // the header must carry a known language tag
  bool language_from_tag;  // the tag's code is the language (else `language`)
  int32_t generation;  // 2..6
  int32_t language;    // language code when not taken from the tag
  odic_body body;
};

// The magic table, rows in the order in which a header is tested.
extern const odic_magic_row odic_magic_table[odic_magic_rows];

// Code of the language tag at header offset 26: 0 "JA", 1 "CN_S", 2 "CN_T",
// 3 "BET" (each compared as a prefix of its own length), -1 for anything
// else.
int32_t odic_language_of(const uint8_t header[32]) noexcept;

// The magic test of one row: 0 when the header matches the row (its magic,
// and a known tag where the row reads one), -1 otherwise.
int odic_magic_test(const odic_magic_row &row, const uint8_t header[32]) noexcept;

// Tests rows first_row..last_row (counted from 1, both included) in order and
// returns the first that matches, or nullptr when none does or the range is
// empty. Rows outside 1..odic_magic_rows are ignored. Base dictionaries test
// rows 1 to 10, memory images rows 5 and 8, user dictionaries rows 11 to 15.
const odic_magic_row *odic_match_magic(const uint8_t header[32], int first_row,
                                       int last_row) noexcept;

// The language code a dictionary matched by `row` stores: the tag's code
// for rows that take it from the tag, else the row's fixed code.
int32_t odic_magic_language(const odic_magic_row &row, const uint8_t header[32]) noexcept;
