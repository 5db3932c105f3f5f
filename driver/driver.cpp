#include "driver/driver.h"

#include "colors/color_setup.h"
#include "config/config.h"
#include "console/bios.h"
#include "console/video.h"
#include "hotkeys/hotkey_setup.h"
#include "platform/pc.h"
#include "preview/preview.h"

void varkecfg_main() {
  init_tone_timer();
  enter_text_mode();
  clear_screen();
  detect_video();
  load_configuration();  // ends the run itself when it cannot go on
  clear_screen();
  draw_preview();
  // Color Setup comes first; Enter passes from one mode to the other, Esc in
  // either ends the editing.
  for (;;) {
    if (run_color_setup() == 1) break;
    if (run_hotkey_setup() == 1) break;
  }
  save_dialog();
  end_run(0);
}
