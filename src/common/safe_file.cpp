#include "common/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace tw {
namespace {

std::atomic<int64_t> fail_position{-1};
std::atomic<bool> force_named{false};
std::atomic<uint32_t> name_counter{0};

// Hidden temporary names: prefix, then "<pid>-<counter>". Short, so that a
// target whose name has the file system's full length still works.
constexpr char kTempPrefix[] = ".twsave-";
constexpr size_t kTempPrefixLen = sizeof kTempPrefix - 1;
constexpr int kMaxLinkHops = 40;

// Bytes of a write of n bytes starting at file position `at` that the test
// hook lets through.
size_t allowed_by_hook(uint64_t at, size_t n) noexcept {
  int64_t limit = fail_position.load(std::memory_order_relaxed);
  if (limit < 0) return n;
  uint64_t stop = static_cast<uint64_t>(limit);
  if (stop >= at + n) return n;
  return stop <= at ? 0 : static_cast<size_t>(stop - at);
}

const char *lookup_failure(int err) noexcept {
  switch (err) {
    case EACCES: return "lies in a folder this user may not search";
    case ENOTDIR: return "has a part that is not a folder";
    case ENAMETOOLONG: return "is too long a name";
    case ELOOP: return "has too many levels of symbolic links";
    default: return "cannot be examined";
  }
}

const char *create_failure(int err) noexcept {
  switch (err) {
    case EACCES:
    case EPERM: return "lies in a folder this user may not write";
    case ENOENT: return "lies in a folder that does not exist";
    case ENOTDIR: return "has a part that is not a folder";
    case EROFS: return "is on a read-only file system";
    case ENOSPC:
    case EDQUOT: return "has no room on its disk";
    case ENAMETOOLONG: return "is too long a name";
    default: return "cannot be created";
  }
}

// Length of the folder part of `path` (up to its last slash, which stays
// for the root folder); 0 when the path has no folder part.
size_t folder_length(const char *path) noexcept {
  const char *slash = std::strrchr(path, '/');
  if (slash == nullptr) return 0;
  return slash == path ? 1 : static_cast<size_t>(slash - path);
}

// Follows symbolic links from `path` (the last component; the kernel
// resolves the others) into `out` (PATH_MAX bytes). Sets `exists` and, when
// it does, `st`. Returns a failure phrase or nullptr.
const char *follow_links(const char *path, char *out, struct stat &st, bool &exists) noexcept {
  if (path[0] == '\0') return "is an empty name";
  const size_t len = std::strlen(path);
  if (len >= PATH_MAX) return "is too long a name";
  std::memcpy(out, path, len + 1);
  char link[PATH_MAX];
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    if (::lstat(out, &st) != 0) {
      if (errno != ENOENT) return lookup_failure(errno);
      exists = false;
      return nullptr;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      return nullptr;
    }
    const ssize_t n = ::readlink(out, link, sizeof link - 1);
    if (n <= 0) return lookup_failure(n < 0 ? errno : ENOENT);
    link[n] = '\0';
    // A relative link is relative to the folder holding the link.
    const size_t keep = link[0] == '/' ? 0 : folder_length(out);
    const size_t sep = keep > 0 && out[keep - 1] != '/' ? 1 : 0;
    if (keep + sep + static_cast<size_t>(n) >= PATH_MAX) return "is too long a name";
    if (sep) out[keep] = '/';
    std::memcpy(out + keep + sep, link, static_cast<size_t>(n) + 1);
  }
  return lookup_failure(ELOOP);
}

// What stands in the way of replacing an existing file.
const char *existing_failure(const char *path, const struct stat &st) noexcept {
  if (S_ISDIR(st.st_mode)) return "is a folder";
  if (!S_ISREG(st.st_mode)) return "is a device, FIFO or socket, not a regular file";
  // Root may write anything: a file nobody may write is still refused.
  if ((st.st_mode & 0222) == 0) return "is read-only";
  if (::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0)
    return errno == EROFS ? "is on a read-only file system" : "is not writable by this user";
  if (st.st_nlink > 1) return "has several hard links (the other names would keep the old contents)";
  return nullptr;
}

