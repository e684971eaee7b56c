#include <gtest/gtest.h>

#include <QApplication>

#include "support/test_env.h"

// Qt tests run on the offscreen platform unless the caller chose another one;
// the QApplication lives for the whole test run.
int main(int argc, char** argv) {
  const auto units = qel::test::start_test_process();
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
