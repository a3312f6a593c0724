// The base dictionary loader over arbitrary bytes: header match and body.
// Whatever loads must be internally consistent, so that everything
// recognition indexes lies inside its arrays; the walk below reads all of it
// (the sanitizers see any read outside).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/alloc.h"
#include "common/le_read.h"
#include "dic/base.h"
#include "dic/base_load.h"
#include "dicwriter.h"
#include "gen34_writer.h"
#include "grad_writer.h"
#include "num2_writer.h"
#include "num4_writer.h"
#include "tarnwick.h"

#include "fuzz_common.h"

namespace {

using dicwriter::Bytes;

// Equals 1,048,576 bytes; a longer input is dropped before the loader sees it, which bounds the
// cost of one run.
constexpr size_t kMaxInput = 1 << 20;

// Traps in every build, unlike assert, which NDEBUG removes. The argument is therefore always
// evaluated, and calls with effects, such as odic_base_delete, may stand inside it.
void require(bool ok) {
  if (!ok) __builtin_trap();
}

// Reads every value that recognition may follow and checks the indices.
void walk_gen6(const odic_base_t &b) {
  const int32_t n = b.class_count;
  // This check comes first because the loops below cast n to size_t and index by it: a negative
  // count would become a huge bound.
  require(n >= 1 && n <= odic_max_classes && b.codes.size() == static_cast<size_t>(n));
  require(b.proj_dim >= 1 && b.proj_dim <= b.raw_dim && b.extractor != nullptr);
  // Projection code 0 leaves the raw vector as it is, so both dimensions must then agree.
  require(b.projection_code != 0 || b.proj_dim == b.raw_dim);
  // The matrix is kept square at the raw dimension even when fewer values are projected: the seed
  // with proj_dim 16 still carries 64 x 64 entries.
  require(b.projection.empty() ||
          b.projection.size() == static_cast<size_t>(b.raw_dim) * static_cast<size_t>(b.raw_dim));
  require(b.class_records.size() == static_cast<size_t>(n));
  // Volatile sinks keep the compiler from dropping reads whose sums nobody uses; without them the
  // sanitizers would have nothing to watch.
  volatile int64_t sink = 0;
  volatile float fsink = 0;
  const size_t P = static_cast<size_t>(b.proj_dim), K = static_cast<size_t>(b.axis_count);
  for (size_t c = 0; c < static_cast<size_t>(n); ++c) {
    const odic_class_record &r = b.class_records[c];
    // The fine method decides which pointers of the record are followed: 0x23 ('#') the float
    // arrays, the others the integer ones, and 0x22 ('"') also one weight per axis. The axes are K
    // runs of P values.
    if (b.fine_method == 0x23) {
      for (size_t i = 0; i < P; ++i) fsink = fsink + r.float_ref[i] + r.float_third[i];
      for (size_t i = 0; i < K * P; ++i) fsink = fsink + r.float_axes[i];
    } else {
      for (size_t i = 0; i < P; ++i) sink = sink + r.ref[i];
      for (size_t i = 0; i < K * P; ++i) sink = sink + r.axes[i];
      if (b.fine_method == 0x22)
        for (size_t i = 0; i < K; ++i) sink = sink + r.weights[i];
    }
  }
  // Signature selection needs one threshold per projected dimension and one mask per class. Under
  // any other coarse method both arrays must be empty, so half a set never passes.
  require(b.coarse_method == 0x31 ? b.signature_thresholds.size() == P &&
                                        b.rejection_masks.size() == static_cast<size_t>(n)
                                  : b.signature_thresholds.empty() && b.rejection_masks.empty());
  // Neighbours are class indices from 0: with three classes 0 to 2 pass and 3 traps. The public
  // odic_base_code counts from 1 instead.
  for (size_t i = 0; i < b.neighbours.size(); ++i)
    require(b.neighbours[i] >= 0 && b.neighbours[i] < n);
  // The start is widened to 64 bits before the addition, since a 32-bit sum such as 0xFFFFFFFF + 1
  // would wrap to 0 and pass. An empty group may start right at the end of the members.
  for (size_t c = 0; c < b.group_sizes.size(); ++c)
    require(uint64_t{b.group_starts[c]} + b.group_sizes[c] <= b.group_members.size());
  for (size_t i = 0; i < b.group_members.size(); ++i)
    require(b.group_members[i] >= 0 && b.group_members[i] < n);
  require(b.biases.empty() || b.biases.size() == static_cast<size_t>(n));
  // Each class owns a slice of the pairs. In the full seed, offsets 0, 1, 1 with counts 1, 0, 2
  // end at 1, 1 and 3, within its three pairs.
  for (size_t c = 0; c < b.freq_offsets.size(); ++c)
    require(uint64_t{b.freq_offsets[c]} + b.freq_counts[c] <= b.freq_pairs.size());
  for (size_t i = 0; i < b.freq_pairs.size(); ++i) require(b.freq_pairs[i].class_index < n);
}

// A gradient dictionary holds the whole projection, one record and one set
// of eigenvectors per class.
void walk_gradient(const odic_base_t &b) {
  const int32_t n = b.class_count;
  require(n >= 1 && n <= odic_max_classes && b.codes.size() == static_cast<size_t>(n));
  require(b.fine_method == 0x25 && b.grad_columns.size() == 392 * 128 && b.grad_kept.size() == 392);
  require(b.grad_classes.size() == static_cast<size_t>(n) * 688);
  require(b.grad_eigen.size() == static_cast<size_t>(n) * 128 * 20);
  volatile float fsink = 0;
  // The exact sizes are established above, so one read at the far end of each array is enough; n
  // >= 1 keeps size() - 1 from wrapping.
  fsink = fsink + b.grad_columns[392 * 128 - 1];
  fsink = fsink + static_cast<float>(b.grad_classes[b.grad_classes.size() - 1]);
  fsink = fsink + b.grad_eigen[b.grad_eigen.size() - 1];
}

// Generation-3/4 dictionaries: the general ones hold their 120-value
// templates and projection, the numeral one its '#' records.
void walk_gen34(const odic_base_t &b) {
  const int32_t n = b.class_count;
  require(n >= 1 && n <= odic_max_classes && b.codes.size() == static_cast<size_t>(n));
  require(b.extractor != nullptr);
  volatile float fsink = 0;
  volatile int64_t sink = 0;
  if (b.fine_method == 0x23) {
    require(b.raw_dim == 576 && b.proj_dim == 576 && b.work_size > 0);
    require(b.class_records.size() == static_cast<size_t>(n));
    const size_t K = static_cast<size_t>(b.axis_count);
    for (size_t c = 0; c < static_cast<size_t>(n); ++c) {
      // Only the last element of each array is read, 575 being 576 - 1, which shows that the
      // pointers cover the whole length.
      const odic_class_record &r = b.class_records[c];
      fsink = fsink + r.float_ref[575] + r.float_third[575] + r.scale + r.factor + r.offset;
      // Without axes the index K * 576 - 1 would wrap around, so the read is left out.
      if (K > 0) fsink = fsink + r.float_axes[K * 576 - 1];
    }
  } else {
    require(b.raw_dim == 64 && b.proj_dim == 24 && b.axis_count == 4);
    require(b.projection.size() == 64 * 64);
    require(b.templates.size() == static_cast<size_t>(n) * 240);
    sink = sink + b.templates[b.templates.size() - 1];
  }
  require(b.neighbours.size() == static_cast<size_t>(n) * static_cast<size_t>(b.neighbour_width));
  require(b.rejection_masks.empty() || b.rejection_masks.size() == static_cast<size_t>(n));
  // Thresholds are tied to the masks: only a dictionary with masks must have one threshold per
  // projected dimension.
  require(b.rejection_masks.empty() ||
          b.signature_thresholds.size() == static_cast<size_t>(b.proj_dim));
  require(b.biases.empty() || b.biases.size() == static_cast<size_t>(n));
  for (size_t c = 0; c < b.freq_offsets.size(); ++c)
    require(uint64_t{b.freq_offsets[c]} + b.freq_counts[c] <= b.freq_pairs.size());
}

void run(const uint8_t *data, size_t size) {
  tw::MemReader in(data, size);
  odic_base_t *base = odic_base_load(in);
  // Some inputs also go as a file through the public path-taking loader and
  // the file reader: it must come to the same verdict and the same classes.
  static fuzz_common::InputFile file("fuzz-base-new");
  // Only a share of the inputs takes the detour through a file; a null path, also possible from
  // hold, just skips the comparison.
  const char *path = fuzz_common::InputFile::picks(data, size, 8) ? file.hold(data, size) : nullptr;
  if (path != nullptr) {
    odic_base_t *from_file = odic_base_new(path);
    // Both loaders must accept or both refuse. This also lets the block below use base without a
    // null test of its own.
    require((from_file == nullptr) == (base == nullptr));
    if (from_file != nullptr) {
      require(odic_base_num(from_file) == odic_base_num(base));
      for (int32_t i = 1; i <= odic_base_num(base); ++i)
        require(odic_base_code(from_file, i) == odic_base_code(base, i));
      require(odic_base_delete(from_file) == 0);
    }
  }
  if (base == nullptr) return;
  const int32_t n = odic_base_num(base);
  // Runs from 0 to n + 1 on purpose: the valid numbers are 1 to n, and the one on either side must
  // be survivable too.
  for (int32_t i = 0; i <= n + 1; ++i) (void)odic_base_code(base, i);
  // The layout picks the walk, because each one requires arrays that the other layouts need not
  // fill.
  if (base->layout == odic_layout::gen6) walk_gen6(*base);
  if (base->layout == odic_layout::gradient) walk_gradient(*base);
  if (base->layout == odic_layout::gen34) walk_gen34(*base);
  require(odic_base_delete(base) == 0);
}

// Seeds: small dictionaries of every fine method with every section kind.
dicwriter::Gen6Base seed_model(int32_t method) {
  dicwriter::Gen6Base m;
  m.codes = {0x41, 0x42, 0x43};
  m.fine_method = method;
  m.axis_count = 1;
  if (method == '#') {
    for (int c = 0; c < 3; ++c) {
      dicwriter::FloatTemplate t;
      t.ref.assign(64, 1.0f * c);
      t.axes.assign(64, 0.5f);
      t.per_dim.assign(64, 2.0f);
      m.float_templates.push_back(t);
    }
  } else {
    // Values per class at 64 dimensions and one axis: 64 reference and 64 axis values make 128,
    // and '"' adds one weight for 129, so three classes take 387.
    const size_t per = method == '"' ? 64 + 65 : 128;
    for (size_t i = 0; i < 3 * per; ++i) m.templates.push_back(static_cast<int16_t>(i));
  }
  return m;
}

void write_seeds(const std::string &dir) {
  std::vector<Bytes> seeds;
  seeds.push_back(dicwriter::write_gen6(seed_model('!')));
  seeds.push_back(dicwriter::write_gen6(seed_model('#')));

  dicwriter::Gen6Base full = seed_model('"');
  // A smaller projected dimension changes the template length, so the templates are replaced: 16
  // reference values, 16 axis values and one weight, times three classes, make 99.
  full.proj_dim = 16;
  full.templates.assign(3 * (16 + 17), 3);
  full.projection = std::vector<int16_t>(64 * 64, 2);
  full.coarse = dicwriter::Coarse{std::vector<int16_t>(16, 0), {1, 2, 3}};
  dicwriter::Expansion g;
  g.method = 'B';
  g.width = 1;
  g.group_sizes = {1, 1, 1};
  g.group_starts = {0, 1, 2};
  g.group_members = {2, 0, 1};
  full.expansion = g;
  full.biases = std::vector<int16_t>{1, 2, 3};
  full.bigram = dicwriter::Bigram{{0, 1, 1}, {1, 0, 2}, {{1, 5}, {2, 6}, {0, 7}}};
  full.score = std::array<int32_t, 3>{-10, 80000, 7};
  full.after.push_back(dicwriter::RawSection{0x90, false, Bytes(5, 1), {}});
  full.after.push_back(dicwriter::RawSection{0x70, true, {}, {}});
  seeds.push_back(dicwriter::write_gen6(full));

  dicwriter::Gen6Base lists = seed_model('!');
  lists.numeral = true;
  dicwriter::Expansion a;
  a.width = 2;
  // Two neighbours per class, in class order: class 0 lists 1 and 2, class 1 lists 0 and 2, class
  // 2 lists 0 and 1.
  a.neighbours = {1, 2, 0, 2, 0, 1};
  lists.expansion = a;
  seeds.push_back(dicwriter::write_gen6(lists));

  // A header with no body, to start the fuzzer at the point where the header matches and the data
  // then ends.
  seeds.push_back(dicwriter::make_header(dicwriter::kBaseV5, "JA"));

  // Gradient dictionaries of both generations, one class each.
  dicwriter::GradBase grad;
  grad.codes = {0x3042};
  grad.classes.resize(1);
  grad.classes[0].mean.assign(128, 0.25f);
  grad.classes[0].weights.fill(0.01);
  seeds.push_back(dicwriter::write_grad(grad));
  grad.generation = 2;
  seeds.push_back(dicwriter::write_grad(grad));

  // Generations 3 and 4 and the generation-4 numeral dictionary. (The
  // generation-3 bigram block needs 3970 classes, more than an input holds.)
  dicwriter::Gen3Base g3;
  g3.codes = {0x3021, 0x3022};
  g3.masks = {1, 2};
  // Two classes share these 60 entries, 30 each, and the 240 template values below, 120 each.
  g3.neighbours.assign(60, 1);
  g3.templates.assign(240, 5);
  g3.biases = {3, 4};
  seeds.push_back(dicwriter::write_gen3(g3));
  dicwriter::Gen4Base g4;
  g4.codes = {0x41, 0x42};
  g4.templates.assign(240, 7);
  g4.width = 1;
  g4.neighbours = {1, 0};
  // The 24 thresholds match the projected dimension that walk_gen34 requires of these
  // dictionaries, and the two masks the class count.
  g4.sections.push_back(dicwriter::gen4_coarse(std::vector<int16_t>(24, 0), {1, 2}));
  g4.sections.push_back(dicwriter::gen4_biases({1, 2}));
  g4.sections.push_back(dicwriter::gen4_bigram({{0, 1}, {1, 1}, {{1, 3}, {0, 5}}}));
  seeds.push_back(dicwriter::write_gen4(g4));
  dicwriter::Num4Base num4;
  num4.axis_count = 1;
  num4.classes.resize(2);
  // The first class gets nothing but its code, while the second also has its reference and fill
  // set, so one seed covers both forms.
  num4.classes[0].code = '0';
  num4.classes[1].code = '1';
  num4.classes[1].ref.assign(576, 0.5f);
  num4.classes[1].fill_per_dim = 3.0f;
  num4.sections.push_back(dicwriter::gen4_biases({1, 2}));
  seeds.push_back(dicwriter::write_num4(num4));
  // The generation-2 numeral dictionary, as a file.
  dicwriter::Num2Base num2;
  num2.classes.resize(2);
  num2.classes[0].code = '0';
  num2.classes[1].code = '1';
  num2.classes[1].ref.assign(64, 9);
  seeds.push_back(dicwriter::write_num2(num2));

  fuzz_common::write_seed_files(dir, seeds);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  return fuzz_common::init_or_write_seeds(write_seeds);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > kMaxInput) return 0;
  tw::mem_fail_after(0, false);
  run(data, size);
  return 0;
}
