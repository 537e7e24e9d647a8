// Routine thunks: native callbacks behind 32-bit far routine pointers.
#include <gtest/gtest.h>

#include "platform/win16.h"

namespace {

int calls = 0;
void Bump() {
  ++calls;
}
void Other() {}

TEST(FarProcs, ThunkResolvesToItsRoutineUntilFreed) {
  FARPTR a = MakeProcInstance(Bump, 0x20);
  FARPTR b = MakeProcInstance(Other, 0x20);
  FARPTR c = MakeProcInstance(Bump, 0x20);
  ASSERT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(ResolveFarProc(a), &Bump);
  EXPECT_EQ(ResolveFarProc(b), &Other);
  EXPECT_EQ(ResolveFarProc(c), &Bump);
  ResolveFarProc(a)();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ResolveFarPtr(a), nullptr);  // a routine is no data block

  FreeProcInstance(a);
  EXPECT_EQ(ResolveFarProc(a), nullptr);
  EXPECT_EQ(ResolveFarProc(c), &Bump);  // another instance of the same routine lives on
  FreeProcInstance(b);
  FreeProcInstance(c);
}

TEST(FarProcs, UnknownPointersResolveToNull) {
  EXPECT_EQ(MakeProcInstance(nullptr, 0x20), 0u);
  EXPECT_EQ(ResolveFarProc(0), nullptr);
  EXPECT_EQ(ResolveFarProc(MAKELP(0xFFFF, 0xFFF0)), nullptr);
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  FARPTR data = GlobalLock(h);
  EXPECT_EQ(ResolveFarProc(data), nullptr);
  GlobalUnlock(h);
  GlobalFree(h);
}

}  // namespace
