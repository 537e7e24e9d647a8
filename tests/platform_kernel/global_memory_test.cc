// Global memory: handles, selectors, locks, moving blocks and injected failures.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/testing.h"
#include "platform/win16.h"

namespace {

// Every test starts from the default heap settings and leaves no block behind.
class GlobalMemory : public ::testing::Test {
 protected:
  // The count taken here is a baseline rather than an assumed zero, so blocks that were already
  // live before the test do not fail the comparison in TearDown.
  void SetUp() override { live_ = win16::LiveBlocks(); }
  // The switches are set through free functions, not through the fixture object, so without this
  // reset they would carry over into the next test. It also runs after an ASSERT has cut a test
  // body short.
  void TearDown() override {
    win16::SetMoveOnUnlock(false);
    win16::SetGuardedAllocations(false);
    win16::FailNthAllocation(0);
    win16::FailNthLock(0);
    win16::SetAllocationLimit(0);
    EXPECT_EQ(win16::LiveBlocks(), live_);
  }
  std::size_t live_ = 0;
};

TEST_F(GlobalMemory, LockGivesSelectorAtOffsetZeroAndHandleComesBack) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 100);
  ASSERT_NE(h, 0);
  FARPTR p = GlobalLock(h);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(OFFSETOF(p), 0);
  EXPECT_NE(SELECTOROF(p), h);
  // The answer packs two words: the handle in the low one, the selector in the high one.
  DWORD both = GlobalHandle(SELECTOROF(p));
  EXPECT_EQ(LOWORD(both), h);
  EXPECT_EQ(HIWORD(both), SELECTOROF(p));
  EXPECT_EQ(GlobalSize(h), 100u);
  EXPECT_NE(ResolveFarPtr(p), nullptr);
  EXPECT_EQ(static_cast<char*>(ResolveFarPtr(p)) + 10, ResolveFarPtr(p + 10));
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), 0);
}

TEST_F(GlobalMemory, BlocksAreDistinctAndStrangersAreRefused) {
  HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 8);
  HGLOBAL b = GlobalAlloc(GMEM_FIXED, 8);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_NE(a, b);
  FARPTR pa = GlobalLock(a), pb = GlobalLock(b);
  EXPECT_NE(SELECTOROF(pa), SELECTOROF(pb));
  EXPECT_NE(SELECTOROF(pa), b);  // no selector doubles as a handle
  EXPECT_NE(SELECTOROF(pb), a);

  EXPECT_EQ(GlobalHandle(0), 0u);
  EXPECT_EQ(GlobalHandle(a), 0u);  // a handle is not a selector
  EXPECT_EQ(GlobalHandle(0x1235), 0u);
  EXPECT_EQ(ResolveFarPtr(0), nullptr);
  EXPECT_EQ(ResolveFarPtr(MAKELP(a, 0)), nullptr);
  EXPECT_EQ(GlobalLock(SELECTOROF(pa)), 0u);
  EXPECT_EQ(GlobalSize(0x1234), 0u);
  EXPECT_EQ(GlobalFree(0x1234), 0x1234);  // the handle back: not freed

  // The far pointer is only a number, so pa and the selector taken from it can still be looked up
  // after the free to show that both are dead.
  UINT sel = SELECTOROF(pa);
  GlobalUnlock(a);
  GlobalFree(a);
  EXPECT_EQ(GlobalHandle(sel), 0u);  // a freed block's selector is dead
  EXPECT_EQ(ResolveFarPtr(pa), nullptr);
  EXPECT_EQ(GlobalFree(a), a);
  GlobalUnlock(b);
  GlobalFree(b);
}

TEST_F(GlobalMemory, OffsetsBeyondTheBlockDoNotResolve) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
  FARPTR p = GlobalLock(h);
  // In a block of 16 bytes, offsets 0 to 15 hold data. Offset 16 still resolves, as an end pointer
  // to compare with but not to read through; 17 is the first to give null.
  EXPECT_NE(ResolveFarPtr(p + 16), nullptr);  // one past the end
  EXPECT_EQ(ResolveFarPtr(p + 17), nullptr);
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST_F(GlobalMemory, LocksNest) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  FARPTR p1 = GlobalLock(h);
  FARPTR p2 = GlobalLock(h);
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(win16::LockCount(h), 2u);
  EXPECT_NE(GlobalUnlock(h), 0);  // still locked once
  EXPECT_EQ(GlobalUnlock(h), 0);
  // The count stops at 0 instead of wrapping round, so one unlock too many does no harm to later
  // locks.
  EXPECT_EQ(GlobalUnlock(h), 0);  // not locked at all: nothing to undo
  EXPECT_EQ(win16::LockCount(h), 0u);
  GlobalFree(h);
}

