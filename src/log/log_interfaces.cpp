/*
 * Holds the process-wide log root and a shortcut that logs to it, and finds placeholder names
 * through an index built on the first lookup.
 */
#include "log/log_interfaces.h"

#include <array>
#include <vector>

#include "log/log_info_items.h"

namespace qel {

TGlobalLogRoot global_log_root;

void add_root_log(Tlog_kind kind, std::string_view text) {
  // The local reference keeps the root alive during the call; without a root the text is dropped.
  if (const std::shared_ptr<ILogRoot> root = global_log_root.load()) root->AddLog(kind, text, nullptr, true);
}

Log_info_item find_log_info_item(std::string_view name) {
  // The rows by the length of their names: a lookup compares the few of its length.
  constexpr size_t kLongest = 32;
  struct TByLength {
    std::array<std::vector<uint8_t>, kLongest + 1> rows;
    TByLength() {
      for (size_t i = 0; i < nb_info_items; ++i)
        if (log_info_table[i].name.size() <= kLongest) rows[log_info_table[i].name.size()].push_back(static_cast<uint8_t>(i));
    }
  };
  static const TByLength by_length;
  // Longer names must stop here, as their length would index past rows.
  if (name.empty() || name.size() > kLongest) return nb_info_items;
  // "time" has length 4: type and date are compared first, then it matches.
  for (const uint8_t i : by_length.rows[name.size()])
    if (log_info_table[i].name == name) return static_cast<Log_info_item>(i);
  return nb_info_items;
}

}  // namespace qel
