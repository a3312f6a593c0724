/*
 * Turns roff pages into plain text for counting. man_page_text collects and sorts the files, reads
 * each one whole, directly or through a gzip pipe, and passes it to roff_to_text. There each
 * control line is dropped or cut down to its arguments, and what is left goes through
 * strip_escapes. No state passes from one line to the next.
 */
#include "bigram_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace fs = std::filesystem;

namespace builder {
namespace {

// Macros whose arguments are text on the page.
const std::set<std::string> kTextMacros = {"SH", "SS", "B", "I", "BR", "RB", "IR", "RI", "BI", "IB",
                                           "SM", "SB", "IP", "TQ", "UR", "MT", "Nm", "Nd", "Sh", "Ss"};

// Skips an escape argument at s[i]: "(xx", "[...]" or one character.
size_t skip_name(const std::string &s, size_t i) {
  if (i >= s.size()) return i;
  // The result is the index after the name, capped at the end of the line: "(co" at index 1 gives
  // 4, and a "[" that is never closed takes the rest of the line.
  if (s[i] == '(') return std::min(s.size(), i + 3);
  if (s[i] == '[') {
    size_t e = s.find(']', i);
    return e == std::string::npos ? s.size() : e + 1;
  }
  return i + 1;
}

// Removes the inline escapes of one line.
std::string strip_escapes(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '\\') {
      out += s[i++];
      continue;
    }
    if (i + 1 >= s.size()) break;  // a line continuation
    char c = s[i + 1];
    size_t j = i + 2;
    switch (c) {
    case '"': case '#': return out;  // comment to the end of the line
    case 'f': case 'F': case 'n': case '*': case 'g': case 'k': case 'm': case 'M': case 'Y': case 'V':
      // The sign in "\n+(xx" stands before the register name. Without this step skip_name would
      // take the sign as the whole name and leave "(xx" in the text.
      if (c == 'n' && j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
      i = skip_name(s, j);
      break;
    case '(': case '[':
      i = skip_name(s, i + 1);
      out += ' ';  // a special character stands between the letters around it
      break;
    case 's':
      // In "\s-1NAME" the sign and the digit are passed over, which leaves "NAME".
      if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
      if (j < s.size() && (s[j] == '(' || s[j] == '[')) j = skip_name(s, j);
      else
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      i = j;
      break;
    case 'h': case 'v': case 'w': case 'o': case 'l': case 'L': case 'x': case 'b': case 'D': case 'N':
    case 'X': case 'Z': case 'A': case 'C': case 'R': {
      // A delimited argument: \h'...'.
      if (j < s.size()) {
        // Whatever character follows the letter is the delimiter, so the search for its partner
        // starts one further on. In "\h'2n'x" the quotes are at 2 and 5, and reading resumes at 6,
        // the "x".
        char d = s[j];
        size_t e = s.find(d, j + 1);
        i = e == std::string::npos ? s.size() : e + 1;
      } else {
        i = j;
      }
      out += ' ';
      break;
    }
    case '&': case '|': case '^': case 'c': case ',': case '/': case ')': case '%': case 'd': case 'u':
    case 'p': case 'a': case 'r': case 't': case 'z': case '{': case '}':
      // Nothing is written, so the letters on both sides become neighbours: "a\&b" gives "ab".
      i = j;
      break;
    case 'e': case '\\':
      out += '\\';
      i = j;
      break;
    case ' ': case '0': case '~':
      out += ' ';
      i = j;
      break;
    default:
      out += c;  // \- \. \' and the like stand for the character itself
      i = j;
      break;
    }
  }
  return out;
}

// The words of a macro line: its arguments without the quotes.
std::string macro_arguments(const std::string &line, size_t from) {
  std::string out;
  bool quoted = false;
  for (size_t i = from; i < line.size(); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
      continue;
    }
    if (line[i] == ' ' && !quoted && !out.empty() && out.back() == ' ') continue;
    out += line[i];
  }
  return out;
}

}  // namespace

std::string roff_to_text(const std::string &roff) {
  std::string out;
  size_t pos = 0;
  while (pos < roff.size()) {
    size_t end = roff.find('\n', pos);
    if (end == std::string::npos) end = roff.size();
    std::string line = roff.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
      size_t a = line.find_first_not_of(" \t", 1);
      if (a == std::string::npos) continue;
      size_t b = line.find_first_of(" \t", a);
      std::string name = line.substr(a, b == std::string::npos ? std::string::npos : b - a);
      // ".SH NAME" has its blank at index 3 and yields "NAME". A macro without arguments has no
      // text to give, and a comment line is dropped because its name is not in the set.
      if (!kTextMacros.count(name) || b == std::string::npos) continue;
      line = macro_arguments(line, b + 1);
    }
    out += strip_escapes(line);
    out += '\n';
  }
  return out;
}

bool man_page_text(const std::vector<std::string> &folders, std::string &text, std::string &error) {
  std::vector<fs::path> files;
  for (const std::string &folder : folders) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec), end;
    if (ec) {
      error = folder + ": cannot read the folder";
      return false;
    }
    for (; it != end; it.increment(ec)) {
      if (ec) {
        error = folder + ": cannot read the folder";
        return false;
      }
      // is_regular_file follows links, so linked files need the second test to be left out.
      if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  text.clear();
  for (const fs::path &f : files) {
    std::string raw, name = f.string();
    if (f.extension() == ".gz") {
      // The name is placed between single quotes in a shell command, where a quote of its own
      // would end the string early.
      if (name.find('\'') != std::string::npos) {
        error = name + ": unusable file name";
        return false;
      }
      FILE *p = popen(("gzip -dc -- '" + name + "'").c_str(), "r");
      if (!p) {
        error = name + ": cannot run gzip";
        return false;
      }
      char buf[65536];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) raw.append(buf, n);
      // The exit status of gzip is known only after its output has been read, so a damaged file is
      // reported here, before any of it reaches the text.
      if (pclose(p) != 0) {
        error = name + ": cannot unpack";
        return false;
      }
    } else {
      std::ifstream in(f, std::ios::binary);
      if (!in) {
        error = name + ": cannot open file";
        return false;
      }
      raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    text += roff_to_text(raw);
  }
  return true;
}

}  // namespace builder
