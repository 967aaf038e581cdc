// Bounded byte texts: every text of the program lives in fixed storage of its capacity.
//
// A text holds raw bytes (Shift-JIS in practice) and no operation here interprets them:
// columns are byte positions counted from 1, a double-byte character is two columns, and a
// cut may split one. Storing a text into a variable keeps the first N bytes of it; values
// worked out on the way (joins, copies, number texts) hold up to kMaxText bytes. The texts
// of a conversion hold at most 255 bytes; paths are the one kind of text that holds more
// (PathText, platform/host.h), and a join or a copy of a path keeps the path's capacity.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

#include "text/copy_bytes.h"

namespace torvex {

using ByteView = std::span<const std::uint8_t>;

/// The longest text there is; joins and intermediate values are cut here.
inline constexpr int kMaxText = 255;

/// The most a text of any kind holds: a path's capacity stays below it.
inline constexpr int kMaxLongText = 65535;

template <int N>
class BoundedText {
  static_assert(N >= 1 && N <= kMaxLongText, "a text holds 1 to 65535 bytes");
  // A text of up to 255 bytes counts its length in one byte, as the data model says.
  using Length = std::conditional_t<(N <= kMaxText), std::uint8_t, std::uint16_t>;

 public:
  static constexpr int kCapacity = N;

  constexpr BoundedText() {  // NOLINT: the bytes past the length are never read
    // A text made at compile time (a table in static storage) is all zeros, so that the
    // table costs nothing at the start of the process; at run time nothing is written.
    if (std::is_constant_evaluated()) {
      for (std::uint8_t& byte : bytes_) byte = 0;
    }
  }

  /// The bytes of a literal (no terminator stored), cut to N.
  template <std::size_t M>
  BoundedText(const char (&literal)[M]) {  // NOLINT: texts read as literals
    Assign(AsBytes(literal));
  }
  explicit BoundedText(ByteView bytes) { Assign(bytes); }
  explicit BoundedText(std::string_view bytes) { Assign(AsBytes(bytes)); }

  BoundedText(const BoundedText& other) : length_(other.length_) {
    CopyBytes<N>(bytes_, other.bytes_, length());
  }
  BoundedText& operator=(const BoundedText& other) {
    length_ = other.length_;
    CopyBytes<N>(bytes_, other.bytes_, length());
    return *this;
  }
  /// Storing a text of another capacity: the first N bytes of it.
  template <int M>
  BoundedText(const BoundedText<M>& other) {  // NOLINT: storing is assignment
    Assign(other.view());
  }
  template <int M>
  BoundedText& operator=(const BoundedText<M>& other) {
    Assign(other.view());
    return *this;
  }

  constexpr int length() const {
    // Never more than the capacity; saying so lets the compiler bound every copy.
    if (length_ > N) __builtin_unreachable();
    return length_;
  }
  constexpr bool empty() const { return length_ == 0; }
  constexpr const std::uint8_t* data() const { return bytes_; }
  constexpr ByteView view() const { return ByteView(bytes_, length()); }
  std::string_view chars() const {
    return std::string_view(reinterpret_cast<const char*>(bytes_), length_);
  }

  /// The byte at column k (1 to length()).
  constexpr std::uint8_t operator[](int k) const { return bytes_[k - 1]; }

  /// The byte at column k, or -1 when the text is shorter than k: a test of a column beyond
  /// the end never passes.
  constexpr int ByteAt(int k) const { return k >= 1 && k <= length_ ? bytes_[k - 1] : -1; }

  constexpr void clear() { length_ = 0; }

  /// Appends bytes as far as the capacity reaches; the rest is cut.
  void Append(ByteView more) {
    const std::size_t take = std::min<std::size_t>(N - length(), more.size());
    CopyBytes<N>(bytes_ + length_, more.data(), take);
    length_ = static_cast<Length>(length_ + take);
  }
  void Append(std::uint8_t byte) {
    if (length_ < N) bytes_[length_++] = byte;
  }
  template <int M>
  void Append(const BoundedText<M>& more) {
    Append(more.view());
  }
  template <std::size_t M>
  void Append(const char (&literal)[M]) {
    Append(AsBytes(literal));
  }
  void Append(std::string_view more) { Append(AsBytes(more)); }
  /// Stores the bytes in place of what the text held, cut to N.
  void Assign(ByteView from) {
    length_ = 0;
    Append(from);
  }

