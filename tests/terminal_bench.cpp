// The terminal front end's bytes over one fixed run on a pseudo-terminal,
// event by event: what it sends, a lower bound for the same change of the
// screen, and what ncurses sends to bring its screen through the same
// pictures; then the CPU time per keystroke and the wakeups per second while
// a sample blinks. Usage: terminal_bench path/to/varkecfg
#include <fcntl.h>
#include <limits.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "platform/host/terminal/terminal_keys.h"
#include "tests/support/pty_program.h"
#include "tests/support/terminal_model.h"

namespace {

using testing_support::monotonic_ms;
using testing_support::TerminalModel;

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr int kCells = kRows * kColumns;
constexpr long kBlinkMs = 267;

// What one cell shows: a blank shows no foreground.
struct Look {
  std::string glyph;
  int foreground;
  int background;
  bool blank() const { return glyph == " "; }
  bool operator==(const Look& other) const {
    return glyph == other.glyph && background == other.background && (blank() || foreground == other.foreground);
  }
  bool operator!=(const Look& other) const { return !(*this == other); }
};

struct Screen {
  Look cells[kCells];
  int cursor_row;
  int cursor_column;
  int foreground;  // the colours selected
  int background;
};

Screen capture(const TerminalModel& model) {
  Screen screen;
  for (int i = 0; i < kCells; ++i) {
    const TerminalModel::Cell& cell = model.cell(i / kColumns, i % kColumns);
    screen.cells[i] = {cell.glyph, cell.foreground, cell.background};
  }
  screen.cursor_row = model.cursor_row();
  screen.cursor_column = model.cursor_column();
  screen.foreground = model.foreground();
  screen.background = model.background();
  return screen;
}

// A lower bound for the bytes that bring a terminal from `before` to `after`
// when the cells are dealt with in screen order, over what a renderer may
// send: glyphs (a glyph that ends a row leaves the cursor to wrap onto the
// next); REP of the glyph just written; ECH, EL and ED in the current
// background (the cursor stays); cursor motions CUP, CHA, VPA, CUF, CUB, CUU,
// CUD, CNL, CPL, CR, BS and LF (sent as CR LF by the terminal driver), alone
// or two together; the final motion to the cursor's place. Colours are
// counted apart: every colour pair the changed cells need, and every
// background the changed blanks need, takes one SGR from some other pair
// needed (five bytes when one colour differs, eight when both do).
class LowerBound {
 public:
  LowerBound(const Screen& before, const Screen& after) : before_(before), after_(after) {}

  // Without erasing the rest of the screen, every changed blank needs its
  // background selected; with it, only the glyphs count for the colours.
  long compute() { return std::min(positions(false) + colour_cost(true), positions(true) + colour_cost(false)); }

