// Host services and memory blocks: thin calls through the record, blocks known by pointer.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/testing.h"
#include "shell/shell.h"

namespace {

uint8_t abortAnswer = 0;
int abortCalls = 0;
uint8_t HostAbort() {
  ++abortCalls;
  return abortAnswer;
}

std::vector<std::pair<int32_t, int32_t>> progress;
void HostProgress(int32_t done, int32_t total) {
  progress.emplace_back(done, total);
}

// A host record whose routines are reached through far routine pointers, as a host hands them.
class HostServices : public ::testing::Test {
 protected:
  void SetUp() override {
    record_.abortProc = MakeProcInstance(reinterpret_cast<NATIVEPROC>(HostAbort), 0);
    record_.progressProc = MakeProcInstance(reinterpret_cast<NATIVEPROC>(HostProgress), 0);
    gStuff = &record_;
    abortCalls = 0;
    progress.clear();
    live_ = win16::LiveBlocks();
  }
  void TearDown() override {
    FreeProcInstance(record_.abortProc);
    FreeProcInstance(record_.progressProc);
    win16::FailNthAllocation(0);
    win16::FailNthLock(0);
    win16::SetMoveOnUnlock(false);
    EXPECT_EQ(win16::LiveBlocks(), live_);
  }
  FilterRecord record_{};
  std::size_t live_ = 0;
};

TEST_F(HostServices, TestAbortPassesTheHostsAnswerUnchanged) {
  for (uint8_t answer : {0, 1, 0x80, 0xFF}) {
    abortAnswer = answer;
    EXPECT_EQ(TestAbort(), answer);
  }
  EXPECT_EQ(abortCalls, 4);
}

TEST_F(HostServices, UpdateProgressPassesBothCountsUnchanged) {
  UpdateProgress(5, 10);
  UpdateProgress(12, 10);  // done beyond total: no clamping
  UpdateProgress(-1, 0x7FFFFFFF);
  EXPECT_EQ(progress,
            (std::vector<std::pair<int32_t, int32_t>>{{5, 10}, {12, 10}, {-1, 0x7FFFFFFF}}));
  EXPECT_EQ(abortCalls, 0);
}

TEST_F(HostServices, NewPtrGivesALockedUninitialisedBlockAtOffsetZero) {
  win16::SetMoveOnUnlock(true);  // fills fresh blocks and moves unlocked ones
  FARPTR p = NewPtr(6);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(OFFSETOF(p), 0);
  HGLOBAL h = LOWORD(GlobalHandle(SELECTOROF(p)));
  EXPECT_EQ(GlobalSize(h), 6u);
  EXPECT_EQ(win16::LockCount(h), 1u);  // stays locked, so it never moves
  const auto* bytes = static_cast<const uint8_t*>(ResolveFarPtr(p));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bytes[i], 0xA5) << "no zero-fill was asked for";
  DisposPtr(p);
  EXPECT_EQ(GlobalHandle(SELECTOROF(p)), 0u);
}

TEST_F(HostServices, NewPtrAbove64KIsOneContiguousBlock) {
  const int32_t size = 5 * 65536 + 3;
  FARPTR p = NewPtr(size);
  ASSERT_NE(p, 0u);
  auto* bytes = static_cast<uint8_t*>(ResolveFarPtr(p));
  std::memset(bytes, 0x3C, size);
  EXPECT_EQ(bytes[size - 1], 0x3C);
  EXPECT_EQ(GlobalSize(LOWORD(GlobalHandle(SELECTOROF(p)))), static_cast<DWORD>(size));
  DisposPtr(p);
}

TEST_F(HostServices, NewPtrFailuresReturnNullAndKeepNothing) {
  win16::FailNthAllocation(1);
  EXPECT_EQ(NewPtr(100), 0u);
  win16::FailNthLock(1);
  EXPECT_EQ(NewPtr(100), 0u);  // the block that could not be locked was released
  EXPECT_EQ(win16::LiveBlocks(), live_);
}

TEST_F(HostServices, DisposPtrIgnoresNullAndStrangersAndLooksOnlyAtTheSelector) {
  DisposPtr(0);
  DisposPtr(MAKELP(0, 0x1234));
  DisposPtr(MAKELP(0x1237, 0));  // a selector of no block
  HGLOBAL foreign = GlobalAlloc(GMEM_MOVEABLE, 4);
  DisposPtr(MAKELP(foreign, 0));  // a handle is no selector
  EXPECT_EQ(GlobalSize(foreign), 4u);
  GlobalFree(foreign);
  EXPECT_EQ(win16::LiveBlocks(), live_);

  FARPTR p = NewPtr(32);
  DisposPtr(p + 17);  // the offset half is not looked at
  EXPECT_EQ(win16::LiveBlocks(), live_);
}

}  // namespace
