#include "support_tool/splash_form.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>

#include "common/debug_output.h"
#include "rtl/exceptions.h"
#include "support_tool/language.h"
#include "support_tool/main_form.h"

namespace qel {

namespace {

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QProgressBar* MakeBar(QWidget* parent, const QRect& geometry) {
  auto* bar = new QProgressBar(parent);
  bar->setGeometry(geometry);
  bar->setTextVisible(false);
  bar->setRange(0, 100);
  bar->setValue(0);
  return bar;
}

}  // namespace

// Without a parent: the main window is disabled while the splash shows, and
// a child window would be disabled with it, Cancel included.
TQelRepSplashScreen::TQelRepSplashScreen(TfrmMain& main)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint), main_(main) {
  setFont(main.font());
  setFixedSize(403, 105);
  setCursor(Qt::BusyCursor);
  setAutoFillBackground(true);

  lbl1 = new QLabel(this);
  lbl1->setTextFormat(Qt::PlainText);
  lbl1->setGeometry(10, 8, 300, 62);
  lbl1->setAlignment(Qt::AlignCenter);
  lbl1->setWordWrap(true);
  QFont big = lbl1->font();
  big.setPixelSize(16);
  lbl1->setFont(big);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setGeometry(318, 26, 75, 25);
  btnCancel->setCursor(Qt::ArrowCursor);
  connect(btnCancel, &QPushButton::clicked, this, &TQelRepSplashScreen::btnCancelClick);
  tbStepProgress = MakeBar(this, QRect(10, 74, 383, 8));
  tbProgressTracker = MakeBar(this, QRect(10, 82, 383, 20));

  // The language by the main window's rule, at creation.
  E_Lang lang = E_Lang::Lng_En;
  try {
    lang = LangFromIndex(ChooseLanguageIndex(main.UserLocale()));
  } catch (const std::exception& e) {
    DebugOutputFmt("raised in TQelRepSplashScreen.FormCreate: %s", e.what());
  }
  lbl1->setText(Q(Lng(lng_collecting_data, lang)));
}

void TQelRepSplashScreen::btnCancelClick() { main_.SetCancelZipBuilding(true); }

void TQelRepSplashScreen::showEvent(QShowEvent* event) {
  // The user may have switched the language since start: speak the current one.
  lbl1->setText(Q(Lng(lng_collecting_data, main_.Lang())));
  move(main_.frameGeometry().center() - rect().center());
  if (windowHandle() && main_.windowHandle()) windowHandle()->setTransientParent(main_.windowHandle());
  QWidget::showEvent(event);
}

}  // namespace qel
