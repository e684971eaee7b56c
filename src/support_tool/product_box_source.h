#pragma once
// What the main window needs of the maker's products: the list the product
// box is filled from, and for each product its names, its log folder and its
// latest-version check. The product detection supplies the implementation;
// without one the product box holds only its "Other product" entry.
//
// Thread rules: GUI thread only, like the windows that use them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel {

class IProductBoxItem {
 public:
  virtual ~IProductBoxItem() = default;

  // The name shown to the user.
  virtual std::string ProductDisplayName() const = 0;
  // The internal name; reporting mode names a product by it.
  virtual std::string ProductName() const = 0;
  virtual bool Installed() const = 0;
  // File version of the installed executable; empty when it cannot be read.
  virtual std::string LocalVersion() = 0;
  // The product's log folder; empty when it does not exist.
  virtual std::string LogFolder() = 0;
  // Address of the product's web page.
  virtual std::string ProductPageLink() const = 0;

  // Starts the check of the latest version. With wait the call returns after
  // the check finished and the finished handler ran. False when the check
  // could not start (then the handler does not run).
  virtual bool CheckLatestVersion(bool wait) = 0;
  virtual bool OnlineCheckDone() const = 0;
  virtual bool OnlineCheckFailed() const = 0;
  // The installed version is the latest (or newer); only meaningful once a
  // check is done.
  virtual bool IsLatest() = 0;
  // Called when a check finishes, with the product as sender. An empty
  // handler removes it.
  virtual void SetOnFinished(std::function<void(IProductBoxItem&)> handler) = 0;
};

class IProductBoxSource {
 public:
  virtual ~IProductBoxSource() = default;
  // Detects the installed products (once; later calls reuse the detection)
  // and returns every product of the list sorted by popularity, installed or
  // not. Empty when nothing could be detected.
  virtual std::vector<std::shared_ptr<IProductBoxItem>> InitAndSortByPopularity() = 0;
};

}  // namespace qel
