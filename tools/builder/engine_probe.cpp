#include "engine_probe.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace builder {
namespace {

orec_rect_t whole(const Glyph &g) { return orec_rect_t{0, 0, g.width, g.height}; }

// A fresh private folder below the system's temporary folder.
bool make_temp_folder(std::string &folder, std::string &error) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "tarnwick-train-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    error = "cannot make a temporary folder in " + base.string() + ": " + std::strerror(errno);
    return false;
  }
  folder = name.data();
  return true;
}

}  // namespace

EngineProbe::~EngineProbe() { close(); }

void EngineProbe::close() {
  for (orec_t *r : recs_) orec_delete(r);
  recs_.clear();
  if (base_ != nullptr) odic_base_delete(base_);
  base_ = nullptr;
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  folder_.clear();
  path_.clear();
}

bool EngineProbe::open(const dicwriter::Gen6Base &dic, int workers, std::string &error) {
  close();
  if (!make_temp_folder(folder_, error)) return false;
  path_ = folder_ + "/candidate.dic";
  if (!dicwriter::write_file(path_, dicwriter::write_gen6(dic))) {
    error = path_ + ": cannot write the candidate dictionary";
    close();
    return false;
  }
  base_ = odic_base_new(path_.c_str());
  if (base_ == nullptr) {
    error = "the engine does not load the candidate dictionary";
    close();
    return false;
  }
  for (int k = 0; k < std::max(workers, 1); ++k) {
    orec_t *r = orec_new(base_, nullptr);
    if (r == nullptr) {
      error = "cannot make a recognizer for the candidate dictionary";
      close();
      return false;
    }
    recs_.push_back(r);
  }
  return true;
}

int32_t EngineProbe::recognize(int worker, const Glyph &g, uint16_t *codes, int32_t count) const {
  std::vector<uint16_t> scores(static_cast<size_t>(std::max(count, 8)));
  std::vector<uint16_t> all(scores.size());
  const orec_image_t im = g.image();
  const orec_rect_t r = whole(g);
  const int32_t status = orec_recognition(recognizer(worker), &im, &r, all.data(), scores.data(), count);
  std::memcpy(codes, all.data(), sizeof(uint16_t) * static_cast<size_t>(count));
  return status;
}

int32_t EngineProbe::preselect(int worker, const Glyph &g) const {
  const orec_image_t im = g.image();
  const orec_rect_t r = whole(g);
  return orec_preselection_only(recognizer(worker), &im, &r);
}

std::vector<orec_survivor> EngineProbe::survivors(int worker) const {
  const orec_t *rec = recognizer(worker);
  std::vector<orec_survivor> out(static_cast<size_t>(orec_survivor_count(rec)));
  out.resize(static_cast<size_t>(orec_survivors(rec, out.data(), static_cast<int32_t>(out.size()))));
  return out;
}

}  // namespace builder
