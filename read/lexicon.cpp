#include "read/lexicon.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <queue>
#include <sstream>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "read/codeset.h"
#include "read/context.h"
#include "read/engine.h"
#include "read/line_reader.h"

namespace reading {
namespace {

// A list larger than this is no word list (the English one is about 1 MB).
constexpr size_t kMaxListBytes = size_t{64} << 20;
// Longer lines are no words.
constexpr size_t kMaxWordLength = 64;
// A letter's alternative is considered when its score falls short of the
// first candidate's by at most this (of 10000), a spelling when its letters
// fall short by at most this in all.
constexpr int32_t kMaxLetterCost = 1500;
constexpr int32_t kMaxWordCost = 2000;
// Alternatives per letter, and spellings looked up per word.
constexpr size_t kMaxAlternatives = 4;
constexpr int kMaxSpellings = 64;
// Up to this cost a spelling the list knows is preferred to splitting two
// touching letters read as one.
constexpr int32_t kMaxCostBeforeSplit = 300;

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool allowed(const AllowedLetter &allows, uint32_t cp) { return !allows || allows(cp); }
bool is_upper_cp(uint32_t cp) { return cp >= 'A' && cp <= 'Z'; }
bool is_lower_cp(uint32_t cp) { return cp >= 'a' && cp <= 'z'; }
bool is_letter_cp(uint32_t cp) { return is_upper_cp(cp) || is_lower_cp(cp); }
bool is_digit_cp(uint32_t cp) { return cp >= '0' && cp <= '9'; }
// The small form of an ASCII character; what is not ASCII is no letter of
// the lists (and must not wrap into one).
char folded(uint32_t cp) {
  if (cp >= 0x80) return '\x01';
  return static_cast<char>(is_upper_cp(cp) ? cp - 'A' + 'a' : cp);
}

bool is_letter(char c) { return is_lower(c) || (c >= 'A' && c <= 'Z'); }

// A word as the lists hold it: letters and apostrophes, starting with a
// letter.
bool word_chars(std::string_view w) {
  if (w.empty() || w.size() > kMaxWordLength || !is_letter(w.front())) return false;
  return std::all_of(w.begin(), w.end(), [](char c) { return is_letter(c) || c == '\''; });
}

std::string capitalised(std::string w) {
  if (!w.empty() && is_lower(w[0])) w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

// Whether the list holds a word (given in small letters) as a reading with
// a small or (`capital`) capital first letter may spell it: "nfs" is no
// name, "Linux" is, "linux" is not.
bool knows(const Lexicon &lexicon, const std::string &word, bool capital) {
  return lexicon.contains(word) || (capital && lexicon.contains(capitalised(word)));
}

// Whether the list holds a word (given in small letters) in any case: as
// it is, capitalised or in capitals.
bool knows_in_any_case(const Lexicon &lexicon, const std::string &word) {
  if (knows(lexicon, word, true)) return true;
  std::string upper = word;
  for (char &c : upper)
    if (is_lower(c)) c = static_cast<char>(c - 'a' + 'A');
  return lexicon.contains(upper);
}

// Read in chunks rather than by the file's size, so that a pipe or process
// substitution (--words <(...)) works too; the bound holds either way.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(path + ": cannot open the word list: " + std::strerror(errno));
  std::string text;
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxListBytes)
      throw Error(path + ": not a word list (larger than " + std::to_string(kMaxListBytes >> 20) + " MB)");
  }
  if (in.bad()) throw Error(path + ": cannot read the word list");
  return text;
}

// One place of a word: the letters it may be, cheapest first.
struct Choice {
  char letter;   // folded
  uint32_t cp;   // the candidate that gives it
  int32_t cost;  // its score's shortfall against the first candidate
};

