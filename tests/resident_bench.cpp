// varke-resident on a pseudo-terminal: its wakeups per second while it waits
// (status line only, then with the resident screen up), and how long a save
// into its block takes to show on the screen that is up.
// Usage: resident_bench path/to/varke-resident
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/emulated_pc/resident_memory.h"
#include "resident/resident.h"
#include "tests/support/pty_program.h"

namespace {

using testing_support::monotonic_ms;

// Voluntary switches: each wait that ends is one; preemptions are not wakeups.
long switches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return atol(line.substr(line.find(':') + 1).c_str());
  }
  return 0;
}

double wakeups_per_second(testing_support::PtyProgram& run, long ms) {
  run.settle(300);
  const long before = switches(run.pid());
  const long start = monotonic_ms();
  run.settle(ms);
  return static_cast<double>(switches(run.pid()) - before) * 1000.0 / static_cast<double>(monotonic_ms() - start);
}

long now_us() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000L + now.tv_nsec / 1000L;
}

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
  testing_support::PtyProgram run(program, "/", 80, 25);
  if (!run.wait_for([&] { return run.screen.shows("or Ctrl+C"); }, 5000)) {
    fprintf(stderr, "resident_bench: no status line:\n%s\n", run.output.c_str());
    return 1;
  }
  const double waiting = wakeups_per_second(run, 5000);
  run.send("\x1bH");  // Shift+Alt+H, the default ACTIVATE
  if (!run.wait_for([&] { return run.screen.shows("Close This Screen"); }, 5000)) {
    fputs("resident_bench: no resident screen\n", stderr);
    return 1;
  }
  const double up = wakeups_per_second(run, 5000);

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
    run.settle(37 + i * 11);  // at various points of its 200 ms
    const size_t seen = run.output.size();
    const long stored = now_us();
    *title = colours[i % 4];
    run.wait_for([&] { return run.output.size() > seen; }, 2000);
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
