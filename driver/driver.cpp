#include "driver/driver.h"

#include "config/config.h"
#include "console/bios.h"
#include "platform/pc.h"

void varkecfg_main() {
  init_tone_timer();
  clear_screen();
  load_configuration();  // ends the run itself when it cannot go on
  clear_screen();
  save_dialog();
  pc::exit_process(0);
}
