// The processor model: which flags choose which path, and that the platform is asked only once.
#include <gtest/gtest.h>

#include <ostream>

#include "platform/testing.h"
#include "wsrc/fixm386/fixm386.h"

namespace {

struct ModelCase {
  DWORD flags;
  int16_t model;
};
// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter when a
// case fails.
void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << "flags 0x" << std::hex << c.flags << std::dec << " -> " << c.model;
}

class ProcessorModel : public ::testing::TestWithParam<ModelCase> {
 protected:
  void TearDown() override {
    FXM_ForceModel(0);
    // The cached model and the flags are both global, so both are put back for the tests that
    // follow.
    win16::SetWinFlags(WF_PMODE | WF_CPU386 | WF_ENHANCED);
  }
};

TEST_P(ProcessorModel, FirstTwoPathCallCachesTheModelFromTheWinFlags) {
  // Clearing the cached model comes first; a model already chosen would hide the new flags.
  FXM_ForceModel(0);
  win16::SetWinFlags(GetParam().flags);
  EXPECT_EQ(LongSqrt(99), 9u);
  EXPECT_EQ(FXM_Model(), GetParam().model);
}

// Only a 286 flag selects the 16-bit path. Flags that name no processor, even 0, give 1.
INSTANTIATE_TEST_SUITE_P(, ProcessorModel,
                         ::testing::Values(ModelCase{WF_PMODE | WF_CPU286 | WF_STANDARD, -1},
                                           ModelCase{WF_CPU286, -1},
                                           ModelCase{WF_PMODE | WF_CPU386 | WF_ENHANCED, 1},
                                           ModelCase{WF_PMODE | WF_CPU486 | WF_ENHANCED, 1},
                                           ModelCase{WF_PMODE, 1}, ModelCase{0, 1}));

TEST(ProcessorModelOnce, IsNotTestedAgainWhenTheFlagsChange) {
  FXM_ForceModel(0);
  win16::SetWinFlags(WF_CPU286);
  // 1.5 x 2.0 = 3.0, and this first call fixes the model at -1. The division below runs after the
  // flags have changed and must not ask again.
  EXPECT_EQ(FixMul(0x00018000, 0x00020000), 0x00030000);
  win16::SetWinFlags(WF_CPU486);
  EXPECT_EQ(FracDiv(1, 2), 0x20000000);
  EXPECT_EQ(FXM_Model(), -1);
  FXM_ForceModel(0);
  win16::SetWinFlags(WF_PMODE | WF_CPU386 | WF_ENHANCED);
}

TEST(ProcessorModelOnce, OnePathRoutinesAndEarlyDoubleResultsLeaveItUntested) {
  FXM_ForceModel(0);
  EXPECT_EQ(Fix2Long(0x00018000), 1);
  EXPECT_EQ(Long2Fix(1), 0x00010000);
  EXPECT_EQ(FixRound(0x00008000), 1);
  EXPECT_EQ(ShortMul(300, 300), 90000);
  EXPECT_EQ(X2Long(0.5), 0);           // below one: decided before the dispatch
  EXPECT_EQ(X2Fix(1e10), 0x7FFFFFFF);  // saturated: likewise
  EXPECT_EQ(FXM_Model(), 0);
  EXPECT_EQ(ShortHypot(3, 4), 5);  // reaches the model through the root
  EXPECT_NE(FXM_Model(), 0);
  // Clears the model that ShortHypot has just cached.
  FXM_ForceModel(0);
}

}  // namespace
