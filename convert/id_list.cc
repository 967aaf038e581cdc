#include "convert/id_list.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/dos_path.h"
#include "runtime/console_line.h"
#include "runtime/text_file.h"
#include "text/byte_rules.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

constexpr std::uint8_t kTab = 0x09;

// The handle of an entry line: from column 10 up to the first TAB at column 11 or later.
ByteView handle_of(ByteView bytes) {
  const void* tab =
      bytes.size() > 10 ? std::memchr(bytes.data() + 10, kTab, bytes.size() - 10) : nullptr;
  const std::size_t end =
      tab != nullptr
          ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(tab) - bytes.data())
          : bytes.size();
  return bytes.subspan(9, end - 9);
}

// The next line of the list when it is short, from one look at its first 32 bytes: at most
// 31 bytes before its CR LF, both in `ahead`. Its length, and where its handle would end: at
// the first TAB at column 11 or later, or at the end of the line.
bool short_line_ahead(ByteView ahead, std::size_t* length, std::size_t* handle_end) {
  constexpr std::size_t kLook = 32;
  if (ahead.size() <= kLook) return false;
  // Bit k set where byte k is a CR, and where it is a TAB at column 11 or later.
  const auto [crs, tabs] = [&] {
#if defined(__SSE2__)
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ahead.data()));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ahead.data() + 16));
    const auto bits = [&](char value) {
      const __m128i splat = _mm_set1_epi8(value);
      return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, splat))) |
             static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, splat))) << 16;
    };
    return std::pair{bits(0x0D), bits(kTab) & ~std::uint32_t{0x3FF}};
#else
    std::uint32_t cr_bits = 0, tab_bits = 0;
    for (std::size_t k = 0; k < kLook; ++k) {
      cr_bits |= std::uint32_t{ahead[k] == 0x0D} << k;
      tab_bits |= std::uint32_t{k >= 10 && ahead[k] == kTab} << k;
    }
    return std::pair{cr_bits, tab_bits};
#endif
  }();
  if (crs == 0) return false;
  const auto cr = static_cast<std::size_t>(std::countr_zero(crs));
  if (ahead[cr + 1] != 0x0A) return false;
  *length = cr;
  *handle_end = tabs == 0 ? cr : std::min<std::size_t>(std::countr_zero(tabs), cr);
  return true;
}

// An ID's eight bytes as one number (zeros behind a shorter ID; the length tells them apart),
// loaded as one word and masked: storing the bytes one by one and loading them at once would
// stall the load.
std::uint64_t key_of(const BoundedText<8>& id) {
  static_assert(sizeof(id) >= 8, "the storage holds eight bytes");
  const int length = id.length();
  if (length == 0) return 0;
  std::uint64_t key;
  std::memcpy(&key, id.data(), 8);
  // The bytes past the length are the text's unused storage: masked off, whatever they are.
  const int unused_bits = 8 * (8 - length);
  if constexpr (std::endian::native == std::endian::little) {
    return key & (~std::uint64_t{0} >> unused_bits);
  } else {
    return key & (~std::uint64_t{0} << unused_bits);
  }
}

int first_slot_of(std::uint64_t key, int length) {
  // Fibonacci hashing: the top bits of the product spread similar IDs over the slots.
  const std::uint64_t mixed = (key ^ static_cast<std::uint64_t>(length)) * 0x9E3779B97F4A7C15u;
  return static_cast<int>(mixed >> (64 - 12));
}
static_assert(kIdIndexSlots == 1 << 12);

// The slot of `id`: the one that holds its entry, or the free one where it would go.
int slot_of(const IdList& ids, const BoundedText<8>& id) {
  const std::uint64_t key = key_of(id);
  const int length = id.length();
  int slot = first_slot_of(key, length);
  for (;;) {
    const int entry = ids.index[slot];
    if (entry == 0) return slot;
    const BoundedText<8>& held = ids.IdTable[entry - 1].Id;
    if (held.length() == length && key_of(held) == key) return slot;
    slot = (slot + 1) & (kIdIndexSlots - 1);
  }
}

// Indexes entries 1 to IdCount in the order of the list, so a later entry with the same ID
// takes the slot of the earlier one.
void index_id_list(IdList& ids) {
  ids.index.fill(0);
  for (int k = 1; k <= ids.IdCount; ++k) {
    ids.index[slot_of(ids, ids.IdTable[k - 1].Id)] = static_cast<std::int16_t>(k);
  }
}

// Names the file on the console and stores its entries from index `first` (from 1) on; the
// index of the last entry stored, or 0 when the file cannot be opened.
int ReadIdList(Host& host, const PathText& path, int first, IdList& ids) {
  WriteConsoleLine(host, {Sjis<"［ＩＤファイル　＝　">(), path.view(), Sjis<"　］">()});
  TextFile IdFile(host);
  IdFile.BindFile(ExpandPath(path.view(), host.files.CurrentDirectory()));
  if (IdFile.TryOpenRead() != kOk) {
    WriteConsoleLine(host,
                     Sjis<" ＩＤファイルが見つかりません！ すべて代替ハンドルを使用します。 ">());
    return 0;
  }
  int i = first;
  Text read;
  // The first line is read before any end test: an empty file gives one empty line.
  do {
    // A line whole in the read-ahead with its CR LF is looked at where it lies, its first
    // kMaxLine bytes as a read would keep them; any other line is read.
    ByteView line;
    std::size_t length = 0;
    std::size_t handle_end = 0;  // set for a short line, found with it
    const ByteView ahead = IdFile.WindowAhead();
    const bool short_line = short_line_ahead(ahead, &length, &handle_end);
    if (short_line) {
      // Most lines of a list are short: found with their handle in one look.
      line = ahead.first(length);
      IdFile.Take(length + 2);
    } else if (IdFile.TakeLineInPlace(&line)) {
      line = line.first(std::min<std::size_t>(line.size(), kMaxLine));
    } else {
      IdFile.ReadLine(read);
      line = read.view();
    }
    // A line too short to reach the handle's first column is no entry.
    if (line.size() >= 10 && line[0] >= 'A' && line[0] <= 'Z') {
      // Stored straight from the line, each cut to its capacity.
      ids.IdTable[i - 1].Id.Assign(line.first(8));
      ids.IdTable[i - 1].Handle.Assign(short_line ? line.subspan(9, handle_end - 9)
                                                  : handle_of(line));
      ++i;
    }
  } while (!IdFile.AtEnd() && i <= kMaxIdEntries);
  if (i > kMaxIdEntries) WriteConsoleLine(host, Sjis<"ＩＤリストが上限を越えました">());
  IdFile.CloseFile();
  return i - 1;
}

}  // namespace

void LoadIdList(Host& host, const Settings& settings, IdList& ids) {
  const PathText PathBuf = IdListName(settings);
  ids.IdCount = ReadIdList(host, PathBuf, 1, ids);
  index_id_list(ids);
}

bool LookUpHandle(const IdList& ids, const BoundedText<8>& id, const Text& substitute,
                  BoundedText<kHandleFieldWidth>& HandleField) {
  // The index names the last entry with the ID, the one a scan of the whole list ends on.
  ByteView handle;
  if (const int entry = ids.index[slot_of(ids, id)]; entry != 0) {
    handle = ids.IdTable[entry - 1].Handle.view();
  }
  // A loaded handle is never empty.
  const bool listed = !handle.empty();
  FillOut(HandleField, listed ? handle : substitute.view());
  return listed;
}

}  // namespace torvex
