// VARKECFG.COM's entry, called by the start-up code.
#include "driver/driver.h"
#include "platform/dos/dos.h"

extern "C" int dos_main() {
  take_machine();
  varkecfg_main();  // ends the process itself
  return 0;
}
