// Scratch files for the tests: a directory per test, and reading, writing and
// looking for files in it.
#pragma once

#include <string>

namespace testing_support {

// A fresh directory that anyone may enter, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

}  // namespace testing_support