// The letters a character may be within the cost bound, one candidate per
// folded letter (the first listed of those that cost least).
std::vector<Choice> choices_of(const LineChar &c) {
  std::vector<Choice> out;
  const int32_t first = c.candidates.front().score;
  for (const Candidate &k : c.candidates) {
    if (!is_letter_cp(k.cp)) continue;
    const int32_t cost = std::max(0, first - k.score);
    if (cost > kMaxLetterCost) continue;
    const char letter = folded(k.cp);
    auto same = std::find_if(out.begin(), out.end(), [&](const Choice &ch) { return ch.letter == letter; });
    if (same == out.end()) out.push_back({letter, k.cp, cost});
    else if (cost < same->cost) *same = {letter, k.cp, cost};
  }
  // The character as read stays the first choice (even where a letter
  // ranked below it scores higher, as the context rules decide).
  std::stable_sort(out.begin(), out.end(), [&](const Choice &a, const Choice &b) {
    const bool a_first = a.cp == c.best(), b_first = b.cp == c.best();
    if (a_first != b_first) return a_first;
    return a.cost < b.cost;
  });
  if (out.size() > kMaxAlternatives) out.resize(kMaxAlternatives);
  return out;
}

// Capitals whose small letters have their shape (and I, that of l).
bool look_alike_capital(uint32_t cp) { return cp != 0 && std::strchr("CIOSUVWXZ", static_cast<int>(cp)) != nullptr; }

// Such capitals after the first letter of a word written in small letters
// are small letters (fOund, VarIous).
void small_look_alikes(std::vector<LineChar> &chars, size_t begin, size_t end, int32_t language,
                       const AllowedLetter &allows) {
  for (size_t i = begin + 1; i < end; ++i) {
    const uint32_t cp = chars[i].best();
    if (!look_alike_capital(cp)) continue;
    const uint32_t small = cp - 'A' + 'a';
    if (allowed(allows, small)) prefer(chars[i], small, language);
  }
}

// Two letters that touch read as one: fi as f, ri as n, rn, rr, ro, ra or
// in as m, li, ti or fi as h, cl or ri as d, ti as b.
struct Touching {
  char one;
  const char *two;
};
constexpr Touching kTouching[] = {{'f', "fi"}, {'n', "ri"}, {'m', "rn"}, {'m', "rr"}, {'m', "ro"}, {'m', "ra"},
                                  {'m', "in"}, {'h', "li"}, {'h', "ti"}, {'h', "fi"}, {'d', "cl"}, {'d', "ri"},
                                  {'b', "ti"}};
// Beyond this many places that may split, pairs of splits are not tried.
constexpr size_t kMostSplitWays = 16;

// Splits the character at `at` into the two letters of `t`, its box halved.
void split_at(std::vector<LineChar> &chars, size_t at, const Touching &t, int32_t language) {
  LineChar &left = chars[at];
  LineChar right = left;
  const int32_t half = left.box.width / 2;
  right.box.x += half;
  right.box.width -= half;
  left.box.width = half;
  left.space_after = false;
  prefer(left, static_cast<uint32_t>(t.two[0]), language);
  prefer(right, static_cast<uint32_t>(t.two[1]), language);
  chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(at + 1), std::move(right));
}

// The split of one character of [begin, begin + read.size()) into two
// touching letters, or else of two, that alone makes a word the list knows
// (the first in the word), made, in words of three characters or more (a
// shorter one makes too many words). Returns the count of characters added.
size_t split_touching(std::vector<LineChar> &chars, size_t begin, const std::string &read, const Lexicon &lexicon,
                      bool capital, int32_t language, const AllowedLetter &allows) {
  if (read.size() < 3 || read.find_first_of("0123456789") != std::string::npos) return 0;
  // The places that may split, each with a way.
  struct Way {
    size_t at;
    const Touching *t;
  };
  std::vector<Way> ways;
  for (size_t i = 0; i < read.size(); ++i)
    for (const Touching &t : kTouching)
      if (chars[begin + i].best() == static_cast<uint32_t>(t.one) && allowed(allows, static_cast<uint32_t>(t.two[0])) &&
          allowed(allows, static_cast<uint32_t>(t.two[1])))
        ways.push_back({i, &t});
  for (const Way &w : ways)
    if (knows(lexicon, read.substr(0, w.at) + w.t->two + read.substr(w.at + 1), capital)) {
      split_at(chars, begin + w.at, *w.t, language);
      return 1;
    }
  // Two splits (pmgmm): few places offer them, and each pair is one word.
  if (ways.size() > kMostSplitWays) return 0;
  for (size_t a = 0; a < ways.size(); ++a)
    for (size_t b = a + 1; b < ways.size(); ++b) {
      const Way &x = ways[a], &y = ways[b];
      if (x.at == y.at) continue;
      const std::string word = read.substr(0, x.at) + x.t->two + read.substr(x.at + 1, y.at - x.at - 1) + y.t->two +
                               read.substr(y.at + 1);
      if (!knows(lexicon, word, capital)) continue;
      split_at(chars, begin + y.at, *y.t, language);  // the later first: the earlier place stays
      split_at(chars, begin + x.at, *x.t, language);
      return 2;
    }
  return 0;
}