TEST_F(GlobalMemory, BigBlocksAreContiguousToTheLastByte) {
  // This is 196615 bytes, three full 64 KB stretches and 7 more, so the native bytes must run on
  // well past the point where a 16-bit offset would wrap.
  const DWORD size = 3u * 65536u + 7;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  ASSERT_NE(h, 0);
  EXPECT_EQ(GlobalSize(h), size);
  auto* bytes = static_cast<unsigned char*>(ResolveFarPtr(GlobalLock(h)));
  ASSERT_NE(bytes, nullptr);
  // ASSERT ends the test at the first wrong byte; EXPECT could report a failure for each of the
  // 196615.
  for (DWORD i = 0; i < size; ++i) ASSERT_EQ(bytes[i], 0) << i;
  bytes[size - 1] = 0x5A;
  EXPECT_EQ(bytes[size - 1], 0x5A);
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST_F(GlobalMemory, DebugModeFillsUninitialisedBlocks) {
  // The switch that moves blocks on unlock also turns on the fill pattern. It is set before the
  // allocations because the pattern must be there at the first lock; a request for zeroed memory
  // still wins over it.
  win16::SetMoveOnUnlock(true);
  struct Case {
    UINT flags;
    unsigned char expected;
  } cases[] = {{GMEM_MOVEABLE, 0xA5}, {GMEM_FIXED, 0xA5}, {GMEM_MOVEABLE | GMEM_ZEROINIT, 0}};
  for (const Case& c : cases) {
    HGLOBAL h = GlobalAlloc(c.flags, 300);
    auto* bytes = static_cast<unsigned char*>(ResolveFarPtr(GlobalLock(h)));
    for (int i = 0; i < 300; ++i) ASSERT_EQ(bytes[i], c.expected) << c.flags << " at " << i;
    GlobalUnlock(h);
    GlobalFree(h);
  }
}

TEST_F(GlobalMemory, UnlockedMoveableBlocksMoveButKeepContentsAndSelector) {
  win16::SetMoveOnUnlock(true);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 64);
  FARPTR p = GlobalLock(h);
  void* before = ResolveFarPtr(p);
  // Six bytes take in the terminating zero, which the string comparison after the move relies on.
  std::memcpy(before, "shard", 6);
  // This second lock raises the count to 2, so the next unlock leaves one lock in place and the
  // block may not move yet.
  GlobalLock(h);
  GlobalUnlock(h);
  EXPECT_EQ(ResolveFarPtr(p), before);  // still locked once: stays put
  GlobalUnlock(h);
  void* after = ResolveFarPtr(p);
  EXPECT_NE(after, before);
  EXPECT_STREQ(static_cast<char*>(after), "shard");
  // The far pointer is the same as before although the native address has changed: across an
  // unlock a caller may keep the former but must resolve the latter again.
  EXPECT_EQ(GlobalLock(h), p);
  GlobalUnlock(h);
  GlobalFree(h);

  HGLOBAL f = GlobalAlloc(GMEM_FIXED, 64);  // fixed blocks never move
  FARPTR pf = GlobalLock(f);
  void* fixedBase = ResolveFarPtr(pf);
  GlobalUnlock(f);
  EXPECT_EQ(ResolveFarPtr(pf), fixedBase);
  GlobalFree(f);
}

TEST_F(GlobalMemory, InjectedFailureHitsExactlyTheNthAllocation) {
  win16::FailNthAllocation(3);
  HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 8);
  HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 8);
  HGLOBAL c = GlobalAlloc(GMEM_MOVEABLE, 8);
  HGLOBAL d = GlobalAlloc(GMEM_MOVEABLE, 8);
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);
  EXPECT_EQ(c, 0);
  EXPECT_NE(d, 0);  // one shot
  // The count runs a, b, c, d, so only c is refused. It adds no live block and needs no free.
  EXPECT_EQ(win16::LiveBlocks(), live_ + 3);
  GlobalFree(a);
  GlobalFree(b);
  GlobalFree(d);
}

TEST_F(GlobalMemory, InjectedLockFailureLeavesTheBlockUnlocked) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
  // Counting starts here: the first lock succeeds, the second fails without raising the count, the
  // third succeeds. Two unlocks therefore balance the three calls.
  win16::FailNthLock(2);
  EXPECT_NE(GlobalLock(h), 0u);
  EXPECT_EQ(GlobalLock(h), 0u);
  EXPECT_EQ(win16::LockCount(h), 1u);
  EXPECT_NE(GlobalLock(h), 0u);
  GlobalUnlock(h);
  GlobalUnlock(h);
  GlobalFree(h);
}

TEST_F(GlobalMemory, SizeLimitAndEmptyRequestsFail) {
  // The limit is inclusive: 1000 bytes pass and 1001 fail.
  win16::SetAllocationLimit(1000);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 1001), 0);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 1000);
  EXPECT_NE(h, 0);
  GlobalFree(h);
  EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0), 0);
}

TEST_F(GlobalMemory, HandlesOfFreedBlocksAreNotReusedAtOnce) {
  HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 8);
  GlobalFree(first);
  HGLOBAL second = GlobalAlloc(GMEM_MOVEABLE, 8);
  EXPECT_NE(second, first);
  GlobalFree(second);
}

TEST_F(GlobalMemory, GuardedBlocksEndAgainstAnInaccessiblePage) {
  win16::SetGuardedAllocations(true);
  // 4128 bytes span more than one 4 KB page and are a multiple of 16, so the block can end right
  // at the page boundary and still start on a 16-byte boundary.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4096 + 32);
  ASSERT_NE(h, 0);
  auto* bytes = static_cast<unsigned char*>(ResolveFarPtr(GlobalLock(h)));
  std::memset(bytes, 1, 4096 + 32);  // the whole block is writable
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 16, 0u);
  // The write runs in a child process, so this one survives it and goes on to release the block.
  EXPECT_DEATH(bytes[4096 + 32] = 2, "");
  GlobalUnlock(h);
  GlobalFree(h);
}

}  // namespace
