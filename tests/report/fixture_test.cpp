// The cases of the report's fixture: one that passes, one skipped with a
// message of its own, and one that fails when REPORT_FIXTURE_FAIL is set.
#include <gtest/gtest.h>
#include <stdlib.h>

TEST(Fixture, Passes) { EXPECT_EQ(2 + 2, 4); }

TEST(Fixture, Skipped) { GTEST_SKIP() << "the fixture's own reason"; }

TEST(Fixture, FailsOnRequest) {
  EXPECT_EQ(getenv("REPORT_FIXTURE_FAIL"), nullptr) << "failed as the fixture asked";
}
