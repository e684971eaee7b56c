/*
 * Detects and sorts inside the caller's list, so its item order changes, then hands out pointers
 * into it as box entries that can be looked up again by internal name.
 */
#include "product_tools/product_box.h"

#include "rtl/strings.h"

namespace qel {

std::vector<TQelBaseProduct*> DetectAndSortByPopularity(TQelBasePrductList& list) {
  list.Init(false);
  list.SortByPopularity();
  std::vector<TQelBaseProduct*> products;
  for (int i = 0; i < list.Count(); ++i) products.push_back(list.Items(i));
  return products;
}

std::vector<TProductBoxEntry> InstalledProductEntries(TQelBasePrductList& list) {
  std::vector<TProductBoxEntry> entries;
  for (TQelBaseProduct* product : DetectAndSortByPopularity(list))
    if (product->Installed()) entries.push_back({product->ProductDisplayName(), product});
  return entries;
}

int FindProductEntry(const std::vector<TProductBoxEntry>& entries, const std::string& name) {
  // An entry without a product is skipped before its name would be read.
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].product && SameText(entries[i].product->ProductName(), name)) return static_cast<int>(i);
  return -1;
}

}  // namespace qel
