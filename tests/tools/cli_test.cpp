// The tarnwick command line on small fixtures: output formats, the user
// dictionary commands, line reading, and one-line errors for bad input.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>

#include "tools/cli_run.h"
#include "read/page_fixture.h"
#include "common/test_util.h"
#include "dicwriter.h"
#include "tarnwick.h"

#ifdef TARNWICK_CLI_PATH

namespace {

using testcli::CliRun;

CliRun tarnwick(const std::string &args) { return testcli::run_tarnwick(args); }

// A failure is one line on standard error naming `what`, and a non-zero exit.
void expect_one_line_error(const CliRun &r, const std::string &what) {
  EXPECT_NE(r.status, 0);
  EXPECT_GT(r.status, 0) << "crashed";
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find(what), std::string::npos) << r.err;
}

// Two classes, 'A' with a zero reference vector and 'B' with a large one;
// a coarse section that rejects nothing, and distance biases.
std::string tiny_dictionary() {
  dicwriter::Gen6Base m;
  m.codes = {0x41, 0x42};
  m.raw_dim = m.proj_dim = 64;
  m.fine_method = '!';
  m.axis_count = 1;
  m.templates.assign(2 * 2 * 64, 0);
  for (int i = 0; i < 64; ++i) m.templates[128 + i] = 3000;
  m.biases = std::vector<int16_t>{0, 0};
  m.coarse = dicwriter::Coarse{std::vector<int16_t>(64, 0), {0, 0}};
  return testutil::write_temp("tiny.dic", dicwriter::write_gen6(m));
}

std::string write_pbm(const std::string &name, const testutil::Bitmap &bm) {
  std::string path = testutil::temp_path(name);
  std::ofstream f(path, std::ios::binary);
  f << "P4\n" << bm.width << " " << bm.height << "\n";
  f.write(reinterpret_cast<const char *>(bm.bits.data()),
          static_cast<std::streamsize>(bm.bits.size()));
  return path;
}

std::string glyph_image(const std::string &name) {
  testutil::Bitmap bm(40, 40);
  bm.fill_rect(10, 5, 4, 30);
  bm.fill_rect(10, 5, 20, 4);
  bm.fill_rect(10, 18, 15, 4);
  return write_pbm(name, bm);
}

std::string write_text(const std::string &name, const std::string &text) {
  std::string path = testutil::temp_path(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(Cli, RecognizeFormats) {
  std::string dict = tiny_dictionary(), img = glyph_image("f.pbm");
  CliRun tsv = tarnwick("recognize -d '" + dict + "' --tsv -n 2 '" + img + "' '" + img + "'");
  ASSERT_EQ(tsv.status, 0) << tsv.err;
  std::regex line("[^\t]+\tU\\+004[12]:[0-9]+\tU\\+004[12]:[0-9]+\n");
  std::string first = tsv.out.substr(0, tsv.out.find('\n') + 1);
  EXPECT_TRUE(std::regex_match(first, line)) << tsv.out;
  EXPECT_EQ(tsv.out, first + first);

  CliRun plain = tarnwick("recognize -d '" + dict + "' -n 1 '" + img + "'");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(std::regex_match(plain.out, std::regex(".*f\\.pbm:  [AB] [0-9]+\n"))) << plain.out;

  // The restriction and the exclusion each leave only the other class.
  for (const char *opt : {"--restrict B", "--exclude A"}) {
    CliRun r = tarnwick("recognize -d '" + dict + "' --tsv " + opt + " '" + img + "'");
    ASSERT_EQ(r.status, 0) << opt << r.err;
    EXPECT_NE(r.out.find("\tU+0042:"), std::string::npos) << opt;
    EXPECT_EQ(r.out.find("U+0041"), std::string::npos) << opt;
  }

  CliRun json = tarnwick("recognize -d '" + dict + "' --json --rect 5,0,30,40 '" + img + "'");
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"unicode\": \"U+004"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.front(), '[');

  std::string list = write_text("list.txt", img + "\n" + img + "\n");
  CliRun listed = tarnwick("recognize -d '" + dict + "' --tsv --list '" + list + "'");
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, tsv.out);
}

