// varke-resident's loading of VARKE.CFG: any content, any length, and a
// VARKE.CFG that is no plain file. A file of at least 55 bytes gives its first
// 55; anything else gives the program's defaults; nothing waits. The first
// byte chooses what VARKE.CFG is, the rest is its content.
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "config/config.h"
#include "resident_portion/host/resident_record.h"

namespace {

enum Kind { kPlain, kAbsent, kDirectory, kFifo, kLinkToPlain, kKinds };

void check(bool ok) {
  if (!ok) abort();
}

// A directory of this process's own to work in, removed at exit.
std::string work;
void remove_work() {
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
}

void clear() {
  unlink("VARKE.CFG");
  rmdir("VARKE.CFG");
  unlink("content");
}

void write_content(const char* path, const uint8_t* bytes, size_t length) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  check(fd >= 0);
  check(write(fd, bytes, length) == static_cast<ssize_t>(length));
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (work.empty()) {
    char pattern[] = "/tmp/varke-fuzz-load-XXXXXX";
    check(mkdtemp(pattern) != nullptr);
    work = pattern;
    check(chdir(pattern) == 0);
    atexit(remove_work);
  }
  if (size < 1) return 0;
  const Kind kind = static_cast<Kind>(data[0] % kKinds);
  const uint8_t* content = data + 1;
  const size_t length = size - 1;
  clear();
  switch (kind) {
    case kPlain:
      write_content("VARKE.CFG", content, length);
      break;
    case kAbsent:
      break;
    case kDirectory:
      check(mkdir("VARKE.CFG", 0755) == 0);
      break;
    case kFifo:
      check(mkfifo("VARKE.CFG", 0644) == 0);
      break;
    case kLinkToPlain:
      write_content("content", content, length);
      check(symlink("content", "VARKE.CFG") == 0);
      break;
    case kKinds:
      break;
  }

  uint8_t record[ConfigRecord::kSize + 1];
  memset(record, 0xA5, sizeof record);
  const bool plain = kind == kPlain || kind == kLinkToPlain;
  const bool loaded = load_record(record);
  check(record[ConfigRecord::kSize] == 0xA5);  // nothing past the record
  if (plain && length >= ConfigRecord::kSize) {
    check(loaded);
    check(memcmp(record, content, ConfigRecord::kSize) == 0);
  } else {
    uint8_t defaults[ConfigRecord::kSize];
    default_record(defaults);
    check(!loaded);
    check(memcmp(record, defaults, ConfigRecord::kSize) == 0);
  }
  clear();
  return 0;
}
