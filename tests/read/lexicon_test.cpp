#include "read/lexicon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "common/test_util.h"
#include "read/line_reader.h"

namespace reading {
namespace {

// A line of characters: a plain character is read alone (score 9500); a
// group "{l i=9000 ...}" lists the candidates, best first (9500 unless a
// score is given); a space ends a word.
std::vector<LineChar> line_of(const std::string &spec) {
  std::vector<LineChar> chars;
  for (size_t i = 0; i < spec.size(); ++i) {
    if (spec[i] == ' ') {
      chars.back().space_after = true;
      continue;
    }
    LineChar c;
    if (spec[i] != '{') {
      c.candidates.push_back({0, static_cast<uint32_t>(static_cast<unsigned char>(spec[i])), 9500});
    } else {
      const size_t close = spec.find('}', i);
      std::istringstream group(spec.substr(i + 1, close - i - 1));
      std::string item;
      while (group >> item) {
        const auto score = item.size() > 2 && item[1] == '=' ? static_cast<uint16_t>(std::stoi(item.substr(2))) : uint16_t{9500};
        c.candidates.push_back({0, static_cast<uint32_t>(static_cast<unsigned char>(item[0])), score});
      }
      i = close;
    }
    chars.push_back(std::move(c));
  }
  return chars;
}

std::string text_of(const std::vector<LineChar> &chars) {
  std::string out;
  for (const LineChar &c : chars) {
    out += static_cast<char>(c.best());
    if (c.space_after) out += ' ';
  }
  return out;
}

Lexicon small_lexicon() {
  Lexicon lex;
  std::istringstream words("write\nwriter's\nonly\ncopy\nconvenience\nfiles\nI\nis\nin\nlead\nLinux\nJeff\nvarious\nUDP\nfile\narrow\nfie\nof\non\nfound\nfunction\nmodem\nlist\nslits\nsilts\nprogram\naren't\nthere\nnri\n");
  lex.add_words(words);
  return lex;
}

TEST(Lexicon, ChoosesTheCheapestKnownSpellingOfWordsItDoesNotKnow) {
  const Lexicon lex = small_lexicon();
  const struct {
    const char *line, *expected;
  } cases[] = {
      {"wr{l i}te", "write"},                      // i and l alike
      {"Wr{l i}te,", "Write,"},                    // capital first, comma after
      {"(wr{l i}te)", "(write)"},                  // in parentheses
      {"wr{l i}te-on{1 l=9400}y", "write-only"},   // each part of a hyphenated word
      {"wr{l i}ter's", "writer's"},                // a possessive as the list has it
      {"c{0 o=9300}py", "copy"},                   // a digit among letters
      {"con{v y}en{l i=9200}ence", "convenience"}, // two places, the second cheap enough
      {"Var{n I=9000}ous", "Various"},             // a small letter after the first
      {"VarIOus f{O}{U}nd", "Various found"},      // capitals shaped as small letters, in known words
      {"copy{j ,=9000} copy{i .=7000}", "copy, copyi"},  // a mark read as a letter after a word
      {"{t (=9000}copy {C (=9000}on", "(copy Con"},  // and a parenthesis before one (not for a capital)
      {"fi{1 l=9400}e{s ,=9000} UD{P ,}", "files UDP"},   // not where a spelling or an acronym is
      {"Wr{l i}tE", "WrltE"},                      // a capital of its own shape: CamelCase, left
      {"{I L}inux", "Linux"},                      // a name, capitalised
      {"{l J}eff", "leff"},                        // not a name without its capital
      {"amow, fle", "arrow, file"},               // two touching letters read as one
      {"fiinction rnodem", "function modem"},      // one letter read as two
      {"pmgmm wnte(2),", "program write(2),"},     // two splits; a name with its section
      {"wrte lst", "write lst"},                   // a thin letter lost, in a word of four letters
      {"slts", "slts"},                            // where one word only comes of it
      {"arent tfiere nn", "aren't there nn"},     // (a split of a two-letter word makes too many words)
      {"f{l i=9000}e", "file"},                    // split rather than a spelling at a cost
      {"f{l i}e", "fie"},                          // a spelling at no cost rather than a split
      {"{l i} lead", "l lead"},                    // one letter alone, a known word
      {"l{e a}ad", "lead"},                        // known as read, though the other reads a word
      {"wr{l i=7000}te", "wrlte"},                 // the alternative scores too poorly
      {"{t o}{t f}", "tt"},                        // more changes than a third of the letters
      {"{v w}{z r}{l i}te", "vzlte"},
      {"fi{1 l=9400}es", "files"},                 // l read as a one
      {"{l i=9000}{s n=8900}", "is"},
      {"o{l n=9000 f=9200}", "of"},                // the cheapest spelling the list knows wins
  };
  for (const auto &c : cases) {
    std::vector<LineChar> chars = line_of(c.line);
    choose_known_words(chars, lex, -1);
    EXPECT_EQ(text_of(chars), c.expected) << c.line;
  }
}

TEST(Lexicon, LeavesNumbersCodeOptionsAndPathsAsTheyAre) {
  const Lexicon lex = small_lexicon();
  for (const char *line : {"--wr{l i}te", "-wr{l i}te", "src/wr{l i}te", "wr{l i}te_file", "Wr{l i}teFile",
                           "wr{l i}te.c", "{1 l}{0 o}", "x{8 o}6", "{2 o}nly", ".wr{l i}te", "wr{l i}te=1",
                           "$wr{l i}te", "wr{l i}te::file", "WR{l I}TE", "U{D O}{F P}"}) {
    std::vector<LineChar> chars = line_of(line);
    const std::string before = text_of(chars);
    choose_known_words(chars, lex, -1);
    EXPECT_EQ(text_of(chars), before) << line;
  }
}

TEST(Lexicon, ACharacterBeyondAsciiIsNoLetterOfTheList) {
  // U+0161 cut to a byte would be a: the line is no "aa" and a comma.
  Lexicon lex;
  std::istringstream words("aa\n");
  lex.add_words(words);
  std::vector<LineChar> chars = line_of("ba{j ,=9000}");
  chars[0].candidates = {{0, 0x161, 9500}};
  choose_known_words(chars, lex, -1);
  EXPECT_EQ(chars[2].best(), 'j');
}

TEST(Lexicon, ChosenLetterKeepsItsCandidatesAndScore) {
  std::vector<LineChar> chars = line_of("wr{l i=9300 t=8000}te");
  choose_known_words(chars, small_lexicon(), -1);
  const std::vector<Candidate> &k = chars[2].candidates;
  ASSERT_EQ(k.size(), 3u);
  EXPECT_EQ(k[0].cp, 'i');
  EXPECT_EQ(k[0].score, 9300);
  EXPECT_EQ(k[1].cp, 'l');
}

TEST(Lexicon, SplitLettersShareTheBoxJoinedOnesUniteTheirsAndTheLineGoesOn) {
  std::vector<LineChar> chars = line_of("fle rnodem wr{l i}te");
  chars[0].box = {10, 2, 9, 12};
  chars[3].box = {30, 4, 3, 8};
  chars[4].box = {34, 4, 5, 8};
  choose_known_words(chars, small_lexicon(), -1);
  ASSERT_EQ(text_of(chars), "file modem write");
  EXPECT_EQ(chars[0].box.x, 10);
  EXPECT_EQ(chars[0].box.width, 4);
  EXPECT_EQ(chars[1].box.x, 14);
  EXPECT_EQ(chars[1].box.width, 5);
  EXPECT_FALSE(chars[0].space_after);
  EXPECT_TRUE(chars[3].space_after);
  EXPECT_EQ(chars[4].box.x, 30);  // r and n joined
  EXPECT_EQ(chars[4].box.width, 9);
  EXPECT_TRUE(chars[8].space_after);
}

TEST(Lexicon, AddsNoLetterARestrictionRefuses) {
  const AllowedLetter capitals_and_f = [](uint32_t cp) { return (cp >= 'A' && cp <= 'Z') || cp == 'f'; };
  std::vector<LineChar> chars = line_of("fle Var{n I=9000}ous");
  choose_known_words(chars, small_lexicon(), -1, capitals_and_f);
  EXPECT_EQ(text_of(chars), "fle VarIous");
}

TEST(Lexicon, ALineAsReadGetsItsWordsAgainBesideRejectedOnes) {
  std::vector<LineChar> chars = line_of("fle wr{l=1000 i=1000}te");
  for (size_t i = 0; i < chars.size(); ++i) chars[i].box = {static_cast<int32_t>(10 * i), 0, 8, 12};
  ReadLine line = assemble_line(chars, 0, 0, 2000);
  choose_known_words(line, small_lexicon(), -1, {}, 2000);
  ASSERT_EQ(line.words.size(), 2u);
  EXPECT_EQ(line.text(), "file wr\xEF\xBF\xBDte");
  EXPECT_EQ(line.words[0].box.width, 28);
  EXPECT_EQ(line.box.width, 78);
}

// Lines of random look-alikes, marks and digits: splits, joins and lost
// letters move characters within their words only, and every character
// keeps a candidate.
TEST(Lexicon, RandomLinesKeepTheirWords) {
  Lexicon lex = small_lexicon();
  std::istringstream more("fin\nfind\nmind\nrim\nhum\nrun\nruin\ntin\ntint\nhint\nlint\nthin\nthe\nit\nto\n");
  lex.add_words(more);
  const std::string alphabet = "fimnrhtue'-.,(0)";
  uint32_t state = 12345;
  auto next = [&](uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  int grew = 0, shrank = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<LineChar> chars;
    const uint32_t n = 1 + next(14);
    for (uint32_t i = 0; i < n; ++i) {
      LineChar c;
      c.box = {static_cast<int32_t>(10 * i), 0, 1 + static_cast<int32_t>(next(9)), 10};
      for (uint32_t k = 0, m = 1 + next(3); k < m; ++k)
        c.candidates.push_back({0, static_cast<uint32_t>(alphabet[next(static_cast<uint32_t>(alphabet.size()))]),
                                static_cast<uint16_t>(9000 + next(1000))});
      c.space_after = next(4) == 0;
      chars.push_back(std::move(c));
    }
    const auto words_of = [](const std::vector<LineChar> &cs) {
      return std::count_if(cs.begin(), cs.end(), [](const LineChar &c) { return c.space_after; }) +
             (cs.empty() || cs.back().space_after ? 0 : 1);
    };
    const auto words = words_of(chars);
    const size_t before = chars.size();
    choose_known_words(chars, lex, -1);
    ASSERT_EQ(words_of(chars), words) << round;
    for (const LineChar &c : chars) ASSERT_FALSE(c.candidates.empty()) << round;
    grew += chars.size() > before;
    shrank += chars.size() < before;
  }
  EXPECT_GT(grew, 0);  // the lines did give splits and lost letters
  EXPECT_GT(shrank, 0);  // and joins
}

std::string write_list(const std::string &name, const std::string &text) {
  const std::string path = testutil::temp_path(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(Lexicon, LoadsACompactListAndRefusesWhatIsNone) {
  const Lexicon lex = Lexicon::load(write_list("ok.words", "tarnwick words 1\na\naren't\nzoo\n"));
  for (const char *w : {"a", "aren't", "zoo"}) EXPECT_TRUE(lex.contains(w)) << w;
  for (const char *w : {"", "zo", "zooo", "b", "aren"}) EXPECT_FALSE(lex.contains(w)) << w;
  EXPECT_TRUE(Lexicon::load(write_list("empty.words", "tarnwick words 1\n")).empty());

  const struct {
    const char *name, *text, *message;
  } bad[] = {
      {"plain.words", "a\nb\n", "no \"tarnwick words 1\" line"},
      {"short.words", "tarnwick", "no \"tarnwick words 1\" line"},
      {"cut.words", "tarnwick words 1\na\nb", "cut short"},
  };
  for (const auto &b : bad) {
    const std::string path = write_list(b.name, b.text);
    try {
      Lexicon::load(path);
      ADD_FAILURE() << b.name << " loaded";
    } catch (const Error &e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(Lexicon::load(testutil::temp_path("missing.words")), Error);
  EXPECT_THROW(Lexicon::load(TARNWICK_SOURCE_DIR), Error);  // a folder
}

TEST(Lexicon, UserWordsJoinAndWhatIsNoWordIsLeftOut) {
  Lexicon lex = Lexicon::load(write_list("base.words", "tarnwick words 1\nlead\n"));
  std::istringstream mine("  Tarnwick \r\nfoo_bar\n\nx86\nO'Neill\t\nlead\n");
  EXPECT_EQ(lex.add_words(mine), 3u);
  EXPECT_TRUE(lex.contains("lead"));
  EXPECT_TRUE(lex.contains("Tarnwick"));
  EXPECT_TRUE(lex.contains("O'Neill"));
  EXPECT_FALSE(lex.contains("tarnwick"));
  EXPECT_FALSE(lex.contains("foo_bar"));
  EXPECT_FALSE(lex.contains("x86"));
}

// A user's words may come from a pipe (--words <(...)), which has no size.
TEST(Lexicon, UserWordsFromAFileOrAPipe) {
  Lexicon lex = Lexicon::load(write_list("base2.words", "tarnwick words 1\nlead\n"));
  EXPECT_EQ(lex.add_words_file(write_list("mine.txt", "Tarnwick\n")), 1u);
  const std::string fifo = testutil::temp_path("words.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << "Quux\nZorb\n"; });
  EXPECT_EQ(lex.add_words_file(fifo), 2u);
  writer.join();
  EXPECT_TRUE(lex.contains("Tarnwick"));
  EXPECT_TRUE(lex.contains("Zorb"));
  EXPECT_THROW(lex.add_words_file(testutil::temp_path("missing.txt")), Error);
}

#ifdef TARNWICK_BUILD_WORDS_DIR
// The list the build makes from the system's is one the reader loads.
TEST(Lexicon, TheBuildsEnglishListLoads) {
  const std::string path = std::string(TARNWICK_BUILD_WORDS_DIR) + "/" + std::string(kEnglishWordsFile);
  if (!std::ifstream(path)) GTEST_SKIP() << "no English word list was made (no system word list)";
  const Lexicon lex = Lexicon::load(path);
  for (const char *w : {"a", "aardvark", "convenience", "I", "it's", "London", "terminals", "zygote"}) EXPECT_TRUE(lex.contains(w)) << w;
  EXPECT_FALSE(lex.contains("convenlence"));
  EXPECT_FALSE(lex.contains("london"));
}
#endif

}  // namespace
}  // namespace reading
