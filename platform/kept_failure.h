// The failure of a hand-on that a console could not report when it happened (it was
// collecting text, or placing the cursor): kept until the next operation that returns a
// failure number, so none is dropped. OS-independent.
#pragma once

#include "platform/host.h"

namespace torvex {

class KeptFailure {
 public:
  /// Keeps `failure` unless an earlier one is still kept.
  void Keep(Failure failure) {
    if (failure_ == kOk) failure_ = failure;
  }
  /// The kept failure, or 0; nothing is kept afterwards.
  Failure Take() {
    const Failure failure = failure_;
    failure_ = kOk;
    return failure;
  }

 private:
  Failure failure_ = kOk;
};

}  // namespace torvex
