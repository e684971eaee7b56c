#pragma once
// TLog_config: the log configuration a window holds. It creates the
// process-wide root (or shares the one that exists) when it is made,
// forwards its root settings to that root and owns a list of storage
// configurations, whose storages it registers with their groups once the
// owner has set everything up (Loaded). All configurations of the process
// share one root; the last one to set a setting wins.
//
// Reading a forwarded setting gives the root's current value, so a setting
// never written shows the root's own default.
//
// Thread rules: made, set up and destroyed on one thread (the GUI thread);
// the root and storages it hands out are thread-safe.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "log/log_interfaces.h"

namespace qel {

class TLog_config;

// One storage of the configuration: a fresh storage with the defaults, and
// the dotted path of the group it goes to (empty: the root).
class TLogStorage_config {
 public:
  TLogStorage_config();

  const std::string& parent_group() const { return parent_group_; }
  void set_parent_group(const std::string& value) { parent_group_ = value; }

  std::string file_name() const { return storage_->file_name(); }
  void set_file_name(const std::string& v) { storage_->set_file_name(v); }
  bool most_recent_first() const { return storage_->most_recent_first(); }
  void set_most_recent_first(bool v) { storage_->set_most_recent_first(v); }
  double flush_interval() const { return storage_->flush_interval(); }
  void set_flush_interval(double v) { storage_->set_flush_interval(v); }
  Tlog_kinds flush_on() const { return storage_->flush_on(); }
  void set_flush_on(Tlog_kinds v) { storage_->set_flush_on(v); }
  Tlog_kinds discard() const { return storage_->discard(); }
  void set_discard(Tlog_kinds v) { storage_->set_discard(v); }
  bool use_locale() const { return storage_->use_locale(); }
  void set_use_locale(bool v) { storage_->set_use_locale(v); }
  bool crash_log() const { return storage_->crash_log(); }
  void set_crash_log(bool v) { storage_->set_crash_log(v); }
  int32_t decoration_padding() const { return storage_->decoration_padding(); }
  void set_decoration_padding(int32_t v) { storage_->set_decoration_padding(v); }
  std::string decoration_pattern() const { return storage_->decoration_pattern(); }
  void set_decoration_pattern(const std::string& v) { storage_->set_decoration_pattern(v); }
  std::string event_header() const { return storage_->event_header(); }
  void set_event_header(const std::string& v) { storage_->set_event_header(v); }
  int32_t group_indent() const { return storage_->group_indent(); }
  void set_group_indent(int32_t v) { storage_->set_group_indent(v); }
  bool enabled() const { return storage_->enabled(); }
  void set_enabled(bool v) { storage_->set_enabled(v); }

  std::string fq_filename() const { return storage_->fq_filename(); }
  const std::shared_ptr<ILogStorage>& storage() const { return storage_; }
  void set_storage(std::shared_ptr<ILogStorage> value);

  // The twelve settings of the source's storage and its parent group.
  void Assign(const TLogStorage_config& source);

 private:
  std::shared_ptr<ILogStorage> storage_;
  std::string parent_group_;
};

// The configuration's storages, in order.
class Tlog_Storage_list {
 public:
  // A new item at the end.
  TLogStorage_config& add();
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Raises EListError for an index out of range.
  TLogStorage_config& storage(int32_t index);
  const TLogStorage_config& storage(int32_t index) const;
  // The item at index takes the settings of value.
  void set_storage(int32_t index, const TLogStorage_config& value);
  // Becomes a copy of other: as many items, each assigned from its peer.
  void Assign(const Tlog_Storage_list& other);

 private:
  std::vector<std::unique_ptr<TLogStorage_config>> items_;
};

class TLog_config {
 public:
  // Takes global_log_root, or makes a root and installs it there; sets the
  // root's autostart. design_mode: a configuration being edited, which
  // registers nothing for the crash capture.
  explicit TLog_config(bool design_mode = false);
  // The storages' configurations go; the root lives on in global_log_root.
  ~TLog_config();
  TLog_config(const TLog_config&) = delete;
  TLog_config& operator=(const TLog_config&) = delete;

