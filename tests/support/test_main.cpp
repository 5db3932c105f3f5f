// The tests' main. Before any test, the process names a resident object of
// its own, so that nothing it starts (the scripted PC, varke-resident,
// varkecfg) reaches the user's running stand-in, and two test runs at once
// never meet. A run whose every test was skipped ends with the status that
// ctest reports as skipped; one with a test passed and none failed passes,
// its skips named in the output (make test lists them); a failure always
// shows as one.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "platform/host/emulated_pc/resident_memory.h"

constexpr int kSkippedStatus = 77;  // SKIP_RETURN_CODE in tests/CMakeLists.txt

int main(int argc, char** argv) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  char name[64];
  snprintf(name, sizeof name, "/varke-resident-test-%ld-%ld", static_cast<long>(getpid()),
           static_cast<long>(now.tv_nsec));
  setenv(host::kResidentObjectVariable, name, 1);
  testing::InitGoogleTest(&argc, argv);
  int failed = RUN_ALL_TESTS();
  const testing::UnitTest& run = *testing::UnitTest::GetInstance();
  if (failed == 0 && run.successful_test_count() == 0 && run.skipped_test_count() > 0) return kSkippedStatus;
  return failed;
}
