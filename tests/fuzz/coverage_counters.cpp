// Built without coverage instrumentation: an instrumented file would make
// these section bounds its own.
#include "tests/fuzz/coverage_counters.h"

extern "C" __attribute__((weak)) uint8_t __start___sancov_cntrs[];
extern "C" __attribute__((weak)) uint8_t __stop___sancov_cntrs[];

uint8_t* coverage_counters(size_t& count) {
  count = __start___sancov_cntrs ? static_cast<size_t>(__stop___sancov_cntrs - __start___sancov_cntrs) : 0;
  return __start___sancov_cntrs;
}
