// The set folders of the reading evaluation, for the benchmarks that
// register one benchmark per set.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace bench_sets {

// The names of the entries of `root` whose name holds `marker` (such as
// "-line-" or "-page-"), sorted; none when root is null or cannot be read.
inline std::vector<std::string> set_folders(const char *root, std::string_view marker) {
  std::vector<std::string> sets;
  if (root == nullptr) return sets;
  std::error_code error;
  for (std::filesystem::directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name.find(marker) != std::string::npos) sets.push_back(std::move(name));
  }
  std::sort(sets.begin(), sets.end());
  return sets;
}

}  // namespace bench_sets
