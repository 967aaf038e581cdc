// The ID list: the handle of each poster ID.
#pragma once

#include <array>

#include "platform/host.h"
#include "settings/settings.h"
#include "text/bounded_text.h"

namespace torvex {

struct Conversion;

/// Entries loaded at the most; the list's lines after the last one are not read.
inline constexpr int kMaxIdEntries = 2000;

struct IdEntry {
  BoundedText<8> Id;
  BoundedText<16> Handle;
};

struct IdList {
  std::array<IdEntry, kMaxIdEntries> IdTable;
  int IdCount = 0;
};

/// Loads the ID list that the settings name into `ids`.
void LoadIdList(Host& host, const Settings& settings, IdList& ids);

/// Sets HandleField to the handle of CurId, filled out with blanks to 18 bytes.
void LookUpHandle(Conversion& conversion);

}  // namespace torvex
