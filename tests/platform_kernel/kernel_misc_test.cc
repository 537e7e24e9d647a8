// Small KERNEL services that the module calls at start-up.
#include <gtest/gtest.h>

#include "platform/testing.h"
#include "platform/win16.h"

namespace {

TEST(KernelMisc, LocalInitAndUnlockSegmentAreRecordedInOrder) {
  win16::ClearKernelCalls();
  EXPECT_EQ(LocalInit(0x1237, 0, 512), 1u);
  // The chosen answer stays in force until it is set again, hence the return to 1 below. A refused
  // call is recorded like any other.
  win16::SetLocalInitResult(0);
  EXPECT_EQ(LocalInit(0x1237, 16, 32), 0u);
  win16::SetLocalInitResult(1);
  // UINT has 16 bits here, so -1 is recorded as 0xFFFF.
  UnlockSegment(static_cast<UINT>(-1));
  EXPECT_EQ(win16::LocalInitCalls(),
            (std::vector<win16::LocalInitCall>{{0x1237, 0, 512}, {0x1237, 16, 32}}));
  EXPECT_EQ(win16::UnlockSegmentCalls(), std::vector<UINT>{0xFFFF});
  win16::ClearKernelCalls();
  EXPECT_TRUE(win16::LocalInitCalls().empty());
  EXPECT_TRUE(win16::UnlockSegmentCalls().empty());
}

}  // namespace
