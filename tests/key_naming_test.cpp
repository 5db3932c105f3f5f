// Key naming: the table, the shift prefixes and their order, the fill and the
// cut to 20 characters, the whole key event as the code, and the keys that
// are passed over without a trace.
#include "hotkeys/key_naming.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>

#include <string>

#include "platform/pc.h"
#include "tests/scripted/scripted.h"
#include "tests/support/scratch_files.h"

using namespace testing_support;

namespace {

// The 21 bytes a name should hold: the text filled to 20, then a NUL.
std::string name_bytes(const std::string& text) { return (text + std::string(20 - text.size(), ' ')) + '\0'; }
// Takes the whole array instead of stopping at the NUL, so a comparison with name_bytes also
// catches missing blanks or a misplaced NUL.
std::string bytes_of(const HotkeyName& name) { return std::string(name.text, sizeof name.text); }

class KeyNaming : public ::testing::Test {
 protected:
  host::ScriptedPc pc;

  uint16_t compose(uint8_t scan, uint8_t shift, HotkeyName& name) {
    pc.key(scan, 0, shift);
    return compose_hotkey_name(name);
  }
  // The key gets `name`, and its whole key event as the code.
  void expect_named(uint8_t scan, uint8_t shift, const char* name) {
    HotkeyName composed;
    EXPECT_EQ(compose(scan, shift, composed), shift << 8 | scan);
    EXPECT_EQ(bytes_of(composed), name_bytes(name));
  }
};

// A key with its shift state, and the name it gets.
struct NamedKey {
  uint8_t shift;
  uint8_t scan;
  const char* name;
};

TEST_F(KeyNaming, EveryCodeUpTo80hHasAShortNameAndOnlyTheNopRowsAreNop) {
  for (int scan = 0; scan < kKeyNameCount; ++scan) {
    SCOPED_TRACE(scan);
    const char* entry = KeyNameTable[scan];
    size_t length = strnlen(entry, kKeyNameSlot);
    EXPECT_GE(length, 1u);
    // The longest entry is SCROLL_LOCK with 11 characters.
    EXPECT_LE(length, 11u);
    bool nop = strcmp(entry, "NOP") == 0;
    // Equality checks both directions: a NOP outside 00h and 54h to 5Dh fails, and so does a real
    // name inside them.
    EXPECT_EQ(nop, scan == 0 || (scan >= 0x54 && scan <= 0x5D));
  }
}

TEST_F(KeyNaming, KeysAreNamedFromTheTable) {
  struct Case {
    uint8_t scan;
    const char* name;
  } cases[] = {
      {0x01, "ESC"},      {0x02, "1"},        {0x0D, "="},           {0x0E, "BACKSPACE"}, {0x0F, "TAB"},
      {0x10, "Q"},        {0x1B, "]"},        {0x1C, "RETURN"},      {0x1D, "CTRL"},      {0x1E, "A"},
      {0x28, "'"},        {0x29, "`"},        {0x2A, "SHIFT"},       {0x2B, "\\"},        {0x2C, "Z"},
      {0x35, "/"},        {0x36, "SHIFT"},    {0x37, "*"},           {0x38, "ALT"},       {0x39, "SPACE"},
      {0x3A, "CAPS_LOCK"}, {0x3B, "F1"},      {0x44, "F10"},         {0x45, "NUM_LOCK"},  {0x46, "SCROLL_LOCK"},
      {0x47, "HOME"},     {0x4A, "KEYPAD -"}, {0x4C, "KEYPAD 5"},    {0x4E, "KEYPAD +"},  {0x53, "DEL"},
      {0x5E, "F1"},       {0x67, "F10"},      {0x68, "F1"},          {0x71, "F10"},       {0x72, "*"},
      {0x73, "LEFT"},     {0x77, "HOME"},     {0x78, "1"},           {0x80, "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_named(c.scan, 0, c.name);
  }
}

TEST_F(KeyNaming, ShiftKeysPrefixTheNameInAFixedOrder) {
  const NamedKey cases[] = {
      {0x0A, 0x23, "SHIFT-ALT-H"},     // left Shift and Alt
      {0x09, 0x14, "SHIFT-ALT-T"},     // right Shift and Alt
      {0x0B, 0x14, "SHIFT-ALT-T"},     // both Shift keys: one prefix
      {0x01, 0x0F, "SHIFT-TAB"},       {0x02, 0x1E, "SHIFT-A"},
      {0x04, 0x5E, "CTRL-F1"},         {0x08, 0x80, "ALT-9"},
      {0x0C, 0x53, "CTRL-ALT-DEL"},    {0x07, 0x1C, "SHIFT-CTRL-RETURN"},
      {0x0F, 0x01, "SHIFT-CTRL-ALT-ESC"},
      {0xF0, 0x23, "H"},               // the lock and Insert bits add nothing
      {0xFF, 0x02, "SHIFT-CTRL-ALT-1"},
  };
  for (const NamedKey& c : cases) {
    SCOPED_TRACE(c.name);
    expect_named(c.scan, c.shift, c.name);
  }
}

// The four shift states share the low bits 0x0A, left Shift and Alt, and differ only above them.
// The name must therefore stay the same while the code keeps the difference.
TEST_F(KeyNaming, CodeIsTheWholeKeyEventWithItsLockBits) {
  struct Case {
    uint8_t shift;
    uint16_t code;
  } cases[] = {{0x0A, 0x0A23}, {0x2A, 0x2A23}, {0x4A, 0x4A23}, {0x9A, 0x9A23}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    HotkeyName name;
    EXPECT_EQ(compose(0x23, c.shift, name), c.code);
    EXPECT_EQ(bytes_of(name), name_bytes("SHIFT-ALT-H"));
  }
}

TEST_F(KeyNaming, LongNamesAreCutTo20Characters) {
  const NamedKey cases[] = {
      {0x06, 0x0E, "SHIFT-CTRL-BACKSPACE"},  // exactly 20: no blank before the NUL
      {0x0E, 0x46, "SHIFT-CTRL-ALT-SCROL"},
      {0x0E, 0x4A, "SHIFT-CTRL-ALT-KEYPA"},
      {0x0E, 0x4C, "SHIFT-CTRL-ALT-KEYPA"},
      {0x0E, 0x4E, "SHIFT-CTRL-ALT-KEYPA"},
  };
  for (const NamedKey& c : cases) {
    SCOPED_TRACE(c.name);
    struct {
      HotkeyName name;
      char after[8];
    } guarded;
    memset(&guarded, '#', sizeof guarded);
    compose(c.scan, c.shift, guarded.name);
    EXPECT_EQ(bytes_of(guarded.name), std::string(c.name) + '\0');
    EXPECT_EQ(std::string(guarded.after, sizeof guarded.after), std::string(8, '#'));
  }
}

// Scan code 00h, the Shift+F1 to F10 codes and every code above 80h.
const uint8_t kDropped[] = {0x00, 0x54, 0x58, 0x5D, 0x81, 0x82, 0x83, 0x84, 0xA0, 0xFF};

TEST_F(KeyNaming, KeysThatCannotBeHotkeysArePassedOver) {
  // The unusable keys come first and carry Shift and Alt, so a prefix left over from one of them
  // would show in the name CTRL-T.
  for (uint8_t scan : kDropped) pc.key(scan, 0, 0x0A);
  pc.key(0x14, 't', 0x04);
  HotkeyName name;
  // Shift state 0x04 over scan code 0x14; the character 't' appears in neither the code nor the
  // name.
  EXPECT_EQ(compose_hotkey_name(name), 0x0414);
  EXPECT_EQ(bytes_of(name), name_bytes("CTRL-T"));
  EXPECT_EQ(pc.keys_left(), 0u);
  EXPECT_EQ(pc.machine().bells, 0u);
}

// The name lives where the parent still sees it after the child's run.
HotkeyName* shared_name;
// Runs as the program in the child. The exit is reached only if compose_hotkey_name accepts a key,
// which the test tells apart from kWaitingForKey.
void compose_into_shared_name() {
  compose_hotkey_name(*shared_name);
  pc::exit_process(0);
}

TEST_F(KeyNaming, KeysThatCannotBeHotkeysLeaveTheNameAloneAndGoOnWaiting) {
  // The mapping must be shared: with private memory the child would change its own copy, and the
  // parent's comparison would pass whatever was written.
  void* memory = mmap(nullptr, sizeof(HotkeyName), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  shared_name = static_cast<HotkeyName*>(memory);
  // 14 characters, a NUL and six more letters fill all 21 bytes, so a write behind the NUL is
  // noticed as well as one before it.
  memcpy(shared_name->text, "KEPT AS IT WAS\0xyzwvu", sizeof shared_name->text);
  const HotkeyName before = *shared_name;
  for (uint8_t scan : kDropped) pc.key(scan, 0, 0x0F);

  TempDir dir;
  EXPECT_EQ(pc.run(dir.path().c_str(), compose_into_shared_name), host::ScriptedPc::kWaitingForKey);
  EXPECT_EQ(bytes_of(*shared_name), bytes_of(before));
  // None left means that the child read every unusable key and did not stop at the first.
  EXPECT_EQ(pc.keys_left(), 0u);
  EXPECT_EQ(pc.machine().bells, 0u);
  EXPECT_EQ(pc.stdout_bytes(), "");
  munmap(memory, sizeof(HotkeyName));
}

}  // namespace
