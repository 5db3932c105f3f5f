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
constexpr uint8_t kShifts = kLeftShift | kRightShift;

using State = KeyDecoder::State;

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

bool is_letter(uint8_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// A typing key held with Alt, as the BIOS reports it: no character (but for
// the space bar), the top row's own codes 78h..83h, Alt+Tab A5h.
Key with_alt(Key key) {
  key.shift |= kAlt;
  if (key.scan >= 0x02 && key.scan <= 0x0D) key.scan += 0x76;
  if (key.scan == 0x0F) key.scan = 0xA5;
  if (key.scan != 0x39) key.character = 0;
  return key;
}

// A typing key held with Ctrl: its control character where the PC has one,
// none elsewhere; Ctrl+Tab has a code of its own.
Key with_ctrl(Key key) {
  key.shift |= kCtrl;
  switch (key.scan) {
    case 0x01: case 0x39: break;  // Esc and the space bar keep theirs
    case 0x1C: key.character = 0x0A; break;
    case 0x0E: key.character = 0x7F; break;
    case 0x0F: key = {0x94, 0, key.shift}; break;
    case 0x07: key.character = 0x1E; break;
    case 0x0C: key.character = 0x1F; break;
    case 0x1A: key.character = 0x1B; break;
    case 0x1B: key.character = 0x1D; break;
    case 0x2B: key.character = 0x1C; break;
    default: key.character = is_letter(key.character) ? key.character & 0x1F : 0; break;
  }
  return key;
}

// A byte that a terminal sends for a key of its own. Of 08h and 7Fh the
// terminal's erase character is Backspace and the other Ctrl with a key
// (Ctrl+H, or Ctrl+Backspace where Ctrl+H comes encoded); a line feed is
// Ctrl+J. A + is Shift with the = key: the application keypad, which the
// front end turns on, sends the keypad's own + as SS3 k.
Key plain_byte(uint8_t c, const State& state) {
  Key key = {0, 0, 0};
  if (c == 0x08 || c == 0x7F) {
    key = {0x0E, 0x08, 0};
    if (c == state.erase) return key;
    return c == 0x08 && !state.ctrl_letters_encoded ? Key{0x23, 0x08, kCtrl} : with_ctrl(key);
  }
  if (c == 0x0A) return {0x24, 0x0A, kCtrl};
  key_for_character(c, key);  // every other ASCII byte is some key
  return key;
}

Key alt_with_character(uint8_t c, const State& state) { return with_alt(plain_byte(c, state)); }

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
// still in the shift state. A keypad key types its character but with Ctrl
// or Alt.
Key named(const NamedKey& key, uint8_t shift, uint8_t character = 0) {
  uint8_t scan = key.plain;
  if (shift & kAlt) {
    scan = key.alt;
  } else if (shift & kCtrl) {
    scan = key.ctrl;
  } else if (shift & kShifts) {
    scan = key.shifted;
  }
  return {scan, shift & (kCtrl | kAlt) ? uint8_t{0} : character, shift};
}

// The keypad in the kitty protocol's order (its codes 57399 on), with the
// finals of the application keypad's SS3 forms.
struct KeypadKey {
  uint8_t character;  // typed alone or with Shift
  NamedKey key;
  uint8_t ss3;  // ESC O with this final; 0 for none
};
constexpr KeypadKey kKeypad[] = {
    {'0', kInsert, 'p'}, {'1', kEnd, 'q'},   {'2', kDown, 'r'}, {'3', kPageDown, 's'}, {'4', kLeft, 't'},
    {'5', kCenter, 'u'}, {'6', kRight, 'v'}, {'7', kHome, 'w'}, {'8', kUp, 'x'},       {'9', kPageUp, 'y'},
    {'.', kDelete, 'n'}, {'/', {0x35, 0x35, 0x95, 0xA4}, 'o'},  {'*', {0x37, 0x37, 0x96, 0x37}, 'j'},
    {'-', {0x4A, 0x4A, 0x8E, 0x4A}, 'm'}, {'+', {0x4E, 0x4E, 0x90, 0x4E}, 'k'}, {0x0D, {0x1C, 0x1C, 0x1C, 0xA6}, 'M'},
    {'=', {0x0D, 0x0D, 0x0D, 0x83}, 'X'}, {',', {0x33, 0x33, 0x33, 0x33}, 'l'},  // keys the PC keypad lacks
    {0, kLeft, 0}, {0, kRight, 0}, {0, kUp, 0},     {0, kDown, 0},   {0, kPageUp, 0}, {0, kPageDown, 0},
    {0, kHome, 0}, {0, kEnd, 0},   {0, kInsert, 0}, {0, kDelete, 0}, {0, kCenter, 0},
};
constexpr unsigned kKittyKeypad = 57399;
constexpr unsigned kKeypadCount = sizeof kKeypad / sizeof kKeypad[0];

// The application keypad's key of an SS3 final, or none.
const KeypadKey* application_keypad(uint8_t final) {
  for (const KeypadKey& key : kKeypad) {
    if (key.ss3 != 0 && key.ss3 == final) return &key;
  }
  return nullptr;
}

// The typing key of `code` (an ASCII character, Tab, Enter, Esc or Backspace)
// with the shift state `shift`. The kitty protocol sends a key's unshifted
// character; xterm's modifyOtherKeys the `typed` one, so that a letter in the
// other case than Shift makes it tells that Caps Lock is on.
bool typing_key(unsigned code, uint8_t shift, bool typed, Key& key) {
  if (code >= 0x80 || (code < 0x20 && code != 0x08 && code != 0x09 && code != 0x0D && code != kEsc)) return false;
  if (!key_for_character(static_cast<unsigned char>(code), key)) return false;
  uint8_t plain = static_cast<uint8_t>(code);
  if (key.shift & kLeftShift) {  // a shifted character: the unshifted one of its key
    if (!typed) return false;
    if (is_letter(plain) && !(shift & kShifts)) shift |= kCapsLock;
    for (unsigned c = 0x20; c < 0x7F; ++c) {
      if (c != code && shifted_character(static_cast<unsigned char>(c)) == code) plain = static_cast<uint8_t>(c);
    }
  } else if (typed && is_letter(plain) && (shift & kShifts)) {
    shift |= kCapsLock;
  }
  key.shift = shift;
  bool upper = shift & kShifts;
  if (is_letter(plain) && (shift & kCapsLock)) upper = !upper;
  if (plain >= 0x20 && plain < 0x7F) key.character = upper ? shifted_character(plain) : plain;
  if (key.scan == 0x0F && upper) key.character = 0;  // Shift+Tab
  if (shift & kAlt) return key = with_alt(key), true;
  if (shift & kCtrl) key = with_ctrl(key);
  return true;
}

// The modifier keys of the kitty protocol (57441 on: left Shift, Ctrl, Alt,
// Super, Hyper, Meta, then the right ones) as bits of State::held.
constexpr unsigned kKittyModifiers = 57441;
constexpr uint16_t kHeldLeftShift = 1 << 0;
constexpr uint16_t kHeldRightShift = 1 << 6;
constexpr uint16_t kHeldCtrl = 1 << 1 | 1 << 7;
constexpr uint16_t kHeldAlt = 1 << 2 | 1 << 5 | 1 << 8 | 1 << 11;  // Meta taken as Alt
constexpr unsigned kKittyCapsLock = 57358;
constexpr unsigned kKittyScrollLock = 57359;
constexpr unsigned kKittyNumLock = 57360;

uint8_t held_shift(uint16_t held) {
  uint8_t shift = 0;
  if (held & kHeldLeftShift) shift |= kLeftShift;
  if (held & kHeldRightShift) shift |= kRightShift;
  if (held & kHeldCtrl) shift |= kCtrl;
  if (held & kHeldAlt) shift |= kAlt;
  return shift;
}

// The modifier parameter of the xterm and kitty forms: 1 + (Shift 1, Alt 2,
// Ctrl 4; xterm's Meta 8, or kitty's Super 8, Hyper 16, Meta 32, Caps Lock 64,
// Num Lock 128). Meta is taken as Alt; Super and Hyper have no PC key. 0
// (left out) is none. Which Shift key is held the kitty protocol tells by the
// modifier keys' own events; without them it is the left one.
bool modifier_shift(unsigned parameter, bool kitty, const State& state, uint8_t& shift) {
  if (parameter > (kitty ? 256u : 16u)) return false;
  const unsigned bits = parameter > 1 ? parameter - 1 : 0;
  shift = 0;
  if (bits & 1) shift |= (state.held & kHeldRightShift) ? held_shift(state.held) & kShifts : kLeftShift;
  if (bits & (kitty ? 2 | 32 : 2 | 8)) shift |= kAlt;
  if (bits & 4) shift |= kCtrl;
  if (kitty) {
    if (bits & 64) shift |= kCapsLock;
    if (bits & 128) shift |= kNumLock;
    shift |= state.locks & kScrollLock;
  }
  return true;
}

// A key event of the kitty protocol reported the modifiers in force: what the
// decoder believed held but is not, was released unseen; locks as reported.
void note_modifiers(State& state, uint8_t shift) {
  if (!(shift & kShifts)) state.held &= ~(kHeldLeftShift | kHeldRightShift);
  if (!(shift & kCtrl)) state.held &= ~kHeldCtrl;
  if (!(shift & kAlt)) state.held &= ~kHeldAlt;
  state.locks = static_cast<uint8_t>((state.locks & kScrollLock) | (shift & (kCapsLock | kNumLock)));
}

bool continues_control_sequence(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool ends_control_sequence(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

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

// rxvt's cursor keys: CSI a..d with Shift, SS3 a..d with Ctrl.
const NamedKey* rxvt_cursor(uint8_t final) {
  switch (final) {
    case 'a': return &kUp;
    case 'b': return &kDown;
    case 'c': return &kRight;
    case 'd': return &kLeft;
    default: return nullptr;
  }
}

// CSI number ~ (the VT220 keys). rxvt sends Shift with F3..F10 as the VT220's
// F13..F20 (25~ to 34~); its Shift with F1 and F2 are F11 and F12's own 23~
// and 24~, read as F11 and F12.
const NamedKey* numbered(unsigned number, uint8_t& shift) {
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
    case 25: case 26: shift |= kLeftShift; return &kFunctionKeys[number - 23];
    case 28: case 29: shift |= kLeftShift; return &kFunctionKeys[number - 24];
    case 31: case 32: case 33: case 34: shift |= kLeftShift; return &kFunctionKeys[number - 25];
    case 57427: return &kCenter;  // kitty's keypad 5
    default: return nullptr;
  }
}

// A control sequence read: its introducer, up to three numeric parameters,
// the kitty protocol's event type and the final byte.
struct ControlSequence {
  bool ss3;  // ESC O rather than ESC [
  bool alt;  // after one more ESC
  uint8_t final;
  unsigned parameters[3];
  size_t count;    // of parameters given
  unsigned event;  // 1 pressed, 2 repeated, 3 released
  size_t length;   // bytes taken from the front
};

// The bytes between the introducer and the final byte: numbers apart by ;,
// each with a sub-parameter after a colon where the kitty protocol may send
// one (the event type follows the modifiers). False where they make no key:
// private markers, intermediates, more parameters, an unknown event.
bool read_parameters(const uint8_t* bytes, size_t length, bool kitty, ControlSequence& seq) {
  bool sub = false;
  unsigned value = 0;
  auto close = [&] {  // the number or sub-parameter just read
    if (!sub) {
      seq.parameters[seq.count] = value;
    } else if (seq.count == 1) {
      seq.event = value;
    }
    ++seq.count;
    sub = false;
    value = 0;
  };
  for (size_t k = 0; k < length; ++k) {
    const uint8_t c = bytes[k];
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (value > 99999) value = 99999;
    } else if (c == ';' && seq.count < 2) {
      close();
    } else if (c == ':' && kitty && !sub) {
      seq.parameters[seq.count] = value;
      sub = true;
      value = 0;
    } else {
      return false;
    }
  }
  if (length > 0) close();
  return seq.event >= 1 && seq.event <= 3;
}

// The kitty protocol's modifier and lock keys alone: they change the shift
// state and are no key (true).
bool kitty_state_key(unsigned code, unsigned event, uint8_t shift, State& state) {
  if (code >= kKittyModifiers && code < kKittyModifiers + 12) {
    const uint16_t bit = static_cast<uint16_t>(1u << (code - kKittyModifiers));
    if (event == 3) {
      state.held &= ~bit;
    } else {
      state.held |= bit;
    }
  } else if (code == kKittyScrollLock) {
    if (event == 1) state.locks ^= kScrollLock;
  } else if (code != kKittyCapsLock && code != kKittyNumLock) {
    return false;
  }
  state.locks = static_cast<uint8_t>((state.locks & kScrollLock) | (shift & (kCapsLock | kNumLock)));
  return true;
}

// kitty: CSI code u, CSI code;mods u, CSI code;mods:event u; see the kitty keyboard protocol's documentation.
// Presses are keys; repeats, releases and modifier keys alone change the shift state only.
Step kitty_key(const ControlSequence& seq, State& state) {
  const unsigned code = seq.parameters[0];
  uint8_t shift = 0;
  if (seq.ss3 || seq.count == 0 || !modifier_shift(seq.count > 1 ? seq.parameters[1] : 1, true, state, shift)) {
    return drop(seq.length);
  }
  if (seq.alt) shift |= kAlt;
  if (kitty_state_key(code, seq.event, shift, state)) return drop(seq.length);
  if (state.kitty) note_modifiers(state, shift);
  if (seq.event != 1) return drop(seq.length);
  if (code >= kKittyKeypad && code < kKittyKeypad + kKeypadCount) {
    const KeypadKey& pad = kKeypad[code - kKittyKeypad];
    return deliver(seq.length, named(pad.key, shift, pad.character));
  }
  Key key = {0, 0, 0};
  return typing_key(code, shift, false, key) ? deliver(seq.length, key) : drop(seq.length);
}

// xterm's modifyOtherKeys: CSI 27;mods;code ~; see xterm(1), its formatOtherKeys resource.
// `code` is the character typed (foot's Ctrl+Enter comes so too).
Step modify_other_keys_key(const ControlSequence& seq, State& state) {
  const unsigned code = seq.parameters[2];
  uint8_t shift = 0;
  if (seq.ss3 || !modifier_shift(seq.parameters[1], state.kitty, state, shift)) return drop(seq.length);
  if (seq.alt) shift |= kAlt;
  Key key = {0, 0, 0};
  if (!typing_key(code, shift, true, key)) return drop(seq.length);
  if ((shift & kCtrl) && is_letter(static_cast<uint8_t>(code))) state.ctrl_letters_encoded = true;
  return deliver(seq.length, key);
}

// What a sequence in one of the named keys' forms says: the key (none: no
// key), its modifier parameter, the shift keys the form itself says are
// held, and the character of a keypad key.
struct NamedForm {
  const NamedKey* key;
  unsigned modifier;
  uint8_t extra;
  uint8_t character;
};

// The named key pressed, with its form's shift state. With the kitty
// protocol these forms too report the modifiers in force, and releases.
Step named_key(const ControlSequence& seq, const NamedForm& form, State& state) {
  uint8_t shift = 0;
  if (form.key == nullptr || !modifier_shift(form.modifier, state.kitty, state, shift)) return drop(seq.length);
  if (state.kitty) note_modifiers(state, shift);
  if (seq.event != 1) return drop(seq.length);
  if (form.key == &kBackTab) shift |= kLeftShift;
  shift |= form.extra;
  if (seq.alt) shift |= kAlt;
  return deliver(seq.length, named(*form.key, shift, form.character));
}

// CSI n ~ and rxvt's forms of it: the VT220 key numbered n, with xterm's
// modifiers as a second parameter.
Step numbered_key(const ControlSequence& seq, uint8_t extra, State& state) {
  if (seq.ss3 || seq.count == 0) return drop(seq.length);
  const NamedKey* key = numbered(seq.parameters[0], extra);
  return named_key(seq, {key, seq.count == 2 ? seq.parameters[1] : 1, extra, 0}, state);
}

// VT220: CSI n ~ and CSI n;mods ~; see xterm's control sequences (ctlseqs), "PC-Style Function Keys".
Step vt220_key(const ControlSequence& seq, State& state) { return numbered_key(seq, 0, state); }

// rxvt: CSI n ^, CSI n $, CSI n @, CSI a..d and SS3 a..d; see rxvt-unicode's rxvt(7), "Key Codes".
// ^ is Ctrl, $ Shift, @ both; the cursor keys' a..d are Shift after CSI, Ctrl after SS3.
Step rxvt_key(const ControlSequence& seq, State& state) {
  const NamedKey* cursor = rxvt_cursor(seq.final);
  if (cursor != nullptr) {
    if (seq.count != 0) return drop(seq.length);
    return named_key(seq, {cursor, 1, seq.ss3 ? kCtrl : kLeftShift, 0}, state);
  }
  uint8_t extra = 0;
  if (seq.final == '^' || seq.final == '@') extra |= kCtrl;
  if (seq.final == '@' || seq.final == '$') extra |= kLeftShift;
  return numbered_key(seq, extra, state);
}

// Lettered: CSI letter, SS3 letter, CSI 1;mods letter; see xterm's ctlseqs, "PC-Style Function Keys".
// Old xterms send SS3 mods letter; the application keypad sends SS3 letters of its own. st sends
// CSI 4 h for Insert (CSI 4 l with Shift) and CSI P for Delete (its config.def.h).
Step lettered_key(const ControlSequence& seq, State& state) {
  const uint8_t final = seq.final;
  if (!seq.ss3 && seq.count <= 1 && (final == 'h' || final == 'l') && seq.parameters[0] == 4) {
    const uint8_t extra = final == 'l' ? kLeftShift : 0;
    return named_key(seq, {&kInsert, 1, extra, 0}, state);
  }
  if (!seq.ss3 && seq.count == 0 && final == 'P' && !state.kitty) {
    return named_key(seq, {&kDelete, 1, 0, 0}, state);  // F1 is SS3 P outside the kitty protocol
  }
  const KeypadKey* pad = seq.ss3 ? application_keypad(final) : nullptr;
  NamedForm form = {pad ? &pad->key : lettered(final, seq.ss3), 1, 0, pad ? pad->character : uint8_t{0}};
  if (seq.count == 1) form.modifier = seq.parameters[0];  // old xterm: ESC O 5 A
  if (seq.count == 2) {
    if (seq.parameters[0] > 1) return drop(seq.length);
    form.modifier = seq.parameters[1];
  }
  return named_key(seq, form, state);
}

// The key of a control sequence, by the protocol whose form it has.
Step sequence_key(const ControlSequence& seq, State& state) {
  const uint8_t final = seq.final;
  if (final == 'u') return kitty_key(seq, state);
  if (final == '~' && seq.count == 3 && seq.parameters[0] == 27) return modify_other_keys_key(seq, state);
  if (seq.count == 3) return drop(seq.length);  // no other form has three parameters
  if (final == '~') return vt220_key(seq, state);
  if (final == '^' || final == '$' || final == '@' || rxvt_cursor(final) != nullptr) return rxvt_key(seq, state);
  return lettered_key(seq, state);
}

// The linux console: CSI [ A..E, its F1..F5; see its terminfo entry (kf1..kf5). `end` follows the second [.
Step linux_console_key(const uint8_t* b, size_t n, bool at_end, size_t end, bool alt) {
  if (end == n) return at_end ? drop(n) : need_more();
  const uint8_t letter = b[end];
  if (letter >= 'A' && letter <= 'E') return deliver(end + 1, named(kFunctionKeys[letter - 'A'], alt ? kAlt : 0));
  return drop(ends_control_sequence(letter) ? end + 1 : end);
}

// ESC [ or ESC O at b[start]; `alt` when it came after one more ESC. Where
// it ends, then the forms without parameters, then the parameters read.
Step control_sequence(const uint8_t* b, size_t n, bool at_end, size_t start, bool alt, State& state) {
  const bool ss3 = b[start + 1] == 'O';
  const size_t body = start + 2;
  size_t i = body;
  while (i < n && continues_control_sequence(b[i])) ++i;
  if (i == n && !at_end) return need_more();
  uint8_t final = i < n ? b[i] : 0;
  size_t end = i + 1;
  // rxvt's Shift form ends in $, which elsewhere begins a sequence's end.
  if (!ss3 && i > body + 1 && b[i - 1] == '$' && (i == n || !ends_control_sequence(b[i]))) {
    final = '$';
    end = i--;
  }
  if (final == 0 || (final != '$' && !ends_control_sequence(final))) {
    // Cut short. The introducer alone was typed: Alt with [ or O, or after
    // ESC ESC, Alt+Esc with the rest standing on its own.
    if (i == body) return deliver(2, alt_with_character(alt ? kEsc : b[1], state));
    return drop(i);
  }
  if (!ss3 && i == body && final == '[') return linux_console_key(b, n, at_end, end, alt);
  if (!ss3 && i == body && final == 'M') {  // an X10 mouse report: three raw bytes follow
    if (n < end + 3) return at_end ? drop(n) : need_more();
    return drop(end + 3);
  }
  if (!ss3 && i > body && b[body] == '?') {  // answers to the key query
    if (final == 'u') state.kitty_answered = true;
    if (final == 'c') state.attributes_answered = true;
    return drop(end);
  }
  ControlSequence seq = {ss3, alt, final, {0, 0, 0}, 0, 1, end};
  if (!read_parameters(b + body, i - body, state.kitty || final == 'u', seq)) return drop(end);
  return sequence_key(seq, state);
}

// A terminal's answer (OSC or DCS), up to BEL or ST. Only taken as one when a
// parameter follows the introducer; otherwise ESC ] and ESC P are the keys
// Alt+] and Alt+Shift+P.
Step string_sequence(const uint8_t* b, size_t n, bool at_end, const State& state) {
  if (n == 2) return at_end ? deliver(2, alt_with_character(b[1], state)) : need_more();
  if (b[2] < 0x21 || b[2] > 0x3F) return deliver(2, alt_with_character(b[1], state));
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

// A byte with the top bit set at b[start]. A UTF-8 character of U+0080 to
// U+00FF, or a byte that no UTF-8 character begins with, is xterm's Meta:
// Alt with the key of the low seven bits. Other characters no PC key types,
// nor Alt after ESC.
Step high_byte(const uint8_t* b, size_t n, bool at_end, size_t start, const State& state) {
  const uint8_t lead = b[start];
  size_t follow = 0;
  if (lead >= 0xC2 && lead <= 0xDF) follow = 1;
  if (lead >= 0xE0 && lead <= 0xEF) follow = 2;
  if (lead >= 0xF0 && lead <= 0xF4) follow = 3;
  unsigned code = lead;
  for (size_t i = start + 1; i <= start + follow; ++i) {
    if (i == n && !at_end) return need_more();
    if (i == n || (b[i] & 0xC0) != 0x80) {
      if (i > start + 1) return drop(i);  // a character cut short
      follow = 0;  // a meta byte after all
      break;
    }
    code = (i == start + 1 ? lead & (0x3F >> follow) : code) << 6 | (b[i] & 0x3F);
  }
  if (start > 0 || follow > 1 || code > 0xFF) return drop(start + follow + 1);
  return deliver(follow + 1, alt_with_character(static_cast<uint8_t>(code & 0x7F), state));
}

// What the n bytes at b (n >= 1) begin with. With `at_end` no more come.
Step parse(const uint8_t* b, size_t n, bool at_end, State& state) {
  if (b[0] >= 0x80) return high_byte(b, n, at_end, 0, state);
  if (b[0] != kEsc) return deliver(1, plain_byte(b[0], state));
  if (n == 1) {
    if (!at_end) return need_more();
    Key esc = {0, 0, 0};
    key_for_character(kEsc, esc);
    return deliver(1, esc);
  }
  const uint8_t next = b[1];
  if (next == '[' || next == 'O') return control_sequence(b, n, at_end, 0, false, state);
  if (next == ']' || next == 'P') return string_sequence(b, n, at_end, state);
  if (next == kEsc) {  // Alt+Esc, or Alt with the key of the sequence that follows
    if (n == 2 && !at_end) return need_more();
    if (n > 2 && (b[2] == '[' || b[2] == 'O')) return control_sequence(b, n, at_end, 1, true, state);
    return deliver(2, alt_with_character(kEsc, state));
  }
  if (next >= 0x80) return high_byte(b, n, at_end, 1, state);  // Alt with a character no key types
  return deliver(2, alt_with_character(next, state));
}

}  // namespace

uint8_t KeyDecoder::shift_state() const { return static_cast<uint8_t>(held_shift(state_.held) | state_.locks); }

void KeyDecoder::feed_read(const uint8_t* bytes, size_t length, std::vector<Key>& keys) {
  if (length > 0 && skip_ == Skip::kNone && length_ > 0) {
    const bool lone_escape = length_ == 1 && buffer_[0] == kEsc && bytes[0] != '[' && bytes[0] != 'O';
    const bool meta_byte = length_ == 1 && buffer_[0] >= 0x80 && (bytes[0] & 0xC0) != 0x80;
    const size_t body = buffer_[1] == kEsc ? 3 : 2;
    const bool rxvt_shift = length_ > body && buffer_[body - 1] == '[' && buffer_[body] != '?' &&
                            buffer_[length_ - 1] == '$';
    if (lone_escape || meta_byte || rxvt_shift) flush(keys);
  }
  feed(bytes, length, keys);
}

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
    const Step step = parse(buffer_ + start, length_ - start, at_end, state_);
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
    if (buffer_[1] == '[' && buffer_[2] == '?') {  // a long answer to the key query
      if (byte == 'u') state_.kitty_answered = true;
      if (byte == 'c') state_.attributes_answered = true;
    }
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
