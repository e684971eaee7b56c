#pragma once
// Status: the result of one of the project's own calls that can fail, in
// the manner of LevelDB's: ok, or an error code with a message for a person.
// An ok Status is one null pointer, so returning it costs nothing; an error
// owns its code and text on the heap. [[nodiscard]]: a failure that is
// dropped without a look is a compile warning.
//
// Which error style lives where (docs/errors.md says it at length):
// - A function the original design names keeps the form it has there: a
//   Boolean result, a text in the result, failure lines in the report, an
//   error number in an event, or the named exception (EHttpPostError,
//   EConvertError, ...). FFmpeg-compatible routines return FFmpeg's negative
//   codes. Those forms are the public edge of rtl, platform, components,
//   ffmpeg and imagery and never change to Status.
// - The project's own fallible helpers beneath and beside them (file
//   replacement, hive serialisation, a transfer's start, the report's
//   saving, the mail route) return Status instead of a bool with a text
//   through an out parameter or a stored "last error".
// - An exception that reaches an event handler, a task or a start-up step
//   is caught there and reported with Guarded (common/guarded.h); nothing is
//   swallowed without a line.
//
// Thread rules: a Status is a value; distinct objects may be used on
// distinct threads, one object is not shared between threads while written.
#include <memory>
#include <string>
#include <utility>

namespace qel {

// What kind of failure a Status reports. Callers branch on the kind only
// where they act differently on it; the message is for people.
enum class StatusCode : int {
  kOk = 0,
  kInvalidArgument,  // the input was refused before anything was done
  kIOError,          // the operating system refused a file or folder operation
  kBusy,             // the object is in use by an earlier call
  kFailed,           // any other failure
};

class [[nodiscard]] Status {
 public:
  // Ok.
  Status() noexcept = default;
  static Status Ok() noexcept { return Status(); }
  // An error; an empty message is allowed but tells the reader nothing.
  static Status Error(StatusCode code, std::string message) {
    return Status(code == StatusCode::kOk ? StatusCode::kFailed : code, std::move(message));
  }
  static Status InvalidArgument(std::string message) {
    return Status(StatusCode::kInvalidArgument, std::move(message));
  }
  static Status IOError(std::string message) { return Status(StatusCode::kIOError, std::move(message)); }
  static Status Busy(std::string message) { return Status(StatusCode::kBusy, std::move(message)); }
  static Status Failed(std::string message) { return Status(StatusCode::kFailed, std::move(message)); }

  Status(const Status& other) : state_(other.state_ ? std::make_unique<State>(*other.state_) : nullptr) {}
  Status& operator=(const Status& other) {
    if (this != &other) state_ = other.state_ ? std::make_unique<State>(*other.state_) : nullptr;
    return *this;
  }
  // A moved-from Status is ok.
  Status(Status&&) noexcept = default;
  Status& operator=(Status&&) noexcept = default;

  bool ok() const noexcept { return !state_; }
  StatusCode code() const noexcept { return state_ ? state_->code : StatusCode::kOk; }
  // The error's text; empty when ok.
  const std::string& message() const noexcept { return state_ ? state_->message : Empty(); }

 private:
  struct State {
    StatusCode code;
    std::string message;
  };

  Status(StatusCode code, std::string message) : state_(std::make_unique<State>(State{code, std::move(message)})) {}
  static const std::string& Empty() noexcept {
    static const std::string empty;
    return empty;
  }

  std::unique_ptr<State> state_;
};

}  // namespace qel
