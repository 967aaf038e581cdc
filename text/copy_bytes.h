// The short copy that every text makes: a few loads and stores, without a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace torvex {

/// Copies `count` bytes (at most kMost); the ranges may overlap. Texts are short: up to 64
/// bytes are moved by a few loads, all made before the first store (so overlapping is no
/// matter), and without a call. A copy into a text passes its capacity as kMost, so that
/// no branch for longer copies is left.
template <std::size_t kMost = SIZE_MAX>
[[gnu::always_inline]] inline void CopyBytes(std::uint8_t* to, const std::uint8_t* from,
                                             std::size_t count) {
  using Chunk = std::uint8_t __attribute__((vector_size(16)));
  if (count > kMost) __builtin_unreachable();
  if constexpr (kMost > 64) {
    if (count > 64) {
      std::memmove(to, from, count);
      return;
    }
  }
  if constexpr (kMost > 32) {
    if (count > 32) {
      Chunk a, b, c, d;
      std::memcpy(&a, from, 16);
      std::memcpy(&b, from + 16, 16);
      std::memcpy(&c, from + count - 32, 16);
      std::memcpy(&d, from + count - 16, 16);
      std::memcpy(to, &a, 16);
      std::memcpy(to + 16, &b, 16);
      std::memcpy(to + count - 32, &c, 16);
      std::memcpy(to + count - 16, &d, 16);
      return;
    }
  }
  if constexpr (kMost >= 16) {
    if (count >= 16) {
      Chunk a, b;
      std::memcpy(&a, from, 16);
      std::memcpy(&b, from + count - 16, 16);
      std::memcpy(to, &a, 16);
      std::memcpy(to + count - 16, &b, 16);
      return;
    }
  }
  if constexpr (kMost >= 8) {
    if (count >= 8) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + count - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + count - 8, &tail, 8);
      return;
    }
  }
  if constexpr (kMost >= 4) {
    if (count >= 4) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + count - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + count - 4, &tail, 4);
      return;
    }
  }
  if (count != 0) {
    const std::uint8_t first = from[0], middle = from[count / 2], last = from[count - 1];
    to[0] = first;
    to[count / 2] = middle;
    to[count - 1] = last;
  }
}

}  // namespace torvex
