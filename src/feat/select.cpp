#include <cstddef>

#include "feat/extractor.h"
#include "feat/grad16.h"
#include "feat/norm_quad.h"
#include "feat/quad_mesh.h"
#include "feat/quad_wide.h"

ofeat_extractor_fn ofeat_select(int type, int mesh_w, int mesh_h, int directions, int /*reserved*/,
                                int *work_size) noexcept {
  // Every extractor takes a square mesh.
  if (mesh_w != mesh_h) return nullptr;
  switch (type) {
    case 0:  // four-direction quad meshes; no work area
      if (directions != 4) return nullptr;
      switch (mesh_w) {
        case 4: return &ofeat_quad_mesh4;
        case 5: return &ofeat_quad_mesh5;
        case 6: return &ofeat_quad_mesh6;
        case 7: return &ofeat_quad_mesh7;
        default: return nullptr;
      }
    case 1:  // wide-kernel quad meshes; no work area
      if (directions != 4) return nullptr;
      switch (mesh_w) {
        case 4: return &ofeat_quad_wide4;
        case 5: return &ofeat_quad_wide5;
        case 6: return &ofeat_quad_wide6;
        case 7: return &ofeat_quad_wide7;
        default: return nullptr;
      }
    case 2:  // sixteen-direction gradient on a 6 x 6 mesh, in a work area
      if (directions != 16 || mesh_w != 6) return nullptr;
      if (work_size != nullptr) *work_size = ofeat_grad16_work_size;
      return &ofeat_grad16;
    case 3:  // normalized four-direction quad mesh, 4 x 4, in a work area
      if (directions != 4 || mesh_w != 4) return nullptr;
      if (work_size != nullptr) *work_size = ofeat_norm_quad4_work_size;
      return &ofeat_norm_quad4;
    // Type 1 (wide-kernel quad meshes, no work area), type 2 (16 directions)
    // and type 3 (normalized quad mesh) join here; only types 2 and 3 write
    // *work_size, and only when they return an extractor.
    default:
      return nullptr;
  }
}
