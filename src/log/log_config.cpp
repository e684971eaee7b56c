/*
 * Ties a window's log settings to the root in global_log_root and to storages of its own. The
 * constructor takes or installs that root, and Loaded later hands the storages to the groups their
 * paths name, so items and paths must be set before it. In design mode neither Loaded nor the
 * exception switch registers anything.
 */
#include "log/log_config.h"

#include "log/log_exception_capture.h"
#include "log/log_root.h"
#include "log/log_storage.h"
#include "rtl/exceptions.h"

namespace qel {

// ---- one storage -------------------------------------------------------------------------------

TLogStorage_config::TLogStorage_config() : storage_(TLogStorage::Create()) {}

void TLogStorage_config::set_storage(std::shared_ptr<ILogStorage> value) {
  // Null is ignored, so the forwarding getters and setters keep a storage to call.
  if (value) storage_ = std::move(value);
}

void TLogStorage_config::Assign(const TLogStorage_config& source) {
  if (&source == this) return;
  // Only settings cross over; each configuration keeps its own storage object.
  storage_->copy_settings(source.storage_);
  parent_group_ = source.parent_group_;
}

// ---- the list ------------------------------------------------------------------------------------

TLogStorage_config& Tlog_Storage_list::add() {
  // Items are held by pointer, so references handed out earlier survive the vector's growth.
  items_.push_back(std::make_unique<TLogStorage_config>());
  return *items_.back();
}

TLogStorage_config& Tlog_Storage_list::storage(int32_t index) {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return *items_[static_cast<size_t>(index)];
}

const TLogStorage_config& Tlog_Storage_list::storage(int32_t index) const {
  return const_cast<Tlog_Storage_list*>(this)->storage(index);
}

void Tlog_Storage_list::set_storage(int32_t index, const TLogStorage_config& value) { storage(index).Assign(value); }

void Tlog_Storage_list::Assign(const Tlog_Storage_list& other) {
  // Without this check the clear below would empty the source too.
  if (&other == this) return;
  items_.clear();
  for (const auto& item : other.items_) add().Assign(*item);
}

// ---- the configuration ------------------------------------------------------------------------------

TLog_config::TLog_config(bool design_mode) : design_mode_(design_mode) {
  root_ = global_log_root.load();
  if (!root_) {
    root_ = TLogRoot::Create();
    global_log_root.store(root_);
  }
  // Applies to a root that already existed as well, overriding its earlier value.
  root_->set_autostart(true);
}

TLog_config::~TLog_config() = default;

void TLog_config::Loaded() {
  if (design_mode_) return;
  // A different root installed meanwhile stays global, yet the storages still go to root_.
  if (!global_log_root.load()) global_log_root.store(root_);
  for (int32_t i = 0; i < storages_.Count(); ++i) {
    const TLogStorage_config& item = storages_.storage(i);
    std::shared_ptr<ILogGroup> group;
    if (root_->find_group(item.parent_group(), group) && group) group->register_storage(item.storage());
  }
}

void TLog_config::log_footer() {
  if (log_startup_info_) root_->add_startup_info();
  if (log_cpu_) root_->add_cpu();
  if (log_memory_) root_->add_memory();
  if (log_commandline_) root_->add_commandline("");
}

void TLog_config::enable_storages(bool enabled) { root_->enable_storages(enabled); }

void TLog_config::set_log_exceptions(bool value) {
  if (value == log_exceptions_ || design_mode_) {
    log_exceptions_ = value;
    return;
  }
  if (value) {
    // A failed registration leaves the flag false, so setting true again retries.
    log_exceptions_ = register_exception_root(root_);
  } else {
    unregister_exception_root(root_);
    log_exceptions_ = false;
  }
}

}  // namespace qel
