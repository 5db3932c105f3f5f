// The tests' main: before any test, the process names a resident object of
// its own, so that nothing it starts (the scripted PC, varke-resident,
// varkecfg) reaches the user's running stand-in, and two test runs at once
// never meet.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/emulated_pc/resident_memory.h"

int main(int argc, char** argv) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  char name[64];
  snprintf(name, sizeof name, "/varke-resident-test-%ld-%ld", static_cast<long>(getpid()),
           static_cast<long>(now.tv_nsec));
  setenv(host::kResidentObjectVariable, name, 1);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
