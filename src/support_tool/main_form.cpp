/*
 * Runs the support tool's main window: the user picks a product and fills in the fields, and Send
 * packs an archive and delivers it by HTTP post or by mail. The constructor builds the controls
 * and applies a language; the slower start work waits for the first paint and runs once. Sending
 * goes from the field checks through InitZip and the post to a success message that ends the
 * program, or to an error dialog that offers mail. Events are processed in between, so flags guard
 * against re-entry and ending the program waits until Send is over.
 */
#include "support_tool/main_form.h"

#include <cstdio>

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "common/byte_utils.h"
#include "common/debug_output.h"
#include "common/guarded.h"
#include "common/various_utils.h"
#include "log/log_config.h"
#include "platform/qt_text.h"
#include "qel_version.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/regular_file.h"
#include "rtl/strings.h"
#include "support_tool/combo_box_tools.h"
#include "support_tool/info_form.h"
#include "support_tool/language.h"
#include "support_tool/product_box_adapter.h"
#include "support_tool/report_sysinfo.h"
#include "support_tool/send_form.h"
#include "support_tool/splash_form.h"
#include "controls/balloon_hint.h"
#include "support_tool/widgets/drop_down_combo.h"
#include "support_tool/widgets/flag_images.h"
#include "support_tool/widgets/message_memo.h"

namespace qel {

namespace {

constexpr char kAppTitle[] = "Qel Support Tool";

std::string ExtractFileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

QLabel* MakeLabel(QWidget* parent, const QRect& geometry, Qt::Alignment align = Qt::AlignLeft) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);  // file and product names are no markup
  label->setGeometry(geometry);
  label->setAlignment(align | Qt::AlignVCenter);
  return label;
}

// The window's log configuration: the process-wide root with the tool's
// settings and its two log files, both disabled, so the tool writes no log
// file of its own.
std::unique_ptr<TLog_config> CreateLogConfig() {
  auto config = std::make_unique<TLog_config>();
  config->set_location(KF_COMMON_APPDATA);
  config->set_crashlist_name("crash_list");
  config->set_path("QEL\\Qel Lumo Player\\1\\log");
  config->set_true_string("[x]");
  config->set_false_string("[ ]");
  config->set_short_date_format("dd mmm");
  config->set_long_date_format("yyyy\"-\"mm\"-\"dd");
  config->set_short_time_format("hh\":\"nn\":\"ss");
  config->set_long_time_format("hh\":\"nn\":\"ss\".\"zzz");
  config->set_native_language("en-US");
  config->set_root_name("5488");
  config->set_root_header("{module}:{pid} Log session start {date} at {time}");
  config->set_root_footer("{module}:{pid} Log session stop after {duration}");
  config->set_discard(Tlog_kinds());
  config->set_autocreate_group(false);
  TLogStorage_config& std_log = config->storages().add();
  std_log.set_file_name("qelrep_std_log");
  std_log.set_decoration_pattern("*");
  std_log.set_event_header("{time}  {type}");
  std_log.set_enabled(false);
  TLogStorage_config& crash_log = config->storages().add();
  crash_log.set_file_name("qelrep_crash_log");
  crash_log.set_crash_log(true);
  crash_log.set_flush_on(kAllLogKinds);
  crash_log.set_discard(Tlog_kinds());
  crash_log.set_decoration_pattern("*");
  crash_log.set_event_header("{time}  {type}");
  crash_log.set_enabled(false);
  config->Loaded();
  return config;
}

QLabel* MakeRequiredMark(QWidget* parent, int x, int y) {
  QLabel* mark = MakeLabel(parent, QRect(x, y, 10, 14));
  mark->setText(QStringLiteral("*"));
  QPalette pal = mark->palette();
  pal.setColor(QPalette::WindowText, Qt::red);
  mark->setPalette(pal);
  return mark;
}

// While the start work waits for the version checks, the window stays on
// screen and repaints but takes no input: a click or key handled from inside
// a waiting check would open a question, a dialog or a Send halfway through
// filling the product box. Closing the window still works.
class TUserInputBlocker : public QObject {
 public:
  explicit TUserInputBlocker(QWidget& window) : window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~TUserInputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }
  TUserInputBlocker(const TUserInputBlocker&) = delete;
  TUserInputBlocker& operator=(const TUserInputBlocker&) = delete;

 protected:
  // True swallows the event, false lets it through. Paint, timer and close events fall to the
  // default branch, which keeps the window alive during the wait.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::ContextMenu:
        return InWindow(watched);
      case QEvent::Shortcut:  // sent to the shortcut object, not to a widget
        return InWindow(watched->parent());
      default:
        return false;
    }
  }

 private:
  // An event first arrives for the native QWindow, which is no QWidget and so passes here; it is
  // stopped when Qt hands it on to the widget. isAncestorOf ends at the window border, so a
  // separate window is not blocked, even one whose parent is this window.
  bool InWindow(QObject* o) const {
    auto* w = qobject_cast<QWidget*>(o);
    return w && (w == &window_ || window_.isAncestorOf(w));
  }

  QWidget& window_;
};

}  // namespace

// What the archive build shows: the splash window with its step bar and
// tracker, the too-big question and the "Please wait..." send window.
class TMainZipView : public TReportBuildView {
 public:
  explicit TMainZipView(TfrmMain& main) : main_(main) {}

