#pragma once
// The event kinds of the logging framework, sets of kinds, the kinds of
// seeded groups and what a load from file produced. Pure values, thread-safe.
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace qel {

// Ordered from the most to the least important; the log files show the
// display text of log_kind_text and the reader matches it back.
enum Tlog_kind : uint8_t {
  LK_DECORATION = 0,
  LK_GROUP = 1,
  LK_SHOWSTOPPER = 2,
  LK_CRITICAL = 3,
  LK_EXCEPTION = 4,
  LK_ERROR = 5,
  LK_WARNING = 6,
  LK_HINT = 7,
  LK_IMPORTANT = 8,
  LK_INFO = 9,
  LK_VERBOSE = 10,
  LK_VERYVERBOSE = 11,
  LK_DEBUG = 12,
};
constexpr int kLogKindCount = 13;

// "------------", "Group", ... "Debug"; "Unknown" for any other value.
std::string_view log_kind_text(int kind);

// A set of kinds as a 16-bit mask, bit n standing for kind n.
class Tlog_kinds {
 public:
  constexpr Tlog_kinds() = default;
  constexpr explicit Tlog_kinds(uint16_t mask) : mask_(mask) {}
  constexpr Tlog_kinds(std::initializer_list<Tlog_kind> kinds) {
    for (Tlog_kind k : kinds) mask_ = static_cast<uint16_t>(mask_ | (1u << k));
  }

  constexpr uint16_t mask() const { return mask_; }
  // A value above 15 is never a member.
  constexpr bool contains(int kind) const { return kind >= 0 && kind <= 15 && ((mask_ >> kind) & 1u) != 0; }
  constexpr bool empty() const { return mask_ == 0; }
  constexpr Tlog_kinds with(Tlog_kind k) const { return Tlog_kinds(static_cast<uint16_t>(mask_ | (1u << k))); }
  constexpr Tlog_kinds without(Tlog_kind k) const { return Tlog_kinds(static_cast<uint16_t>(mask_ & ~(1u << k))); }
  friend constexpr bool operator==(Tlog_kinds a, Tlog_kinds b) { return a.mask_ == b.mask_; }

 private:
  uint16_t mask_ = 0;
};

// LK_DEBUG alone: the default discard set of groups, storages and the
// configuration component.
constexpr Tlog_kinds kDefaultLogDiscard{4096};
// Every kind: the flush set of a crash log.
constexpr Tlog_kinds kAllLogKinds{8191};

// The kind of a seeded group; its name is the prefix followed by a GUID.
enum Tgroup_kind : uint8_t {
  GK_NONE = 0,
  GK_READER = 1,
  GK_CONVERT_SESSION = 2,
  GK_TITLESET = 3,
};
constexpr int kGroupKindCount = 4;

// "", "|GK_READER|", "|GK_CONVERT_SESSION|", "|GK_TITLESET|"; "" out of range.
std::string_view group_kind_prefix(int kind);

// What a load from file produced (the first name keeps its historic spelling).
enum ELogLoadType : uint8_t {
  lltUnknwon,
  lltNew,
  lltLegacy,
  lltMultiple,
  lltError,
  lltLegacyError,
};

}  // namespace qel
