#include "rtl/status.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace qel {
namespace {

// Success costs one pointer and carries nothing; an error keeps its kind and
// text through every copy and move, and a copy never shares the original's.
TEST(Status, OkIsFreeAndAnErrorKeepsItsKindAndTextThroughCopies) {
  static_assert(sizeof(Status) == sizeof(void*));
  const Status ok;
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.code(), StatusCode::kOk);
  EXPECT_EQ(ok.message(), "");

  const struct {
    Status status;
    StatusCode code;
  } cases[] = {
      {Status::InvalidArgument("bad address"), StatusCode::kInvalidArgument},
      {Status::IOError("bad address"), StatusCode::kIOError},
      {Status::Busy("bad address"), StatusCode::kBusy},
      {Status::Failed("bad address"), StatusCode::kFailed},
      // An "error" of kind ok would read as success: it is a plain failure.
      {Status::Error(StatusCode::kOk, "bad address"), StatusCode::kFailed},
  };
  for (const auto& c : cases) {
    Status copy = c.status;
    EXPECT_FALSE(copy.ok());
    EXPECT_EQ(copy.code(), c.code);
    EXPECT_EQ(copy.message(), "bad address");
    copy = Status::Ok();
    EXPECT_EQ(c.status.message(), "bad address");  // the original is its own

    Status moved_from = c.status;
    const Status moved = std::move(moved_from);
    EXPECT_EQ(moved.code(), c.code);
    EXPECT_EQ(moved.message(), "bad address");
  }

  Status assigned = Status::Failed("first");
  assigned = Status::IOError("second");
  EXPECT_EQ(assigned.code(), StatusCode::kIOError);
  EXPECT_EQ(assigned.message(), "second");
  const Status& self = assigned;
  assigned = self;
  EXPECT_EQ(assigned.message(), "second");
}

}  // namespace
}  // namespace qel
