#include "tests/scripted/scripted.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <stdexcept>

#include "platform/host/emulated_pc/keymap.h"
#include "platform/host/emulated_pc/resident_memory.h"

namespace host {
namespace {

constexpr size_t kStdoutCapacity = 1 << 16;
constexpr unsigned kRunTimeLimitSeconds = 60;
constexpr size_t kMaxPauses = 8;
// 25 rows of 80 cells with a character and an attribute byte each: 4000 bytes.
constexpr size_t kScreenBytes = kRows * kColumns * 2;

void copy_screen(const Machine& m, uint8_t* bytes) {
  for (size_t i = 0; i < kScreenBytes; ++i) {
    bytes[i] = read_linear(m, linear_address(screen_segment(m), static_cast<uint16_t>(i)));
  }
}

}  // namespace

// Lives in memory shared with the child that runs the program.
struct ScriptedPc::Shared : FrontEnd {
  Machine machine;
  char output[kStdoutCapacity];
  size_t output_length;
  bool resident_attached;
  // Keys held back by pauses: batch p is later[batch_start[p]] up to the next batch.
  Key later[kKeyBufferSize];
  size_t later_count;
  size_t batch_start[kMaxPauses];
  size_t pauses;
  size_t pauses_reached;
  uint8_t screens[kMaxPauses][kScreenBytes];
  const std::vector<std::function<void()>>* pause_actions;  // the child's copy