 private:
  long positions(bool may_erase_screen) {
    // best[v][i]: every change before cell i dealt with and the cursor at i;
    // wrapped[v][i]: the same, the cursor waiting to wrap there from the end
    // of the row before. v is the screen's version: 0 as before, 1 + b
    // erased in background b from some cell before i on (in screen order,
    // every cell from i on is erased then).
    std::vector<std::vector<long>> best(kVersions, std::vector<long>(kCells + 1, kNever));
    std::vector<std::vector<long>> wrapped(kVersions, std::vector<long>(kCells + 1, kNever));
    for (int version = 0; version < kVersions; ++version) {
      changed_[version].assign(kCells + 1, false);
      next_[version].assign(kCells + 1, kCells);
      for (int i = kCells - 1; i >= 0; --i) {
        Look was = version == 0 ? before_.cells[i] : Look{" ", 0, 40 + version - 1};
        changed_[version][i] = was != after_.cells[i];
        next_[version][i] = changed_[version][i] ? i : next_[version][i + 1];
      }
    }
    // From the cursor's place to the first piece, perhaps after erasing the
    // whole screen.
    int cursor = before_.cursor_row * kColumns + before_.cursor_column;
    for (int version = 0; version < (may_erase_screen ? kVersions : 1); ++version) {
      long start = version == 0 ? 0 : 4;
      int first = next_[version][0];
      for (int to = std::max(0, first - 3); to <= first; ++to) {
        relax(best[version], to, start + motion_to(before_.cursor_row, before_.cursor_column, false, to));
      }
      if (cursor <= first) relax(best[version], cursor, start);
    }
    long answer = kNever;
    for (int i = 0; i <= kCells; ++i) {
      for (int version = 0; version < kVersions; ++version) {
        for (bool wrap : {false, true}) {
          long here = wrap ? wrapped[version][i] : best[version][i];
          if (here >= kNever) continue;
          int row = i / kColumns;
          int column = i % kColumns;
          int from_row = wrap ? row - 1 : row;
          int from_column = wrap ? kColumns - 1 : column;
          if (i == kCells) {
            // Reached by a motion that ended at the cursor, or by writing the last cell.
            answer = std::min(answer, here + (wrap ? motion_to(from_row, from_column, true, kCells) : 0));
            continue;
          }
          // Erase everything from here on in one background: a new version.
          if (version == 0 && !wrap && may_erase_screen) {
            for (int background = 0; background < 8; ++background) {
              int to = next_[1 + background][i];
              relax(best[1 + background], to, here + 3 + motion_to(row, column, false, to));
            }
          }
          const Look& want = after_.cells[i];
          long glyph = static_cast<long>(want.glyph.size());
          // Write this cell, then perhaps REP it over the next ones in the row.
          advance(version, i + 1, here + glyph, best, wrapped);
          int end = i + 1;
          while (end < (row + 1) * kColumns && after_.cells[end] == want) ++end;
          for (int stop = i + 2; stop <= end; ++stop) {
            advance(version, stop, here + glyph + csi_length(stop - i - 1), best, wrapped);
          }
          // Erase blanks from here, the cursor staying, then on to the next piece.
          if (want.blank() && !wrap) {
            for (int stop = i + 1; stop <= end; ++stop) {
              int to = next_[version][stop];
              long erase = stop == (row + 1) * kColumns ? 3 : csi_length(stop - i);
              relax(best[version], to, here + erase + motion_to(row, column, false, to));
            }
          }
          // Or move on from here: to the next change, or just before it.
          if (!changed_[version][i]) {
            int next = next_[version][i];
            for (int to = std::max(i + 1, next - 3); to <= next; ++to) {
              relax(best[version], to, here + motion_to(from_row, from_column, wrap, to));
            }
          }
        }
      }
    }
    return answer;
  }

  static constexpr long kNever = 1L << 40;

  static long digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }
  static long csi_length(int n) { return 3 + (n == 1 ? 0 : digits(n)); }

  // The shortest motion, alone or two together; from a wrap only the
  // absolute ones and CR.
  static long motion(int from_row, int from_column, bool wrap, int row, int column) {
    if (!wrap && from_row == row && from_column == column) return 0;
    long best = 3 + (row > 0 ? digits(row + 1) : 0) + (column > 0 ? 1 + digits(column + 1) : 0);
    long to_column_from_start = column == 0 ? 0 : std::min(csi_length(column), csi_length(column + 1));
    long absolute_column = column == 0 ? 1 : csi_length(column + 1);
    long relative_column = kNever;
    if (!wrap) {
      if (column == from_column) relative_column = 0;
      if (column > from_column) relative_column = csi_length(column - from_column);
      if (column < from_column) relative_column = std::min<long>(csi_length(from_column - column), from_column - column);
    }
    long horizontal = std::min(absolute_column, relative_column);
    if (row == from_row) return std::min(best, horizontal);
    int rows = row - from_row;
    long vertical = std::min(csi_length(rows > 0 ? rows : -rows), csi_length(row + 1));
    best = std::min(best, vertical + horizontal);
    if (rows > 0) {
      best = std::min(best, 2L * rows + to_column_from_start);     // LF as CR LF
      best = std::min(best, csi_length(rows) + to_column_from_start);  // CNL
    } else {
      best = std::min(best, csi_length(-rows) + to_column_from_start);  // CPL
    }
    return best;
  }
  long motion_to(int from_row, int from_column, bool wrap, int to) const {
    if (to >= kCells) return motion(from_row, from_column, wrap, after_.cursor_row, after_.cursor_column);
    return motion(from_row, from_column, wrap, to / kColumns, to % kColumns);
  }

