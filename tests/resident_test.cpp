// The resident parameter block in the emulated PC's own memory: when the save
// dialog finds the resident portion through INT 16h, which bytes it writes,
// and that it leaves everything else alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "resident/resident.h"
#include "resident/resident_block.h"
#include "tests/support/faulty_files.h"
#include "tests/support/records.h"
#include "tests/support/scratch_files.h"
#include "tests/support/scripted_varkecfg.h"

using namespace testing_support;

namespace {

const std::string kUpdated = "\nResident VARKE Parameters Updated...\n";
const std::string kNotLoaded = "\nResident Portion Of VARKE Is Not Loaded...\n";
// The whole expected output from the save question to the end. `resident` is one of the two lines
// above and must stand between the file's message and the completion lines, so a match also checks
// the order.
std::string saved_with(const std::string& resident) {
  return crlf("Do You Wish To Save The Current Configuration Parameters (Y/N)?YES\nConfiguration File Updated...\n" +
              resident + "Successful Update Complete\nVARKECFG Run Complete\n");
}

// Half-open range: B0000h is skipped in the memory comparison, C0000h is compared again. A run
// draws its screen in there.
constexpr uint32_t kVideoStart = 0xB0000;
constexpr uint32_t kVideoEnd = 0xC0000;

// One run's PC, with a resident's block placed in its memory.
class Scene {
 public:
  // Only a reference to `dir` is kept, so the TempDir must outlive the Scene.
  explicit Scene(const TempDir& dir) : dir(dir) {}

  host::ScriptedPc pc;
  const TempDir& dir;
  std::vector<uint8_t> before;

  // An interrupt vector holds the offset word first, then the segment word; INT 16h has its own at
  // 0000:0058h (16h * 4).
  void point_int16_at(uint16_t segment, uint16_t offset) {
    pc::poke_word(0, kInt16VectorOffset, offset);
    pc::poke_word(0, kInt16VectorSegment, segment);
  }

  // A resident's block: its own bytes everywhere, the marker at +63 (its
  // last byte changed when `marker_intact` is false).
  void place_block(uint16_t segment, uint16_t offset, bool marker_intact = true) {
    // The 128 values all differ (A0h up to FFh, then 00h to 1Fh), so a shifted or stray store
    // shows up. The cast wraps the offset within the segment: FFF0h + 10h is 0000h.
    for (uint16_t n = 0; n < 128; ++n) {
      pc::poke(segment, static_cast<uint16_t>(offset + n), static_cast<uint8_t>(0xA0 + n));
    }
    for (uint16_t i = 0; i < kPresenceMarkerLength; ++i) {
      uint8_t c = static_cast<uint8_t>(kPresenceMarker[i]);
      // Only the lowest bit of the last byte changes, so a comparison that stopped one byte early
      // would still accept the marker.
      if (!marker_intact && i == kPresenceMarkerLength - 1) c ^= 0x01;
      // The leading :: names the header's ResidentBlock, not the test fixture of the same name
      // declared further down.
      pc::poke(segment, static_cast<uint16_t>(offset + ::ResidentBlock::kMarker + i), c);
    }
  }

  // Must come after the block and vector are placed and before the run; expect_memory_as_before
  // indexes this copy and has nothing to compare with otherwise.
  void snapshot() { before.assign(pc.machine().memory, pc.machine().memory + host::kMemorySize); }

  // Every byte outside video memory as before the run, except `written`
  // (linear address, value).
  void expect_memory_as_before(const std::vector<std::pair<uint32_t, uint8_t>>& written = {}) {
    // The listed bytes are patched into the copy, so a store that is missing fails just as a stray
    // one does.
    std::vector<uint8_t> expected = before;
    for (const auto& w : written) expected[w.first] = w.second;
    int differences = 0;
    for (uint32_t at = 0; at < host::kMemorySize; ++at) {
      if (at >= kVideoStart && at < kVideoEnd) continue;
      // Every mismatch is counted, but only the first eight are printed.
      if (pc.machine().memory[at] != expected[at] && ++differences <= 8) {
        ADD_FAILURE() << std::hex << "at " << at << ": " << int(pc.machine().memory[at]) << ", expected "
                      << int(expected[at]);
      }
    }
    EXPECT_EQ(differences, 0);
  }

  // +4..+62 of the block at segment:offset as a save of `record` writes them.
  static std::vector<std::pair<uint32_t, uint8_t>> block_bytes(uint16_t segment, uint16_t offset,
                                                               const std::string& record) {
    // The explicit length 4 keeps the NULs, at which the literal would otherwise end. With the
    // record's 55 bytes that makes 59, which fill +4 to +62 and stop just short of the marker at
    // +63.
    std::string bytes = std::string("\xFE\x00\x00\x00", 4) + record;
    std::vector<std::pair<uint32_t, uint8_t>> written;
    for (uint16_t n = 0; n < bytes.size(); ++n) {
      written.push_back({host::linear_address(segment, static_cast<uint16_t>(offset + 4 + n)),
                         static_cast<uint8_t>(bytes[n])});
    }
    return written;
  }

