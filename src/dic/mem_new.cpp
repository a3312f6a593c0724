// odic_base_mem_new: a base dictionary from an image in the host's memory.
// Only the numeral families are accepted; the image has the byte layout of
// the file. Everything the object keeps is copied, so the image may be
// released as soon as the call returns.
#include <cstdint>
#include <cstring>

#include "common/le_read.h"
#include "dic/base.h"
#include "dic/base_load.h"
#include "dic/magic.h"
#include "tarnwick.h"

extern "C" TARNWICK_API odic_base_t *odic_base_mem_new(const void *image) {
  if (image == nullptr) return nullptr;
  const uint8_t *bytes = static_cast<const uint8_t *>(image);
  uint8_t header[32];
  std::memcpy(header, bytes, sizeof header);

  const odic_magic_row *row = odic_match_magic(header, odic_row_num_v4, odic_row_num_v4);
  if (row == nullptr) row = odic_match_magic(header, odic_row_num_v2, odic_row_num_v2);
  if (row == nullptr) return nullptr;
  // The image states no length: the caller vouches that it is complete, so
  // the readers trust the counts they find.
  tw::MemReader in(bytes + sizeof header, SIZE_MAX);
  return odic_base_load_body(*row, header, in, true);
}
