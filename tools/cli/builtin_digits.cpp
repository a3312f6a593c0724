// The built-in numeral dictionary.
#include "builtin_digits.h"

namespace cli {
namespace {

// The dictionary file's bytes, made by scripts/build-builtin-digits.sh.
const unsigned char kDigitsImage[] = {
#include "builtin_digits.inc"
};

}  // namespace

BasePtr load_builtin_digits() {
  BasePtr b(odic_base_mem_new(kDigitsImage));
  if (!b) throw Error("built-in digits: the dictionary image does not load (out of memory?)");
  return b;
}

int32_t code_language(const odic_base_t &base) { return odic_describe(&base).code_language; }

}  // namespace cli
