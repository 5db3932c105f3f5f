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
  std::vector<host::Key> split;
  host::KeyDecoder in_pieces = configured;
  Pieces pieces{seed};
  for (size_t done = 0; done < length;) {
    size_t n = pieces.next_length();
    if (n > length - done) n = length - done;
    in_pieces.feed(bytes + done, n, split);
    done += n;
  }
  in_pieces.flush(split);
  check(!in_pieces.pending());
  check(same(whole, split));

  // Pauses between some pieces: whatever they decode to, a flush settles it.
  std::vector<host::Key> paused;
  host::KeyDecoder with_pauses = configured;
  Pieces timing{seed};
  for (size_t done = 0; done < length;) {
    size_t n = timing.next_length();
    if (n > length - done) n = length - done;
    size_t before = paused.size();
    with_pauses.feed_read(bytes + done, n, paused);
    check(paused.size() >= before);
    done += n;
    if (timing.flush_now()) {
      with_pauses.flush(paused);
      check(!with_pauses.pending());
    }
  }
  with_pauses.flush(paused);
  check(!with_pauses.pending());
  return 0;
}
