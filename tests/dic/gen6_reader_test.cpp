// The generation-6 body: lead-in, every section family, the completion rule
// and the replacement of one section by a later one of its family.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/gen6_fixture.h"
#include "common/test_util.h"
#include "dic/dic_fixture.h"
#include "feat/extractor.h"

namespace {

using dicwriter::Bytes;
using dicwriter::Gen6Base;
using dicwriter::RawSection;
using dictest::BasePtr;
using dictest::load_file;
using dictest::load_mem;

// The base that the cases below start from. It has 64 raw and 64 projected dimensions, so no
// projection is due, and '!' templates with one axis. Each class then takes 2 * 64 16-bit values,
// the reference and its axis, so a change of proj_dim needs templates of a new size too.
Gen6Base small() { return testutil::gen6_model({0x41, 0x42, 0x43}); }

// A tag with no length and no body after it. The tags whose low digit is 0, such as 0x30 or 0x50,
// are written this way and switch their family's stage off.
RawSection tag_only(int32_t tag) { return RawSection{tag, true, {}, std::nullopt}; }
// A section whose length field matches its n filler bytes, as the claimed length is left unset.
// Cases that need a lying length build the RawSection themselves.
RawSection with_bytes(int32_t tag, size_t n) { return RawSection{tag, false, Bytes(n, 0xEE), {}}; }

TEST(Gen6Reader, LoadsEverySection) {
  testutil::LeakCheck leaks;
  const Gen6Base m = dictest::full_model();
  BasePtr b = load_file("full.dic", dicwriter::write_gen6(m));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->class_count, 3);
  EXPECT_EQ(b->codes[2], 0x2426);
  EXPECT_EQ(b->raw_dim, 64);
  EXPECT_EQ(b->proj_dim, 16);
  EXPECT_EQ(b->feature_type, 0);
  EXPECT_NE(b->extractor, nullptr);
  // The stages stand in the order of the tag families, so the high digit of each expected code is
  // its index: 0x22 at 2 is the fine method, 0x42 at 4 the expansion. Keep both arrays in step.
  const int32_t stages[8] = {b->feature_type, b->projection_code, b->fine_method,
                             b->coarse_method, b->expansion_method, b->bias_code,
                             b->frequency_code, b->score_code};
  const int32_t expected[8] = {0, 0x11, 0x22, 0x31, 0x42, 0x51, 0x61, 0x71};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(stages[i], expected[i]) << "stage " << i;

  // The stored projection is square in the raw dimension, 64 * 64 values, even though only 16
  // dimensions are kept. The first and last entries pin both ends of the block: 4095 * 7 - 9000 =
  // 19665.
  ASSERT_EQ(b->projection.size(), 64u * 64u);
  EXPECT_EQ(b->projection[0], -9000);
  EXPECT_EQ(b->projection[4095], 4095 * 7 - 9000);

  // '"' records: reference, two axes, two weights, per class in order.
  ASSERT_EQ(b->axis_count, 2);
  ASSERT_EQ(b->class_records.size(), 3u);
  for (int c = 0; c < 3; ++c) {
    const odic_class_record &r = b->class_records[c];
    // One class is 50 values: 16 for the reference, 2 * 16 for the axes and 2 weights. Class 1
    // therefore starts at value 50, its axes at 66 and its weights at 98.
    const int16_t *t = m.templates.data() + c * 50;
    ASSERT_NE(r.ref, nullptr);
    EXPECT_EQ(std::memcmp(r.ref, t, 16 * 2), 0);
    EXPECT_EQ(std::memcmp(r.axes, t + 16, 32 * 2), 0);
    EXPECT_EQ(std::memcmp(r.weights, t + 48, 2 * 2), 0);
    // A class record has pointers for both kinds of template. Those of the kind not loaded stay
    // null, which is how the two can be told apart here.
    EXPECT_EQ(r.float_ref, nullptr);
  }

  // There is one threshold per projected dimension, 16 here, and one mask per class. The mask
  // 0x80000000 has only its top bit set, so it would show a signed conversion.
  ASSERT_EQ(b->signature_thresholds.size(), 16u);
  EXPECT_EQ(b->signature_thresholds[15], -3);
  ASSERT_EQ(b->rejection_masks.size(), 3u);
  EXPECT_EQ(b->rejection_masks[2], 0x80000000u);

