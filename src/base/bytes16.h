// Sixteen bytes at a time, for the hot loops of the reader and the matcher: a vector type
// that GCC and clang map to one SSE2 register (or two halves elsewhere) and the few
// operations those loops need.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hexstat {

using Bytes16 = unsigned char __attribute__((vector_size(16)));

inline Bytes16 Load16(const void* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void Store16(void* p, const Bytes16& v) { std::memcpy(p, &v, sizeof v); }

// A comparison's result (0 or all ones per byte) as bytes again.
template <typename Mask>
inline Bytes16 AsBytes(const Mask& mask) {
  return __builtin_convertvector(mask, Bytes16);
}

// True when any byte of a comparison result is set.
inline bool AnySet(const Bytes16& mask) {
  std::uint64_t half[2];
  std::memcpy(half, &mask, sizeof half);
  return (half[0] | half[1]) != 0;
}

// A comparison's result as 16 bits, bit i for byte i in memory order.
inline unsigned Bits16(const Bytes16& mask) {
#if defined(__SSE2__)
  // A run in 0.68x (short lines) and 0.65x (long lines) the time with the loop below, which the
  // chunk's bit maps call four times per 16 bytes (scripts/bench logs, one thread).
  __m128i v;
  std::memcpy(&v, &mask, sizeof v);
  return static_cast<unsigned>(_mm_movemask_epi8(v));
#else
  unsigned bits = 0;
  for (unsigned i = 0; i < 16; ++i) bits |= static_cast<unsigned>(mask[i] >> 7) << i;
  return bits;
#endif
}

// The index of the first set byte of a comparison result in memory order, or 16 when none is.
inline unsigned FirstSet(const Bytes16& mask) {
  std::uint64_t half[2];
  std::memcpy(half, &mask, sizeof half);
  constexpr bool kLittle = std::endian::native == std::endian::little;
  for (unsigned h = 0; h < 2; ++h) {
    if (half[h] != 0) {
      const int bit = kLittle ? std::countr_zero(half[h]) : std::countl_zero(half[h]);
      return h * 8 + static_cast<unsigned>(bit) / 8;
    }
  }
  return 16;
}

}  // namespace hexstat
