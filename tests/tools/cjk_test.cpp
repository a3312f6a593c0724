// The Japanese and Chinese pieces of the builder and the command line: the
// code-set repertoires, the text of manual pages, and reading a line of
// Japanese whose characters fall apart into several pieces.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bigram_text.h"
#include "charsets.h"
#include "codeset.h"
#include "common/test_util.h"
#include "samples.h"
#include "train.h"

namespace {

using namespace builder;

TEST(Charsets, RepertoiresInCodeOrderWithKnownMembers) {
  struct Case {
    const char *name, *tag;
    size_t size;
    uint32_t cp;
    uint16_t code;
  };
  const Case cases[] = {
      {"jis0208", "JA", 6879, 0x3042, 0x2422},   // あ
      {"jis0208", "JA", 6879, 0x7199, 0x7426},   // the last kanji of level 2
      {"gb2312", "CN_S", 7445, 0x554A, 0x3021},  // 啊, the first hanzi
      {"big5-1", "CN_T", 5808, 0x4E00, 0xA440},  // 一, the first of level 1
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(charset_language(c.name), c.tag);
    std::vector<uint32_t> cps = charset_codepoints(c.name);
    EXPECT_EQ(cps.size(), c.size);
    EXPECT_NE(std::find(cps.begin(), cps.end(), c.cp), cps.end());
    EXPECT_EQ(unicode_to_code(c.tag, c.cp), c.code);
    // Strictly ascending codes: one class per code, in the dictionary's order.
    for (size_t i = 1; i < cps.size(); ++i)
      ASSERT_LT(unicode_to_code(c.tag, cps[i - 1]), unicode_to_code(c.tag, cps[i])) << i;
  }
  EXPECT_EQ(charset_language("latin1"), "");
  EXPECT_TRUE(charset_codepoints("latin1").empty());
}

TEST(BigramText, RoffMarkupIsStripped) {
  const std::pair<const char *, const char *> cases[] = {
      {".\\\" a comment\n.TH LS 1\n", ""},
      {".SH 名前\n", "名前\n"},
      {".B \"太字 の語\"\n", "太字 の語\n"},
      {"\\fB\\-a\\fP は全て\\fI表示\\fR する\n", "-a は全て表示 する\n"},
      {"一\\(em二\\[u00E9]三\n", "一 二 三\n"},
      {"\\s-1小\\s+1さい\\&文字\\\" 注釈\n", "小さい文字\n"},
      {".PP\n本文\n.TP\n", "本文\n"},
      {"\\*(lq引用\\*(rq と \\n[x]数\n", "引用 と 数\n"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(roff_to_text(in), out) << in;
}

TEST(BigramText, ManPagesOfAFolderInPathOrder) {
  namespace fs = std::filesystem;
  fs::path dir = testutil::temp_path("man-pages");
  fs::remove_all(dir);
  fs::create_directories(dir / "man1");
  std::ofstream(dir / "man1" / "b.1") << ".SH 二\n";
  std::ofstream(dir / "man1" / "a.1") << ".SH 一\n";
  ASSERT_EQ(std::system(("gzip -9n '" + (dir / "man1" / "b.1").string() + "'").c_str()), 0);
  fs::create_symlink("a.1", dir / "man1" / "c.1");  // links are not read twice
  std::string text, error;
  ASSERT_TRUE(man_page_text({dir.string()}, text, error)) << error;
  EXPECT_EQ(text, "一\n二\n");
  EXPECT_FALSE(man_page_text({(dir / "absent").string()}, text, error));
  EXPECT_NE(error.find("absent"), std::string::npos);
}

#ifdef TARNWICK_CLI_PATH

const std::string kGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const std::string kMincho = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";

std::string run(const std::string &args, int &status) {
  std::string out = testutil::temp_path("cjk-out");
  int st = std::system((std::string("'") + TARNWICK_CLI_PATH + "' " + args + " >'" + out + "' 2>&1").c_str());
  status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream f(out, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A small JA dictionary of `chars` (ASCII as its full-width forms), trained
// on the Gothic and Mincho faces and calibrated on the Gothic one.
std::string small_ja_dictionary(const std::string &chars, const std::string &name) {
  FontSampleOptions o;
  size_t pos = 0;
  uint32_t cp;
  while (decode_utf8(chars, pos, cp)) o.codepoints.push_back(cp < 0x80 ? cp - 0x21 + 0xFF01 : cp);
  o.em_sizes = {28, 40, 56};
  o.degraded = 3;
  std::vector<Sample> train = render_samples({FontFace{kGothic, 0, "IPAGothic", ""}}, o);
  std::vector<Sample> more = render_samples({FontFace{kMincho, 0, "IPAMincho", ""}}, o);
  train.insert(train.end(), more.begin(), more.end());
  TrainOptions opt;
  opt.tag = "JA";
  opt.mesh = 6;
  opt.proj_dim = 24;
  opt.axis_count = 4;
  opt.expansion = 'B';
  dicwriter::Gen6Base model;
  std::string error;
  FontSampleOptions vo = o;
  vo.em_sizes = {34, 48};
  vo.degraded = 1;
  vo.seed = 2;
  std::vector<Sample> validation = render_samples({FontFace{kGothic, 0, "IPAGothic", ""}}, vo);
  EXPECT_TRUE(train_gen6(train, validation, opt, model, error)) << error;
  return testutil::write_temp(name, dicwriter::write_gen6(model));
}

struct LineCase {
  const char *text, *expect;
  int em = 40;
};

// Each text rendered as one line in the Mincho face and read back.
void expect_lines_read(const std::string &dict, const std::vector<LineCase> &cases) {
  for (const LineCase &c : cases) {
    std::string line = testutil::temp_path("cjk-line.pbm");
    int st = 0;
    std::string r = run("render --font '" + kMincho + "' --em " + std::to_string(c.em) + " --line '" + c.text + "' -o '" + line + "'", st);
    ASSERT_EQ(st, 0) << r;
    r = run("read -d '" + dict + "' '" + line + "'", st);
    ASSERT_EQ(st, 0) << r;
    EXPECT_EQ(r, std::string(c.expect) + "\n") << c.text << " at em " << c.em;
  }
}

// Characters that fall apart into pieces (川, 小, ハ, い, 明 = 日 + 月)
// beside their parts and some whole ones.
TEST(ReadCjk, PiecesOfOneCharacterAreMergedIntoSquareCells) {
  if (!std::filesystem::exists(kGothic) || !std::filesystem::exists(kMincho))
    GTEST_SKIP() << "IPA fonts not installed";
  std::string dict = small_ja_dictionary("川小ハい明日月あのは八一ーabc", "cjk-pieces.dic");
  expect_lines_read(dict, {
                              {"小川の明", "小川の明"},
                              {"はい日月", "はい日月"},
                              {"ハあ abc", "ハあ abc"},  // half-width Latin letters after a word space
                          });
}

// Latin words inside a Japanese line: neighbouring letters whose joint box
// is about square stay apart even where the pair reads as one letter (ll
// and II as Π), a round glyph between letters is the letter O, letters that
// differ from their capitals in size alone take the case their height shows
// beside the word's other letters, and the letters stay half-width where
// they fill most of the line or stand last before a Japanese character.
TEST(ReadCjk, LatinWordsAmongJapanese) {
  if (!std::filesystem::exists(kGothic) || !std::filesystem::exists(kMincho))
    GTEST_SKIP() << "IPA fonts not installed";
  std::string dict = small_ja_dictionary(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789ЫыΠ」。.をできるの", "cjk-latin.dic");
  expect_lines_read(dict, {
                              {"fillの", "fillの", 48},
                              {"ASCIIの", "ASCIIの"},
                              {"POSIXの", "POSIXの"},
                              {"Boxの", "Boxの"},
                              {"Xwinの", "Xwinの"},
                              {"Linuxの", "Linuxの", 48},
                              {"Cursorの", "Cursorの"},
                          });
}

// A period between digits is neither joined to the next digit (.1 as 」)
// nor taken for the ideographic full stop, and the white rest of its
// half-width cell is no word space; the full stop after Japanese stays
// ideographic.
TEST(ReadCjk, PeriodBetweenDigitsIsLatin) {
  if (!std::filesystem::exists(kGothic) || !std::filesystem::exists(kMincho))
    GTEST_SKIP() << "IPA fonts not installed";
  std::string dict = small_ja_dictionary("Linuxmы」。.314をできる", "cjk-period.dic");
  expect_lines_read(dict, {
                              {"を3.14で", "を3.14で"},
                              {"を3.14で", "を3.14で", 48},
                              {"できる。をで", "できる。をで"},
                          });
}

#endif

}  // namespace