  EXPECT_EQ(b->expansion_params[2], 1400);
  EXPECT_EQ(b->expansion_params[4], 5);
  // The 'B' form keeps the width but no flat neighbour list; the lists come from groups over a
  // shared pool instead.
  EXPECT_EQ(b->neighbour_width, 2);
  EXPECT_TRUE(b->neighbours.empty());
  ASSERT_EQ(b->group_members.size(), 6u);
  // Class 1 owns two members from position 1, so its group is members 1 and 2, and the entry
  // checked below is its last.
  EXPECT_EQ(b->group_sizes[1], 2);
  EXPECT_EQ(b->group_starts[1], 1u);
  EXPECT_EQ(b->group_members[2], 2);

  ASSERT_EQ(b->biases.size(), 3u);
  EXPECT_EQ(b->biases[0], -5);

  ASSERT_EQ(b->freq_pairs.size(), 4u);
  // Class 2's pairs begin at 3 in a pool of four, so the only pair it can own is the last one,
  // checked below.
  EXPECT_EQ(b->freq_offsets[2], 3u);
  EXPECT_EQ(b->freq_counts[1], 2);
  EXPECT_EQ(b->freq_pairs[3].class_index, 0);
  EXPECT_EQ(b->freq_pairs[3].weight, 40);

  // a = -20, b = 100000, c = 2: s4 = (100000 - 20000) / 20, s5 = 100000 / 20.
  EXPECT_EQ(b->score.s1, -20.0);
  EXPECT_EQ(b->score.s2, 100000.0);
  EXPECT_EQ(b->score.s3, 2.0);
  EXPECT_EQ(b->score.s4, 4000.0);
  EXPECT_EQ(b->score.s5, 5000.0);
}

// Three classes with '#' templates of one axis.
Gen6Base float_model() {
  Gen6Base m = small();
  // The method and the kind of template data must change together: '#' takes its classes from
  // float_templates, so the 16-bit values that came with the base model are dropped.
  m.fine_method = '#';
  m.axis_count = 1;
  m.templates.clear();
  for (int c = 0; c < 3; ++c) {
    dicwriter::FloatTemplate t;
    for (int i = 0; i < 64; ++i) {
      // The reference differs by class and the other two arrays do not, so a record bound to the
      // wrong class shows in ref, aux2 or offset.
      t.ref.push_back(c + i * 0.5f);
      t.axes.push_back(-1.0f * i);
      t.per_dim.push_back(1.0f / (i + 1));
    }
    t.aux1 = 0xDEADBEEF;
    t.aux2 = static_cast<uint32_t>(c);
    // These three values are exact in binary floating point, so the test can compare them with
    // plain equality. The arrays, which hold rounded values such as 1/3, are compared byte by
    // byte.
    t.scale = 2.5f;
    t.factor = -0.25f;
    t.offset = 100.0f + c;
    m.float_templates.push_back(t);
  }
  return m;
}

TEST(Gen6Reader, FloatTemplates) {
  testutil::LeakCheck leaks;
  const Gen6Base m = float_model();
  BasePtr b = load_file("float.dic", dicwriter::write_gen6(m));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->fine_method, 0x23);
  // The model sets no score section, yet the code reads 0x71: '#' templates bring their own score
  // defaults. The last two follow from the first three as in a score section: (12212.88947 - 10000
  // * 1) / 8.594030392 is about 257.4915, and 12212.88947 / 8.594030392 about 1421.0899.
  EXPECT_EQ(b->score_code, 0x71);
  EXPECT_EQ(b->score.s1, -8.594030392);
  EXPECT_EQ(b->score.s2, 12212.88947);
  EXPECT_EQ(b->score.s3, 1.0);
  EXPECT_EQ(b->score.s4, 257.4914643);
  EXPECT_EQ(b->score.s5, 1421.089863);
  for (int c = 0; c < 3; ++c) {
    const odic_class_record &r = b->class_records[c];
    const dicwriter::FloatTemplate &t = m.float_templates[c];
    EXPECT_EQ(r.ref, nullptr);
    EXPECT_EQ(std::memcmp(r.float_ref, t.ref.data(), 64 * 4), 0);
    EXPECT_EQ(std::memcmp(r.float_axes, t.axes.data(), 64 * 4), 0);
    EXPECT_EQ(std::memcmp(r.float_third, t.per_dim.data(), 64 * 4), 0);
    EXPECT_EQ(r.aux1, 0xDEADBEEFu);
    EXPECT_EQ(r.aux2, static_cast<uint32_t>(c));
    EXPECT_EQ(r.scale, 2.5f);
    EXPECT_EQ(r.factor, -0.25f);
    EXPECT_EQ(r.offset, 100.0f + c);
  }
}

