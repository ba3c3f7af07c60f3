// Anonymous memory on page boundaries that grows in place: the kernel moves its pages to a
// larger range, so a buffer that doubles for a very long line copies no byte and holds the
// line once, and Reset gives the memory back at once.
#pragma once

#include <cstddef>

namespace hexstat {

class MappedBuffer {
 public:
  MappedBuffer() = default;
  ~MappedBuffer();
  MappedBuffer(MappedBuffer&& other) noexcept;
  MappedBuffer& operator=(MappedBuffer&& other) noexcept;
  MappedBuffer(const MappedBuffer&) = delete;
  MappedBuffer& operator=(const MappedBuffer&) = delete;

  char* data() const { return data_; }
  std::size_t size() const { return size_; }

  // At least `size` bytes (a whole number of pages), what it held kept. Throws
  // std::bad_alloc when the system has no memory for it.
  void Grow(std::size_t size);
  // Exactly `size` bytes rounded up to pages, or none for 0; what it held is gone.
  void Reset(std::size_t size);
  // Gives the first `size` bytes their memory now, in one call: threads that touch fresh pages
  // of one mapping at once wait on each other in the kernel.
  void Populate(std::size_t size);

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace hexstat
