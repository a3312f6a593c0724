// The fixed-point scaled subspace distance of the numeral method, on cases
// worked out by hand step by step.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rec/subspace_fixed.h"

namespace {

struct Case {
  const char *name;
  std::vector<int16_t> x, ref, axes, weights;
  uint16_t scale, offset;
  uint32_t expected;  // the whole 32-bit result
};

TEST(SubspaceFixed, HandComputedCases) {
  const Case cases[] = {
      // x = 400 and 0x8000 taken unsigned: x >> 2 = 100, 8192; d = 200, 8142;
      // S = 40000 + 66292164 = 66332164 = 1012 * 65536 + 9732.
      // E = 1012 * 0x4000 + (9732 * 0x4000 >> 16) = 16580608 + 2433 = 16583041;
      // (E >> 4 = 1036440) >> 4 = 64777; + 0x8000 = 97545 (low 16 bits 32009).
      {"no axes, unsigned sample, result above 16 bits", {400, -32768}, {-100, 50}, {}, {}, 0x4000, 0,
       97545},
      // d = 3, 4; S = 25. Axis sum -90000, |v| = 90000: h = 43, l = 1936,
      // q = 1849 + (1936 * 43 >> 10) = 1930; weight 0xFFFF taken unsigned:
      // q = 1930 * 65535 >> 16 = 1929. D = 25 - (1929 >> 2) = -457 = 0xFFFFFE37.
      // E = 0x7FFF * 2 + (0xFE37 * 2 >> 16) = 65534 + 1 = 65535; E >> 4 = 4095;
      // offset 0xFFF0 = -16: (4095 - 16) >> 4 = 254; + 0x8000 = 33022.
      {"negative D, negative axis sum, unsigned weight", {0, 0}, {-3, -4}, {-30000, 0},
       {-1}, 2, 0xFFF0, 33022},
      // Everything 0 but the offset -32768: (0 - 32768) >> 4 is -2048 with an
      // arithmetic shift; + 0x8000 = 30720.
      {"negative offset, arithmetic shift", {0}, {0}, {}, {}, 1, 0x8000, 30720},
      // d = 16384, three equal axes 4096: v = 2^26, h = 2^15, q = 2^30,
      // weighted 16384 * 65535 = 1073725440 each. Q = 3221176320 wraps to a
      // negative 32-bit value: Q >> 2 = -268447744, so
      // D = 2^28 + 268447744 = 536883200 = 0x20003000.
      // E = 0x2000 * 16 + (0x3000 * 16 >> 16) = 131072 + 3 = 131075;
      // (E >> 4 = 8192) >> 4 = 512; + 0x8000 = 33280.
      {"axis sum wraps to negative", {0}, {-16384}, {4096, 4096, 4096}, {-1, -1, -1}, 16, 0,
       33280},
      // x = 0xFFFF: d = 16383 + 32768 = 49151 = 0xBFFF; S = 0x8FFE8001.
      // v = 49151 * 32768, h = 786416, l = 0; h * h wraps to 0xFE800100:
      // q = 0x7E80 * 1 + (0x100 >> 16) = 32384; D = 0x8FFE8001 - 8096 = 0x8FFE6061
      // (negative). E = 0x0FFE * 0xFFFF + (0x6061 * 0xFFFF >> 16)
      //   = 268300290 + 24672 = 268324962; E >> 4 = 16770310;
      // (16770310 + 32767) >> 4 = 1050192; + 0x8000 = 1082960.
      {"square of the axis term wraps", {-1}, {-32768}, {-32768}, {1}, 0xFFFF, 0x7FFF, 1082960},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t P = static_cast<int32_t>(c.x.size());
    const int32_t B = static_cast<int32_t>(c.weights.size());
    std::vector<int32_t> work(static_cast<size_t>(P), -7);
    EXPECT_EQ(orec_subspace_fixed_distance(c.x.data(), c.ref.data(), c.axes.data(),
                                           c.weights.data(), c.scale, c.offset, B, P, work.data()),
              c.expected);
  }
}

}  // namespace
