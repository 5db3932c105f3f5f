// The tests' main. A run in which a test was skipped and none failed ends with
// the status that ctest reports as skipped; a failure always shows as one.
#include <gtest/gtest.h>

constexpr int kSkippedStatus = 77;  // SKIP_RETURN_CODE in tests/CMakeLists.txt

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int failed = RUN_ALL_TESTS();
  if (failed == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) return kSkippedStatus;
  return failed;
}
