// VARKERES.COM: the resident portion of Varnholt-Kesterly for DOS, its
// install part. It fills the parameter block with the settings of VARKE.CFG
// in the current directory (or the defaults) and the presence marker, says
// which hotkeys call it, hooks INT 16h and INT 09h and stays resident,
// keeping only the handlers and what they need (varkeres_resident.cpp).
// "VARKERES /?" prints its usage instead; any other argument is refused.
#include <stdint.h>

#include "settings/settings.h"
#include "platform/dos/dos.h"
#include "platform/pc.h"
#include "resident/resident.h"
#include "resident_portion/dos/varkeres_resident.h"

// A .COM starts at its first byte: a jump over the resident part to the
// start-up code.
asm(R"(
        .pushsection .text.varkeres_entry,"ax",@progbits
        .code16
        jmp     _start
        .code16gcc
        .popsection
)");

namespace {

using dos::print;

void print_hex(uint16_t value) {
  char digits[5] = {};
  for (int i = 3; i >= 0; --i, value = static_cast<uint16_t>(value >> 4)) digits[i] = "0123456789ABCDEF"[value & 15];
  print(digits);
}

// The first 55 bytes of VARKE.CFG, read only; false when it has fewer.
bool load_record(uint8_t* record) {
  bool failed = false;
  uint16_t handle = dos::dos_call(0x3D00, 0, 0, dos::offset_of("VARKE.CFG"), &failed);
  if (failed) return false;
  uint16_t got = 0;
  while (got < ConfigRecord::kSize) {
    uint16_t n = dos::dos_call(0x3F00, handle, static_cast<uint16_t>(ConfigRecord::kSize - got),
                               dos::offset_of(record + got), &failed);
    if (failed || n == 0) break;
    got = static_cast<uint16_t>(got + n);
  }
  dos::dos_call(0x3E00, handle);
  return got == ConfigRecord::kSize;
}

// A name without the blanks that fill its field.
void print_name(const uint8_t* field) {
  char name[kHotkeyNameLength + 1] = {};
  uint8_t length = 0;
  for (uint8_t i = 0; i < kHotkeyNameLength && field[i] != 0; ++i) {
    name[i] = static_cast<char>(field[i]);
    if (field[i] != ' ') length = static_cast<uint8_t>(i + 1);
  }
  name[length] = 0;
  print(name);
}

// A program's own memory block, from `block` to the end of the chain, that
// holds the marker where this program keeps it.
bool marker_in_chain(uint16_t block) {
  const uint16_t marker = static_cast<uint16_t>(dos::offset_of(resident_entry) + ResidentBlock::kMarker);
  const uint16_t own = dos::code_segment();
  for (;;) {
    const uint8_t kind = pc::peek(block, 0);
    if (kind != 'M' && kind != 'Z') return false;
    const uint16_t owner = pc::peek_word(block, 1), paragraphs = pc::peek_word(block, 3);
    if (owner == block + 1 && owner != own && paragraphs > (marker + kPresenceMarkerLength) / 16) {
      uint8_t i = 0;
      while (i < kPresenceMarkerLength &&
             pc::peek(owner, static_cast<uint16_t>(marker + i)) == static_cast<uint8_t>(kPresenceMarker[i])) {
        ++i;
      }
      if (i == kPresenceMarkerLength) return true;
    }
    if (kind == 'Z') return false;
    block = static_cast<uint16_t>(block + paragraphs + 1);
  }
}

// Loaded already: the handler INT 16h points at, or, when another program
// has hooked INT 16h over it since, a memory block of a program, low or
// high: the upper memory blocks are linked into the chain for the walk, and
// the link is left as it was found.
bool already_loaded() {
  if (resident_loaded()) return true;
  const uint16_t first = dos::first_memory_block();
  bool no_upper_memory = false;
  const uint8_t linked = static_cast<uint8_t>(dos::dos_call(0x5802, 0, 0, 0, &no_upper_memory));
  if (!no_upper_memory && !linked) dos::dos_call(0x5803, 1, 0, 0, &no_upper_memory);
  const bool found = marker_in_chain(first);
  if (!no_upper_memory && !linked) dos::dos_call(0x5803, 0);
  return found;
}

enum class Request { kLoad, kHelp, kRefused };

// The command line, from the program segment prefix: its length at 80h, its
// text from 81h. Nothing but blanks loads it, "/?" asks for the help, and
// anything else is refused, naming its first word.
Request request() {
  char tail[128] = {};
  uint8_t length = pc::peek(dos::code_segment(), 0x80);
  if (length > 126) length = 126;
  for (uint8_t i = 0; i < length; ++i) tail[i] = static_cast<char>(pc::peek(dos::code_segment(), 0x81 + i));
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  uint8_t start = 0;
  while (start < length && blank(tail[start])) ++start;
  uint8_t end = length;
  while (end > start && blank(tail[end - 1])) --end;
  if (start == end) return Request::kLoad;
  if (end - start == 2 && tail[start] == '/' && tail[start + 1] == '?') return Request::kHelp;
  uint8_t word_end = start;
  while (word_end < end && !blank(tail[word_end]) && word_end - start < 20) ++word_end;  // the line fits the screen
  tail[word_end] = 0;
  print("VARKERES: unknown argument \"");
  print(tail + start);
  print("\"; VARKERES /? shows the usage\r\n");
  return Request::kRefused;
}

const char kHelp[] =
    "VARKERES loads the resident portion of Varnholt-Kesterly, with the settings\r\n"
    "of VARKE.CFG in the current directory (the defaults when there is none).\r\n"
    "\r\n"
    "  VARKERES      loads it; it stays in memory\r\n"
    "  VARKERES /?   shows this help and loads nothing\r\n"
    "\r\n"
    "Its ACTIVATE HotKey pops up its screen and Esc closes it; its TERMINATE\r\n"
    "HotKey removes it from memory. VARKECFG sets both hotkeys and the colours.\r\n";

}  // namespace