// The same template bytes in both objects, and every record pointing to the
// same place in its own object's block.
void expect_same_templates(const odic_base_t &b, const odic_base_t &read) {
  // The sizes are compared first because the memcmp below trusts them for both blocks. A failed
  // ASSERT here leaves only this helper; the calling test goes on.
  ASSERT_EQ(b.templates.size(), read.templates.size());
  EXPECT_EQ(std::memcmp(b.templates.data(), read.templates.data(), b.templates.size()), 0);
  ASSERT_EQ(b.class_records.size(), read.class_records.size());
  // Turns a record's pointer into its byte offset within its own block, since the two blocks lie
  // at different addresses. Null becomes -1, which no valid offset equals, so a field missing from
  // one object cannot match a field present in the other.
  auto at = [](const void *p, const odic_base_t &base) {
    return p == nullptr ? -1 : static_cast<const uint8_t *>(p) - base.templates.data();
  };
  for (size_t k = 0; k < b.class_records.size(); ++k) {
    const odic_class_record &x = b.class_records[k], &y = read.class_records[k];
    ASSERT_EQ(at(x.ref, b), at(y.ref, read)) << k;
    ASSERT_EQ(at(x.axes, b), at(y.axes, read)) << k;
    ASSERT_EQ(at(x.weights, b), at(y.weights, read)) << k;
    ASSERT_EQ(at(x.float_ref, b), at(y.float_ref, read)) << k;
    ASSERT_EQ(at(x.float_axes, b), at(y.float_axes, read)) << k;
    ASSERT_EQ(at(x.float_third, b), at(y.float_third, read)) << k;
    ASSERT_EQ(x.aux1, y.aux1) << k;
    ASSERT_EQ(x.offset, y.offset) << k;
  }
}

// The template block is mapped from a file where its fields lie aligned in
// it, and read otherwise, with mapping off and from memory: the same bytes
// and records every way.
TEST(Gen6Reader, TemplateBlockMappedOrRead) {
  testutil::LeakCheck leaks;
  Gen6Base four_float = float_model();
  // A fourth code makes the class count even, which moves the template data by 2 bytes and back
  // onto a 4-byte boundary. The copied template keeps one template for each code.
  four_float.codes.push_back(0x44);
  four_float.float_templates.push_back(four_float.float_templates.back());
  const struct {
    const char *name;
    Gen6Base model;
    bool aligned;
  } cases[] = {
      {"16-bit fields", dictest::full_model(), true},
      // Three 2-byte codes put the 4-byte fields 2 bytes off alignment.
      {"32-bit fields after an odd class count", float_model(), false},
      {"32-bit fields after an even class count", four_float, true},
  };
  for (const auto &c : cases) {
    const Bytes bytes = dicwriter::write_gen6(c.model);
    // An object loaded from memory is the reference for both file loads, because its block is read
    // whatever the mapping switch says.
    const BasePtr read = load_mem(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->templates.mapped());
    for (bool mapping : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (mapping ? ", mapping on" : ", mapping off"));
      dictest::FileMapping map(mapping);
      const BasePtr b = load_file("mapped.dic", bytes);
      ASSERT_NE(b, nullptr);
      // Both conditions are needed. A misaligned float block must fall back to reading even with
      // mapping on, and the content checks below must hold on either path.
      EXPECT_EQ(b->templates.mapped(), mapping && c.aligned);
      ASSERT_EQ(b->templates.size(), read->templates.size());
      EXPECT_EQ(std::memcmp(b->templates.data(), read->templates.data(), b->templates.size()), 0);
      expect_same_templates(*b, *read);
    }
  }
}

// The default dictionaries, mapped and read: the same template bytes and
// records.
TEST(Gen6Reader, DefaultDictionariesMappedAsRead) {
  int mapped = 0;
  for (const char *name : {"ascii", "digits", "hash-digits", "ja", "zh-hans", "zh-hant"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(TARNWICK_SOURCE_DIR) + "/data/" + name + ".dic";
    // Declared outside the inner scope so that the object outlives the mapping switch, which
    // covers the load alone. The comparison below then uses both objects after their switches have
    // ended.
    BasePtr b;
    {
      dictest::FileMapping map(true);
      b.reset(odic_base_new(path.c_str()));
    }
    ASSERT_NE(b, nullptr);
    BasePtr read;
    {
      dictest::FileMapping map(false);
      read.reset(odic_base_new(path.c_str()));
    }
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->templates.mapped());
    // Which dictionaries get mapped depends on where their fields fall, so a single one may be
    // read without failing the test. The total is checked after the loop: with no block mapped at
    // all, the test would only have compared read copies with each other.
    mapped += b->templates.mapped() ? 1 : 0;
    expect_same_templates(*b, *read);
  }
  EXPECT_GT(mapped, 0);
}

