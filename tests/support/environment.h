// What the programs a test starts find around them: an environment variable
// set for a while, and the resident object that the environment names.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/host/emulated_pc/resident_memory.h"

namespace testing_support {

// An environment variable set (or unset, for null) while it lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* before = getenv(name);
    had_ = before != nullptr;
    if (had_) before_ = before;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (had_) {
      setenv(name_, before_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string before_;
};

// The shared memory object of the resident stand-in that the environment
// names is there.
inline bool resident_object_exists() {
  int fd = shm_open(host::resident_object_name().text, O_RDONLY | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace testing_support
