// varke-resident on a pseudo-terminal: its wakeups per second while it waits
// (status line only, then with the resident screen up), and how long a save
// into its block takes to show on the screen that is up.
// Usage: resident_bench path/to/varke-resident
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/emulated_pc/resident_memory.h"
#include "resident/resident.h"

namespace {

long now_us() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000L + now.tv_nsec / 1000L;
}

class Run {
 public:
  explicit Run(const char* program) {
    struct winsize size = {};
    size.ws_col = 80;
    size.ws_row = 25;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) exit(2);
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      for (int fd = 0; fd <= 2; ++fd) dup2(slave_, fd);
      if (chdir("/") != 0) _exit(121);
      execl(program, "varke-resident", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Run() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    close(master_);
    close(slave_);
  }

  // Reads what comes until `text` has come (true) or `ms` have passed.
  bool read_until(const std::string& text, long ms) {
    const long until = now_us() + ms * 1000;
    while (now_us() < until) {
      if (!text.empty() && output_.find(text) != std::string::npos) return true;
      read_some(static_cast<int>((until - now_us()) / 1000) + 1);
    }
    return !text.empty() && output_.find(text) != std::string::npos;
  }
  void send(const char* bytes) {
    if (write(master_, bytes, strlen(bytes)) < 0) exit(2);
  }
  size_t seen() const { return output_.size(); }
  const std::string& output() const { return output_; }

  double wakeups_per_second(long ms) {
    read_until("", 300);
    const long before = switches();
    const long start = now_us();
    read_until("", ms);
    return static_cast<double>(switches() - before) * 1e6 / static_cast<double>(now_us() - start);
  }

 private:
  void read_some(int timeout_ms) {
    struct pollfd ready = {master_, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) return;
    char bytes[8192];
    ssize_t length = read(master_, bytes, sizeof bytes);
    if (length <= 0) return;
    output_.append(bytes, static_cast<size_t>(length));
    if (!answered_ && output_.find("\x1b[?u\x1b[c") != std::string::npos) {
      send("\x1b[?64;1;2;6;9;15;18;21;22c");  // as xterm answers
      answered_ = true;
    }
  }
  // Each wait that ends is a voluntary switch; preemptions are not wakeups.
  long switches() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return atol(line.substr(line.find(':') + 1).c_str());
    }
    return 0;
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool answered_ = false;
  std::string output_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: resident_bench path/to/varke-resident\n", stderr);
    return 2;
  }
  char name[64];
  snprintf(name, sizeof name, "/varke-bench-%ld", static_cast<long>(getpid()));
  setenv(host::kResidentObjectVariable, name, 1);
  char program[PATH_MAX];
  if (!realpath(argv[1], program)) {
    fprintf(stderr, "resident_bench: no program %s\n", argv[1]);
    return 2;
  }
  Run run(program);
  if (!run.read_until("or Ctrl+C", 5000)) {
    fprintf(stderr, "resident_bench: no status line:\n%s\n", run.output().c_str());
    return 1;
  }
  const double waiting = run.wakeups_per_second(5000);
  run.send("\x1bH");  // Shift+Alt+H, the default ACTIVATE
  if (!run.read_until("Close This Screen", 5000)) {
    fputs("resident_bench: no resident screen\n", stderr);
    return 1;
  }
  const double up = run.wakeups_per_second(5000);

  // Saves as VARKECFG makes them: the Title attribute stored into the block.
  int fd = shm_open(name, O_RDWR, 0);
  void* mapped =
      fd < 0 ? MAP_FAILED : mmap(nullptr, host::kResidentMemorySize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    fputs("resident_bench: cannot map the stand-in's object\n", stderr);
    return 1;
  }
  uint8_t* title = static_cast<host::ResidentMemory*>(mapped)->resident_page + host::kResidentBlockOffset +
                   ResidentBlock::kAttributes + 6;
  std::vector<long> delays;
  const uint8_t colours[] = {0x41, 0x42, 0x43, 0x44};
  for (int i = 0; i < 20; ++i) {
    run.read_until("", 37 + i * 11);  // at various points of its 200 ms
    const size_t seen = run.seen();
    const long stored = now_us();
    *title = colours[i % 4];
    const long until = stored + 2000000;
    while (run.seen() == seen && now_us() < until) run.read_until("", 1);
    delays.push_back(now_us() - stored);
  }
  munmap(mapped, host::kResidentMemorySize);
  close(fd);
  std::sort(delays.begin(), delays.end());
  long sum = 0;
  for (long d : delays) sum += d;
  printf("varke-resident, wakeups per second while it waits: %.2f with the status line, %.2f with the screen up\n",
         waiting, up);
  printf("a save to the screen that is up, over %zu saves: mean %.1f ms, longest %.1f ms\n", delays.size(),
         static_cast<double>(sum) / static_cast<double>(delays.size()) / 1000.0,
         static_cast<double>(delays.back()) / 1000.0);
  shm_unlink(name);
  return 0;
}
