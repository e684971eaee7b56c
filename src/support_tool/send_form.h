#pragma once
// The send window: what is going on while a request is sent. A read-only
// description with the size being transferred, and the skinned track bar as
// a progress bar: one flat zone from 0 to the amount done of a total that is
// the bar's maximum, no cursor, clicks that move nothing. Shown
// without being modal. It knows nothing of the main window: it shows the
// description it is given and the upload counters it reads, and tells its
// owner when it shows and hides (the owner places it and is disabled while it
// shows). While its owner lets it, it offers Cancel (also on Escape), which
// it only reports: ending the transfer is the owner's.
// Thread rules: GUI thread only.
#include <cstdint>
#include <string>

#include <QDialog>

#include "support_tool/stat_post.h"
#include "support_tool/texts.h"

class QPlainTextEdit;
class QPushButton;

namespace qel {

class TsQelTrackBar;

class TfrmSend : public QDialog {
  Q_OBJECT

 public:
  // stat: the upload counters whose announced size the window shows; they
  // outlive the window.
  TfrmSend(const TStatPost& stat, const QFont& font);

  // Shows the window with desc as its description; returns true.
  bool Execute(const std::string& desc);
  // Progress of a transfer: c_work bytes of c_max. Repaints at once, also
  // while a blocking transfer holds the event loop.
  void UpdateProgress(int64_t c_work, int64_t c_max);
  // The caption in lang.
  void ApplyTexts(E_Lang lang);
  // Shows Cancel (enabled) or hides it; hidden at first.
  void SetCancelable(bool cancelable);
  const std::string& Description() const { return FDescription; }

  QPlainTextEdit* MemoDesc = nullptr;
  TsQelTrackBar* vtbProgress = nullptr;
  QPushButton* btnCancel = nullptr;

 signals:
  // The window is about to show: the moment to place it and set its texts.
  void Showing();
  void Hidden();
  // Cancel was pressed (once per SetCancelable(true)).
  void CancelRequested();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // The window has no close button and only its owner closes it: Escape must
  // not hide it while a transfer runs, only ask to cancel where that is offered.
  void reject() override;

 private:
  static void ConfigureProgressBar(TsQelTrackBar& bar);

  const TStatPost& stat_;
  std::string FDescription;
};

}  // namespace qel
