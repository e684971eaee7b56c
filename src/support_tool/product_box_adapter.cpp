/*
 * Wraps the products of the owned list as product box items, cached by product address, so
 * repeated detection hands out the same items in the list's new order. Finished online checks
 * travel back through the checker's OnFinished to the box's handler.
 */
#include "support_tool/product_box_adapter.h"

#include "product_tools/product_box.h"

namespace qel {

TProductBoxSource::TProductBoxSource(std::unique_ptr<TQelBasePrductList> list, ItemFactory factory)
    : list_(list ? std::move(list) : std::make_unique<TQelBasePrductList>()),
      factory_(factory ? std::move(factory) : [](TQelBaseProduct& p) { return std::make_shared<TProductBoxItem>(p); }) {
}

std::shared_ptr<TProductBoxItem> TProductBoxSource::ItemFor(TQelBaseProduct& product) {
  auto& item = items_[&product];
  // A new key starts as null, which is what triggers the factory; later calls reuse the stored
  // item.
  if (!item) item = factory_(product);
  return item;
}

void TVersionCheckItem::SetOnFinished(std::function<void(IProductBoxItem&)> handler) {
  if (!handler) {
    // Wrapping an empty handler would throw std::bad_function_call when the check finishes.
    checker_.OnFinished = nullptr;
    return;
  }
  checker_.OnFinished = [this, alive = std::weak_ptr<char>(alive_),
                         handler = std::move(handler)](TOnlineVersionChecker&) {
    // The checker can outlive this item, so the weak pointer is tested before the captured this is
    // used.
    if (!alive.expired()) handler(*this);
  };
}

std::vector<std::shared_ptr<IProductBoxItem>> TProductBoxSource::InitAndSortByPopularity() {
  std::vector<std::shared_ptr<IProductBoxItem>> out;
  for (TQelBaseProduct* p : DetectAndSortByPopularity(*list_)) out.push_back(ItemFor(*p));
  return out;
}

std::shared_ptr<TProductBoxSource> NewVersionCheckingSource(int32_t timeout_seconds) {
  return std::make_shared<TProductBoxSource>(
      std::make_unique<TOnlineVersionCheckerList>(),
      [timeout_seconds](TQelBaseProduct& product) -> std::shared_ptr<TProductBoxItem> {
        auto* checker = dynamic_cast<TOnlineVersionChecker*>(&product);
        if (!checker) return std::make_shared<TProductBoxItem>(product);
        checker->SetSocketTimeOut(timeout_seconds);
        return std::make_shared<TVersionCheckItem>(*checker);
      });
}

}  // namespace qel
