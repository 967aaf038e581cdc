#include "runtime/text_content.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace torvex {

bool IsUtf8Text(ByteView bytes, bool cut) {
  bool multi_byte = false;
  std::size_t at = 0;
  while (at < bytes.size()) {
    // ASCII 64 bytes at a time, then eight: a file that holds little else is passed over
    // quickly.
    using Chunk = std::uint8_t __attribute__((vector_size(16)));
    if (at + 4 * sizeof(Chunk) <= bytes.size()) {
      Chunk chunks[4];
      std::memcpy(chunks, bytes.data() + at, sizeof chunks);
      const Chunk any = (chunks[0] | chunks[1]) | (chunks[2] | chunks[3]);
      std::uint64_t halves[2];
      std::memcpy(halves, &any, sizeof halves);
      if (((halves[0] | halves[1]) & 0x8080808080808080u) == 0) {
        at += sizeof chunks;
        continue;
      }
    }
    if (std::uint64_t word; at + sizeof word <= bytes.size()) {
      std::memcpy(&word, bytes.data() + at, sizeof word);
      if ((word & 0x8080808080808080u) == 0) {
        at += sizeof word;
        continue;
      }
    }
    const std::uint8_t lead = bytes[at];
    if (lead < 0x80) {
      ++at;
      continue;
    }
    // The well-formed sequences: the lead byte gives the length and the range of the second
    // byte, which keeps out overlong forms, surrogates and code points beyond 10FFFFh; every
    // later byte is 80h-BFh.
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      // The end cuts the character: it counts when the text goes on, as it would go on.
      if (at + k == bytes.size()) return cut;
      const std::uint8_t next = bytes[at + k];
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    multi_byte = true;
    at += length;
  }
  return multi_byte;
}

TextContent JudgeContent(ByteView start, bool cut) {
  if (start.size() > kJudgedBytes) {
    start = start.first(kJudgedBytes);
    cut = true;
  }
  TextContent content;
  content.utf8 = IsUtf8Text(start, cut);
  content.lf_line_ends = !start.empty() && std::memchr(start.data(), '\n', start.size()) &&
                         !std::memchr(start.data(), '\r', start.size());
  return content;
}

TextContent LookAtContent(TextFile& file, std::source_location where) {
  const ByteView start = file.LookAhead(kJudgedBytes, where);
  // The text goes on behind the bytes looked at when they fill the look (a file of exactly
  // that size counts so too); fewer bytes end at the end of the file or at a Ctrl-Z.
  return JudgeContent(start, start.size() == kJudgedBytes);
}

}  // namespace torvex
