// What a terminal sends for the keys, turned into the key events a PC BIOS
// keyboard service would report (INT 16h AH=00h: scan code, character code,
// shift state). Pure: bytes in, keys out, no terminal needed.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "platform/host/emulated_pc/machine.h"

namespace host {

// Asked once at start: the kitty keyboard protocol's flags, then the device
// attributes, which every terminal answers, so that the answers' end is known.
inline constexpr char kKeyQuery[] = "\x1b[?u\x1b[c";

// The keyboard modes set for the run and the bytes that give the terminal
// back as it was. With the kitty protocol: modifier keys alone, presses,
// repeats and releases, every key as an escape code (pushed, then popped).
// Elsewhere: Alt sends ESC (xterm's mode saved, set and restored) and the
// keypad sends its own keys. The cursor keys are read in both their forms,
// so their mode stays as the terminal has it.
struct KeyModes {
  const char* enter;
  const char* leave;
};
inline constexpr KeyModes kKittyKeyModes = {"\x1b[>11u", "\x1b[<u"};
inline constexpr KeyModes kLegacyKeyModes = {"\x1b[?1036s\x1b[?1036h\x1b=", "\x1b>\x1b[?1036r"};

class KeyDecoder {
 public:
  // Longer escape sequences are not keys; they are dropped.
  static constexpr size_t kMaxSequence = 32;

  // Decodes bytes as they arrive; a sequence may be split across calls.
  // Complete keys are appended to `keys`.
  void feed(const uint8_t* bytes, size_t length, std::vector<Key>& keys);

  // The bytes of one read(). A terminal writes each key whole, so what the
  // last read left that only a key of its own begins (ESC, a meta byte,
  // rxvt's Shift form) was that key when these bytes start no sequence of it.
  void feed_read(const uint8_t* bytes, size_t length, std::vector<Key>& keys);

  // Nothing more arrived in time: what is pending stands as it is (a lone ESC
  // is the Esc key, ESC with one character is Alt with that key).
  void flush(std::vector<Key>& keys);

  // An incomplete sequence waits for more bytes or for flush().
  bool pending() const { return length_ > 0; }

  // The terminal reports keys by the kitty protocol from now on.
  void use_kitty_protocol(bool on) { state_.kitty = on; }
  bool kitty_protocol() const { return state_.kitty; }
  // The byte the terminal's Backspace sends (the terminal's erase character);
  // the other one of 08h and 7Fh is Ctrl with a key.
  void set_erase(uint8_t byte) { state_.erase = byte; }

  // Answers to kKeyQuery seen so far (they are never keys).
  bool kitty_answered() const { return state_.kitty_answered; }
  bool attributes_answered() const { return state_.attributes_answered; }

  // Shift keys held and lock states as the kitty protocol last reported them.
  uint8_t shift_state() const;

  // What the decoder knows beyond the bytes in hand.
  struct State {
    bool kitty = false;
    uint8_t erase = 0x7F;
    bool kitty_answered = false;
    bool attributes_answered = false;
    bool ctrl_letters_encoded = false;  // modifyOtherKeys sent Ctrl with a letter: 08h is no Ctrl+H
    uint16_t held = 0;   // modifier keys down, one bit each (left and right apart)
    uint8_t locks = 0;   // kCapsLock, kNumLock, kScrollLock
  };

 private:
  // Where an overlong sequence is being passed over; its first bytes stay in
  // the buffer meanwhile, so that it is pending until its end or flush().
  enum class Skip { kNone, kControl, kString, kStringEscape };

  void decode(bool at_end, std::vector<Key>& keys);
  bool skip(uint8_t byte);  // true when the byte still belongs to it

  uint8_t buffer_[kMaxSequence];
  size_t length_ = 0;
  Skip skip_ = Skip::kNone;
  State state_;
};

}  // namespace host