  // The main window is disabled even without a splash, since ProcessMessages delivers events in
  // the middle of the build and a click could change what is being packed. ShowPleaseWait or
  // HideSplash enables it again.
  void ShowSplash(int step_max) override {
    if (TQelRepSplashScreen* splash = main_.splash_) {
      splash->StartProgress(step_max);
      splash->show();
    }
    main_.setEnabled(false);
  }
  void SetStep(int step) override {
    if (main_.splash_) main_.splash_->SetStep(step);
  }
  void SetTracker(int percent) override {
    if (main_.splash_) main_.splash_->SetTracker(percent);
  }
  void ProcessMessages() override { QCoreApplication::processEvents(); }
  // Only OK goes on with the build. Cancel is the box's escape button, so pressing Escape or
  // closing the box counts as a refusal too.
  bool ConfirmFileTooBig(const std::string& file_name, int64_t archive_size, int64_t limit) override {
    const std::string text =
        FileTooBigQuestion(Lng(lng_file_too_big_for_report, main_.FLang), Lng(lng_continue_question, main_.FLang),
                           file_name, archive_size, limit);
    return main_.MessageDlg(text, kAppTitle, QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel,
                            QMessageBox::Ok) == QMessageBox::Ok;
  }
  void Pause(int milliseconds) override { QThread::msleep(static_cast<unsigned long>(milliseconds)); }
  void ShowPleaseWait() override {
    if (TfrmSend* send = main_.send_) {
      send->Execute(std::string(Lng(lng_please_wait, main_.FLang)));
      QCoreApplication::processEvents();
      send->hide();
    }
    main_.setEnabled(true);
    main_.activateWindow();
  }
  void HideSplash() override {
    main_.setEnabled(true);
    if (TQelRepSplashScreen* splash = main_.splash_) {
      splash->hide();
      splash->SetTracker(0);
    }
  }

 private:
  TfrmMain& main_;
};

