#include "user_new.h"

#include "dic/describe.h"
#include "dicwriter.h"
#include "errors.h"
#include "read/codeset.h"

namespace pytarnwick {

namespace {

// Most classes a recognizer takes, base and user together.
constexpr int32_t kMaxClasses = 32767;
// Bias given to a new or vacated slot (the engine's own default).
constexpr int16_t kDefaultBias = 600;

}  // namespace

void write_empty_user_dictionary(const odic_base_t *base, const std::string &path,
                                 int32_t capacity) {
  const odic_description d = odic_describe(base);
  if (d.generation != 6 || d.kind != odic_kind::general ||
      (d.fine_method != '!' && d.fine_method != '"') || d.language < 0 || d.language > 3)
    raise_error(ErrorKind::user_dictionary, 0,
                path + ": user dictionaries need a generation-6 base dictionary of method '!' "
                       "or '\"' with a language tag");
  const int32_t room = kMaxClasses - d.class_count;
  if (capacity < 1 || capacity > room)
    raise_error(ErrorKind::user_dictionary, 0,
                path + ": capacity must lie in 1.." + std::to_string(room) +
                    " for this base dictionary, not " + std::to_string(capacity));
  dicwriter::UserDict u;
  u.generation = 6;
  u.tag = reading::language_tag(d.language);
  u.capacity = capacity;
  u.count = 0;
  u.raw_dim = d.raw_dim;
  u.proj_dim = d.proj_dim;
  u.axis_count = d.axis_count;
  u.method = d.fine_method;
  u.codes.assign(static_cast<size_t>(capacity), 0);
  u.vectors.assign(static_cast<size_t>(capacity) *
                       static_cast<size_t>(dicwriter::user_entry_values(u)),
                   0);
  // A recognizer takes a user dictionary only when both or neither carry
  // distance biases.
  if (d.has_biases) u.biases = std::vector<int16_t>(static_cast<size_t>(capacity), kDefaultBias);
  if (!dicwriter::write_file(path, dicwriter::write_user(u)))
    raise_error(ErrorKind::user_dictionary, 0, path + ": cannot write the user dictionary");
}

}  // namespace pytarnwick
