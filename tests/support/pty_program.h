// A program on a pseudo-terminal of its own, as the foreground job of a new
// session, for the tests and the benches: what it writes is read as it comes
// and fed to a terminal model, and its key query is answered as xterm
// answers it (no kitty protocol) unless a test's own runner gives another
// answer. The other end stays open after the run, so the terminal's settings
// stay readable. Also the fork onto a new pseudo-terminal that it starts
// with, for the runners of their own.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "tests/support/terminal_model.h"

namespace testing_support {

// How long a test waits for a program on a pseudo-terminal; generous: the
// sanitizer build is slow.
constexpr long kDeadlineMs = 30000;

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

// A wait status of a program that exited with `code`.
inline bool exited_with(int status, int code) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == code; }

inline long monotonic_ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

class PtyProgram {
 public:
  // What a terminal answers to the key query (CSI ? u, then CSI c): xterm's, no kitty protocol.
  static constexpr const char* kXtermAnswer = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

  // Runs `program` (an absolute path) with no arguments in `directory`.
  PtyProgram(const std::string& program, const std::string& directory, int columns, int rows)
      : PtyProgram(columns, rows, kXtermAnswer, [&] {
          if (chdir(directory.c_str()) != 0) _exit(121);
          execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
          _exit(127);
        }) {}
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  ~PtyProgram() {
    if (status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    close(slave_);
  }

  // Reads what comes until `done` holds (true) or `ms` have passed.
  bool wait_for(const std::function<bool()>& done, long ms = kDeadlineMs) {
    const long deadline = monotonic_ms() + ms;
    while (!done()) {
      if (monotonic_ms() > deadline) return false;
      pump(20);
    }
    return true;
  }
  bool wait_shows(const std::string& text) {
    return wait_for([&] { return screen.shows(text); });
  }
  // Reads what comes for `ms`.
  void settle(long ms) {
    const long until = monotonic_ms() + ms;
    for (long left = ms; left > 0; left = until - monotonic_ms()) pump(static_cast<int>(left < 10 ? left : 10));
  }

  bool send(const std::string& bytes) {
    return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // The wait status once it has ended within `ms`, else -1.
  int finish(long ms = kDeadlineMs) {
    wait_for(
        [&] {
          int status;
          if (status_ < 0 && waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
          return status_ >= 0;
        },
        ms);
    pump(0);
    return status_;
  }

  struct termios settings() const {
    struct termios now;
    tcgetattr(slave_, &now);
    return now;
  }
  // The settings it found, back again.
  bool restored() const {
    const struct termios now = settings();
    return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag && now.c_cflag == before_.c_cflag &&
           now.c_lflag == before_.c_lflag && now.c_cc[VMIN] == before_.c_cc[VMIN] &&
           now.c_cc[VTIME] == before_.c_cc[VTIME];
  }
  pid_t pid() const { return pid_; }
  void resize(int columns, int rows) {
    struct winsize size = {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);
  }
  // Without reading anything: the wait status once it has ended within `ms`, else -1.
  int finish_unread(long ms) {
    for (long deadline = monotonic_ms() + ms; status_ < 0 && monotonic_ms() < deadline;) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
      if (status_ < 0) poll(nullptr, 0, 10);
    }
    return status_;
  }

  TerminalModel screen;
  std::string output;

 protected:
  // The child runs `child` with the terminal on descriptors 0 to 2 and no
  // core limit; `child` execs or exits. `answer` is sent once the key query
  // is seen (empty: never).
  PtyProgram(int columns, int rows, const std::string& answer, const std::function<void()>& child)
      : screen(rows, columns), answer_(answer) {
    fflush(nullptr);
    pid_ = fork_on_pty(columns, rows, master_, slave_, &before_);
    if (pid_ < 0) throw std::runtime_error("cannot start on a pseudo-terminal");
    if (pid_ == 0) {
      struct rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);  // the crash signals leave no core behind
      child();
      _exit(127);
    }
  }

  // Reads what has come, waiting up to `timeout_ms` for the first bytes.
  void pump(int timeout_ms) {
    if (master_ < 0) {
      poll(nullptr, 0, timeout_ms);
      return;
    }
    struct pollfd ready = {master_, POLLIN, 0};
    while (poll(&ready, 1, timeout_ms) > 0 && (ready.revents & POLLIN)) {
      char bytes[4096];
      ssize_t length = read(master_, bytes, sizeof bytes);
      if (length <= 0) return;
      std::string chunk(bytes, static_cast<size_t>(length));
      output += chunk;
      screen.feed(chunk);
      timeout_ms = 0;
      if (!answer_.empty() && output.find("\x1b[?u\x1b[c") != std::string::npos) {
        send(answer_);
        answer_.clear();
      }
    }
  }

  int master_ = -1;  // -1 once the terminal has gone away
  int slave_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;

 private:
  std::string answer_;
  struct termios before_;
};

}  // namespace testing_support
