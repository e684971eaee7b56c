#pragma once
// A fresh root for each test, installed as global_log_root so that event
// times come from its anchor, and everything cleared again afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "counting_storage.h"
#include "log/log_root.h"

namespace qel::test {

// The shape of a text: every digit becomes '9', every ASCII letter 'A' or
// 'a' by its case, the rest stays ("10:11:12 Dec" -> "99:99:99 Aaa").
inline std::string shape(const std::string& text) {
  std::string s = text;
  for (char& c : s) {
    if (c >= '0' && c <= '9')
      c = '9';
    else if (c >= 'A' && c <= 'Z')
      c = 'A';
    else if (c >= 'a' && c <= 'z')
      c = 'a';
  }
  return s;
}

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
