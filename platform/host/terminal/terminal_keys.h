// What a terminal sends for the keys, turned into the key events a PC BIOS
// keyboard service would report (INT 16h AH=00h: scan code, character code,
// shift state). Pure: bytes in, keys out, no terminal needed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "platform/host/emulated_pc/machine.h"

namespace host {

class KeyDecoder {
 public:
  // Longer escape sequences are not keys; they are dropped.
  static constexpr size_t kMaxSequence = 32;

  // Decodes bytes as they arrive; a sequence may be split across calls.
  // Complete keys are appended to `keys`.
  void feed(const uint8_t* bytes, size_t length, std::vector<Key>& keys);

  // Nothing more arrived in time: what is pending stands as it is (a lone ESC
  // is the Esc key, ESC with one character is Alt with that key).
  void flush(std::vector<Key>& keys);

  // An incomplete sequence waits for more bytes or for flush().
  bool pending() const { return length_ > 0; }

 private:
  // Where an overlong sequence is being passed over; its first bytes stay in
  // the buffer meanwhile, so that it is pending until its end or flush().
  enum class Skip { kNone, kControl, kString, kStringEscape };

  void decode(bool at_end, std::vector<Key>& keys);
  bool skip(uint8_t byte);  // true when the byte still belongs to it

  uint8_t buffer_[kMaxSequence];
  size_t length_ = 0;
  Skip skip_ = Skip::kNone;
};

}  // namespace host
