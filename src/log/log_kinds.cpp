/*
 * Maps kind numbers to constant texts by range-checked table lookup; the returned views point at
 * string literals, so they never dangle.
 */
#include "log/log_kinds.h"

#include <array>

namespace qel {

std::string_view log_kind_text(int kind) {
  // Indexed by enumerator value, so LK_ERROR (5) gives "Error"; one text too few would still
  // compile and leave the last kind's empty.
  static constexpr std::array<std::string_view, kLogKindCount> kTexts = {
      "------------", "Group",     "Show Stopper", "Critical", "Exception",    "Error", "Warning",
      "Hint",         "Important", "Info",         "Verbose",  "Very Verbose", "Debug"};
  if (kind < 0 || kind >= kLogKindCount) return "Unknown";
  return kTexts[static_cast<size_t>(kind)];
}

std::string_view group_kind_prefix(int kind) {
  static constexpr std::array<std::string_view, kGroupKindCount> kPrefixes = {"", "|GK_READER|", "|GK_CONVERT_SESSION|",
                                                                              "|GK_TITLESET|"};
  // Tested before the cast, which would turn a negative kind into a huge index.
  if (kind < 0 || kind >= kGroupKindCount) return "";
  return kPrefixes[static_cast<size_t>(kind)];
}

}  // namespace qel
