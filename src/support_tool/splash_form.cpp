/*
 * Builds the splash window with fixed pixel positions and passes progress values straight to its
 * two bars. The owner calls StartProgress before the first SetStep or SetTracker, since that sets
 * the ranges the values are measured against. Cancel and showing only raise signals; nothing here
 * stops the work or closes the window.
 */
#include "support_tool/splash_form.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "common/guarded.h"
#include "platform/qt_text.h"
#include "support_tool/language.h"

namespace qel {

namespace {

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
TQelRepSplashScreen::TQelRepSplashScreen(const QFont& font, const QLocale& user_locale)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setFont(font);
  setFixedSize(403, 105);
  setCursor(Qt::BusyCursor);
  setAutoFillBackground(true);

  lbl1 = new QLabel(this);
  lbl1->setTextFormat(Qt::PlainText);
  lbl1->setGeometry(10, 8, 300, 62);
  lbl1->setAlignment(Qt::AlignCenter);
  lbl1->setWordWrap(true);
  // The label's own font is copied and only its size changed, so the family given to the window
  // stays.
  QFont big = lbl1->font();
  big.setPixelSize(16);
  lbl1->setFont(big);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setGeometry(318, 26, 75, 25);
  // The button would otherwise inherit the window's busy cursor and look unusable.
  btnCancel->setCursor(Qt::ArrowCursor);
  connect(btnCancel, &QPushButton::clicked, this, &TQelRepSplashScreen::btnCancelClick);
  tbStepProgress = MakeBar(this, QRect(10, 74, 383, 8));
  tbProgressTracker = MakeBar(this, QRect(10, 82, 383, 20));

  // The language by the main window's rule, at creation.
  E_Lang lang = E_Lang::Lng_En;
  // lang is set to English beforehand and keeps it if the choice fails before the assignment.
  Guarded("TQelRepSplashScreen.FormCreate", [&] { lang = LangFromIndex(ChooseLanguageIndex(user_locale)); });
  ApplyTexts(lang);
}

void TQelRepSplashScreen::ApplyTexts(E_Lang lang) { lbl1->setText(ToQString(Lng(lng_collecting_data, lang))); }

void TQelRepSplashScreen::StartProgress(int step_max) {
  // The range goes first, because QProgressBar ignores a value outside its range. A step_max of 0
  // makes Qt show a busy indicator instead of steps.
  tbStepProgress->setRange(0, step_max);
  tbStepProgress->setValue(0);
  tbProgressTracker->setRange(0, 100);
  tbProgressTracker->setValue(0);
}

// Leaves the tracker as it is; the caller sets it back for a new step.
void TQelRepSplashScreen::SetStep(int step) { tbStepProgress->setValue(step); }

void TQelRepSplashScreen::SetTracker(int percent) { tbProgressTracker->setValue(percent); }

void TQelRepSplashScreen::showEvent(QShowEvent* event) {
  emit Showing();
  QWidget::showEvent(event);
}

}  // namespace qel
