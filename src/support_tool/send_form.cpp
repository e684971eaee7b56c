#include "support_tool/send_form.h"

#include <QCoreApplication>
#include <QPlainTextEdit>

#include "common/byte_utils.h"
#include "platform/qt_text.h"
#include "rtl/format.h"
#include "support_tool/widgets/zone_progress_bar.h"

namespace qel {

// Without a parent, so that disabling the main window leaves this one alone.
TfrmSend::TfrmSend(const TStatPost& stat, const QFont& font)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), stat_(stat) {
  setFont(font);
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

void TfrmSend::ApplyTexts(E_Lang lang) { setWindowTitle(ToQString(Lng(lng_contacting_server, lang))); }

void TfrmSend::showEvent(QShowEvent* event) {
  emit Showing();
  QDialog::showEvent(event);
  vtbProgress->setFocus();
}

void TfrmSend::hideEvent(QHideEvent* event) {
  emit Hidden();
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
  MemoDesc->appendPlainText(ToQString(FDescription));
  MemoDesc->appendPlainText(ToQString(Format("Size: %s", FormatByteSize(3, stat_.WorkCountMax))));
  MemoDesc->setUpdatesEnabled(true);
  QCoreApplication::processEvents();
}

}  // namespace qel
