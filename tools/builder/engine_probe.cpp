/*
 * Turns a dictionary into bytes, loads them into the engine and runs glyphs through one recognizer
 * per worker. open() has to succeed first; after that, survivors() reads the candidate list that
 * the same worker's last recognize() or preselect() left behind.
 */
#include "engine_probe.h"

#include <algorithm>
#include <cstring>

namespace builder {
namespace {

orec_rect_t whole(const Glyph &g) { return orec_rect_t{0, 0, g.width, g.height}; }

}  // namespace

EngineProbe::~EngineProbe() { close(); }

// Recognizers go before the base they were made over. Emptying the list and the pointer lets
// open() and the destructor call this repeatedly.
void EngineProbe::close() {
  for (orec_t *r : recs_) orec_delete(r);
  recs_.clear();
  if (base_ != nullptr) odic_base_delete(base_);
  base_ = nullptr;
}

bool EngineProbe::open(const dicwriter::Gen6Base &dic, int workers, std::string &error) {
  close();
  const dicwriter::Bytes bytes = dicwriter::write_gen6(dic);
  base_ = orec_base_from_bytes(bytes.data(), bytes.size());
  if (base_ == nullptr) {
    error = "the engine does not load the candidate dictionary";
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
  // At least 8 slots even for a smaller count; only `count` codes are copied out, and those the
  // engine leaves unwritten stay 0.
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
  // The second call's return value trims the list to the entries really filled.
  out.resize(static_cast<size_t>(orec_survivors(rec, out.data(), static_cast<int32_t>(out.size()))));
  return out;
}

}  // namespace builder
