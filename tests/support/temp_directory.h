// A directory of a test's own under the system's temporary directory.
#pragma once

#include <string>

namespace torvex::testing {

/// A fresh directory under the system's temporary directory, removed with its contents at
/// destruction.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  /// The canonical path: no symbolic link in it, as the program sees its current directory.
  const std::string& path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
};

/// The bytes of the file at `path`; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace torvex::testing
