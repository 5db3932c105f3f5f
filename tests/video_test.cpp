// Direct video output: the adapter chosen from the mode, and texts stored
// cell by cell exactly where they belong and nowhere else.
#include "console/video.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scripted/scripted.h"
#include "tests/support/records.h"
#include "tests/support/scratch_files.h"
#include "tests/support/scripted_varkecfg.h"

using namespace testing_support;

namespace {

class Video : public ::testing::Test {
 protected:
  host::ScriptedPc pc;
  void SetUp() override { detect_video(); }

  // Every cell of the colour memory outside [first, last] still blank.
  void expect_blank_outside(int first, int last) {
    for (uint32_t cell = 0; cell < 0x4000; ++cell) {
      if (static_cast<int>(cell) >= first && static_cast<int>(cell) <= last) continue;
      uint32_t at = 0xB8000 + cell * 2;
      ASSERT_EQ(pc.machine().memory[at] | pc.machine().memory[at + 1] << 8, 0x0720) << "cell " << cell;
    }
  }
};

TEST_F(Video, AdapterFollowsBit2OfTheMode) {
  struct Case {
    uint8_t mode;
    uint16_t segment;
    uint16_t port;
  } cases[] = {{7, 0xB000, 0x3BA}, {3, 0xB800, 0x3DA}, {0, 0xB800, 0x3DA}, {2, 0xB800, 0x3DA}, {0x0F, 0xB000, 0x3BA}};
  for (const Case& c : cases) {
    pc.machine().video_mode = c.mode;
    detect_video();
    EXPECT_EQ(video_context.video_segment, c.segment) << int(c.mode);
    EXPECT_EQ(video_context.status_port, c.port) << int(c.mode);
  }
}

TEST_F(Video, TextsLandWhereTheyBelong) {
  struct Case {
    uint8_t row, column;
    std::string text;
    int first_cell;  // row x 80 + column of the first cell
  } cases[] = {
      {1, 0, std::string(80, 'B'), 80},       // fills exactly row 1
      {8, 60, std::string(20, 'N'), 8 * 80 + 60},  // ends at column 79
      {3, 78, "WRAPS", 3 * 80 + 78},           // goes on at row 4
      {12, 0, "TAB", 12 * 80},
      {0, 5, "\x1B\x18\x19\x1A", 5},           // control codes are characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    host::ScriptedPc fresh;
    detect_video();
    put_text(c.row, c.column, 0x70, c.text.c_str());
    for (size_t i = 0; i < c.text.size(); ++i) {
      int cell = c.first_cell + static_cast<int>(i);
      EXPECT_EQ(fresh.cell(cell / 80, cell % 80), 0x7000 | static_cast<uint8_t>(c.text[i]));
    }
    // The neighbours are untouched.
    for (int cell : {c.first_cell - 1, c.first_cell + static_cast<int>(c.text.size())}) {
      if (cell < 0) continue;
      EXPECT_EQ(fresh.cell(cell / 80, cell % 80), 0x0720) << cell;
    }
  }
}

TEST_F(Video, EmptyTextDrawsNothing) {
  put_text(5, 5, 0x70, "");
  expect_blank_outside(1, 0);
  EXPECT_EQ(pc.machine().status_reads, 0u);
}

// The bit is polled with interrupts enabled; once it reads set they are
// disabled and it is read again, and only a second set reading lets the cell
// be stored, before they are enabled again.
TEST_F(Video, EachCellIsStoredWithNoInterruptSinceTheRetraceReadSet) {
  struct Case {
    const char* name;
    uint32_t delay_reads;
    std::vector<uint8_t> sequence;  // the status bytes after the delay, over and over; empty: always set
    uint32_t reads, reads_with_interrupts_enabled;
  } cases[] = {
      {"four reads before the retrace", 4, {}, 4 + 2 + 2, 4 + 1 + 1},
      // Set with interrupts enabled, over again at the second read: back to polling.
      {"a pulse that ends between the two reads", 0, {0x08, 0x00, 0x00, 0x08, 0x08}, 5 + 5, 3 + 3},
      {"a pulse of two reads every six", 0, {0x08, 0x08, 0x00, 0x00, 0x00, 0x00}, 2 + 6, 1 + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::ScriptedPc fresh;
    detect_video();
    host::Machine& m = fresh.machine();
    m.retrace_delay_reads = c.delay_reads;
    for (uint8_t status : c.sequence) m.status_sequence[m.status_sequence_length++] = status;
    put_text(0, 0, 0x1E, "AB");
    EXPECT_EQ(fresh.cell(0, 0), 0x1E41);
    EXPECT_EQ(fresh.cell(0, 1), 0x1E42);
    EXPECT_EQ(m.status_reads, c.reads);
    EXPECT_EQ(m.status_reads_with_interrupts_enabled, c.reads_with_interrupts_enabled);
    EXPECT_EQ(m.video_stores_without_retrace, 0u);
    EXPECT_EQ(m.video_stores_with_interrupts_enabled, 0u);
    EXPECT_TRUE(m.interrupts_enabled);
  }
}

// A bit 3 that never reads set (a port that is absent, or a monochrome
// adapter's dot stream on a blank screen): the first cell waits a frame's
// worth of polls, always with interrupts enabled, then the whole text is
// stored without waiting.
TEST_F(Video, AWaitForARetraceThatNeverComesGivesUp) {
  for (uint8_t mode : {3, 7}) {
    SCOPED_TRACE(int(mode));
    host::ScriptedPc fresh;
    host::Machine& m = fresh.machine();
    m.video_mode = mode;
    detect_video();
    m.status_sequence[m.status_sequence_length++] = 0x00;
    put_text(3, 78, 0x70, "WRAPS");
    EXPECT_EQ(text_at(fresh, 3, 78, 2) + text_at(fresh, 4, 0, 3), "WRAPS");
    EXPECT_EQ(fresh.attribute(4, 2), 0x70);
    EXPECT_EQ(m.status_reads, kRetracePolls);
    EXPECT_EQ(m.status_reads_with_interrupts_enabled, kRetracePolls);
    EXPECT_EQ(m.video_stores_without_retrace, 5u * 2);
    EXPECT_TRUE(m.interrupts_enabled);
  }
}

// The whole first screen on such an adapter ends, each text giving up once:
// the preview's 14 texts, Color Setup's 17 of its menu, the first
// attribute's sample and label, and that sample again at Esc.
TEST_F(Video, TheFirstScreenEndsWhenTheRetraceNeverComes) {
  TempDir dir;
  write_file(dir.file("VARKE.CFG"), default_record());
  pc.machine().video_mode = 7;
  pc.machine().status_sequence[pc.machine().status_sequence_length++] = 0x00;
  pc.pause();
  pc.key(0x01, 0x1B);  // Esc
  pc.type("n");
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  ASSERT_EQ(pc.paused_screens().size(), 1u);
  std::string title;
  for (int column = 0; column < 29; ++column) title += pc.paused_screens()[0][column * 2];
  EXPECT_EQ(title, "Varnholt-Kesterly Release 1.0");
  EXPECT_EQ(pc.machine().status_reads, (14u + 17u + 3u) * kRetracePolls);
  EXPECT_EQ(pc.machine().status_reads, pc.machine().status_reads_with_interrupts_enabled);
}

TEST_F(Video, MonochromeTextGoesToTheMonochromeMemory) {
  pc.machine().video_mode = 7;
  detect_video();
  put_text(0, 0, 0x07, "M");
  EXPECT_EQ(pc.machine().memory[0xB0000], 'M');
  EXPECT_EQ(pc.machine().memory[0xB8000], ' ');
}

TEST_F(Video, OverlongTextsStayInTheStagingAreaAndOnTheScreen) {
  put_text(0, 0, 0x70, std::string(150, 'L').c_str());  // only the first 100 cells
  EXPECT_EQ(pc.cell(1, 19), 0x704C);
  expect_blank_outside(0, 99);

  host::ScriptedPc past_the_end;
  detect_video();
  put_text(24, 70, 0x70, std::string(30, 'E').c_str());
  EXPECT_EQ(past_the_end.cell(24, 79), 0x7045);
  put_text(255, 255, 0x70, "far away");
  for (uint32_t cell = 0; cell < 0x4000; ++cell) {
    int row = static_cast<int>(cell) / 80, column = static_cast<int>(cell) % 80;
    if (row == 24 && column >= 70) continue;
    uint32_t at = 0xB8000 + cell * 2;
    ASSERT_EQ(past_the_end.machine().memory[at] | past_the_end.machine().memory[at + 1] << 8, 0x0720) << cell;
  }
}

}  // namespace
