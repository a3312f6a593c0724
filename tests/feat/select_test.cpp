// The extractor selector: type-0 rows, refused geometries, and the work-size
// argument left alone.
#include <gtest/gtest.h>

#include "feat/extractor.h"
#include "feat/quad_mesh.h"

namespace {

TEST(ExtractorSelect, TypeZeroTable) {
  struct Case {
    int type, mesh_w, mesh_h, directions;
    ofeat_extractor_fn expected;
  };
  const Case cases[] = {
      {0, 4, 4, 4, &ofeat_quad_mesh4},
      {0, 5, 5, 4, &ofeat_quad_mesh5},
      {0, 6, 6, 4, &ofeat_quad_mesh6},
      {0, 7, 7, 4, &ofeat_quad_mesh7},
      {0, 4, 5, 4, nullptr},   // not square
      {0, 7, 6, 4, nullptr},
      {0, 8, 8, 4, nullptr},   // no such mesh
      {0, 3, 3, 4, nullptr},
      {0, 0, 0, 4, nullptr},
      {0, 4, 4, 16, nullptr},  // four-direction family only
      {0, 4, 4, 0, nullptr},
      {-1, 4, 4, 4, nullptr},  // no such type
      {4, 4, 4, 4, nullptr},
  };
  for (const Case &c : cases) {
    for (int reserved : {0, 1, -7, 123456}) {
      SCOPED_TRACE(testing::Message() << c.type << " " << c.mesh_w << "x" << c.mesh_h << " "
                                      << c.directions << " reserved " << reserved);
      EXPECT_EQ(ofeat_select(c.type, c.mesh_w, c.mesh_h, c.directions, reserved, nullptr),
                c.expected);
      int work_size = -4242;  // never written for type 0, nor when refusing
      EXPECT_EQ(ofeat_select(c.type, c.mesh_w, c.mesh_h, c.directions, reserved, &work_size),
                c.expected);
      EXPECT_EQ(work_size, -4242);
    }
  }
}

}  // namespace