// Controls come first because ApplyLanguage writes into them, and the language load comes after
// that, so a failing registry still leaves a window with texts. Product detection and system facts
// are left to AppEventsActivate, which keeps the window quick to appear.
TfrmMain::TfrmMain(TMainFormSetup setup, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      setup_(std::move(setup)) {
  Log_config1 = CreateLogConfig();
  setWindowTitle(QString::fromLatin1(kAppTitle));
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  setFont(font);
  setFixedSize(499, 409);
  CreateControls();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  // FZip receives addresses of members here. FSysInfo and FInstalledApps are filled later, by
  // AppEventsActivate, so these members must stay in place as long as FZip may use them.
  zip_view_ = std::make_unique<TMainZipView>(*this);
  FZip.SetView(zip_view_.get());
  FZip.SetSysInfo(&FSysInfo);
  FZip.SetInstalledApps(&FInstalledApps);

  // What the window shows before a language is chosen.
  ApplyLanguage();
  FStatPost.Init();
  FLanguageLoaded = LoadLanguageGuarded();

  HTMLDialog1 = new TUploadErrorDialog(this);
  IdHTTP1.OnWorkBegin = [this](TWorkMode mode, int64_t count_max) { IdHTTP1WorkBegin(mode, count_max); };
  IdHTTP1.OnWork = [this](TWorkMode mode, int64_t count) { IdHTTP1Work(mode, count); };

  // A support address that cannot be posted to is said at start, as a wrong
  // deadline is, not first when the user presses Send (where every post to
  // it fails and the mail route is offered).
  THttpAddress upload;
  const Status address = ParseSupportAddress(setup_.upload.server, &upload);
  if (!address.ok()) DebugOutputFmt("%s; every post fails, Send offers the mail route", address.message());
}

// The callbacks set by FillProductList hold this window's address. Taking them off first keeps a
// product that outlives the window from calling into it when a check ends late.
TfrmMain::~TfrmMain() {
  for (const auto& product : FProductList)
    if (product) product->SetOnFinished(nullptr);
}

// Each of the three may be null, and the method may be called again: connections from the former
// windows to this one are dropped first, otherwise a window attached twice would deliver every
// signal twice.
void TfrmMain::AttachWindows(TQelRepSplashScreen* splash, TfrmInformation* information, TfrmSend* send) {
  for (QObject* old : std::initializer_list<QObject*>{splash_, information_, send_})
    if (old) old->disconnect(this);
  splash_ = splash;
  information_ = information;
  send_ = send;
  // Every signal of the other windows meets this window here.
  if (splash_) {
    connect(splash_, &TQelRepSplashScreen::CancelRequested, this, [this] { SetCancelZipBuilding(true); });
    connect(splash_, &TQelRepSplashScreen::Showing, this, [this] {
      // The user may have switched the language since start: speak the current one.
      splash_->ApplyTexts(FLang);
      PlaceOverThis(*splash_);
    });
  }
  if (send_) {
    connect(send_, &TfrmSend::Showing, this, [this] {
      setEnabled(false);
      send_->ApplyTexts(FLang);
      PlaceOverThis(*send_);
    });
    connect(send_, &TfrmSend::Hidden, this, [this] { setEnabled(true); });
    // Ends the post at once; Send goes on as after any failed post.
    connect(send_, &TfrmSend::CancelRequested, this, [this] { IdHTTP1.Cancel(); });
  }
}

// Puts the middle of one window on the middle of the other. With this window centred on (600, 400)
// and a 300 by 100 window, rect().center() is (149, 49), so it moves to (451, 351).
void TfrmMain::PlaceOverThis(QWidget& window) const {
  window.move(frameGeometry().center() - window.rect().center());
  if (window.windowHandle() && windowHandle()) window.windowHandle()->setTransientParent(windowHandle());
}

// Takes a copy at the moment of the call, so the dialog shows what has been gathered by then. Null
// products are left out; an empty log folder is passed on and skipped by the dialog's FormShow.
TInformationContent TfrmMain::InformationContent() const {
  TInformationContent content;
  content.sys_info = FSysInfo;
  for (const auto& item : FInstalledApps) content.installed_apps.push_back(item.text);
  for (const auto& product : FProductList)
    if (product) content.log_folders.push_back(product->LogFolder());
  content.gt_log = GtLog();
  content.qel_log_path = QelLogPath();
  return content;
}

// The children are created in reading order because Qt's default Tab order follows creation.
// Signals and event filters are attached at the end, when every control they touch exists.
void TfrmMain::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // ---- top: language and product ----
  pnlCustomerInfos = new QWidget(this);
  pnlCustomerInfos->setFixedHeight(66);
  layout->addWidget(pnlCustomerInfos);
  lbLang = MakeLabel(pnlCustomerInfos, QRect(10, 12, 114, 14));
  csLang = new TDropDownComboBox(pnlCustomerInfos);
  csLang->setGeometry(128, 8, 150, 22);
  csLang->setIconSize(TFlagImageList::ImageSize());
  const char* const language_names[kLangCount] = {"English", "Français", "Deutsch", "Español", "Italiano"};
  // The position in this list is the language number: LangFromIndex turns it into FLang, the flag
  // icon uses it, and it is what StoreLanguageIndex saves. Reordering the names would give a
  // stored choice another meaning.
  for (int i = 0; i < kLangCount; ++i) csLang->addItem(TFlagImageList::Icon(i), ToQString(language_names[i]));
  lbReqField = MakeLabel(pnlCustomerInfos, QRect(284, 12, 203, 14), Qt::AlignRight);
  {
    QPalette pal = lbReqField->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    lbReqField->setPalette(pal);
  }
  lbProduct = MakeLabel(pnlCustomerInfos, QRect(10, 40, 114, 14));
  cbProduct = new TDropDownComboBox(pnlCustomerInfos);
  cbProduct->setGeometry(128, 36, 168, 22);
  lbProductReq = MakeRequiredMark(pnlCustomerInfos, 299, 38);
  edProduct2 = new QLineEdit(pnlCustomerInfos);
  edProduct2->setGeometry(310, 36, 163, 22);
  // Hidden until "Other product" is chosen. The hidden state is more than looks: ProductText and
  // MailRequest read it to decide whether the typed name belongs in the request.
  edProduct2->hide();
  lbProductReq2 = MakeRequiredMark(pnlCustomerInfos, 477, 38);
  lbProductReq2->hide();

  // ---- middle: the customer and the message ----
  pnlMiddle = new QWidget(this);
  layout->addWidget(pnlMiddle, 1);
  lbFullname = MakeLabel(pnlMiddle, QRect(10, 7, 114, 14));
  edFullname = new QLineEdit(pnlMiddle);
  edFullname->setGeometry(128, 3, 345, 22);
  MakeRequiredMark(pnlMiddle, 477, 7);
  lbEmail = MakeLabel(pnlMiddle, QRect(10, 35, 114, 14));
  edEmail = new QLineEdit(pnlMiddle);
  edEmail->setGeometry(128, 31, 345, 22);
  MakeRequiredMark(pnlMiddle, 477, 35);
  lbMessage = MakeLabel(pnlMiddle, QRect(10, 63, 114, 14));
  lbCharsLeft = MakeLabel(pnlMiddle, QRect(10, 79, 114, 30));
  lbCharsLeft->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbCharsLeft->setWordWrap(true);
  memMessage = new TMessageMemo(pnlMiddle);
  memMessage->setGeometry(128, 59, 345, 140);
  memMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memMessage->setTabChangesFocus(true);
  MakeRequiredMark(pnlMiddle, 477, 63);
  BtnAddFile = new QPushButton(pnlMiddle);
  BtnAddFile->setGeometry(128, 205, 130, 25);
  BtnAddFile->setIcon(TFlagImageList::Icon(TFlagImageList::kAdd));
  BtnAddFile->setIconSize(TFlagImageList::ImageSize());
  LbFileAdded = MakeLabel(pnlMiddle, QRect(264, 210, 223, 14));
  lbNote = MakeLabel(pnlMiddle, QRect(10, 238, 477, 44));
  lbNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lbNote->setWordWrap(true);
  // A label has no clicked signal, so this one is only dressed as a link here; the event filter
  // installed below turns a mouse release on it into lbInformationClick.
  lbInformation = MakeLabel(pnlMiddle, QRect(10, 284, 477, 16));
  {
    QPalette pal = lbInformation->palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    lbInformation->setPalette(pal);
    QFont f = lbInformation->font();
    f.setUnderline(true);
    lbInformation->setFont(f);
    lbInformation->setCursor(Qt::PointingHandCursor);
  }

  // ---- bottom: maker, version and the buttons ----
  pnlDown = new QWidget(this);
  pnlDown->setFixedHeight(38);
  layout->addWidget(pnlDown);
  lbQEL = MakeLabel(pnlDown, QRect(10, 12, 120, 14));
  lbQEL->setText(QStringLiteral("QEL-Software"));
  lbQEL->setEnabled(false);
  lbVer = MakeLabel(pnlDown, QRect(134, 12, 170, 14), Qt::AlignRight);
  lbVer->setEnabled(false);
  lbTestBuild = MakeLabel(pnlDown, QRect(134, 12, 100, 14));
  lbTestBuild->setText(QStringLiteral("TEST BUILD"));
  {
    QPalette pal = lbTestBuild->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    lbTestBuild->setPalette(pal);
    QFont f = lbTestBuild->font();
    f.setBold(true);
    lbTestBuild->setFont(f);
  }
  lbTestBuild->hide();
  btnSend = new QPushButton(pnlDown);
  btnSend->setGeometry(318, 6, 82, 25);
  btnSend->setDefault(true);
  btnClose = new QPushButton(pnlDown);
  btnClose->setGeometry(406, 6, 82, 25);
  // Return on a focused button presses that button; anywhere else Send.
  for (QPushButton* b : {BtnAddFile, btnSend, btnClose}) b->setAutoDefault(true);

  balloon_ = new TBalloonHint(this);

  for (QWidget* field :
       std::initializer_list<QWidget*>{csLang, cbProduct, edProduct2, edFullname, edEmail, memMessage}) {
    field->installEventFilter(this);
  }
  // A scroll area's viewport is a widget of its own and gets the mouse and tool tip events, while
  // focus events go to the memo. Both are filtered, and eventFilter treats them as one field.
  memMessage->viewport()->installEventFilter(this);
  lbInformation->installEventFilter(this);

  // activated is sent only when the user picks an entry, not when code calls setCurrentIndex.
  // LoadLanguage and FillProductList can therefore set the box without running the change handlers
  // or raising the new-version question.
  connect(csLang, &QComboBox::activated, this,
          [this] { Guarded("TfrmMain.csLangChange", [this] { csLangChange(); }); });
  connect(csLang, &TDropDownComboBox::DropDown, this, &TfrmMain::csLangDropDown);
  connect(cbProduct, &QComboBox::activated, this,
          [this] { Guarded("TfrmMain.cbProductChange", [this] { cbProductChange(); }); });
  connect(cbProduct, &TDropDownComboBox::DropDown, this, &TfrmMain::cbProductDropDown);
  connect(memMessage, &QPlainTextEdit::textChanged, this, &TfrmMain::memMessageChange);
  connect(BtnAddFile, &QPushButton::clicked, this,
          [this] { Guarded("TfrmMain.BtnAddFileClick", [this] { BtnAddFileClick(); }); });
  // Send catches by itself because the message box below needs the exception's text. By the time
  // it appears, the scope object in btnSendClick has been destroyed and has released the window.
  // The message is guarded in turn, because no exception may pass through a Qt slot.
  connect(btnSend, &QPushButton::clicked, this, [this] {
    std::string failure;
    try {
      btnSendClick();
    } catch (const std::exception& e) {
      ReportRaisedIn("TfrmMain.btnSendClick", &e);
      failure = e.what();
    } catch (...) {
      ReportRaisedIn("TfrmMain.btnSendClick", nullptr);
      failure = "unknown exception";
    }
    // A Send that fails must not end without a word to the user.
    if (!failure.empty())
      Guarded("TfrmMain.btnSendClick", [&] {
        MessageDlg(Format("The support request could not be sent: %s", failure), kAppTitle, QMessageBox::Warning,
                   QMessageBox::Ok, QMessageBox::Ok);
      });
  });
  connect(btnClose, &QPushButton::clicked, this, &TfrmMain::btnCloseClick);
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  help->setContext(Qt::WindowShortcut);
  connect(help, &QShortcut::activated, this, [this] { ShowFieldHint(focusWidget()); });
}

