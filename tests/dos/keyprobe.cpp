// KEYPROBE.COM: reads the keyboard as other programs do, for the tests of
// the resident portion in DOSBox-X. Its command line:
//   H             hooks INT 16h with a far jump to the handler before and
//                 stays resident: a program loaded over VARKERES
//   M             the free memory as MEM counts it, in one line: the free
//                 blocks below A000h and above it (upper memory), each as
//                 the total and the largest in bytes, walking the chain with
//                 the upper memory blocks linked in
//   HOW T [W]     for T seconds by the BIOS's clock, the first W of them
//                 without reading (keys typed meanwhile wait in the BIOS's
//                 buffer), reads every key that comes, HOW:
//                   B  INT 16h AH=01h until a key waits, then AH=00h
//                   E  the same with AH=11h and 10h
//                   D  DOS AH=0Bh until a key waits, then AH=06h DL=FFh
//                   S  DOS AH=06h DL=FFh alone
//                 Each key read is a line "KEY xxxx" (for DOS "CHR xx"), and
//                 the end the line "END": a read that waits for a key that
//                 was not there keeps it from coming in time.
#include <stdint.h>

#include "platform/dos/dos.h"
#include "platform/pc.h"
#include "resident/resident_block.h"

extern "C" {
extern uint8_t probe_handler[], probe_chain[];
extern uint8_t __image_end[];
}

asm(R"(
        .pushsection .text.resident,"ax",@progbits
        .code16
        .globl  probe_handler, probe_chain
probe_handler:
        .byte   0xEA
probe_chain:
        .word   0, 0
        .code16gcc
        .popsection
)");

namespace {

using dos::print;

void print_hex(uint16_t value, uint8_t digits) {
  char text[5] = {};
  for (int i = digits - 1; i >= 0; --i, value = static_cast<uint16_t>(value >> 4)) {
    text[i] = "0123456789ABCDEF"[value & 15];
  }
  print(text);
}

uint16_t ticks() { return pc::peek_word(0x40, 0x6C); }

// A key when one waits, by the calls HOW names; false when none did.
bool take_key(char how, uint16_t& key) {
  dos::Registers r = {};
  switch (how) {
    case 'B':
    case 'E': {
      const uint16_t status = how == 'B' ? 0x0100 : 0x1100;
      uint16_t ax = status;
      bool none;
      asm volatile("pushl %%ebp\n\tint $0x16\n\tpopl %%ebp\n\tsetz %1"
                   : "+a"(ax), "=qm"(none)
                   :
                   : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
      if (none) return false;
      r.ax = static_cast<uint16_t>(status - 0x0100);
      dos::interrupt<0x16>(r);
      key = r.ax;
      return true;
    }
    case 'D':
      if (static_cast<uint8_t>(dos::dos_call(0x0B00)) == 0) return false;
      [[fallthrough]];
    default: {
      uint16_t ax = 0x0600, dx = 0x00FF;
      bool none;
      asm volatile("pushl %%ebp\n\tint $0x21\n\tpopl %%ebp\n\tsetz %2"
                   : "+a"(ax), "+d"(dx), "=m"(none)
                   :
                   : "ebx", "ecx", "esi", "edi", "memory", "cc");
      if (none) return false;
      key = static_cast<uint8_t>(ax);
      return true;
    }
  }
}

void print_decimal(uint32_t value) {
  char text[11] = {};
  int i = 10;
  do {
    text[--i] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  print(text + i);
}

void free_memory() {
  const uint8_t linked = static_cast<uint8_t>(dos::dos_call(0x5802));
  dos::dos_call(0x5803, 1);
  uint32_t total[2] = {}, largest[2] = {};
  for (uint16_t block = dos::first_memory_block();;) {
    const uint8_t kind = pc::peek(block, 0);
    if (kind != 'M' && kind != 'Z') break;
    const uint16_t paragraphs = pc::peek_word(block, 3);
    const uint16_t owner = pc::peek_word(block, 1);
    if (owner == 0 || owner == dos::code_segment()) {  // its own memory counts as free, as MEM counts it
      const int upper = block >= 0xA000;
      total[upper] += paragraphs * 16u;
      if (paragraphs * 16u > largest[upper]) largest[upper] = paragraphs * 16u;
    }
    if (kind == 'Z') break;
    block = static_cast<uint16_t>(block + paragraphs + 1);
  }
  dos::dos_call(0x5803, linked);
  print("conventional ");
  print_decimal(total[0]);
  print(" free, largest ");
  print_decimal(largest[0]);
  print("; upper ");
  print_decimal(total[1]);
  print(" free, largest ");
  print_decimal(largest[1]);
  print("\r\n");
}

}  // namespace

extern "C" int dos_main() {
  char tail[8] = {};
  const uint8_t length = pc::peek(dos::code_segment(), 0x80);
  for (uint8_t i = 0, n = 0; i < length && n < sizeof tail - 1; ++i) {
    const char c = static_cast<char>(pc::peek(dos::code_segment(), static_cast<uint16_t>(0x81 + i)));
    if (c != ' ') tail[n++] = c;
  }
  const char how = tail[0];
  if (how == 'H') {
    for (uint8_t i = 0; i < 4; ++i) probe_chain[i] = pc::peek(0, static_cast<uint16_t>(kInt16VectorOffset + i));
    dos::dos_call(0x2516, 0, 0, dos::offset_of(probe_handler));
    dos::dos_call(0x3100, 0, 0, static_cast<uint16_t>((dos::offset_of(__image_end) + 15) / 16));
  }
  if (how == 'M') {
    free_memory();
    return 0;
  }
  if ((how != 'B' && how != 'E' && how != 'D' && how != 'S') || tail[1] < '1' || tail[1] > '9') {
    print("KEYPROBE: H, M, or B, E, D or S, seconds and seconds without reading\r\n");
    return 2;
  }
  const uint16_t start = ticks();
  const uint16_t wait = static_cast<uint16_t>(tail[2] >= '0' && tail[2] <= '9' ? (tail[2] - '0') * 91 / 5 : 0);
  const uint16_t end = static_cast<uint16_t>((tail[1] - '0') * 91 / 5);
  while (static_cast<uint16_t>(ticks() - start) < wait) {
  }
  while (static_cast<uint16_t>(ticks() - start) < end) {
    uint16_t key;
    if (!take_key(how, key)) continue;
    print(how == 'B' || how == 'E' ? "KEY " : "CHR ");
    print_hex(key, how == 'B' || how == 'E' ? 4 : 2);
    print("\r\n");
  }
  print("END\r\n");
  return 0;
}
