#include "bigram_table.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

#include "codeset.h"

namespace builder {
namespace {

// Bigram weights are scaled into 1..kBigramMax.
constexpr double kBigramMax = 2000.0;

}  // namespace

bool build_bigrams(const std::string &path, const std::string &tag, const std::vector<uint16_t> &codes,
                   dicwriter::Bigram &out, std::string &error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open word list";
    return false;
  }
  // Every class of a code: a character split into sub-classes has several.
  std::map<uint16_t, std::vector<uint16_t>> classes_of;
  for (size_t i = 0; i < codes.size(); ++i) classes_of[codes[i]].push_back(static_cast<uint16_t>(i));
  std::map<std::pair<uint16_t, uint16_t>, uint64_t> counts;  // by pair of codes
  std::string line;
  while (std::getline(in, line)) {
    int prev = -1;
    size_t pos = 0;
    while (pos < line.size()) {
      uint32_t cp;
      if (!decode_utf8(line, pos, cp)) {
        ++pos;
        prev = -1;
        continue;
      }
      if (cp == ' ' || cp == '\t' || cp == '\r' || cp == '\n') {
        prev = -1;
        continue;
      }
      uint16_t code = unicode_to_code(tag, cp);
      int cur = cp == 0 || !classes_of.count(code) ? -1 : code;
      if (prev >= 0 && cur >= 0) ++counts[{static_cast<uint16_t>(prev), static_cast<uint16_t>(cur)}];
      prev = cur;
    }
  }
  uint64_t top = 0;
  for (const auto &kv : counts) top = std::max(top, kv.second);
  size_t n = codes.size();
  out.offsets.assign(n, 0);
  out.counts.assign(n, 0);
  out.pairs.clear();
  // Each class's list holds every class of each following code. The engine
  // finds some class of a code by binary search; since all classes of one
  // code carry the same list and every list names all classes of a code,
  // any of them gives the same weights. The map is ordered by (first code,
  // following code), and the codes ascend with the class indices, so each
  // list is sorted by the following class's index.
  std::vector<std::vector<std::pair<uint16_t, uint16_t>>> lists(n);
  for (const auto &kv : counts) {
    double w = kBigramMax * std::log1p(static_cast<double>(kv.second)) / std::log1p(static_cast<double>(top));
    uint16_t wi = static_cast<uint16_t>(std::clamp(std::lround(w), 1L, static_cast<long>(kBigramMax)));
    for (uint16_t a : classes_of[kv.first.first])
      for (uint16_t b : classes_of[kv.first.second])
        if (lists[a].size() < 0xFFFF) lists[a].emplace_back(b, wi);
  }
  for (size_t c = 0; c < n; ++c) {
    out.offsets[c] = static_cast<uint32_t>(out.pairs.size());
    out.counts[c] = static_cast<uint16_t>(lists[c].size());
    out.pairs.insert(out.pairs.end(), lists[c].begin(), lists[c].end());
  }
  return true;
}

}  // namespace builder
