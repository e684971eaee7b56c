#pragma once
// The send window: what is going on while a request is sent. A read-only
// description with the size being transferred, and a progress bar. Shown
// without being modal; while it shows, the main window is disabled.
// Thread rules: GUI thread only.
#include <cstdint>
#include <string>

#include <QDialog>

class QPlainTextEdit;

namespace qel {

class TfrmMain;
class TZoneProgressBar;

class TfrmSend : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmSend(TfrmMain& main);

  // Shows the window with desc as its description; returns true.
  bool Execute(const std::string& desc);
  // Progress of a transfer: c_work bytes of c_max. Repaints at once, also
  // while a blocking transfer holds the event loop.
  void UpdateProgress(int64_t c_work, int64_t c_max);
  const std::string& Description() const { return FDescription; }

  QPlainTextEdit* MemoDesc = nullptr;
  TZoneProgressBar* vtbProgress = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // The window has no close button and only the main window closes it: Escape
  // must not hide it while a transfer runs.
  void reject() override {}

 private:
  TfrmMain& main_;
  std::string FDescription;
};

}  // namespace qel
