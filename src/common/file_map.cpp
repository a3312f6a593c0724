#include "common/file_map.h"

#include <atomic>

#if defined(__unix__)
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tw {
namespace {
std::atomic<bool> mapping_enabled{false};
}  // namespace

void file_map_enable(bool enabled) noexcept { mapping_enabled.store(enabled); }
bool file_map_enabled() noexcept { return mapping_enabled.load(); }

FileMap &FileMap::operator=(FileMap &&other) noexcept {
  if (this != &other) {
    reset();
    start_ = std::exchange(other.start_, nullptr);
    length_ = std::exchange(other.length_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool FileMap::map(int fd, uint64_t offset, size_t size) noexcept {
  reset();
#if defined(__unix__)
  if (size == 0 || !mapping_enabled.load(std::memory_order_relaxed)) return false;
  // Bytes past the end of a file cannot be read through a mapping (they
  // fault), so the file must hold the whole range now.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      offset > static_cast<uint64_t>(st.st_size) ||
      size > static_cast<uint64_t>(st.st_size) - offset)
    return false;
  const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return false;
  const uint64_t page = static_cast<uint64_t>(page_size);
  const uint64_t lead = offset % page;
  if (size > SIZE_MAX - lead) return false;
  const size_t length = static_cast<size_t>(lead) + size;
  // Not populated up front: pages come in as they are read (the kernel
  // maps several cached pages a fault), and those never read cost nothing.
  void *start = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd,
                     static_cast<off_t>(offset - lead));
  if (start == MAP_FAILED) return false;
  start_ = start;
  length_ = length;
  data_ = static_cast<const uint8_t *>(start) + lead;
  size_ = size;
  return true;
#else
  (void)fd;
  (void)offset;
  (void)size;
  return false;
#endif
}

void FileMap::reset() noexcept {
#if defined(__unix__)
  if (start_ != nullptr) munmap(start_, length_);
#endif
  start_ = nullptr;
  length_ = 0;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace tw
