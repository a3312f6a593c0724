/*
 * Decodes little-endian values from a file or a memory block. The typed reads of Reader all go
 * through the virtual read(), so a source supplies only the raw bytes and its count of bytes left.
 * FileReader moves the stream, left_ and consumed_ together, because the bounds checks, the test
 * hook and the offsets for mapping all depend on them agreeing.
 */
#include "common/le_read.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "common/file_map.h"

namespace tw {

bool Reader::read_i32(int32_t &value) noexcept {
  uint8_t b[4];
  if (!read(b, 4)) return false;
  value = le_i32(b);
  return true;
}

bool Reader::read_u32(uint32_t &value) noexcept {
  uint8_t b[4];
  if (!read(b, 4)) return false;
  value = le_u32(b);
  return true;
}

bool Reader::read_f64(double &value) noexcept {
  uint8_t b[8];
  if (!read(b, 8)) return false;
  value = le_f64(b);
  return true;
}

bool Reader::can_read(size_t n, size_t size) const noexcept {
  // Dividing first keeps the product below from wrapping: with a 64-bit size_t, 2^62 items of 4
  // bytes would multiply to 0 and pass.
  if (size != 0 && n > SIZE_MAX / size) return false;
  return n * size <= remaining();
}

namespace {
// Reads n items of W bytes into dst and decodes each in place.
template <size_t W, class T, class Decode>
bool read_array(Reader &r, T *dst, size_t n, Decode decode) noexcept {
  static_assert(sizeof(T) == W);
  if (!r.can_read(n, W)) return false;
  uint8_t *bytes = reinterpret_cast<uint8_t *>(dst);
  if (!r.read(bytes, n * W)) return false;
  for (size_t i = 0; i < n; ++i) {
    // Item i fills exactly the bytes of element i, so storing the decoded value never touches
    // items still to be decoded.
    T value = decode(bytes + i * W);
    std::memcpy(bytes + i * W, &value, W);
  }
  return true;
}
}  // namespace

bool Reader::read_u16s(uint16_t *dst, size_t n) noexcept {
  return read_array<2>(*this, dst, n, le_u16);
}
bool Reader::read_i16s(int16_t *dst, size_t n) noexcept {
  return read_array<2>(*this, dst, n, le_i16);
}
bool Reader::read_u32s(uint32_t *dst, size_t n) noexcept {
  return read_array<4>(*this, dst, n, le_u32);
}
bool Reader::read_f32s(float *dst, size_t n) noexcept {
  return read_array<4>(*this, dst, n, le_f32);
}

// MemReader inherits this refusal, so its callers go on to read().
bool Reader::map(size_t, size_t, FileMap &) noexcept { return false; }

// If the position or the end cannot be found, as on a pipe, left_ stays 0 and every read of at
// least one byte is refused.
FileReader::FileReader(std::FILE *file) noexcept : f_(file), left_(0) {
  long here = std::ftell(f_);
  if (here >= 0) start_ = static_cast<uint64_t>(here);
  if (here >= 0 && std::fseek(f_, 0, SEEK_END) == 0) {
    long end = std::ftell(f_);
    if (end >= here) left_ = static_cast<size_t>(end - here);
    std::fseek(f_, here, SEEK_SET);
  }
}

namespace {

std::atomic<int64_t> read_fail_position{-1};

// Bytes of a request for n bytes at `consumed` that the test hook lets
// through (n unless the hook is armed inside the request).
size_t readable(uint64_t consumed, size_t n) noexcept {
  const int64_t at = read_fail_position.load(std::memory_order_relaxed);
  if (at < 0) return n;
  const uint64_t limit = static_cast<uint64_t>(at);
  if (limit <= consumed) return 0;
  // With the hook at 10 and 8 bytes consumed, a request for 4 gets 2.
  return limit - consumed < n ? static_cast<size_t>(limit - consumed) : n;
}

}  // namespace

void file_read_fail_at(int64_t position) noexcept {
  read_fail_position.store(position < 0 ? -1 : position, std::memory_order_relaxed);
}

bool FileReader::read(void *dst, size_t n) noexcept {
  // Running out of input consumes nothing and leaves failed_ unset, which is how failed() tells it
  // from an I/O error.
  if (n > left_) return false;
  const size_t allowed = readable(consumed_, n);
  size_t got = allowed > 0 ? std::fread(dst, 1, allowed, f_) : 0;
  left_ -= got;
  consumed_ += got;
  if (got != n) failed_ = true;
  return got == n;
}

bool FileReader::skip(size_t n) noexcept {
  if (n > left_) return false;
  if (readable(consumed_, n) != n || n > static_cast<size_t>(LONG_MAX) ||
      std::fseek(f_, static_cast<long>(n), SEEK_CUR) != 0) {
    failed_ = true;
    return false;
  }
  left_ -= n;
  consumed_ += n;
  return true;
}

bool FileReader::map(size_t n, size_t align, FileMap &out) noexcept {
  // Alignment is judged by the offset in the file, not by the distance from where the reader
  // started.
  const uint64_t offset = start_ + consumed_;
  // A read the test hook cuts short is left to read(), which fails as it.
  if (n == 0 || n > left_ || align == 0 || offset % align != 0 || readable(consumed_, n) != n ||
      n > static_cast<size_t>(LONG_MAX))
    return false;
  const int fd = fileno(f_);
  if (fd < 0 || !out.map(fd, offset, n)) return false;
  // Mapping does not move the stream, so it must be moved past the mapped bytes for the next read.
  if (std::fseek(f_, static_cast<long>(n), SEEK_CUR) != 0) {
    out.reset();
    failed_ = true;
    left_ = 0;  // the position is lost: nothing more can be read
    return false;
  }
  left_ -= n;
  consumed_ += n;
  return true;
}

size_t FileReader::remaining() const noexcept { return left_; }

bool MemReader::read(void *dst, size_t n) noexcept {
  if (n > left_) return false;
  std::memcpy(dst, p_, n);
  p_ += n;
  // SIZE_MAX stands for an unknown length and is never counted down, so remaining() keeps
  // reporting it as unknown.
  if (left_ != SIZE_MAX) left_ -= n;
  return true;
}

bool MemReader::skip(size_t n) noexcept {
  if (n > left_) return false;
  p_ += n;
  if (left_ != SIZE_MAX) left_ -= n;
  return true;
}

}  // namespace tw

int odic_read_i32(int32_t *value, std::FILE *file) noexcept {
  uint8_t b[4];
  if (value == nullptr || file == nullptr || std::fread(b, 1, 4, file) != 4) return 0;
  *value = tw::le_i32(b);
  return 1;
}
