// Attaching the resident stand-in's shared memory to the emulated PC: only a
// private object of the user's own and of the right size is used, and a save
// then writes into it exactly what it writes into a resident's block.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/host/emulated_pc/resident_memory.h"
#include "resident/resident_block.h"
#include "tests/support/records.h"
#include "tests/support/scratch_files.h"
#include "tests/support/scripted_varkecfg.h"

using namespace testing_support;

namespace {

// An object of this test's own, never the user's real one, held as a live
// stand-in holds its own.
class SharedObject {
 public:
  SharedObject(mode_t mode, size_t size) : name_("/varke-resident-test-" + std::to_string(getpid())) {
    shm_unlink(name_.c_str());
    fd_ = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd_ < 0 || fchmod(fd_, mode) != 0 || ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
        !host::hold_resident_object(fd_)) {
      throw std::runtime_error("cannot create the test object");
    }
    // Filled at full size, then cut to the size under test.
    size_ = size;
    mapped_ = size < host::kResidentMemorySize ? host::kResidentMemorySize : size;
    if (ftruncate(fd_, static_cast<off_t>(mapped_)) != 0) throw std::runtime_error("cannot size the test object");
    void* mapped = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (mapped == MAP_FAILED) throw std::runtime_error("cannot map the test object");
    memory_ = static_cast<host::ResidentMemory*>(mapped);
    for (size_t i = 0; i < host::kPageSize; ++i) memory_->resident_page[i] = static_cast<uint8_t>(i * 7);
    // INT 16h at the block, with the marker at +63.
    set_vector(host::kResidentSegment, host::kResidentBlockOffset);
    memcpy(memory_->resident_page + host::kResidentBlockOffset + ResidentBlock::kMarker, kPresenceMarker,
           kPresenceMarkerLength);
    if (ftruncate(fd_, static_cast<off_t>(size)) != 0) throw std::runtime_error("cannot size the test object");
  }
  ~SharedObject() {
    munmap(memory_, mapped_);
    close(fd_);
    shm_unlink(name_.c_str());
  }

  const char* name() const { return name_.c_str(); }
  // As when the stand-in ends: the kernel drops its lock.
  void release() {
    struct flock lock = host::lock_of(F_UNLCK);
    if (fcntl(fd_, F_OFD_SETLK, &lock) != 0) throw std::runtime_error("cannot release the test object");
  }
  int fd() const { return fd_; }
  host::ResidentMemory& memory() { return *memory_; }
  // The two emulated pages, as far as the object reaches.
  std::string pages() const {
    size_t length = size_ - host::kPageSize < 2 * host::kPageSize ? size_ - host::kPageSize : 2 * host::kPageSize;
    return std::string(reinterpret_cast<const char*>(memory_->vector_page), length);
  }
  void set_vector(uint16_t segment, uint16_t offset) {
    memory_->vector_page[kInt16VectorOffset] = static_cast<uint8_t>(offset);
    memory_->vector_page[kInt16VectorOffset + 1] = static_cast<uint8_t>(offset >> 8);
    memory_->vector_page[kInt16VectorSegment] = static_cast<uint8_t>(segment);
    memory_->vector_page[kInt16VectorSegment + 1] = static_cast<uint8_t>(segment >> 8);
  }

 private:
  std::string name_;
  int fd_ = -1;
  size_t size_ = 0;
  size_t mapped_ = 0;
  host::ResidentMemory* memory_ = nullptr;
};

const std::string kUpdated = "Resident VARKE Parameters Updated...";
const std::string kNotLoaded = "Resident Portion Of VARKE Is Not Loaded...";

bool says(const host::ScriptedPc& pc, const std::string& text) {
  return pc.stdout_bytes().find(text) != std::string::npos;
}

class ResidentMemory : public ::testing::Test {
 protected:
  TempDir dir;
  host::ScriptedPc pc;

  void save_with(const SharedObject& object) {
    write_file(dir.file("VARKE.CFG"), default_record());
    pc.attach_resident(object.name());
    pc.type("\x1By");
    ASSERT_EQ(run_varkecfg(pc, dir), 0);
  }
};

TEST_F(ResidentMemory, PrivateObjectIsMappedAndTheSaveReachesIt) {
  SharedObject object(0600, host::kResidentMemorySize);
  const std::string before = object.pages();
  save_with(object);
  EXPECT_TRUE(pc.resident_attached());
  EXPECT_TRUE(says(pc, kUpdated));
  std::string expected = before;
  const std::string written = std::string("\xFE\x00\x00\x00", 4) + default_record();
  expected.replace(host::kPageSize + host::kResidentBlockOffset + 4, written.size(), written);
  EXPECT_EQ(object.pages(), expected);
  // Nothing of the save reached the machine's own memory under the mapping.
  EXPECT_EQ(pc.machine().memory[host::kResidentPageLinear + host::kResidentBlockOffset + 4], 0);
}

struct Unusable {
  const char* what;
  mode_t mode;
  long size_change;
};

