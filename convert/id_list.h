// The ID list: the handle under which each poster is shown.
//
// A line of the list whose first byte is "A" to "Z" is an entry: the poster ID in columns 1
// to 8, a separator in column 9, the handle from column 10 up to the first TAB at column 11
// or later (up to the end of the line when there is none), free text behind it. Every other
// line is a comment.
#pragma once

#include <array>
#include <cstdint>

#include "platform/host.h"
#include "settings/settings.h"
#include "text/bounded_text.h"

namespace torvex {

/// Entries loaded at the most; the list's lines after the last one are not read.
inline constexpr int kMaxIdEntries = 2000;
/// Bytes of a handle in an entry; a longer one is cut.
inline constexpr int kMaxHandle = 16;
/// Bytes of the handle in an entry's first line, filled out with blanks.
inline constexpr int kHandleFieldWidth = 18;

struct IdEntry {
  BoundedText<8> Id;
  BoundedText<kMaxHandle> Handle;  // never empty in a loaded entry
};

/// Slots of the look-up index: a power of two over twice the table, so probes stay short.
inline constexpr int kIdIndexSlots = 4096;

struct IdList {
  std::array<IdEntry, kMaxIdEntries> IdTable;  // entries 1 to IdCount at indexes 0 to IdCount - 1
  int IdCount = 0;
  // Open addressing over the IDs: each slot holds 0 (free) or the number of the last entry
  // with its ID, so a look-up finds what a scan of the whole table would; a probe compares
  // the entry's ID as one number with its length.
  std::array<std::int16_t, kIdIndexSlots> index{};
};

/// Names the list (IdListName) on the console and loads it into `ids`.
void LoadIdList(Host& host, const Settings& settings, IdList& ids);

/// Sets the handle field of poster `id`: the handle of the last entry with that ID, or
/// `substitute` when the list has none, cut or filled out with blanks to 18 bytes either
/// way. False when the list lacks the ID.
bool LookUpHandle(const IdList& ids, const BoundedText<8>& id, const Text& substitute,
                  BoundedText<kHandleFieldWidth>& HandleField);

}  // namespace torvex
