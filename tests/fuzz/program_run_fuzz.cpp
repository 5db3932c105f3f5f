// A whole run of VARKECFG on the emulated PC, in a child process as the
// tests' scripted front end runs it (the program's settings start afresh in
// each child): VARKE.CFG absent or of any
// length and content, and keys chosen by the fuzzer. A small model of what
// the keys do (the create offer, Color Setup's stepping, HotKey Setup's
// capture and refusal, the save question) says what the run must end with:
// its exit status, the first 55 bytes of the file, and every byte after the
// 55th unchanged.
//
// Input: a flags byte (bit 0: VARKE.CFG present), a count of keys, the keys,
// then the file's content. A key is one byte naming a key of the table below
// (low four bits) with Shift, Ctrl or Alt (next two bits), or C0h and above
// followed by its scan code, character and shift-state byte as they stand.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/config.h"
#include "driver/driver.h"
#include "hotkeys/key_naming.h"
#include "platform/host/emulated_pc/machine.h"
#include "tests/fuzz/coverage_counters.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

constexpr uint8_t kEsc = 0x01, kTab = 0x0F, kEnter = 0x1C, kUp = 0x48, kLeft = 0x4B, kRight = 0x4D, kDown = 0x50;

const host::Key kKeys[16] = {
    {kEsc, 0x1B, 0},  {kEnter, 0x0D, 0}, {kTab, 0x09, 0}, {kLeft, 0, 0},    {kRight, 0, 0}, {kUp, 0, 0},
    {kDown, 0, 0},    {0x15, 'y', 0},    {0x31, 'n', 0},  {0x15, 'Y', 0},   {0x31, 'N', 0}, {0x23, 'h', 0},
    {0x14, 't', 0},   {0x3B, 0, 0},      {0x1E, 'a', 0},  {0x39, ' ', 0},
};
const uint8_t kModifiers[4] = {0, host::kLeftShift, host::kCtrl, host::kAlt};

// Color Setup's editor order, as indices into the AttributeSet.
const uint8_t kEditorOrder[kAttributeCount] = {kTitle,       kModeIndicator,  kHeaderString,
                                               kCommandHighlighted, kCommandNormal, kTextHighlighted,
                                               kTextNormal,  kErrorString,    kBorder};

const uint16_t kNameFields[kHotkeyCount] = {ConfigRecord::kActivateName, ConfigRecord::kTerminateName};
const uint16_t kCodeFields[kHotkeyCount] = {ConfigRecord::kActivateCode, ConfigRecord::kTerminateCode};

bool invisible(uint8_t v) { return (v & 0x08) == 0 && (v & 0x07) == (v >> 4); }
uint8_t next_color(uint8_t attribute) {
  uint8_t v = static_cast<uint8_t>(((attribute & 0x7F) + 1) & 0x7F);
  return invisible(v) ? static_cast<uint8_t>((v + 1) & 0x7F) : v;
}
uint8_t last_color(uint8_t attribute) {
  uint8_t v = static_cast<uint8_t>(((attribute & 0x7F) - 1) & 0x7F);
  return invisible(v) ? static_cast<uint8_t>((v - 1) & 0x7F) : v;
}

// What the keys make of the settings, and how the run ends.
class Model {
 public:
  enum class End { kWaiting, kRefused, kSaved, kNotSaved };

  Model(const std::vector<host::Key>& keys, const uint8_t* record) : keys_(keys) {
    if (record) {
      memcpy(record_, record, sizeof record_);
      for (uint8_t k = 0; k < kAttributeCount; ++k) attributes_[k] = record_[ConfigRecord::kAttributes + k];
      for (uint8_t h = 0; h < kHotkeyCount; ++h) {
        codes_[h] = static_cast<uint16_t>(record_[kCodeFields[h]] | record_[kCodeFields[h] + 1] << 8);
        const char* field = reinterpret_cast<const char*>(record_ + kNameFields[h]);
        names_[h] = std::string(field, strnlen(field, kHotkeyNameLength));
      }
    }
  }

