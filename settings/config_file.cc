#include "settings/config_file.h"

namespace torvex {

void LoadConfigFile(Host& /*host*/, Settings& settings, TextFile& /*InFile*/) {
  // A run starts from empty slots; reading TORVEX.CFG comes with the configuration keys.
  settings = Settings{};
}

}  // namespace torvex
