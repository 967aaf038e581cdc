// Configuration lines, command-line options and the search for the configuration file, on
// the fake host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/config_file.h"
#include "settings/options.h"
#include "settings/settings.h"
#include "tests/support/bytes.h"
#include "tests/support/fake_host.h"
#include "text/sjis_literal.h"

namespace torvex {
namespace {

using testing::ExitCodeOf;
using testing::FakeHost;
using testing::Str;

// The slots as "name=value" for the ones that are not empty, in slot order.
std::string slots_of(const Settings& s) {
  std::string out;
  const auto add = [&](const char* name, const auto& slot) {
    if (!slot.empty()) out += std::string(out.empty() ? "" : " ") + name + "=" + Str(slot);
  };
  add("F", s.LogFileName);
  add("I", s.IdListPath);
  add("O", s.OutputPath);
  add("L", s.InputDir);
  add("D", s.DummyTitleFlag);
  add("R", s.RenameFlag);
  add("A", s.AppendFlag);
  add("h", s.SubstituteHandle);
  add("C", s.CommentFlag);
  add("V", s.StdIoFlag);
  return out;
}

TEST(SettingsTest, ConfigurationLines) {
  const std::string deta = Str(Sjis<"データ">());  // デ is 83h 66h: its second byte is "f"
  const struct {
    std::vector<std::string> lines;
    std::string slots;
  } cases[] = {
      {{"[f=hp.log"}, "F=HP.LOG"},
      {{"[h=Taro"}, "h=Taro"},
      {{"[H=Taro"}, ""},
      {{"[c=yes", "[d=no", "[r=y", "[a=Yes"}, "D=n R=b A=a C=y"},
      {{"[C=N", "[D=Y", "[R=no", "[A=", "[C="}, ""},
      {{"[FILE = HP.LOG", "[LOG=A:\\LOG\\", "[ID=A:\\ID.LST", "[OUT=A:\\"},
       "F=HP.LOG I=A:\\ID.LST O=A:\\ L=A:\\LOG\\"},
      {{"[L=A:\\LOG"}, "L=A:\\LOG"},  // no closing "\" added
      {{"[F=HP.LOG  "}, "F=HP.LOG  "},
      {{"[F=\t HP.LOG"}, "F=\t HP.LOG"},
      {{"[FHP.LOG"}, "F=[FHP.LOG"},
      {{"[F=A.LOG", "[F="}, ""},
      {{"[O=A:\\", "[O=B:\\"}, "O=B:\\"},
      {{"", ";[F=X.LOG", "F=X.LOG", "[", " [F=X.LOG"}, ""},
      {{"[F=" + deta + ".LOG"}, "F=\x83\x46\x81\x5b\x83\x5e.LOG"},
      {{"[h=" + deta}, "h=" + deta},
      {{"[F=a=b"}, "F=A=B"},
      {{"[F=X.LOG\n[C=Y\n"}, "F=X.LOG\n[C=Y\n"},  // LF alone does not end a line
      // A path is kept whole, past 255 bytes.
      {{"[L=c:\\" + std::string(300, 'd') + "\\"}, "L=C:\\" + std::string(300, 'D') + "\\"},
  };
  for (const auto& c : cases) {
    Settings settings;
    for (const std::string& line : c.lines) {
      ApplyConfigLine(settings, LongLine(std::string_view(line)));
    }
    EXPECT_EQ(slots_of(settings), c.slots) << c.lines.front();
  }
}

// A line that fills the longest line the reader keeps may have been cut: the path it sets is
// kept longer than any path, so that it names no file rather than a shorter one.
TEST(SettingsTest, APathFromALineThatMayHaveBeenCutNamesNoFile) {
  Settings settings;
  const std::string line = "[OUT=" + std::string(LongLine::kCapacity - 5, 'o');
  ApplyConfigLine(settings, LongLine(std::string_view(line)));
  EXPECT_EQ(settings.OutputPath.length(), kMaxPath + 1);
  EXPECT_EQ(Str(settings.OutputPath).substr(0, 4), "OOOO");
  // Three bytes shorter, the line is whole, and so is its path.
  ApplyConfigLine(settings, LongLine(std::string_view("[O=" + line.substr(6))));
  EXPECT_EQ(Str(settings.OutputPath), std::string(LongLine::kCapacity - 6, 'O'));
}

// ReadOptions over `parameters`, starting from `start`; the exit code when it ended.
int read_options(const std::vector<std::string>& parameters, Settings& settings, FakeHost& fake) {
  fake.process.parameters = parameters;
  return ExitCodeOf([&] { ReadOptions(fake.host, settings); });
}

TEST(SettingsTest, OptionsTakeTheFirstOfTwoAndSwitchFlagsOn) {
  const std::string deta_so = Str(Sjis<"データソ">());  // ソ is 83h 5Ch
  const struct {
    std::vector<std::string> parameters;
    std::string slots;
  } cases[] = {
      {{"A.LOG", "B.LOG"}, "F=A.LOG"},
      {{"-IA:\\LOG", "-IB:\\LOG"}, "L=A:\\LOG\\"},
      {{"-I"}, "L=\\"},
      {{"-IA:"}, "L=A:\\"},
      {{"-IA:\\LOG\\"}, "L=A:\\LOG\\"},
      {{"-IA:\\" + deta_so}, "L=A:\\" + deta_so},
      {{"-Kxyz", "-Z", "-", "/", "-C", "-cA:\\"}, "C=y"},
      {{"/v", "/a", "/b", "/x"}, "D=n R=b A=a V=y"},
      {{"-Lid.lst", "-lB:\\", "-Oout.mes", "-oX"}, "I=id.lst O=out.mes"},
      {{"-L", "-O"}, ""},
      {{"hp.log"}, "F=hp.log"},
  };
  for (const auto& c : cases) {
    FakeHost fake;
    Settings settings;
    EXPECT_EQ(read_options(c.parameters, settings, fake), -1);
    EXPECT_EQ(slots_of(settings), c.slots) << c.parameters.front();
  }
}

TEST(SettingsTest, OptionsReplaceTheFileButNeverSwitchAFlagOff) {
  FakeHost fake;
  Settings settings;
  for (const char* line : {"[F=X.LOG", "[A=Y", "[O=A:\\", "[h=Taro"}) {
    ApplyConfigLine(settings, Text(line));
  }
  EXPECT_EQ(read_options({"Y.LOG", "-OB:\\"}, settings, fake), -1);
  EXPECT_EQ(slots_of(settings), "F=Y.LOG O=B:\\ A=a h=Taro");
}

TEST(SettingsTest, UsageEndsTheRunAndLeavesTheEarlierParametersAlone) {
  FakeHost fake;
  Settings settings;
  EXPECT_EQ(read_options({"-K", "-?", "-X", "Y.LOG"}, settings, fake), 1);
  EXPECT_EQ(slots_of(settings), "F=Y.LOG D=n");  // taken before -?; -K never looked at
  EXPECT_EQ(fake.console.transcript.substr(0, 46),
            "\r\nusage : TORVEX [log file name] [option] <CR>");
  EXPECT_EQ(std::count(fake.console.transcript.begin(), fake.console.transcript.end(), '\n'), 15);
  EXPECT_EQ(fake.console.events.find("[clear]"), std::string::npos);
  EXPECT_NE(fake.console.events.find("[show][finish]"), std::string::npos);
}

const std::string kNotice =
    Str(Sjis<" TORVEX.CFG が見つかりません。実行時オプションで起動します。\r\n"
             " -C オプションの指定を再確認してください。\r\n">());

// LoadConfigFile on the fake host; the slots afterwards.
std::string load(FakeHost& fake, const std::vector<std::string>& parameters) {
  fake.process.parameters = parameters;
  Settings settings;
  settings.LogFileName = "stale";  // every slot is emptied first
  TextFile in(fake.host);
  LoadConfigFile(fake.host, settings, in);
  EXPECT_FALSE(in.is_open());
  return slots_of(settings);
}

TEST(SettingsTest, ConfigurationFileIsLookedForInItsDirectoryThenHereThenAlongPath) {
  {
    FakeHost fake;  // none anywhere: the notice, whether or not -C is given
    EXPECT_EQ(load(fake, {}), "");
    EXPECT_EQ(fake.console.transcript, kNotice);
  }
  {
    FakeHost fake;  // -C names a directory without it: found in the current directory
    fake.files.File("C:\\TORVEX.CFG") = "[h=here\r\n";
    EXPECT_EQ(load(fake, {"-CA:\\CFG", "-CB:\\OTHER"}), "h=here C=A:\\CFG\\");
    EXPECT_EQ(fake.console.transcript, "");
  }
  {
    FakeHost fake;  // in the -C directory, before the current one
    fake.files.directories.insert("A:\\CFG");
    fake.files.File("A:\\CFG\\TORVEX.CFG") = "[h=there\r\n[c=y\r\n";
    fake.files.File("C:\\TORVEX.CFG") = "[h=here\r\n";
    EXPECT_EQ(load(fake, {"-ca:\\cfg\\"}), "h=there C=y");
  }
  {
    FakeHost fake;  // -C alone: the root of the current drive
    fake.files.current.path = "\\WORK";
    fake.files.directories.insert("C:\\WORK");
    fake.files.File("C:\\TORVEX.CFG") = "[h=root\r\n";
    EXPECT_EQ(load(fake, {"-C"}), "h=root C=\\");
  }
  {
    FakeHost fake;  // along PATH, in its order, directories skipped
    fake.files.directories = {"A:\\BIN", "B:\\TOOLS", "B:\\TOOLS\\TORVEX.CFG", "D:\\LAST"};
    fake.files.File("D:\\LAST\\TORVEX.CFG") = "[F=path.log\r\n";
    fake.process.environment["PATH"] = "A:\\BIN;B:\\TOOLS;D:\\LAST";
    EXPECT_EQ(load(fake, {}), "F=PATH.LOG");
  }
  {
    FakeHost fake;  // a Ctrl-Z ends the file
    fake.files.File("C:\\TORVEX.CFG") = "[h=a\r\n\x1a[h=b\r\n";
    EXPECT_EQ(load(fake, {}), "h=a");
  }
}

TEST(SettingsTest, ConfigurationDirectoryEndsInABackslash) {
  const std::string so = Str(Sjis<"ソ">());
  const struct {
    std::string parameter, directory;
  } cases[] = {{"-CA:\\CFG", "A:\\CFG\\"},
               {"-CA:\\CFG\\", "A:\\CFG\\"},
               {"/cA:", "A:\\"},
               {"-CA:\\" + so, "A:\\" + so}};
  for (const auto& c : cases) {
    FakeHost fake;
    EXPECT_EQ(load(fake, {c.parameter}), "C=" + c.directory) << c.parameter;
  }
}

}  // namespace
}  // namespace torvex
