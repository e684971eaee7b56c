#include "product_tools/online_version_check.h"

#include <exception>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "common/debug_output.h"
#include "common/guarded.h"
#include "common/various_utils.h"
#include "rtl/format.h"
#include "rtl/strings.h"
#include "web/url_utils.h"

namespace qel {

std::string VersionFromVersionFile(const TStringList& lines) {
  for (const auto& item : lines) {
    const std::string line = Trim(item.text);
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    if (eq != std::string::npos) {
      const int32_t packed = StrToIntDef("$" + Trim(line.substr(0, eq)), 0);
      return PackedVersionToText(static_cast<uint32_t>(packed));
    }
    const size_t tab = line.find('\t');
    if (tab != std::string::npos && tab > 0) return Trim(line.substr(0, tab));
    return line;
  }
  return "";
}

// ---- TOnlineVersionChecker ----------------------------------------------------------

TOnlineVersionChecker::TOnlineVersionChecker(TQelBasePrductList* owner) : TQelBaseProduct(owner) {}

TOnlineVersionChecker::~TOnlineVersionChecker() {
  if (FHttpAnalyzer) FHttpAnalyzer->OnFinish = nullptr;
}

THttpAnalyzer& TOnlineVersionChecker::HttpAnalyzer() {
  // Made on first use: a list holds every product of the catalogue, and
  // only the installed ones are ever checked.
  if (!FHttpAnalyzer) {
    FHttpAnalyzer = std::make_unique<THttpAnalyzer>();
    FHttpAnalyzer->SetTimeoutSeconds(FTimeoutSeconds);
  }
  return *FHttpAnalyzer;
}

void TOnlineVersionChecker::SetSocketTimeOut(int32_t seconds) {
  FTimeoutSeconds = seconds < 1 ? 1 : seconds;
  if (FHttpAnalyzer) FHttpAnalyzer->SetTimeoutSeconds(FTimeoutSeconds);
}

bool TOnlineVersionChecker::CheckLatestVersion(bool aWait) {
  if (FChecking) {
    while (aWait && FChecking) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return true;
  }
  FChecking = true;
  FOnlineCheckDone = false;
  Fonline_check_failed = false;
  Fonline_version.clear();

  const std::string url = weblink_update();
  if (local_version().empty() || !IsValidUrl(url)) {
    FChecking = false;
    return false;
  }

  THttpAnalyzer& analyzer = HttpAnalyzer();
  analyzer.SetTimeoutSeconds(FTimeoutSeconds);
  // One attempt only: the client's restarts would keep a check without
  // network going for minutes, and the window waits for it.
  analyzer.SetRetryCount(0);
  analyzer.SetMaxDataSize(kVersionFileMaxBytes);
  analyzer.OnFinish = [this](THttpAnalyzer& sender) { HttpAnalyzerFinish(sender); };

  if (!deadline_) {
    deadline_ = std::make_unique<QTimer>();
    deadline_->setSingleShot(true);
    // A coarse timer may fire a twentieth of its interval late.
    deadline_->setTimerType(Qt::PreciseTimer);
    QObject::connect(deadline_.get(), &QTimer::timeout, [this] { GiveUp("time-out"); });
  }
  gave_up_ = nullptr;
  deadline_->start(FTimeoutSeconds * 1000);

  if (!analyzer.AnalyseUrl(url, AT_GET_DATA, !aWait)) {
    // The end may have been reported on the way; then the check did run.
    if (!FChecking) return true;
    deadline_->stop();
    DebugOutput("unable to check latest version");
    FChecking = false;
    return false;
  }
  // A blocking request returns once it has ended. When its end was not
  // reported (the request was cut off because the application is ending)
  // and no restart is due, nothing will report it: waiting for the deadline
  // would only hold the end of the program up.
  if (aWait && FChecking && !analyzer.HttpCli().Restarting()) GiveUp("the request ended without an answer");
  while (aWait && FChecking) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return true;
}

bool TOnlineVersionChecker::is_latest() {
  if (!FOnlineCheckDone) CheckLatestVersion(true);
  return FLatest;
}

void TOnlineVersionChecker::HttpAnalyzerFinish(THttpAnalyzer& Sender) {
  if (!FChecking) return;
  // A download the client gave up on may still carry a 200 and part of the
  // body; only a complete answer in time counts.
  bool failed = Sender.Status() != AZ_FINISH || gave_up_ || Sender.HttpCli().StopRequested();
  if (!failed) {
    TStringList lines;
    lines.SetText(Sender.RcvdBufferAsString());
    const std::string version = VersionFromVersionFile(lines);
    // A file without any version line tells nothing about the latest one.
    failed = version.empty();
    if (!failed) {
      Fonline_version = version;
      DebugOutputFmt("%s -> local_version: %s, Fonline_version: %s", ProductDisplayName(), local_version(),
                     Fonline_version);
      FLatest = CompareVersionText(local_version(), Fonline_version) >= 0;
    }
  }
  if (failed) {
    std::string why = gave_up_                           ? std::string(gave_up_)
                      : Sender.Status() != AZ_FINISH     ? Sender.LastError()
                      : Sender.HttpCli().StopRequested() ? std::string("download given up")
                                                         : std::string("no version in the file");
    if (why.empty()) why = Format("HTTP code %d", Sender.FinalHttpCode());
    DebugOutputFmt("%s -> online version check failed: %s", ProductDisplayName(), why);
  }
  EndCheck(failed);
}

void TOnlineVersionChecker::GiveUp(const char* why) {
  if (!FChecking) return;
  gave_up_ = why;
  if (FHttpAnalyzer) FHttpAnalyzer->Abort();
  // Stopping the request reports its end; when nothing was open that could
  // report it, the check ends here.
  if (FChecking) {
    DebugOutputFmt("%s -> online version check failed: %s", ProductDisplayName(), std::string(why));
    EndCheck(true);
  }
}

void TOnlineVersionChecker::EndCheck(bool failed) {
  FChecking = false;
  if (deadline_) deadline_->stop();
  Fonline_check_failed = failed;
  FOnlineCheckDone = true;
  if (!OnFinished) return;
  const TVersionCheckEvent handler = OnFinished;
  Guarded("TOnlineVersionChecker.OnFinished", [&] { handler(*this); });
}

// ---- TOnlineVersionCheckerList ----------------------------------------------------------

std::unique_ptr<TQelBaseProduct> TOnlineVersionCheckerList::NewItem() {
  return std::make_unique<TOnlineVersionChecker>(this);
}

TOnlineVersionChecker* TOnlineVersionCheckerList::Add(TQelProduct& row) {
  return dynamic_cast<TOnlineVersionChecker*>(TQelBasePrductList::Add(row));
}

TOnlineVersionChecker* TOnlineVersionCheckerList::Items(int index) const {
  return dynamic_cast<TOnlineVersionChecker*>(TQelBasePrductList::Items(index));
}

TOnlineVersionChecker* TOnlineVersionCheckerList::GetInstalled(int i) const {
  if (i < 0) return nullptr;
  for (int at = 0; at < Count(); ++at) {
    TOnlineVersionChecker* item = Items(at);
    if (item && item->Installed() && i-- == 0) return item;
  }
  return nullptr;
}

TOnlineVersionChecker* TOnlineVersionCheckerList::Last() const { return Items(Count() - 1); }

EQelProductState TOnlineVersionCheckerList::FindApp(int family, TOnlineVersionChecker*& product, int min_version,
                                                    int app_version, int sub) {
  TQelBaseProduct* found = nullptr;
  const EQelProductState state = TQelBasePrductList::FindApp(family, found, min_version, app_version, sub);
  product = dynamic_cast<TOnlineVersionChecker*>(found);
  return state;
}

bool TOnlineVersionCheckerList::ToStringList(TStringList* list, bool /*clear*/) {
  if (!list) return false;
  const std::string rule(51, '_');
  const std::string item_rule(21, '_');

  list->Add(rule);
  list->Add("");
  list->Add(Format("Installed apps: %d", InstalledCount()));
  for (int i = 0; i < Count(); ++i) {
    TOnlineVersionChecker* item = Items(i);
    if (!item || !item->Installed()) continue;
    list->Add(Format("%s - Product ID: %d; %s %s", item->ProductDisplayName(), item->ProductId(),
                     std::string(item->CanUninstall() ? "Can uninstall" : ""),
                     std::string(item->HasSubFamily() ? " - Has children" : "")));
  }
  list->Add("");
  list->Add(Format("Legacy log folder       : %s", LegacyLogFolder()));
  list->Add(Format("Program data root folder: %s", ProgramDataFolder()));

  auto section = [&](int empty_lines, const char* title, auto&& wanted) {
    list->Add("");
    list->Add(rule);
    list->Add(rule);
    for (int n = 0; n < empty_lines; ++n) list->Add("");
    list->Add(title);
    for (int i = 0; i < Count(); ++i) {
      TOnlineVersionChecker* item = Items(i);
      if (!item || !wanted(*item)) continue;
      item->ToStringList(list, false);
      list->Add(item_rule);
    }
  };
  section(2, "--- Installed apps available for uninstall ---",
          [](const TOnlineVersionChecker& p) { return p.Installed() && p.CanUninstall(); });
  section(1, "--- Installed apps NOT available for uninstall ---",
          [](const TOnlineVersionChecker& p) { return p.Installed() && !p.CanUninstall(); });
  section(1, "--- NOT Installed apps ---", [](const TOnlineVersionChecker& p) { return !p.Installed(); });
  return true;
}

}  // namespace qel
