#include "resident_portion/host/resident_record.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/settings.h"

void default_record(uint8_t* record) {
  memset(record, 0, ConfigRecord::kSize);
  settings_to_record(record);
}

CfgFile read_record(uint8_t* record) {
  size_t got = 0;
  bool plain = false;
  int fd = open("VARKE.CFG", O_RDONLY | O_NONBLOCK | O_NOCTTY);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    plain = true;
    while (got < ConfigRecord::kSize) {
      ssize_t n = read(fd, record + got, ConfigRecord::kSize - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  if (fd >= 0) close(fd);
  if (got == ConfigRecord::kSize) return CfgFile::kRead;
  return plain ? CfgFile::kShort : CfgFile::kAbsent;
}

bool load_record(uint8_t* record) {
  if (read_record(record) == CfgFile::kRead) return true;
  default_record(record);
  return false;
}
