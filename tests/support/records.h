// Pieces shared by tests that are built apart from the harness too (the
// terminal benchmark): a child on a pseudo-terminal of its own, and a record
// of settings unlike the defaults.
#pragma once

#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace testing_support {

// Forks a child whose controlling terminal and standard streams are a new
// pseudo-terminal of the given size. The parent gets the child's pid (-1 on
// failure) with both ends open; the child gets 0 with the terminal on
// descriptors 0 to 2 only. `settings`, when given, gets the terminal's
// settings before the child can change them.
inline pid_t fork_on_pty(int columns, int rows, int& master, int& slave, struct termios* settings = nullptr) {
  struct winsize size = {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return -1;
  if (settings) tcgetattr(slave, settings);
  pid_t child = fork();
  if (child == 0) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
  }
  return child;
}

// Settings unlike the defaults, the ACTIVATE code with Num Lock in it.
inline std::string custom_record() {
  std::string record("\x71\x12\x23\x34\x45\x56\x67\x02\x1B\x23\x2A\x14\x4A", 13);
  record += std::string("NUM-SHIFT-ALT-H     ") + '\0';
  record += std::string("CTRL-F1             ") + '\0';
  return record;
}

}  // namespace testing_support
