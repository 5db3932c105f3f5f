#include "tools/resident_record.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/config.h"

namespace {

void put_code(uint8_t* at, uint16_t code) {
  at[0] = static_cast<uint8_t>(code);
  at[1] = static_cast<uint8_t>(code >> 8);
}

}  // namespace

void default_record(uint8_t* record) {
  for (uint8_t k = 0; k < kAttributeCount; ++k) record[ConfigRecord::kAttributes + k] = AttributeSet[k];
  put_code(record + ConfigRecord::kActivateCode, hotkey_codes[kActivate]);
  put_code(record + ConfigRecord::kTerminateCode, hotkey_codes[kTerminate]);
  memcpy(record + ConfigRecord::kActivateName, hotkey_names[kActivate].text, ConfigRecord::kNameField);
  memcpy(record + ConfigRecord::kTerminateName, hotkey_names[kTerminate].text, ConfigRecord::kNameField);
}

CfgFile read_record(uint8_t* record) {
  size_t got = 0;
  bool plain = false;
  // O_NONBLOCK lets a FIFO open at once, so fstat can turn it down.
  int fd = open("VARKE.CFG", O_RDONLY | O_NONBLOCK | O_NOCTTY);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    plain = true;
    while (got < ConfigRecord::kSize) {
      ssize_t n = read(fd, record + got, ConfigRecord::kSize - got);
      if (n < 0 && errno == EINTR) continue;
      // A read error ends here like end of file, so it too yields kShort.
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
  // A short read may have left file bytes in the record; this overwrites them all.
  default_record(record);
  return false;
}
