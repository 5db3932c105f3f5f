// One table of scenarios, two homes: every scenario runs on the Linux home
// (the scripted front end) and on DOS under DOSBox (VARKECFG.COM, with
// VARKERES.COM as the resident and VARKETST.COM handing out the keys), and
// both must give the same bytes: VARKE.CFG, the redirected standard output,
// the exit status, the screen at each pause and when the program ended, and
// the resident's parameter block. Keys may also go to the resident portion
// alone, at the DOS prompt before and after the run (on Linux the resident
// portion of the emulated PC; on DOS VARKETST reads them through INT 16h,
// with VARKERES over its key feed). A few scenarios take their keys through
// DOSBox's real keyboard path instead, typed into its window under Xvfb.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "console/video.h"
#include "platform/pc.h"
#include "resident/resident.h"
#include "resident/resident_block.h"
#include "resident_portion/host/resident_model.h"
#include "resident_portion/resident_portion.h"
#include "settings/settings.h"
#include "tests/support/bios_keys.h"
#include "tests/support/records.h"
#include "tests/support/scratch_files.h"
#include "tests/support/scripted_varkecfg.h"

using namespace testing_support;

namespace {

// The Debian packages the DOS runs need, as tools/need-packages.sh takes them
// (PACKAGE:COMMAND): DOSBox; the real keyboard's runs an X server of their
// own and the key tools as well; the screenshots ImageMagick's import.
const char kDosPackages[] = "dosbox";
const char kKeyboardPackages[] = "dosbox xvfb:Xvfb xautomation:xte xdotool x11-xserver-utils:xset";
const char kScreenshotPackages[] = "imagemagick:import";

// As VARKETST.DAT has them; kWrapped puts the resident's block at FFF0h, so that it wraps within its segment.
constexpr uint8_t kFeedKeys = 1, kResident = 2, kHookedOver = 4, kConsole = 8, kWrapped = 16, kPrompt = 32,
                  kRecordShell = 64;
// The tests' own: VARKE.CFG is a directory; a monochrome adapter (DOSBox's Hercules); a CGA; an EGA.
constexpr uint16_t kDirectory = 0x100, kMonochrome = 0x200, kCga = 0x400, kEga = 0x800;
constexpr uint16_t kBlockSegment = 0x9000, kBlockOffset = 0x0100, kForeignOffset = 0x0800;
constexpr uint16_t kWrappedSegment = 0x2000, kWrappedOffset = 0xFFF0;
constexpr uint16_t kBlockBytes = ResidentBlock::kEnd;
constexpr int kScreenBytes = 4000;

// Keys as the BIOS of DOSBox reports them through INT 16h: scan code,
// character code, and the shift state when the program takes them.
const host::Key kPause{0xFF, 0xFF, 0xFF};  // the screen is kept when the program asks for the next key
// Pauses at the prompt that also say what the screen must be: the resident
// screen of the saved settings, or the screen from before it popped up.
const host::Key kPauseUp{0xFF, 0xFF, 0x01}, kPauseBack{0xFF, 0xFF, 0x02};
const host::Key kPromptEnd{0xFE, 0xFE, 0};  // VARKETST's prompt ends here
// DOS only: NOTEn.BIN, the BIOS's data, video memory and the CRTC's cursor registers, when the next key is asked for.
constexpr uint8_t kNoteShift = 0xFE;
const host::Key kNote{0xFF, 0xFF, kNoteShift};
// At the prompt: the video mode becomes the character code (bit 7: the screen kept).
constexpr uint8_t kSetModeScan = 0xFD;
host::Key set_mode(uint8_t mode) { return {kSetModeScan, mode, 0}; }
// Beside the keys the tests share (tests/support/bios_keys.h):
const host::Key kY{0x15, 'y', 0}, kN{0x31, 'n', 0}, kShiftY{0x15, 'Y', 0x02}, kF1{0x3B, 0, 0};
const host::Key kLeftShiftAltX{0x2D, 0, 0x0A}, kRightShiftAltY{0x15, 0, 0x09}, kRightShiftAltT{0x14, 0, 0x09};
const host::Key kRightShiftAltX{0x2D, 0, 0x09}, kAlt1{0x78, 0, 0x08}, kAltX{0x2D, 0, 0x08}, kCtrlAltX{0x2D, 0, 0x0C};
const host::Key kCapsShiftAltH{0x23, 0, 0x4A}, kCapsEsc{0x01, 0x1B, 0x40}, kCapsY{0x15, 'Y', 0x40};
// Ctrl+C as the BIOS reports it; Ctrl+Break, which VARKETST raises as the
// BIOS does (INT 1Bh, then the key 0000h), and which the Linux home takes
// as that key.
const host::Key kCtrlC{0x2E, 0x03, 0x04}, kCtrlBreak{0xF1, 0, 0x04};
// At the prompt: the 8x8 font, so 50 rows in DOSBox's VGA.
const host::Key kEightByEight{0xF4, 0, 0};
const host::Key kH{0x23, 'h', 0}, kX{0x2D, 'x', 0};

// At the prompt: the keys from here on read by polling (INT 16h AH=01h until
// one waits, then AH=00h), as editors and games read, or at once again.
const host::Key kPolling{0xF0, 1, 0}, kAtOnce{0xF0, 0, 0};
constexpr uint8_t kPollingScan = 0xF0, kTypedScan = 0xF3;
// At the prompt: keys typed ahead. On DOS they go through the BIOS's own
// keyboard interrupt, each with the modifiers of its shift state pressed
// around it, and wait in its buffer until the prompt reads them; on Linux
// they reach the resident portion with that shift state. hold() only keeps
// the modifiers of a shift state pressed from then on (on DOS).
std::vector<host::Key> typed(const std::vector<host::Key>& keys) {
  std::vector<host::Key> marked = {{kTypedScan, static_cast<uint8_t>(keys.size()), 0}};
  marked.insert(marked.end(), keys.begin(), keys.end());
  return marked;
}
host::Key hold(uint8_t shift) { return {0, 0, shift}; }
// Lists of keys one after the other.
std::vector<host::Key> then(const std::vector<std::vector<host::Key>>& parts) {
  std::vector<host::Key> keys;
  for (const std::vector<host::Key>& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

// Settings unlike the defaults; the TERMINATE name a short one, whose field keeps the bytes after its NUL.
std::string record_with_name_tail() {
  std::string record("\x71\x12\x23\x34\x45\x56\x67\x02\x1B\x23\x2A\x14\x4A", 13);
  record += std::string("NUM-SHIFT-ALT-H     ") + '\0';
  record += std::string("CTRL-F1\0 leftover  ", 20) + '\0';  // a short name; the rest of its field is kept
  return record;
}

struct Start {
  bool file;          // VARKE.CFG present
  std::string bytes;  // its bytes; a directory of that name when kDirectory
  uint16_t flags;     // kResident, kWrapped, kHookedOver, kConsole (else standard output goes to a file)
};

const Start kNoFile{false, "", 0};
Start file(const std::string& bytes, uint16_t flags = 0) { return {true, bytes, flags}; }

struct Scenario {
  const char* name;
  Start start;
  std::vector<host::Key> keys;
  int status;  // the exit status both homes must give
  // Keys to the resident portion alone, at the prompt before and after the run.
  std::vector<host::Key> before = {}, after = {};
  bool removed = false;  // by TERMINATE: INT 16h points where it did before the resident came
  bool tone = false;     // the error tone at the prompt
  int run_mode = -1;     // else the video mode VARKECFG runs in, and the start's mode set again clears the screen
};

std::string record_with_activate(uint8_t scan, uint8_t shift) {
  std::string record = record_with_name_tail();
  record[9] = static_cast<char>(scan), record[10] = static_cast<char>(shift);
  return record;
}

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> table = {
      {"NewFileSavedWithDefaults", kNoFile, {kY, kPause, kEsc, kY}, 0},
      {"CreateRefused", kNoFile, {kN}, 3},
      {"CreatedThenDiscarded", kNoFile, {kY, kDown, kEsc, kN}, 0},
      {"ShortFileRefusedAndUnchanged", file(record_with_name_tail().substr(0, 30)), {}, 3},
      {"LongerFileKeepsItsTail", file(record_with_name_tail() + std::string("tail\r\n\x1A\0end", 11)), {kDown, kEsc, kY}, 0},
      // Down nine times from 1Fh passes the invisible combinations.
      {"ColourWalk",
       file(default_record()),
       {kDown, kDown, kDown, kRight, kUp, kUp, kRight, kDown, kDown, kDown, kDown, kDown, kDown, kDown, kDown,
        kDown, kPause, kLeft, kLeft, kUp, kRight, kRight, kRight, kDown, kPause, kEsc, kY},
       0},
      {"BorderEditor", file(default_record()), {kLeft, kDown, kDown, kPause, kUp, kRight, kPause, kEsc, kY}, 0},
      {"HotkeysWithLeftAndRightShiftAlt",
       file(default_record()),
       {kEnter, kPause, kLeftShiftAltX, kRightShiftAltY, kPause, kEsc, kY},
       0},
      {"HotkeysCtrlF1AndAlt1", file(default_record()), {kEnter, kCtrlF1, kAlt1, kPause, kEsc, kY}, 0},
      {"HotkeyWithCapsLockActive", file(default_record()), {kEnter, kCapsShiftAltH, kPause, kCapsEsc, kCapsY}, 0},
      {"DuplicateRefusedWithTheBell", file(default_record()), {kEnter, kRightShiftAltT, kPause, kEsc, kY}, 0},
      {"EnterBackAndForth",
       file(record_with_name_tail()),
       {kEnter, kPause, kEnter, kPause, kDown, kEnter, kTab, kCtrlF1, kEnter, kPause, kEsc, kN},
       0},
      {"AnswersIgnoreOtherKeys", file(default_record()), {kEsc, kEnter, kEsc, kF1, kUp, kShiftY}, 0},
      {"SaveWithTheResidentLoaded", file(record_with_name_tail(), kResident), {kDown, kEnter, kAlt1, kEsc, kY}, 0},
      {"ResidentWithDefaultsAndNewFile", Start{false, "", kResident}, {kY, kEnter, kCtrlF1, kEsc, kY}, 0},
      {"SaveIntoABlockThatWrapsInItsSegment", file(record_with_name_tail(), kResident | kWrapped), {kUp, kEsc, kY}, 0},
      {"SaveWithAnotherHandlerHookedOver", file(record_with_name_tail(), kResident | kHookedOver), {kDown, kEsc, kY}, 0},
      {"KeysRunOutInHotKeySetup", file(default_record(), kResident), {kEnter, kLeftShiftAltX}, 101},
      // The resident loads the defaults, none of the short file's bytes.
      {"ShortFileLeavesTheResidentItsDefaults", file(std::string(54, 'A'), kResident), {}, 3},
      {"CreateFailsOverADirectory", Start{false, "", kDirectory}, {kY}, 3},
      {"MonochromeColourWalk", file(default_record(), kMonochrome), {kDown, kRight, kUp, kPause, kEsc, kY}, 0},
      {"MonochromeConsole", file(record_with_name_tail(), kMonochrome | kConsole), {kLeft, kDown, kPause, kEsc, kN}, 0},
      // Messages on the console: the BIOS's teletype writes them on the screen.
      {"ConsoleCreateRefused", Start{false, "", kConsole}, {kN}, 3},
      {"ConsoleShortFile", file(default_record().substr(0, 54), kConsole), {}, 3},
      {"ConsoleSaveWithTheResident", file(record_with_name_tail(), kResident | kConsole), {kDown, kEsc, kY}, 0},
      {"ConsoleSaveOfANewFile", Start{false, "", kConsole}, {kY, kPause, kEsc, kY}, 0},
      // The resident portion acting on keys at the prompt. In VARKECFG no key
      // is the block's ACTIVATE: on DOS the resident would pop up there.
      // On the console, so that the cursor ends somewhere.
      {"PopUpAfterASaveInItsSettingsAndTheNewName",
       file(default_record(), kResident | kConsole),
       {kDown, kRight, kDown, kEnter, kCtrlF1, kEsc, kY},
       0,
       {},
       {kPauseBack, {0x5E, 0, 0x04}, kPauseUp, kEsc, kPauseBack}},
      {"PopUpOnAMonochromeAdapter",
       file(record_with_name_tail(), kResident | kMonochrome),
       {kUp, kEsc, kY},
       0,
       {},
       {kPauseBack, kShiftAltH, kPauseUp, kEsc, kPauseBack}},
      // In the 40-column text mode 1: ACTIVATE only sounds the error tone.
      {"ActivateInAnotherVideoModeSoundsTheTone",
       file(default_record(), kResident),
       {kDown, kEsc, kY},
       0,
       {},
       {set_mode(0x81), kShiftAltH, set_mode(0x83), kPauseBack},
       false,
       true},
      {"CapturedWithCapsLockMatchesWithItOff",
       file(record_with_activate(0x3B, 0x04), kResident),
       {kEnter, kCapsShiftAltH, kCapsEsc, kCapsY},
       0,
       {},
       {kShiftAltH, kPauseUp, kEsc, kPauseBack}},
      {"CapturedWithLeftShiftMatchesRightShift",
       file(record_with_activate(0x3B, 0x04), kResident),
       {kEnter, kLeftShiftAltX, kEsc, kY},
       0,
       {},
       {kRightShiftAltX, kPauseUp, kEsc, kPauseBack}},
      {"CtrlAltXIsNotAltX",
       file(record_with_activate(0x3B, 0x04), kResident),
       {kEnter, kAltX, kEsc, kY},
       0,
       {},
       {kCtrlAltX, kPauseBack, kAltX, kPauseUp, kShiftAltT, kCtrlAltX, kPauseUp, kEsc, kPauseBack}},
      {"TerminateRemovesItAndALaterSaveFindsNone",
       file(default_record(), kResident),
       {kDown, kEsc, kY},
       0,
       {kShiftAltT},
       {kShiftAltH, kPauseBack},
       true},
      {"TerminateWithAnotherHandlerOverItStays",
       file(record_with_name_tail(), kResident | kHookedOver),
       {kDown, kEsc, kY},
       0,
       {{0x14, 0, 0x4A}},
       {},
       false,
       true},
      // A break goes by: on DOS, with BREAK on, DOS would end the run at
      // its next call, before the save question, and leave the new file empty.
      {"CtrlBreakInColorSetupTheRunGoesOn", kNoFile, {kY, kCtrlBreak, kDown, kEsc, kY}, 0},
      {"ConsoleCtrlBreakAtTheCreateQuestion", Start{false, "", kConsole}, {kCtrlBreak, kY, kEsc, kN}, 0},
      // A Ctrl+C typed ahead is a key at the question, not a break.
      {"CtrlCTypedAheadOfTheSaveQuestion", file(default_record()), {kDown, kEsc, kCtrlC, kY}, 0},
      {"ConsoleCtrlCTypedAheadOfTheSaveQuestion", file(record_with_name_tail(), kConsole), {kDown, kEsc, kCtrlC, kN}, 0},
      // Not 80 x 25 text at the start: the run in mode 3, then the start's mode again.
      {"StartInThe40ColumnMode1", file(default_record()), {kDown, kPause, kEsc, kY}, 0, {set_mode(0x01)}, {}, false,
       false, 3},
      {"StartInTheCgaGraphicsMode4", Start{false, "", kConsole}, {kY, kPause, kEsc, kN}, 0, {set_mode(0x04)}, {},
       false, false, 3},
      // A program that polls: the status call that finds a hotkey takes it
      // and acts on it, then reports the key after it, which the read gives.
      {"PollingProgramGetsTheKeyAfterActivate",
       file(default_record(), kResident),
       {kDown, kEsc, kY},
       0,
       {},
       {kPolling, kShiftAltH, kPauseUp, kEsc, kPauseBack, kX, kAtOnce, kPauseBack}},
      {"PollingProgramGetsTheKeyAfterTerminate",
       file(default_record(), kResident),
       {kDown, kEsc, kY},
       0,
       {kPolling, kShiftAltT, kX, kShiftAltH},
       {},
       true},
      {"PollingProgramGetsTheKeyAfterARefusedTerminate",
       file(record_with_name_tail(), kResident | kHookedOver),
       {kDown, kEsc, kY},
       0,
       {kPolling, {0x14, 0, 0x4A}, kX},
       {},
       false,
       true},
      // Typed ahead, a key counts with the shift state it was struck with,
      // not the one at the read.
      {"TypedAheadTerminateCountsWithItsShift",
       file(default_record(), kResident),
       {kDown, kEsc, kY},
       0,
       then({typed({kShiftAltT, kX}), {kShiftAltH}}),
       {},
       true},
      {"TypedAheadLetterIsNoHotkeyWithShiftAltHeldAtTheRead",
       file(default_record(), kResident),
       {kDown, kEsc, kY},
       0,
       {},
       then({typed({kH, hold(0x0A)}), {kPauseBack}, typed({hold(0)}), {kShiftAltH, kPauseUp, kEsc, kPauseBack}})},
      {"TypedAheadActivateWhilePolling",
       file(default_record(), kResident),
       {kDown, kEsc, kY},
       0,
       {},
       then({{kPolling}, typed({kX, kShiftAltH}), {kPauseUp, kEsc, kPauseBack}})},
  };
  return table;
}

// A name as the program makes it: 20 characters, blanks after the name, then a NUL.
std::string made_name(const std::string& name) { return name + std::string(20 - name.size(), ' ') + '\0'; }

// What VARKE.CFG must hold after each scenario that saves, written out: the
// nine attributes and the two codes (scan code, shift state), then the two
// name fields. Both homes share the settings code, so a fault in it would give
// both the same wrong bytes; these catch it. A scenario not listed here leaves
// VARKE.CFG as it started.
const std::map<std::string, std::string>& saved_files() {
  using namespace std::string_literals;
  const std::string kDefaultNames = made_name("SHIFT-ALT-H") + made_name("SHIFT-ALT-T");
  // record_with_name_tail()'s two fields: a name of 20 characters, and a short one whose field keeps its tail.
  const std::string kCustomActivate = "NUM-SHIFT-ALT-H     \0"s;
  const std::string kCustomTerminate = "CTRL-F1\0 leftover  \0\0"s;
  const std::string kCustomNames = kCustomActivate + kCustomTerminate;
  // The defaults with the Title one step down (Down from 40h), as most saving runs leave them.
  const std::string kTitleDown = "\x1F\x1F\x0E\x04\x1F\x1E\x41\x30\x40\x23\x0A\x14\x0A"s + kDefaultNames;
  static const std::map<std::string, std::string> files = {
      {"NewFileSavedWithDefaults", "\x1F\x1F\x0E\x04\x1F\x1E\x40\x30\x40\x23\x0A\x14\x0A"s + kDefaultNames},
      {"LongerFileKeepsItsTail",
       "\x71\x12\x23\x34\x45\x56\x68\x02\x1B\x23\x2A\x14\x4A"s + kCustomNames + "tail\r\n\x1A\0end"s},
      {"ColourWalk", "\x1F\x1F\x0E\x04\x20\x1E\x42\x2E\x4A\x23\x0A\x14\x0A"s + kDefaultNames},
      {"BorderEditor", "\x20\x1F\x0E\x04\x1F\x1E\x40\x30\x40\x23\x0A\x14\x0A"s + kDefaultNames},
      {"HotkeysWithLeftAndRightShiftAlt",
       "\x1F\x1F\x0E\x04\x1F\x1E\x40\x30\x40\x2D\x0A\x15\x09"s + made_name("SHIFT-ALT-X") +
           made_name("SHIFT-ALT-Y")},
      {"HotkeysCtrlF1AndAlt1",
       "\x1F\x1F\x0E\x04\x1F\x1E\x40\x30\x40\x5E\x04\x78\x08"s + made_name("CTRL-F1") + made_name("ALT-1")},
      {"HotkeyWithCapsLockActive", "\x1F\x1F\x0E\x04\x1F\x1E\x40\x30\x40\x23\x4A\x14\x0A"s + kDefaultNames},
      {"DuplicateRefusedWithTheBell", "\x1F\x1F\x0E\x04\x1F\x1E\x40\x30\x40\x23\x0A\x14\x0A"s + kDefaultNames},
      {"AnswersIgnoreOtherKeys", "\x1F\x1F\x0E\x04\x1F\x1E\x40\x30\x40\x23\x0A\x14\x0A"s + kDefaultNames},
      {"SaveWithTheResidentLoaded",
       "\x71\x12\x23\x34\x45\x56\x68\x02\x1B\x78\x08\x14\x4A"s + made_name("ALT-1") + kCustomTerminate},
      {"ResidentWithDefaultsAndNewFile",
       "\x1F\x1F\x0E\x04\x1F\x1E\x40\x30\x40\x5E\x04\x14\x0A"s + made_name("CTRL-F1") + made_name("SHIFT-ALT-T")},
      // Up from 67h passes 66h, brown on brown.
      {"SaveIntoABlockThatWrapsInItsSegment",
       "\x71\x12\x23\x34\x45\x56\x65\x02\x1B\x23\x2A\x14\x4A"s + kCustomNames},
      {"SaveWithAnotherHandlerHookedOver",
       "\x71\x12\x23\x34\x45\x56\x68\x02\x1B\x23\x2A\x14\x4A"s + kCustomNames},
      {"MonochromeColourWalk", "\x1F\x1F\x0E\x04\x1F\x1E\x41\x2F\x40\x23\x0A\x14\x0A"s + kDefaultNames},
      {"ConsoleSaveWithTheResident",
       "\x71\x12\x23\x34\x45\x56\x68\x02\x1B\x23\x2A\x14\x4A"s + kCustomNames},
      {"ConsoleSaveOfANewFile", "\x1F\x1F\x0E\x04\x1F\x1E\x40\x30\x40\x23\x0A\x14\x0A"s + kDefaultNames},
      {"PopUpAfterASaveInItsSettingsAndTheNewName",
       "\x1F\x1F\x0E\x04\x1F\x1E\x41\x31\x40\x5E\x04\x14\x0A"s + made_name("CTRL-F1") + made_name("SHIFT-ALT-T")},
      {"PopUpOnAMonochromeAdapter", "\x71\x12\x23\x34\x45\x56\x65\x02\x1B\x23\x2A\x14\x4A"s + kCustomNames},
      {"ActivateInAnotherVideoModeSoundsTheTone", kTitleDown},
      // A break or a Ctrl+C changes nothing: the Title one step down, saved.
      {"CtrlBreakInColorSetupTheRunGoesOn", kTitleDown},
      {"CtrlCTypedAheadOfTheSaveQuestion", kTitleDown},
      {"StartInThe40ColumnMode1", kTitleDown},
      // Hotkeys that a polling program or keys typed ahead bring: the Title one step down.
      {"PollingProgramGetsTheKeyAfterActivate", kTitleDown},
      {"PollingProgramGetsTheKeyAfterTerminate", kTitleDown},
      {"PollingProgramGetsTheKeyAfterARefusedTerminate",
       "\x71\x12\x23\x34\x45\x56\x68\x02\x1B\x23\x2A\x14\x4A"s + kCustomNames},
      {"TypedAheadTerminateCountsWithItsShift", kTitleDown},
      {"TypedAheadLetterIsNoHotkeyWithShiftAltHeldAtTheRead", kTitleDown},
      {"TypedAheadActivateWhilePolling", kTitleDown},
      {"CapturedWithCapsLockMatchesWithItOff",
       "\x71\x12\x23\x34\x45\x56\x67\x02\x1B\x23\x4A\x14\x4A"s + made_name("SHIFT-ALT-H") + kCustomTerminate},
      {"CapturedWithLeftShiftMatchesRightShift",
       "\x71\x12\x23\x34\x45\x56\x67\x02\x1B\x2D\x0A\x14\x4A"s + made_name("SHIFT-ALT-X") + kCustomTerminate},
      {"CtrlAltXIsNotAltX",
       "\x71\x12\x23\x34\x45\x56\x67\x02\x1B\x2D\x08\x14\x4A"s + made_name("ALT-X") + kCustomTerminate},
      {"TerminateRemovesItAndALaterSaveFindsNone", kTitleDown},
      {"TerminateWithAnotherHandlerOverItStays",
       "\x71\x12\x23\x34\x45\x56\x68\x02\x1B\x23\x2A\x14\x4A"s + kCustomNames},
      // Through DOSBox's real keyboard.
      {"ColourChange", "\x1F\x1F\x0E\x04\x1F\x1E\x42\x2F\x40\x23\x0A\x14\x0A"s + kDefaultNames},
      {"LeftAndRightShiftHotkeys",
       "\x1F\x1F\x0E\x04\x1F\x1E\x40\x30\x40\x2D\x0A\x15\x09"s + made_name("SHIFT-ALT-X") +
           made_name("SHIFT-ALT-Y")},
      {"CtrlF1",
       "\x1F\x1F\x0E\x04\x1F\x1E\x40\x30\x40\x5E\x04\x14\x0A"s + made_name("CTRL-F1") + made_name("SHIFT-ALT-T")},
      {"CapsLockActive", "\x1F\x1F\x0E\x04\x1F\x1E\x40\x30\x40\x23\x4A\x14\x0A"s + kDefaultNames},
  };
  return files;
}

// VARKE.CFG after the Linux home's run of a scenario against the bytes written out.
void expect_saved_file(const char* scenario, const Start& start, const std::string& file_bytes) {
  const auto saved = saved_files().find(scenario);
  if (saved != saved_files().end()) {
    EXPECT_EQ(file_bytes, saved->second) << "VARKE.CFG as written out for the scenario";
  } else {
    EXPECT_EQ(file_bytes, start.file ? start.bytes : "") << "VARKE.CFG as it started: no save written out for it";
  }
}

// What one run gave.
struct Outcome {
  int status = -1;
  int video_mode = -1;
  int vector_as_before = -1;  // INT 16h at the end as before the resident was loaded
  int tone = -1;              // the error tone at the prompt
  int cursor_row = -1, cursor_column = -1;  // at the end
  bool file = false;
  std::string file_bytes, out, end_screen, block;
  std::vector<std::string> screens;
  // DOS only: the resident's memory free, the largest free block (paragraphs)
  // before it was loaded and at the end.
  int freed = -1, free_before = -1, free_after = -1;
  int registers_kept = -1;  // by every read at the prompt but for AX
  int entered_as_by_int = -1;  // the handler below the resident, always with interrupts disabled
  std::vector<std::string> notes;  // DOS only: NOTEn.BIN
  // DOS only (KEPT.BIN): the interrupt vector table, DOS's BREAK setting and
  // standard output's device information before and after VARKECFG's run;
  // the questions the shell's INT 24h answered; the BIOS's last row at the end.
  std::string vectors_before, vectors_after;
  int break_before = -1, break_after = -1, stdout_before = -1, stdout_after = -1;
  int questions = -1, last_row = -1;
  int run_mode = -1, run_last_row = -1;  // when the last key was handed out
  int questions_as_raised = -1;          // asked with the registers DOS raised the error with
  int polls_matched = -1;      // every read at a polling prompt gave the key its status call found
  // Linux only: the screen and the cursor when VARKECFG had ended, before the keys at the prompt after it.
  std::string screen_after_run;
  int cursor_row_after_run = -1, cursor_column_after_run = -1;
};
constexpr size_t kStatusBytes = 14;
constexpr size_t kKeptBytes = 2 * 1024 + 2 + 4 + 5;

// The resident's block as the stand-ins lay it out: its entry jumps over the
// block to a far jump at +90 to the handler before.
struct BlockPlace {
  uint16_t segment, offset;
};

BlockPlace block_place(const Start& start) {
  return start.flags & kWrapped ? BlockPlace{kWrappedSegment, kWrappedOffset} : BlockPlace{kBlockSegment, kBlockOffset};
}

void place_resident(const Start& start) {
  const BlockPlace at = block_place(start);
  std::string record = start.file && start.bytes.size() >= 55 ? start.bytes.substr(0, 55) : default_record();
  uint8_t block[ResidentBlock::kEntrySize];
  write_resident_entry(block, host::kBiosKeyboardOffset, host::kBiosKeyboardSegment);
  memcpy(block + ResidentBlock::kRecord, record.data(), ConfigRecord::kSize);
  for (uint16_t n = 0; n < sizeof block; ++n) pc::poke(at.segment, static_cast<uint16_t>(at.offset + n), block[n]);
  pc::poke_word(0, kInt16VectorOffset, at.offset);
  pc::poke_word(0, kInt16VectorSegment, at.segment);
  if (start.flags & kHookedOver) {
    pc::poke(kBlockSegment, kForeignOffset, ResidentBlock::kFarJumpOpcode);
    pc::poke_word(kBlockSegment, kForeignOffset + 1, at.offset);
    pc::poke_word(kBlockSegment, kForeignOffset + 3, at.segment);
    pc::poke_word(0, kInt16VectorOffset, kForeignOffset);
    pc::poke_word(0, kInt16VectorSegment, kBlockSegment);
  }
}

void place_file(const TempDir& dir, const Start& start) {
  if (start.file) write_file(dir.file("VARKE.CFG"), start.bytes);
  if (start.flags & kDirectory) mkdir(dir.file("VARKE.CFG").c_str(), 0755);
}

bool is_pause(const host::Key& k) { return k.scan == kPause.scan && k.character == kPause.character; }

// Keys at the prompt to the resident portion alone, the screen kept at each
// pause; true when the error tone sounded meanwhile.
bool prompt_linux(host::ScriptedPc& pc, host::ResidentPortion& resident, const std::vector<host::Key>& keys,
                  std::vector<std::string>& screens) {
  host::Machine& machine = pc.machine();
  const uint32_t tones = machine.tones_started;
  for (const host::Key& k : keys) {
    if (is_pause(k)) {
      screens.push_back(pc.screen_bytes());
    } else if (k.scan == kSetModeScan) {
      machine.video_mode = k.character & 0x7F;
    } else if (k.scan == kPollingScan || k.scan == kTypedScan || k.scan == 0) {
      // how DOS reads or types them: nothing to the resident portion
    } else {
      resident.key(static_cast<uint16_t>(k.shift << 8 | k.scan));
    }
  }
  return machine.tones_started != tones;
}

Outcome run_linux(const Start& start, const std::vector<host::Key>& keys, const std::vector<host::Key>& before = {},
                  const std::vector<host::Key>& after = {}) {
  TempDir dir;
  place_file(dir, start);
  host::ScriptedPc pc;
  if (start.flags & kMonochrome) pc.machine().video_mode = 7;
  if (start.flags & kResident) place_resident(start);
  for (const host::Key& k : keys) {
    if (is_pause(k)) {
      pc.pause();
    } else if (k.scan == kCtrlBreak.scan) {
      pc.key(0, 0, k.shift);
    } else {
      pc.key(k.scan, k.character, k.shift);
    }
  }
  if (!(start.flags & kConsole)) pc.stdout_redirected(dir.file("OUT.TXT").c_str());
  Outcome o;
  const BlockPlace at = block_place(start);
  host::ResidentPortion resident(at.segment, at.offset);
  std::vector<std::string> screens;
  o.tone = prompt_linux(pc, resident, before, screens);
  o.status = run_varkecfg(pc, dir);
  for (const std::string& screen : pc.paused_screens()) screens.push_back(screen);
  o.screen_after_run = pc.screen_bytes();
  o.cursor_row_after_run = pc.machine().cursor_row[0];
  o.cursor_column_after_run = pc.machine().cursor_column[0];
  o.tone = prompt_linux(pc, resident, after, screens) || o.tone;
  o.vector_as_before =
      pc::peek_word(0, kInt16VectorOffset) == host::kBiosKeyboardOffset &&
      pc::peek_word(0, kInt16VectorSegment) == host::kBiosKeyboardSegment;
  o.cursor_row = pc.machine().cursor_row[0];
  o.cursor_column = pc.machine().cursor_column[0];
  o.video_mode = pc.machine().video_mode;
  o.file = file_exists(dir.file("VARKE.CFG"));
  o.file_bytes = read_file(dir.file("VARKE.CFG"));
  o.out = read_file(dir.file("OUT.TXT"));
  o.end_screen = pc.screen_bytes();
  if (start.flags & kResident) {
    const BlockPlace at = block_place(start);
    for (uint16_t n = 0; n < kBlockBytes; ++n)
      o.block += static_cast<char>(pc::peek(at.segment, static_cast<uint16_t>(at.offset + n)));
  }
  o.screens = screens;
  return o;
}

// What tools/need-packages.sh says of the packages, and its status: as root
// it installs what is missing, failing when it cannot; for anyone else a
// run without them skips (77), its line naming them.
struct Need {
  int status;
  std::string said;
};
Need need_packages(const char* what, const char* packages) {
  const std::string command =
      std::string("sh " VARKE_SOURCE_DIR "/tools/need-packages.sh wanted '") + what + "' " + packages + " 2>&1";
  Need need = {-1, ""};
  FILE* out = popen(command.c_str(), "r");
  if (!out) return need;
  char buffer[256];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) need.said.append(buffer, n);
  const int status = pclose(out);
  if (WIFEXITED(status)) need.status = WEXITSTATUS(status);
  return need;
}

#define NEED_PACKAGES(what, packages)                       \
  do {                                                      \
    const Need need = need_packages(what, packages);        \
    if (need.status == 77) GTEST_SKIP() << need.said;       \
    ASSERT_EQ(need.status, 0) << what << ": " << need.said; \
  } while (0)

// DOSBox's adapter for the tests' flags.
std::string machine_line(uint16_t flags) {
  if (flags & kMonochrome) return "\nmachine=hercules";
  if (flags & kCga) return "\nmachine=cga";
  if (flags & kEga) return "\nmachine=ega";
  return "";
}

// A scratch directory mounted as C: with the DOS programs, the scenario and
// DOSBox's configuration in it.
void prepare_dos(const TempDir& dir, const Start& start, const std::vector<host::Key>& fed, uint8_t flags) {
  for (const char* program : {"VARKECFG.COM", "VARKERES.COM", "test/VARKETST.COM"}) {
    std::string bytes = read_file(std::string(VARKE_DOS_DIR) + "/" + program);
    ASSERT_FALSE(bytes.empty()) << VARKE_DOS_DIR << "/" << program << " is missing: run make dos";
    write_file(dir.file(std::string(program).substr(std::string(program).rfind('/') + 1)), bytes);
  }
  place_file(dir, start);
  ASSERT_LE(fed.size(), 250u) << "VARKETST takes at most 250 keys";
  std::string script;
  script += static_cast<char>((flags | start.flags) & 0xFF);  // the tests' own flags lie above
  script += static_cast<char>(fed.size());
  for (const host::Key& k : fed) {
    const uint8_t shift = is_pause(k) && k.shift != kNoteShift ? kPause.shift : k.shift;
    script += std::string{static_cast<char>(k.scan), static_cast<char>(k.character), static_cast<char>(shift)};
  }
  write_file(dir.file("VARKETST.DAT"), script);
  write_file(dir.file("run.conf"),
             "[sdl]\nmapperfile=" VARKE_SOURCE_DIR "/platform/dos/mapper.map\n[dosbox]\ncaptures=" + dir.path() +
                 machine_line(start.flags) + "\n[autoexec]\nmount c \"" + dir.path() +
                 "\"\nc:\nVARKETST\nexit\n");
}

std::string dosbox_command(const TempDir& dir) {
  return "dosbox -conf " VARKE_SOURCE_DIR "/tests/dos/dosbox.conf -conf " + dir.file("run.conf");
}

Outcome read_dos(const TempDir& dir) {
  Outcome o;
  const std::string status = read_file(dir.file("STATUS.BIN"));
  if (status.size() == kStatusBytes) {
    auto byte = [&status](int i) { return static_cast<uint8_t>(status[i]); };
    o.status = byte(0);
    o.video_mode = byte(1);
    o.vector_as_before = byte(2);
    o.tone = byte(3);
    o.freed = byte(4);
    o.cursor_row = byte(5);
    o.cursor_column = byte(6);
    o.free_before = byte(7) | byte(8) << 8;
    o.free_after = byte(9) | byte(10) << 8;
    o.registers_kept = byte(11);
    o.entered_as_by_int = byte(12);
    o.polls_matched = byte(13);
  }
  const std::string kept = read_file(dir.file("KEPT.BIN"));
  if (kept.size() == kKeptBytes) {
    auto byte = [&kept](size_t i) { return static_cast<uint8_t>(kept[i]); };
    o.vectors_before = kept.substr(0, 1024);
    o.vectors_after = kept.substr(1024, 1024);
    o.break_before = byte(2048);
    o.break_after = byte(2049);
    o.stdout_before = byte(2050) | byte(2051) << 8;
    o.stdout_after = byte(2052) | byte(2053) << 8;
    o.questions = byte(2054);
    o.last_row = byte(2055);
    o.run_mode = byte(2056);
    o.run_last_row = byte(2057);
    o.questions_as_raised = byte(2058);
  }
  o.file = file_exists(dir.file("VARKE.CFG"));
  o.file_bytes = read_file(dir.file("VARKE.CFG"));
  o.out = read_file(dir.file("OUT.TXT"));
  o.end_screen = read_file(dir.file("END.BIN"));
  o.block = read_file(dir.file("BLOCK.BIN"));
  for (char n = '0'; file_exists(dir.file(std::string("SCREEN") + n + ".BIN")); ++n) {
    o.screens.push_back(read_file(dir.file(std::string("SCREEN") + n + ".BIN")));
  }
  for (char n = '0'; file_exists(dir.file(std::string("NOTE") + n + ".BIN")); ++n) {
    o.notes.push_back(read_file(dir.file(std::string("NOTE") + n + ".BIN")));
  }
  return o;
}

// What VARKETST hands out: the keys, or with keys at the prompt those before, the end of the prompt, the keys, those
// after and the end again.
std::vector<host::Key> feed_with_prompts(const std::vector<host::Key>& keys, const std::vector<host::Key>& before,
                                         const std::vector<host::Key>& after) {
  if (before.empty() && after.empty()) return keys;
  std::vector<host::Key> fed = before;
  fed.push_back(kPromptEnd);
  fed.insert(fed.end(), keys.begin(), keys.end());
  fed.insert(fed.end(), after.begin(), after.end());
  fed.push_back(kPromptEnd);
  return fed;
}

Outcome run_dos(const Start& start, const std::vector<host::Key>& keys, const std::vector<host::Key>& before = {},
                const std::vector<host::Key>& after = {}) {
  TempDir dir;
  const bool prompts = !before.empty() || !after.empty();
  prepare_dos(dir, start, feed_with_prompts(keys, before, after), prompts ? kFeedKeys | kPrompt : kFeedKeys);
  // Headless: no X, no sound; a hung DOSBox is killed.
  std::string command = "cd " + dir.path() + " && env -u DISPLAY HOME=" + dir.path() +
                        " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 60 " + dosbox_command(dir) +
                        " >dosbox.log 2>&1";
  int rc = system(command.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "DOSBox: " << rc << "\n" << read_file(dir.file("dosbox.log"));
  return read_dos(dir);
}

// Where two byte strings first differ, as a row and column when they are
// screens.
std::string difference(const std::string& linux_bytes, const std::string& dos_bytes, bool screen) {
  if (linux_bytes == dos_bytes) return "";
  size_t at = 0;
  while (at < linux_bytes.size() && at < dos_bytes.size() && linux_bytes[at] == dos_bytes[at]) ++at;
  char where[160];
  auto byte = [](const std::string& s, size_t i) { return i < s.size() ? static_cast<uint8_t>(s[i]) : -1; };
  snprintf(where, sizeof where, "sizes %zu and %zu, first difference at byte %zu", linux_bytes.size(), dos_bytes.size(),
           at);
  std::string text = where;
  if (screen) {
    snprintf(where, sizeof where, " (row %zu, column %zu, %s)", at / 160, at % 160 / 2,
             at % 2 ? "attribute" : "character");
    text += where;
  }
  snprintf(where, sizeof where, ": Linux %X, DOS %X", byte(linux_bytes, at), byte(dos_bytes, at));
  return text + where;
}

void expect_same(const Outcome& linux_home, const Outcome& dos_home, bool compare_screens = true) {
  EXPECT_EQ(linux_home.status, dos_home.status);
  EXPECT_EQ(linux_home.video_mode, dos_home.video_mode);
  EXPECT_EQ(linux_home.vector_as_before, dos_home.vector_as_before) << "INT 16h as before the resident";
  EXPECT_EQ(linux_home.tone, dos_home.tone) << "the error tone at the prompt";
  EXPECT_EQ(linux_home.cursor_row, dos_home.cursor_row) << "the cursor's row at the end";
  EXPECT_EQ(linux_home.cursor_column, dos_home.cursor_column) << "the cursor's column at the end";
  EXPECT_EQ(linux_home.file, dos_home.file) << "VARKE.CFG present";
  EXPECT_EQ(difference(linux_home.file_bytes, dos_home.file_bytes, false), "") << "VARKE.CFG";
  EXPECT_EQ(difference(linux_home.out, dos_home.out, false), "") << "standard output:\n"
                                                                 << linux_home.out << "\n---\n"
                                                                 << dos_home.out;
  EXPECT_EQ(difference(linux_home.end_screen, dos_home.end_screen, true), "") << "the screen at the end";
  EXPECT_EQ(difference(linux_home.block, dos_home.block, false), "") << "the resident's block";
  if (!compare_screens) return;
  ASSERT_EQ(linux_home.screens.size(), dos_home.screens.size()) << "pauses reached";
  for (size_t p = 0; p < linux_home.screens.size(); ++p) {
    EXPECT_EQ(difference(linux_home.screens[p], dos_home.screens[p], true), "") << "the screen at pause " << p;
  }
}

std::string repeated(const std::string& piece, size_t times) {
  std::string text;
  for (size_t n = 0; n < times; ++n) text += piece;
  return text;
}

// Every interrupt vector, DOS's BREAK setting and standard output's mode as
// before VARKECFG's run, whichever way it ended.
void expect_given_back(const Outcome& dos_home) {
  ASSERT_EQ(dos_home.vectors_before.size(), 1024u) << "KEPT.BIN";
  auto vector = [](const std::string& table, int n) {
    auto word = [&table](int at) { return static_cast<uint8_t>(table[at]) | static_cast<uint8_t>(table[at + 1]) << 8; };
    char text[16];
    snprintf(text, sizeof text, "%04X:%04X", word(n * 4 + 2), word(n * 4));
    return std::string(text);
  };
  for (int n = 0; n < 256; ++n) {
    if (n == 0x22) continue;  // DOS's own: where the program returns to
    EXPECT_EQ(vector(dos_home.vectors_before, n), vector(dos_home.vectors_after, n)) << "INT " << std::hex << n << "h";
  }
  EXPECT_EQ(dos_home.break_before, dos_home.break_after) << "BREAK";
  EXPECT_EQ(dos_home.stdout_before, dos_home.stdout_after) << "standard output's device information";
}

size_t pauses(const std::vector<host::Key>& keys) {
  size_t n = 0;
  for (const host::Key& k : keys) n += is_pause(k);
  return n;
}

// The resident screen of a record, drawn on a cleared screen of a PC of its own.
std::string resident_screen(const std::string& record, uint8_t video_mode) {
  host::ScriptedPc other;
  other.machine().video_mode = video_mode;
  detect_video();
  draw_resident_screen(appearance_of_record(reinterpret_cast<const uint8_t*>(record.data())));
  return other.screen_bytes();
}

// What the pauses at the prompt after the run say the screen must be: the
// resident screen, or the screen that VARKECFG left (and its cursor, when
// the keys end on that pause).
void expect_prompt_screens(const Scenario& s, const Outcome& o) {
  const std::string saved = o.file_bytes.substr(0, ConfigRecord::kSize);
  size_t screen = pauses(s.before) + pauses(s.keys);
  for (const host::Key& k : s.after) {
    if (!is_pause(k) || screen >= o.screens.size()) continue;
    if (k.shift == kPauseUp.shift) {
      EXPECT_EQ(difference(resident_screen(saved, static_cast<uint8_t>(o.video_mode)), o.screens[screen], true), "")
          << "pause " << screen << ": the resident screen of the saved settings";
    } else if (k.shift == kPauseBack.shift) {
      EXPECT_EQ(difference(o.screen_after_run, o.screens[screen], true), "")
          << "pause " << screen << ": the screen as before";
    }
    ++screen;
  }
  if (!s.after.empty() && is_pause(s.after.back()) && s.after.back().shift == kPauseBack.shift) {
    EXPECT_EQ(o.cursor_row, o.cursor_row_after_run) << "the cursor's row as before";
    EXPECT_EQ(o.cursor_column, o.cursor_column_after_run) << "the cursor's column as before";
  }
}

class TwoHomes : public ::testing::TestWithParam<Scenario> {};

TEST_P(TwoHomes, SameBytes) {
  const Scenario& s = GetParam();
  const Outcome linux_home = run_linux(s.start, s.keys, s.before, s.after);
  // The Linux home against the scenario itself, so that two homes that fail
  // alike cannot pass.
  EXPECT_EQ(linux_home.status, s.status) << linux_home.out;
  EXPECT_EQ(linux_home.screens.size(), pauses(s.before) + pauses(s.keys) + pauses(s.after));
  EXPECT_EQ(linux_home.end_screen.size(), size_t(kScreenBytes));
  EXPECT_EQ(linux_home.vector_as_before, !(s.start.flags & kResident) || s.removed);
  EXPECT_EQ(linux_home.tone, s.tone);
  expect_saved_file(s.name, s.start, linux_home.file_bytes);
  expect_prompt_screens(s, linux_home);
  if (s.removed) {
    EXPECT_NE(linux_home.out.find("Resident Portion Of VARKE Is Not Loaded..."), std::string::npos) << linux_home.out;
  }
  if (s.tone && s.start.flags & kHookedOver) {
    EXPECT_EQ(linux_home.block.substr(ResidentBlock::kRecord, ConfigRecord::kSize), s.start.bytes.substr(0, 55))
        << "the block as it was loaded";
  }
  if (s.run_mode >= 0) {
    const bool text = s.before[0].character <= 3;
    EXPECT_EQ(linux_home.end_screen, text ? repeated("\x20\x07", kScreenBytes / 2) : std::string(kScreenBytes, '\0'))
        << "the screen cleared by the start's mode";
  }
  if (s.start.flags & kResident) {
    // +0 to +3 and the marker are the resident's; +4 to +62 the saved settings or what it loaded.
    EXPECT_EQ(linux_home.block.substr(0, ResidentBlock::kFlags),
              std::string(reinterpret_cast<const char*>(ResidentBlock::kEntryCode), ResidentBlock::kFlags));
    EXPECT_EQ(linux_home.block.substr(ResidentBlock::kMarker), kPresenceMarker);
  }
  NEED_PACKAGES("a DOS run", kDosPackages);
  Outcome dos_home = run_dos(s.start, s.keys, s.before, s.after);
  if (s.removed) dos_home.block = linux_home.block;  // freed on DOS: the next program may lie there
  expect_same(linux_home, dos_home);
  // Ended from outside when the keys ran out, VARKECFG gave nothing back.
  if (s.status != 101) expect_given_back(dos_home);
  if (s.run_mode >= 0) {
    EXPECT_EQ(dos_home.run_mode, s.run_mode) << "the video mode of the run";
  }
  if (s.start.flags & kResident && !(s.start.flags & kWrapped)) {
    // Removed, its memory is free and as large as before it came (what MEM reports); else it keeps it.
    EXPECT_EQ(dos_home.freed, s.removed);
    EXPECT_EQ(dos_home.registers_kept, 1) << "a keyboard read through the resident keeps the caller's registers";
    EXPECT_EQ(dos_home.entered_as_by_int, 1) << "the resident calls the handler before as INT would";
    EXPECT_EQ(dos_home.polls_matched, 1) << "a status call reports the key that the read then gives";
    if (s.removed) {
      EXPECT_EQ(dos_home.free_after, dos_home.free_before);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, TwoHomes, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// On DOS the resident portion sees VARKECFG's own key reads too: its ACTIVATE
// there pops up over VARKECFG's screen, Esc gives that screen back, and
// VARKECFG goes on as if neither key had come.
TEST(ResidentOnDos, PopsUpOverVarkecfgAndGivesItsScreenBack) {
  const Start start = file(record_with_name_tail(), kResident);
  const Outcome linux_home = run_linux(start, {kDown, kPause, kRight, kDown, kEsc, kY});
  ASSERT_EQ(linux_home.screens.size(), 1u);
  NEED_PACKAGES("a DOS run", kDosPackages);
  const Outcome dos_home = run_dos(start, {kDown, kPause, kShiftAltH, kPause, kEsc, kPause, kRight, kDown, kEsc, kY});
  ASSERT_EQ(dos_home.screens.size(), 3u);
  EXPECT_EQ(difference(linux_home.screens[0], dos_home.screens[0], true), "") << "VARKECFG's screen";
  EXPECT_EQ(difference(resident_screen(record_with_name_tail(), 3), dos_home.screens[1], true), "") << "the resident screen";
  EXPECT_EQ(difference(dos_home.screens[0], dos_home.screens[2], true), "") << "VARKECFG's screen given back";
  expect_same(linux_home, dos_home, false);
}

// Through DOSBox's real keyboard: key events into its window, and the BIOS's
// own key codes and shift states. Each stroke is a line for keyboard_run.sh
// and the key event it gives the program, if any.
struct KeyStroke {
  std::string line;
  bool gives_key;
  host::Key key;
};

// Each typed once the program asks for it, so that no time the run takes
// can change what it reads.
KeyStroke key(const char* xte_key, host::Key k) { return {std::string("key ") + xte_key, true, k}; }
// Modifiers held until the program has taken the key, so that the shift
// state it reads next is the one of the key.
KeyStroke chord(const std::vector<const char*>& modifiers, const char* xte_key, host::Key k) {
  std::string line = "chord";
  for (const char* m : modifiers) line += std::string(" ") + m;
  return {line + " " + xte_key, true, k};
}
KeyStroke toggle(const char* lock) { return {std::string("toggle ") + lock, false, {}}; }
// At the DOS prompt, whose reads are not counted: typed at once, then a pause.
KeyStroke press(const std::vector<const char*>& modifiers, const char* xte_key) {
  std::string line = "press";
  for (const char* m : modifiers) line += std::string(" ") + m;
  return {line + " " + xte_key, false, {}};
}

struct KeyboardScenario {
  const char* name;
  Start start;
  std::vector<KeyStroke> strokes;
  int status;
};

void PrintTo(const KeyboardScenario& s, std::ostream* os) { *os << s.name; }

const std::vector<KeyboardScenario>& keyboard_scenarios() {
  static const std::vector<KeyboardScenario> table = {
      {"ColourChange",
       file(default_record()),
       {key("Down", kDown), key("Down", kDown), key("Right", kRight), key("Up", kUp), key("Escape", kEsc),
        key("y", kY)},
       0},
      {"LeftAndRightShiftHotkeys",
       file(default_record(), kResident),
       {key("Return", kEnter), chord({"Shift_L", "Alt_L"}, "x", kLeftShiftAltX),
        chord({"Shift_R", "Alt_L"}, "y", kRightShiftAltY), key("Escape", kEsc), key("y", kY)},
       0},
      {"CtrlF1",
       file(default_record()),
       {key("Return", kEnter), chord({"Control_L"}, "F1", kCtrlF1), key("Escape", kEsc), key("y", kY)},
       0},
      {"CapsLockActive",
       file(default_record()),
       {key("Return", kEnter), toggle("Caps_Lock"), chord({"Shift_L", "Alt_L"}, "h", kCapsShiftAltH),
        key("Escape", kCapsEsc), key("y", kCapsY)},
       0},
  };
  return table;
}

// Types the strokes (lines for keyboard_run.sh) into DOSBox running VARKETST.
// With keys to hand out as well, when `flags` says so.
void run_keyboard(const TempDir& dir, const Start& start, const std::string& strokes, uint8_t flags,
                  const std::vector<host::Key>& fed = {}) {
  prepare_dos(dir, start, fed, flags);
  write_file(dir.file("strokes"), strokes);
  write_file(dir.file("dosbox.conf"), read_file(VARKE_SOURCE_DIR "/tests/dos/dosbox.conf"));
  std::string run = "cd " + dir.path() + " && timeout -k 5 90 " VARKE_SOURCE_DIR "/tests/dos/keyboard_run.sh " +
                    dir.path() + " >run.log 2>&1";
  int rc = system(run.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0)
      << "keyboard run: " << rc << "\n"
      << read_file(dir.file("run.log")) << read_file(dir.file("dosbox.log"));
}

class RealKeyboard : public ::testing::TestWithParam<KeyboardScenario> {};

TEST_P(RealKeyboard, SameBytesAsTheLinuxHome) {
  const KeyboardScenario& s = GetParam();
  std::vector<host::Key> keys;
  std::string strokes;
  for (const KeyStroke& k : s.strokes) {
    if (k.gives_key) keys.push_back(k.key);
    strokes += k.line + "\n";
  }
  const Outcome linux_home = run_linux(s.start, keys);
  EXPECT_EQ(linux_home.status, s.status) << linux_home.out;
  expect_saved_file(s.name, s.start, linux_home.file_bytes);
  NEED_PACKAGES("a run on the real keyboard", kKeyboardPackages);
  TempDir dir;
  run_keyboard(dir, s.start, strokes, 0);
  expect_same(linux_home, read_dos(dir), false);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RealKeyboard, ::testing::ValuesIn(keyboard_scenarios()),
                         [](const ::testing::TestParamInfo<KeyboardScenario>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// At the DOS prompt itself: VARKETST loads VARKERES and runs a DOS shell, and
// keeps the screen and the cursor at each keyboard read (RECORDn.BIN); the
// keys come through DOSBox's real keyboard, and "exit" ends the shell.
std::vector<std::string> run_at_the_prompt(const TempDir& dir, const std::vector<KeyStroke>& strokes) {
  std::string lines = "wait 2\n";  // keys typed before the shell reads are lost
  for (const KeyStroke& k : strokes) lines += k.line + "\n";
  lines += "type exit\npress Return\n";
  run_keyboard(dir, file(default_record(), kResident), lines, kRecordShell);
  std::vector<std::string> records;
  for (char n = '0'; file_exists(dir.file(std::string("RECORD") + n + ".BIN")); ++n) {
    records.push_back(read_file(dir.file(std::string("RECORD") + n + ".BIN")));
  }
  return records;
}

const KeyStroke kActivateStroke = press({"Shift_L", "Alt_L"}, "h");
const KeyStroke kTerminateStroke = press({"Shift_L", "Alt_L"}, "t");
constexpr size_t kRecordBytes = kScreenBytes + 4;  // and the cursor's column, row, end line, start line

TEST(ResidentAtTheDosPrompt, PopsUpAndGivesTheScreenAndCursorBack) {
  NEED_PACKAGES("a run on the real keyboard", kKeyboardPackages);
  TempDir dir;
  // The reads: the prompt's, the resident's while up, the prompt's again.
  const std::vector<std::string> records =
      run_at_the_prompt(dir, {kActivateStroke, press({}, "Escape")});
  ASSERT_GE(records.size(), 3u);
  ASSERT_EQ(records[1].size(), kRecordBytes);
  EXPECT_EQ(difference(resident_screen(default_record(), 3), records[1].substr(0, kScreenBytes), true), "");
  EXPECT_EQ(static_cast<uint8_t>(records[1][kScreenBytes + 3]), 0x20) << "the cursor hidden while up";
  EXPECT_EQ(difference(records[0], records[2], true), "") << "the screen and the cursor after Esc";
  const Outcome o = read_dos(dir);
  EXPECT_EQ(o.vector_as_before, 0) << "still loaded";
  EXPECT_EQ(o.block.substr(ResidentBlock::kRecord, ConfigRecord::kSize), default_record());
}

TEST(ResidentAtTheDosPrompt, TerminateFreesItsMemoryWithoutDos) {
  NEED_PACKAGES("a run on the real keyboard", kKeyboardPackages);
  TempDir dir;
  // ACTIVATE after TERMINATE is a key like any other.
  const std::vector<std::string> records =
      run_at_the_prompt(dir, {kTerminateStroke, kActivateStroke});
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(difference(records[0], records[1], true), "");
  EXPECT_EQ(difference(records[0], records[2], true), "");
  const Outcome o = read_dos(dir);
  EXPECT_EQ(o.vector_as_before, 1) << "INT 16h as before VARKERES";
  EXPECT_EQ(o.freed, 1) << "its memory block free";
  EXPECT_EQ(o.free_after, o.free_before) << "the largest free block as before VARKERES was loaded";
  EXPECT_EQ(o.tone, 0);
}

}  // namespace

namespace {

// The resident's screen against what DOS programs do to the screen, which
// the Linux home's PC has no part of: text pages taller than 25 rows,
// display pages, the CRTC's cursor registers and the CGA's mode register.
// The keys come at the prompt before a short VARKECFG run (no VARKE.CFG,
// N), and NOTEn.BIN keeps the BIOS's data, video memory and the CRTC's
// cursor registers at each kNote.
host::Key set_crtc(uint8_t index, uint8_t value) { return {0xFC, index, value}; }
host::Key mode_register(uint8_t value) { return {0xFB, value, 0}; }
host::Key fill_page(uint8_t character, uint8_t attribute) { return {0xFA, character, attribute}; }
host::Key text_rows(uint8_t rows) { return {0xF9, rows, 0}; }
const host::Key kRealKey{0xF8, 0, 0};
host::Key set_page(uint8_t page) { return {0xF7, page, 0}; }
host::Key store_key(uint8_t scan, uint8_t character) { return {0xF6, scan, character}; }
host::Key bios_rows(uint8_t rows) { return {0xF5, rows, 0}; }

struct Note {
  std::string bios, video, crtc;  // 0040:0000 to 00FFh; 16 KiB from the screen's segment; CRTC 0Ah and 0Bh
  uint16_t cursor_shape() const {
    return static_cast<uint16_t>(static_cast<uint8_t>(bios[0x61]) << 8 | static_cast<uint8_t>(bios[0x60]));
  }
  std::string keyboard_buffer() const { return bios.substr(0x1A, 0x3E - 0x1A); }  // its head, tail and 16 keys
  std::string cursor_place() const { return bios.substr(0x50, 2); }
};
constexpr size_t kBiosBytes = 256, kVideoBytes = 16384;

std::vector<Note> notes_of(const Outcome& o) {
  std::vector<Note> notes;
  for (const std::string& bytes : o.notes) {
    EXPECT_EQ(bytes.size(), kBiosBytes + kVideoBytes + 2);
    if (bytes.size() != kBiosBytes + kVideoBytes + 2) continue;
    notes.push_back(
        {bytes.substr(0, kBiosBytes), bytes.substr(kBiosBytes, kVideoBytes), bytes.substr(kBiosBytes + kVideoBytes)});
  }
  return notes;
}

const Start kResidentWithoutFile{false, "", kResident};
Start resident_on(uint16_t machine) { return {false, "", static_cast<uint16_t>(kResident | machine)}; }

std::string blank_cells(size_t cells) {
  std::string blank;
  for (size_t i = 0; i < cells; ++i) blank += std::string("\x20\x07", 2);
  return blank;
}

struct TallPage {
  const char* name;
  uint16_t machine;
  uint8_t rows;
};

void PrintTo(const TallPage& t, std::ostream* os) { *os << t.name; }

class ResidentOnATallPage : public ::testing::TestWithParam<TallPage> {};

// The whole page blanked, the resident screen in its top 25 rows, and the
// whole page back after Esc.
TEST_P(ResidentOnATallPage, BlanksAndGivesBackTheWholePage) {
  const TallPage& t = GetParam();
  NEED_PACKAGES("a DOS run", kDosPackages);
  const Outcome o =
      run_dos(resident_on(t.machine), {kN},
              {text_rows(t.rows), fill_page('A', 0x1E), kNote, kShiftAltH, kNote, kEsc, kNote, text_rows(25)});
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.tone, 0);
  const std::vector<Note> notes = notes_of(o);
  ASSERT_EQ(notes.size(), 3u);
  const Note &before = notes[0], &up = notes[1], &back = notes[2];
  ASSERT_EQ(static_cast<uint8_t>(before.bios[0x84]) + 1, t.rows) << "the BIOS's rows count";
  const size_t page = t.rows * 160u;
  EXPECT_EQ(difference(resident_screen(default_record(), 3), up.video.substr(0, kScreenBytes), true), "")
      << "the resident screen in the top 25 rows";
  EXPECT_EQ(difference(blank_cells(t.rows * 80u - 2000), up.video.substr(kScreenBytes, page - kScreenBytes), false), "")
      << "the rows below it blank";
  EXPECT_EQ(up.video.substr(page), before.video.substr(page)) << "video memory past the page untouched";
  EXPECT_EQ(difference(before.video, back.video, true), "") << "the page back";
  EXPECT_EQ(back.cursor_place(), before.cursor_place());
  EXPECT_EQ(back.cursor_shape(), before.cursor_shape());
}

INSTANTIATE_TEST_SUITE_P(Pages, ResidentOnATallPage,
                         ::testing::Values(TallPage{"Vga80x50", 0, 50}, TallPage{"Vga80x43", 0, 43},
                                           TallPage{"Ega80x43", kEga, 43},
                                           // Cell by cell in the retrace, the same screens.
                                           TallPage{"Cga80x25", kCga, 25}),
                         [](const ::testing::TestParamInfo<TallPage>& info) { return std::string(info.param.name); });

struct Refusal {
  const char* name;
  std::vector<host::Key> set_up, undo;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class ActivateRefused : public ::testing::TestWithParam<Refusal> {};

// Where the pop-up cannot show, ACTIVATE sounds the tone and leaves video
// memory and the keyboard buffer as they were; the keys after it reach the
// program.
TEST_P(ActivateRefused, SoundsTheToneAndTouchesNothing) {
  const Refusal& r = GetParam();
  NEED_PACKAGES("a DOS run", kDosPackages);
  std::vector<host::Key> before = r.set_up;
  for (const host::Key& k : {fill_page('a', 0x2F), store_key(0x2D, 'x'), kNote, kShiftAltH, kNote}) before.push_back(k);
  before.insert(before.end(), r.undo.begin(), r.undo.end());
  const Outcome o = run_dos(kResidentWithoutFile, {kN}, before);
  EXPECT_EQ(o.status, 3) << "the keys after ACTIVATE reached the prompt and VARKECFG";
  EXPECT_EQ(o.tone, 1);
  const std::vector<Note> notes = notes_of(o);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(difference(notes[0].video, notes[1].video, true), "") << "video memory";
  EXPECT_EQ(notes[1].keyboard_buffer(), notes[0].keyboard_buffer()) << "the keyboard buffer";
  EXPECT_NE(notes[0].keyboard_buffer().substr(0, 2), notes[0].keyboard_buffer().substr(2, 2)) << "a key waits in it";
  EXPECT_EQ(notes[1].cursor_shape(), notes[0].cursor_shape());
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ActivateRefused,
    ::testing::Values(Refusal{"OnDisplayPage1", {set_page(1)}, {set_page(0)}},
                      // 80 x 60, as the BIOS has it: more than the 80 x 50 that its buffer holds.
                      Refusal{"OnAPageLargerThanItsBuffer", {text_rows(50), bios_rows(60)}, {text_rows(25)}}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

struct CursorCase {
  const char* name;
  uint16_t machine;
  bool crtc_readable;  // else only the BIOS's copy is given back
};

void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }

class ResidentCursorShape : public ::testing::TestWithParam<CursorCase> {};

// A shape set in the CRTC itself (start line 0, end line 15), not through
// the BIOS: where the CRTC can be read, that shape comes back after Esc.
TEST_P(ResidentCursorShape, SetThroughTheCrtcComesBack) {
  const CursorCase& c = GetParam();
  NEED_PACKAGES("a DOS run", kDosPackages);
  const Outcome o = run_dos(resident_on(c.machine), {kN},
                            {set_crtc(0x0A, 0x00), set_crtc(0x0B, 0x0F), kNote, kShiftAltH, kEsc, kNote});
  EXPECT_EQ(o.status, 3);
  const std::vector<Note> notes = notes_of(o);
  ASSERT_EQ(notes.size(), 2u);
  ASSERT_EQ(notes[0].crtc, std::string("\x00\x0F", 2)) << "the shape as set";
  if (c.crtc_readable) {
    EXPECT_EQ(notes[1].crtc, notes[0].crtc) << "the CRTC's cursor registers after Esc";
  }
  EXPECT_EQ(notes[1].cursor_shape(), notes[0].cursor_shape()) << "the BIOS's copy";
}

INSTANTIATE_TEST_SUITE_P(Adapters, ResidentCursorShape,
                         ::testing::Values(CursorCase{"Vga", 0, true}, CursorCase{"Ega", kEga, false},
                                           CursorCase{"Cga", kCga, false}),
                         [](const ::testing::TestParamInfo<CursorCase>& info) { return std::string(info.param.name); });

// A key that a program stores in the BIOS's buffer (AH=05h) at the place
// where ACTIVATE was typed a round of the buffer before, with the same scan
// code: a key of its own, with the shift state of its read. 16 keys typed
// bring the buffer round to the place again.
TEST(ResidentAtTheDosPrompt, StoredKeyWhereActivateWasTypedIsNoHotkey) {
  NEED_PACKAGES("a DOS run", kDosPackages);
  const Outcome o = run_dos(kResidentWithoutFile, {kN},
                            then({typed({kShiftAltH, kEsc}), typed(std::vector<host::Key>(14, kX)),
                                  {kNote, store_key(0x23, 'h')}, typed({kX}), {kNote, kEsc}}));
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.tone, 0);
  const std::vector<Note> notes = notes_of(o);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(difference(notes[0].video, notes[1].video, true), "") << "the screen at the read after h and x";
  EXPECT_EQ(notes[1].keyboard_buffer().substr(0, 2), notes[1].keyboard_buffer().substr(2, 2)) << "h and x read";
}

// A screenshot's pixel at its centre, 8 bits a colour, from the binary PPM
// that import writes (16 bits a colour, high byte first, as it writes it here).
std::string centre_pixel(const std::string& ppm) {
  int width = 0, height = 0, maximum = 0, header = 0;
  if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &header) != 3) return "";
  const size_t sample = maximum > 255 ? 2 : 1;
  const size_t at = header + 1 + (static_cast<size_t>(height / 2) * width + width / 2) * 3 * sample;
  if (at + 3 * sample > ppm.size()) return "";
  return {ppm[at], ppm[at + sample], ppm[at + 2 * sample]};
}

// On a CGA, a program that switched blinking off itself (port 3D8h: 09h, the
// BIOS's copy still 29h) keeps its bright backgrounds after a pop-up: the
// resident writes nothing into that register, which cannot be read back.
// Seen in DOSBox's window, a page of bright red (C0h) before and after.
TEST(ResidentOnACga, LeavesTheModeRegisterAsTheProgramSetIt) {
  NEED_PACKAGES("a run on the real keyboard", kKeyboardPackages);
  NEED_PACKAGES("a screenshot of DOSBox", kScreenshotPackages);
  TempDir dir;
  const std::vector<host::Key> before = {
      fill_page(' ', 0xC0), mode_register(0x09), kRealKey, kShiftAltH, kEsc, kRealKey};
  run_keyboard(dir, resident_on(kCga),
               "await\nwait 0.5\nshot " + dir.file("before.ppm") + "\nkey Return\nawait\nwait 0.5\nshot " +
                   dir.file("after.ppm") + "\nkey Return\n",
               kFeedKeys | kPrompt | kResident, feed_with_prompts({kN}, before, {}));
  const std::string lit = centre_pixel(read_file(dir.file("before.ppm")));
  ASSERT_EQ(lit, "\xFF\x55\x55") << "bright red with blinking off";
  EXPECT_EQ(centre_pixel(read_file(dir.file("after.ppm"))), lit) << "still bright red after the pop-up";
  EXPECT_EQ(read_dos(dir).status, 3);
}

// A critical error at a file call of VARKECFG, as VARKETST raises it through
// INT 24h: the shell's question answers `answer` (0 Ignore, 1 Retry, 2 Abort,
// 3 Fail); `code` is the error code (0 write-protected, 2 not ready) and, in
// its high nibble, how many file calls pass first.
host::Key critical(uint8_t answer, uint8_t code) { return {0xF2, answer, code}; }
constexpr uint8_t kIgnore = 0, kRetry = 1, kAbort = 2, kFail = 3;
constexpr uint8_t kWriteProtected = 0x00, kNotReady = 0x02, kPassOne = 0x10;

const char kBanner[] = "Varnholt-Kesterly Release 1.0\r\nVARKECFG -- Varnholt-Kesterly Configuration Utility\r\n\r\n";
const char kCreateOffer[] =
    "Unable To Find VARKE Configuration File VARKE.CFG\r\n\r\nDo You Wish To Create A New VARKE.CFG (Y/N)? ";
const char kSaveQuestion[] = "Do You Wish To Save The Current Configuration Parameters (Y/N)?";
const char kUpdated[] = "YES\r\nConfiguration File Updated...\r\n";
const char kCloseFailed[] =
    "\r\nVARKECFG I/O Error: Unable To Close Configuration File VARKE.CFG...\r\nVARKECFG Aborted!!";

std::string record_with_title(uint8_t title) {
  std::string record = default_record();
  record[6] = static_cast<char>(title);
  return record;
}

struct CriticalCase {
  const char* name;
  Start start;
  std::vector<host::Key> before, keys;
  std::string out;  // all of standard output
  bool file;
  std::string file_bytes;
  int status;
  int questions;  // the shell's, each answered
};

void PrintTo(const CriticalCase& c, std::ostream* os) { *os << c.name; }

const std::vector<CriticalCase>& critical_cases() {
  static const std::string kNew = std::string(kBanner) + kCreateOffer;
  static const std::vector<CriticalCase> table = {
      // The record reaches the disk at the close: Abort and Ignore fail it,
      // Retry (the floppy's tab moved) saves it.
      {"WriteProtectedAbortFailsTheClose", file(default_record()), {}, {kDown, kEsc, critical(kAbort, kWriteProtected), kY},
       std::string(kBanner) + kSaveQuestion + kUpdated + kCloseFailed, true, default_record(), 0, 1},
      {"WriteProtectedIgnoreFailsTheClose", file(default_record()), {}, {kDown, kEsc, critical(kIgnore, kWriteProtected), kY},
       std::string(kBanner) + kSaveQuestion + kUpdated + kCloseFailed, true, default_record(), 0, 1},
      {"WriteProtectedRetrySaves", file(default_record()), {}, {kDown, kEsc, critical(kRetry, kWriteProtected), kY},
       std::string(kBanner) + kSaveQuestion + kUpdated +
           "\r\nResident Portion Of VARKE Is Not Loaded...\r\nSuccessful Update Complete\r\nVARKECFG Run Complete\r\n",
       true, record_with_title(0x41), 0, 1},
      // The file this run created goes once the drive is back (Retry at the close).
      {"NotReadyAtTheSaveOfANewFile", kNoFile, {}, {kY, kEsc, critical(kAbort, kNotReady), critical(kRetry, 0), kY},
       kNew + kSaveQuestion + kUpdated + kCloseFailed, false, "", 0, 2},
      {"NotReadyAtTheRead", file(default_record()), {critical(kAbort, kNotReady | kPassOne)}, {},
       std::string(kBanner) + "\r\nVARKECFG I/O Error: Error Reading Configuration File VARKE.CFG...\r\nVARKECFG Aborted!!",
       true, default_record(), 3, 1},
      {"NotReadyAtTheCreate", kNoFile, {}, {critical(kAbort, kNotReady), kY},
       kNew + "\r\n\r\nVARKECFG I/O Error: Unable To Create Configuration File VARKE.CFG...\r\nVARKECFG Aborted!!", false,
       "", 3, 1},
      {"WriteProtectedAtTheDelete", kNoFile, {}, {kY, kEsc, critical(kAbort, kWriteProtected | kPassOne), kN},
       kNew + kSaveQuestion +
           "NO\r\nVARKECFG Aborted\r\n\r\nVARKECFG I/O Error: Unable To Delete Empty Configuration File "
           "VARKE.CFG...\r\nVARKECFG Aborted!!",
       true, "", 0, 1},
  };
  return table;
}

class CriticalErrorOnDos : public ::testing::TestWithParam<CriticalCase> {};

// Every critical error ends in VARKECFG's own message, after the shell's
// question; whatever the answer, DOS never ends the run.
TEST_P(CriticalErrorOnDos, EndsInItsOwnFailure) {
  const CriticalCase& c = GetParam();
  NEED_PACKAGES("a DOS run", kDosPackages);
  const Outcome o = run_dos(c.start, c.keys, c.before);
  EXPECT_EQ(o.status, c.status);
  EXPECT_EQ(o.out, c.out);
  EXPECT_EQ(o.file, c.file) << "VARKE.CFG present";
  EXPECT_EQ(o.file_bytes, c.file_bytes) << "VARKE.CFG";
  EXPECT_EQ(o.questions, c.questions) << "the shell's question";
  // The shell reads AH, AL, DI and the device's header at BP:SI for its question.
  EXPECT_EQ(o.questions_as_raised, c.questions) << "the shell's question with the registers DOS gave";
  expect_given_back(o);
}

INSTANTIATE_TEST_SUITE_P(Cases, CriticalErrorOnDos, ::testing::ValuesIn(critical_cases()),
                         [](const ::testing::TestParamInfo<CriticalCase>& info) { return std::string(info.param.name); });

// 80 x 50 at the start: the run in 80 x 25, and at the end 50 rows again
// with the last messages and the cursor where the run left them.
TEST(VideoModeOnDos, FiftyRowsComeBackWithTheLastMessages) {
  const Start start = file(default_record(), kConsole);
  const std::vector<host::Key> keys = {kDown, kPause, kEsc, kY};
  const Outcome linux_home = run_linux(start, keys);
  NEED_PACKAGES("a DOS run", kDosPackages);
  const Outcome dos_home = run_dos(start, keys, {set_mode(0x03), kEightByEight});
  EXPECT_EQ(dos_home.run_last_row, 24) << "25 rows in the run";
  EXPECT_EQ(dos_home.last_row, 49);
  EXPECT_EQ(dos_home.video_mode, 3);
  ASSERT_EQ(dos_home.screens.size(), 1u);
  EXPECT_EQ(difference(linux_home.screens[0], dos_home.screens[0], true), "") << "the preview in 80 x 25";
  EXPECT_EQ(difference(linux_home.end_screen, dos_home.end_screen, true), "") << "the last messages";
  EXPECT_EQ(dos_home.cursor_row, linux_home.cursor_row);
  EXPECT_EQ(dos_home.cursor_column, linux_home.cursor_column);
  EXPECT_EQ(dos_home.file_bytes, linux_home.file_bytes);
  expect_given_back(dos_home);
}

}  // namespace

namespace {

// What a DOS program needs of its memory block, in paragraphs, as its link gave it.
int memory_need(const std::string& program) {
  const std::string command = "nm " VARKE_DOS_DIR "/obj/" + program + ".COM.elf";
  FILE* nm = popen(command.c_str(), "r");
  if (!nm) return -1;
  char line[256];
  int need = -1;
  while (fgets(line, sizeof line, nm)) {
    unsigned value;
    char name[200];
    if (sscanf(line, "%x %*s %199s", &value, name) == 2 && std::string(name) == "__memory_paragraphs") need = value;
  }
  pclose(nm);
  return need;
}

struct MemoryCase {
  const char* name;
  const char* program;
  int short_by;  // paragraphs less than it needs; negative: more
  bool below_64_kib;  // else `short_by` counts from its need
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class MemoryOnDos : public ::testing::TestWithParam<MemoryCase> {};

// DOSBox 0.74 puts the stack at FFFEh whatever the block's size: a program
// that trusted it wrote over the control block that links the upper memory.
// LEAVE.COM leaves the program its block; DOSSTATE.COM walks the chain
// before and after (VARKE.CFG is short: VARKECFG ends at once, VARKERES
// stays resident with its defaults).
TEST_P(MemoryOnDos, TheChainStaysWhole) {
  const MemoryCase& c = GetParam();
  NEED_PACKAGES("a DOS run", kDosPackages);
  const int need = memory_need(c.program);
  ASSERT_GT(need, 0) << "no __memory_paragraphs in " << c.program;
  const int left = c.below_64_kib ? 0xFF6 : need - c.short_by;
  TempDir dir;
  for (const char* program : {"VARKECFG.COM", "VARKERES.COM", "test/DOSSTATE.COM", "test/LEAVE.COM"}) {
    write_file(dir.file(std::string(program).substr(std::string(program).rfind('/') + 1)),
               read_file(std::string(VARKE_DOS_DIR) + "/" + program));
  }
  write_file(dir.file("VARKE.CFG"), "short");
  std::string errorlevel = "SET EL=0\n";
  for (int n = 1; n <= 3; ++n) errorlevel += "IF ERRORLEVEL " + std::to_string(n) + " SET EL=" + std::to_string(n) + "\n";
  char leave[16];
  snprintf(leave, sizeof leave, "%X", left);
  write_file(dir.file("run.conf"), "[autoexec]\nmount c \"" + dir.path() + "\"\nc:\nSET EL=0\nLEAVE " + leave +
                                       "\nDOSSTATE > BEFORE.TXT\n" + c.program + " > OUT.TXT\n" + errorlevel +
                                       "ECHO %EL%> EL.TXT\nDOSSTATE > AFTER.TXT\nexit\n");
  const std::string command = "cd " + dir.path() + " && env -u DISPLAY HOME=" + dir.path() +
                              " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 60 " + dosbox_command(dir) +
                              " >dosbox.log 2>&1";
  ASSERT_EQ(system(command.c_str()), 0) << read_file(dir.file("dosbox.log"));
  const std::string before = read_file(dir.file("BEFORE.TXT")), after = read_file(dir.file("AFTER.TXT"));
  // The upper memory's chain, from its link in the last paragraph below 640 KiB.
  const size_t link = before.find("9FFF M 0008 ");
  ASSERT_NE(link, std::string::npos) << "no upper memory linked in:\n" << before;
  EXPECT_NE(after.find(before.substr(link)), std::string::npos) << "before:\n" << before << "after:\n" << after;
  const bool refused = !c.below_64_kib && c.short_by > 0;
  const std::string name = c.program;
  if (refused) {
    EXPECT_EQ(read_file(dir.file("OUT.TXT")), name + " needs " + std::to_string((need + 63) / 64) + " KB of free memory.\r\n");
    EXPECT_EQ(read_file(dir.file("EL.TXT")), "1\r\n");
  } else if (name == "VARKECFG") {
    EXPECT_NE(read_file(dir.file("OUT.TXT")).find("Error Reading Configuration File VARKE.CFG"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("EL.TXT")), "3\r\n");
  } else {
    EXPECT_EQ(read_file(dir.file("OUT.TXT")).rfind("VARKERES: resident parameter block at ", 0), 0u);
    EXPECT_EQ(read_file(dir.file("EL.TXT")), "0\r\n");
  }
  if (refused || name == "VARKECFG") {
    EXPECT_EQ(after, before) << "the INT 16h vector and every block as before";
  }
  EXPECT_EQ(read_file(dir.file("VARKE.CFG")), "short");
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryOnDos,
                         ::testing::Values(MemoryCase{"VarkecfgBelow64KiB", "VARKECFG", 0, true},
                                           MemoryCase{"VarkecfgJustEnough", "VARKECFG", 0, false},
                                           MemoryCase{"VarkecfgAParagraphShort", "VARKECFG", 1, false},
                                           MemoryCase{"VarkeresBelow64KiB", "VARKERES", 0, true},
                                           MemoryCase{"VarkeresJustEnough", "VARKERES", 0, false},
                                           MemoryCase{"VarkeresAParagraphShort", "VARKERES", 1, false}),
                         [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

}  // namespace
