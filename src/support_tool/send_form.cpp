#include "support_tool/send_form.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>

#include "common/byte_utils.h"
#include "controls/s_trackbar.h"
#include "platform/qt_text.h"
#include "rtl/format.h"

namespace qel {

// Without a parent, so that disabling the main window leaves this one alone.
TfrmSend::TfrmSend(const TStatPost& stat, const QFont& font)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), stat_(stat) {
  setFont(font);
  setFixedSize(273, 147);
  MemoDesc = new QPlainTextEdit(this);
  MemoDesc->setReadOnly(true);
  MemoDesc->setFrameShape(QFrame::NoFrame);
  MemoDesc->setFocusPolicy(Qt::NoFocus);
  vtbProgress = new TsQelTrackBar(this);
  ConfigureProgressBar(*vtbProgress);
  // Along the bottom with margins of 3; Cancel at the right just above it,
  // and the memo fills the room above them.
  vtbProgress->setGeometry(3, 147 - 3 - 30, 267, 30);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setGeometry(273 - 3 - 75, 147 - 6 - 30 - 23, 75, 23);
  btnCancel->setAutoDefault(false);
  btnCancel->hide();
  MemoDesc->setGeometry(0, 0, 273, 147 - 9 - 30 - 23);
  connect(btnCancel, &QPushButton::clicked, this, [this] {
    // One request per offer: a second click must not cancel what comes next.
    btnCancel->setEnabled(false);
    emit CancelRequested();
  });
}

void TfrmSend::SetCancelable(bool cancelable) {
  btnCancel->setEnabled(cancelable);
  btnCancel->setVisible(cancelable);
}

void TfrmSend::reject() {
  if (btnCancel->isVisible() && btnCancel->isEnabled()) btnCancel->click();
}

// The form's settings of the bar; the rest keeps its creation values.
void TfrmSend::ConfigureProgressBar(TsQelTrackBar& bar) {
  bar.setObjectName("vtbProgress");
  bar.setFocusPolicy(Qt::StrongFocus);
  bar.SkinData.SkinSection = "TRACKBAR";
  bar.SetAnimatEvents(0);
  bar.SetDisabledKind(0);
  bar.AllowOverflow = false;
  bar.Colors.SetBackGround(clWindow);
  bar.Colors.SetBorder(clBlack);
  bar.Colors.SetCursorInside(clWindow);
  bar.Colors.SetCursorOutSide(clBlue);
  bar.CursorSize = 10;
  bar.CursorKind = ckNone;
  bar.DefaultText = "QEL";
  bar.SetFlat(true);
  QFont hint_font("Tahoma");
  hint_font.setPixelSize(11);
  bar.hintData.Font = hint_font;
  bar.hintData.Color = clInfoBk;
  bar.hintData.ColorTo = clNone;
  bar.Marks.SetDefaultMarkName("Chapter");
  bar.Marks.SetVisible(false);
  bar.SetMax(100);
  bar.SetPosition(50);
  bar.OnGetText = [](TQelTrackBarModel&, std::string&) {};
  bar.Step = 10;
  bar.SetThickness(16);
  bar.SetTrackBarBorderPadding(2);
  bar.TrackBarMode = tbmProgressBar;
  TQelTrackBarZone* zone = bar.TrackZones.Add();
  zone->SetColor(clActiveCaption);
  zone->SetEndColor(clActiveCaption);
  zone->SetFontColor(clWindowText);
  zone->SetDrawKind(tsdkFlat);
  zone->SetKind(tskFree);
  zone->SetPriority(1);
  zone->SetVisible(true);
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

// A new total sets the bar's maximum and starts the zone, which is the
// amount done, again from 0.
void TfrmSend::UpdateProgress(int64_t c_work, int64_t c_max) {
  TQelTrackBarZone* done = vtbProgress->TrackZones.First();
  if (c_max > 0 && static_cast<double>(c_max) != vtbProgress->Max()) {
    vtbProgress->SetMax(static_cast<double>(c_max));
    if (done) done->SetRightBound(0);
  }
  if (c_work > 0 && done) done->SetRightBound(static_cast<double>(c_work));
  MemoDesc->setUpdatesEnabled(false);
  MemoDesc->clear();
  MemoDesc->appendPlainText(ToQString(FDescription));
  MemoDesc->appendPlainText(ToQString(Format("Size: %s", FormatByteSize(3, stat_.WorkCountMax))));
  MemoDesc->setUpdatesEnabled(true);
  QCoreApplication::processEvents();
}

}  // namespace qel