extern "C" int dos_main() {
  switch (request()) {
    case Request::kHelp:
      print(kHelp);
      return 0;
    case Request::kRefused:
      return 2;
    case Request::kLoad:
      break;
  }
  if (already_loaded()) {
    print("VARKERES: the resident portion is already loaded\r\n");
    return 1;
  }
  uint8_t* record = resident_entry + ResidentBlock::kRecord;
  bool from_file = load_record(record);
  if (!from_file) settings_to_record(record);  // the block starts zeroed: the defaults
  const uint16_t segment = dos::code_segment();
  write_resident_entry(resident_entry, dos::offset_of(resident_handler), segment);

  // Counted from the program's segment prefix, which stays with it.
  const uint16_t paragraphs = static_cast<uint16_t>((dos::offset_of(resident_end) + 15) / 16);
  // What it says, the environment and the standard handles before the hooks:
  // DOS ends a program at a Ctrl+C it finds as it writes to the console, or
  // at an Abort, and frees its memory, which hooked vectors would lead into.
  print("VARKERES: resident parameter block at ");
  print_hex(segment);
  print(":");
  print_hex(dos::offset_of(resident_entry));
  print(", ");
  print_hex(paragraphs);
  print("h paragraphs resident\r\n");
  // Each line within 80 columns, whatever the names' length.
  print(from_file ? "VARKERES: settings from VARKE.CFG\r\n"
                  : "VARKERES: default settings (VARKE.CFG absent or short)\r\n");
  print("ACTIVATE HotKey ");
  print_name(record + ConfigRecord::kActivateName);
  print(" shows its screen\r\nTERMINATE HotKey ");
  print_name(record + ConfigRecord::kTerminateName);
  print(" removes it\r\n");

  // The environment goes now, so that removing the program later needs no DOS.
  uint16_t environment = pc::peek_word(segment, 0x2C);
  asm volatile("movw %w0, %%es\n\tmovb $0x49, %%ah\n\tint $0x21\n\tpushw %%ds\n\tpopw %%es"
               : "+a"(environment)
               :
               : "memory", "cc");
  pc::poke_word(segment, 0x2C, 0);
  // And the standard handles, which a freed program could never close.
  for (uint16_t handle = 0; handle < 5; ++handle) dos::dos_call(0x3E00, handle);

  // Then the hooks, with no DOS call before the one that keeps the program.
  pc::interrupts_disable();
  resident_previous[0] = pc::peek_word(0, kInt16VectorOffset);
  resident_previous[1] = pc::peek_word(0, kInt16VectorSegment);
  resident_previous_keystroke[0] = pc::peek_word(0, 0x09 * 4);  // INT 09h
  resident_previous_keystroke[1] = pc::peek_word(0, 0x09 * 4 + 2);
  pc::poke_word(0, kInt16VectorOffset, dos::offset_of(resident_entry));
  pc::poke_word(0, kInt16VectorSegment, segment);
  pc::poke_word(0, 0x09 * 4, dos::offset_of(resident_keystroke));
  pc::poke_word(0, 0x09 * 4 + 2, segment);
  pc::interrupts_enable();
  dos::dos_call(0x3100, 0, 0, paragraphs);
  return 0;
}