// ---- language ----

bool TfrmMain::LoadLanguage() {
  // English is selected first so that the box has a defined value when ChooseLanguageIndex throws.
  // ApplyLanguage is then skipped, the window keeps the texts the constructor applied, and
  // AppEventsActivate tries the load once more.
  csLang->setCurrentIndex(LangIndex(E_Lang::Lng_En));
  csLang->setCurrentIndex(ChooseLanguageIndex(setup_.user_locale));
  ApplyLanguage();
  return true;
}

bool TfrmMain::LoadLanguageGuarded() {
  bool loaded = false;
  Guarded("TfrmMain.LoadLanguage", [&] { loaded = LoadLanguage(); });
  return loaded;
}

// FLang is set before anything else because ApplyCharsLeft and ApplyFileAdded read it, not the
// local copy. Tool tips set here double as balloon texts, so a new field needs both its label and
// its tip in this method.
void TfrmMain::ApplyLanguage() {
  FLang = LangFromIndex(csLang->currentIndex());
  const E_Lang l = FLang;
  lbReqField->setText(ToQString(Lng(lng_required_info, l)));
  lbLang->setText(ToQString(Lng(lng_language_label, l)));
  csLang->setToolTip(ToQString(Lng(lng_language_hint, l)));
  lbProduct->setText(ToQString(Lng(lng_product_label, l)));
  cbProduct->setToolTip(ToQString(Lng(lng_product_hint, l)));
  edProduct2->setToolTip(ToQString(Lng(lng_product_name_hint, l)));
  lbFullname->setText(ToQString(Lng(lng_fullname_label, l)));
  edFullname->setToolTip(ToQString(Lng(lng_fullname_hint, l)));
  lbEmail->setText(ToQString(Lng(lng_email_label, l)));
  edEmail->setToolTip(ToQString(Lng(lng_email_hint, l)));
  lbMessage->setText(ToQString(Lng(lng_message_label, l)));
  // The count of the message as it stands, so a language switch after typing
  // does not claim the whole 800 are left.
  ApplyCharsLeft();
  memMessage->setToolTip(ToQString(Lng(lng_message_hint, l)));
  lbNote->setText(ToQString(Lng(lng_firewall_note, l)));
  lbInformation->setText(ToQString(Lng(lng_which_information, l)));
  // Shrinks the label to its text, whose width differs by language. eventFilter tests clicks
  // against the label's rectangle, so the empty space to the right does not react.
  lbInformation->adjustSize();
  btnSend->setText(ToQString(Lng(lng_send, l)));
  btnClose->setText(ToQString(Lng(lng_close, l)));
  // The attachment stays recorded across a switch, and so does its line.
  ApplyFileAdded();
  BtnAddFile->setText(ToQString(Lng(lng_add_file, l)));
  // The product box's last entry is named in the current language too.
  if (cbProduct->count() > 0 && !ProductOfEntry(cbProduct->count() - 1))
    cbProduct->setItemText(cbProduct->count() - 1, ToQString(Lng(lng_other_product, l)));
}

// With a limit of 800 and 25 characters typed, the line says 775 are left.
void TfrmMain::ApplyCharsLeft() {
  lbCharsLeft->setText(ToQString(Format(Lng(lng_chars_left, FLang), kMaxMessageLength - memMessage->Length())));
}

void TfrmMain::ApplyFileAdded() {
  LbFileAdded->setText(FFpAttachment.empty()
                           ? QString()
                           : ToQString(Format("%s: %s", Lng(lng_file_added, FLang), ExtractFileName(FFpAttachment))));
}

void TfrmMain::csLangChange() {
  ApplyLanguage();
  if (balloon_->IsShowing()) ShowFieldHint(csLang);
}

void TfrmMain::csLangDropDown() { WidenDropDownEx(csLang); }