const Unusable kUnusable[] = {
    {"group may write", 0620, 0},
    {"others may write", 0602, 0},
    {"group may read", 0640, 0},
    {"one byte short", 0600, -1},
    {"a page too long", 0600, 4096},
};

TEST_F(ResidentMemory, UnsafeObjectIsNeitherMappedNorWritten) {
  for (const Unusable& u : kUnusable) {
    SCOPED_TRACE(u.what);
    host::ScriptedPc run;
    SharedObject object(u.mode, static_cast<size_t>(static_cast<long>(host::kResidentMemorySize) + u.size_change));
    const std::string before = object.pages();
    write_file(dir.file("VARKE.CFG"), default_record());
    run.attach_resident(object.name());
    run.type("\x1By");
    ASSERT_EQ(run_varkecfg(run, dir), 0);
    EXPECT_FALSE(run.resident_attached());
    EXPECT_TRUE(says(run, kNotLoaded));
    EXPECT_EQ(object.pages(), before);
  }
}

TEST_F(ResidentMemory, ObjectOfAnotherUserIsNotUsed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the object away";
  SharedObject object(0600, host::kResidentMemorySize);
  ASSERT_EQ(fchown(object.fd(), host::ScriptedPc::kNobody, host::ScriptedPc::kNobody), 0);
  const std::string before = object.pages();
  save_with(object);
  EXPECT_FALSE(pc.resident_attached());
  EXPECT_TRUE(says(pc, kNotLoaded));
  EXPECT_EQ(object.pages(), before);
}

TEST_F(ResidentMemory, LinkInPlaceOfTheObjectIsNotFollowed) {
  SharedObject object(0600, host::kResidentMemorySize);
  const std::string link = std::string(object.name()) + "-link";
  ASSERT_EQ(symlink(("/dev/shm" + std::string(object.name())).c_str(), ("/dev/shm" + link).c_str()), 0);
  const std::string before = object.pages();
  write_file(dir.file("VARKE.CFG"), default_record());
  pc.attach_resident(link.c_str());
  pc.type("\x1By");
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  unlink(("/dev/shm" + link).c_str());
  EXPECT_FALSE(pc.resident_attached());
  EXPECT_TRUE(says(pc, kNotLoaded));
  EXPECT_EQ(object.pages(), before);
}

TEST_F(ResidentMemory, ObjectThatNoStandInHoldsIsNotUsed) {
  SharedObject object(0600, host::kResidentMemorySize);
  object.release();  // left behind by a stand-in that was killed
  const std::string before = object.pages();
  save_with(object);
  EXPECT_FALSE(pc.resident_attached());
  EXPECT_TRUE(says(pc, kNotLoaded));
  EXPECT_EQ(object.pages(), before);
}

// The stand-in was alive when the run began and mapped its pages; by the
// save it has gone, or the name stands for another stand-in's object.
struct DuringTheRun {
  const char* what;
  bool replaced;
};

const DuringTheRun kDuringTheRun[] = {
    {"its holder ends", false},
    {"another object takes the name", true},
};

TEST_F(ResidentMemory, StandInGoneBeforeTheSaveIsNotWritten) {
  for (const DuringTheRun& d : kDuringTheRun) {
    SCOPED_TRACE(d.what);
    host::ScriptedPc run;
    SharedObject object(0600, host::kResidentMemorySize);
    const std::string before = object.pages();
    std::unique_ptr<SharedObject> successor;
    run.while_running([&] {
      if (d.replaced) {
        successor = std::make_unique<SharedObject>(0600, host::kResidentMemorySize);
      } else {
        object.release();
      }
    });
    write_file(dir.file("VARKE.CFG"), default_record());
    run.attach_resident(object.name());
    run.type("\x1By");
    ASSERT_EQ(run_varkecfg(run, dir), 0);
    EXPECT_TRUE(run.resident_attached());
    EXPECT_TRUE(says(run, kNotLoaded)) << run.stdout_bytes();
    EXPECT_FALSE(says(run, kUpdated));
    EXPECT_EQ(object.pages(), before);
    if (successor) {
      EXPECT_EQ(successor->pages(), before);
    }
    EXPECT_EQ(read_file(dir.file("VARKE.CFG")), default_record());
  }
}

TEST_F(ResidentMemory, AbsentObjectLeavesThePcItsOwnVectors) {
  write_file(dir.file("VARKE.CFG"), default_record());
  pc.attach_resident("/varke-resident-test-absent");
  pc.type("\x1By");
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  EXPECT_FALSE(pc.resident_attached());
  EXPECT_TRUE(says(pc, kNotLoaded));
}

