#pragma once
// What the main window's product box lists: the installed products, most
// popular first, each entry showing the product's display name and carrying
// the product. The window appends its own last entry ("Other product") with
// no product.
//
// Thread rules: as the list's (GUI thread).
#include <string>
#include <vector>

#include "product_tools/all_products.h"

namespace qel {

struct TProductBoxEntry {
  std::string text;
  TQelBaseProduct* product = nullptr;  // owned by the list
};

// Detects the products (Init without forcing: a list detected before keeps
// its detection), sorts the list by popularity and returns every item in
// that order, installed or not.
std::vector<TQelBaseProduct*> DetectAndSortByPopularity(TQelBasePrductList& list);

// DetectAndSortByPopularity, then one entry per installed product in that
// order.
std::vector<TProductBoxEntry> InstalledProductEntries(TQelBasePrductList& list);

// The entry whose product's internal name is name, ignoring case (reporting
// mode names the product this way); -1 when none is.
int FindProductEntry(const std::vector<TProductBoxEntry>& entries, const std::string& name);

}  // namespace qel