TEST(Gen6Reader, ProjectionNeededUnlessDimensionsAgree) {
  testutil::LeakCheck leaks;
  Gen6Base m = small();
  BasePtr same = load_mem(dicwriter::write_gen6(m));
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->projection_code, 0);
  EXPECT_TRUE(same->projection.empty());
  EXPECT_EQ(same->axis_count, 1);
  EXPECT_EQ(same->class_records[1].weights, nullptr);  // '!' has no weights

  // proj_dim 32 < raw_dim 64: the templates shrink, and a projection is due.
  m.proj_dim = 32;
  // Three classes, a reference and one axis each, 32 values apiece: 192 in all. With the sizes
  // consistent, the missing projection is the one thing left to refuse, and adding it below makes
  // the same model load.
  m.templates.resize(3 * 2 * 32);
  EXPECT_EQ(load_mem(dicwriter::write_gen6(m)), nullptr);
  // The projection is still 64 * 64 for proj_dim 32, as its size follows raw_dim alone.
  m.projection = std::vector<int16_t>(64 * 64, 3);
  BasePtr projected = load_mem(dicwriter::write_gen6(m));
  ASSERT_NE(projected, nullptr);
  EXPECT_EQ(projected->projection_code, 0x11);
}

// One body variation and what it must give.
struct BodyCase {
  const char *name;
  // Applied to a fresh base model just before it is written, so a case cannot affect the ones
  // after it.
  std::function<void(Gen6Base &)> change;
  bool loads;
  // Runs only when the object loaded; a case without one tests nothing but the outcome.
  std::function<void(const odic_base_t &)> check = nullptr;
};

void run_cases(const std::vector<BodyCase> &cases) {
  testutil::LeakCheck leaks;
  for (const BodyCase &c : cases) {
    SCOPED_TRACE(c.name);
    Gen6Base m = small();
    c.change(m);
    BasePtr b = load_mem(dicwriter::write_gen6(m));
    // A wrong outcome ends the whole run, so later cases in the table are not tried. It also keeps
    // the check below from being skipped silently when an object was expected.
    ASSERT_EQ(b != nullptr, c.loads);
    if (b && c.check) c.check(*b);
  }
}

TEST(Gen6Reader, LeadInChecks) {
  auto leadin = [](int32_t raw, int32_t proj, int32_t type, int32_t w, int32_t h, int32_t d) {
    // Captures by value because the outer parameters are gone by the time run_cases calls the
    // returned function.
    return [=](Gen6Base &m) {
      m.raw_dim = raw, m.proj_dim = proj, m.feature_type = type;
      m.mesh_w = w, m.mesh_h = h, m.directions = d;
      // Templates are sized to the changed proj_dim so that the lead-in stays the only fault. A
      // negative proj_dim counts as 0, since it would otherwise turn into a huge vector size.
      m.templates.assign(3 * 2 * std::max(proj, 0), 1);
    };
  };
  // Each case breaks one rule and keeps the others. Factors -4, -4 and 4 multiply to 64 and match
  // raw_dim, so only a check of the signs refuses them. Three factors of 2^31 - 1 give about 2^93,
  // which overflows 64 bits. And 8 * 8 * 4 = 256 agrees with raw_dim, so that case fails solely
  // for want of an extractor.
  run_cases({
      {"no classes", [](Gen6Base &m) { m.codes.clear(); m.templates.clear(); }, false},
      {"proj above raw", leadin(64, 65, 0, 4, 4, 4), false},
      {"proj 0", leadin(64, 0, 0, 4, 4, 4), false},
      {"raw not the mesh product", leadin(100, 64, 0, 4, 4, 4), false},
      {"negative mesh factors", leadin(64, 64, 0, -4, -4, 4), false},
      {"mesh product beyond 64 bits", leadin(64, 64, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), false},
      {"geometry without extractor", leadin(256, 256, 0, 8, 8, 4), false},
      {"type 3", leadin(64, 64, 3, 4, 4, 4), false},  // only 0, 1 and 2 are asked for
  });
}

