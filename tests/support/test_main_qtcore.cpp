#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/test_env.h"

// Tests of event-loop code without windows: a QCoreApplication for the run.
int main(int argc, char** argv) {
  const auto units = qel::test::start_test_process();
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
