#include "platform/host/terminal/terminal_input.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/terminal/terminal_mode.h"

namespace host {

namespace {

// How long the terminal has to answer the key query at start.
constexpr int kKeyQueryTimeoutMs = 500;

// One read of what the terminal has ready: its length, 0 when interrupted or
// when there is nothing (varke-resident's terminal does not block), -1 when
// the terminal is gone.
ssize_t read_ready(uint8_t* bytes, size_t wanted) {
  const ssize_t length = read(tty, bytes, wanted);
  if (length < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
  return length > 0 ? length : -1;
}

}  // namespace

long now_ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

void TerminalInput::take_keyboard() {
  const uint8_t erase = saved_termios.c_cc[VERASE];
  if (erase == 0x08 || erase == 0x7F) decoder_.set_erase(erase);
  write_all(tty, kKeyQuery, sizeof kKeyQuery - 1);
  const long deadline = now_ms() + kKeyQueryTimeoutMs;
  // Stopped meanwhile, the terminal is no longer in the modes for the
  // answer, and may be the shell's: the answer is not waited for any more.
  for (long left = kKeyQueryTimeoutMs; !decoder_.attributes_answered() && left > 0 && !continued;
       left = deadline - now_ms()) {
    struct pollfd ready = {tty, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left)) <= 0) continue;  // a resize, or the time is up
    if (!read_whole()) break;  // the key wait notices
  }
  const bool kitty = decoder_.kitty_answered();
  set_key_modes(kitty);
  decoder_.use_kitty_protocol(kitty);
  escape_deadline_ = now_ms() + kEscapeTimeoutMs;
}

long TerminalInput::timeout(long timeout, long now) const {
  if (!decoder_.pending()) return timeout;
  const long escape_left = escape_deadline_ > now ? escape_deadline_ - now : 0;
  return timeout < 0 || escape_left < timeout ? escape_left : timeout;
}

bool TerminalInput::read(Machine& machine, size_t wanted) {
  uint8_t bytes[kReadSize];
  if (wanted > sizeof bytes) wanted = sizeof bytes;
  const ssize_t length = read_ready(bytes, wanted);
  if (length <= 0) return length == 0;
  // A read that took all it asked for may have cut a key in two; only the
  // terminal's own pauses between writes end one.
  if (read_cut_short_) {
    decoder_.feed(bytes, static_cast<size_t>(length), keys_);
  } else {
    decoder_.feed_read(bytes, static_cast<size_t>(length), keys_);
  }
  read_cut_short_ = static_cast<size_t>(length) == wanted;
  if (decoder_.kitty_protocol()) set_shift_keys(machine, decoder_.shift_state());
  escape_deadline_ = now_ms() + kEscapeTimeoutMs;
  return true;
}

bool TerminalInput::read_whole() {
  uint8_t bytes[kReadSize];
  const ssize_t length = read_ready(bytes, sizeof bytes);
  if (length > 0) decoder_.feed_read(bytes, static_cast<size_t>(length), keys_);
  return length >= 0;
}

void TerminalInput::flush_if_due() {
  if (decoder_.pending() && now_ms() >= escape_deadline_) decoder_.flush(keys_);
}

}  // namespace host
