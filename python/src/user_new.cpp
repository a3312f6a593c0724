/*
 * Builds the empty user dictionary in memory from the base dictionary's description and writes it
 * only then, so an unsuitable base or capacity raises before the path is touched.
 */
#include "user_new.h"

#include "dic/describe.h"
#include "dicwriter.h"
#include "errors.h"
#include "read/codeset.h"

namespace pytarnwick {

void write_empty_user_dictionary(const odic_base_t *base, const std::string &path,
                                 int32_t capacity) {
  std::string why;
  const std::optional<dicwriter::UserDict> u =
      dicwriter::empty_user_for(odic_describe(base), capacity, why);
  if (!u) raise_error(ErrorKind::user_dictionary, 0, path + ": " + why);
  if (!dicwriter::write_file(path, dicwriter::write_user(*u)))
    raise_error(ErrorKind::user_dictionary, 0, path + ": cannot write the user dictionary");
}

}  // namespace pytarnwick