  // The owner has set everything: global_log_root is set when it is empty,
  // and every storage goes to its group (found, or made when the root's
  // autocreate_group allows); a storage whose group is not found stays
  // unregistered. Nothing happens in design mode.
  void Loaded();

  // Adds the diagnostic events to the root, each when its flag is set:
  // start-up information, CPU, memory, command line (nothing hidden).
  void log_footer();
  // The enabled flag of every storage of the root and its descendants.
  void enable_storages(bool enabled);

  const std::shared_ptr<ILogRoot>& root() const { return root_; }
  bool design_mode() const { return design_mode_; }
  std::string fq_filename() const { return root_->fq_filename(); }

  Tlog_Storage_list& storages() { return storages_; }
  const Tlog_Storage_list& storages() const { return storages_; }
  void set_storages(const Tlog_Storage_list& value) { storages_.Assign(value); }

  Tknown_folder location() const { return root_->location(); }
  void set_location(Tknown_folder v) { root_->set_location(v); }
  std::string crashlist_name() const { return root_->crashlist_name(); }
  void set_crashlist_name(const std::string& v) { root_->set_crashlist_name(v); }
  std::string path() const { return root_->path(); }
  void set_path(const std::string& v) { root_->set_path(v); }
  std::string true_string() const { return root_->true_string(); }
  void set_true_string(const std::string& v) { root_->set_true_string(v); }
  std::string false_string() const { return root_->false_string(); }
  void set_false_string(const std::string& v) { root_->set_false_string(v); }
  std::string short_date_format() const { return root_->short_date_format(); }
  void set_short_date_format(const std::string& v) { root_->set_short_date_format(v); }
  std::string long_date_format() const { return root_->long_date_format(); }
  void set_long_date_format(const std::string& v) { root_->set_long_date_format(v); }
  std::string short_time_format() const { return root_->short_time_format(); }
  void set_short_time_format(const std::string& v) { root_->set_short_time_format(v); }
  std::string long_time_format() const { return root_->long_time_format(); }
  void set_long_time_format(const std::string& v) { root_->set_long_time_format(v); }
  std::string native_language() const { return root_->native_language(); }
  void set_native_language(const std::string& v) { root_->set_native_language(v); }
  std::string root_name() const { return root_->name(); }
  void set_root_name(const std::string& v) { root_->set_name(v); }
  std::string root_header() const { return root_->header(); }
  void set_root_header(const std::string& v) { root_->set_header(v); }
  std::string root_footer() const { return root_->footer(); }
  void set_root_footer(const std::string& v) { root_->set_footer(v); }
  Tlog_kinds discard() const { return root_->discard(); }
  void set_discard(Tlog_kinds v) { root_->set_discard(v); }
  bool autocreate_group() const { return root_->autocreate_group(); }
  void set_autocreate_group(bool v) { root_->set_autocreate_group(v); }
  bool autostart() const { return root_->autostart(); }
  void set_autostart(bool v) { root_->set_autostart(v); }

  bool log_exceptions() const { return log_exceptions_; }
  // Outside design mode a change registers the root with the crash capture
  // (the flag tells whether that worked) or unregisters it.
  void set_log_exceptions(bool value);
  bool log_startup_info() const { return log_startup_info_; }
  void set_log_startup_info(bool v) { log_startup_info_ = v; }
  bool log_cpu() const { return log_cpu_; }
  void set_log_cpu(bool v) { log_cpu_ = v; }
  bool log_memory() const { return log_memory_; }
  void set_log_memory(bool v) { log_memory_ = v; }
  bool log_commandline() const { return log_commandline_; }
  void set_log_commandline(bool v) { log_commandline_ = v; }

 private:
  std::shared_ptr<ILogRoot> root_;
  Tlog_Storage_list storages_;
  const bool design_mode_;
  bool log_exceptions_ = false;
  bool log_cpu_ = true;
  bool log_memory_ = true;
  bool log_commandline_ = false;
  bool log_startup_info_ = true;
};

}  // namespace qel