// One letter read as two: u as ii or it, m as rn, h as fi.
constexpr struct {
  const char *two;
  char one;
} kBroken[] = {{"ii", 'u'}, {"it", 'u'}, {"rn", 'm'}, {"fi", 'h'}};

// The first pair of [begin, begin + read.size()) whose reading as one
// letter alone makes a word the list knows is made one (their boxes
// joined). Returns whether a pair was.
bool join_broken(std::vector<LineChar> &chars, size_t begin, const std::string &read, const Lexicon &lexicon,
                 bool capital, int32_t language, const AllowedLetter &allows) {
  if (read.size() < 3 || read.find_first_of("0123456789") != std::string::npos) return false;
  for (size_t i = 0; i + 1 < read.size(); ++i)
    for (const auto &t : kBroken) {
      if (chars[begin + i].best() != static_cast<uint32_t>(t.two[0]) ||
          chars[begin + i + 1].best() != static_cast<uint32_t>(t.two[1]) ||
          !allowed(allows, static_cast<uint32_t>(t.one)))
        continue;
      if (!knows(lexicon, read.substr(0, i) + t.one + read.substr(i + 2), capital)) continue;
      LineChar &first = chars[begin + i];
      const LineChar &second = chars[begin + i + 1];
      first.box = union_box(first.box, second.box);
      first.space_after = second.space_after;
      prefer(first, static_cast<uint32_t>(t.one), language);
      chars.erase(chars.begin() + static_cast<std::ptrdiff_t>(begin + i + 1));
      return true;
    }
  return false;
}

// Thin letters that a threshold loses or a neighbour swallows, and the
// apostrophe.
constexpr char kLostLetters[] = "iltf'";

// A thin letter lost from a word of four letters or more (wrte, detais,
// transmited, arent; shorter ones make too many words): where exactly one word
// the list knows comes of putting one back, it is put back, between its
// neighbours. Returns whether one was.
bool insert_lost_letter(std::vector<LineChar> &chars, size_t begin, const std::string &read, const Lexicon &lexicon,
                        bool capital, int32_t language, const AllowedLetter &allows) {
  if (read.size() < 4 || read.find_first_of("0123456789") != std::string::npos) return false;
  std::string known;
  size_t where = 0;
  char letter = 0;
  for (size_t i = 1; i < read.size(); ++i)
    for (const char *l = kLostLetters; *l != 0; ++l) {
      std::string word = read.substr(0, i) + *l + read.substr(i);
      if (word == known || !allowed(allows, static_cast<uint32_t>(*l)) || !knows(lexicon, word, capital)) continue;
      if (!known.empty()) return false;  // two words: no telling which
      known = std::move(word);
      where = i;
      letter = *l;
    }
  if (known.empty()) return false;
  const LineChar &before = chars[begin + where - 1], &after = chars[begin + where];
  LineChar lost;
  const int32_t left = before.box.x + before.box.width;
  lost.box = {left, before.box.y, std::max(1, after.box.x - left), before.box.height};
  lost.candidates.push_back({unicode_to_code(static_cast<uint32_t>(letter), language), static_cast<uint32_t>(letter),
                             std::min(before.candidates.front().score, after.candidates.front().score)});
  chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(begin + where), std::move(lost));
  return true;
}