// Writes the folder part of `path` (or ".") into out, which holds room bytes.
void folder_of(const char *path, char *out, size_t room) noexcept {
  size_t len = folder_length(path);
  if (len == 0 || len >= room) {
    std::snprintf(out, room, ".");
    return;
  }
  std::memcpy(out, path, len);
  out[len] = '\0';
}

// Follows links and checks what the final name holds or, for a new file,
// the folder it goes into.
const char *examine(const char *path, char *resolved, struct stat &st, bool &exists) noexcept {
  const char *why = follow_links(path, resolved, st, exists);
  if (why != nullptr) return why;
  if (exists) return existing_failure(resolved, st);
  char folder[PATH_MAX];
  folder_of(resolved, folder, sizeof folder);
  return ::faccessat(AT_FDCWD, folder, W_OK | X_OK, AT_EACCESS) == 0 ? nullptr : create_failure(errno);
}

bool process_gone(long pid) noexcept {
  return pid > 0 && pid <= INT_MAX && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Parses "<pid>-<counter>" after the prefix; 0 when the name is not ours.
long temp_owner(const char *name) noexcept {
  if (std::strncmp(name, kTempPrefix, kTempPrefixLen) != 0) return 0;
  const char *p = name + kTempPrefixLen;
  long pid = 0;
  while (*p >= '0' && *p <= '9' && pid < INT_MAX) pid = pid * 10 + (*p++ - '0');
  if (*p++ != '-' || *p == '\0') return 0;
  while (*p >= '0' && *p <= '9') ++p;
  return *p == '\0' ? pid : 0;
}

// Removes hidden temporary files of processes that no longer run (a save
// killed between naming its file and renaming it). Best effort.
void remove_stale_temps(const char *folder) noexcept {
  DIR *d = ::opendir(folder);
  if (d == nullptr) return;
  const long self = static_cast<long>(::getpid());
  while (const dirent *e = ::readdir(d)) {
    const long pid = temp_owner(e->d_name);
    if (pid != 0 && pid != self && process_gone(pid)) (void)::unlinkat(::dirfd(d), e->d_name, 0);
  }
  (void)::closedir(d);
}

// Syncs a folder, so that a rename in it is durable. Best effort: some file
// systems refuse to sync a folder.
void sync_folder(const char *folder) noexcept {
  int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  (void)::close(fd);
}

// Writes a fresh hidden name in `folder` into out (room bytes).
void next_temp_name(const char *folder, char *out, size_t room) noexcept {
  const unsigned n = name_counter.fetch_add(1, std::memory_order_relaxed);
  std::snprintf(out, room, "%s/%s%u-%u", folder, kTempPrefix, static_cast<unsigned>(::getpid()), n);
}

}  // namespace

void safe_file_fail_at(int64_t position) noexcept {
  fail_position.store(position < 0 ? -1 : position, std::memory_order_relaxed);
}

void safe_file_force_named(bool named) noexcept { force_named.store(named, std::memory_order_relaxed); }

const char *safe_file_refusal(const char *target) noexcept {
  if (target == nullptr) return "is an empty name";
  char resolved[PATH_MAX];
  struct stat st {};
  bool exists = false;
  return examine(target, resolved, st, exists);
}

bool safe_file_write(const char *path, const void *data, size_t n, const char **why) noexcept {
  SafeFile out;
  const bool ok = out.open(path) && out.write(data, n) && out.commit();
  if (why != nullptr) *why = ok ? nullptr : out.failure() != nullptr ? out.failure() : "could not be written";
  return ok;
}

SafeFile::~SafeFile() { discard(); }

bool SafeFile::fail(const char *why) noexcept {
  failure_ = why;
  failed_ = true;
  return false;
}

void SafeFile::discard() noexcept {
  if (fd_ >= 0) {
    (void)::close(fd_);
    fd_ = -1;
  }
  if (!committed_ && !unnamed_ && !temp_.empty()) (void)::unlink(temp_.data());
  temp_.reset();
  unnamed_ = false;
}