  /// Keeps the first `count` bytes (no effect when the text is not longer).
  constexpr void Truncate(int count) {
    if (count < length_) length_ = static_cast<Length>(count < 0 ? 0 : count);
  }

  /// Replaces the byte at column k (1 to length()).
  constexpr void Set(int k, std::uint8_t byte) { bytes_[k - 1] = byte; }

  /// Writable storage for readers that fill the text directly; SetLength then fixes it.
  constexpr std::uint8_t* storage() { return bytes_; }
  constexpr void SetLength(int length) { length_ = static_cast<Length>(length); }

  template <int M>
  bool operator==(const BoundedText<M>& other) const {
    return length_ == other.length() && std::memcmp(bytes_, other.data(), length_) == 0;
  }
  template <std::size_t M>
  bool operator==(const char (&literal)[M]) const {
    return length_ == M - 1 && std::memcmp(bytes_, literal, M - 1) == 0;
  }

  static ByteView AsBytes(std::string_view bytes) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  /// A literal's bytes without its terminator, its length known when compiling.
  template <std::size_t M>
  static ByteView AsBytes(const char (&literal)[M]) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(literal), M - 1);
  }

 private:
  Length length_ = 0;
  std::uint8_t bytes_[N];
};

/// A worked-out value: joins, copies and number texts hold up to 255 bytes.
using Text = BoundedText<kMaxText>;

/// The capacity of a text type, 0 for literals and byte views.
template <typename T>
inline constexpr int kCapacityOf = 0;
template <int N>
inline constexpr int kCapacityOf<BoundedText<N>> = N;

/// The bytes of A, B, ... in order, cut to the first 255, or to the capacity of the largest
/// text among them when that is larger (a path joined to a name is a path).
template <typename... Parts>
auto Join(const Parts&... parts) {
  BoundedText<std::max({kMaxText, kCapacityOf<Parts>...})> joined;
  (joined.Append(parts), ...);
  return joined;
}

/// The bytes of `text` from column `index` on, at most `count` of them, in place. An index
/// below 1 counts as 1; an index beyond the end or a count of 0 or less gives no bytes.
inline ByteView SubView(ByteView text, int index, int count) {
  if (index < 1) index = 1;
  const int length = static_cast<int>(text.size());
  if (index > length || count <= 0) return ByteView();
  return text.subspan(index - 1, std::min(count, length - index + 1));
}
/// SubView as a text of its own: up to 255 bytes, or the capacity of a longer text.
template <int N>
BoundedText<std::max(N, kMaxText)> SubText(const BoundedText<N>& text, int index, int count) {
  return BoundedText<std::max(N, kMaxText)>(SubView(text.view(), index, count));
}
/// The bytes of `text` from column `index` (1 or more) to its end.
template <int N>
BoundedText<N> RestOf(const BoundedText<N>& text, int index) {
  return BoundedText<N>(SubView(text.view(), index, text.length()));
}

/// The first `width` bytes of `text`, filled out with blanks to exactly `width` (at most 255);
/// a cut may split a double-byte character.
template <int N>
Text FilledOut(const BoundedText<N>& text, int width) {
  width = std::clamp(width, 0, kMaxText);
  Text field;
  const int kept = std::min(width, text.length());
  std::memcpy(field.storage(), text.data(), static_cast<std::size_t>(kept));
  std::memset(field.storage() + kept, ' ', static_cast<std::size_t>(width - kept));
  field.SetLength(width);
  return field;
}

/// Stores `text` into the field cut or filled out with blanks to exactly its capacity N.
template <int N>
void FillOut(BoundedText<N>& field, ByteView text) {
  const std::size_t kept = std::min<std::size_t>(N, text.size());
  CopyBytes<N>(field.storage(), text.data(), kept);
  std::memset(field.storage() + kept, ' ', N - kept);
  field.SetLength(N);
}

