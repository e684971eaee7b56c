#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/test_env.h"

// Tests of event-loop code without windows: a QCoreApplication for the run,
// made before the units start, as in the program.
int main(int argc, char** argv) {
  qel::test::prepare_test_process();
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  const auto units = qel::test::start_test_units();
  return RUN_ALL_TESTS();
}
