// The terminal key decoder on any bytes: split anywhere it decodes as the
// whole, a flush always leaves nothing pending, and nothing reads or writes
// outside its buffer. The first two bytes choose the pieces and the flushes,
// and the first also the kitty protocol and the erase character. The pass
// with pauses takes each piece as one read, as the terminal front end does.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "platform/host/terminal/terminal_keys.h"

namespace {

bool same(const std::vector<host::Key>& a, const std::vector<host::Key>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].scan != b[i].scan || a[i].character != b[i].character || a[i].shift != b[i].shift) return false;
  }
  return true;
}

struct Pieces {
  uint32_t state;
  size_t next_length() {  // 0 to 8 bytes
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state % 9;
  }
  bool flush_now() { return (state >> 8) % 4 == 0; }
};

void check(bool ok) {
  if (!ok) abort();
}

// The bytes in the pieces that `seed` chooses, and a flush at the end. As
// reads, each piece is one read() and some are followed by a pause.
enum class Feeding { kPieces, kReadsWithPauses };
std::vector<host::Key> decoded_in_pieces(host::KeyDecoder decoder, const uint8_t* bytes, size_t length, uint32_t seed,
                                         Feeding feeding) {
  std::vector<host::Key> keys;
  Pieces pieces{seed};
  for (size_t done = 0; done < length;) {
    size_t n = pieces.next_length();
    if (n > length - done) n = length - done;
    const size_t before = keys.size();
    if (feeding == Feeding::kPieces) {
      decoder.feed(bytes + done, n, keys);
    } else {
      decoder.feed_read(bytes + done, n, keys);
    }
    check(keys.size() >= before);
    done += n;
    if (feeding == Feeding::kReadsWithPauses && pieces.flush_now()) {
      decoder.flush(keys);
      check(!decoder.pending());
    }
  }
  decoder.flush(keys);
  check(!decoder.pending());
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t seed = (static_cast<uint32_t>(data[0]) << 8 | data[1]) + 1;
  const uint8_t* bytes = data + 2;
  const size_t length = size - 2;

  host::KeyDecoder configured;
  configured.use_kitty_protocol(data[0] & 0x80);
  configured.set_erase(data[0] & 0x40 ? 0x08 : 0x7F);

  std::vector<host::Key> whole;
  host::KeyDecoder at_once = configured;
  at_once.feed(bytes, length, whole);
  at_once.flush(whole);
  check(!at_once.pending());

  // The same bytes in pieces, with no pause between them.
  check(same(whole, decoded_in_pieces(configured, bytes, length, seed, Feeding::kPieces)));

  // Pauses between some pieces: whatever they decode to, a flush settles it.
  decoded_in_pieces(configured, bytes, length, seed, Feeding::kReadsWithPauses);
  return 0;
}
