// A whole run of the POSIX program in a deep folder under a mapped drive: its full paths are
// far past 79 bytes (and its DOS current directory past 255), and the run reads its log, ID
// list and TORVEX.CFG there and writes HP.MES beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "convert/line_reader.h"
#include "tests/support/bytes.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_directory.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

using testing::ProcessRun;
using testing::RunTorvex;
using testing::Str;
using testing::TempDirectory;

TEST(DeepFolderTest, ARunInADeepFolderUnderADriveUsesItsOwnFiles) {
  if (testing::HostUnderTest() != testing::TestedHost::kPosix) {
    GTEST_SKIP() << "a drive map is the POSIX host's";
  }
  TempDirectory root;
  // A folder as a user's synchronized documents hold it, in Shift-JIS, and deeper still.
  std::string below =
      Str(Sjis<"OneDrive - 株式会社サンプル/ドキュメント/パソコン通信のログ/1994年">());
  for (int i = 0; i < 4; ++i) below += "/" + std::string(60, static_cast<char>('a' + i));
  const std::string folder = root.path() + "/" + below;
  std::filesystem::create_directories(folder);
  root.Write(below + "/HP.LOG",
             "001  [94/06/01 21:05]  ABC01234      t\r\none\r\n"
             "002  [94/06/01 21:06]  DEF05678      u\r\ntwo\r\n");
  root.Write(below + "/ID.LST", "ABC01234 Taro\t\r\n");
  root.Write(below + "/TORVEX.CFG", "[h=Substitute\r\n");

  ProcessRun run;
  run.directory = folder;
  run.environment = testing::ReproducibleEnvironment();
  run.environment["TORVEX_DRIVES"] = "C=" + root.path();
  const testing::ProcessResult result = RunTorvex(run);

  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  const std::string output = testing::ReadFile(folder + "/HP.MES");
  EXPECT_EQ(output.rfind(Str(ProgramTitleLine()), 0), 0u);
  EXPECT_NE(output.find("ABC01234  Taro"), std::string::npos) << output;
  EXPECT_NE(output.find("DEF05678  Substitute"), std::string::npos) << output;
  // Nothing was found missing, and nothing was written outside the folder.
  EXPECT_EQ(result.standard_error.find(Str(Sjis<"見つかりません">())), std::string::npos)
      << result.standard_error;
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path())) {
    files += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(files, 4);
}

}  // namespace
}  // namespace torvex
