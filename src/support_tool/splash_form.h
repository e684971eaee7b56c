#pragma once
// The splash window shown while the report archive is built: a message, a
// Cancel button that asks the build to stop, a thin step bar (one step per
// product) and a tracker for the files of the current step. Borderless,
// centred on the main window, with the busy cursor. The archive builder
// shows, drives and hides it.
// Thread rules: GUI thread only.
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qel {

class TfrmMain;

class TQelRepSplashScreen : public QWidget {
  Q_OBJECT

 public:
  explicit TQelRepSplashScreen(TfrmMain& main);

  void btnCancelClick();

  QLabel* lbl1 = nullptr;
  QPushButton* btnCancel = nullptr;
  QProgressBar* tbStepProgress = nullptr;
  QProgressBar* tbProgressTracker = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TfrmMain& main_;
};

}  // namespace qel
