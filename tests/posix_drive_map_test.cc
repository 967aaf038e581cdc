/*
 * Builds drive maps from literal lists of letter=directory entries and checks what they answer:
 * the root of a letter, the current drive and path, and the DOS form of host directories and
 * search paths. Build receives the list, the host's current directory and, in one test, a function
 * that rewrites directories before they are compared. The directories are plain strings and no
 * test creates them. Each map is built once and then only queried, so the tests share no state.
 */
#include "platform/posix/drive_map.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/bytes.h"

namespace torvex {
namespace {

using testing::Str;

// The path brings its own leading backslash, so drive C with path \LOGS gives C:\LOGS and a
// drive's root gives C:\.
std::string current_of(const PosixDriveMap& map) {
  return std::string(1, static_cast<char>(map.current().drive)) + ":" + Str(map.current().path);
}

TEST(DriveMapTest, ParsesDrivesWithLettersInEitherCase) {
  const PosixDriveMap map = PosixDriveMap::Build("a=/mnt/floppy;C=/home/me/pc98", "/home/me/pc98");
  EXPECT_EQ(map.RootOf('A'), "/mnt/floppy");
  EXPECT_EQ(map.RootOf('a'), "/mnt/floppy");
  EXPECT_EQ(map.RootOf('C'), "/home/me/pc98");
  EXPECT_EQ(map.RootOf('B'), "");
  EXPECT_EQ(map.RootOf('D'), "");
  EXPECT_EQ(current_of(map), "C:\\");
}

TEST(DriveMapTest, DirectoriesAreTakenAsWritten) {
  // "~" is no home directory here; doubled and closing "/" do not make another directory.
  const PosixDriveMap map =
      PosixDriveMap::Build("C=~/pc98;D=/home//me/./logs/;E=/", "/home/me/logs/june");
  EXPECT_EQ(map.RootOf('C'), "~/pc98");
  EXPECT_EQ(map.RootOf('D'), "/home/me/logs");
  EXPECT_EQ(map.RootOf('E'), "/");
  // Both D and E=/ hold /home/me/logs/june. D has the longer root, so only /june remains to be
  // turned into the path.
  EXPECT_EQ(current_of(map), "D:\\JUNE");
}

TEST(DriveMapTest, UnsetOrEmptyMapsTheCurrentDirectoryAsC) {
  // The cast gives both list elements the type const char*; a bare nullptr beside "" would leave
  // the loop without one deducible type.
  for (const char* drives : {static_cast<const char*>(nullptr), ""}) {
    const PosixDriveMap map = PosixDriveMap::Build(drives, "/home/me/work");
    EXPECT_EQ(map.RootOf('C'), "/home/me/work");
    EXPECT_EQ(current_of(map), "C:\\");
    for (std::uint8_t letter = 'A'; letter <= 'Z'; ++letter) {
      if (letter != 'C') {
        EXPECT_EQ(map.RootOf(letter), "") << letter;
      }
    }
  }
}

// Length decides, not the order of the list: /home/me/logs lies in both /home and /home/me, and D
// wins with /logs left over.
TEST(DriveMapTest, CurrentDriveIsTheLongestContainingMatch) {
  const struct {
    const char* drives;
    const char* cwd;
    const char* expected;
  } cases[] = {
      {"C=/home;D=/home/me", "/home/me/logs", "D:\\LOGS"},
      {"D=/home/me;C=/home", "/home/other", "C:\\OTHER"},
      // "/home/me" does not hold "/home/mex": containment is by whole names.
      {"C=/home/me;D=/home/mex", "/home/mex/a", "D:\\A"},
      {"C=/home/me;Z=/", "/home/mex/a", "Z:\\HOME\\MEX\\A"},
      // Two letters for one directory: the lower one.
      {"E=/pc;D=/pc", "/pc/x", "D:\\X"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(current_of(PosixDriveMap::Build(c.drives, c.cwd)), c.expected) << c.drives;
  }
}

// The literals break after \x66 because a hex escape takes in every hex digit that follows, and
// would swallow the a of "ata".
TEST(DriveMapTest, CurrentDirectoryIsUpperCasedAsExpandPathDoes) {
  // デ (83h 66h) keeps its second byte "f"; ソ (83h 5Ch) stays one name.
  const PosixDriveMap map = PosixDriveMap::Build("C=/pc",
                                                 "/pc/logs/\x83\x66"
                                                 "ata/\x83\x5c/Mixed.Dir");
  EXPECT_EQ(current_of(map),
            "C:\\LOGS\\\x83\x66"
            "ATA\\\x83\x5c\\MIXED.DIR");
}

// A deep current directory is kept whole, as long as a path can be.
TEST(DriveMapTest, ADeepCurrentDirectoryIsKeptWhole) {
  std::string host = "/pc";
  std::string dos = "C:";
  // Each round adds 61 bytes to the two of "C:", so five rounds end at 307.
  while (dos.size() < 300) {
    host += "/" + std::string(60, 'd');
    dos += "\\" + std::string(60, 'D');
  }
  EXPECT_EQ(current_of(PosixDriveMap::Build("C=/pc", host)), dos);
  // The last name alone has kMaxPath bytes, so the whole path cannot fit. The path becomes \?
  // instead of a shortened name that could be another directory.
  const std::string too_deep = "/pc/" + std::string(kMaxPath, 'x');
  EXPECT_EQ(current_of(PosixDriveMap::Build("C=/pc", too_deep)), "C:\\?");
}

// The search starts at C even when B is free, as the first case shows; with C, D and F taken it
// stops at E. In the last case the entries fail for a digit, a missing letter, a missing "=" and a
// missing directory.
TEST(DriveMapTest, UnheldCurrentDirectoryGetsTheLowestFreeLetterFromC) {
  const struct {
    const char* drives;
    std::uint8_t expected;
  } cases[] = {
      {"A=/mnt/floppy", 'C'},
      {"A=/mnt;C=/x", 'D'},
      {"C=/x;D=/y;F=/z", 'E'},
      {"1=/x;=/y;Q;b=", 'C'},  // nothing in it names a drive
  };
  for (const auto& c : cases) {
    const PosixDriveMap map = PosixDriveMap::Build(c.drives, "/home/me");
    EXPECT_EQ(map.current().drive, c.expected) << c.drives;
    EXPECT_EQ(Str(map.current().path), "\\") << c.drives;
    EXPECT_EQ(map.RootOf(c.expected), "/home/me") << c.drives;
  }
  EXPECT_EQ(PosixDriveMap::Build("A=/mnt;C=/x", "/home/me").RootOf('C'), "/x");
}

TEST(DriveMapTest, DosPathOfAHostDirectory) {
  const PosixDriveMap map = PosixDriveMap::Build("C=/home/me/pc98;D=/opt/tools", "/home/me/pc98");
  EXPECT_EQ(Str(map.DosPathOf("/home/me/pc98")), "C:\\");
  EXPECT_EQ(Str(map.DosPathOf("/home/me/pc98/bin/")), "C:\\BIN");
  EXPECT_EQ(Str(map.DosPathOf("/opt/tools/sub/x")), "D:\\SUB\\X");
  EXPECT_EQ(Str(map.DosPathOf("/usr/bin")), "");
  // Sharing the leading characters pc98 is not enough; the root must end where a name ends.
  EXPECT_EQ(Str(map.DosPathOf("/home/me/pc98x")), "");
}

TEST(DriveMapTest, SearchPathKeepsOnlyDirectoriesInsideDrives) {
  const PosixDriveMap map = PosixDriveMap::Build("C=/home/me/pc98;D=/opt/tools", "/home/me/pc98");
  EXPECT_EQ(Str(map.DosSearchPath("/usr/bin:/home/me/pc98/bin:/opt/tools::/opt/tools/sub/:/bin")),
            "C:\\BIN;D:\\;D:\\SUB");
  EXPECT_EQ(Str(map.DosSearchPath("/usr/bin:/bin")), "");
  EXPECT_EQ(Str(map.DosSearchPath("")), "");
  // A directory that no longer fits whole is left out; a piece of it would be another one.
  const std::string deep = "/home/me/pc98/" + std::string(kMaxPath - 5, 'l');
  EXPECT_EQ(Str(map.DosSearchPath("/home/me/pc98/a:" + deep + ":/home/me/pc98/b")), "C:\\A;C:\\B");
}

// Plays the part of a symbolic link from /link to /real without touching the disk; substr(5) is
// what follows "/link".
std::string resolve_link(std::string_view directory) {
  if (directory.starts_with("/link")) return "/real" + std::string(directory.substr(5));
  return std::string(directory);
}

// If the root stayed /link/pc, it would not hold /real/pc/logs, and the current directory would
// get the free letter D.
TEST(DriveMapTest, DirectoriesGoThroughTheCanonicalizer) {
  const PosixDriveMap map = PosixDriveMap::Build("C=/link/pc", "/real/pc/logs", &resolve_link);
  EXPECT_EQ(map.RootOf('C'), "/real/pc");
  EXPECT_EQ(current_of(map), "C:\\LOGS");
  EXPECT_EQ(Str(map.DosSearchPath("/link/pc/bin:/real/pc/etc")), "C:\\BIN;C:\\ETC");
}

}  // namespace
}  // namespace torvex
