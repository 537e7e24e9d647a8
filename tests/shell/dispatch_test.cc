// Selector dispatch: the result always travels back, unknown selectors touch nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/testing.h"
#include "shell/shell.h"
#include "tests/support/parameter_block.h"

namespace {

TEST(Dispatch, UnknownSelectorsAnswerMinus30100AndTouchNothing) {
  const int16_t selectors[] = {6, 7, 100, 32767, -1, -32768};
  for (int16_t selector : selectors) {
    FilterRecord record;
    std::memset(&record, 0xCC, sizeof record);  // any routine run would read or write it
    FilterRecord before = record;
    int32_t data = 0x12345678;
    int16_t result = 0x7777;
    const std::size_t live = win16::LiveBlocks();
    ENTRYPOINT1(selector, &record, &data, &result);
    EXPECT_EQ(result, -30100) << selector;
    EXPECT_EQ(gResult, -30100);
    EXPECT_EQ(gStuff, &record);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << selector;
    EXPECT_EQ(data, 0x12345678);
    EXPECT_EQ(win16::LiveBlocks(), live);
  }
}

// A record the engine can prepare: a 40 x 30 area of 3 planes, cell size 10.
struct PreparedRun {
  FilterRecord record{};
  FARPTR params = 0;
  PreparedRun() {
    params = NewPtr(kParamBlockSize);
    record.parameters = FillParameterBlock(params, 10);
    record.planes = 3;
    record.filterRect = ShortRect{0, 0, 30, 40};
    record.bufferSpace = -1;
  }
  ~PreparedRun() { DisposPtr(params); }
};

TEST(Dispatch, KnownSelectorRunsItsRoutineAndAFailureDoesNotLeak) {
  PreparedRun run;
  int32_t data = 99;
  int16_t result = 0x7777;
  ENTRYPOINT1(8, &run.record, &data, &result);
  EXPECT_EQ(result, -30100);
  int32_t space = run.record.bufferSpace;  // a copy: packed fields are unaligned
  EXPECT_EQ(space, -1);

  ENTRYPOINT1(filterSelectorPrepare, &run.record, &data, &result);
  EXPECT_EQ(result, 0);  // cleared after the failed call
  EXPECT_EQ(gResult, 0);
  space = run.record.bufferSpace;
  EXPECT_GT(space, 0);  // DoPrepare ran
  EXPECT_EQ(data, 99);

  result = 0x7777;
  Dispatch(filterSelectorFinish, &run.record, &data, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(data, 99);
}

}  // namespace
