// Read-only views of dictionary files, and a byte block that is either heap
// memory or such a view.
//
// A large dictionary array mapped from the file costs neither the copy of a
// read nor the zeroing of fresh pages, and a process that reads one line
// touches only the pages it uses. Like a loaded program, a mapping sees the
// file as it is on disk: a dictionary must be replaced by renaming a new file
// over it (as the project's writers do), not rewritten in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/owner.h"

namespace tw {

// A private, read-only mapping of part of an open file; unmapped when it
// goes.
class FileMap {
 public:
  FileMap() noexcept = default;
  ~FileMap() { reset(); }
  FileMap(const FileMap &) = delete;
  FileMap &operator=(const FileMap &) = delete;
  FileMap(FileMap &&other) noexcept { *this = std::move(other); }
  FileMap &operator=(FileMap &&other) noexcept;

  // Maps `size` bytes (at least 1) of the file `fd` from byte `offset`.
  // False, and empty, when the file is shorter or the system refuses.
  bool map(int fd, uint64_t offset, size_t size) noexcept;
  void reset() noexcept;

  const uint8_t *data() const noexcept { return data_; }
  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return data_ == nullptr; }

 private:
  void *start_ = nullptr;  // page-aligned start of the mapping
  size_t length_ = 0;      // of the whole mapping
  const uint8_t *data_ = nullptr;
  size_t size_ = 0;
};

// Whether loaders may map files (process-wide; thread-safe). Off unless a
// program turns it on: a mapped dictionary that is truncated in place while
// loaded faults when read, so a host keeps the copying loader unless it knows
// its files are replaced by rename. The command line, which loads for one
// short run, turns it on.
void file_map_enable(bool enabled) noexcept;
bool file_map_enabled() noexcept;

// A byte block owned either as heap memory (allocate) or as a file mapping
// (adopt). Only a heap block may be written.
class ByteBlock {
 public:
  bool allocate(size_t bytes) noexcept {
    map_.reset();
    return heap_.allocate(bytes);
  }
  void adopt(FileMap &&map) noexcept {
    heap_.reset();
    map_ = std::move(map);
  }
  void reset() noexcept {
    heap_.reset();
    map_.reset();
  }

  bool mapped() const noexcept { return !map_.empty(); }
  // The bytes of a heap block, to fill (nullptr for a mapped one).
  uint8_t *writable() noexcept { return heap_.data(); }
  const uint8_t *data() const noexcept { return mapped() ? map_.data() : heap_.data(); }
  size_t size() const noexcept { return mapped() ? map_.size() : heap_.size(); }
  bool empty() const noexcept { return heap_.empty() && map_.empty(); }
  uint8_t operator[](size_t i) const noexcept { return data()[i]; }

 private:
  Array<uint8_t> heap_;
  FileMap map_;
};

}  // namespace tw
