/*
 * Turns a list of look-alike characters into a table that gives each class index a representative
 * index, so two classes count as interchangeable when their entries are equal.
 */
#include "ambiguity_groups.h"

#include <fstream>
#include <map>
#include <numeric>
#include <sstream>

#include "codeset.h"

namespace builder {

bool read_groups(const std::string &path, const std::vector<uint32_t> &codepoints, std::vector<int> &equiv,
                 std::string &error) {
  const int n = static_cast<int>(codepoints.size());
  equiv.resize(n);
  std::iota(equiv.begin(), equiv.end(), 0);
  if (path.empty()) return true;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open the ambiguity groups";
    return false;
  }
  std::map<uint32_t, int> index;
  for (int i = 0; i < n; ++i) index[codepoints[i]] = i;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string w;
    int first = -1;
    while (words >> w) {
      size_t pos = 0;
      uint32_t cp;
      if (!decode_utf8(w, pos, cp) || pos != w.size()) {
        error = path + ": \"" + w + "\" is not one character";
        return false;
      }
      auto it = index.find(cp);
      if (it == index.end()) continue;
      if (first < 0) first = it->second;
      // The group of the first class is copied, not its index, so a later line that starts with a
      // grouped character extends that group: after "a b", the line "b c" gives c the entry of a.
      equiv[it->second] = equiv[first];
    }
  }
  return true;
}

}  // namespace builder
