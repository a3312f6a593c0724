// Word knowledge: mapping the English word list (what a process reading
// one line pays once) and choosing the words of a line whose words the
// list mostly does not know as read (the most work a line gives it).
//
//   build/release/tarnwick_bench --benchmark_filter='BM_Words'
// The list is the build's data/english.words; without it the benchmarks
// are skipped.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "read/lexicon.h"

namespace {

std::string english_words() {
  const std::string path = std::string(TARNWICK_BUILD_WORDS_DIR) + "/" + std::string(reading::kEnglishWordsFile);
  return std::ifstream(path) ? path : std::string();
}

void BM_WordsLoad(benchmark::State &state) {
  const std::string path = english_words();
  if (path.empty()) return state.SkipWithError("no data/english.words in the build");
  for (auto _ : state) {
    const reading::Lexicon lex = reading::Lexicon::load(path);
    benchmark::DoNotOptimize(lex.contains("convenience"));
  }
}
BENCHMARK(BM_WordsLoad)->Unit(benchmark::kMicrosecond);

// Twelve words, ten of them misread with l for i (and i for l) tied with
// the right letter, two with letters the list cannot mend: every word is
// searched.
std::vector<reading::LineChar> misread_line() {
  const char *words[] = {"convenlence", "terminais", "wrlte", "logicai", "specifled", "varlous",
                         "descrlbe", "addltional", "payioad", "controliers", "xqzvkj", "wwqqpl"};
  std::vector<reading::LineChar> chars;
  for (const char *w : words) {
    for (const char *p = w; *p != 0; ++p) {
      reading::LineChar c;
      const uint32_t cp = static_cast<unsigned char>(*p);
      c.candidates.push_back({0, cp, 9500});
      if (cp == 'l' || cp == 'i') c.candidates.push_back({0, static_cast<uint32_t>(cp == 'l' ? 'i' : 'l'), 9500});
      c.candidates.push_back({0, 'e', 9000});
      c.candidates.push_back({0, 'o', 8800});
      chars.push_back(std::move(c));
    }
    chars.back().space_after = true;
  }
  return chars;
}

void BM_WordsChoose(benchmark::State &state) {
  const std::string path = english_words();
  if (path.empty()) return state.SkipWithError("no data/english.words in the build");
  const reading::Lexicon lex = reading::Lexicon::load(path);
  const std::vector<reading::LineChar> line = misread_line();
  for (auto _ : state) {
    std::vector<reading::LineChar> chars = line;
    reading::choose_known_words(chars, lex, -1);
    benchmark::DoNotOptimize(chars.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 12);
}
BENCHMARK(BM_WordsChoose)->Unit(benchmark::kMicrosecond);

}  // namespace
