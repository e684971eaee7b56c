#include "rtl/units.h"

#include <algorithm>
#include <map>
#include <utility>

namespace qel {

namespace {

// Start counts by unit. Touched only from the thread that starts and finishes
// the units, so a function-local map is enough.
std::map<const TUnit*, int>& counts() {
  static std::map<const TUnit*, int> c;
  return c;
}

TUnitList sorted(TUnitList list) {
  std::stable_sort(list.begin(), list.end(), [](const TUnit* a, const TUnit* b) { return a->Step < b->Step; });
  return list;
}

}  // namespace

TUnitList MergeUnits(const TUnitList& a, const TUnitList& b) {
  TUnitList out = a;
  for (const TUnit* u : b)
    if (std::find(out.begin(), out.end(), u) == out.end()) out.push_back(u);
  return out;
}

void StartUnits(const TUnitList& list) {
  for (const TUnit* u : sorted(list))
    if (counts()[u]++ == 0 && u->Startup) u->Startup();
}

void FinishUnits(const TUnitList& list) {
  TUnitList order = sorted(list);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    auto found = counts().find(*it);
    if (found == counts().end() || found->second == 0) continue;
    if (--found->second == 0 && (*it)->Shutdown) (*it)->Shutdown();
  }
}

bool UnitStarted(const TUnit& unit) {
  auto found = counts().find(&unit);
  return found != counts().end() && found->second > 0;
}

}  // namespace qel
