// VARKECFG.COM's entry, called by the start-up code.
#include "driver/driver.h"

extern "C" int dos_main() {
  varkecfg_main();  // ends the process itself
  return 0;
}
