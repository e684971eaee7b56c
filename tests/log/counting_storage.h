#pragma once
// A storage that keeps what reaches it instead of writing a file: the events
// delivered to it (in order) and the calls of write_log_file. Shared by the
// log tests and the logging benchmark. Thread-safe.
#include <atomic>
#include <mutex>
#include <vector>

#include "log/log_interfaces.h"

namespace qel::test {

class CountingStorage : public ILogStorage, public ILogFileInternal {
 public:
  // When set, every delivered event is also read the way a log file reads
  // it (header expansion and text), to catch readers racing with writers.
  explicit CountingStorage(bool read_events = false) : read_events_(read_events) {}

  void on_event_added(const std::shared_ptr<ILogEvent>& event) override {
    if (read_events_) {
      const std::string line = event->preprocess("{time}  {type} {text} {repeat_count}", false, true);
      chars_.fetch_add(line.size() + event->local_or_native_text().size(), std::memory_order_relaxed);
    }
    std::lock_guard<std::mutex> g(lock_);
    delivered_.push_back(event);
  }

  std::vector<std::shared_ptr<ILogEvent>> delivered() const {
    std::lock_guard<std::mutex> g(lock_);
    return delivered_;
  }
  size_t delivered_count() const {
    std::lock_guard<std::mutex> g(lock_);
    return delivered_.size();
  }
  void forget() {
    std::lock_guard<std::mutex> g(lock_);
    delivered_.clear();
  }
  // The number of entries the group had each time write_log_file ran, and
  // the last of those entries.
  std::vector<std::shared_ptr<ILogEvent>> writes() const {
    std::lock_guard<std::mutex> g(lock_);
    return writes_;
  }

  bool crash_log() const override { return false; }
  int32_t decoration_padding() const override { return 120; }
  std::string decoration_pattern() const override { return "*"; }
  Tlog_kinds discard() const override { return kDefaultLogDiscard; }
  bool enabled() const override { return enabled_; }
  std::string event_header() const override { return "{time}  {type}"; }
  std::string file_name() const override { return "counting"; }
  double flush_interval() const override { return 0; }
  Tlog_kinds flush_on() const override { return {}; }
  std::string fq_filename() const override { return {}; }
  std::shared_ptr<ILogGroup> group() const override {
    std::lock_guard<std::mutex> g(lock_);
    return group_.lock();
  }
  int32_t group_indent() const override { return 4; }
  bool most_recent_first() const override { return true; }
  TOnSelectLogEvent on_select() const override { return {}; }
  bool use_locale() const override { return false; }

  void set_crash_log(bool) override {}
  void set_decoration_padding(int32_t) override {}
  void set_decoration_pattern(const std::string&) override {}
  void set_discard(Tlog_kinds) override {}
  void set_enabled(bool value) override { enabled_ = value; }
  void set_event_header(const std::string&) override {}
  void set_file_name(const std::string&) override {}
  void set_flush_interval(double) override {}
  void set_flush_on(Tlog_kinds) override {}
  void set_group(const std::shared_ptr<ILogGroup>& value) override {
    std::lock_guard<std::mutex> g(lock_);
    group_ = value;
  }
  void set_group_indent(int32_t) override {}
  void set_most_recent_first(bool) override {}
  void set_on_select(TOnSelectLogEvent) override {}
  void set_use_locale(bool) override {}
  void set_fq_filename(const std::string&) override {}

  bool write_log_file(const std::shared_ptr<ILogEvent>&) override {
    const auto g = group();
    if (!g) return false;
    const auto last = g->last_entry();
    std::lock_guard<std::mutex> l(lock_);
    writes_.push_back(last);
    return true;
  }
  void copy_settings(const std::shared_ptr<ILogStorage>&) override {}
  void preset_crashlog(const std::string&) override {}

 private:
  const bool read_events_;
  std::atomic<size_t> chars_{0};
  std::atomic<bool> enabled_{true};
  mutable std::mutex lock_;
  std::weak_ptr<ILogGroup> group_;
  std::vector<std::shared_ptr<ILogEvent>> delivered_;
  std::vector<std::shared_ptr<ILogEvent>> writes_;
};

}  // namespace qel::test
