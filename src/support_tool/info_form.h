#pragma once
// The information dialog: what the tool transmits with a request. A text at
// the top and three pages: the system facts, the installed applications and
// the log folders of the maker's products, all read from the main window when
// the dialog opens. Modal.
// Thread rules: GUI thread only.
#include <QDialog>

#include "support_tool/texts.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTabWidget;
class QWidget;

namespace qel {

class TfrmMain;

class TfrmInformation : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmInformation(TfrmMain& main);

  // The caption, the text, the page titles and the button in a language;
  // the main window calls it before it opens the dialog.
  void ApplyTexts(E_Lang lang);
  // Fills the pages from the main window (what showing the dialog does).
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
  TfrmMain& main_;
};

}  // namespace qel
