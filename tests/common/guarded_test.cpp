/*
 * Checks that Guarded hands back the bool of the work it runs, and that anything thrown becomes a
 * false result plus one debug line naming the place. The table test catches that line through a
 * debug output hook and compares it with the text expected for each case; work without a result is
 * tried last.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/debug_output.h"
#include "common/guarded.h"
#include "rtl/exceptions.h"

namespace qel {
namespace {

TEST(Guarded, TurnsWhatRaisesIntoOneLineAndAFailure) {
  struct Case {
    const char* what;
    std::function<bool()> work;
    bool result;
    const char* line;  // null: nothing reported
  };
  const Case cases[] = {
      {"plain work", [] { return true; }, true, nullptr},
      {"a flag passes through", [] { return false; }, false, nullptr},
      {"standard exception", []() -> bool { throw std::runtime_error("disk gone"); }, false,
       "raised in TPlace.Step: Exception: disk gone"},
      {"our own class", []() -> bool { throw EArgumentException("no such key"); }, false,
       "raised in TPlace.Step: EArgumentException: no such key"},
      {"no std::exception", []() -> bool { throw 42; }, false, "raised in TPlace.Step: unknown exception"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    // The hook holds a reference to this round's vector, so it is taken out again before the
    // vector goes out of scope.
    SetDebugOutputHook([&](const std::string& line) { lines.push_back(line); });
    const bool result = Guarded("TPlace.Step", c.work);
    SetDebugOutputHook({});
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(lines, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{}) << c.what;
  }
  // Work without a result counts as done when it returns.
  int runs = 0;
  EXPECT_TRUE(Guarded("TPlace.Step", [&] { ++runs; }));
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace qel
