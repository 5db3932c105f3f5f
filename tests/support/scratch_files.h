// What the tests share: a scratch directory per test, file helpers, and a
// scripted PC that runs VARKECFG.
#pragma once

#include <string>

#include "tests/scripted/scripted.h"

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

// Text as the program writes it, every newline as CR LF.
std::string crlf(const std::string& text);

// The 55 bytes of a record with the default settings.
std::string default_record();

// `length` characters of a row from `column` on.
std::string text_at(const host::ScriptedPc& pc, int row, int column, size_t length);

// Every cell of a row from `first` to `last` has `attribute`.
void expect_attribute(const host::ScriptedPc& pc, int row, int first, int last, uint8_t attribute);

// Runs VARKECFG on the scripted PC in the directory.
int run_varkecfg(host::ScriptedPc& pc, const TempDir& dir);

}  // namespace testing_support
