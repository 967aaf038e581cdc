// A set of byte values that one pass over a text looks for together.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

namespace torvex {

/// Up to eight byte values looked for together: one pass over a text tells which of them it
/// holds, so that the searches after it run only where they can succeed. With `fold` each
/// byte has its 20h bit set first, so that "m" stands for "M" and "m" alike (and some bytes
/// that are no letters for others: the answer is a filter, never a match).
template <std::size_t K>
class ByteSet {
  static_assert(K >= 1 && K <= 8);

 public:
  ByteSet(const std::array<std::uint8_t, K>& values, bool fold) : fold_(fold ? 0x20 : 0) {
    for (std::size_t k = 0; k < K; ++k) {
      values_[k] = values[k];
      splat_[k] = Chunk{} + values[k];
    }
  }

  /// Bit k set when `bytes` holds values[k].
  std::uint32_t FoundIn(std::span<const std::uint8_t> bytes) const {
    return FoundIn(bytes, std::make_index_sequence<K>());
  }

 private:
  using Chunk = std::uint8_t __attribute__((vector_size(16)));

  template <std::size_t... I>
  std::uint32_t FoundIn(std::span<const std::uint8_t> bytes, std::index_sequence<I...>) const {
    const std::size_t size = bytes.size();
    if (size < sizeof(Chunk)) {
      std::uint32_t found = 0;
      for (std::uint8_t byte : bytes) {
        byte |= fold_;
        found |= ((std::uint32_t{byte == values_[I]} << I) | ...);
      }
      return found;
    }
    // Sixteen bytes at a time (the compiler makes each lane operation one vector
    // instruction); a lane gets bit k when it holds values[k]. The last chunk ends at the
    // last byte and may overlap the one before it: seen twice is seen.
    Chunk seen{};
    const auto scan = [&](const std::uint8_t* at) {
      Chunk chunk;
      std::memcpy(&chunk, at, sizeof chunk);
      chunk |= fold_;
      ((seen |= reinterpret_cast<Chunk>(chunk == splat_[I]) & static_cast<std::uint8_t>(1u << I)),
       ...);
    };
    std::size_t at = 0;
    for (; at + sizeof(Chunk) <= size; at += sizeof(Chunk)) scan(bytes.data() + at);
    if (at < size) scan(bytes.data() + size - sizeof(Chunk));
    std::uint64_t halves[2];
    std::memcpy(halves, &seen, sizeof halves);
    std::uint64_t lanes = halves[0] | halves[1];
    lanes |= lanes >> 32;
    lanes |= lanes >> 16;
    lanes |= lanes >> 8;
    return static_cast<std::uint32_t>(lanes & 0xFF);
  }

  std::uint8_t fold_;
  std::uint8_t values_[K] = {};
  Chunk splat_[K] = {};
};

}  // namespace torvex
