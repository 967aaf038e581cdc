#include "settings/options.h"

namespace torvex {

void ReadOptions(Host& /*host*/, Settings& /*settings*/) {
  // No option acts yet: the run uses HP.LOG and HP.MES in the current directory.
}

}  // namespace torvex