// The reader keeps what the selector answers for the dictionary's geometry:
// the entry, and for type 2 the work size.
TEST(Gen6Reader, KeepsTheSelectedExtractor) {
  struct Geometry {
    int32_t type, mesh, directions;
  };
  testutil::LeakCheck leaks;
  for (Geometry g : {Geometry{0, 4, 4}, Geometry{0, 7, 4}, Geometry{1, 5, 4}, Geometry{2, 6, 16}}) {
    SCOPED_TRACE(g.type);
    // The lead-in must agree with itself before the selector's answer matters: raw_dim has to
    // equal the mesh product, for example 6 * 6 * 16 = 576 for type 2.
    const int32_t raw = g.mesh * g.mesh * g.directions;
    Gen6Base m = small();
    m.feature_type = g.type;
    m.mesh_w = m.mesh_h = g.mesh;
    m.directions = g.directions;
    // Equal dimensions mean no projection is due, so a failed load can be put down to the
    // selector.
    m.raw_dim = m.proj_dim = raw;
    m.templates.assign(3 * 2 * raw, 1);
    int work = -7;
    // The expected answer comes from the selector itself, so this tests what the reader keeps and
    // not which extractor is right. The work size is asked for with type 2 alone; for other types
    // the object must hold 0.
    const ofeat_extractor_fn want = ofeat_select(g.type, g.mesh, g.mesh, g.directions, 0,
                                                 g.type == 2 ? &work : nullptr);
    BasePtr b = load_mem(dicwriter::write_gen6(m));
    // If the selector has no entry for a geometry, the load must fail as well.
    ASSERT_EQ(b != nullptr, want != nullptr);
    if (!b) continue;
    EXPECT_EQ(b->extractor, want);
    EXPECT_EQ(b->feature_type, g.type);
    EXPECT_EQ(b->work_size, g.type == 2 ? work : 0);
  }
  // The reserved value is passed on; the selector ignores it.
  Gen6Base m = small();
  m.reserved = 12345;
  EXPECT_NE(load_mem(dicwriter::write_gen6(m)), nullptr);
}

TEST(Gen6Reader, EndsAfterTheLeadIn) {
  // Without a fine section there are no templates, and a body that lacks them is incomplete even
  // though its lead-in is sound.
  run_cases({
      {"ends after the lead-in", [](Gen6Base &m) { m.fine_method = 0; }, false},
  });
}

// The fine family is strict: a tag from 0x20 to 0x2F that is not a known method fails the load,
// before or after the real section. In the other families an unknown member is skipped by its
// length and leaves the stage off.
TEST(Gen6Reader, SectionTags) {
  // Lengths are checked on skipped sections too: -1 is refused, and so is 9 with 8 bytes left. The
  // biases of three classes need 6 bytes, so 4 are too few. In the last case a section claims 1 of
  // its 3 bytes; the 2 left over cannot form a 4-byte tag, which ends the sections without an
  // error.
  run_cases({
      {"0x20", [](Gen6Base &m) { m.after.push_back(with_bytes(0x20, 4)); }, false},
      {"0x24", [](Gen6Base &m) { m.after.push_back(with_bytes(0x24, 4)); }, false},
      {"0x25", [](Gen6Base &m) { m.after.push_back(with_bytes(0x25, 0)); }, false},
      {"0x2F before fine", [](Gen6Base &m) { m.before.push_back(with_bytes(0x2F, 0)); }, false},
      {"0x35 skipped", [](Gen6Base &m) { m.after.push_back(with_bytes(0x35, 12)); }, true,
       [](const odic_base_t &b) { EXPECT_EQ(b.coarse_method, 0); }},
      {"0x90 skipped", [](Gen6Base &m) { m.before.push_back(with_bytes(0x90, 9)); }, true},
      {"0x05 and 0xF3 skipped",
       [](Gen6Base &m) {
         m.before.push_back(with_bytes(0x05, 0));
         m.after.push_back(with_bytes(0xF3, 3));
       },
       true},
      {"member outside a family's letters",
       [](Gen6Base &m) {
         // 0x151 has the same second-lowest hex digit as 0x51 but is not equal to it. It counts as
         // an unknown member of the bias family, so its 2 bytes are skipped and the biases read
         // before it are dropped.
         m.biases = std::vector<int16_t>{1, 2, 3};
         m.after.push_back(with_bytes(0x151, 2));  // family 0x50, unknown member
       },
       true, [](const odic_base_t &b) {
         EXPECT_EQ(b.bias_code, 0);
         EXPECT_TRUE(b.biases.empty());
       }},
      {"0x70 alone, then a section",
       [](Gen6Base &m) {
         // The section after 0x70 proves that the tag stands alone. A reader that looked for a
         // length would take the following 0x51 tag for it and lose the biases.
         m.score = std::array<int32_t, 3>{-10, 80000, 7};
         m.after.push_back(tag_only(0x70));
         m.after.push_back(dictest::raw_of(dicwriter::encode_biases({4, 5, 6})));
       },
       true, [](const odic_base_t &b) {
         EXPECT_EQ(b.score_code, 0);
         EXPECT_EQ(b.bias_code, 0x51);
         EXPECT_EQ(b.biases[2], 6);
       }},
      {"unknown length negative",
       [](Gen6Base &m) { m.after.push_back(RawSection{0x90, false, {}, -1}); }, false},
      {"unknown length past the end",
       [](Gen6Base &m) { m.after.push_back(RawSection{0x36, false, Bytes(8), 9}); }, false},
      {"known section cut short",
       [](Gen6Base &m) { m.after.push_back(RawSection{0x51, false, Bytes(4), {}}); }, false},
      {"partial tag at the end ends the sections",
       [](Gen6Base &m) { m.after.push_back(RawSection{0x33, false, Bytes(3), 1}); }, true},
  });
}

