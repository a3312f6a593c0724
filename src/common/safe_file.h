// Replacing a file without ever destroying or weakening what its path names.
//
// Symbolic links are followed to the file they name (a dangling link gets
// the file it points to). A target that exists must be a regular file with a
// single name that this process may write: folders, devices, FIFOs, sockets,
// read-only files (for root too) and files with several hard links are
// refused, since replacing them would lose the node or split the links.
// The new contents go to an unnamed file in the target's folder (O_TMPFILE)
// or, where the file system lacks those, to a short hidden name; the file is
// flushed to disk, given the old file's mode (and owner and group where the
// process may set them) and renamed over the target only when every byte was
// written. Until then, and after any failure or crash, the target stays
// exactly as it was. Hidden names left by a crashed process are removed by
// the next save into the same folder.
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

  // Checks the target and creates the temporary file beside the file it
  // names. False (see failure()) when the target is refused, memory or a
  // name cannot be had, or the file cannot be created.
  bool open(const char *target) noexcept;

  // Appends n bytes. Writes are buffered; false once any write has failed.
  bool write(const void *data, size_t n) noexcept;
  // Hands the buffered bytes to the file; false on a short write.
  bool flush() noexcept;

  // Flushes, syncs and closes the temporary file and renames it over the
  // target. False (the target untouched) when any step fails.
  bool commit() noexcept;

  // Why the last open() or commit() failed, one short phrase to follow the
  // path ("is a folder"); nullptr after success.
  const char *failure() const noexcept { return failure_; }

  // A path that reads the temporary file while one is open (for the
  // unnamed kind, its /proc/self/fd link); for tests only.
  const char *temp_path() const noexcept {
    if (fd_ >= 0 && unnamed_) return proc_;
    return temp_.empty() || fd_ < 0 ? nullptr : temp_.data();
  }
  // True while the temporary file has no name in the folder.
  bool unnamed() const noexcept { return unnamed_; }
  // Bytes handed to write() so far.
  uint64_t position() const noexcept { return position_; }

 private:
  bool write_out(const uint8_t *data, size_t n) noexcept;
  bool create_temp() noexcept;
  bool publish() noexcept;
  void discard() noexcept;
  bool fail(const char *why) noexcept;

  int fd_ = -1;
  bool failed_ = false;
  bool committed_ = false;
  bool unnamed_ = false;
  bool existed_ = false;    // the target was there: keep its mode and owner
  uint32_t mode_ = 0;       // of the existing target
  uint32_t uid_ = 0, gid_ = 0;
  const char *failure_ = nullptr;
  uint64_t position_ = 0;   // bytes accepted by write()
  uint64_t written_ = 0;    // bytes that reached the file
  Array<char> target_;      // the target with its symbolic links followed
  Array<char> temp_;        // the temporary file's path
  char proc_[32] = {};      // /proc/self/fd link of an unnamed file
  size_t used_ = 0;         // bytes waiting in buf_
  uint8_t buf_[8192];
};

// Why `target` cannot be saved to, in the words of SafeFile::failure(), or
// nullptr when nothing seen before writing stands in the way. Lets a caller
// that only has a status code explain a refusal.
const char *safe_file_refusal(const char *target) noexcept;

// Writes n bytes as the whole new contents of `path` through a SafeFile.
// False on any failure, with the reason in *why when why is not null.
bool safe_file_write(const char *path, const void *data, size_t n, const char **why) noexcept;

// Test hook: from now on, every write of a SafeFile that would put the byte
// at file position `position` (counted from 0) into the file stops short
// before it and fails. A negative position turns the hook off.
void safe_file_fail_at(int64_t position) noexcept;

// Test hook: true makes SafeFile use a named temporary file even where the
// file system offers unnamed ones.
void safe_file_force_named(bool named) noexcept;

}  // namespace tw
