// The coverage counters libFuzzer reads after each input: a target that runs
// code in a child process copies the child's back, so that what ran there
// guides the fuzzing too. Without libFuzzer there are none.
#pragma once

#include <stddef.h>
#include <stdint.h>

uint8_t* coverage_counters(size_t& count);
