// The 55-byte records of VARKE.CFG that tests start from.
#pragma once

#include <string>

namespace testing_support {

// The record with the default settings.
inline std::string default_record() {
  std::string record("\x1F\x1F\x0E\x04\x1F\x1E\x40\x30\x40\x23\x0A\x14\x0A", 13);
  record += std::string("SHIFT-ALT-H         ") + '\0';
  record += std::string("SHIFT-ALT-T         ") + '\0';
  return record;
}

// Settings unlike the defaults in every field, the ACTIVATE code with Num
// Lock in it.
inline std::string record_unlike_the_defaults() {
  std::string record("\x71\x12\x23\x34\x45\x56\x67\x02\x1B\x23\x2A\x14\x4A", 13);
  record += std::string("NUM-SHIFT-ALT-H     ") + '\0';
  record += std::string("CTRL-F1             ") + '\0';
  return record;
}

}  // namespace testing_support
