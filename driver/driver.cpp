#include "driver/driver.h"

#include "colors/color_setup.h"
#include "config/config.h"
#include "console/bios.h"
#include "console/video.h"
#include "platform/pc.h"
#include "preview/preview.h"

void varkecfg_main() {
  init_tone_timer();
  clear_screen();
  detect_video();
  load_configuration();  // ends the run itself when it cannot go on
  clear_screen();
  draw_preview();
  // Color Setup comes first; only Esc ends the editing.
  while (run_color_setup() != 1) {
  }
  save_dialog();
  pc::exit_process(0);
}
