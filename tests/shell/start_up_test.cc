// Module start-up and exit: LibEntry, LibMain, WEP and the export stub.
#include <gtest/gtest.h>

#include "platform/testing.h"
#include "shell/shell.h"

namespace {

// Calls the start-up and exit routines directly and judges them by the kernel calls they leave on
// record and by hDllInstance. Both outlive a single test, so they are cleared before each one, and
// the LocalInit result is put back to success afterwards.
class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    win16::ClearKernelCalls();
    hDllInstance = 0;
  }
  void TearDown() override { win16::SetLocalInitResult(1); }
};

TEST_F(StartUp, WithoutAHeapNeitherLocalInitNorUnlockRuns) {
  EXPECT_EQ(LibEntry(0x0126, 0x0127, 0, 0), 1);
  EXPECT_EQ(hDllInstance, 0x0126);
  EXPECT_TRUE(win16::LocalInitCalls().empty());
  EXPECT_TRUE(win16::UnlockSegmentCalls().empty());
}

TEST_F(StartUp, WithAHeapLocalInitRunsThenTheDataSegmentIsUnlockedOnce) {
  EXPECT_EQ(LibEntry(0x0126, 0x0127, 256, 0), 1);
  // The heap is set up in the data segment, from 0 with the given size of 256.
  EXPECT_EQ(win16::LocalInitCalls(), (std::vector<win16::LocalInitCall>{{0x0127, 0, 256}}));
  // 0xFFFF is -1 as a UINT, which stands for the current data segment.
  EXPECT_EQ(win16::UnlockSegmentCalls(), std::vector<UINT>{0xFFFF});
  EXPECT_EQ(hDllInstance, 0x0126);
}

TEST_F(StartUp, FailedLocalInitFailsTheLoadWithoutLibMain) {
  win16::SetLocalInitResult(0);
  EXPECT_EQ(LibEntry(0x0126, 0x0127, 256, 0), 0);
  // LibMain stores the instance, so a zero here shows that it was not reached.
  EXPECT_EQ(hDllInstance, 0);
  EXPECT_TRUE(win16::UnlockSegmentCalls().empty());
}

TEST_F(StartUp, LibMainUnlocksOnlyForANonzeroHeap) {
  EXPECT_EQ(LibMain(0x0A06, 0x0A07, 0, 0), 1);
  EXPECT_TRUE(win16::UnlockSegmentCalls().empty());
  EXPECT_EQ(LibMain(0x0B06, 0x0B07, 1, 0), 1);
  // One entry after two calls: the first call, with size 0, added none.
  EXPECT_EQ(win16::UnlockSegmentCalls(), std::vector<UINT>{0xFFFF});
  EXPECT_EQ(hDllInstance, 0x0B06);
  EXPECT_TRUE(win16::LocalInitCalls().empty());  // LibMain never sets the heap up itself
}

TEST_F(StartUp, WepAndTheStubAnswerFixedValuesAndChangeNothing) {
  hDllInstance = 0x0C06;
  for (int16_t reason : {0, 1, -1, 32767}) EXPECT_EQ(WEP(reason), 1);
  EXPECT_EQ(___EXPORTEDSTUB(), 0);
  EXPECT_EQ(hDllInstance, 0x0C06);
  EXPECT_TRUE(win16::LocalInitCalls().empty());
  EXPECT_TRUE(win16::UnlockSegmentCalls().empty());
}

}  // namespace
