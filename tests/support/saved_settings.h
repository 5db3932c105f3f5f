// The program-wide settings as a test found them, given back when it ends:
// for the tests that change them in their own process.
#pragma once

#include <string.h>

#include "settings/settings.h"

namespace testing_support {

class SavedSettings {
 public:
  SavedSettings() {
    memcpy(attributes_, AttributeSet, sizeof attributes_);
    memcpy(names_, hotkey_names, sizeof names_);
    memcpy(codes_, hotkey_codes, sizeof codes_);
  }
  ~SavedSettings() {
    memcpy(AttributeSet, attributes_, sizeof attributes_);
    memcpy(hotkey_names, names_, sizeof names_);
    memcpy(hotkey_codes, codes_, sizeof codes_);
  }
  SavedSettings(const SavedSettings&) = delete;
  SavedSettings& operator=(const SavedSettings&) = delete;

 private:
  uint8_t attributes_[kAttributeCount];
  HotkeyName names_[kHotkeyCount];
  uint16_t codes_[kHotkeyCount];
};

}  // namespace testing_support
