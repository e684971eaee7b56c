#pragma once
// The splash window shown while the report archive is built: a message, a
// Cancel button that asks the build to stop, a thin step bar (one step per
// product) and a tracker for the files of the current step. Borderless, with
// the busy cursor. It knows nothing of the main window: the archive build
// drives its bars, and its owner answers its signals (places it when it is
// about to show, stops the build on Cancel).
// Thread rules: GUI thread only.
#include <QLocale>
#include <QWidget>

#include "support_tool/texts.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qel {

class TQelRepSplashScreen : public QWidget {
  Q_OBJECT

 public:
  // Speaks the language the main window's rule picks for user_locale (the
  // stored choice first), in font with a larger message.
  TQelRepSplashScreen(const QFont& font, const QLocale& user_locale);

  // The message in lang.
  void ApplyTexts(E_Lang lang);
  // The bars of one build: step_max steps, the tracker at 0.
  void StartProgress(int step_max);
  void SetStep(int step);
  void SetTracker(int percent);

  void btnCancelClick() { emit CancelRequested(); }

  QLabel* lbl1 = nullptr;
  QPushButton* btnCancel = nullptr;
  QProgressBar* tbStepProgress = nullptr;
  QProgressBar* tbProgressTracker = nullptr;

 signals:
  // The user asked the build to stop.
  void CancelRequested();
  // The window is about to show: the moment to place it and set its texts.
  void Showing();

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace qel
