// Removing an entry from a user dictionary.
#include <cstring>

#include "user/user.h"

extern "C" {

// Closes the gap by shifting later entries down one slot, so order is kept and every 1-based index
// above the removed one drops by one.
TARNWICK_API int32_t odic_user_remove(odic_user_t *user, int32_t index) {
  if (user == nullptr) return ODIC_USER_REMOVE_ERR_NULL;
  const int32_t n = odic_user_num(user);
  if (n < 0) return ODIC_USER_REMOVE_ERR_COUNT;
  if (n == 0 || index < 1 || index > n) return ODIC_USER_REMOVE_ERR_INDEX;
  if (user->generation < 2 || user->generation > 6 || user->writable != 1 ||
      user->attach_count != 0)
    return ODIC_USER_REMOVE_ERR_NOT_EDITABLE;

  // Entries move by value; the slot records keep pointing at the same slots.
  const size_t entry = static_cast<size_t>(user->entry_values());
  const size_t first = static_cast<size_t>(index - 1);
  const size_t last = static_cast<size_t>(n - 1);
  // With n = 5 and index = 2, first is 1, last is 4 and the 3 entries in slots 2..4 move to 1..3;
  // removing the last entry moves none.
  const size_t moved = last - first;
  if (moved > 0) {
    // Source and destination overlap when more than one entry moves, hence memmove.
    std::memmove(&user->codes[first], &user->codes[first + 1], moved * sizeof(uint16_t));
    std::memmove(user->vectors.data() + first * entry, user->vectors.data() + (first + 1) * entry,
                 moved * entry * sizeof(int16_t));
    if (!user->biases.empty())
      std::memmove(&user->biases[first], &user->biases[first + 1], moved * sizeof(int16_t));
  }
  // odic_user_save writes codes for the whole capacity, so a stale one left here would reach the
  // file.
  user->codes[last] = 0;
  std::memset(user->vectors.data() + last * entry, 0, entry * sizeof(int16_t));
  if (!user->biases.empty()) user->biases[last] = odic_user_default_bias;
  user->count = n - 1;
  return TARNWICK_OK;
}

}  // extern "C"
