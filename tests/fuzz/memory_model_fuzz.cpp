// The emulated PC's real-mode memory under any segment:offset, bytes and
// words, with whole pages given other backing and taken back: every read gives
// what a plain model of the 1 MiB and its page table says, and nothing but the
// addressed bytes changes. Each operation takes seven bytes: what, segment,
// offset, value.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform/host/emulated_pc/machine.h"
#include "platform/pc.h"

namespace {

constexpr uint32_t kPoolPages = 8;
constexpr uint32_t kPoolSize = kPoolPages * host::kPageSize;
constexpr int kOwn = -1;

struct Quiet : host::FrontEnd {
  void wait_for_key(host::Machine&) override { abort(); }
};

host::Machine machine;
Quiet front_end;
uint8_t pool[kPoolSize];

// What the memory should hold.
uint8_t model_memory[host::kMemorySize];
uint8_t model_pool[kPoolSize];
int model_page[host::kPageCount];  // kOwn, or the pool page behind it

void check(bool ok) {
  if (!ok) abort();
}

uint8_t& model_byte(uint32_t linear) {
  linear &= host::kMemorySize - 1;
  int backing = model_page[linear / host::kPageSize];
  return backing == kOwn ? model_memory[linear] : model_pool[backing * host::kPageSize + linear % host::kPageSize];
}

uint32_t linear(uint16_t segment, uint16_t offset) { return (static_cast<uint32_t>(segment) << 4) + offset; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::reset(machine, front_end);
  memcpy(model_memory, machine.memory, sizeof model_memory);
  for (uint32_t i = 0; i < kPoolSize; ++i) pool[i] = static_cast<uint8_t>(i * 13 + i / host::kPageSize);
  memcpy(model_pool, pool, sizeof pool);
  for (int& page : model_page) page = kOwn;

  for (size_t at = 0; at + 7 <= size; at += 7) {
    const uint8_t* op = data + at;
    const uint16_t segment = static_cast<uint16_t>(op[1] | op[2] << 8);
    const uint16_t offset = static_cast<uint16_t>(op[3] | op[4] << 8);
    const uint16_t value = static_cast<uint16_t>(op[5] | op[6] << 8);
    const uint16_t next = static_cast<uint16_t>(offset + 1);  // a word's second byte, within the segment
    switch (op[0] % 6) {
      case 0:
        check(pc::peek(segment, offset) == model_byte(linear(segment, offset)));
        break;
      case 1:
        check(pc::peek_word(segment, offset) ==
              (model_byte(linear(segment, offset)) | model_byte(linear(segment, next)) << 8));
        break;
      case 2:
        pc::poke(segment, offset, static_cast<uint8_t>(value));
        model_byte(linear(segment, offset)) = static_cast<uint8_t>(value);
        break;
      case 3:
        pc::poke_word(segment, offset, value);
        model_byte(linear(segment, offset)) = static_cast<uint8_t>(value);
        model_byte(linear(segment, next)) = static_cast<uint8_t>(value >> 8);
        break;
      case 4: {  // whole pages onto pool pages, as the resident's memory is mapped
        uint32_t first = segment % host::kPageCount;
        uint32_t pool_page = value % kPoolPages;
        uint32_t count = 1 + offset % (kPoolPages - pool_page);
        host::map_memory(machine, first * host::kPageSize, pool + pool_page * host::kPageSize,
                         count * host::kPageSize);
        for (uint32_t n = 0; n < count; ++n) {
          model_page[(first + n) % host::kPageCount] = static_cast<int>(pool_page + n);
        }
        break;
      }
      case 5: {  // and back to the machine's own memory
        uint32_t first = segment % host::kPageCount;
        uint32_t count = 1 + offset % 4;
        host::map_memory(machine, first * host::kPageSize, nullptr, count * host::kPageSize);
        for (uint32_t n = 0; n < count; ++n) model_page[(first + n) % host::kPageCount] = kOwn;
        break;
      }
    }
  }
  check(memcmp(machine.memory, model_memory, sizeof model_memory) == 0);
  check(memcmp(pool, model_pool, sizeof pool) == 0);
  return 0;
}
