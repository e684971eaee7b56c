#pragma once
// ScopeExit: runs a clean-up when the scope ends, by return or by exception,
// unless Release() was called first. It stands where code would otherwise
// repeat the same clean-up on every failing path, or write
// catch (...) { clean up; throw; }.
//
//   int fd = ::open(...);
//   ScopeExit close_fd([&] { ::close(fd); });
//   ... every return and every exception closes fd ...
//
// The clean-up must not raise (it runs in the destructor).
//
// Thread rules: an object of the scope that made it; none of its own.
#include <type_traits>
#include <utility>

namespace qel {

template <typename Fn>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Fn fn) noexcept(std::is_nothrow_move_constructible_v<Fn>) : fn_(std::move(fn)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (armed_) fn_();
  }

  // The work succeeded: the clean-up is not wanted any more.
  void Release() noexcept { armed_ = false; }

 private:
  Fn fn_;
  bool armed_ = true;
};

}  // namespace qel
