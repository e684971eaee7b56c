#pragma once
// TLogContext: a per-data, optionally per-thread context whose prefix goes
// before the texts of the events it is given to. Thread rules: every
// accessor takes the context's own small lock. The group is a weak link, so
// a context never keeps a group (or the tree above it) alive.
#include <memory>
#include <mutex>
#include <string>

#include "log/log_interfaces.h"

namespace qel {

class TLogContext final : public ILogContext {
 public:
  int32_t category() const override;
  void* data() const override;
  std::shared_ptr<ILogGroup> group() const override;
  std::string name() const override;
  std::string prefix() const override;
  TLogThreadId thread_id() const override;

  void set_category(int32_t value) override;
  void set_data(void* value) override;
  void set_group(const std::shared_ptr<ILogGroup>& value) override;
  void set_name(const std::string& value) override;
  void set_prefix(const std::string& value) override;
  void set_thread_id(TLogThreadId value) override;

 private:
  mutable std::mutex lock_;
  std::string name_;
  std::string prefix_;
  std::weak_ptr<ILogGroup> group_;
  void* data_ = nullptr;
  int32_t category_ = 0;
  TLogThreadId thread_id_ = 0;  // 0: any thread
};

}  // namespace qel
