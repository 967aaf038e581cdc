#include "convert/id_list.h"

#include "convert/conversion.h"

namespace torvex {

void LoadIdList(Host& /*host*/, const Settings& /*settings*/, IdList& ids) {
  // No list is read yet: every poster is unknown.
  ids.IdCount = 0;
}

}  // namespace torvex

namespace torvex {

void LookUpHandle(Conversion& c) {
  // Without a list no poster has a handle.
  c.state.HandleField = "                  ";
}

}  // namespace torvex
