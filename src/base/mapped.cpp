/*
 * Holds one private anonymous mapping as a start and a length. Reset makes a fresh mapping and
 * Grow enlarges it, both rounding through Pages, so the length stays a whole number of pages;
 * without a mapping the start is null and the length 0.
 */
#include "base/mapped.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

namespace hexstat {
namespace {

// Rounds up to whole pages: with 4096-byte pages, 1 gives 4096, 4097 gives 8192 and 0 stays 0.
std::size_t Pages(std::size_t size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

}  // namespace

MappedBuffer::~MappedBuffer() { Reset(0); }

MappedBuffer::MappedBuffer(MappedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedBuffer& MappedBuffer::operator=(MappedBuffer&& other) noexcept {
  if (this != &other) {
    Reset(0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void MappedBuffer::Grow(std::size_t size) {
  if (size <= size_) return;
  if (data_ == nullptr) return Reset(size);
  const std::size_t want = Pages(size);
  void* moved = ::mremap(data_, size_, want, MREMAP_MAYMOVE);
  // The old mapping and both fields are untouched here, so a caller that catches this still has
  // its bytes.
  if (moved == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(moved);
  size_ = want;
}

void MappedBuffer::Populate(std::size_t size) {
  const std::size_t want = Pages(std::min(size, size_));
  if (want == 0) return;
#ifdef MADV_POPULATE_WRITE
  if (::madvise(data_, want, MADV_POPULATE_WRITE) == 0) return;
#endif
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  for (std::size_t at = 0; at < want; at += page) data_[at] = 0;  // an older kernel
}

void MappedBuffer::Reset(std::size_t size) {
  if (data_ != nullptr) ::munmap(data_, size_);
  // Cleared before the new mapping is tried, so a failed mmap leaves an empty buffer, not a
  // dangling pointer.
  data_ = nullptr;
  size_ = 0;
  if (size == 0) return;
  const std::size_t want = Pages(size);
  void* fresh = ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (fresh == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(fresh);
  size_ = want;
}

}  // namespace hexstat