  // A run that offers to create the file first.
  End run(bool offer_create) {
    if (offer_create) {
      int answer = yes_no();
      if (answer != 'Y') return answer < 0 ? End::kWaiting : End::kRefused;
    }
    for (;;) {
      int result = color_setup();
      if (result < 0) return End::kWaiting;
      if (result == 1) break;
      result = hotkey_setup();
      if (result < 0) return End::kWaiting;
      if (result == 1) break;
    }
    int answer = yes_no();
    if (answer < 0) return End::kWaiting;
    if (answer == 'N') return End::kNotSaved;
    pack();
    return End::kSaved;
  }

  const uint8_t* record() const { return record_; }

 private:
  bool next(host::Key& key) {
    if (used_ == keys_.size()) return false;
    key = keys_[used_++];
    return true;
  }

  int yes_no() {
    for (host::Key key; next(key);) {
      if (key.character == 'y' || key.character == 'Y') return 'Y';
      if (key.character == 'n' || key.character == 'N') return 'N';
    }
    return -1;
  }

  int color_setup() {
    int position = 0;
    for (host::Key key; next(key);) {
      uint8_t& attribute = attributes_[kEditorOrder[position]];
      switch (key.scan) {
        case kEsc:
          return 1;
        case kEnter:
          return 0;
        case kLeft:
          position = position == 0 ? 8 : position - 1;
          break;
        case kRight:
          position = position == 8 ? 0 : position + 1;
          break;
        case kDown:
          attribute = next_color(attribute);
          break;
        case kUp:
          attribute = last_color(attribute);
          break;
        default:
          break;
      }
    }
    return -1;
  }

  static std::string name_of(const host::Key& key) {
    std::string name;
    if (key.shift & (host::kLeftShift | host::kRightShift)) name += "SHIFT-";
    if (key.shift & host::kCtrl) name += "CTRL-";
    if (key.shift & host::kAlt) name += "ALT-";
    name += KeyNameTable[key.scan];
    name.resize(kHotkeyNameLength, ' ');
    return name;
  }

  // Names are compared as the hotkey row shows them, trailing blanks left
  // out, so that a short name loaded from the file still keeps the other
  // hotkey from taking the same key.
  static std::string shown(std::string name) {
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
  }

  int hotkey_setup() {
    int selected = kActivate;
    for (host::Key key; next(key);) {
      if (key.scan > 0x80 || strcmp(KeyNameTable[key.scan], "NOP") == 0) continue;  // no hotkey: waits on
      if (key.scan == kEsc) return 1;
      if (key.scan == kEnter) return 0;
      const int other = 1 - selected;
      if (key.scan != kTab) {
        std::string name = name_of(key);
        if (shown(name) != shown(names_[other])) {
          names_[selected] = name;
          codes_[selected] = static_cast<uint16_t>(key.shift << 8 | key.scan);
        }
      }
      selected = other;
    }
    return -1;
  }

  // The record as the save writes it: a name's field keeps its bytes after
  // the name's NUL.
  void pack() {
    for (uint8_t k = 0; k < kAttributeCount; ++k) record_[ConfigRecord::kAttributes + k] = attributes_[k];
    for (uint8_t h = 0; h < kHotkeyCount; ++h) {
      record_[kCodeFields[h]] = static_cast<uint8_t>(codes_[h]);
      record_[kCodeFields[h] + 1] = static_cast<uint8_t>(codes_[h] >> 8);
      memcpy(record_ + kNameFields[h], names_[h].data(), names_[h].size());
      record_[kNameFields[h] + names_[h].size()] = 0;
    }
  }

  const std::vector<host::Key>& keys_;
  size_t used_ = 0;
  uint8_t record_[ConfigRecord::kSize] = {};
  uint8_t attributes_[kAttributeCount] = {0x1F, 0x1F, 0x0E, 0x04, 0x1F, 0x1E, 0x40, 0x30, 0x40};
  uint16_t codes_[kHotkeyCount] = {0x0A23, 0x0A14};
  std::string names_[kHotkeyCount] = {"SHIFT-ALT-H         ", "SHIFT-ALT-T         "};
};

