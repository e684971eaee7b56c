#pragma once
// The main window of the support tool: the request form. The user picks the
// interface language and the product concerned, gives name, e-mail address
// and message, may attach one file, and presses Send. The window owns the
// state of a request (language, system facts, product list, installed-apps
// list, upload counters, attachment) and reads the tool's command-line modes.
//
// The heavy start work (product detection and version checks, system facts,
// installed software, running processes) runs once, at the window's first
// activation after it is on screen (AppEventsActivate).
//
// Send (btnSendClick) builds the report archive, posts it with the request
// to the support server and, when that fails or the command line says
// "sendbyemail", hands it to the user's mail program. The archive stays in
// memory after a failed post, so the mail route and Ctrl+S still have it; the
// crash logs it holds are deleted only once the report was delivered.
//
// Thread rules: GUI thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QLocale>
#include <QMessageBox>
#include <QWidget>

#include "rtl/string_list.h"
#include "support_tool/command_line.h"
#include "support_tool/mail_route.h"
#include "support_tool/product_box_source.h"
#include "support_tool/qel_sys_info.h"
#include "support_tool/report_archive.h"
#include "support_tool/report_upload.h"
#include "support_tool/upload_error_dialog.h"
#include "support_tool/stat_post.h"
#include "support_tool/texts.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qel {

class TBalloonHint;
class TLog_config;
class TDropDownComboBox;
class TMessageMemo;
class TQelRepSplashScreen;
class TfrmInformation;
class TfrmSend;
struct TInformationContent;

// What the main window gets from the program at creation.
struct TMainFormSetup {
  // The command-line parameters after the program name.
  TCmdLineParams params;
  // The user's locale, which picks the language when none is stored.
  QLocale user_locale = QLocale::system();
  // The maker's products; null: the product box holds only "Other product".
  std::shared_ptr<IProductBoxSource> products;
  // The first activation's gatherers; an empty one gathers nothing.
  std::function<bool(TQelSysInfo&)> read_sys_info;
  std::function<void(TStringList&)> third_party_software;
  std::function<void(TStringList&)> running_processes;
  // Opens a web page; empty: the desktop's browser.
  std::function<bool(const std::string&)> open_url;
  // Asks where Ctrl+S saves the report ("" for Cancel); empty: the save dialog.
  std::function<std::string()> choose_report_path;
  // Where Send posts the request, and how the mail route hands it on: the
  // built-in values with the environment's settings over them.
  TUploadSettings upload = TUploadSettings::FromEnvironment();
  TMailSettings mail = TMailSettings::FromEnvironment();
};