TEST(Cli, BadInputsGiveOneLineErrors) {
  std::string dict = tiny_dictionary(), img = glyph_image("g.pbm");
  std::string junk = write_text("junk.dic", "VELKOR BASE INTEL_DIC v6\0\0BET garbage");
  std::string bad_pbm = write_text("bad.pbm", "P4\n100 100\n\x01\x02");
  std::string not_image = write_text("text.pbm", "hello");
  std::string blank = write_pbm("blank.pbm", testutil::Bitmap(30, 30));
  std::string bad_tsv = write_text("bad.tsv", "no tab here\n");
  struct Case {
    std::string args, names;
  } cases[] = {
      {"recognize -d '" + junk + "' '" + img + "'", junk},
      {"recognize -d /nonexistent/x.dic '" + img + "'", "/nonexistent/x.dic"},
      {"recognize -d '" + dict + "' '" + bad_pbm + "'", bad_pbm},
      {"recognize -d '" + dict + "' '" + not_image + "'", not_image},
      {"recognize -d '" + dict + "' /nonexistent.pbm", "/nonexistent.pbm"},
      {"recognize -d '" + dict + "' '" + blank + "'", "no ink"},
      {"recognize -d '" + dict + "' --rect 20,20,30,30 '" + img + "'", "past the image"},
      {"recognize -d '" + dict + "' --restrict Z '" + img + "'", "no requested code"},
      {"info '" + junk + "'", junk},
      {"info '" + img + "'", img},
      {"read -d '" + dict + "' '" + blank + "'", "no text found"},
      {"eval -d '" + dict + "' '" + bad_tsv + "'", bad_tsv},
      {"user list '" + dict + "'", dict},
      // Class indices of base and user entries together are signed 16-bit.
      {"user new -d '" + dict + "' --capacity 32766 '" + testutil::temp_path("big.dic") + "'",
       "1..32765"},
      {"user new -d '" + dict + "' --capacity 0 '" + testutil::temp_path("none.dic") + "'",
       "1..32765"},
      {"recognize --no-such-option", "no-such-option"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    expect_one_line_error(tarnwick(c.args), c.names);
  }
  testutil::Bitmap black(20, 20);
  black.fill_rect(0, 0, 20, 20);
  expect_one_line_error(tarnwick("read -d '" + dict + "' '" + write_pbm("black.pbm", black) + "'"),
                        "all black");
}

TEST(Cli, InfoDescribesBaseAndUserDictionaries) {
  std::string dict = tiny_dictionary();
  CliRun base = tarnwick("info '" + dict + "'");
  ASSERT_EQ(base.status, 0) << base.err;
  for (const char *want : {"generation:   6", "language:     BET (3)", "classes:      2",
                           "codes:        AB", "mesh 4 x 4, 4 directions",
                           "raw 64, projected 64, axes 1", "biases 'Q'"})
    EXPECT_NE(base.out.find(want), std::string::npos) << want << "\n" << base.out;

  std::string user = testutil::temp_path("info-user.dic");
  ASSERT_EQ(tarnwick("user new -d '" + dict + "' --capacity 7 '" + user + "'").status, 0);
  CliRun u = tarnwick("info '" + user + "'");
  ASSERT_EQ(u.status, 0) << u.err;
  for (const char *want : {"user dictionary", "entries:      0 of 7", "biases:       yes"})
    EXPECT_NE(u.out.find(want), std::string::npos) << want << "\n" << u.out;
}

TEST(Cli, UserDictionaryLifecycle) {
  std::string dict = tiny_dictionary(), img = glyph_image("u.pbm");
  std::string user = testutil::temp_path("user.dic");
  ASSERT_EQ(tarnwick("user new -d '" + dict + "' '" + user + "'").status, 0);
  CliRun add = tarnwick("user add -d '" + dict + "' -c Q '" + user + "' '" + img + "'");
  ASSERT_EQ(add.status, 0) << add.err;
  testutil::Bitmap other(40, 40);
  other.fill_rect(2, 2, 36, 36);
  add = tarnwick("user add -d '" + dict + "' -c R '" + user + "' '" + write_pbm("o.pbm", other) + "'");
  ASSERT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(tarnwick("user list '" + user + "'").out, "1\tU+0051\tQ\n2\tU+0052\tR\n");

  // The sample itself is now the nearest template.
  CliRun rec = tarnwick("recognize -d '" + dict + "' -u '" + user + "' --tsv -n 1 '" + img + "'");
  ASSERT_EQ(rec.status, 0) << rec.err;
  EXPECT_NE(rec.out.find("\tU+0051:"), std::string::npos) << rec.out;

  ASSERT_EQ(tarnwick("user remove '" + user + "' 1").status, 0);
  EXPECT_EQ(tarnwick("user list '" + user + "'").out, "1\tU+0052\tR\n");
  expect_one_line_error(tarnwick("user remove '" + user + "' 5"), "no entry");
  // An unknown character code and a blank sample are refused by name.
  std::string blank = write_pbm("ublank.pbm", testutil::Bitmap(30, 30));
  expect_one_line_error(tarnwick("user add -d '" + dict + "' -c Q '" + user + "' '" + blank + "'"),
                        blank);
}

TEST(Cli, ReadSegmentsMergesAndSpaces) {
  std::string dict = tiny_dictionary();
  // Four characters: a bar, an 'i' (stem and dot), a '=' (two bars), then
  // a word gap and a last bar.
  testutil::Bitmap bm(200, 60);
  bm.fill_rect(10, 10, 6, 40);
  bm.fill_rect(22, 22, 6, 28);
  bm.fill_rect(22, 10, 6, 6);
  bm.fill_rect(34, 20, 20, 5);
  bm.fill_rect(34, 32, 20, 5);
  bm.fill_rect(100, 10, 6, 40);
  CliRun r = tarnwick("read --reject 0 -d '" + dict + "' '" + write_pbm("line.pbm", bm) + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex("[AB]{3} [AB]\n"))) << r.out;
}