void TfrmMain::cbProductDropDown() { WidenDropDown(cbProduct, 5); }

// ---- hints ----

QString TfrmMain::HintOf(QWidget* w) const { return w ? w->toolTip() : QString(); }

// Null and widgets that are no input field are ignored, so callers may pass whatever has the
// focus.
void TfrmMain::ShowFieldHint(QWidget* field) {
  if (field == memMessage->viewport()) field = memMessage;
  if (!IsField(field)) return;
  balloon_->ActivateHint(field, HintOf(field), kHintVisibleTime);
}

bool TfrmMain::IsField(QObject* o) const {
  return o && (o == csLang || o == cbProduct || o == edProduct2 || o == edFullname || o == edEmail || o == memMessage);
}

// Serves the link label and the input fields. Apart from the link's click and the tool tip, events
// are only watched and go on to their target through the base class, so typing and focus work as
// usual.
bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lbInformation) {
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        lbInformation->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
      Guarded("TfrmMain.lbInformationClick", [this] { lbInformationClick(); });
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }
  QObject* field = watched == memMessage->viewport() ? memMessage : watched;
  if (!IsField(field)) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::FocusIn: {
      // Coming back to the window or from a drop-down list is no entering.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        ShowFieldHint(static_cast<QWidget*>(field));
      break;
    }
    case QEvent::FocusOut: {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) balloon_->CancelHint();
      break;
    }
    case QEvent::ToolTip:
      // The balloon is the window's hint window as well.
      ShowFieldHint(static_cast<QWidget*>(field));
      return true;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

