// Replacing a file without ever destroying the old one: the new contents go
// to a fresh temporary file in the same folder, which is flushed to disk and
// renamed over the target only when every byte was written. Until then (and
// after any failure) the target stays exactly as it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/owner.h"

namespace tw {

class SafeFile {
 public:
  SafeFile() noexcept = default;
  // Closes and removes the temporary file unless commit() succeeded.
  ~SafeFile();
  SafeFile(const SafeFile &) = delete;
  SafeFile &operator=(const SafeFile &) = delete;

  // Creates the temporary file beside `target` (exclusively, mode 0644 less
  // the umask). False when no name can be had or the file cannot be created.
  bool open(const char *target) noexcept;

  // Appends n bytes. Writes are buffered; false once any write has failed.
  bool write(const void *data, size_t n) noexcept;
  // Hands the buffered bytes to the file; false on a short write.
  bool flush() noexcept;

  // Flushes, syncs and closes the temporary file and renames it over the
  // target. False (the target untouched) when any step fails.
  bool commit() noexcept;

  // The temporary file's path while one is open; for tests only.
  const char *temp_path() const noexcept { return temp_.empty() ? nullptr : temp_.data(); }
  // Bytes handed to write() so far.
  uint64_t position() const noexcept { return position_; }

 private:
  bool write_out(const uint8_t *data, size_t n) noexcept;
  void discard() noexcept;

  int fd_ = -1;
  bool failed_ = false;
  bool committed_ = false;
  uint64_t position_ = 0;   // bytes accepted by write()
  uint64_t written_ = 0;    // bytes that reached the file
  Array<char> target_;      // copy of the target path
  Array<char> temp_;        // the temporary file's path
  size_t used_ = 0;         // bytes waiting in buf_
  uint8_t buf_[8192];
};

// Test hook: from now on, every write of a SafeFile that would put the byte
// at file position `position` (counted from 0) into the file stops short
// before it and fails. A negative position turns the hook off.
void safe_file_fail_at(int64_t position) noexcept;

}  // namespace tw
