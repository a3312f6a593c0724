// Word knowledge for Latin lines: a list of known words (lower case) and
// the choice, per word of a line, of a spelling the list knows among the
// engine's close alternatives of its letters.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "read/context.h"
#include "read/page.h"

namespace reading {

// The first line of a compact word list; the words follow, one a line, in
// byte order, each once, in small letters unless the list holds them only
// capitalised (names) or in capitals (acronyms).
inline constexpr std::string_view kWordListHeader = "tarnwick words 1";

// The name of the compact list of English words beside the dictionaries.
inline constexpr std::string_view kEnglishWordsFile = "english.words";

class Lexicon {
 public:
  Lexicon() = default;

  // A compact word list (see kWordListHeader), mapped, not read: a process
  // reading a line touches a few pages of it. Throws Error naming the file
  // when it cannot be read or does not start as such a list (the words are
  // not checked: a list out of order finds fewer of them).
  static Lexicon load(const std::string &path);

  // Words of a plain list, one a line in any order (a user's own words),
  // join the list, small letters where a word is written in small letters; lines that are not a word of ASCII letters and
  // apostrophes are left out. Returns the count of words taken.
  size_t add_words(std::istream &in);
  // The same from a file; throws Error naming it when it cannot be read.
  size_t add_words_file(const std::string &path);

  // Whether the list holds `word` as written (case too).
  bool contains(std::string_view word) const;
  bool empty() const { return words_.empty() && extra_.empty(); }

 private:
  struct Mapping;
  std::shared_ptr<const Mapping> file_;  // the compact list's file, mapped
  std::string_view words_;               // its words, each ended by '\n'
  std::vector<std::string> extra_;       // added words, sorted, each once
};

// For every word of a line whose reading the list does not know (after
// leading and trailing punctuation, parts between hyphens taken one by
// one), the cheapest spelling the list knows among the letters' candidates
// is put first, where it costs the engine's scores little (the candidates'
// score shortfall against the first, bounded per letter and per word, a
// bounded number of spellings tried). Numbers, and tokens that look like
// code, options or paths (`--foo`, `/usr/bin`, `snake_case`, `CamelCase`,
// `file.c`), are left as they are. `language` is the dictionary's code
// language (for the codes of candidates added); a letter that `allows`
// refuses (a restriction) is never added (empty: every letter allowed).
using AllowedLetter = std::function<bool(uint32_t)>;
void choose_known_words(std::vector<LineChar> &chars, const Lexicon &lexicon, int32_t language,
                        const AllowedLetter &allows = {});

// The same for a line as read: its words (those with a rejected character
// aside) chosen again and the line assembled anew, characters below
// `reject_below` rejected.
void choose_known_words(ReadLine &line, const Lexicon &lexicon, int32_t language, const AllowedLetter &allows,
                        int32_t reject_below);

}  // namespace reading