/// Column of the first occurrence of `pattern` in `text`, comparing bytes exactly; 0 when
/// there is none or the text is shorter than the pattern.
inline std::int16_t FindText(ByteView pattern, ByteView text) {
  if (pattern.empty() || pattern.size() > text.size()) return 0;
  // Every line of a log is searched for several patterns: find the candidates by their
  // first byte and compare the rest only there.
  const std::uint8_t* const begin = text.data();
  const std::uint8_t* const last = begin + (text.size() - pattern.size());
  for (const std::uint8_t* at = begin; at <= last; ++at) {
    at = static_cast<const std::uint8_t*>(std::memchr(at, pattern[0], last - at + 1));
    if (at == nullptr) return 0;
    if (std::memcmp(at + 1, pattern.data() + 1, pattern.size() - 1) == 0) {
      return static_cast<std::int16_t>(at - begin + 1);
    }
  }
  return 0;
}
template <std::size_t M, int N>
std::int16_t FindText(const char (&pattern)[M], const BoundedText<N>& text) {
  return FindText(Text::AsBytes(pattern), text.view());
}
template <int M, int N>
std::int16_t FindText(const BoundedText<M>& pattern, const BoundedText<N>& text) {
  return FindText(pattern.view(), text.view());
}

/// The bytes of a text or a literal, for writing several pieces at once.
template <int N>
ByteView ViewOf(const BoundedText<N>& text) {
  return text.view();
}
template <std::size_t M>
ByteView ViewOf(const char (&literal)[M]) {
  return Text::AsBytes(literal);
}
inline ByteView ViewOf(ByteView bytes) { return bytes; }

/// Whether the text begins with the literal's bytes; read in place.
template <std::size_t M, int N>
bool StartsWith(const BoundedText<N>& text, const char (&literal)[M]) {
  return text.length() >= static_cast<int>(M - 1) && std::memcmp(text.data(), literal, M - 1) == 0;
}

/// Removes the bytes at columns index to index + count - 1 that exist. A count of 0 or less
/// or an index beyond the end leaves the text as it is; a range past the end cuts the text
/// to its first index - 1 bytes.
template <int N>
void DeleteText(BoundedText<N>& text, int index, int count) {
  if (count <= 0 || index > text.length()) return;
  if (index < 1) {
    count -= 1 - index;
    index = 1;
    if (count <= 0) return;
  }
  if (count >= text.length() - index + 1) {
    text.Truncate(index - 1);
    return;
  }
  std::uint8_t* bytes = text.storage();
  std::memmove(bytes + index - 1, bytes + index - 1 + count, text.length() - (index - 1 + count));
  text.SetLength(text.length() - count);
}

/// Decimal digits without leading zeros, "-" in front of a negative number.
Text NumberText(std::int32_t number);

/// The last `width` digits of `number` in base 10 (or 16, with capitals A to F), zeros in
/// front where it has fewer: ZeroPadded(7, 3) is 007, ZeroPadded(1994, 2) is 94.
Text ZeroPadded(std::uint32_t number, int width, int base = 10);

/// The number that the text spells: optional leading blanks, an optional sign, then decimal
/// digits or "$" and hexadecimal digits up to the last byte, fitting in 32 bits; else 0.
std::int32_t TextValue(ByteView text);
template <int N>
std::int32_t TextValue(const BoundedText<N>& text) {
  return TextValue(text.view());
}

/// Whether the byte at column k lies in lo..hi; never when the text is shorter than k.
template <int N>
constexpr bool ByteInRange(const BoundedText<N>& text, int k, std::uint8_t lo, std::uint8_t hi) {
  const int byte = text.ByteAt(k);
  return byte >= lo && byte <= hi;
}
template <int N>
constexpr bool IsDigitAt(const BoundedText<N>& text, int k) {
  return ByteInRange(text, k, '0', '9');
}

}  // namespace torvex
