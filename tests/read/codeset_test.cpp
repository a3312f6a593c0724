// Code sets of the dictionaries: the GB2312 middle dot and dash come out as
// Chinese text writes them, and either form goes in.
#include <gtest/gtest.h>

#include <vector>

#include "read/codeset.h"

namespace {

TEST(Codeset, GbMiddleDotAndDashAsChineseTextWritesThem) {
  const struct {
    uint16_t code;
    uint32_t out;
    uint32_t older;  // the form the 1980 table gives, still taken in
  } cases[] = {
      {0x2124, 0x00B7, 0x30FB},  // · (the katakana ・ before)
      {0x212A, 0x2014, 0x2015},  // — (― before)
  };
  for (const auto &c : cases) {
    EXPECT_EQ(reading::code_to_unicode("CN_S", c.code), c.out) << std::hex << c.code;
    EXPECT_EQ(reading::unicode_to_code("CN_S", c.out), c.code) << std::hex << c.out;
    EXPECT_EQ(reading::unicode_to_code("CN_S", c.older), c.code) << std::hex << c.older;
  }
  // Neighbours and the other code sets are as the tables have them.
  EXPECT_EQ(reading::code_to_unicode("CN_S", 0x2123), 0x3002u);  // 。
  EXPECT_EQ(reading::code_to_unicode("JA", 0x2126), 0x30FBu);    // ・ stays Japanese
  EXPECT_EQ(reading::unicode_to_code("JA", 0x00B7), 0);
  EXPECT_EQ(reading::codes_of_characters("马克·吐温——", 1).size(), 6u);
}

}  // namespace