// What the program covers in the child counts here too.
uint8_t* counters = nullptr;
size_t count = 0;
uint8_t* child_counters = nullptr;

constexpr int kWaitingForKey = 101;
constexpr unsigned kRunTimeLimitSeconds = 10;

// The child's end, however the run ends.
[[noreturn]] void finish(int status) {
  if (child_counters) memcpy(child_counters, counters, count);
  _exit(status);
}

struct Keyboard : host::FrontEnd {
  void wait_for_key(host::Machine&) override { finish(kWaitingForKey); }
  void exiting(int status) override { finish(status); }
};

host::Machine machine;
Keyboard keyboard;

// Runs VARKECFG in `directory` with the keys typed ahead; its exit status, or
// -signal.
int run_program(const std::string& directory, const std::vector<host::Key>& keys) {
  if (!child_counters && (counters = coverage_counters(count)) != nullptr && count > 0) {
    void* shared = mmap(nullptr, count, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    check(shared != MAP_FAILED);
    child_counters = static_cast<uint8_t*>(shared);
  }
  if (child_counters) memset(child_counters, 0, count);
  // Set up here, so that the child copies only the pages it writes.
  host::reset(machine, keyboard);
  for (const host::Key& key : keys) check(host::type_key(machine, key));
  fflush(nullptr);
  pid_t child = fork();
  check(child >= 0);
  if (child == 0) {
    alarm(kRunTimeLimitSeconds);
    if (chdir(directory.c_str()) != 0) _exit(121);
    varkecfg_main();
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  if (child_counters) {
    for (size_t i = 0; i < count; ++i) {
      if (child_counters[i] > counters[i]) counters[i] = child_counters[i];
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

std::string work;
void remove_work() {
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
}

bool read_back(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

constexpr size_t kMostKeys = 200;  // the keyboard buffer holds 255

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (work.empty()) {
    char pattern[] = "/tmp/varke-fuzz-run-XXXXXX";
    check(mkdtemp(pattern) != nullptr);
    work = pattern;
    atexit(remove_work);
  }
  if (size < 2) return 0;
  const bool present = data[0] & 1;
  size_t at = 2;
  std::vector<host::Key> keys;
  for (size_t n = 0; n < data[1] && keys.size() < kMostKeys && at < size; ++n) {
    uint8_t b = data[at++];
    if (b >= 0xC0) {
      if (size - at < 3) break;
      keys.push_back({data[at], data[at + 1], data[at + 2]});
      at += 3;
    } else {
      host::Key key = kKeys[b & 0x0F];
      key.shift = kModifiers[(b >> 4) & 3];
      keys.push_back(key);
    }
  }
  const std::string content(reinterpret_cast<const char*>(data + at), size - at);

  const std::string path = work + "/VARKE.CFG";
  unlink(path.c_str());
  if (present) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    check(static_cast<bool>(out));
  }

  const int status = run_program(work, keys);
  std::string after;
  const bool exists = read_back(path, after);

  if (present && content.size() < ConfigRecord::kSize) {  // cannot be read: nothing asked, nothing changed
    check(status == 3);
    check(exists && after == content);
    return 0;
  }
  Model model(keys, present ? reinterpret_cast<const uint8_t*>(content.data()) : nullptr);
  switch (model.run(!present)) {
    case Model::End::kWaiting:
      check(status == kWaitingForKey);
      // An existing file untouched; one created in this run empty or gone.
      check(present ? exists && after == content : !exists || after.empty());
      break;
    case Model::End::kRefused:
      check(status == 3 && !exists);
      break;
    case Model::End::kNotSaved:
      check(status == 0);
      check(present ? exists && after == content : !exists);
      break;
    case Model::End::kSaved: {
      check(status == 0 && exists);
      std::string expected(reinterpret_cast<const char*>(model.record()), ConfigRecord::kSize);
      if (present) expected += content.substr(ConfigRecord::kSize);
      check(after == expected);
      break;
    }
  }
  return 0;
}
