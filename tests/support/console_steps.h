// The console's operations as the steps of a table, for tests that run the same steps
// against a console and look at what it did.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host.h"
#include "tests/support/bytes.h"

namespace torvex::testing {

enum class Op { kWrite, kEndLine, kClear, kPlace, kHide, kShow };

/// One operation, made `times` times; `result` is what a write or a line end returns.
struct Step {
  Op op;
  std::string text = {};
  int column = 0;
  int row = 0;
  int times = 1;
  int result = kOk;
};

inline void RunSteps(Console& console, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    for (int i = 0; i < step.times; ++i) {
      switch (step.op) {
        case Op::kWrite:
          EXPECT_EQ(console.Write(Bytes(step.text)), step.result);
          break;
        case Op::kEndLine:
          EXPECT_EQ(console.EndLine(), step.result);
          break;
        case Op::kClear:
          console.ClearScreen();
          break;
        case Op::kPlace:
          console.PlaceCursor(step.column, step.row);
          break;
        case Op::kHide:
          console.HideCursor();
          break;
        case Op::kShow:
          console.ShowCursor();
          break;
      }
    }
  }
}

}  // namespace torvex::testing