  void wait_for_key(Machine& m) override {
    if (pauses_reached == pauses) _exit(kWaitingForKey);
    copy_screen(m, screens[pauses_reached]);
    const std::function<void()>& action = (*pause_actions)[pauses_reached];
    if (action) action();
    size_t end = pauses_reached + 1 < pauses ? batch_start[pauses_reached + 1] : later_count;
    for (size_t i = batch_start[pauses_reached]; i < end; ++i) type_key(m, later[i]);
    ++pauses_reached;
  }
  void stdout_bytes(const char* bytes, size_t length) override {
    for (size_t i = 0; i < length && output_length < kStdoutCapacity; ++i) output[output_length++] = bytes[i];
  }
};

ScriptedPc::ScriptedPc() : previous_(attachment()) {
  // MAP_SHARED is what lets the parent see the child's writes; private memory would be copied at
  // the fork.
  void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("cannot map the emulated PC");
  shared_ = new (memory) Shared();
  shared_->output_length = 0;
  shared_->pause_actions = &pause_actions_;
  reset(shared_->machine, *shared_);
}

ScriptedPc::~ScriptedPc() {
  // The earlier attachment comes back first, so nothing refers to this machine when its memory is
  // unmapped.
  attach(previous_);
  shared_->~Shared();
  munmap(shared_, sizeof(Shared));
}

Machine& ScriptedPc::machine() { return shared_->machine; }
const Machine& ScriptedPc::machine() const { return shared_->machine; }

void ScriptedPc::key(uint8_t scan, uint8_t character, uint8_t shift) {
  // After the first pause a key must not enter the buffer, or the program would get it before the
  // pause. All batches together share one limit.
  if (shared_->pauses > 0) {
    if (shared_->later_count == kKeyBufferSize) throw std::runtime_error("too many keys after a pause");
    shared_->later[shared_->later_count++] = {scan, character, shift};
    return;
  }
  if (!type_key(machine(), {scan, character, shift})) throw std::runtime_error("keyboard buffer full");
}

void ScriptedPc::type(const char* text) {
  for (; *text; ++text) {
    Key k;
    if (!key_for_character(static_cast<unsigned char>(*text), k)) throw std::runtime_error("no key types this");
    key(k.scan, k.character, k.shift);
  }
}

void ScriptedPc::pause(std::function<void()> action) {
  if (shared_->pauses == kMaxPauses) throw std::runtime_error("too many pauses");
  pause_actions_.push_back(std::move(action));
  // The new batch starts at the present count. Action and start are added together, so one index
  // serves both.
  shared_->batch_start[shared_->pauses++] = shared_->later_count;
}

void ScriptedPc::stdout_redirected(const char* path) { stdout_path_ = path; }
void ScriptedPc::unprivileged() { unprivileged_ = true; }

void ScriptedPc::attach_resident(const char* name) {
  attach_resident_ = true;
  // The name is settled here and not in run, so a later change of the environment has no effect on
  // it.
  resident_name_ = name ? name : resident_object_name().text;
}

void ScriptedPc::while_running(std::function<void()> action) { while_running_ = std::move(action); }

bool ScriptedPc::resident_attached() const { return shared_->resident_attached; }

int ScriptedPc::run(const char* directory, void (*program)()) {
  // Emptied before the fork, or the child would hold a copy of pending output and could write it a
  // second time.
  fflush(nullptr);
  shared_->resident_attached = false;
  shared_->pauses_reached = 0;
  // The child tells over `ready` that it is set up, and waits on `go`.
  int ready[2] = {-1, -1};
  int go[2] = {-1, -1};
  if (while_running_ && (pipe(ready) != 0 || pipe(go) != 0)) throw std::runtime_error("pipe failed");
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    alarm(kRunTimeLimitSeconds);
    if (unprivileged_ && geteuid() == 0) {
      // Groups go first and the user last, because without root the process may no longer change
      // its groups.
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(120);
    }
    if (chdir(directory) != 0) _exit(121);
    // Stored in shared memory, where the parent can read it. Attaching comes before the ready
    // byte, so the parent's action meets a child that already holds the memory.
    if (attach_resident_) shared_->resident_attached = attach_resident_memory(machine(), resident_name_.c_str());
    if (while_running_) {
      close(ready[0]);
      close(go[1]);
      char byte = 0;
      // One byte each way. If the parent goes away, read returns 0 and the child exits instead of
      // waiting on.
      if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(124);
      close(ready[1]);
      close(go[0]);
    }
    if (!stdout_path_.empty()) {
      int fd = open(stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(122);
      close(fd);
      machine().stdout_is_console = false;
    }
    program();
    _exit(123);  // the program never returns
  }
  if (while_running_) {
    // Without these copies closed, a child that failed during set-up would leave the read below
    // waiting. Now the read returns 0 and the action is skipped.
    close(ready[1]);
    close(go[0]);
    char byte = 0;
    if (read(ready[0], &byte, 1) == 1) {
      while_running_();
      ssize_t sent = write(go[1], &byte, 1);  // a child that is gone has nothing to wait for
      (void)sent;
    }
    close(ready[0]);
    close(go[1]);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  // An exit code stays as it is, such as 101 for kWaitingForKey; death by a signal is negated, so
  // the alarm gives -14.
  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  // Pages the child mapped point into its own address space: back to the
  // machine's memory.
  if (attach_resident_) {
    map_memory(machine(), kVectorPageLinear, nullptr, kPageSize);
    map_memory(machine(), kResidentPageLinear, nullptr, kPageSize);
  }
  return exit_status;
}

std::string ScriptedPc::stdout_bytes() const {
  return std::string(shared_->output, shared_->output_length);
}

void ScriptedPc::keys(const std::vector<Key>& keys) {
  for (const Key& k : keys) key(k.scan, k.character, k.shift);
}

size_t ScriptedPc::keys_left() const {
  const Machine& m = machine();
  // The buffer is a ring: adding its size before subtracting keeps the count right when the tail
  // has wrapped round behind the head.
  return (m.keys_tail + kKeyBufferSize - m.keys_head) % kKeyBufferSize;
}

std::string ScriptedPc::row_text(int row) const {
  std::string text;
  for (int column = 0; column < kColumns; ++column) text += static_cast<char>(character(row, column));
  return text;
}

std::vector<std::string> ScriptedPc::paused_screens() const {
  std::vector<std::string> screens;
  for (size_t p = 0; p < shared_->pauses_reached; ++p) {
    // The length is given because screen bytes may be zero, which would otherwise end the string.
    screens.emplace_back(reinterpret_cast<const char*>(shared_->screens[p]), kScreenBytes);
  }
  return screens;
}

std::string ScriptedPc::screen_bytes() const {
  std::string bytes(kScreenBytes, '\0');
  copy_screen(machine(), reinterpret_cast<uint8_t*>(&bytes[0]));
  return bytes;
}

std::vector<PortWrite> ScriptedPc::port_writes() const {
  const Machine& m = machine();
  return std::vector<PortWrite>(m.port_log, m.port_log + m.port_log_count);
}

}  // namespace host
