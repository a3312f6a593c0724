/*
 * Checks which score parameters odic_score_defaults sets for a generation and two codes, that the
 * built-in score agrees with its line, and what the base accessors return for null.
 */
#include <gtest/gtest.h>

#include "dic/base.h"

TEST(ScoreDefaults, TableRows) {
  // Starts with five distinct values, so a field left alone can be told from one that was set; p
  // is carried from call to call.
  odic_score_params p = {1, 2, 3, 4, 5};
  odic_score_defaults(6, 0x70, 0x21, p);
  EXPECT_EQ(p.s1, 1);
  odic_score_defaults(6, 0x71, 0x21, p);
  EXPECT_EQ(p.s5, 5);  // unchanged for generations 5 and 6
  odic_score_defaults(3, 0x71, 0x22, p);
  EXPECT_EQ(p.s2, 80000.0);
  odic_score_defaults(6, 0x71, 0x23, p);
  EXPECT_EQ(p.s1, -8.594030392);
  odic_score_defaults(2, 0x71, 0x24, p);
  EXPECT_EQ(p.s4, 32749.0);
  odic_score_defaults(6, 0x71, 0x24, p);
  EXPECT_EQ(p.s3, 1.0);
  EXPECT_EQ(p.s1, 0.0);
}

// The built-in score is its score line read as a dictionary's would be:
// from 10000 at distance 1000 to 0 at 8000.
TEST(ScoreDefaults, BuiltinScoreIsItsLine) {
  odic_score_params line{};
  ASSERT_TRUE(odic_score_from_line(odic_builtin_score_line.a, odic_builtin_score_line.b,
                                   odic_builtin_score_line.c, line));
  for (const odic_score_params &p : {line, odic_builtin_score}) {
    // (-10 * 1000 + 80000) / 7 = 10000 and (-10 * 8000 + 80000) / 7 = 0 give the two ends.
    EXPECT_EQ(p.s1, -10.0);
    EXPECT_EQ(p.s2, 80000.0);
    EXPECT_EQ(p.s3, 7.0);
    EXPECT_EQ(p.s4, 1000.0);
    EXPECT_EQ(p.s5, 8000.0);
  }
}

TEST(BaseAccessors, NullArguments) {
  EXPECT_EQ(odic_base_num(nullptr), -1);
  EXPECT_EQ(odic_base_code(nullptr, 1), 0);
  EXPECT_EQ(odic_base_delete(nullptr), ODIC_BASE_DELETE_ERR_NULL);
}
