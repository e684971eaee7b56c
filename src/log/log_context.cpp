/*
 * Guards the fields of a logging context with that context's own mutex, and finds the context that
 * fits a piece of data on the calling thread. The lookup holds the list's lock while it calls the
 * getters of the entries, so the lock order is list first, context second.
 */
#include "log/log_context.h"

#include "log/log_lists.h"
#include "log/log_module.h"

namespace qel {

int32_t TLogContext::category() const {
  std::lock_guard<std::mutex> g(lock_);
  return category_;
}
void* TLogContext::data() const {
  std::lock_guard<std::mutex> g(lock_);
  return data_;
}
std::shared_ptr<ILogGroup> TLogContext::group() const {
  std::lock_guard<std::mutex> g(lock_);
  // Empty when no group was set or the group is already gone; otherwise the result keeps it alive
  // while the caller holds it.
  return group_.lock();
}
std::string TLogContext::name() const {
  std::lock_guard<std::mutex> g(lock_);
  return name_;
}
std::string TLogContext::prefix() const {
  std::lock_guard<std::mutex> g(lock_);
  return prefix_;
}
TLogThreadId TLogContext::thread_id() const {
  std::lock_guard<std::mutex> g(lock_);
  return thread_id_;
}

void TLogContext::set_category(int32_t value) {
  std::lock_guard<std::mutex> g(lock_);
  category_ = value;
}
void TLogContext::set_data(void* value) {
  std::lock_guard<std::mutex> g(lock_);
  data_ = value;
}
void TLogContext::set_group(const std::shared_ptr<ILogGroup>& value) {
  std::lock_guard<std::mutex> g(lock_);
  group_ = value;
}
void TLogContext::set_name(const std::string& value) {
  std::lock_guard<std::mutex> g(lock_);
  name_ = value;
}
void TLogContext::set_prefix(const std::string& value) {
  std::lock_guard<std::mutex> g(lock_);
  prefix_ = value;
}
void TLogContext::set_thread_id(TLogThreadId value) {
  std::lock_guard<std::mutex> g(lock_);
  thread_id_ = value;
}

bool TLogContextList::find_by_data(const void* adata, std::shared_ptr<ILogContext>& ctx) const {
  const TLogThreadId current = log_current_thread_id();
  std::lock_guard<const TQelInterfaceList<Item>> g(items_);
  for (int32_t i = 0; i < items_.Count(); ++i) {
    Item c = items_.GetItems(i);
    if (!c || c->data() != adata) continue;
    const TLogThreadId tid = c->thread_id();
    // The first fit in list order wins, so an earlier entry with id 0 is taken before a later one
    // bound to this thread.
    if (tid == 0 || tid == current) {
      ctx = c;
      return true;
    }
  }
  return false;
}

}  // namespace qel
