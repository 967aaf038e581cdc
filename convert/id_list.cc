#include "convert/id_list.h"

namespace torvex {

void LoadIdList(Host& /*host*/, const Settings& /*settings*/, IdList& ids) {
  // No list is read yet: every poster is unknown.
  ids.IdCount = 0;
}

}  // namespace torvex
