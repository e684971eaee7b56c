#include "support_tool/product_box_adapter.h"

#include "product_tools/product_box.h"

namespace qel {

TProductBoxSource::TProductBoxSource(std::unique_ptr<TQelBasePrductList> list, ItemFactory factory)
    : list_(list ? std::move(list) : std::make_unique<TQelBasePrductList>()),
      factory_(factory ? std::move(factory) : [](TQelBaseProduct& p) {
        return std::make_shared<TProductBoxItem>(p);
      }) {}

std::shared_ptr<TProductBoxItem> TProductBoxSource::ItemFor(TQelBaseProduct& product) {
  auto& item = items_[&product];
  if (!item) item = factory_(product);
  return item;
}

std::vector<std::shared_ptr<IProductBoxItem>> TProductBoxSource::InitAndSortByPopularity() {
  std::vector<std::shared_ptr<IProductBoxItem>> out;
  for (TQelBaseProduct* p : DetectAndSortByPopularity(*list_)) out.push_back(ItemFor(*p));
  return out;
}

}  // namespace qel
