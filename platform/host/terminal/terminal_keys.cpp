// The decoder keeps the bytes of an unfinished sequence and decides anew, byte
// by byte, what the buffer begins with; so pieces decode like the whole.
// Ambiguous by nature: ESC with one character is Alt with that key unless more
// of a sequence follows at once, and CSI 1;<mod>R is both a modified F3 and a
// cursor position report (the terminal is never asked for one).
#include "platform/host/terminal/terminal_keys.h"

#include <string.h>

#include "platform/host/emulated_pc/keymap.h"

namespace host {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBel = 0x07;

// What the bytes at the front of the buffer are.
enum class Outcome { kNeedMore, kKey, kDrop };

struct Step {
  Outcome outcome;
  size_t length;  // bytes taken from the front
  Key key;
};

Step need_more() { return {Outcome::kNeedMore, 0, {0, 0, 0}}; }
Step drop(size_t length) { return {Outcome::kDrop, length, {0, 0, 0}}; }
Step deliver(size_t length, Key key) { return {Outcome::kKey, length, key}; }

// A typing key held with Alt, as the BIOS reports it: no character (but for
// the space bar), the top row's own codes 78h..83h, Alt+Tab A5h.
Key with_alt(Key key) {
  key.shift |= kAlt;
  if (key.scan >= 0x02 && key.scan <= 0x0D) key.scan += 0x76;
  if (key.scan == 0x0F) key.scan = 0xA5;
  if (key.scan != 0x39) key.character = 0;
  return key;
}

Key alt_with_character(uint8_t c) {
  Key key = {0, 0, 0};
  key_for_character(c, key);  // every ASCII byte is some key
  return with_alt(key);
}

// A key without a character: the scan code it reports alone, with Shift, with
// Ctrl and with Alt. Where the 101-key keyboard has a code of its own above 80h
// (Ctrl+Up, Alt+Home, F11 ...) that is the one; where the PC has none (Alt with
// keypad 5) the key's own code stands.
struct NamedKey {
  uint8_t plain;
  uint8_t shifted;
  uint8_t ctrl;
  uint8_t alt;
};

constexpr NamedKey kFunctionKeys[12] = {
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
};
constexpr NamedKey kHome = {0x47, 0x47, 0x77, 0x97};
constexpr NamedKey kUp = {0x48, 0x48, 0x8D, 0x98};
constexpr NamedKey kPageUp = {0x49, 0x49, 0x84, 0x99};
constexpr NamedKey kLeft = {0x4B, 0x4B, 0x73, 0x9B};
constexpr NamedKey kCenter = {0x4C, 0x4C, 0x8F, 0x4C};  // keypad 5
constexpr NamedKey kRight = {0x4D, 0x4D, 0x74, 0x9D};
constexpr NamedKey kEnd = {0x4F, 0x4F, 0x75, 0x9F};
constexpr NamedKey kDown = {0x50, 0x50, 0x91, 0xA0};
constexpr NamedKey kPageDown = {0x51, 0x51, 0x76, 0xA1};
constexpr NamedKey kInsert = {0x52, 0x52, 0x92, 0xA2};
constexpr NamedKey kDelete = {0x53, 0x53, 0x93, 0xA3};
constexpr NamedKey kBackTab = {0x0F, 0x0F, 0x94, 0xA5};  // Shift+Tab

// Alt wins over Ctrl and Ctrl over Shift, as in the BIOS; every key held is
// still in the shift state.
Key named(const NamedKey& key, uint8_t shift) {
  uint8_t scan = key.plain;
  if (shift & kAlt) {
    scan = key.alt;
  } else if (shift & kCtrl) {
    scan = key.ctrl;
  } else if (shift & kLeftShift) {
    scan = key.shifted;
  }
  return {scan, 0, shift};
}

// CSI or SS3 with a final letter.
const NamedKey* lettered(uint8_t final, bool ss3) {
  switch (final) {
    case 'A': return &kUp;
    case 'B': return &kDown;
    case 'C': return &kRight;
    case 'D': return &kLeft;
    case 'E': return &kCenter;
    case 'F': return &kEnd;
    case 'H': return &kHome;
    case 'P': return &kFunctionKeys[0];
    case 'Q': return &kFunctionKeys[1];
    case 'R': return &kFunctionKeys[2];
    case 'S': return &kFunctionKeys[3];
    case 'Z': return ss3 ? nullptr : &kBackTab;
    default: return nullptr;
  }
}

// CSI number ~ (the VT220 keys).
const NamedKey* numbered(unsigned number) {
  switch (number) {
    case 1: case 7: return &kHome;
    case 2: return &kInsert;
    case 3: return &kDelete;
    case 4: case 8: return &kEnd;
    case 5: return &kPageUp;
    case 6: return &kPageDown;
    case 11: case 12: case 13: case 14: case 15: return &kFunctionKeys[number - 11];
    case 17: case 18: case 19: case 20: case 21: return &kFunctionKeys[number - 12];
    case 23: case 24: return &kFunctionKeys[number - 13];
    default: return nullptr;
  }
}

// The xterm modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8), Meta
// taken as Alt. 0 (left out) is none.
bool modifier_shift(unsigned parameter, uint8_t& shift) {
  if (parameter > 16) return false;
  const unsigned bits = parameter > 1 ? parameter - 1 : 0;
  shift = 0;
  if (bits & 1) shift |= kLeftShift;
  if (bits & 10) shift |= kAlt;
  if (bits & 4) shift |= kCtrl;
  return true;
}

bool continues_control_sequence(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool ends_control_sequence(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// ESC [ or ESC O at b[start]; `alt` when it came after one more ESC.
Step control_sequence(const uint8_t* b, size_t n, bool at_end, size_t start, bool alt) {
  const bool ss3 = b[start + 1] == 'O';
  const size_t body = start + 2;
  size_t i = body;
  while (i < n && continues_control_sequence(b[i])) ++i;
  if (i == n && !at_end) return need_more();
  if (i == n || !ends_control_sequence(b[i])) {
    // Cut short. The introducer alone was typed: Alt with [ or O, or after
    // ESC ESC, Alt+Esc with the rest standing on its own.
    if (i == body) return alt ? deliver(2, alt_with_character(kEsc)) : deliver(2, alt_with_character(b[1]));
    return drop(i);
  }
  const uint8_t final = b[i];
  const size_t end = i + 1;

  if (!ss3 && i == body && final == '[') {  // the linux console's F1..F5
    if (end == n) return at_end ? drop(n) : need_more();
    const uint8_t letter = b[end];
    if (letter >= 'A' && letter <= 'E') {
      return deliver(end + 1, named(kFunctionKeys[letter - 'A'], alt ? kAlt : 0));
    }
    return drop(ends_control_sequence(letter) ? end + 1 : end);
  }
  if (!ss3 && i == body && final == 'M') {  // an X10 mouse report: three raw bytes follow
    if (n < end + 3) return at_end ? drop(n) : need_more();
    return drop(end + 3);
  }

  unsigned parameters[2] = {0, 0};
  size_t count = 0;
  unsigned value = 0;
  for (size_t k = body; k < i; ++k) {
    if (b[k] >= '0' && b[k] <= '9') {
      value = value * 10 + (b[k] - '0');
      if (value > 9999) value = 9999;
    } else if (b[k] == ';' && count < 1) {
      parameters[count++] = value;
      value = 0;
    } else {
      return drop(end);  // private markers, intermediates, more parameters: not a key
    }
  }
  if (i > body) parameters[count++] = value;

  const NamedKey* key = nullptr;
  unsigned modifier = 1;
  if (final == '~') {
    if (ss3 || count == 0) return drop(end);
    key = numbered(parameters[0]);
    if (count == 2) modifier = parameters[1];
  } else {
    key = lettered(final, ss3);
    if (count == 1) modifier = parameters[0];  // old xterm: ESC O 5 A
    if (count == 2) {
      if (parameters[0] > 1) return drop(end);
      modifier = parameters[1];
    }
  }
  uint8_t shift = 0;
  if (key == nullptr || !modifier_shift(modifier, shift)) return drop(end);
  if (key == &kBackTab) shift |= kLeftShift;
  if (alt) shift |= kAlt;
  return deliver(end, named(*key, shift));
}

// A terminal's answer (OSC or DCS), up to BEL or ST. Only taken as one when a
// parameter follows the introducer; otherwise ESC ] and ESC P are the keys
// Alt+] and Alt+Shift+P.
Step string_sequence(const uint8_t* b, size_t n, bool at_end) {
  if (n == 2) return at_end ? deliver(2, alt_with_character(b[1])) : need_more();
  if (b[2] < 0x21 || b[2] > 0x3F) return deliver(2, alt_with_character(b[1]));
  for (size_t i = 3; i < n; ++i) {
    if (b[i] == kBel) return drop(i + 1);
    if (b[i] == kEsc) {
      if (i + 1 == n) return at_end ? drop(n) : need_more();
      return drop(b[i + 1] == '\\' ? i + 2 : i);
    }
    if (b[i] < 0x20) return drop(i);  // a key again
  }
  return at_end ? drop(n) : need_more();
}

// A UTF-8 character at b[start]: no key of the PC types one.
Step utf8(const uint8_t* b, size_t n, bool at_end, size_t start) {
  const uint8_t lead = b[start];
  size_t follow = 0;
  if (lead >= 0xC2 && lead <= 0xDF) follow = 1;
  if (lead >= 0xE0 && lead <= 0xEF) follow = 2;
  if (lead >= 0xF0 && lead <= 0xF4) follow = 3;
  for (size_t i = start + 1; i <= start + follow; ++i) {
    if (i == n) return at_end ? drop(n) : need_more();
    if ((b[i] & 0xC0) != 0x80) return drop(i);
  }
  return drop(start + follow + 1);
}

// What the n bytes at b (n >= 1) begin with. With `at_end` no more come.
Step parse(const uint8_t* b, size_t n, bool at_end) {
  if (b[0] >= 0x80) return utf8(b, n, at_end, 0);
  if (b[0] != kEsc) {
    Key key = {0, 0, 0};
    return key_for_character(b[0], key) ? deliver(1, key) : drop(1);
  }
  if (n == 1) {
    if (!at_end) return need_more();
    Key esc = {0, 0, 0};
    key_for_character(kEsc, esc);
    return deliver(1, esc);
  }
  const uint8_t next = b[1];
  if (next == '[' || next == 'O') return control_sequence(b, n, at_end, 0, false);
  if (next == ']' || next == 'P') return string_sequence(b, n, at_end);
  if (next == kEsc) {  // Alt+Esc, or Alt with the key of the sequence that follows
    if (n == 2 && !at_end) return need_more();
    if (n > 2 && (b[2] == '[' || b[2] == 'O')) return control_sequence(b, n, at_end, 1, true);
    return deliver(2, alt_with_character(kEsc));
  }
  if (next >= 0x80) return utf8(b, n, at_end, 1);  // Alt with a character no key types
  return deliver(2, alt_with_character(next));
}

}  // namespace

void KeyDecoder::feed(const uint8_t* bytes, size_t length, std::vector<Key>& keys) {
  for (size_t i = 0; i < length; ++i) {
    if (skip_ != Skip::kNone && skip(bytes[i])) continue;
    buffer_[length_++] = bytes[i];
    decode(false, keys);
    if (length_ == kMaxSequence) {
      // Too long to be a key: the rest of it goes unread up to its end.
      skip_ = buffer_[1] == ']' || buffer_[1] == 'P' ? Skip::kString : Skip::kControl;
    }
  }
}

void KeyDecoder::flush(std::vector<Key>& keys) {
  if (skip_ != Skip::kNone) {
    skip_ = Skip::kNone;
    length_ = 0;
    return;
  }
  decode(true, keys);
}

void KeyDecoder::decode(bool at_end, std::vector<Key>& keys) {
  size_t start = 0;
  while (start < length_) {
    const Step step = parse(buffer_ + start, length_ - start, at_end);
    if (step.outcome == Outcome::kNeedMore) break;
    if (step.outcome == Outcome::kKey) keys.push_back(step.key);
    start += step.length;
  }
  memmove(buffer_, buffer_ + start, length_ - start);
  length_ -= start;
}

bool KeyDecoder::skip(uint8_t byte) {
  const Skip was = skip_;
  if (was == Skip::kControl) {
    if (continues_control_sequence(byte)) return true;
    skip_ = Skip::kNone;
    length_ = 0;
    return ends_control_sequence(byte);
  }
  if (was == Skip::kString) {
    if (byte == kEsc) {
      skip_ = Skip::kStringEscape;
      return true;
    }
    if (byte >= 0x20) return true;
    skip_ = Skip::kNone;
    length_ = 0;
    return byte == kBel;
  }
  // ESC inside the string: ST ends it, anything else begins anew.
  skip_ = Skip::kNone;
  length_ = 0;
  if (byte == '\\') return true;
  buffer_[length_++] = kEsc;
  return false;
}

}  // namespace host
