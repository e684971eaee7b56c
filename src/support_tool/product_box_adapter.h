#pragma once
// The product box's view of the maker's products: each detected product of a
// TQelBasePrductList as an IProductBoxItem, and the list as the box's source.
// The source owns the list; the report archive reads the same list (its
// log folders, its priority order) through List().
//
// Thread rules: GUI thread only.
#include <map>
#include <memory>

#include "product_tools/all_products.h"
#include "support_tool/product_box_source.h"

namespace qel {

class TProductBoxItem : public IProductBoxItem {
 public:
  explicit TProductBoxItem(TQelBaseProduct& product) : product_(product) {}

  std::string ProductDisplayName() const override { return product_.ProductDisplayName(); }
  std::string ProductName() const override { return product_.ProductName(); }
  bool Installed() const override { return product_.Installed(); }
  std::string LocalVersion() override { return product_.local_version(); }
  std::string LogFolder() override { return product_.LogFolder(); }
  std::string ProductPageLink() const override { return product_.weblink_product_page(); }

  // Products without an online check: nothing starts, nothing is known.
  bool CheckLatestVersion(bool /*wait*/) override { return false; }
  bool OnlineCheckDone() const override { return false; }
  bool OnlineCheckFailed() const override { return false; }
  bool IsLatest() override { return true; }
  void SetOnFinished(std::function<void(IProductBoxItem&)> handler) override {
    on_finished_ = std::move(handler);
  }

  TQelBaseProduct& Product() const { return product_; }

 protected:
  TQelBaseProduct& product_;
  std::function<void(IProductBoxItem&)> on_finished_;
};

class TProductBoxSource : public IProductBoxSource {
 public:
  // Makes the item for one product; the default makes a TProductBoxItem.
  using ItemFactory = std::function<std::shared_ptr<TProductBoxItem>(TQelBaseProduct&)>;

  explicit TProductBoxSource(std::unique_ptr<TQelBasePrductList> list = nullptr,
                             ItemFactory factory = nullptr);

  std::vector<std::shared_ptr<IProductBoxItem>> InitAndSortByPopularity() override;

  TQelBasePrductList& List() { return *list_; }
  // The item made for a product of the list (made on first request).
  std::shared_ptr<TProductBoxItem> ItemFor(TQelBaseProduct& product);

 private:
  std::unique_ptr<TQelBasePrductList> list_;
  ItemFactory factory_;
  std::map<const TQelBaseProduct*, std::shared_ptr<TProductBoxItem>> items_;
};

}  // namespace qel
