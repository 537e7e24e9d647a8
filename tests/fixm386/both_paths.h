// A fixture that runs each test once with the 32-bit path forced and once with the 16-bit path.
#ifndef TESTS_FIXM386_BOTH_PATHS_H
#define TESTS_FIXM386_BOTH_PATHS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "wsrc/fixm386/fixm386.h"

class BothPaths : public ::testing::TestWithParam<int16_t> {
 protected:
  void SetUp() override { FXM_ForceModel(GetParam()); }
  void TearDown() override { FXM_ForceModel(0); }
};

inline std::string PathName(const ::testing::TestParamInfo<int16_t>& info) {
  return info.param > 0 ? "Path386" : "Path286";
}

#define ON_BOTH_PATHS(suite) \
  INSTANTIATE_TEST_SUITE_P(, suite, ::testing::Values(int16_t(1), int16_t(-1)), PathName)

#endif
