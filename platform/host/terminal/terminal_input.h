// The keys of the terminal that a program of the Linux home holds: its bytes
// read only when they are there, fed to the key decoder, and a sequence left
// pending made to stand once nothing more came in time. VARKECFG's front end
// (terminal.cpp) and varke-resident each wait in a loop of their own and hand
// the reading to this.
#pragma once

#include <stddef.h>

#include <vector>

#include "platform/host/emulated_pc/machine.h"
#include "platform/host/terminal/terminal_keys.h"

namespace host {

// Milliseconds on the monotonic clock, the one the terminal programs time by.
long now_ms();

class TerminalInput {
 public:
  // A lone ESC is the Esc key when nothing follows it within this time.
  static constexpr int kEscapeTimeoutMs = 50;
  // The most one read takes.
  static constexpr size_t kReadSize = 256;

  // Asks the terminal for the kitty keyboard protocol and sets the keyboard
  // modes (set_key_modes). Its answers are never keys; keys typed meanwhile
  // are kept, and what they left pending stands once its time is up.
  void take_keyboard();

  // Decoded, not yet taken by the program.
  std::vector<Key>& keys() { return keys_; }
  // An incomplete sequence waits for more bytes or for its time.
  bool pending() const { return decoder_.pending(); }

  // How long a wait that starts `now` may last: `timeout` (-1 for as long as
  // it takes), or less, so as to end when a pending sequence is to stand.
  long timeout(long timeout, long now) const;

  // Reads at most `wanted` bytes (up to kReadSize) of what the terminal has
  // ready and decodes them; with the kitty protocol, the shift keys it reports
  // go to `machine`. False when the terminal is gone.
  bool read(Machine& machine, size_t wanted = kReadSize);

  // Before the run: one read of what is ready, fed whole. False when the
  // terminal is gone.
  bool read_whole();

  // A pending sequence stands as it is: at once, or once its time is up.
  void flush() { decoder_.flush(keys_); }
  void flush_if_due();

 private:
  KeyDecoder decoder_;
  std::vector<Key> keys_;
  bool read_cut_short_ = false;  // the last read took all it asked for; more may follow
  long escape_deadline_ = 0;     // a pending sequence stands as it is from then on
};

}  // namespace host