// Gets the keys the focused child did not take, so Return inside the message still starts a new
// line. This window is no QDialog, where the default button would react by itself; the click on
// Send has to be made here.
void TfrmMain::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_S && event->modifiers() == Qt::ControlModifier) {
    Guarded("TfrmMain.FormKeyDown", [this] { SaveReport(); });
    event->accept();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    if (btnSend->isEnabled()) btnSend->click();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- products ----

IProductBoxItem* TfrmMain::ProductOfEntry(int index) const {
  // Entries carry the product's place in FProductList, since uninstalled products get no entry:
  // with products 0 and 2 installed, entry 1 holds 2. "Other product" carries no number, so toInt
  // fails and the result is null, as it is for -1 when nothing is selected.
  if (index < 0 || index >= cbProduct->count()) return nullptr;
  bool ok = false;
  const int at = cbProduct->itemData(index).toInt(&ok);
  if (!ok || at < 0 || at >= static_cast<int>(FProductList.size())) return nullptr;
  return FProductList[at].get();
}

bool TfrmMain::IsOtherProduct() const {
  // Decided by position, so "Other product" must stay the last entry. With three entries only
  // index 2 counts; with nothing selected the index is -1 and the answer is no.
  return cbProduct->count() > 0 && cbProduct->currentIndex() == cbProduct->count() - 1;
}

// Rebuilds the box in three steps: drop the old products, detect the present ones, then add an
// entry for each installed one and start its version check. Order matters throughout, because a
// check can finish while the loop is still running.
void TfrmMain::FillProductList() {
  for (const auto& product : FProductList)
    if (product) product->SetOnFinished(nullptr);
  cbProduct->clear();
  FProductList.clear();
  const TUserInputBlocker no_input(*this);
  // Whatever fails here, the box still ends with "Other product", so a
  // request can always be written.
  if (setup_.products) {
    Guarded("TfrmMain.FillProductList", [this] { FProductList = setup_.products->InitAndSortByPopularity(); });
    // The archive reads the same detection: its log folders and priorities.
    if (auto* source = dynamic_cast<TProductBoxSource*>(setup_.products.get())) FZip.SetProductList(&source->List());
  }

  // A list box selects its first entry when it gets one; the box starts
  // without a selection unless reporting mode names a product.
  int selected = -1;
  for (size_t i = 0; i < FProductList.size(); ++i) {
    IProductBoxItem* product = FProductList[i].get();
    if (!product || !product->Installed()) continue;
    // Callback and entry have to be in place before the check starts, since a check that ends at
    // once looks its entry up in DoVersionCheckFinished.
    product->SetOnFinished([this](IProductBoxItem& sender) { DoVersionCheckFinished(sender); });
    cbProduct->addItem(ToQString(product->ProductDisplayName()), QVariant(static_cast<int>(i)));
    // Takes back the automatic selection: selected is -1 until the reporting product is found, and
    // its entry afterwards.
    cbProduct->setCurrentIndex(selected);
    const int entry = cbProduct->count() - 1;
    Guarded("TfrmMain.FillProductList", [product] { product->CheckLatestVersion(true); });
    // A product named on the command line is matched without regard to case, and the name is then
    // replaced by the entry's text, which by now may include the version result. ProductText sends
    // that longer text.
    if (FReporting && SameText(FReportingAppName, product->ProductName())) {
      selected = entry;
      cbProduct->setCurrentIndex(entry);
      FReportingAppName = FromQString(cbProduct->itemText(entry));
    }
  }
  cbProduct->addItem(ToQString(Lng(lng_other_product, FLang)));
  cbProduct->setCurrentIndex(selected);
}

// Finds the entry by the product itself, because uninstalled products make list and box positions
// differ. A failed check is tested first so that it is not reported as outdated. A result reads
// "Name | (1.2 - up to date)", and without a matching entry nothing happens.
void TfrmMain::DoVersionCheckFinished(IProductBoxItem& sender) {
  for (int e = 0; e < cbProduct->count(); ++e) {
    if (ProductOfEntry(e) != &sender) continue;
    const char* result = sender.OnlineCheckFailed() ? "Online version checking failed"
                         : sender.IsLatest()        ? "up to date"
                                                    : "outdated";
    const bool was_selected = cbProduct->currentIndex() == e;
    cbProduct->setItemText(
        e, ToQString(sender.ProductDisplayName() + " | (" + sender.LocalVersion() + " - " + result + ")"));
    if (was_selected) cbProduct->setCurrentIndex(e);
  }
}

void TfrmMain::cbProductChange() {
  if (IsOtherProduct()) {
    edProduct2->show();
    lbProductReq2->show();
    edProduct2->setFocus(Qt::OtherFocusReason);
    return;
  }
  lbProductReq->show();
  edProduct2->hide();
  lbProductReq2->hide();
  IProductBoxItem* product = ProductOfEntry(cbProduct->currentIndex());
  // The question needs a check that is done, did not fail and found a newer version. While a check
  // is still pending, the choice is accepted without a word.
  if (!product || !product->OnlineCheckDone() || product->OnlineCheckFailed() || product->IsLatest()) return;
  if (MessageDlg(std::string(Lng(lng_newer_version_text, FLang)), std::string(Lng(lng_newer_version_title, FLang)),
                 QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
    return;
  const std::string page = product->ProductPageLink();
  if (setup_.open_url)
    setup_.open_url(page);
  else
    QDesktopServices::openUrl(QUrl(ToQString(page)));
  // Ends once control is back in the event loop, as the raw-report mode does.
  QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

// ---- the request ----

void TfrmMain::memMessageChange() { ApplyCharsLeft(); }

// Stops at the first failing test, so the user gets one message at a time, from top to bottom of
// the form; the email address is examined only when every required field has text. Texts are not
// trimmed, so a blank counts as filled in.
bool TfrmMain::ValidateFields() {
  auto fail = [this](const TLngText& text, QWidget* field) {
    MessageDlg(std::string(Lng(text, FLang)), std::string(Lng(lng_error, FLang)), QMessageBox::Warning, QMessageBox::Ok,
               QMessageBox::Ok);
    if (!FReporting && field) {
      // Taken before setFocus, after which the comparison could no longer tell. In reporting mode
      // the focus stays where it is, as the product panel is hidden.
      const bool moved = focusWidget() != field;
      field->setFocus(Qt::OtherFocusReason);
      // The field's balloon points the user at it, as entering it would.
      if (moved) ShowFieldHint(field);
    }
    return false;
  };
  if (cbProduct->currentText().isEmpty() && edProduct2->text().isEmpty())
    return fail(lng_fill_required_fields, cbProduct);
  if (IsOtherProduct() && edProduct2->text().isEmpty()) return fail(lng_fill_required_fields, edProduct2);
  if (edFullname->text().isEmpty()) return fail(lng_fill_required_fields, edFullname);
  if (edEmail->text().isEmpty()) return fail(lng_fill_required_fields, edEmail);
  if (memMessage->toPlainText().isEmpty()) return fail(lng_fill_required_fields, memMessage);
  if (!IsValidEmail(FromQString(edEmail->text()))) return fail(lng_invalid_email, edEmail);
  return true;
}

std::string TfrmMain::ProductText() const {
  if (FReporting) return FReportingAppName;
  // isHidden tells whether the field itself was hidden, whatever its parents do, so the answer
  // holds before the window is shown as well. With "Foo" typed, the result is the box's text
  // followed by a colon and the quoted "Foo".
  if (!edProduct2->isHidden())
    return Format("%s: \"%s\"", FromQString(cbProduct->currentText()), FromQString(edProduct2->text()));
  return FromQString(cbProduct->currentText());
}

// Nothing is recorded until both tests have passed, so after a refusal the button can be used
// again. A success disables it, which keeps a second pick from replacing the first file.
bool TfrmMain::AddAttachment(const std::string& path) {
  // Read from an open handle, so a file that cannot be opened (or a FIFO or
  // device, which is not waited on) counts as unreadable: -1.
  const int64_t size = RegularFileSize(path);
  if (size < 0) {
    // Recording a file the archive cannot read would lose it silently later.
    MessageDlg(Format("The file \"%s\" cannot be read.", ExtractFileName(path)), kAppTitle, QMessageBox::Warning,
               QMessageBox::Ok, QMessageBox::Ok);
    return false;
  }
  if (size > kMaxAttachmentSize) {
    MessageDlg(Format(Lng(lng_file_bigger_than_max, FLang), FormatByteSize(3, kMaxAttachmentSize)), kAppTitle,
               QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
    return false;
  }
  FFpAttachment = path;
  FZip.SetAttachment(path);
  BtnAddFile->setEnabled(false);
  ApplyFileAdded();
  return true;
}

void TfrmMain::BtnAddFileClick() {
  balloon_->CancelHint();
  QFileDialog dialog(this);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setFilter(dialog.filter() | QDir::Hidden);
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList files = dialog.selectedFiles();
  if (files.size() != 1) return;
  AddAttachment(FromQString(files.front()));
}

// Texts and content go in before exec, because the dialog fills its pages as it is shown.
void TfrmMain::lbInformationClick() {
  if (!information_) return;
  balloon_->CancelHint();
  information_->ApplyTexts(FLang);
  information_->SetContent(InformationContent());
  information_->exec();
}

TReportRequest TfrmMain::ReportRequest() const {
  TReportRequest r;
  r.language = Lng(lng_code, FLang);
  r.product = ProductText();
  r.email = FromQString(edEmail->text());
  r.name = FromQString(edFullname->text());
  r.message = FromQString(memMessage->toPlainText());
  return r;
}

// Builds the archive and, in raw-report mode, saves it to the given path as well. The product
// stays null for "Other product" and for an entry of another item class. A cancelled build returns
// before the raw-report part, so no file is written and no end of the program is asked for.
uint8_t TfrmMain::InitZip(int64_t limit) {
  TQelBaseProduct* product = nullptr;
  if (!IsOtherProduct())
    if (auto* item = dynamic_cast<TProductBoxItem*>(ProductOfEntry(cbProduct->currentIndex())))
      product = &item->Product();
  const uint8_t result = FZip.InitZip(limit, product);
  if (result == kZipBuildCancelled) return result;

  const TRawReportArgs raw = ParseRawReportArgs(setup_.params);
  if (raw.raw_report) {
    // The comment has to be in the memo before ReportRequest is called below, as the report takes
    // its message from there.
    if (raw.has_comment) memMessage->setPlainText(ToQString(raw.comment));
    // The program that asked for the file learns from the exit status and
    // stderr whether it got one.
    const Status saved = raw.report_path.empty()
                             ? Status::InvalidArgument("no report_path parameter was given")
                             : FZip.SaveReport(raw.report_path, ReportRequest());
    if (!saved.ok()) {
      std::fprintf(stderr, "qelrep: the report was not written: %s\n", saved.message().c_str());
      DebugOutputFmt("raw report not written to %s: %s", raw.report_path, saved.message());
      exit_code_ = kRawReportNotWritten;
    }
    // Ends once control is back in the event loop: the Send operation that
    // asked for the archive runs to its end first.
    RequestTerminate();
  }
  return result;
}

// During a Send the wish is only noted; the scope object in btnSendClick calls again when the Send
// is over. Otherwise the exit is queued, with the code copied now, so the caller still returns
// normally before the event loop ends.
void TfrmMain::RequestTerminate() {
  if (send_running_) {
    terminate_after_send_ = true;
    return;
  }
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [code = exit_code_] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
}

void TfrmMain::SaveReport() {
  balloon_->CancelHint();
  std::string path;
  // A function in the setup replaces the dialog. From both, an empty path means that nothing was
  // chosen and nothing is written.
  if (setup_.choose_report_path) {
    path = setup_.choose_report_path();
  } else {
    QFileDialog dialog(this, QStringLiteral("Save Report..."));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("qelrep"));
    dialog.setNameFilter(QStringLiteral("QEL Report (*.qelrep)"));
    dialog.selectFile(QStringLiteral("report"));
    if (dialog.exec() == QDialog::Accepted && dialog.selectedFiles().size() == 1)
      path = FromQString(dialog.selectedFiles().front());
  }
  if (path.empty()) return;
  const Status saved = FZip.SaveReport(path, ReportRequest());
  if (!saved.ok())
    MessageDlg(Format("The report could not be saved to \"%s\": %s", path, saved.message()), kAppTitle,
               QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
}

TUploadRequest TfrmMain::UploadRequest() const {
  TUploadRequest r;
  r.lang_code = Lng(lng_code, FLang);
  r.product = ProductText();
  r.full_name = FromQString(edFullname->text());
  r.email = FromQString(edEmail->text());
  r.rep_ver = GetAppVersion();
  // Named only when it went into the archive (not left out as too big).
  if (!FFpAttachment.empty() && FZip.AttachmentInArchive()) r.attachment_name = ExtractFileName(FFpAttachment);
  r.has_oem_info = FSysInfo.HasOemInfo;
  if (r.has_oem_info) {
    r.oem_manufacturer = FSysInfo.OemManufacturer;
    r.oem_model = FSysInfo.OemModel;
  }
  r.os = FSysInfo.OsVer;
  r.cpu = FSysInfo.CpuName;
  r.ram = FSysInfo.TotalRam;
  r.message = FromQString(memMessage->toPlainText());
  return r;
}

TMailRequest TfrmMain::MailRequest() const {
  TMailRequest r;
  r.lang_code = Lng(lng_code, FLang);
  // The mail names the product as the form shows it, also in reporting mode.
  r.product = edProduct2->isHidden()
                  ? FromQString(cbProduct->currentText())
                  : Format("%s: \"%s\"", FromQString(cbProduct->currentText()), FromQString(edProduct2->text()));
  r.full_name = FromQString(edFullname->text());
  r.email = FromQString(edEmail->text());
  r.message = FromQString(memMessage->toPlainText());
  r.version = MailToolVersion();
  return r;
}

bool TfrmMain::SendByEmail(TStream& archive) {
  // The qualifier is needed: inside the class the plain name would find this method, not the free
  // function.
  const Status sent = qel::SendByEmail(setup_.mail, MailRequest(), archive);
  if (!sent.ok()) {
    // Nothing went out, so the user must know; the archive is still here
    // for another try or for Ctrl+S.
    MessageDlg(sent.message(), kAppTitle, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
    return false;
  }
  // Crash logs go only once they have been delivered; after a failure they stay for the next try.
  FZip.DeleteDeliveredCrashLogs();
  return true;
}

// The enabled Send button doubles as the sign that the send window is closed: the scope object in
// btnSendClick looks at it. The main window itself is enabled through the Hidden signal.
void TfrmMain::CloseSendWindow() {
  if (send_) {
    send_->hide();
    send_->close();
  }
  btnSend->setEnabled(true);
}

void TfrmMain::IdHTTP1WorkBegin(TWorkMode, int64_t count_max) { FStatPost.WorkCountMax = count_max; }

void TfrmMain::IdHTTP1Work(TWorkMode, int64_t count) {
  FStatPost.WorkCount = count;
  if (send_) send_->UpdateProgress(FStatPost.WorkCount, FStatPost.WorkCountMax);
}

// One Send from field check to result. Events are processed along the way, so a second click could
// come in; send_running_ turns it away at the first line. Each early return after that leaves
// through the scope object.
void TfrmMain::btnSendClick() {
  if (send_running_) return;
  // Whatever ends Send (an exception included) leaves the window usable and
  // lets an end asked for during it take effect.
  struct SendScope {
    TfrmMain& self;
    explicit SendScope(TfrmMain& s) : self(s) { self.send_running_ = true; }
    // The button is disabled just while the send window is up, so a disabled one means an
    // exception cut the Send short. send_running_ has to be cleared before RequestTerminate is
    // called, or the call would only note the wish again.
    ~SendScope() {
      if (!self.btnSend->isEnabled()) self.CloseSendWindow();
      self.send_running_ = false;
      if (self.terminate_after_send_) {
        self.terminate_after_send_ = false;
        self.RequestTerminate();
      }
    }
  } scope(*this);

  if (!ValidateFields()) return;
  const uint8_t built = InitZip(kReportSizeLimit);
  // Done and too big both go on to delivery; any other result, such as a cancelled build, ends the
  // Send here, before the button is disabled.
  if (built != kZipBuildDone && built != kZipBuildTooBig) return;

  btnSend->setEnabled(false);
  if (send_) send_->Execute(std::string(Lng(lng_sending, FLang)));
  QCoreApplication::processEvents();
  // Comes after InitZip, so the report carries a comment InitZip may have put into the message,
  // and before the branch, so that mail and post get the same archive.
  FZip.AddReportInfo(ReportRequest());

  // The word is searched in the whole command line, not as a separate parameter. SendByEmail shows
  // its own failure message, so its result is not needed here.
  if (RawCommandLine(setup_.params).find("sendbyemail") != std::string::npos) {
    CloseSendWindow();
    SendByEmail(FZip.ZipStream());
    return;
  }

  FStatPost.Init();
  std::string reply;
  {
    // The wait cursor and the Cancel offer are undone by destructors, so an exception from the
    // post leaves neither behind. They run in reverse order: Cancel is withdrawn before the cursor
    // is restored.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    struct RestoreCursor {
      ~RestoreCursor() { QGuiApplication::restoreOverrideCursor(); }
    } restore;
    // Cancel is offered while the post runs, however it ends.
    struct OfferCancel {
      TfrmSend* send;
      ~OfferCancel() {
        if (send) send->SetCancelable(false);
      }
    } offer{send_};
    if (send_) send_->SetCancelable(true);
    ConfigureUploadClient(IdHTTP1, setup_.upload);
    reply = PostReport(IdHTTP1, setup_.upload.server, UploadRequest(), FZip.ZipStream(), FStatPost);
  }
  CloseSendWindow();

  // Only a reply recognised as success deletes the crash logs on this route. RequestTerminate just
  // notes its wish here, as this Send is still running, and the exit is queued when the scope
  // object goes.
  if (IsUploadSuccess(reply)) {
    FZip.DeleteDeliveredCrashLogs();
    MessageDlg(std::string(Lng(lng_inquiry_sent, FLang)), kAppTitle, QMessageBox::Information, QMessageBox::Ok,
               QMessageBox::Ok);
    RequestTerminate();
    return;
  }
  HTMLDialog1->SetMessage(std::string(Lng(lng_error, FLang)),
                          Format("%s %s", Lng(lng_error_sending, FLang), Lng(lng_send_by_email_question, FLang)),
                          reply);
  balloon_->CancelHint();
  if (HTMLDialog1->Execute()) SendByEmail(FZip.ZipStream());
}

void TfrmMain::btnCloseClick() { close(); }

// The balloon is taken down first so that it does not lie over the box. Plain text keeps file
// names and error texts from being read as markup.
QMessageBox::StandardButton TfrmMain::MessageDlg(const std::string& text, const std::string& caption,
                                                 QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton default_button) {
  balloon_->CancelHint();
  QMessageBox box(icon, ToQString(caption), ToQString(ToDisplayText(text)), buttons, this);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(default_button);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

// ---- start-up and shutdown ----

void TfrmMain::ParseReportingCmdLine() {
  const TReportingCmdLine cmd = ParseReportingParams(setup_.params);
  if (!cmd.reporting) return;
  // FillProductList, ProductText and ValidateFields read this flag, so it has to be set before the
  // product box is filled. The panel with language and product is hidden, and without a product on
  // the command line a fixed text stands in for the name.
  FReporting = true;
  pnlCustomerInfos->hide();
  edFullname->setText(QStringLiteral("QEL Reporting"));
  FReportingAppName = cmd.product.empty() ? "Unknown product name (from reporting command line)" : cmd.product;
  if (!cmd.comment.empty()) memMessage->setPlainText(ToQString(cmd.comment));
}

void TfrmMain::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  // The start work begins once the window has been drawn, from the event loop.
  if (!activated_ && !activation_posted_) {
    // Several paints can come before the timer fires; this flag keeps them from queuing the start
    // work more than once.
    activation_posted_ = true;
    QTimer::singleShot(0, this, &TfrmMain::AppEventsActivate);
  }
}

// Order matters: the command line comes first because FillProductList looks for the product it
// names. The steps are guarded one by one, so a failing one does not keep the others from running.
void TfrmMain::AppEventsActivate() {
  if (activated_) return;
  activated_ = true;
  Guarded("TfrmMain.ParseReportingCmdLine", [this] { ParseReportingCmdLine(); });
  FillProductList();
  if (!FLanguageLoaded) FLanguageLoaded = LoadLanguageGuarded();
  memMessage->SetMaxLength(kMaxMessageLength);
  memMessageChange();
  lbVer->setText(ToQString(Format("v%s", QEL_VERSION_TEXT)));
  if (setup_.read_sys_info) Guarded("TQelSysInfo.ReadSysInfo", [this] { setup_.read_sys_info(FSysInfo); });
  if (setup_.third_party_software)
    Guarded("GetThirdPartySoftware", [this] { setup_.third_party_software(FInstalledApps); });
  // Software and processes share one list, so this line is what separates them for the reader.
  FInstalledApps.Add("***--- List of running processes ---***");
  // A failing process list keeps the lines it added so far; the report
  // goes on without the rest, and the failure is said on the debugger
  // output as every other start step's is.
  if (setup_.running_processes)
    Guarded("ListRunningProcesses", [this] { setup_.running_processes(FInstalledApps); });
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  balloon_->CancelHint();
  // A choice that cannot be stored does not keep the window from closing.
  Guarded("TfrmMain.FormClose", [this] { StoreLanguageIndex(csLang->currentIndex()); });
  event->accept();
}

}  // namespace qel