  // The default keys are Esc to leave the editing and y to answer the question. The hex escape
  // ends at 1B only because y is no hex digit; an answer such as "a" would be swallowed by it.
  int save(const std::string& keys = "\x1By") {
    pc.type(keys.c_str());
    return run_varkecfg(pc, dir);
  }

  // If the question was never asked, the whole output comes back, so the failed comparison shows
  // what was printed instead.
  std::string saved_part() const {
    std::string out = pc.stdout_bytes();
    size_t question = out.find("Do You Wish To Save");
    return question == std::string::npos ? out : out.substr(question);
  }
};

// Each test gets a fresh directory, but the loop passes within one test share it, so they write
// VARKE.CFG anew each time.
class ResidentBlock : public ::testing::Test {
 protected:
  TempDir dir;
};

struct Placement {
  const char* what;
  uint16_t vector_segment, vector_offset;  // where INT 16h points
  uint16_t block_segment, block_offset;    // where the resident's block lies
  bool marker_intact;
  bool found;
};

// 2000:FFF0 puts +16 at 2000:0000. FFFF:0100 is linear 1000F0h, which wraps to 000F0h, clear of
// the INT 16h vector at 58h. 9010:0000 and 9000:0100 are both linear 90100h. In the hooked case
// the block is intact, but no marker lies 63 bytes past the address in the vector.
const Placement kPlacements[] = {
    {"resident at 9000:0100", 0x9000, 0x0100, 0x9000, 0x0100, true, true},
    {"block wraps at FFFFh within the segment", 0x2000, 0xFFF0, 0x2000, 0xFFF0, true, true},
    {"block past 1 MiB wraps to the bottom", 0xFFFF, 0x0100, 0xFFFF, 0x0100, true, true},
    {"same block through another segment:offset", 0x9010, 0x0000, 0x9000, 0x0100, true, true},
    {"marker off in its last byte", 0x9000, 0x0100, 0x9000, 0x0100, false, false},
    {"another handler hooked over the resident", 0x9000, 0x0800, 0x9000, 0x0100, true, false},
    {"vector still into the BIOS", host::kBiosKeyboardSegment, host::kBiosKeyboardOffset, 0x9000, 0x0100, true,
     false},
};

TEST_F(ResidentBlock, SaveWritesExactlyBytes4To62OfARecognisedBlock) {
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(p.what);
    Scene s(dir);
    write_file(dir.file("VARKE.CFG"), record_unlike_the_defaults());
    s.place_block(p.block_segment, p.block_offset, p.marker_intact);
    s.point_int16_at(p.vector_segment, p.vector_offset);
    s.snapshot();
    EXPECT_EQ(s.save(), 0);
    EXPECT_EQ(s.saved_part(), saved_with(p.found ? kUpdated : kNotLoaded));
    std::vector<std::pair<uint32_t, uint8_t>> written;
    // The expected addresses come from the vector, the way the program reaches the block. With no
    // resident found the list stays empty, so nothing outside video memory may change.
    if (p.found) written = Scene::block_bytes(p.vector_segment, p.vector_offset, record_unlike_the_defaults());
    s.expect_memory_as_before(written);
  }
}

TEST_F(ResidentBlock, DefaultSettingsReachTheBlock) {
  Scene s(dir);
  s.place_block(0x9000, 0x0100);
  s.point_int16_at(0x9000, 0x0100);
  EXPECT_EQ(s.save("y\x1By"), 0);  // a new file: the settings are the defaults
  EXPECT_EQ(s.saved_part(), saved_with(kUpdated));
  // Nine colour bytes from +8, then the two hotkey codes, low byte first: 23h 0Ah is 0A23h and 14h
  // 0Ah is 0A14h. These 13 bytes end at +20, so the ACTIVATE name starts at +21.
  const uint8_t head[] = {0x1F, 0x1F, 0x0E, 0x04, 0x1F, 0x1E, 0x40, 0x30, 0x40, 0x23, 0x0A, 0x14, 0x0A};
  for (uint16_t n = 0; n < sizeof head; ++n) EXPECT_EQ(pc::peek(0x9000, 0x0100 + 8 + n), head[n]) << "+" << 8 + n;
  // The name is padded with spaces to 20 characters, and its closing NUL has to be added by hand
  // to be compared.
  const std::string name = std::string("SHIFT-ALT-H         ") + '\0';
  for (uint16_t n = 0; n < name.size(); ++n) {
    EXPECT_EQ(pc::peek(0x9000, 0x0100 + 21 + n), static_cast<uint8_t>(name[n])) << "+" << 21 + n;
  }
}

struct Unsaved {
  const char* what;
  const char* keys;
  bool fail_write, fail_close;
  const char* ends_with;
};