// Another process of the user's cuts the object down and regrows it, again
// and again, while saves run: an access that the object cannot back is a
// resident that is not loaded, never a crash, and the record is saved.
TEST_F(ResidentMemory, ObjectResizedDuringTheSaveEndsNoRun) {
  SharedObject object(0600, host::kResidentMemorySize);
  std::string whole(host::kResidentMemorySize, '\0');
  ASSERT_EQ(pread(object.fd(), &whole[0], whole.size(), 0), static_cast<ssize_t>(whole.size()));
  fflush(nullptr);
  pid_t hammer = fork();
  ASSERT_GE(hammer, 0);
  if (hammer == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (;;) {
      if (ftruncate(object.fd(), 0) != 0 || ftruncate(object.fd(), static_cast<off_t>(whole.size())) != 0 ||
          pwrite(object.fd(), whole.data(), whole.size(), 0) != static_cast<ssize_t>(whole.size())) {
        _exit(1);
      }
    }
  }
  write_file(dir.file("VARKE.CFG"), default_record());
  for (int save = 0; save < 500 && !HasFailure(); ++save) {
    SCOPED_TRACE(save);
    host::ScriptedPc run;
    run.attach_resident(object.name());
    run.type("\x1By");
    EXPECT_EQ(run_varkecfg(run, dir), 0);  // -7 when SIGBUS ended it
    EXPECT_NE(says(run, kUpdated), says(run, kNotLoaded)) << run.stdout_bytes();
    EXPECT_EQ(read_file(dir.file("VARKE.CFG")), default_record());
  }
  kill(hammer, SIGKILL);
  int status = 0;
  waitpid(hammer, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the hammering process gave up";
}

// In the run's own process: the first store into the resident's page, that
// is into its block, finds it write-protected, and the handler takes the
// object away (cuts it to nothing, as another process of the user's could)
// before the store goes on.
int taken_object = -1;
uint8_t* guarded_page = nullptr;

void take_the_object_at_the_store(int, siginfo_t* info, void*) {
  uint8_t* at = static_cast<uint8_t*>(info->si_addr);
  if (guarded_page && at >= guarded_page && at < guarded_page + host::kPageSize) {
    if (ftruncate(taken_object, 0) != 0) _exit(126);
    mprotect(guarded_page, host::kPageSize, PROT_READ | PROT_WRITE);
    guarded_page = nullptr;
    return;
  }
  signal(SIGSEGV, SIG_DFL);  // a fault of another kind: as it would be
}

void take_the_object_at_the_first_store(const host::Machine& machine, int object) {
  taken_object = object;
  guarded_page = machine.pages[host::kResidentPageLinear / host::kPageSize];
  struct sigaction action = {};
  action.sa_sigaction = take_the_object_at_the_store;
  action.sa_flags = SA_SIGINFO;
  if (sigaction(SIGSEGV, &action, nullptr) != 0 || mprotect(guarded_page, host::kPageSize, PROT_READ) != 0) {
    _exit(126);
  }
}

// The object loses its backing at the first store of the update: the
// resident was not updated, and the save says so.
TEST_F(ResidentMemory, ObjectTakenAwayDuringTheUpdateIsNotReportedUpdated) {
  SharedObject object(0600, host::kResidentMemorySize);
  write_file(dir.file("VARKE.CFG"), default_record());
  pc.attach_resident(object.name());
  const int fd = object.fd();
  pc.pause([this, fd] { take_the_object_at_the_first_store(pc.machine(), fd); });
  pc.type("\x1By");
  EXPECT_EQ(run_varkecfg(pc, dir), 0);
  EXPECT_TRUE(pc.resident_attached());
  struct stat st;
  ASSERT_EQ(fstat(object.fd(), &st), 0);
  EXPECT_EQ(st.st_size, 0) << "the store never came";
  EXPECT_TRUE(says(pc, kNotLoaded)) << pc.stdout_bytes();
  EXPECT_FALSE(says(pc, kUpdated));
  EXPECT_EQ(read_file(dir.file("VARKE.CFG")), default_record());
}

// A block that begins in the shared page and runs on into the machine's own
// memory after it: each byte goes to the memory behind its own page.
TEST_F(ResidentMemory, BlockAcrossTheEndOfTheSharedPage) {
  SharedObject object(0600, host::kResidentMemorySize);
  constexpr uint16_t kOffset = 0x0FE0;  // +0..+31 shared, +32 on at linear 91000h
  object.set_vector(host::kResidentSegment, kOffset);
  uint8_t* own = pc.machine().memory + host::kResidentPageLinear + host::kPageSize;
  memset(own, 0x5C, 128);
  memcpy(own + ResidentBlock::kMarker - 32, kPresenceMarker, kPresenceMarkerLength);
  const std::string before = object.pages();
  save_with(object);
  EXPECT_TRUE(pc.resident_attached());
  EXPECT_TRUE(says(pc, kUpdated));
  const std::string written = std::string("\xFE\x00\x00\x00", 4) + default_record();
  std::string expected = before;
  expected.replace(host::kPageSize + kOffset + 4, 28, written.substr(0, 28));
  EXPECT_EQ(object.pages(), expected);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(own), 31), written.substr(28));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(own + 31), kPresenceMarkerLength),
            std::string(kPresenceMarker, kPresenceMarkerLength));
}

}  // namespace
