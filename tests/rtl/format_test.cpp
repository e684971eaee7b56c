#include <gtest/gtest.h>

#include "rtl/rtl.h"

using namespace qel;

TEST(Format, Smoke) { EXPECT_EQ(Format("%d-%s", 3, "x"), "3-x"); }
