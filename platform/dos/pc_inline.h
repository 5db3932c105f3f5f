// The DOS side of the ports, the interrupt flag and real-mode memory of
// platform/pc.h, defined inline: each is an instruction or two, and
// put_text's loop must not become calls. Only platform/pc.h includes this.
#pragma once

#include <stdint.h>

namespace pc {

inline uint8_t port_in(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}

inline void port_out(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

inline void interrupts_disable() { asm volatile("cli" : : : "memory"); }
inline void interrupts_enable() { asm volatile("sti" : : : "memory"); }

// Through FS, which the compiler never uses; ES must stay equal to DS for
// its string instructions. The offset is zero-extended, so it stays in the
// segment.
inline uint8_t peek(uint16_t segment, uint16_t offset) {
  uint8_t value;
  uint32_t at = offset;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(segment), "r"(at) : "memory");
  return value;
}

inline void poke(uint16_t segment, uint16_t offset, uint8_t value) {
  uint32_t at = offset;
  asm volatile("movw %w0, %%fs\n\tmovb %1, %%fs:(%2)" : : "r"(segment), "q"(value), "r"(at) : "memory");
}

// One 16-bit access, but at FFFFh two bytes: a word there would pass the
// end of the segment (a fault on a 386) instead of wrapping to its start.
// The offset in BX, SI or DI, a 16-bit address; the segment may come
// straight from memory.
inline uint16_t peek_word(uint16_t segment, uint16_t offset) {
  if (offset == 0xFFFF) return static_cast<uint16_t>(peek(segment, offset) | peek(segment, 0) << 8);
  uint16_t value;
  asm volatile("movw %1, %%fs\n\tmovw %%fs:(%2), %0"
               : "=r,r,r"(value)
               : "rm,rm,rm"(segment), "b,S,D"(offset)
               : "memory");
  return value;
}

inline void poke_word(uint16_t segment, uint16_t offset, uint16_t value) {
  if (offset == 0xFFFF) {
    poke(segment, offset, static_cast<uint8_t>(value));
    poke(segment, 0, static_cast<uint8_t>(value >> 8));
    return;
  }
  asm volatile("movw %0, %%fs\n\tmovw %1, %%fs:(%2)"
               :
               : "rm,rm,rm"(segment), "r,r,r"(value), "b,S,D"(offset)
               : "memory");
}

}  // namespace pc