const Unsaved kUnsaved[] = {
    {"answer NO", "\x1Bn", false, false, "NO\r\nVARKECFG Aborted\r\n"},
    {"failed write", "\x1By", true, false, "Error Writing Configuration File VARKE.CFG...\r\nVARKECFG Aborted!!"},
    {"failed close", "\x1By", false, true, "Unable To Close Configuration File VARKE.CFG...\r\nVARKECFG Aborted!!"},
};

TEST_F(ResidentBlock, BlockIsLeftAloneWhenNothingWasSaved) {
  for (const Unsaved& u : kUnsaved) {
    SCOPED_TRACE(u.what);
    Scene s(dir);
    FaultyFiles files;
    files.fail_write = u.fail_write;
    files.fail_close = u.fail_close;
    write_file(dir.file("VARKE.CFG"), record_unlike_the_defaults());
    s.place_block(0x9000, 0x0100);
    s.point_int16_at(0x9000, 0x0100);
    s.snapshot();
    // The result is 0 for the failed write and close too; the end of the output is what tells the
    // cases apart.
    EXPECT_EQ(s.save(u.keys), 0);
    const std::string out = s.pc.stdout_bytes(), end = u.ends_with;
    // The smaller of the two sizes keeps substr in range when the output is shorter than the
    // expected ending.
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), end.size())), end);
    EXPECT_EQ(out.find("Resident"), std::string::npos);
    s.expect_memory_as_before();
  }
}

// The keyboard BIOS, the screen and the editing never store outside video
// memory, so a session that saves nothing leaves the vector table page and
// the resident's block as they were.
TEST_F(ResidentBlock, SessionThatSavesNothingStoresOnlyIntoVideoMemory) {
  Scene s(dir);
  write_file(dir.file("VARKE.CFG"), record_unlike_the_defaults());
  s.place_block(0x9000, 0x0100);
  s.point_int16_at(0x9000, 0x0100);
  // Fills the BIOS data area with each address's low byte, so that a changed keyboard flag or
  // buffer byte there would be noticed.
  for (uint16_t at = 0x400; at < 0x500; ++at) pc::poke(0, at, static_cast<uint8_t>(at));
  s.snapshot();
  const uint8_t locks = host::kNumLock | host::kCapsLock | host::kInsert;
  // Scan codes for Down, Right, Down, Up, Left, Left, Enter, Enter, Down; Esc and n then end the
  // session without saving.
  const uint8_t editing[] = {0x50, 0x4D, 0x50, 0x48, 0x4B, 0x4B, 0x1C, 0x1C, 0x50};
  for (uint8_t scan : editing) s.pc.key(scan, 0, locks);
  s.pc.key(0x01, 0x1B, locks);
  s.pc.key(0x31, 'n', locks);
  EXPECT_EQ(run_varkecfg(s.pc, dir), 0);
  // Shows that the session really took all the keys, rather than ending early with memory
  // trivially unchanged.
  EXPECT_EQ(s.pc.keys_left(), 0u);
  s.expect_memory_as_before();
}

// The resident's keyboard handler may run between any two stores with
// interrupts enabled; it must never see half of a hotkey code.
TEST_F(ResidentBlock, UpdateStoresWithInterruptsDisabledAndEnablesThemAfter) {
  for (bool through_save : {false, true}) {
    SCOPED_TRACE(through_save ? "the save dialog" : "update_resident alone");
    Scene s(dir);
    write_file(dir.file("VARKE.CFG"), record_unlike_the_defaults());
    s.place_block(0x9000, 0x0100);
    s.point_int16_at(0x9000, 0x0100);
    s.snapshot();
    // Cleared after the setup, so that only stores made from here on count.
    s.pc.machine().other_stores_with_interrupts_enabled = 0;
    std::vector<std::pair<uint32_t, uint8_t>> written = Scene::block_bytes(0x9000, 0x0100, record_unlike_the_defaults());
    if (through_save) {
      EXPECT_EQ(s.save(), 0);
      EXPECT_EQ(s.saved_part(), saved_with(kUpdated));
    } else {
      // No run has loaded VARKE.CFG in this pass, so the defaults are expected in the block, not
      // the file's record.
      written = Scene::block_bytes(0x9000, 0x0100, default_record());
      update_resident();
    }
    EXPECT_EQ(s.pc.machine().other_stores_with_interrupts_enabled, 0u);
    // A count of zero would also result if interrupts were left off for good, so their being
    // enabled again is checked separately.
    EXPECT_TRUE(s.pc.machine().interrupts_enabled);
    s.expect_memory_as_before(written);
  }
}

TEST_F(ResidentBlock, RecognisingWritesNothing) {
  for (bool intact : {true, false}) {
    SCOPED_TRACE(intact);
    Scene s(dir);
    // From 2000:FFF0 the marker at +63 begins at 2000:002F, so recognising it takes an offset that
    // wraps within the segment.
    s.place_block(0x2000, 0xFFF0, intact);
    s.point_int16_at(0x2000, 0xFFF0);
    s.snapshot();
    EXPECT_EQ(resident_loaded(), intact ? 1 : 0);
    s.expect_memory_as_before();
  }
}

}  // namespace
