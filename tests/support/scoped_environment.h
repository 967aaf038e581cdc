// One environment variable set for a scope, for tests of code that reads the environment.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace torvex::testing {

/// Sets `name` to `value` (unsets it for null) and puts the old value back at destruction.
/// Every change is followed by tzset(), so that dates read after it see a changed TZ.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnvironment() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void Set(const char* value) {
    if (value != nullptr) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
    tzset();
  }

  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace torvex::testing
