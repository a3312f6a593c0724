/*
 * Builds a blank user dictionary matched to a base dictionary: unsuitable input returns nullopt
 * with the reason in `why`, otherwise the base's shape is copied and zeroed storage is laid out
 * for the full capacity.
 */
#include "dicwriter.h"

#include "dic/describe.h"

namespace dicwriter {

std::optional<UserDict> empty_user_for(const odic_description &base, int32_t capacity,
                                       std::string &why) {
  if (base.generation != 6 || base.kind != odic_kind::general ||
      (base.fine_method != '!' && base.fine_method != '"')) {
    why = "user dictionaries need a generation-6 base dictionary with the method '!' or '\"'";
    return std::nullopt;
  }
  // The value indexes kTags below, so this range and that table must change together.
  if (base.language < 0 || base.language > 3) {
    why = "base dictionary without a language tag";
    return std::nullopt;
  }
  const int32_t room = base.user_capacity_max;
  // With a room of 0, every capacity is refused.
  if (capacity < 1 || capacity > room) {
    why = "the capacity must lie in 1.." + std::to_string(room) + " for this base dictionary";
    return std::nullopt;
  }
  static const char *const kTags[] = {"JA", "CN_S", "CN_T", "BET"};
  UserDict u;
  u.generation = 6;
  u.tag = kTags[base.language];
  u.capacity = capacity;
  u.count = 0;
  u.raw_dim = base.raw_dim;
  u.proj_dim = base.proj_dim;
  u.axis_count = base.axis_count;
  u.method = base.fine_method;
  u.codes.assign(static_cast<size_t>(capacity), 0);
  // Sized from `u` as filled so far, so keep this after the shape fields; both factors are widened
  // before multiplying.
  u.vectors.assign(static_cast<size_t>(capacity) * static_cast<size_t>(user_entry_values(u)), 0);
  // A recognizer takes a user dictionary only when both or neither carry
  // distance biases.
  if (base.has_biases)
    u.biases = std::vector<int16_t>(static_cast<size_t>(capacity), odic_user_default_bias);
  return u;
}

}  // namespace dicwriter
