// Real-mode services for the programs built for DOS: a software interrupt
// with the general registers, and the DOS calls they share. Built with
// g++ -m16: int, long and pointers are 32-bit, but every address lies in the
// program's one 64 KiB segment, so its low 16 bits are the offset.
#pragma once

#include <stdint.h>

#include "platform/pc.h"

namespace dos {

struct Registers {
  uint16_t ax, bx, cx, dx, si, di;
  uint8_t carry;  // set when DOS reports a failure
};

// INT n with DS = ES = the program's segment. BP is kept, since some BIOSes
// clobber it.
template <uint8_t kVector>
inline void interrupt(Registers& r) {
  asm volatile(
      "pushl %%ebp\n\t"
      "int %[vector]\n\t"
      "popl %%ebp\n\t"
      "setc %[carry]"
      : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), [carry] "=m"(r.carry)
      : [vector] "i"(kVector)
      : "memory", "cc");
}

inline uint16_t offset_of(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// The program's one segment (for a .COM, also its program segment prefix).
inline uint16_t code_segment() {
  uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

inline uint16_t dos_call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, bool* failed = nullptr) {
  Registers r = {ax, bx, cx, dx, 0, 0, 0};
  interrupt<0x21>(r);
  if (failed) *failed = r.carry != 0;
  return r.ax;
}

// The first memory control block of DOS's chain: the word before DOS's list
// of lists (INT 21h AH=52h, ES:BX).
inline uint16_t first_memory_block() {
  uint16_t list_segment, list_offset;
  asm volatile("pushw %%es\n\tmovb $0x52, %%ah\n\tint $0x21\n\tmovw %%es, %%dx\n\tpopw %%es"
               : "=d"(list_segment), "=b"(list_offset)
               :
               : "eax", "memory", "cc");
  return pc::peek_word(list_segment, static_cast<uint16_t>(list_offset - 2));
}

// A NUL-terminated text to standard output; a failure is ignored.
inline void print(const char* text) {
  uint16_t length = 0;
  while (text[length]) ++length;
  if (length > 0) dos_call(0x4000, 1, length, offset_of(text));
}

}  // namespace dos

// VARKECFG's hold on the machine for its run: its own INT 1Bh, 23h and 24h,
// BREAK off and standard output in raw mode (pc.cpp). pc::exit_process gives
// each back as it was.
extern "C" void take_machine();