  static void relax(std::vector<long>& table, int to, long cost) {
    table[static_cast<size_t>(to)] = std::min(table[static_cast<size_t>(to)], cost);
  }
  // After writing up to `to`: at the start of a row, the cursor waits to wrap.
  static void advance(int version, int to, long cost, std::vector<std::vector<long>>& best,
                      std::vector<std::vector<long>>& wrapped) {
    auto& table = to % kColumns == 0 ? wrapped[version] : best[version];
    table[static_cast<size_t>(to)] = std::min(table[static_cast<size_t>(to)], cost);
  }

  // The SGRs that select, in screen order, the colours of the changed glyphs
  // (and of the changed blanks' backgrounds): the least over every choice of
  // colours in between.
  long colour_cost(bool blanks) const {
    constexpr int kForegrounds = 17;  // 30-37, 90-97 and anything else
    constexpr int kBackgrounds = 9;   // 40-47 and anything else
    auto foreground_index = [](int sgr) { return sgr >= 30 && sgr <= 37 ? sgr - 30 : sgr >= 90 && sgr <= 97 ? sgr - 82 : 16; };
    auto background_index = [](int sgr) { return sgr >= 40 && sgr <= 47 ? sgr - 40 : 8; };
    std::vector<long> cost(kForegrounds * kBackgrounds, kNever);
    cost[static_cast<size_t>(foreground_index(before_.foreground) * kBackgrounds + background_index(before_.background))] = 0;
    int last_foreground = -2;
    int last_background = -2;
    for (int i = 0; i < kCells; ++i) {
      const Look& want = after_.cells[i];
      if (before_.cells[i] == want || (want.blank() && !blanks)) continue;
      int foreground = want.blank() ? -1 : foreground_index(want.foreground);
      int background = background_index(want.background);
      if (foreground == last_foreground && background == last_background) continue;
      last_foreground = foreground;
      last_background = background;
      std::vector<long> next(cost.size(), kNever);
      for (int from = 0; from < kForegrounds * kBackgrounds; ++from) {
        if (cost[static_cast<size_t>(from)] >= kNever) continue;
        for (int f = 0; f < kForegrounds; ++f) {
          if (foreground >= 0 && f != foreground) continue;
          int to = f * kBackgrounds + background;
          bool new_foreground = f != from / kBackgrounds;
          bool new_background = background != from % kBackgrounds;
          long sgr = new_foreground && new_background ? 8 : new_foreground || new_background ? 5 : 0;
          next[static_cast<size_t>(to)] = std::min(next[static_cast<size_t>(to)], cost[static_cast<size_t>(from)] + sgr);
        }
      }
      cost.swap(next);
    }
    return *std::min_element(cost.begin(), cost.end());
  }

  static constexpr int kVersions = 9;
  const Screen& before_;
  const Screen& after_;
  std::vector<bool> changed_[kVersions];
  std::vector<int> next_[kVersions];
};

// ncurses bringing its own screen through the same pictures.
class Ncurses {
 public:
  Ncurses() {
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    sink_ = tmpfile();
    FILE* input = fopen("/dev/null", "r");
    screen_ = newterm("xterm-256color", sink_, input);
    if (!screen_) {
      fputs("terminal_bench: ncurses knows no xterm-256color\n", stderr);
      exit(2);
    }
    start_color();
    use_default_colors();
    for (int foreground = 0; foreground < 16; ++foreground) {
      for (int background = 0; background < 9; ++background) {
        init_pair(static_cast<short>(pair(foreground, background)), static_cast<short>(foreground),
                  static_cast<short>(background == 8 ? -1 : background));
      }
    }
    fflush(sink_);
  }
  ~Ncurses() {
    endwin();
    delscreen(screen_);
  }

