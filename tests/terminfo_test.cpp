// A terminal type's colours by its compiled terminfo entry: both number
// formats, the places ncurses looks in, and entries that are no entries.
#include "platform/host/terminal/terminfo.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

using testing_support::TempDir;

// A compiled entry: the header, the names, `booleans` boolean flags, then the
// numbers in 16 or 32 bits, then no strings.
std::string entry(bool wide, const std::string& names, int booleans, const std::vector<int>& numbers) {
  // Bytes 0 to 11 are the header: six 16-bit values, low byte first, for the magic, the size of
  // the names with their NUL, the counts of flags and numbers, and two zeros for the strings.
  std::string bytes;
  auto put = [&bytes](long value, int size) {
    // The shift binds tighter than the mask, and a negative value keeps its two's complement
    // bytes: -2 in two bytes becomes FE FF.
    for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  put(wide ? 01036 : 0432, 2);
  put(static_cast<long>(names.size()) + 1, 2);
  put(booleans, 2);
  put(static_cast<long>(numbers.size()), 2);
  put(0, 2);
  put(0, 2);
  bytes += names + '\0';
  bytes += std::string(static_cast<size_t>(booleans), '\1');
  // Numbers start at an even offset. "ansi|ANSI" with 3 flags ends at 12 + 10 + 3 = 25 bytes and
  // gets a pad byte; "t256|x" with 5 flags ends at 24 and gets none.
  if (bytes.size() % 2) bytes += '\0';
  for (int number : numbers) put(number, wide ? 4 : 2);
  return bytes;
}

// Numbers up to "colors", the 14th.
std::vector<int> numbers_with_colours(int colours) {
  // Index 13 holds the colours. Its neighbours, -1 and 64, differ from it in the cases with a
  // positive count, so reading one place off shows.
  std::vector<int> numbers = {80, 24, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, colours, 64};
  return numbers;
}

int colours_of(const std::string& bytes) {
  return host::terminfo_colours_of_entry(reinterpret_cast<const unsigned char*>(bytes.data()),
                                         static_cast<long>(bytes.size()));
}

// A valid entry without a usable count gives 0, whether the number is -1, -2 or beyond the end of
// the numbers; -1 is kept for bytes that are no entry. 0x1000000 does not fit in 16 bits, so that
// case needs the wide format.
TEST(TerminfoEntry, ColoursInBothFormats) {
  const struct {
    const char* what;
    std::string bytes;
    int colours;
  } cases[] = {
      {"8, 16 bits", entry(false, "ansi|ANSI", 3, numbers_with_colours(8)), 8},
      {"256, 16 bits, names and flags of even length", entry(false, "t256|x", 5, numbers_with_colours(256)), 256},
      {"direct colour, 32 bits", entry(true, "direct|24 bit", 4, numbers_with_colours(0x1000000)), 0x1000000},
      {"2, 32 bits", entry(true, "mono2", 2, numbers_with_colours(2)), 2},
      {"absent", entry(false, "vt100|dec vt100", 7, numbers_with_colours(-1)), 0},
      {"cancelled", entry(false, "vt100|dec vt100", 7, numbers_with_colours(-2)), 0},
      {"fewer numbers than colors", entry(false, "dumb|80 columns", 2, {80}), 0},
      {"no numbers", entry(true, "dumb", 1, {}), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(colours_of(c.bytes), c.colours) << c.what;
}

// What is no entry is unknown, never a number read from outside the bytes.
TEST(TerminfoEntry, NoEntryIsUnknown) {
  // 50 bytes: 12 of header, 5 of name, 3 flags and 15 numbers of two bytes. Without the last 3,
  // the colours at bytes 46 and 47 lose their high byte; 11 bytes are one short of a header.
  std::string good = entry(false, "ansi", 3, numbers_with_colours(8));
  std::string bad_magic = good;
  bad_magic[0] = 0x1B;
  std::string negative_count = good;
  // Byte 7 is the high byte of the count of numbers, so 15 becomes 800Fh, negative as a signed
  // 16-bit value.
  negative_count[7] = '\x80';
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"a header cut short", good.substr(0, 11)},
      {"numbers cut short", good.substr(0, good.size() - 3)},
      {"another magic", bad_magic},
      {"a negative count", negative_count},
      {"text", "xterm|xterm terminal emulator\n\tcolors#8,\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(colours_of(c.bytes), -1) << c.what;
}

// Clears the three variables that steer the lookup before each test and restores them afterwards,
// so that the user's own entries cannot change a result and no setting leaks into the next test.
class TerminfoLookup : public ::testing::Test {
 protected:
  TempDir dir;
  // A value of one NUL marks a variable that was unset. No environment string can contain a NUL,
  // so this stays distinct from a variable set to nothing.
  std::vector<std::pair<std::string, std::string>> saved;

  void SetUp() override {
    for (const char* name : {"TERMINFO", "TERMINFO_DIRS", "HOME"}) {
      const char* value = getenv(name);
      // The value is copied before unsetenv, which may invalidate the pointer from getenv.
      saved.push_back({name, value ? value : std::string(1, '\0')});
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& variable : saved) {
      if (variable.second == std::string(1, '\0')) {
        unsetenv(variable.first.c_str());
      } else {
        setenv(variable.first.c_str(), variable.second.c_str(), 1);
      }
    }
  }
  // An entry with `colours` as <directory>/<initial>/<name>.
  void install(const std::string& directory, const std::string& initial, const std::string& name, int colours) {
    // A directory left by an earlier install makes mkdir fail harmlessly. Only these two levels
    // are made, so the parent must exist.
    mkdir(directory.c_str(), 0755);
    mkdir((directory + "/" + initial).c_str(), 0755);
    testing_support::write_file(directory + "/" + initial + "/" + name, entry(false, name, 2, numbers_with_colours(colours)));
  }
};

// Where a name is installed twice, the counts differ, so the result tells which place was read.
TEST_F(TerminfoLookup, TheFirstPlaceWithTheEntryCounts) {
  std::string own = dir.file("own");
  std::string home = dir.path();
  std::string first = dir.file("first");
  std::string second = dir.file("second");
  install(own, "t", "test-a", 2);
  install(home + "/.terminfo", "t", "test-a", 88);
  install(home + "/.terminfo", "t", "test-b", 16);
  // 74 is the character code of "t" in hexadecimal.
  install(first, "74", "test-c", 4);  // the layout for file systems that ignore case
  install(second, "t", "test-c", 256);
  install(second, "t", "test-d", 256);
  setenv("TERMINFO", own.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  setenv("TERMINFO_DIRS", (first + "::" + second).c_str(), 1);
  EXPECT_EQ(host::terminfo_colours("test-a"), 2);    // TERMINFO first
  EXPECT_EQ(host::terminfo_colours("test-b"), 16);   // then ~/.terminfo
  EXPECT_EQ(host::terminfo_colours("test-c"), 4);    // then TERMINFO_DIRS in order
  EXPECT_EQ(host::terminfo_colours("test-d"), 256);  // after the system's, for the empty member
  EXPECT_EQ(host::terminfo_colours("test-e"), -1);
  // These give -1 although test-a is installed; as file names, "." and ".." would lead to
  // directories.
  for (const char* name : {"", "../t/test-a", "t/test-a", ".", ".."}) {
    EXPECT_EQ(host::terminfo_colours(name), -1) << name;
  }
  EXPECT_EQ(host::terminfo_colours(nullptr), -1);
}

// The system's entries give what ncurses' own tput says.
TEST_F(TerminfoLookup, SystemEntriesAsTputReadsThem) {
  int compared = 0;
  for (const char* name : {"xterm", "xterm-256color", "xterm-mono", "vt100", "vt220", "linux", "dumb", "screen"}) {
    // tput inherits the environment cleared by SetUp, so TERMINFO, TERMINFO_DIRS and HOME lead
    // neither side away from the system's entries.
    FILE* tput = popen(("tput -T " + std::string(name) + " colors 2>/dev/null").c_str(), "r");
    ASSERT_NE(tput, nullptr);
    int expected = -100;
    bool read = fscanf(tput, "%d", &expected) == 1;
    if (pclose(tput) != 0 || !read) continue;  // no such entry here, or no tput
    // tput prints -1 for a terminal without the number, where the lookup gives 0.
    EXPECT_EQ(host::terminfo_colours(name), expected < 0 ? 0 : expected) << name;
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "no tput and system terminfo entries to compare with (package ncurses-bin)";
}

}  // namespace
