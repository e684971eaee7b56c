#pragma once
// A fresh root for each test, installed as global_log_root so that event
// times come from its anchor, and everything cleared again afterwards.
#include <gtest/gtest.h>

#include <memory>

#include "counting_storage.h"
#include "log/log_root.h"

namespace qel::test {

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = TLogRoot::Create();
    global_log_root.store(root);
  }
  void TearDown() override {
    global_log_root.store(nullptr);
    root->clear_all();
    root->clear_contexts();
  }

  std::shared_ptr<CountingStorage> storage_on(const std::shared_ptr<ILogGroup>& group, bool read = false) {
    auto s = std::make_shared<CountingStorage>(read);
    group->register_storage(s);
    return s;
  }

  // A group under the root that runs and has no header of its own.
  std::shared_ptr<ILogGroup> group(const std::string& name) {
    std::shared_ptr<ILogGroup> g;
    EXPECT_TRUE(root->find_group(name, g));
    return g;
  }

  std::shared_ptr<TLogRoot> root;
};

}  // namespace qel::test