// The last (or, `first`, the first) character of the word [begin, end), a
// letter, is a mark among its close candidates (a comma, semicolon, period
// or colon after the word; an opening parenthesis before it) where the word
// is not known and is without it.
void mark_read_as_letter(std::vector<LineChar> &chars, size_t begin, size_t end, bool first, const Lexicon &lexicon,
                         int32_t language) {
  LineChar &c = chars[first ? begin : end - 1];
  // A capital first is as likely a capital (CPUs is no (PUs).
  if (!is_letter_cp(c.best()) || (first && !is_lower_cp(c.best()))) return;
  std::string whole;
  bool small = false;
  for (size_t i = begin; i < end; ++i) {
    whole += folded(chars[i].best());
    small = small || (is_lower_cp(chars[i].best()) && chars[i].best() != 'l');
  }
  const std::string rest = first ? whole.substr(1) : whole.substr(0, whole.size() - 1);
  const bool capital = is_upper_cp(chars[first ? begin + 1 : begin].best());
  if (!small || knows_in_any_case(lexicon, whole) || !knows(lexicon, rest, capital)) return;
  for (const Candidate &k : c.candidates)
    if (k.cp != 0 && std::strchr(first ? "(" : ",;.:", static_cast<int>(k.cp)) != nullptr &&
        c.candidates.front().score - k.score <= kMaxLetterCost) {
      prefer(c, k.cp, language);
      return;
    }
}

// The characters [begin, end) of a word part, read letters (digits between
// letters, a misread letter, too) and apostrophes: the cheapest spelling the
// list knows is put first, or else two touching letters read as one are
// split, or two read for one letter joined, where that makes a word.
// Returns the count of characters added (negative: removed).
std::ptrdiff_t choose_spelling(std::vector<LineChar> &chars, size_t begin, size_t end, const Lexicon &lexicon,
                       int32_t language, const AllowedLetter &allows) {
  const size_t n = end - begin;
  // No listed word is longer; the search's copies grow with the square of n.
  if (n > kMaxWordLength) return 0;
  int letters = 0, small = 0;
  std::string read(n, '\0');
  std::vector<std::vector<Choice>> places(n);
  for (size_t i = 0; i < n; ++i) {
    const LineChar &c = chars[begin + i];
    const uint32_t cp = c.best();
    read[i] = folded(cp);
    if (cp == '\'') continue;
    places[i] = choices_of(c);
    // A digit with no letter among its candidates stays: no word.
    if (places[i].empty() || places[i].front().cp != cp) {
      if (!is_digit_cp(cp) || places[i].empty()) return 0;
      places[i].insert(places[i].begin(), Choice{read[i], cp, 0});
    }
    letters += is_letter_cp(cp);
    small += is_lower_cp(cp) && cp != 'l';
  }
  // Capitals alone (l, a look-alike of I, aside): an acronym (UID, GNU)
  // the list need not know.
  if (letters < 2 || small == 0) return 0;
  const bool capital = is_upper_cp(chars[begin].best());
  if (knows_in_any_case(lexicon, read)) {
    if (knows(lexicon, read, capital)) small_look_alikes(chars, begin, end, language, allows);
    return 0;
  }
  // A word stays mostly as read: a third of its letters may change (one
  // of a short word), more make another word of a misread one.
  const int most_changes = std::max(1, (letters + 1) / 3);
  // A digit stands for a letter only between letters (c0py, not x86 or 2nd).
  for (size_t i = 0; i < n; ++i)
    if (is_digit_cp(static_cast<unsigned char>(read[i])) &&
        (i == 0 || i + 1 == n || !is_lower(read[i - 1]) || !is_lower(read[i + 1])))
      return 0;

  // Spellings cheapest first: each one is reached from one other by moving
  // one place, at or after the last place moved, to its next choice.
  struct Spelling {
    int32_t cost;
    size_t last;
    std::vector<uint8_t> pick;
    bool operator>(const Spelling &o) const { return cost > o.cost; }
  };
  std::priority_queue<Spelling, std::vector<Spelling>, std::greater<>> queue;
  queue.push({0, 0, std::vector<uint8_t>(n, 0)});
  std::string spelling(n, '\0');
  std::optional<Spelling> found;
  for (int tried = 0; !queue.empty() && tried < kMaxSpellings;) {
    Spelling s = queue.top();
    queue.pop();
    if (s.cost > kMaxWordCost) break;
    bool digit = false;
    for (size_t i = 0; i < n; ++i) {
      spelling[i] = places[i].empty() ? read[i] : places[i][s.pick[i]].letter;
      digit = digit || (spelling[i] >= '0' && spelling[i] <= '9');
    }
    if (s.cost > 0 || spelling != read) {
      ++tried;
      if (!digit && knows(lexicon, spelling, capital)) {
        found = std::move(s);
        break;
      }
    }
    const int changes = static_cast<int>(n - static_cast<size_t>(std::count(s.pick.begin(), s.pick.end(), 0)));
    for (size_t i = s.last; i < n; ++i) {
      if (places[i].size() <= size_t{s.pick[i]} + 1u || (s.pick[i] == 0 && changes == most_changes)) continue;
      Spelling next = s;
      next.cost += places[i][s.pick[i] + 1u].cost - places[i][s.pick[i]].cost;
      ++next.pick[i];
      next.last = i;
      queue.push(std::move(next));
    }
  }
  // A split has no score to tell it: it stands where no spelling the
  // scores allow does, or only at a cost.
  if (!found || found->cost > kMaxCostBeforeSplit) {
    if (const size_t split = split_touching(chars, begin, read, lexicon, capital, language, allows))
      return static_cast<std::ptrdiff_t>(split);
    if (join_broken(chars, begin, read, lexicon, capital, language, allows)) return -1;
    if (!found) return insert_lost_letter(chars, begin, read, lexicon, capital, language, allows) ? 1 : 0;
  }
  // Letters after the first take the small form (I read for l in a word of
  // small letters is an l).
  for (size_t i = 0; i < n; ++i)
    if (!places[i].empty() && found->pick[i] != 0) {
      const Choice &ch = places[i][found->pick[i]];
      const bool small = i > 0 && allowed(allows, static_cast<uint32_t>(ch.letter));
      prefer(chars[begin + i], small ? static_cast<uint32_t>(ch.letter) : ch.cp, language);
    }
  small_look_alikes(chars, begin, end, language, allows);
  return 0;
}