// A character held in two designs comes back twice from the engine. Classes
// 'A', 'A' (two designs, same reference) and a distant 'B', with a large
// bigram weight for 'A' followed by 'B': the second 'A' of "AA" must stay
// an 'A'. Were the repeated 'A' left in the list, its level score would make
// the list look like a close call and the bigram weight would turn it into
// 'B'.
TEST(Cli, ReadMergesRepeatedCodesBeforeBigrams) {
  dicwriter::Gen6Base m;
  m.codes = {0x41, 0x41, 0x42};
  // A zero projection puts every image at the origin: 'A' at distance 0,
  // 'B' far away.
  m.raw_dim = 64;
  m.proj_dim = 8;
  m.projection = std::vector<int16_t>(64 * 64, 0);
  m.fine_method = '!';
  m.axis_count = 1;
  m.templates.assign(3 * 2 * 8, 0);
  for (int i = 0; i < 8; ++i) m.templates[4 * 8 + i] = 3000;
  m.score = std::array<int32_t, 3>{-10000, 10000 * 100, 100};  // 10000 at distance 0, 0 from 100 on
  m.bigram = dicwriter::Bigram{{0, 1, 2}, {1, 1, 0}, {{2, 30000}, {2, 30000}}};
  std::string dict = testutil::write_temp("designs.dic", dicwriter::write_gen6(m));
  testutil::Bitmap bm(120, 60);
  bm.fill_rect(10, 10, 6, 40);
  bm.fill_rect(26, 10, 6, 40);
  std::string line = write_pbm("designs.pbm", bm);
  // The engine's own list holds 'A' twice; the tool lists it once and
  // fills the list from the next character.
  {
    odic_base_t *base = odic_base_new(dict.c_str());
    ASSERT_NE(base, nullptr);
    orec_t *engine = orec_new(base, nullptr);
    ASSERT_NE(engine, nullptr);
    const orec_image_t image = bm.image();
    orec_rect_t rect{8, 8, 10, 44};
    uint16_t codes[3] = {}, scores[3] = {};
    EXPECT_EQ(orec_recognition_more(engine, &image, &rect, codes, scores, 0, nullptr, 3), 0);
    EXPECT_EQ(codes[0], 0x41);
    EXPECT_EQ(codes[1], 0x41);
    EXPECT_EQ(scores[1], 10000);
    orec_delete(engine);
    odic_base_delete(base);
  }
  CliRun rec = tarnwick("recognize -d '" + dict + "' --tsv -n 3 --rect 8,8,10,44 '" + line + "'");
  ASSERT_EQ(rec.status, 0) << rec.err;
  EXPECT_NE(rec.out.find("\tU+0041:10000\tU+0042:0\n"), std::string::npos) << rec.out;
  CliRun r = tarnwick("read -d '" + dict + "' '" + line + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "AA\n");
}

