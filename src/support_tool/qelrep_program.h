#pragma once
// The support tool's program body and its set of windows.
// Thread rules: GUI thread only.
#include <memory>

#include "support_tool/main_form.h"

namespace qel {

class TQelRepSplashScreen;
class TfrmInformation;
class TfrmSend;

// The name of the tool's single-instance lock.
inline constexpr char kQelRepLockName[] = "QEL_REP_RUNNING";

// The tool's four windows, created in this order and kept for the life of
// the set: the main window, the splash window, the information dialog and
// the send window. Only the main window is shown (by the caller). Destroyed
// in the reverse order.
class TQelRepForms {
 public:
  explicit TQelRepForms(TMainFormSetup setup);
  ~TQelRepForms();
  TQelRepForms(const TQelRepForms&) = delete;
  TQelRepForms& operator=(const TQelRepForms&) = delete;

  TfrmMain& frmMain() { return *main_; }
  TQelRepSplashScreen& QelRepSplashScreen() { return *splash_; }
  TfrmInformation& frmInformation() { return *information_; }
  TfrmSend& frmSend() { return *send_; }

 private:
  std::unique_ptr<TfrmMain> main_;
  std::unique_ptr<TQelRepSplashScreen> splash_;
  std::unique_ptr<TfrmInformation> information_;
  std::unique_ptr<TfrmSend> send_;
};

// The program: takes the single-instance lock (another running copy: returns
// 0 at once, showing nothing), names the application "Qel Support Tool",
// creates the windows, shows the main one and runs the event loop until the
// application quits. Creates the QApplication unless the caller already has
// one. Returns the process's exit code.
int QelRepMain(int argc, char** argv);

}  // namespace qel
