#include <gtest/gtest.h>

#include <QApplication>

#include "support/test_env.h"

// Qt tests run on the offscreen platform unless the caller chose another one;
// the QApplication lives for the whole test run. The units start once it
// exists and shut down before it goes, as in the program.
int main(int argc, char** argv) {
  qel::test::prepare_test_process();
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  const auto units = qel::test::start_test_units();
  return RUN_ALL_TESTS();
}
