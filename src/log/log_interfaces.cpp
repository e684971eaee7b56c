#include "log/log_interfaces.h"

#include "log/log_info_items.h"

namespace qel {

TGlobalLogRoot global_log_root;

void add_root_log(Tlog_kind kind, std::string_view text) {
  if (const std::shared_ptr<ILogRoot> root = global_log_root.load()) root->AddLog(kind, text, nullptr, true);
}

Log_info_item find_log_info_item(std::string_view name) {
  for (size_t i = 0; i < nb_info_items; ++i)
    if (log_info_table[i].name == name) return static_cast<Log_info_item>(i);
  return nb_info_items;
}

}  // namespace qel