  long show(const Screen& screen) {
    for (int i = 0; i < kCells; ++i) {
      const Look& look = screen.cells[i];
      int foreground = look.blank() ? 7 : colour(look.foreground);
      int background = colour(look.background);
      if (background > 7) background = 8;
      wchar_t wide[4] = {};
      mbstowcs(wide, look.glyph.c_str(), 3);
      cchar_t cell;
      setcchar(&cell, wide, A_NORMAL, static_cast<short>(pair(foreground, background)), nullptr);
      mvwadd_wch(stdscr, i / kColumns, i % kColumns, &cell);
    }
    wmove(stdscr, screen.cursor_row, screen.cursor_column);
    long before = size();
    wrefresh(stdscr);
    return size() - before;
  }

 private:
  static int pair(int foreground, int background) { return 1 + foreground * 9 + background; }
  static int colour(int sgr) {
    if (sgr >= 30 && sgr <= 37) return sgr - 30;
    if (sgr >= 90 && sgr <= 97) return sgr - 90 + 8;
    if (sgr >= 40 && sgr <= 47) return sgr - 40;
    return sgr == 39 ? 7 : 8;
  }
  long size() {
    fflush(sink_);
    return lseek(fileno(sink_), 0, SEEK_END);
  }
  FILE* sink_;
  SCREEN* screen_;
};

struct Event {
  const char* name;
  std::string keys;
};

struct Tally {
  std::string name;
  long bytes = 0;
  long bound = 0;
  long ncurses = 0;
  int count = 0;
  bool above_ncurses = false;
};

