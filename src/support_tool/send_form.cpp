#include "support_tool/send_form.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QWindow>

#include "common/byte_utils.h"
#include "rtl/format.h"
#include "support_tool/main_form.h"
#include "support_tool/widgets/zone_progress_bar.h"

namespace qel {

namespace {
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

// Without a parent, so that disabling the main window leaves this one alone.
TfrmSend::TfrmSend(TfrmMain& main)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), main_(main) {
  setFont(main.font());
  setFixedSize(273, 147);
  MemoDesc = new QPlainTextEdit(this);
  MemoDesc->setGeometry(0, 0, 273, 125);
  MemoDesc->setReadOnly(true);
  MemoDesc->setFrameShape(QFrame::NoFrame);
  MemoDesc->setFocusPolicy(Qt::NoFocus);
  vtbProgress = new TZoneProgressBar(this);
  vtbProgress->setGeometry(0, 125, 273, 22);
  vtbProgress->setFocusPolicy(Qt::StrongFocus);
}

bool TfrmSend::Execute(const std::string& desc) {
  FDescription = desc;
  show();
  return true;
}

void TfrmSend::showEvent(QShowEvent* event) {
  main_.setEnabled(false);
  setWindowTitle(Q(Lng(lng_contacting_server, main_.Lang())));
  move(main_.frameGeometry().center() - rect().center());
  if (windowHandle() && main_.windowHandle()) windowHandle()->setTransientParent(main_.windowHandle());
  QDialog::showEvent(event);
  vtbProgress->setFocus();
}

void TfrmSend::hideEvent(QHideEvent* event) {
  main_.setEnabled(true);
  QDialog::hideEvent(event);
}

void TfrmSend::UpdateProgress(int64_t c_work, int64_t c_max) {
  if (c_max > 0 && c_max != vtbProgress->Max()) {
    vtbProgress->SetMax(c_max);
    vtbProgress->SetFirstZoneRight(0);
  }
  if (c_work > 0) vtbProgress->SetFirstZoneRight(c_work);
  MemoDesc->setUpdatesEnabled(false);
  MemoDesc->clear();
  MemoDesc->appendPlainText(Q(FDescription));
  MemoDesc->appendPlainText(Q(Format("Size: %s", FormatByteSize(3, main_.StatPost().WorkCountMax))));
  MemoDesc->setUpdatesEnabled(true);
  QCoreApplication::processEvents();
}

}  // namespace qel