// read over several images in each output form: a failing image is
// reported and the others are still read; recognize refuses a line.
TEST(Cli, ReadsSeveralImagesInEveryOutputForm) {
  const std::string line = std::string(TARNWICK_SOURCE_DIR) + "/examples/samples/line.pbm";
  const std::string blank = write_pbm("blank-page.pbm", testutil::Bitmap(60, 30));
  CliRun text = tarnwick("read '" + line + "' '" + blank + "' '" + line + "'");
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out, "Reading 42 lines, quickly!\n\nReading 42 lines, quickly!\n");
  EXPECT_NE(text.err.find(blank + ": no text found"), std::string::npos) << text.err;
  EXPECT_EQ(tarnwick("read --threads 1 '" + line + "'").out, "Reading 42 lines, quickly!\n");
  expect_one_line_error(tarnwick("read --threads -1 '" + line + "'"), "--threads");

  CliRun tsv = tarnwick("read --tsv '" + line + "'");
  ASSERT_EQ(tsv.status, 0) << tsv.err;
  std::istringstream rows(tsv.out);
  std::string header, first, second;
  std::getline(rows, header);
  std::getline(rows, first);
  std::getline(rows, second);
  EXPECT_EQ(header.substr(0, 23), "level\tsource\tpage\tblock");
  EXPECT_EQ(first.substr(0, 5 + line.size()), "word\t" + line);
  EXPECT_NE(first.find("\tReading\t"), std::string::npos) << first;
  EXPECT_NE(second.find("\tR\tR:"), std::string::npos) << second;

  CliRun json = tarnwick("read --json '" + line + "'");
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out.front(), '[');
  EXPECT_NE(json.out.find("\"text\": \"Reading 42 lines, quickly!\""), std::string::npos);

  const std::string overlay = testutil::temp_path("overlay.png");
  CliRun hocr = tarnwick("read --hocr --overlay '" + overlay + "' '" + line + "'");
  ASSERT_EQ(hocr.status, 0) << hocr.err;
  EXPECT_NE(hocr.out.find("class=\"ocrx_word\""), std::string::npos);
  EXPECT_NE(hocr.out.find(">quickly!</span>"), std::string::npos);
  EXPECT_EQ(testcli::slurp(overlay).substr(1, 3), "PNG");

  expect_one_line_error(tarnwick("read --overlay '" + overlay + "' '" + line + "' '" + line + "'"), "--overlay");
  expect_one_line_error(tarnwick("recognize '" + line + "'"), "side by side");
}

// recognize takes a glyph as users have it: light grey ink in a JPEG, or
// far larger than the engine's 266 pixels.
TEST(Cli, RecognizeGreyJpegAndLargeGlyphs) {
  if (pagefix::latin_font().empty()) GTEST_SKIP() << "no DejaVu Sans";
  struct Case {
    int size, em;
    uint8_t ink;
    const char *format;
  } cases[] = {{70, 48, 170, "jpeg"}, {70, 48, 90, "png"}, {520, 400, 0, "png"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format + std::to_string(c.size));
    pagefix::GreyPage page(c.size, c.size);
    page.text(pagefix::latin_font(), "A", c.em, c.size / 8, c.size * 7 / 8, c.ink);
    const std::string path = pagefix::write_file(std::string("glyph.") + c.format,
                                                 pagefix::encode(page.image(), c.format));
    CliRun r = tarnwick("recognize --tsv -n 1 '" + path + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\tU+0041:"), std::string::npos) << r.out;
  }
}

// The shipped dictionaries, found by name, read the shipped samples.
TEST(Cli, DefaultDictionariesReadTheSamples) {
  const std::string samples = std::string(TARNWICK_SOURCE_DIR) + "/examples/samples/";
  CliRun a = tarnwick("recognize --tsv '" + samples + "char-A.pbm'");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.out.find("\tU+0041:"), std::string::npos) << a.out;
  CliRun d = tarnwick("recognize -d digits --tsv -n 1 '" + samples + "digit-8.pbm'");
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.out.find("\tU+0038:"), std::string::npos) << d.out;
  CliRun line = tarnwick("read '" + samples + "line.pbm'");
  ASSERT_EQ(line.status, 0) << line.err;
  EXPECT_EQ(line.out, "Reading 42 lines, quickly!\n");
}

// hOCR declares the language of the dictionary that read the page.
TEST(Cli, HocrDeclaresTheDictionaryLanguage) {
  const std::string line = std::string(TARNWICK_SOURCE_DIR) + "/examples/samples/line.pbm";
  const std::pair<const char *, const char *> cases[] = {
      {"ascii", "en"}, {"digits", "en"}, {"ja", "ja"}, {"zh-hans", "zh-Hans"}, {"zh-hant", "zh-Hant"}};
  for (const auto &[dict, lang] : cases) {
    SCOPED_TRACE(dict);
    CliRun r = tarnwick(std::string("read --hocr -d ") + dict + " '" + line + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("xml:lang=\"") + lang + "\" lang=\"" + lang + "\">"), std::string::npos)
        << r.out.substr(0, 400);
  }
}

// An unknown dictionary name lists the default ones and the folder they
// were looked for in, for every command that takes -d.
TEST(Cli, UnknownDictionaryNameListsTheDefaults) {
  const std::string img = glyph_image("n.pbm");
  const std::string data = std::filesystem::weakly_canonical(std::string(TARNWICK_SOURCE_DIR) + "/data").string();
  for (const std::string &command :
       {"read -d zh '" + img + "'", "recognize -d foo.dic '" + img + "'", std::string("info zh")}) {
    SCOPED_TRACE(command);
    CliRun r = tarnwick(command);
    expect_one_line_error(r, ": no such dictionary file, nor a default dictionary in " + data + " (ascii, digits, ");
    EXPECT_NE(r.err.find(", ja, zh-hans, zh-hant)"), std::string::npos) << r.err;
  }
}

}  // namespace

#endif
