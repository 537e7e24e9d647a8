// Registration resources as the module's objects declare them.
#include <gtest/gtest.h>

#include "platform/testing.h"
#include "tests/shell/registration_expect.h"

namespace {

// Reads the registration records from the test program itself, opened as data, and compares their
// bytes with the expected ones.
TEST(Registration, ThreeRecordsOf64BytesWithTheirFlags) {
  HINSTANCE self = win16::LoadProgramAsData();
  ASSERT_GE(self, 32) << win16::LastLoadError();
  for (const expect::Registration& r : expect::Registrations()) {
    EXPECT_EQ(expect::ResourceBytes(self, r.type), r.bytes) << r.type;
  }
  auto info = win16::DescribeModule(self);
  ASSERT_TRUE(info.has_value());
  int registrations = 0;
  for (const win16::ResourceInfo& res : info->resources) {
    // Resources whose type is a number, such as dialogs, are passed over; those with a named type
    // have 0 here.
    if (res.typeId != 0) continue;
    ++registrations;
    EXPECT_EQ(res.nameId, 1) << res.typeName;
    EXPECT_EQ(res.flags, 0x0C30) << res.typeName;
  }
  EXPECT_EQ(registrations, 3);
  FreeLibrary(self);
}

}  // namespace
