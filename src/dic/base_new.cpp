// odic_base_new: identify the header, create the object, read the body.
#include <cstring>

#include "common/le_read.h"
#include "common/owner.h"
#include "dic/base.h"
#include "dic/base_load.h"
#include "dic/gen34_reader.h"
#include "dic/gen6_reader.h"
#include "dic/grad_reader.h"
#include "dic/magic.h"
#include "dic/num2_reader.h"
#include "dic/num4_reader.h"
#include "tarnwick.h"

namespace {

// Runs the body reader of a row; 0 on success. A memory image carries no
// generation-4 sections: only the numeral lead-in is read from it.
int32_t read_body(odic_body body, tw::Reader &in, odic_base_t &base, bool image) {
  switch (body) {
    case odic_body::gen6:
      return odic_gen6_read(in, base);
    case odic_body::gen5:
      return 0;  // a generation-5 dictionary carries no body
    case odic_body::num2:
      return odic_num2_read(in, base);
    case odic_body::gradient6:
    case odic_body::gradient2:
      return odic_grad_read(in, base);
    case odic_body::gen34:
      return base.generation == 3 ? odic_gen3_read(in, base) : odic_gen4_read(in, base);
    case odic_body::num4:
      return image ? odic_num4_read_image(in, base) : odic_gen4_read(in, base);
    case odic_body::refused:
    case odic_body::user:
      break;
  }
  return odic_status_body;
}

}  // namespace

odic_base_t *odic_base_load_body(const odic_magic_row &row, const uint8_t header[32],
                                 tw::Reader &in, bool image) noexcept {
  if (row.user || row.body == odic_body::refused) return nullptr;
  tw::Owned<odic_base_t> base(tw::make<odic_base_t>());
  if (!base) return nullptr;
  base->generation = row.generation;
  base->language = odic_magic_language(row, header);
  std::memcpy(base->header, header, sizeof base->header);
  base->ref_count = 0;
  base->layout = odic_layout_of(base->generation, base->language);
  if (read_body(row.body, in, *base.get(), image) != 0) return nullptr;
  return base.release();
}

odic_base_t *odic_base_load(tw::Reader &in) noexcept {
  uint8_t header[32];
  if (!in.read(header, sizeof header)) return nullptr;
  const odic_magic_row *row = odic_match_magic(header, odic_row_base_v6, odic_row_hw_base_v2);
  if (row == nullptr) return nullptr;
  return odic_base_load_body(*row, header, in);
}

extern "C" TARNWICK_API odic_base_t *odic_base_new(const char *path) {
  if (path == nullptr) return nullptr;
  tw::File file(path, "rb");
  if (!file) return nullptr;
  tw::FileReader in(file.get());
  return odic_base_load(in);  // the file closes as `file` goes out of scope
}
