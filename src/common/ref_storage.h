#pragma once
// TRefStorage: a locked list holding at most one object reference per class,
// each with an optional change callback. Track-bar marks keep their chapter
// data in one and call NotifyChange when their name or position changes.
// The storage does not own the objects it points to.
//
// The class is the key: AddRef<TChapterData>(p) files p under TChapterData.
// The untyped overloads take the key as a std::type_index.
//
// Thread rules: every operation holds the storage's lock for its whole run.
// The lock is re-entrant: a change callback may call back into the same
// storage on its thread; other threads block until the notification ends.
#include <functional>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace qel {

// Called as (Sender = the object passed to NotifyChange, Ref = the stored object).
using TRefChangeEvent = std::function<void(void* Sender, void* Ref)>;

class TRefStorage {
 public:
  TRefStorage() = default;
  ~TRefStorage() { Clear(); }
  TRefStorage(const TRefStorage&) = delete;
  TRefStorage& operator=(const TRefStorage&) = delete;

  // Files ob under cl, replacing the object and callback of an earlier entry
  // of the same class; a new class goes to the head of the list.
  void AddRef(std::type_index cl, void* ob, TRefChangeEvent OnChange = {});
  // The object filed under cl; false (ob untouched) when there is none.
  bool findRef(std::type_index cl, void*& ob) const;
  // Forgets the entry of cl; an absent class changes nothing.
  void RemoveRef(std::type_index cl);
  // Forgets every entry (the objects are not freed).
  void Clear();
  // Calls the callback of every entry that has one, from the head of the
  // list, as (From, the entry's object). Entries added or removed by a
  // callback take effect after the notification; the ones removed are not
  // called any more.
  void NotifyChange(void* From);

  template <typename T>
  void AddRef(T* ob, TRefChangeEvent OnChange = {}) {
    AddRef(std::type_index(typeid(T)), static_cast<void*>(ob), std::move(OnChange));
  }
  template <typename T>
  bool findRef(T*& ob) const {
    void* p = nullptr;
    if (!findRef(std::type_index(typeid(T)), p)) return false;
    ob = static_cast<T*>(p);
    return true;
  }
  template <typename T>
  void RemoveRef() {
    RemoveRef(std::type_index(typeid(T)));
  }

 private:
  struct TRefRecord {
    std::type_index aClass;
    void* aObject;
    TRefChangeEvent aChangeProc;
    unsigned serial;  // tells a record from a later one of the same class
  };

  mutable std::recursive_mutex FLock;
  std::vector<TRefRecord> FRoot;  // head first
  unsigned next_serial_ = 0;
};

}  // namespace qel
