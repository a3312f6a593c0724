#include "common/safe_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tw {
namespace {

std::atomic<int64_t> fail_position{-1};
std::atomic<uint32_t> name_counter{0};

// Bytes of a write of n bytes starting at file position `at` that the test
// hook lets through.
size_t allowed_by_hook(uint64_t at, size_t n) noexcept {
  int64_t limit = fail_position.load(std::memory_order_relaxed);
  if (limit < 0) return n;
  uint64_t stop = static_cast<uint64_t>(limit);
  if (stop >= at + n) return n;
  return stop <= at ? 0 : static_cast<size_t>(stop - at);
}

// Syncs the folder that holds `path`, so that the rename itself is durable.
// Best effort: some file systems refuse to sync a folder.
void sync_folder(const char *path, char *scratch, size_t scratch_size) noexcept {
  const char *slash = std::strrchr(path, '/');
  const char *folder = ".";
  if (slash != nullptr) {
    size_t len = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (len >= scratch_size) return;
    std::memcpy(scratch, path, len);
    scratch[len] = '\0';
    folder = scratch;
  }
  int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  (void)::close(fd);
}

}  // namespace

void safe_file_fail_at(int64_t position) noexcept {
  fail_position.store(position < 0 ? -1 : position, std::memory_order_relaxed);
}

SafeFile::~SafeFile() { discard(); }

void SafeFile::discard() noexcept {
  if (fd_ >= 0) {
    (void)::close(fd_);
    fd_ = -1;
  }
  if (!committed_ && !temp_.empty()) (void)::unlink(temp_.data());
  temp_.reset();
}

bool SafeFile::open(const char *target) noexcept {
  discard();
  failed_ = false;
  committed_ = false;
  position_ = written_ = 0;
  used_ = 0;
  if (target == nullptr || target[0] == '\0') return false;
  const size_t len = std::strlen(target);
  // target + ".tmp-" + pid + "-" + counter, each number at most 10 digits.
  const size_t room = len + 32;
  if (len > SIZE_MAX - 32 || !target_.allocate(len + 1) || !temp_.allocate(room)) {
    temp_.reset();
    return false;
  }
  std::memcpy(target_.data(), target, len + 1);
  const unsigned pid = static_cast<unsigned>(::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned n = name_counter.fetch_add(1, std::memory_order_relaxed);
    std::snprintf(temp_.data(), room, "%s.tmp-%u-%u", target, pid, n);
    fd_ = ::open(temp_.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ >= 0) return true;
    if (errno != EEXIST) break;
  }
  temp_.reset();
  return false;
}

bool SafeFile::write_out(const uint8_t *data, size_t n) noexcept {
  size_t allowed = allowed_by_hook(written_, n);
  while (allowed > 0) {
    ssize_t put = ::write(fd_, data, allowed);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    allowed -= static_cast<size_t>(put);
    n -= static_cast<size_t>(put);
    written_ += static_cast<uint64_t>(put);
  }
  return n == 0;
}

bool SafeFile::flush() noexcept {
  if (failed_ || fd_ < 0) return false;
  if (used_ > 0) {
    bool ok = write_out(buf_, used_);
    used_ = 0;
    if (!ok) failed_ = true;
  }
  return !failed_;
}

bool SafeFile::write(const void *data, size_t n) noexcept {
  if (failed_ || fd_ < 0) return false;
  const uint8_t *p = static_cast<const uint8_t *>(data);
  position_ += n;
  while (n > 0) {
    if (used_ == sizeof buf_ && !flush()) return false;
    size_t take = sizeof buf_ - used_;
    if (take > n) take = n;
    std::memcpy(buf_ + used_, p, take);
    used_ += take;
    p += take;
    n -= take;
  }
  return true;
}

bool SafeFile::commit() noexcept {
  if (!flush()) return false;
  bool ok = ::fsync(fd_) == 0;
  ok = (::close(fd_) == 0) && ok;
  fd_ = -1;
  if (!ok || ::rename(temp_.data(), target_.data()) != 0) {
    failed_ = true;
    return false;
  }
  committed_ = true;
  // The temporary name's buffer serves as scratch for the folder name.
  sync_folder(target_.data(), temp_.data(), temp_.size());
  temp_.reset();
  return true;
}

}  // namespace tw
