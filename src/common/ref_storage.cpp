#include "common/ref_storage.h"

#include <algorithm>

namespace qel {

void TRefStorage::AddRef(std::type_index cl, void* ob, TRefChangeEvent OnChange) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  for (auto& r : FRoot) {
    if (r.aClass == cl) {
      r.aObject = ob;
      r.aChangeProc = std::move(OnChange);
      return;
    }
  }
  FRoot.insert(FRoot.begin(), TRefRecord{cl, ob, std::move(OnChange), next_serial_++});
}

bool TRefStorage::findRef(std::type_index cl, void*& ob) const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  for (const auto& r : FRoot) {
    if (r.aClass == cl) {
      ob = r.aObject;
      return true;
    }
  }
  return false;
}

void TRefStorage::RemoveRef(std::type_index cl) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  auto it = std::find_if(FRoot.begin(), FRoot.end(), [&](const TRefRecord& r) { return r.aClass == cl; });
  if (it != FRoot.end()) FRoot.erase(it);
}

void TRefStorage::Clear() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FRoot.clear();
}

void TRefStorage::NotifyChange(void* From) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  // A callback may add, replace or remove entries, so the walk runs over the
  // serials of the entries present at the start and calls each entry that is
  // still filed with a copy of its current callback.
  std::vector<unsigned> serials;
  serials.reserve(FRoot.size());
  for (const auto& r : FRoot) serials.push_back(r.serial);
  for (unsigned serial : serials) {
    auto it = std::find_if(FRoot.begin(), FRoot.end(), [&](const TRefRecord& r) { return r.serial == serial; });
    if (it == FRoot.end() || !it->aChangeProc) continue;
    const TRefChangeEvent proc = it->aChangeProc;
    void* const object = it->aObject;
    proc(From, object);
  }
}

}  // namespace qel
