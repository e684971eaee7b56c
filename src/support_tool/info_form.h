#pragma once
// The information dialog: what the tool transmits with a request. A text at
// the top and three pages: the system facts, the installed applications and
// the log folders of the maker's products. It shows the content it is given
// (the main window gives it before opening the dialog) and knows nothing of
// the main window. Modal.
// Thread rules: GUI thread only.
#include <string>
#include <vector>

#include <QDialog>

#include "support_tool/qel_sys_info.h"
#include "support_tool/texts.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QWidget;

namespace qel {

// What the dialog shows.
struct TInformationContent {
  TQelSysInfo sys_info;
  std::vector<std::string> installed_apps;  // other vendors' software, then the running processes
  std::vector<std::string> log_folders;     // of the products whose log folder exists, in list order
  std::string gt_log;                       // the filter driver's setup log
  std::string qel_log_path;                 // the legacy log folder, with its trailing "/"
};

class TfrmInformation : public QDialog {
  Q_OBJECT

 public:
  // parent: the window the dialog is modal to and takes its font from.
  explicit TfrmInformation(QWidget* parent);

  // The caption, the text, the page titles and the button in a language.
  void ApplyTexts(E_Lang lang);
  // What the pages show from the next FormShow on.
  void SetContent(TInformationContent content) { content_ = std::move(content); }
  const TInformationContent& Content() const { return content_; }
  // Fills the pages from the content (what showing the dialog does).
  void FormShow();
  void cxLogsDblClick();
  void btnCloseClick() { close(); }

  QLabel* lbInfoText = nullptr;
  QPushButton* btnClose = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* tsSysInfo = nullptr;
  QWidget* tsApps = nullptr;
  QWidget* tsLogs = nullptr;
  QLabel* lbCPU = nullptr;
  QLabel* lbRAM = nullptr;
  QLabel* lbOS = nullptr;
  QLabel* lbSysType = nullptr;
  QLabel* lbComputerName = nullptr;
  QLabel* lbDirectX = nullptr;
  QLabel* lbManufacturer = nullptr;
  QLabel* lbModel = nullptr;
  QListWidget* lxApps = nullptr;
  QListWidget* cxLogs = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TInformationContent content_;
};

}  // namespace qel