class TfrmMain : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxMessageLength = 800;
  static constexpr int64_t kMaxAttachmentSize = 10485760;  // 10 MiB
  static constexpr int kHintVisibleTime = 5000;            // ms
  // The exit status of raw-report mode when the report was not written.
  static constexpr int kRawReportNotWritten = 2;

  explicit TfrmMain(TMainFormSetup setup, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // The other windows, which the program creates after this one; their
  // signals are connected here (nulls detach them).
  void AttachWindows(TQelRepSplashScreen* splash, TfrmInformation* information, TfrmSend* send);

  // ---- state of the request ----
  E_Lang Lang() const { return FLang; }
  bool CancelZipBuilding() const { return FZip.CancelZipBuilding(); }
  void SetCancelZipBuilding(bool cancel) { FZip.SetCancelZipBuilding(cancel); }
  const TQelSysInfo& SysInfo() const { return FSysInfo; }
  const std::string& GtLog() const { return FZip.GtLog(); }
  const std::string& QelLogPath() const { return FZip.QelLogPath(); }
  // The report archive (FZipStream and its writer).
  TReportArchive& ReportArchive() { return FZip; }
  const TStringList& InstalledApps() const { return FInstalledApps; }
  TStatPost& StatPost() { return FStatPost; }
  const std::vector<std::shared_ptr<IProductBoxItem>>& ProductList() const { return FProductList; }
  bool Reporting() const { return FReporting; }
  const std::string& ReportingAppName() const { return FReportingAppName; }
  // Full path of the attached file; empty when none.
  const std::string& Attachment() const { return FFpAttachment; }
  bool LanguageLoaded() const { return FLanguageLoaded; }
  bool FirstActivationDone() const { return activated_; }
  TBalloonHint* BalloonHint() const { return balloon_; }
  const TCmdLineParams& Params() const { return setup_.params; }
  const QLocale& UserLocale() const { return setup_.user_locale; }

  // ---- operations ----
  // Chooses the language (stored choice, else the user's locale) and applies
  // it; raises what the registry raises.
  bool LoadLanguage();
  // FLang := the language box's index; sets every text of the window.
  void ApplyLanguage();
  // The selected entry is the last one ("Other product").
  bool IsOtherProduct() const;
  // Checks the request; on a failure shows its message, moves the focus to
  // the field concerned (not in reporting mode) and returns false.
  bool ValidateFields();
  // The product of the request as the report, the upload and the mail give it.
  std::string ProductText() const;
  // Detects the products, checks each installed one's version and fills the
  // product box, ending with "Other product".
  void FillProductList();
  void DoVersionCheckFinished(IProductBoxItem& sender);
  // Reads the "reporting" mode from the command line.
  void ParseReportingCmdLine();
  // Records path as the attachment when it is at most 10 MiB; otherwise
  // refuses it with a message. False when refused.
  bool AddAttachment(const std::string& path);
  // Builds the report archive within the limit for the selected product
  // (Send); in raw-report mode then saves it where the command line says and
  // asks the application to end once the Send operation returns, with exit
  // status 0 when the file was written, else kRawReportNotWritten and the
  // reason on stderr.
  // Returns 1 (done), 2 (cancelled) or 3 (over the limit).
  uint8_t InitZip(int64_t limit);
  // The request as the report summary writes it.
  TReportRequest ReportRequest() const;
  // The request as the upload posts it.
  TUploadRequest UploadRequest() const;
  // The request as the mail route writes it.
  TMailRequest MailRequest() const;
  // The mail route: archive (from its start) wrapped into "report.zip" and
  // handed with the prepared message to the mail program; the tool stays
  // open. Once the program was started the delivered crash logs go. When
  // the file cannot be written or the program not started, says so in a
  // message and returns false, deleting nothing.
  bool SendByEmail(TStream& archive);
  // Hides the send window and enables Send.
  void CloseSendWindow();
  // The upload's work events: the announced size, then the bytes moved,
  // shown in the send window.
  void IdHTTP1WorkBegin(TWorkMode mode, int64_t count_max);
  void IdHTTP1Work(TWorkMode mode, int64_t count);
  // Ctrl+S: asks for a file and saves the report there.
  void SaveReport();
  // The one-time start work; later calls do nothing.
  void AppEventsActivate();
  // The message dialogs of the window: a modal box over it.
  QMessageBox::StandardButton MessageDlg(const std::string& text, const std::string& caption, QMessageBox::Icon icon,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button);

  // ---- handlers ----
  void csLangChange();
  void csLangDropDown();
  void cbProductDropDown();
  void cbProductChange();
  void memMessageChange();
  void BtnAddFileClick();
  void lbInformationClick();
  void btnSendClick();
  void btnCloseClick();

  // The log configuration, which sets up global_log_root.
  std::unique_ptr<TLog_config> Log_config1;

  // ---- controls (owned by the window) ----
  QWidget* pnlCustomerInfos = nullptr;
  QLabel* lbLang = nullptr;
  TDropDownComboBox* csLang = nullptr;
  QLabel* lbProduct = nullptr;
  TDropDownComboBox* cbProduct = nullptr;
  QLabel* lbProductReq = nullptr;
  QLabel* lbReqField = nullptr;
  QLineEdit* edProduct2 = nullptr;
  QLabel* lbProductReq2 = nullptr;

  QWidget* pnlMiddle = nullptr;
  QLabel* lbFullname = nullptr;
  QLineEdit* edFullname = nullptr;
  QLabel* lbEmail = nullptr;
  QLineEdit* edEmail = nullptr;
  QLabel* lbMessage = nullptr;
  TMessageMemo* memMessage = nullptr;
  QLabel* lbCharsLeft = nullptr;
  QPushButton* BtnAddFile = nullptr;
  QLabel* LbFileAdded = nullptr;
  QLabel* lbNote = nullptr;
  QLabel* lbInformation = nullptr;

  QWidget* pnlDown = nullptr;
  QLabel* lbQEL = nullptr;
  QLabel* lbVer = nullptr;
  QLabel* lbTestBuild = nullptr;
  QPushButton* btnSend = nullptr;
  QPushButton* btnClose = nullptr;

  // ---- components without a view ----
  THttpPost IdHTTP1;
  TUploadErrorDialog* HTMLDialog1 = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TMainZipView;
  void CreateControls();
  // Centres window over this one and keeps it in front of it.
  void PlaceOverThis(QWidget& window) const;
  // What the information dialog shows.
  TInformationContent InformationContent() const;
  QString HintOf(QWidget* w) const;
  void ShowFieldHint(QWidget* field);
  void ApplyCharsLeft();
  void ApplyFileAdded();
  bool IsField(QObject* o) const;
  IProductBoxItem* ProductOfEntry(int index) const;
  bool LoadLanguageGuarded();
  // Ends the application (with exit_code_) once control is back in the
  // event loop; asked during Send, once Send has run to its end (a quit
  // taken in the middle would end the post's wait and the dialogs that
  // follow it).
  void RequestTerminate();

  TMainFormSetup setup_;

  E_Lang FLang = E_Lang::Lng_En;
  bool FReporting = false;
  std::string FReportingAppName;
  TQelSysInfo FSysInfo;
  TStringList FInstalledApps;
  std::vector<std::shared_ptr<IProductBoxItem>> FProductList;
  TStatPost FStatPost;
  std::string FFpAttachment;
  std::unique_ptr<TReportBuildView> zip_view_;
  TReportArchive FZip;
  bool FLanguageLoaded = false;

  bool send_running_ = false;
  bool terminate_after_send_ = false;
  int exit_code_ = 0;
  bool activated_ = false;
  bool activation_posted_ = false;
  TBalloonHint* balloon_ = nullptr;
  TQelRepSplashScreen* splash_ = nullptr;
  TfrmInformation* information_ = nullptr;
  TfrmSend* send_ = nullptr;
};

}  // namespace qel