// Marks that end a word (a sentence, a clause, a quotation, a parenthesis)
// and that may start one.
bool closing_mark(uint32_t cp) { return cp != 0 && std::strchr(".,;:!?)]}\"'", static_cast<int>(cp)) != nullptr; }
bool opening_mark(uint32_t cp) { return cp != 0 && std::strchr("([{\"'`", static_cast<int>(cp)) != nullptr; }

// The word [begin, end) of a line (no space inside), its marks aside.
// Returns the count of characters added (negative: removed).
std::ptrdiff_t choose_in_word(std::vector<LineChar> &chars, size_t begin, size_t end, const Lexicon &lexicon,
                      int32_t language, const AllowedLetter &allows) {
  for (size_t i = begin; i < end; ++i)
    if (chars[i].candidates.empty() || code_mark(chars[i].best())) return 0;
  // An option (-f, --foo) or a file name (.profile) is no word.
  if (chars[begin].best() == '-' || chars[begin].best() == '.') return 0;
  while (begin < end && opening_mark(chars[begin].best())) ++begin;
  while (end > begin && closing_mark(chars[end - 1].best())) --end;
  // A manual page's section after a name (write(2)): the name is the word.
  if (end - begin >= 3 && is_digit_cp(chars[end - 1].best()) && chars[end - 2].best() == '(') end -= 2;
  bool lower_before = false;
  for (size_t i = begin; i < end; ++i) {
    const uint32_t cp = chars[i].best();
    // Dots and colons inside: a file or host name, an abbreviation, a time.
    if (cp == '.' || cp == ':' || cp == ',') return 0;
    // A capital after a small letter: a name written CamelCase (capitals
    // shaped as small letters, and l, aside).
    if (is_upper_cp(cp) && !look_alike_capital(cp) && lower_before) return 0;
    lower_before = lower_before || (is_lower_cp(cp) && cp != 'l');
  }
  std::ptrdiff_t added = 0;
  for (size_t part = begin; part < end;) {
    size_t stop = part;
    while (stop < end && chars[stop].best() != '-') ++stop;
    if (stop > part) {
      const std::ptrdiff_t more = choose_spelling(chars, part, stop, lexicon, language, allows);
      stop = static_cast<size_t>(static_cast<std::ptrdiff_t>(stop) + more);
      end = static_cast<size_t>(static_cast<std::ptrdiff_t>(end) + more);
      added += more;
    }
    part = stop + 1;
  }
  // Where no spelling made a word: a comma or a period after it read as a
  // letter (utilityj, wayi), or a parenthesis before it ((see read tsee).
  if (end - begin >= 3) {
    mark_read_as_letter(chars, begin, end, false, lexicon, language);
    mark_read_as_letter(chars, begin, end, true, lexicon, language);
  }
  return added;
}

}  // namespace

