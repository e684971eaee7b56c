/*
 * Lays the dialog out once in the constructor and fills its pages each time it is shown. showEvent
 * runs FormShow ahead of the base class, so the window appears with the content set last. The
 * translated texts take a separate path through ApplyTexts, which does not touch the content, so
 * language and content can be given in either order.
 */
#include "support_tool/info_form.h"

#include <filesystem>

#include <QDesktopServices>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/qt_text.h"
#include "rtl/strings.h"

namespace qel {

namespace {

// fromLatin1 reads one character per byte, so text has to be Latin-1; null leaves the label empty
// until a value is set. Plain text format keeps a value that looks like markup from being rendered
// as such.
QLabel* MakeLabel(QWidget* parent, const QRect& geometry, const char* text = nullptr) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(geometry);
  if (text) label->setText(QString::fromLatin1(text));
  return label;
}

QListWidget* MakeList(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(6, 6, 6, 6);
  auto* list = new QListWidget(page);
  layout->addWidget(list);
  return list;
}

}  // namespace

TfrmInformation::TfrmInformation(QWidget* parent) : QDialog(parent) {
  if (parent) setFont(parent->font());  // a window does not take its parent's font by itself
  setFixedSize(465, 344);
  setModal(true);

  lbInfoText = MakeLabel(this, QRect(10, 6, 445, 58));
  lbInfoText->setWordWrap(true);
  lbInfoText->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  PageControl1 = new QTabWidget(this);
  PageControl1->setGeometry(10, 66, 445, 236);
  tsSysInfo = new QWidget;
  tsApps = new QWidget;
  tsLogs = new QWidget;
  PageControl1->addTab(tsSysInfo, QString());
  PageControl1->addTab(tsApps, QString());
  PageControl1->addTab(tsLogs, QString());

  // Both arrays run in parallel: entry i of each lands in row i, 24 pixels apart, so "Operating
  // System:" (i = 2) sits at y = 58 beside lbOS. A new row needs an entry in both and a higher
  // loop bound.
  const char* const captions[] = {"CPU:",           "Memory:",          "Operating System:", "System Type:",
                                  "Computer Name:", "DirectX Version:", "Manufacturer:",     "Model:"};
  QLabel** values[] = {&lbCPU, &lbRAM, &lbOS, &lbSysType, &lbComputerName, &lbDirectX, &lbManufacturer, &lbModel};
  for (int i = 0; i < 8; ++i) {
    MakeLabel(tsSysInfo, QRect(12, 10 + i * 24, 130, 16), captions[i]);
    *values[i] = MakeLabel(tsSysInfo, QRect(146, 10 + i * 24, 285, 16));
  }
  lxApps = MakeList(tsApps);
  cxLogs = MakeList(tsLogs);

  btnClose = new QPushButton(this);
  btnClose->setGeometry(373, 310, 82, 25);
  btnClose->setDefault(true);
  connect(btnClose, &QPushButton::clicked, this, &TfrmInformation::btnCloseClick);
  connect(cxLogs, &QListWidget::itemDoubleClicked, this, &TfrmInformation::cxLogsDblClick);
  ApplyTexts(E_Lang::Lng_En);
}

void TfrmInformation::ApplyTexts(E_Lang lang) {
  setWindowTitle(ToQString(Lng(lng_which_information, lang)));
  lbInfoText->setText(ToQString(Lng(lng_info_text, lang)));
  // These numbers rely on the order of the addTab calls in the constructor.
  PageControl1->setTabText(0, ToQString(Lng(lng_system_information, lang)));
  PageControl1->setTabText(1, ToQString(Lng(lng_installed_applications, lang)));
  PageControl1->setTabText(2, ToQString(Lng(lng_logs, lang)));
  btnClose->setText(ToQString(Lng(lng_close, lang)));
}

void TfrmInformation::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void TfrmInformation::FormShow() {
  PageControl1->setCurrentWidget(tsSysInfo);
  const TQelSysInfo& info = content_.sys_info;
  lbManufacturer->setText(info.HasOemInfo ? ToQString(info.OemManufacturer) : QStringLiteral("-"));
  lbModel->setText(info.HasOemInfo ? ToQString(info.OemModel) : QStringLiteral("-"));
  lbCPU->setText(ToQString(info.CpuName));
  lbRAM->setText(ToQString(info.TotalRam));
  lbOS->setText(ToQString(info.OsVer));
  lbSysType->setText(ToQString(info.SysType));
  lbComputerName->setText(ToQString(info.CompName));
  lbDirectX->setText(ToQString(info.DirectX));

  // Cleared first because the lists are filled again on each showing and would otherwise grow by a
  // full copy.
  lxApps->clear();
  for (const std::string& item : content_.installed_apps) lxApps->addItem(ToQString(item));

  cxLogs->clear();
  for (std::string folder : content_.log_folders) {
    if (folder.empty()) continue;
    if (folder.back() != '/') folder += '/';
    cxLogs->addItem(ToQString(folder + "*.log"));
  }
}

void TfrmInformation::cxLogsDblClick() {
  const QListWidgetItem* item = cxLogs->currentItem();
  if (!item) return;
  const std::string entry = FromQString(item->text());
  const std::string path = SameText(entry, "gtsetup.log") ? content_.gt_log : content_.qel_log_path + entry;
  // With an error code passed in, a path that cannot be examined yields false instead of an
  // exception.
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return;
  // The desktop's viewer for the file, started without a shell.
  QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(path)));
}

}  // namespace qel