class Bench {
 public:
  explicit Bench(const char* program) {
    changes_.reserve(1024);
    char directory[] = "/tmp/varke-bench-XXXXXX";
    if (!mkdtemp(directory)) exit(2);
    directory_ = directory;
    pid_ = testing_support::fork_on_pty(kColumns, kRows, master_, slave_);
    if (pid_ < 0) exit(2);
    if (pid_ == 0) {
      if (chdir(directory) != 0) _exit(121);
      setenv("TERM", "xterm-256color", 1);
      unsetenv("NO_COLOR");  // the colour screen is measured
      execl(program, program, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Bench() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    std::string command = "rm -rf " + directory_;
    if (system(command.c_str()) != 0) fputs("terminal_bench: could not remove its directory\n", stderr);
  }

  // Reads until nothing more arrives for `quiet_ms`, at most until `until`.
  void drain(long quiet_ms, long until) {
    long last = monotonic_ms();
    while (monotonic_ms() < until && monotonic_ms() - last < quiet_ms) {
      if (read_some(5)) last = monotonic_ms();
    }
  }

  // Up to the start of the next phase in which blinking cells are shown (the
  // program's blink phase follows the same clock), counting the blink
  // toggles on the way apart.
  void wait_for_shown_phase() {
    long boundary = (monotonic_ms() / kBlinkMs + 1) * kBlinkMs;
    for (;;) {
      before_ = capture(model_);
      size_t start = output_.size();
      drain(1000, boundary + 15);
      drain(10, boundary + 40);
      if (output_.size() > start) account(blink_, output_.substr(start));
      if (monotonic_ms() > boundary + kBlinkMs - 20) fputs("terminal_bench: fell behind the blink\n", stderr);
      if (boundary / kBlinkMs % 2 == 0) return;
      boundary += kBlinkMs;
    }
  }

  void event(const Event& event) {
    if (!event.keys.empty()) wait_for_shown_phase();
    before_ = capture(model_);
    size_t start = output_.size();
    if (event.keys.empty()) {
      drain(300, monotonic_ms() + 5000);  // the first frame, onto a blank terminal
    } else {
      long sent = monotonic_ms();
      send(event.keys);
      drain(1000, (sent / kBlinkMs + 1) * kBlinkMs - 15);
    }
    Tally tally;
    tally.name = event.name;
    account(tally, output_.substr(start));
    events_.push_back(tally);
  }

  void report() {
    work_out();
    printf("bytes: sent for the change (bells left out); bound: the least any renderer sending in screen order\n"
           "could send for it; ncurses: what ncurses sends, with TERM=xterm-256color, for the same screens\n\n");
    printf("%-34s %7s %7s %8s %7s\n", "event", "bytes", "bound", "ncurses", "x bound");
    Tally total;
    total.name = "total";
    for (const Tally& tally : events_) line(tally, total);
    blink_.name = "blink toggles (" + std::to_string(blink_.count) + ")";
    line(blink_, total);
    printf("%s\n", std::string(68, '-').c_str());
    line(total, total, false);
    int above = 0;
    for (const Tally& tally : events_) above += tally.above_ncurses;
    printf("events above ncurses: %d%s\n", above + (blink_.above_ncurses ? 1 : 0),
           blink_.above_ncurses ? " (among them a blink toggle)" : "");
  }

  // CPU time the program spent over `keys`, sent one after another.
  double cpu_ms_per_key(const std::vector<std::string>& keys) {
    long before = cpu_ns();
    for (const std::string& key : keys) {
      send(key);
      drain(15, monotonic_ms() + 200);
    }
    return (cpu_ns() - before) / 1e6 / static_cast<double>(keys.size());
  }

  double wakeups_per_second(long ms) {
    drain(20, monotonic_ms() + 300);
    long before = context_switches();
    long start = monotonic_ms();
    drain(ms + 1, start + ms);
    return (context_switches() - before) * 1000.0 / static_cast<double>(monotonic_ms() - start);
  }

  void send(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) exit(2);
  }

 private:
  bool read_some(int timeout_ms) {
    struct pollfd ready = {master_, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0) return false;
    char bytes[8192];
    ssize_t length = read(master_, bytes, sizeof bytes);
    if (length <= 0) return false;
    std::string chunk(bytes, static_cast<size_t>(length));
    // The keyboard query is answered as xterm does (no kitty protocol), and
    // the keyboard modes are no part of the picture.
    if (chunk.find(host::kKeyQuery) != std::string::npos) send("\x1b[?64;1;2;6;9;15;18;21;22c");
    for (const char* modes : {host::kKeyQuery, host::kLegacyKeyModes.enter, host::kLegacyKeyModes.leave}) {
      for (size_t at; (at = chunk.find(modes)) != std::string::npos;) chunk.erase(at, strlen(modes));
    }
    output_ += chunk;
    model_.feed(chunk);
    return true;
  }

  // The screens before and after are kept; the bound and ncurses are worked
  // out after the run, so that the run keeps to the blink's time.
  void account(Tally& tally, const std::string& bytes) {
    Change change;
    change.tally = &tally == &blink_ ? -1 : static_cast<int>(events_.size());
    change.bytes = static_cast<long>(bytes.size() - std::count(bytes.begin(), bytes.end(), '\a'));
    change.sent = bytes;
    change.before = before_;
    change.after = capture(model_);
    changes_.push_back(change);
  }

  void work_out() {
    for (const Change& change : changes_) {
      Tally& tally = change.tally < 0 ? blink_ : events_[static_cast<size_t>(change.tally)];
      long bound = LowerBound(change.before, change.after).compute();
      long ncurses = ncurses_.show(change.after);
      tally.bytes += change.bytes;
      tally.bound += bound;
      tally.ncurses += ncurses;
      tally.count += 1;
      if (change.bytes > ncurses) tally.above_ncurses = true;
      if (getenv("VARKE_BENCH_VERBOSE")) {
        std::string shown;
        for (char c : change.sent) shown += c == 0x1b ? std::string("\\e") : std::string(1, c);
        fprintf(stderr, "%s: %ld bytes, bound %ld, ncurses %ld: %s\n", tally.name.c_str(), change.bytes, bound, ncurses,
                shown.c_str());
      }
    }
  }

  static void line(const Tally& tally, Tally& total, bool add = true) {
    printf("%-34s %7ld %7ld %8ld %7.2f%s\n", tally.name.c_str(), tally.bytes, tally.bound, tally.ncurses,
           tally.bound ? static_cast<double>(tally.bytes) / static_cast<double>(tally.bound) : 0.0,
           tally.above_ncurses ? "  above ncurses" : "");
    if (!add) return;
    total.bytes += tally.bytes;
    total.bound += tally.bound;
    total.ncurses += tally.ncurses;
  }

  long cpu_ns() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/schedstat");
    long ns = 0;
    stat >> ns;
    return ns;
  }
  long context_switches() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    long count = 0;
    while (std::getline(status, line)) {
      // Each wait that ends is a voluntary switch; preemptions are not wakeups.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) count += atol(line.substr(line.find(':') + 1).c_str());
    }
    return count;
  }

  std::string directory_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  std::string output_;
  TerminalModel model_;
  Screen before_;
  Ncurses ncurses_;
  std::vector<Tally> events_;
  Tally blink_;
  struct Change {
    int tally;  // an index into events_, or -1 for a blink toggle
    long bytes;
    std::string sent;
    Screen before;
    Screen after;
  };
  std::vector<Change> changes_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: terminal_bench path/to/varkecfg\n", stderr);
    return 2;
  }
  setlocale(LC_ALL, "C.UTF-8");
  char program[PATH_MAX];
  if (!realpath(argv[1], program)) {
    fprintf(stderr, "terminal_bench: no program %s\n", argv[1]);
    return 2;
  }
  const char kUp[] = "\x1b[A", kDown[] = "\x1b[B", kRight[] = "\x1b[C", kLeft[] = "\x1b[D";
  std::vector<Event> run = {
      {"first frame: the create offer", ""},
      {"Y: the preview, Color Setup", "y"},
  };
  const char* attributes[] = {"Title", "Mode Indicator", "Header String", "Command Highlighted", "Command Normal",
                              "Text Highlighted", "Text Normal", "Error String", "Border"};
  std::vector<std::string> names;
  for (const char* attribute : attributes) {
    names.push_back(std::string("Down: step ") + attribute);
    names.push_back(std::string("Up: step ") + attribute + " back");
    names.push_back(std::string("Right: from ") + attribute);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const char* keys = i % 3 == 0 ? kDown : i % 3 == 1 ? kUp : kRight;
    run.push_back({names[i].c_str(), keys});
  }
  run.push_back({"Left: back to Border", kLeft});
  run.push_back({"Enter: to HotKey Setup", "\r"});
  run.push_back({"Alt+X: ACTIVATE captured", "\x1bx"});
  run.push_back({"F5: TERMINATE captured", "\x1b[15~"});
  run.push_back({"Alt+X: refused, the bell", "\x1bx"});
  run.push_back({"Tab: the other hotkey", "\t"});
  run.push_back({"Enter: back to Color Setup", "\r"});
  run.push_back({"Enter: to HotKey Setup again", "\r"});
  run.push_back({"Esc: the save question", "\x1b"});
  run.push_back({"N: not saved, the end", "n"});

  Bench bench(program);
  for (const Event& event : run) bench.event(event);
  bench.report();

  // A second run for the timings: keys in Color Setup, then idle while the
  // Title sample blinks.
  Bench timing(program);
  timing.drain(300, monotonic_ms() + 5000);
  timing.send("y");
  timing.drain(300, monotonic_ms() + 5000);
  std::vector<std::string> keys;
  for (int i = 0; i < 60; ++i) keys.push_back(i % 4 == 3 ? kRight : i % 2 ? kUp : kDown);
  double cpu = timing.cpu_ms_per_key(keys);
  double wakeups = timing.wakeups_per_second(4000);
  printf("CPU time per keystroke: %.3f ms (over %zu keys)\n", cpu, keys.size());
  printf("wakeups per second while a sample blinks: %.2f\n", wakeups);
  return 0;
}