TEST(Gen6Reader, ScoreSection) {
  struct ScoreCase {
    std::array<int32_t, 3> abc;
    bool loads;
    odic_score_params want;
  };
  // With a, b and c as stored, s4 is (b - 10000 * c) / -a, held at 0 from below, and s5 is b / -a,
  // or -1 when b is 0. So -10, 80000, 7 gives 10000 / 10 = 1000 and 80000 / 10 = 8000, while -10,
  // 5000, 1 would give a negative s4 and yields 0. a must be negative and c must not be 0, though
  // c may be negative.
  const ScoreCase cases[] = {
      {{-10, 80000, 7}, true, {-10.0, 80000.0, 7.0, 1000.0, 8000.0}},
      {{-10, 5000, 1}, true, {-10.0, 5000.0, 1.0, 0.0, 500.0}},
      {{-4, 0, 3}, true, {-4.0, 0.0, 3.0, 0.0, -1.0}},
      {{-3, 100000, -2}, true, {-3.0, 100000.0, -2.0, 120000.0 / 3.0, 100000.0 / 3.0}},
      {{0, 80000, 7}, false, {}},
      {{5, 80000, 7}, false, {}},
      {{-10, 80000, 0}, false, {}},
  };
  testutil::LeakCheck leaks;
  for (const ScoreCase &c : cases) {
    SCOPED_TRACE(c.abc[0]);
    Gen6Base m = small();
    m.score = c.abc;
    BasePtr b = load_mem(dicwriter::write_gen6(m));
    ASSERT_EQ(b != nullptr, c.loads);
    if (!b) continue;
    EXPECT_EQ(b->score_code, 0x71);
    EXPECT_EQ(b->score.s1, c.want.s1);
    EXPECT_EQ(b->score.s2, c.want.s2);
    EXPECT_EQ(b->score.s3, c.want.s3);
    // The derived values may be inexact, such as 100000 / 3, so these two allow for rounding; the
    // three copied values above must match exactly.
    EXPECT_DOUBLE_EQ(b->score.s4, c.want.s4);
    EXPECT_DOUBLE_EQ(b->score.s5, c.want.s5);
  }
}

