#pragma once
// Properties guarded by their object's lock: a copy of a field read under
// the lock, and a field written under it. The field is named, not read, before
// the lock is taken, so the read itself is inside.
#include <mutex>
#include <utility>

namespace qel {

template <class Mutex, class T>
T locked_get(Mutex& lock, const T& field) {
  std::lock_guard<Mutex> g(lock);
  return field;
}

template <class Mutex, class T, class V>
void locked_set(Mutex& lock, T& field, V&& value) {
  std::lock_guard<Mutex> g(lock);
  field = std::forward<V>(value);
}

}  // namespace qel
