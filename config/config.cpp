#include "config/config.h"

#include "console/bios.h"
#include "console/video.h"
#include "platform/pc.h"
#include "resident/resident.h"

namespace {

const char kFileName[] = "VARKE.CFG";
constexpr uint8_t kAbandoned = 3;

uint8_t record_buffer[ConfigRecord::kSize];
pc::File* config_file = nullptr;
bool created_this_run = false;

// The Y/N question: other keys are ignored without a word.
char ask_yes_no() {
  for (;;) {
    uint8_t answer = static_cast<uint8_t>(read_answer_key());
    if (answer >= 'a' && answer <= 'z') answer = static_cast<uint8_t>(answer - 0x20);
    if (answer == 'Y' || answer == 'N') return static_cast<char>(answer);
  }
}

// An I/O error message is written in pieces, then the error tone sounds.
void report_failure(const char* first, const char* second, const char* third = nullptr) {
  write_text(first);
  write_text(second);
  if (third) write_text(third);
  error_tone();
}

[[noreturn]] void abandon_run(const char* first, const char* second, const char* third = nullptr) {
  report_failure(first, second, third);
  end_run(kAbandoned);
}

const char kFileAborted[] = "File VARKE.CFG...\nVARKECFG Aborted!!";
const char kConfigurationFile[] = "Configuration File VARKE.CFG...\n";
const char kAborted[] = "VARKECFG Aborted!!";

// The close writes out what is buffered; a full disk shows here.
bool close_config_file() {
  int closed = pc::file_close(config_file);
  config_file = nullptr;
  if (closed == 0) return true;
  report_failure("\nVARKECFG I/O Error: Unable To Close ", kConfigurationFile, kAborted);
  return false;
}

// A file this run created goes again after a failed save, so that no short
// file is left behind to stop every later run; anything another program put
// under the name meanwhile stays.
void discard_new_file(bool only_empty) {
  if (!created_this_run) return;
  if (config_file) pc::file_close(config_file);  // after a failure already reported
  config_file = nullptr;
  pc::file_delete_created(kFileName, only_empty);
}

}  // namespace

void write_text(const char* text) {
  const char* run = text;
  for (const char* p = text;; ++p) {
    if (*p == '\n' || *p == 0) {
      pc::stdout_write(run, static_cast<uint16_t>(p - run));
      if (*p == 0) return;
      pc::stdout_write("\r\n", 2);
      run = p + 1;
    }
  }
}

void write_line(const char* text) {
  write_text(text);
  write_text("\n");
}

void load_configuration() {
  write_line("Varnholt-Kesterly Release 1.0");
  write_line("VARKECFG -- Varnholt-Kesterly Configuration Utility\n");

  config_file = pc::file_open_update(kFileName);
  if (config_file) {
    created_this_run = false;
    if (pc::file_read(config_file, record_buffer, ConfigRecord::kSize, 1) != 1) {
      abandon_run("\nVARKECFG I/O Error: Error Reading Configuration ", kFileAborted);
    }
    settings_from_record(record_buffer);
    // Back to the start, so that a save overwrites the record in place.
    if (pc::file_seek_start(config_file) != 0) {
      abandon_run("\nVARKECFG I/O Error: Error Seeking Configuration ", kFileAborted);
    }
    return;
  }

  // Absent, or not to be opened for update: offer a new one.
  write_line("Unable To Find VARKE Configuration File VARKE.CFG\n");
  write_text("Do You Wish To Create A New VARKE.CFG (Y/N)? ");
  if (ask_yes_no() == 'N') {
    write_line("\nVARKECFG Aborted!!");
    end_run(kAbandoned);
  }
  // Only a file that does not exist yet: one that merely refused the open is
  // never truncated.
  config_file = pc::file_create_new(kFileName);
  if (!config_file) {
    abandon_run("\n\nVARKECFG I/O Error: Unable To Create ", kConfigurationFile, kAborted);
  }
  created_this_run = true;
}

void save_dialog() {
  settings_to_record(record_buffer);
  clear_screen();
  write_text("Do You Wish To Save The Current Configuration Parameters (Y/N)?");
  if (ask_yes_no() == 'Y') {
    if (pc::file_write(config_file, record_buffer, ConfigRecord::kSize, 1) != 1) {
      report_failure("VARKECFG I/O Error: Error Writing Configuration ", kFileAborted);
      discard_new_file(false);
      return;
    }
    write_line("YES\nConfiguration File Updated...");
    if (!close_config_file()) {
      discard_new_file(false);
      return;
    }
    bool updated = resident_loaded();
    if (updated) {
      update_resident();
      // Looked for again: a resident that went away during the update (its
      // memory taken from under it) was not updated.
      updated = resident_loaded();
    }
    if (updated) {
      write_line("\nResident VARKE Parameters Updated...");
    } else {
      write_line("\nResident Portion Of VARKE Is Not Loaded...");
    }
    write_line("Successful Update Complete");
    write_line("VARKECFG Run Complete");
    return;
  }

  write_line("NO\nVARKECFG Aborted");
  if (!created_this_run) return;  // left as it was; the exit closes it
  if (!close_config_file()) {
    discard_new_file(true);
    return;
  }
  if (pc::file_delete_created(kFileName, true) != 0) {
    report_failure("\nVARKECFG I/O Error: Unable To Delete ", "Empty Configuration File VARKE.CFG...\n", kAborted);
  }
}