bool SafeFile::open(const char *target) noexcept {
  discard();
  failed_ = false;
  committed_ = false;
  failure_ = nullptr;
  position_ = written_ = 0;
  used_ = 0;
  if (target == nullptr) return fail("is an empty name");
  if (!target_.allocate(PATH_MAX)) return fail("cannot be saved: out of memory");
  struct stat st {};
  if (const char *why = examine(target, target_.data(), st, existed_)) return fail(why);
  mode_ = static_cast<uint32_t>(st.st_mode);
  uid_ = static_cast<uint32_t>(st.st_uid);
  gid_ = static_cast<uint32_t>(st.st_gid);
  return create_temp();
}

// An unnamed file where the file system has them (it vanishes with the
// process), otherwise a hidden name. An existing target's copy starts
// private and gets the old mode at commit.
bool SafeFile::create_temp() noexcept {
  const size_t room = std::strlen(target_.data()) + kTempPrefixLen + 32;
  if (!temp_.allocate(room)) return fail("cannot be saved: out of memory");
  char *folder = temp_.data();
  folder_of(target_.data(), folder, room);
  remove_stale_temps(folder);
  const mode_t mode = existed_ ? 0600 : 0666;
  if (!force_named.load(std::memory_order_relaxed)) {
    fd_ = ::open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      // Naming it later goes through /proc; without /proc use a name now.
      std::snprintf(proc_, sizeof proc_, "/proc/self/fd/%d", fd_);
      struct stat st {};
      if (::lstat(proc_, &st) == 0) {
        unnamed_ = true;
        return true;
      }
      (void)::close(fd_);
      fd_ = -1;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      const int err = errno;
      temp_.reset();
      return fail(create_failure(err));
    }
  }
  char dir[PATH_MAX];
  std::snprintf(dir, sizeof dir, "%s", folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    next_temp_name(dir, temp_.data(), room);
    fd_ = ::open(temp_.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ >= 0) return true;
    if (errno != EEXIST) break;
  }
  const int err = errno;
  temp_.reset();
  return fail(create_failure(err));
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
    if (!ok) return fail("could not be written in full (is the disk full?)");
  }
  return true;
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

// Gives an unnamed file a hidden name in the target's folder.
bool SafeFile::publish() noexcept {
  char folder[PATH_MAX];
  folder_of(target_.data(), folder, sizeof folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    next_temp_name(folder, temp_.data(), temp_.size());
    if (::linkat(AT_FDCWD, proc_, AT_FDCWD, temp_.data(), AT_SYMLINK_FOLLOW) == 0) {
      unnamed_ = false;
      return true;
    }
    if (errno != EEXIST) break;
  }
  return fail(create_failure(errno));
}

bool SafeFile::commit() noexcept {
  if (!flush()) return false;
  if (existed_) {
    // The owner first: changing it clears set-user-ID bits that fchmod then
    // restores. A process that may not give the file away keeps at least
    // the group when it belongs to it.
    if (::fchown(fd_, uid_, gid_) != 0) (void)::fchown(fd_, static_cast<uid_t>(-1), gid_);
    if (::fchmod(fd_, static_cast<mode_t>(mode_ & 07777)) != 0)
      return fail("could not be given the old file's permissions");
  }
  if (::fsync(fd_) != 0) return fail("could not be written in full (is the disk full?)");
  // The target may have changed since open(): check it again before the
  // rename replaces whatever the name holds.
  struct stat st {};
  char again[PATH_MAX];
  bool exists = false;
  if (const char *why = examine(target_.data(), again, st, exists)) return fail(why);
  if (std::strcmp(again, target_.data()) != 0) return fail("changed while it was being saved");
  if (unnamed_ && !publish()) return false;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (!closed) return fail("could not be written in full (is the disk full?)");
  if (::rename(temp_.data(), target_.data()) != 0) return fail("could not be put in place");
  committed_ = true;
  folder_of(target_.data(), again, sizeof again);
  sync_folder(again);
  temp_.reset();
  return true;
}

}  // namespace tw