// A file mapped read only; unmapped when the last list that holds it goes.
struct Lexicon::Mapping {
  const char *data = nullptr;
  size_t size = 0;
  Mapping(const char *d, size_t n) : data(d), size(n) {}
  Mapping(const Mapping &) = delete;
  Mapping &operator=(const Mapping &) = delete;
  ~Mapping() { munmap(const_cast<char *>(data), size); }
};

Lexicon Lexicon::load(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error(path + ": cannot open the word list: " + std::strerror(errno));
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const size_t size = regular ? static_cast<size_t>(st.st_size) : 0;
  void *data = regular && size > 0 && size <= kMaxListBytes ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0)
                                                            : MAP_FAILED;
  const int mmap_errno = errno;
  close(fd);
  if (!regular) throw Error(path + ": not a word list (not a file)");
  if (size > kMaxListBytes)
    throw Error(path + ": not a word list (larger than " + std::to_string(kMaxListBytes >> 20) + " MB)");
  const std::string header = std::string(kWordListHeader) + "\n";
  if (size < header.size()) throw Error(path + ": not a word list (no \"" + std::string(kWordListHeader) + "\" line)");
  if (data == MAP_FAILED) throw Error(path + ": cannot read the word list: " + std::strerror(mmap_errno));
  Lexicon lex;
  lex.file_ = std::make_shared<const Mapping>(static_cast<const char *>(data), size);
  const std::string_view text(lex.file_->data, size);
  if (!text.starts_with(header))
    throw Error(path + ": not a word list (no \"" + std::string(kWordListHeader) + "\" line)");
  if (text.back() != '\n') throw Error(path + ": the word list is cut short");
  lex.words_ = text.substr(header.size());
  return lex;
}

size_t Lexicon::add_words(std::istream &in) {
  size_t taken = 0;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    const size_t lead = line.find_first_not_of(" \t");
    if (lead == std::string::npos) continue;
    std::string word = line.substr(lead);
    if (!word_chars(word)) continue;
    extra_.push_back(std::move(word));
    ++taken;
  }
  std::sort(extra_.begin(), extra_.end());
  extra_.erase(std::unique(extra_.begin(), extra_.end()), extra_.end());
  return taken;
}

size_t Lexicon::add_words_file(const std::string &path) {
  std::istringstream in(read_file(path));
  return add_words(in);
}

bool Lexicon::contains(std::string_view word) const {
  // Binary search over the lines of the list: the middle byte's line is
  // compared (every line ends with a newline, so each search finds one).
  size_t lo = 0, hi = words_.size();
  while (lo < hi) {
    size_t start = lo + (hi - lo) / 2;
    while (start > lo && words_[start - 1] != '\n') --start;
    const size_t stop = words_.find('\n', start);
    const int order = words_.substr(start, stop - start).compare(word);
    if (order == 0) return true;
    if (order < 0) lo = stop + 1;
    else hi = start;
  }
  return std::binary_search(extra_.begin(), extra_.end(), word,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

void choose_known_words(std::vector<LineChar> &chars, const Lexicon &lexicon, int32_t language,
                        const AllowedLetter &allows) {
  if (lexicon.empty()) return;
  for (size_t begin = 0; begin < chars.size();) {
    size_t end = begin;
    while (end < chars.size() && !chars[end].space_after) ++end;
    end = std::min(end + 1, chars.size());
    begin = static_cast<size_t>(static_cast<std::ptrdiff_t>(end) + choose_in_word(chars, begin, end, lexicon, language, allows));
  }
}

void choose_known_words(ReadLine &line, const Lexicon &lexicon, int32_t language, const AllowedLetter &allows,
                        int32_t reject_below) {
  if (lexicon.empty()) return;
  std::vector<LineChar> chars, word;
  for (const ReadWord &w : line.words) {
    word.clear();
    bool rejected = false;
    for (const ReadChar &c : w.chars) {
      word.push_back({c.box, c.candidates, false});
      rejected = rejected || c.rejected;
    }
    if (word.empty()) continue;
    word.back().space_after = true;
    if (!rejected) choose_known_words(word, lexicon, language, allows);
    std::move(word.begin(), word.end(), std::back_inserter(chars));
  }
  line = assemble_line(chars, 0, 0, reject_below);
}

}  // namespace reading
