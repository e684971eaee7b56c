#pragma once
// The product box's view of the maker's products: each detected product of a
// TQelBasePrductList as an IProductBoxItem, and the list as the box's source.
// The source owns the list; the report archive reads the same list (its
// log folders, its priority order) through List(). The program's source
// (NewVersionCheckingSource) holds a TOnlineVersionCheckerList, whose items
// check their latest version online.
//
// Thread rules: GUI thread only.
#include <map>
#include <memory>

#include "product_tools/all_products.h"
#include "product_tools/online_version_check.h"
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
  void SetOnFinished(std::function<void(IProductBoxItem&)> handler) override { on_finished_ = std::move(handler); }

  TQelBaseProduct& Product() const { return product_; }

 protected:
  TQelBaseProduct& product_;
  std::function<void(IProductBoxItem&)> on_finished_;
};

// A product with its online version check: the check methods go to the
// product's checker. The checker must outlive the item (the source that owns
// both sees to it).
class TVersionCheckItem : public TProductBoxItem {
 public:
  explicit TVersionCheckItem(TOnlineVersionChecker& checker) : TProductBoxItem(checker), checker_(checker) {}

  bool CheckLatestVersion(bool wait) override { return checker_.CheckLatestVersion(wait); }
  bool OnlineCheckDone() const override { return checker_.online_check_done(); }
  bool OnlineCheckFailed() const override { return checker_.online_check_failed(); }
  bool IsLatest() override { return checker_.is_latest(); }
  // The handler gets this item as sender; it is dropped once the item is gone.
  void SetOnFinished(std::function<void(IProductBoxItem&)> handler) override;

  TOnlineVersionChecker& Checker() const { return checker_; }

 private:
  TOnlineVersionChecker& checker_;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

class TProductBoxSource : public IProductBoxSource {
 public:
  // Makes the item for one product; the default makes a TProductBoxItem.
  using ItemFactory = std::function<std::shared_ptr<TProductBoxItem>(TQelBaseProduct&)>;

  explicit TProductBoxSource(std::unique_ptr<TQelBasePrductList> list = nullptr, ItemFactory factory = nullptr);

  std::vector<std::shared_ptr<IProductBoxItem>> InitAndSortByPopularity() override;

  TQelBasePrductList& List() { return *list_; }
  // The item made for a product of the list (made on first request).
  std::shared_ptr<TProductBoxItem> ItemFor(TQelBaseProduct& product);

 private:
  std::unique_ptr<TQelBasePrductList> list_;
  ItemFactory factory_;
  std::map<const TQelBaseProduct*, std::shared_ptr<TProductBoxItem>> items_;
};

// The program's source: a TOnlineVersionCheckerList whose products check
// their latest version, each check bounded by timeout_seconds.
std::shared_ptr<TProductBoxSource> NewVersionCheckingSource(int32_t timeout_seconds = kVersionCheckTimeoutSeconds);

}  // namespace qel