TEST(Gen6Reader, ExpansionAndBigramIndices) {
  auto neighbours = [](int32_t width, std::vector<int16_t> list) {
    return [=](Gen6Base &m) {
      dicwriter::Expansion e;
      // Five distinct parameters show that they are read even when the section carries no lists.
      e.params = {1, 2, 3, 4, 5};
      e.width = width;
      e.neighbours = list;
      m.expansion = e;
    };
  };
  // Sizes and starts have one entry per class and point into the shared member pool. Groups may be
  // empty and need not follow the order of the classes.
  auto groups = [](std::vector<uint16_t> sizes, std::vector<uint32_t> starts,
                   std::vector<int16_t> members) {
    return [=](Gen6Base &m) {
      dicwriter::Expansion e;
      e.method = 'B';
      e.width = 1;
      e.group_sizes = sizes;
      e.group_starts = starts;
      e.group_members = members;
      m.expansion = e;
    };
  };
  auto bigram = [](std::vector<uint32_t> offsets, std::vector<uint16_t> counts,
                   std::vector<std::pair<uint16_t, uint16_t>> pairs) {
    return [=](Gen6Base &m) { m.bigram = dicwriter::Bigram{offsets, counts, pairs}; };
  };
  // A width of 0 or less means no lists: the method and parameters are kept, and the width is
  // stored as 0 even where the file says -3.
  auto no_lists = [](const odic_base_t &b) {
    EXPECT_EQ(b.expansion_method, 0x41);
    EXPECT_EQ(b.neighbour_width, 0);
    EXPECT_EQ(b.expansion_params[4], 5);
    EXPECT_TRUE(b.neighbours.empty() && b.group_sizes.empty() && b.group_starts.empty() &&
                b.group_members.empty());
  };
  // Indices must lie in 0 to 2 for three classes, and ranges must end within their pool. Start 2
  // with size 2 ends at 4 in a pool of 3 and fails. An empty group may start at 3, the pool's end,
  // but not at 4. Offset 0xFFFFFFFF plus count 2 wraps to 1 in 32 bits and would look valid there,
  // so the sum must not wrap. Offset 100 with count 2 asks for 102 pairs where none are given.
  run_cases({
      {"'A' width 0", neighbours(0, {}), true, no_lists},
      {"'A' width -3", neighbours(-3, {}), true, no_lists},
      {"'A' lists", neighbours(2, {1, 2, 0, 2, 0, 1}), true,
       [](const odic_base_t &b) {
         EXPECT_EQ(b.neighbour_width, 2);
         ASSERT_EQ(b.neighbours.size(), 6u);
         EXPECT_EQ(b.neighbours[5], 1);
         EXPECT_TRUE(b.group_members.empty());
       }},
      {"'A' index n", neighbours(2, {1, 2, 0, 3, 0, 1}), false},
      {"'A' index -1", neighbours(2, {1, 2, 0, -1, 0, 1}), false},
      {"'A' width beyond the file", neighbours(1000, {1, 2, 0}), false},
      {"'B' groups", groups({1, 2, 0}, {2, 0, 3}, {1, 2, 0}), true,
       [](const odic_base_t &b) {
         EXPECT_EQ(b.expansion_method, 0x42);
         EXPECT_TRUE(b.neighbours.empty());
         EXPECT_EQ(b.group_starts[2], 3u);
       }},
      {"'B' group past the pool", groups({1, 2, 0}, {2, 2, 0}, {1, 2, 0}), false},
      {"'B' start past the pool", groups({0, 0, 0}, {0, 0, 4}, {1, 2, 0}), false},
      {"'B' member n", groups({1, 1, 1}, {0, 1, 2}, {1, 3, 0}), false},
      {"bigram", bigram({0, 0, 1}, {0, 1, 2}, {{2, 9}, {0, 8}, {1, 7}}), true,
       [](const odic_base_t &b) {
         EXPECT_EQ(b.frequency_code, 0x61);
         ASSERT_EQ(b.freq_pairs.size(), 3u);
         EXPECT_EQ(b.freq_pairs[0].class_index, 2);
         EXPECT_EQ(b.freq_pairs[2].weight, 7);
       }},
      {"bigram without pairs", bigram({0, 0, 0}, {0, 0, 0}, {}), true,
       [](const odic_base_t &b) {
         // The stage stays on although its pool is empty, so an empty freq_pairs does not mean
         // that the section was absent.
         EXPECT_EQ(b.frequency_code, 0x61);
         EXPECT_TRUE(b.freq_pairs.empty());
       }},
      {"bigram range past the pool", bigram({0, 3, 1}, {0, 1, 2}, {{2, 9}, {0, 8}, {1, 7}}),
       false},
      {"bigram offset wrapping", bigram({0xFFFFFFFFu, 0, 1}, {2, 1, 2}, {{2, 9}, {0, 8}, {1, 7}}),
       false},
      {"bigram class n", bigram({0, 0, 1}, {0, 1, 2}, {{3, 9}, {0, 8}, {1, 7}}), false},
      {"bigram pool past the file", bigram({0, 0, 100}, {0, 0, 2}, {}), false},
  });
}

