// VARKERES.COM: the resident portion of Varnholt-Kesterly as VARKECFG sees it,
// for DOS. It hooks INT 16h; its handler's entry jumps over the parameter
// block to a far jump that chains every call to the handler it replaced. The
// block holds the settings of VARKE.CFG in the current directory (or the
// defaults) and the presence marker; then the program stays resident,
// keeping only the handler and the block.
#include <stdint.h>

#include "settings/settings.h"
#include "platform/dos/dos.h"
#include "platform/pc.h"
#include "resident/marker.h"
#include "resident/resident.h"

// The part that stays: the entry (a short jump to +90 and two NOPs), FEh and
// three zeros, the record, the marker, and at +90 the far jump to the
// previous handler.
asm(R"(
        .pushsection .text.resident,"ax",@progbits
        .code16
        .globl  resident_entry, resident_chain, resident_end
resident_entry:
        .byte   0xEB, 0x58, 0x90, 0x90, 0xFE, 0x00, 0x00, 0x00
        .fill   55 + 27, 1, 0
        .byte   0xEA
resident_chain:
        .word   0, 0
resident_end:
        .code16gcc
        .popsection
)");

extern "C" uint8_t resident_entry[], resident_chain[], resident_end[];

namespace {

void print(const char* text) {
  uint16_t length = 0;
  while (text[length]) ++length;
  pc::stdout_write(text, length);
}

void print_hex(uint16_t value) {
  char digits[5] = {};
  for (int i = 3; i >= 0; --i, value = static_cast<uint16_t>(value >> 4)) digits[i] = "0123456789ABCDEF"[value & 15];
  print(digits);
}

void put_word(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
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

uint16_t our_segment() {
  uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

}  // namespace

extern "C" int dos_main() {
  if (resident_loaded()) {
    print("VARKERES: the resident portion is already loaded\r\n");
    return 1;
  }
  uint8_t* record = resident_entry + ResidentBlock::kRecord;
  bool from_file = load_record(record);
  if (!from_file) settings_to_record(record);  // the block starts zeroed: the defaults
  for (uint8_t i = 0; i < kPresenceMarkerLength; ++i) {
    resident_entry[ResidentBlock::kMarker + i] = static_cast<uint8_t>(kPresenceMarker[i]);
  }
  put_word(resident_chain, pc::peek_word(0, 0x58));
  put_word(resident_chain + 2, pc::peek_word(0, 0x5A));
  dos::dos_call(0x2516, 0, 0, dos::offset_of(resident_entry));  // DS:DX is the new INT 16h handler

  print("VARKERES: resident parameter block at ");
  print_hex(our_segment());
  print(":");
  print_hex(dos::offset_of(resident_entry));
  print(from_file ? ", settings from VARKE.CFG\r\n" : ", default settings (VARKE.CFG absent or short)\r\n");

  // The environment goes; the handler and the block stay.
  uint16_t environment = pc::peek_word(our_segment(), 0x2C);
  asm volatile("movw %w0, %%es\n\tmovb $0x49, %%ah\n\tint $0x21\n\tpushw %%ds\n\tpopw %%es"
               : "+a"(environment)
               :
               : "memory", "cc");
  const uint16_t paragraphs = static_cast<uint16_t>((dos::offset_of(resident_end) + 15) / 16);
  dos::dos_call(0x3100, 0, 0, paragraphs);
  return 0;
}
