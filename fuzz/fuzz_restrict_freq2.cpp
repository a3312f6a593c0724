// Random restriction calls and random re-ranking lists on recognizers over a
// writer-made dictionary with bigram tables. The input is a stream of
// commands; after each one the invariants of the restriction (stored codes
// and class state bytes agree) and of the re-ranking (a permutation, sorted
// and capped whenever anything moved) are checked.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "dicwriter.h"
#include "rec/recognizer.h"
#include "tarnwick.h"

namespace {

using dicwriter::Bytes;

constexpr size_t kMaxInput = 1 << 16;

// The 38 class codes of the fixture, ascending.
const std::vector<uint16_t> &fixture_codes() {
  // The order matters: fixture_base uses this list as its class codes, so a position here is a
  // class index. The 38 is repeated as a literal modulus in do_restrict and do_freq2 and must
  // follow any change of length.
  static const std::vector<uint16_t> codes = [] {
    std::vector<uint16_t> c;
    for (uint16_t v = '0'; v <= '9'; ++v) c.push_back(v);
    for (uint16_t v = 'A'; v <= 'Z'; ++v) c.push_back(v);
    c.push_back(0x213C);
    c.push_back(0x2300);
    return c;
  }();
  return codes;
}

dicwriter::Gen6Base fixture_base(const std::string &tag) {
  dicwriter::Gen6Base m;
  m.tag = tag;
  m.codes = fixture_codes();
  const size_t n = m.codes.size();
  m.fine_method = '!';
  m.axis_count = 1;
  for (size_t c = 0; c < n; ++c) {
    // Each class gets 128 values, 64 distinct ones and 64 zeros, for axis_count = 1. The largest
    // is 37 * 37 + 63 = 1432, well within int16_t.
    for (int i = 0; i < 64; ++i) m.templates.push_back(static_cast<int16_t>(c * 37 + i));
    for (int i = 0; i < 64; ++i) m.templates.push_back(0);
  }
  dicwriter::Bigram b;
  for (size_t i = 0; i < n; ++i) {
    // Taken before the pairs are appended, so it marks where this class's run begins. Class 7 has
    // offset 11 and 7 % 5 = 2 pairs, (21, 4275) and (22, 12194). Every fifth class has an empty
    // run.
    b.offsets.push_back(static_cast<uint32_t>(b.pairs.size()));
    b.counts.push_back(static_cast<uint16_t>(i % 5));
    for (size_t k = 0; k < i % 5; ++k)
      b.pairs.emplace_back(static_cast<uint16_t>((i * 3 + k) % n),
                           static_cast<uint16_t>((i * 9973 + k * 7919) % 65536));
  }
  m.bigram = b;
  return m;
}

dicwriter::UserDict fixture_user(const std::string &tag) {
  dicwriter::UserDict u;
  u.tag = tag;
  u.capacity = 6;
  u.count = 4;
  // 'A' and 0x213C also exist as base classes, so naming one must free both the base and the user
  // class. 'z' is in no base class and appears twice, giving two classes with one code.
  u.codes = {'A', 'z', 0x213C, 'z'};
  u.raw_dim = u.proj_dim = 64;
  u.axis_count = 1;
  u.method = '!';
  // Sized by the capacity of 6, not the 4 entries in use, with 2 * 64 values per slot.
  u.vectors.assign(6 * 128, 3);
  return u;
}

// Writes bytes to a fresh temporary file and returns its name.
std::string temp_file(const Bytes &bytes) {
  // mkstemp writes the chosen name into this array, so it cannot be a string literal. It also
  // creates the file, which reserves the name until write_file fills it; the caller removes it.
  char name[] = "/tmp/tarnwick-fuzz-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) std::abort();
  close(fd);
  if (!dicwriter::write_file(name, bytes)) std::abort();
  return name;
}

struct Fixture {
  odic_base_t *base_ja = nullptr;
  odic_base_t *base_bet = nullptr;
  odic_user_t *user = nullptr;
  orec_t *recs[2] = {};  // with a user dictionary (JA), without (BET)
};
// Lives until the process ends and is shared by all inputs, so each input has to undo its
// restriction.
Fixture *fixture = nullptr;

void load_fixture() {
  fixture = new Fixture;
  std::string ja = temp_file(dicwriter::write_gen6(fixture_base("JA")));
  std::string bet = temp_file(dicwriter::write_gen6(fixture_base("BET")));
  std::string user = temp_file(dicwriter::write_user(fixture_user("JA")));
  fixture->base_ja = odic_base_new(ja.c_str());
  fixture->base_bet = odic_base_new(bet.c_str());
  fixture->user = odic_user_new(user.c_str(), 0);
  // Removed before the null checks, so an abort below leaves no files.
  std::remove(ja.c_str());
  std::remove(bet.c_str());
  std::remove(user.c_str());
  if (!fixture->base_ja || !fixture->base_bet || !fixture->user) std::abort();
  fixture->recs[0] = orec_new(fixture->base_ja, fixture->user);
  // Without a user dictionary the class space is checked against base codes alone.
  fixture->recs[1] = orec_new(fixture->base_bet, nullptr);
  if (!fixture->recs[0] || !fixture->recs[1]) std::abort();
}

// Reads the input front to back; past its end every read gives 0.
struct Input {
  const uint8_t *p;
  size_t left;
  // Does not move p once the input is used up, so a command cut short still runs, with zeros for
  // its remaining arguments.
  uint8_t u8() {
    if (left == 0) return 0;
    --left;
    return *p++;
  }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
};

// Unlike assert, this stays active when NDEBUG is defined.
void check(bool ok) {
  if (!ok) std::abort();
}

// The stored codes and the state bytes must agree: a class is excluded
// exactly when a restriction is active and does not name its code.
void check_restriction(orec_t *rec) {
  const uint16_t *codes = nullptr;
  int32_t count = 0;
  int32_t rc = orec_restrict_get(rec, &codes, &count);
  check(rc == 0 || rc == OREC_RESTRICT_ERR_NONE);
  std::vector<uint16_t> stored;
  if (rc == 0) {
    check(count > 0 && codes != nullptr);
    stored.assign(codes, codes + count);
    // Sorting a copy brings duplicates next to each other for adjacent_find. The order of the
    // stored list itself is not checked.
    std::vector<uint16_t> sorted = stored;
    std::sort(sorted.begin(), sorted.end());
    check(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
    check(std::find(sorted.begin(), sorted.end(), 0) == sorted.end());
  }
  // Class indexes run through the base first, then the user entries: with 38 base classes, index
  // 39 is user entry 1. A slot past the user count keeps code 0, which counts as not named, so an
  // active restriction must exclude it.
  const int32_t n = rec->base->class_count;
  for (int32_t i = 0; i < rec->class_space; ++i) {
    uint16_t code = 0;
    if (i < n) code = rec->base->codes[static_cast<size_t>(i)];
    else if (rec->user != nullptr && i - n < rec->user->count)
      code = rec->user->codes[static_cast<size_t>(i - n)];
    bool named = code != 0 && std::find(stored.begin(), stored.end(), code) != stored.end();
    bool excluded = rec->class_state[static_cast<size_t>(i)] == orec_state_excluded;
    // With no restriction active the right side is false, so a leftover excluded byte fails here
    // too.
    check(excluded == (rc == 0 && !named));
  }
}

// op carries the command and its options: 0x10 negates the count, 0x20 injects an allocation
// failure and 0x40 makes it persistent.
void do_restrict(orec_t *rec, Input &in, uint8_t op) {
  int32_t count = in.u8();
  if (op & 0x10) count = -count;
  // The extra element keeps data() a real address when the count is zero or negative.
  std::vector<uint16_t> codes(static_cast<size_t>(count > 0 ? count : 0) + 1);
  for (int32_t i = 0; i < count; ++i) {
    uint16_t v = in.u16();
    // Mostly codes the dictionaries carry, sometimes anything.
    codes[static_cast<size_t>(i)] = (v & 0x8000) ? v : fixture_codes()[v % 38];
  }
  // Taken before the call so that a refusal can be compared with the earlier state.
  const std::vector<uint8_t> state(rec->class_state.data(),
                                   rec->class_state.data() + rec->class_state.size());
  const bool inject = (op & 0x20) != 0;
  if (inject) tw::mem_fail_after(1 + in.u8() % 4, (op & 0x40) != 0);
  int32_t rc = orec_restrict_set(rec, codes.data(), count);
  tw::mem_fail_after(0, false);
  // Zero and negative counts, duplicates and unknown codes must also end in one of these three
  // results.
  check(rc == 0 || rc == OREC_RESTRICT_ERR_NO_MEMORY || rc == OREC_RESTRICT_ERR_NO_MATCH);
  // A refused call must leave the state bytes as they were, even if an allocation failed halfway.
  if (rc != 0) check(std::equal(state.begin(), state.end(), rec->class_state.data()));
}

void do_freq2(orec_t *rec, Input &in) {
  int32_t count = in.u8() % 24;
  // The shift is 0 or 16, so prev is either a 16-bit value or one moved wholly into the upper
  // half, which may be negative: 0x8000 becomes INT32_MIN. Shifting as unsigned keeps that
  // defined.
  int32_t prev = static_cast<int32_t>(static_cast<uint32_t>(in.u16()) << (in.u8() & 16));
  int32_t next = in.u16();
  // One element past the list serves as a guard and keeps data() valid for an empty list.
  std::vector<uint16_t> codes(static_cast<size_t>(count) + 1), scores(codes.size());
  for (int32_t i = 0; i < count; ++i) {
    uint16_t v = in.u16();
    codes[static_cast<size_t>(i)] = (v & 0x8000) ? v : fixture_codes()[v % 38];
    scores[static_cast<size_t>(i)] = in.u16();
  }
  if (in.u8() & 1) {  // sometimes neighbours the dictionary knows
    // The cast drops the upper half and the sign, so the index is never negative; a prev that was
    // shifted up becomes 0 and picks '0'.
    prev = fixture_codes()[static_cast<uint16_t>(prev) % 38];
    next = (next & 1) ? 0x2248 : fixture_codes()[static_cast<uint16_t>(next) % 38];
  }
  const std::vector<uint16_t> codes0 = codes, scores0 = scores;
  // Both dictionaries carry bigram tables, so success is required for any list, including an empty
  // one.
  check(orec_freq2(rec, codes.data(), scores.data(), count, prev, next) == 0);
  const auto end = static_cast<ptrdiff_t>(count);
  // An untouched list is exempt from the checks below, because the input scores are arbitrary and
  // may be unsorted or above 10000.
  if (codes == codes0 && scores == scores0) return;
  std::vector<uint16_t> a(codes.begin(), codes.begin() + end), b(codes0.begin(), codes0.begin() + end);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  // Comparing sorted copies shows that codes were only reordered, none lost, added or doubled.
  // Scores may change, so they are left out.
  check(a == b);
  for (ptrdiff_t i = 0; i < end; ++i) {
    check(scores[static_cast<size_t>(i)] <= 10000);
    if (i > 0) check(scores[static_cast<size_t>(i - 1)] >= scores[static_cast<size_t>(i)]);
  }
  check(codes[static_cast<size_t>(count)] == codes0[static_cast<size_t>(count)]);
}

void do_recognize(orec_t *rec) {
  // Two bytes per row for 16 rows; the 24 values given cover 12 rows and the rest are zero.
  static const uint8_t blot[16 * 2] = {0, 0, 0x3C, 0, 0x7E, 0, 0x66, 0, 0x66, 0, 0x7E, 0,
                                       0x3C, 0, 0x18, 0, 0x18, 0, 0x18, 0, 0, 0, 0, 0};
  orec_image_t image = {blot, 2, 16, 16};
  orec_rect_t rect = {0, 0, 16, 16};
  uint16_t codes[8], scores[8];
  int32_t rc = orec_recognition(rec, &image, &rect, codes, scores, 8);
  if (rc != 0) return;
  const uint16_t *stored = nullptr;
  int32_t count = 0;
  if (orec_restrict_get(rec, &stored, &count) != 0) return;
  // Under a restriction each returned code must be a stored one; 0 is accepted as an empty place.
  for (uint16_t c : codes)
    check(c == 0 || std::find(stored, stored + count, c) != stored + count);
}

void write_seeds(const char *dir) {
  auto put = [&](const char *name, const Bytes &b) {
    std::string path = std::string(dir) + "/" + name;
    if (!dicwriter::write_file(path, b)) std::exit(1);
  };
  using dicwriter::put_u16;
  using dicwriter::put_u8;
  Bytes digits = {0};  // recognizer 0, restrict to the ten digits
  put_u8(digits, 0);
  put_u8(digits, 10);
  // The top bit is clear, so do_restrict takes these as positions in fixture_codes and not as
  // codes.
  for (uint16_t i = 0; i < 10; ++i) put_u16(digits, i);
  put_u8(digits, 2);  // get
  put_u8(digits, 4);  // recognize
  put_u8(digits, 1);  // reset
  put("restrict_digits", digits);

  // The fields follow the order of reads in do_freq2: count, prev, shift, next, the code and score
  // pairs, then the byte that selects known neighbours.
  Bytes close = {1};  // recognizer 1, a close list with known neighbours
  put_u8(close, 3);
  put_u8(close, 4);
  put_u16(close, 3);
  put_u8(close, 0);
  put_u16(close, 7);
  for (uint16_t i = 0; i < 4; ++i) {
    put_u16(close, static_cast<uint16_t>(i * 5));
    // Scores 9990 down to 9987 are one apart, so a small adjustment is enough to change the order.
    put_u16(close, static_cast<uint16_t>(9990 - i));
  }
  put_u8(close, 1);
  put("freq2_close", close);

  Bytes oom = {0};  // restrictions under failing allocations, once and persistent
  // The option bits must leave a multiple of 5 to reach do_restrict: 0x20 alone is 32, which is
  // command 2, while 0x28 is 40. Likewise 0x64 is 100, where 0x60 would be a reset.
  put_u8(oom, 0x28);
  put_u8(oom, 3);
  put_u16(oom, 1);
  put_u16(oom, 2);
  put_u16(oom, 1);
  put_u8(oom, 1);     // the second allocation fails
  put_u8(oom, 0x64);
  put_u8(oom, 1);
  put_u16(oom, 37);
  put_u8(oom, 2);     // the third and every later one fail
  put_u8(oom, 2);
  put("restrict_oom", oom);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Seeds need no recognizer, so this exits before any dictionary is written or loaded.
  if (const char *dir = std::getenv("TARNWICK_WRITE_SEEDS")) {
    write_seeds(dir);
    std::exit(0);
  }
  load_fixture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  Input in{data, size};
  orec_t *rec = fixture->recs[in.u8() & 1];
  // The cap of 256 commands bounds the time for one input, since a recognition costs a single
  // byte.
  for (int steps = 0; in.left > 0 && steps < 256; ++steps) {
    uint8_t op = in.u8();
    switch (op % 5) {
      case 0: do_restrict(rec, in, op); break;
      case 1: check(orec_restrict_reset(rec) == 0); break;
      case 2: break;  // only the invariant check below
      case 3: do_freq2(rec, in); break;
      default: do_recognize(rec); break;
    }
    // Runs after re-ranking and recognition as well, which must leave the restriction consistent.
    check_restriction(rec);
  }
  // Leave the recognizer as it was found for the next input.
  check(orec_restrict_reset(rec) == 0);
  return 0;
}
