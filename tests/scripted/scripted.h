// The scripted front end of the tests: queue keys, run VARKECFG in a child
// process in a directory of the test's, then read back what the PC showed and
// did. The emulated PC lives in memory shared with the child, so everything
// stays readable after the run.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/host/emulated_pc/machine.h"

namespace host {

class ScriptedPc {
 public:
  // The exit status of a run that ended waiting for a key that never came.
  static constexpr int kWaitingForKey = 101;
  // The user an unprivileged run runs as: the one another user's files belong to.
  static constexpr uid_t kNobody = 65534;

  ScriptedPc();
  ~ScriptedPc();
  ScriptedPc(const ScriptedPc&) = delete;
  ScriptedPc& operator=(const ScriptedPc&) = delete;

  Machine& machine();
  const Machine& machine() const;

  void key(uint8_t scan, uint8_t character, uint8_t shift = 0);
  void keys(const std::vector<Key>& keys);
  void type(const char* text);  // each character as the key that types it
  // The keys given from here on wait until the program has taken all before
  // and asks for another; the screen at that moment is kept (paused_screens).
  // `action`, when given, runs in the child at that pause before those keys
  // are typed: what another program does while the user edits.
  void pause(std::function<void()> action = nullptr);
  void stdout_redirected(const char* path);  // instead of the console
  void unprivileged();  // run as nobody when the tests run as root
  // The child attaches the resident stand-in's memory (the user's own object,
  // or the one named) before the program runs, as the terminal does.
  void attach_resident(const char* name = nullptr);
  // Runs `action` here while the child waits, after it attached the resident
  // memory and before the program starts: what happens during the run.
  void while_running(std::function<void()> action);

  // Runs `program` in `directory`; returns the exit status (or -signal).
  int run(const char* directory, void (*program)());

  std::string stdout_bytes() const;
  size_t keys_left() const;
  bool resident_attached() const;  // in the last run

  uint16_t cell(int row, int column) const { return screen_cell(machine(), row, column); }
  uint8_t character(int row, int column) const { return static_cast<uint8_t>(cell(row, column)); }
  uint8_t attribute(int row, int column) const { return static_cast<uint8_t>(cell(row, column) >> 8); }
  std::string row_text(int row) const;  // the 80 characters of a row
  std::vector<PortWrite> port_writes() const;
  // The 4000 bytes of the screen as it is now, and at each pause the last run reached.
  std::string screen_bytes() const;
  std::vector<std::string> paused_screens() const;

 private:
  struct Shared;
  Shared* shared_;
  Attachment previous_;  // attached again when this PC goes
  std::string stdout_path_;
  bool unprivileged_ = false;
  bool attach_resident_ = false;
  std::string resident_name_;
  std::function<void()> while_running_;
  std::vector<std::function<void()>> pause_actions_;
};

}  // namespace host
