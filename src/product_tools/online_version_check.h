#pragma once
// The online check of a product's latest version. Each catalogue row names a
// small version file on the maker's update server (TQelBaseProduct::
// weblink_update, below UpdateWebBase() of maker_web.h); TOnlineVersionChecker
// downloads it through its own THttpAnalyzer, reads the latest version from
// the file's first usable line and compares it with the installed
// executable's version. TOnlineVersionCheckerList is the product list whose
// items are such checkers; the main window keeps one to fill its product box.
//
// A version file is a few lines: a check reads at most kVersionFileMaxBytes
// of it (raw, and inflated when it comes gzip-encoded); a longer answer, a
// gzip bomb or a gzip body that does not inflate fails the check without
// more being read, so no first line of a cut or broken body is ever taken
// for the latest version.
//
// A check always ends within SocketTimeOut() seconds (15 by default): the
// analyzer makes a single attempt (its client would otherwise restart a
// failed request many times, seconds apart) and a deadline aborts whatever
// is still open when the time is up. A check that ran into the deadline
// counts as failed, whatever the server had sent by then; so does a waiting
// check whose request was cut off unanswered (the application is ending),
// at once.
//
// Thread rules: GUI thread only; a check needs a running Qt event loop (a
// waiting check runs one itself). OnFinished runs on that thread, possibly
// before CheckLatestVersion returns. Do not destroy a checker from inside
// its OnFinished, nor from an event handled while a waiting check runs.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "product_tools/all_products.h"
#include "rtl/string_list.h"
#include "web/http_analyzer.h"

class QTimer;

namespace qel {

// How long a version check may take, in seconds, unless set otherwise.
inline constexpr int32_t kVersionCheckTimeoutSeconds = 15;
// The most bytes of a version file a check reads.
inline constexpr int64_t kVersionFileMaxBytes = 64 * 1024;

// The latest version a version file gives: its first line that is not blank
// after trimming decides. A line holding "=": the text before the first "="
// read as a hexadecimal number (0 when it is none) and written as a packed
// version (PackedVersionToText). A line holding a tab: the text before the
// first tab, trimmed. Any other line as it is, trimmed. "" when every line is
// blank.
std::string VersionFromVersionFile(const TStringList& lines);

class TOnlineVersionChecker;
using TVersionCheckEvent = std::function<void(TOnlineVersionChecker& Sender)>;

class TOnlineVersionChecker : public TQelBaseProduct {
 public:
  explicit TOnlineVersionChecker(TQelBasePrductList* owner);
  ~TOnlineVersionChecker() override;

  // Starts a check of the latest version; a new check clears the result of
  // the last one. With aWait the call returns once the check has finished
  // and OnFinished has run (also when it joins a check already under way).
  // False, with nothing started and OnFinished not called, for a product
  // without a local version or without a valid update address, or when the
  // request could not be started. True otherwise (also while a check is
  // already under way).
  bool CheckLatestVersion(bool aWait);
  // The installed version is the latest one or newer. Before any check has
  // finished it runs a waiting check first. Keeps the last known answer when
  // the check fails (false when there was none).
  bool is_latest();

  // The analyzer's end of a request: reads the version file and ends the
  // check. Ignored while no check is under way.
  void HttpAnalyzerFinish(THttpAnalyzer& Sender);

  bool online_check_failed() const { return Fonline_check_failed; }
  bool online_check_done() const { return FOnlineCheckDone; }
  bool checking() const { return FChecking; }
  // The latest version read from the file; "" until a check succeeded.
  const std::string& online_version() const { return Fonline_version; }
  // The analyzer of the checks, owned (made on first use).
  THttpAnalyzer& HttpAnalyzer();
  // The time a check may take, in seconds (at least 1); applies from the
  // next check on.
  int32_t SocketTimeOut() const { return FTimeoutSeconds; }
  void SetSocketTimeOut(int32_t seconds);

  // Fired once when a check finishes, with the checker as sender. An
  // exception it raises is written to the debug output, never passed on.
  TVersionCheckEvent OnFinished;

 private:
  // Ends the check under way as failed for the reason given (a literal).
  void GiveUp(const char* why);
  // Ends the check under way: done, failed or not, OnFinished.
  void EndCheck(bool failed);

  std::unique_ptr<THttpAnalyzer> FHttpAnalyzer;
  bool FOnlineCheckDone = false;
  bool Fonline_check_failed = false;
  std::string Fonline_version;
  bool FChecking = false;
  bool FLatest = false;
  int32_t FTimeoutSeconds = kVersionCheckTimeoutSeconds;
  const char* gave_up_ = nullptr;  // why the check was given up; null while it was not
  std::unique_ptr<QTimer> deadline_;
};

class TOnlineVersionCheckerList : public TQelBasePrductList {
 public:
  TOnlineVersionCheckerList() = default;

  // As the base list's, the items being checkers.
  TOnlineVersionChecker* Add(TQelProduct& row);
  // Item by index; null outside the list.
  TOnlineVersionChecker* Items(int index) const;
  // The i-th installed item in list order (from 0); null when there are fewer.
  TOnlineVersionChecker* GetInstalled(int i) const;
  // The last item; null for an empty list.
  TOnlineVersionChecker* Last() const;

  using TQelBasePrductList::FindApp;
  // The base list's FindApp, the product as a checker.
  EQelProductState FindApp(int family, TOnlineVersionChecker*& product, int min_version, int app_version, int sub);

  // Appends the list report: the installed products, the maker's two root
  // folders, then the description of every installed product that can be
  // uninstalled, of every one that cannot, and of every product not
  // installed. The list is never cleared first (clear is not used). False
  // without a list.
  bool ToStringList(TStringList* list, bool clear) override;

 protected:
  std::unique_ptr<TQelBaseProduct> NewItem() override;
};

}  // namespace qel