// A section replaces its family's whole state, not just the fields it carries. Anything left from
// the earlier one would pair an old array with a new method code.
TEST(Gen6Reader, LaterSectionReplacesEarlier) {
  auto coarse = [](Gen6Base &m) {
    m.coarse = dicwriter::Coarse{std::vector<int16_t>(64, 1), {1, 2, 3}};
  };
  auto lists = [](Gen6Base &m) {
    dicwriter::Expansion e;
    e.width = 1;
    e.neighbours = {1, 2, 0};
    m.expansion = e;
  };
  auto no_coarse = [](const odic_base_t &b) {
    EXPECT_EQ(b.coarse_method, 0);
    EXPECT_TRUE(b.signature_thresholds.empty());
    EXPECT_TRUE(b.rejection_masks.empty());
  };
  auto no_expansion = [](const odic_base_t &b) {
    EXPECT_EQ(b.expansion_method, 0);
    EXPECT_EQ(b.neighbour_width, 0);
    EXPECT_TRUE(b.neighbours.empty());
  };
  run_cases({
      {"0x31 then 0x30",
       [&](Gen6Base &m) { coarse(m); m.after.push_back(tag_only(0x30)); }, true, no_coarse},
      {"0x31 then 0x3A",
       [&](Gen6Base &m) { coarse(m); m.after.push_back(with_bytes(0x3A, 2)); }, true, no_coarse},
      {"0x41 then 0x43",
       [&](Gen6Base &m) { lists(m); m.after.push_back(with_bytes(0x43, 0)); }, true, no_expansion},
      {"0x41 then 0x40",
       [&](Gen6Base &m) { lists(m); m.after.push_back(tag_only(0x40)); }, true, no_expansion},
      {"0x42 then 0x41",
       [&](Gen6Base &m) {
         dicwriter::Expansion g;
         g.method = 'B';
         g.width = 1;
         g.group_sizes = {1, 1, 1};
         g.group_starts = {0, 1, 2};
         g.group_members = {1, 2, 0};
         // Sections in before are written ahead of the model's own, so the groups are loaded first
         // and the lists set below must clear all three group arrays.
         m.before.push_back(dictest::raw_of(dicwriter::encode_expansion(g)));
         lists(m);
       },
       true, [](const odic_base_t &b) {
         EXPECT_EQ(b.expansion_method, 0x41);
         EXPECT_EQ(b.neighbours.size(), 3u);
         EXPECT_TRUE(b.group_sizes.empty() && b.group_starts.empty() && b.group_members.empty());
       }},
      {"0x41 lists then 0x41 without",
       [&](Gen6Base &m) {
         // Same method twice: the second section has no lists, so those of the first must go even
         // though the code does not change.
         lists(m);
         dicwriter::Expansion none;
         m.after.push_back(dictest::raw_of(dicwriter::encode_expansion(none)));
       },
       true, [](const odic_base_t &b) {
         EXPECT_EQ(b.expansion_method, 0x41);
         EXPECT_TRUE(b.neighbours.empty());
       }},
      {"0x11 then 0x10",
       [](Gen6Base &m) {
         // Dropping the projection is allowed here because both dimensions are 64; the next case
         // drops it where it is due.
         m.projection = std::vector<int16_t>(64 * 64, 1);
         m.after.push_back(tag_only(0x10));
       },
       true, [](const odic_base_t &b) {
         EXPECT_EQ(b.projection_code, 0);
         EXPECT_TRUE(b.projection.empty());
       }},
      {"0x11 then 0x10 with a projection due",
       [](Gen6Base &m) {
         // What counts is the state at the end of the sections. A projection was read, but 0x10
         // removed it, and 16 of 64 dimensions cannot be had without one.
         m.proj_dim = 16;
         m.templates.assign(3 * 2 * 16, 0);
         m.projection = std::vector<int16_t>(64 * 64, 1);
         m.after.push_back(tag_only(0x10));
       },
       false},
      {"0x51 then 0x50",
       [](Gen6Base &m) { m.biases = std::vector<int16_t>{1, 2, 3}; m.after.push_back(tag_only(0x50)); },
       true, [](const odic_base_t &b) { EXPECT_TRUE(b.biases.empty()); }},
      {"0x61 then 0x60",
       [](Gen6Base &m) {
         m.bigram = dicwriter::Bigram{{0, 0, 0}, {0, 0, 1}, {{0, 1}}};
         m.after.push_back(tag_only(0x60));
       },
       true, [](const odic_base_t &b) {
         EXPECT_EQ(b.frequency_code, 0);
         EXPECT_TRUE(b.freq_offsets.empty() && b.freq_counts.empty() && b.freq_pairs.empty());
       }},
      {"0x71 then 0x70",
       [](Gen6Base &m) { m.score = std::array<int32_t, 3>{-2, 3, 4}; m.after.push_back(tag_only(0x70)); },
       true, [](const odic_base_t &b) { EXPECT_EQ(b.score_code, 0); }},
      {"0x21 then 0x22",
       [](Gen6Base &m) {
         // Works on a copy, so the model still writes its own 0x21 section first and the 0x22
         // section follows it.
         Gen6Base w = m;
         w.fine_method = '"';
         w.axis_count = 2;
         // Each class takes 64 values for the reference and 65 for each of two axes with its
         // weight, 194 in all. The first weight of class 0 is at 64 + 2 * 64 = 192.
         w.templates.assign(3 * (64 + 2 * 65), 0);
         w.templates[64 + 2 * 64] = 77;  // class 0, first weight
         m.after.push_back(dictest::raw_of(dicwriter::encode_fine(w)));
       },
       true, [](const odic_base_t &b) {
         EXPECT_EQ(b.fine_method, 0x22);
         EXPECT_EQ(b.axis_count, 2);
         // The size is in bytes: 582 values of 2 bytes are 1164. The old block and the records
         // pointing into it must both have been replaced.
         EXPECT_EQ(b.templates.size(), 3u * 194u * 2u);
         ASSERT_NE(b.class_records[0].weights, nullptr);
         EXPECT_EQ(b.class_records[0].weights[0], 77);
       }},
  });
}

}  // namespace
