#include "support_tool/qelrep_program.h"

#include <optional>

#include <QApplication>

#include "components/registry.h"
#include "platform/single_instance.h"
#include "support_tool/info_form.h"
#include "support_tool/product_box_adapter.h"
#include "support_tool/report_software.h"
#include "support_tool/report_sysinfo.h"
#include "support_tool/send_form.h"
#include "support_tool/splash_form.h"
#include "support_tool/support_tool_units.h"

namespace qel {

TQelRepForms::TQelRepForms(TMainFormSetup setup)
    : main_(std::make_unique<TfrmMain>(std::move(setup))),
      splash_(std::make_unique<TQelRepSplashScreen>(main_->font(), main_->UserLocale())),
      information_(std::make_unique<TfrmInformation>(main_.get())),
      send_(std::make_unique<TfrmSend>(main_->StatPost(), main_->font())) {
  main_->AttachWindows(splash_.get(), information_.get(), send_.get());
}

TQelRepForms::~TQelRepForms() {
  main_->AttachWindows(nullptr, nullptr, nullptr);
  send_.reset();
  information_.reset();
  splash_.reset();
  main_.reset();
}

int QelRepMain(int argc, char** argv) {
  // Held for the life of the process; the kernel drops it when the process
  // ends, however it ends. When no lock can be made at all, the tool still
  // runs: refusing to start would be worse than a second copy.
  static TSingleInstanceLock instance_lock;
  if (instance_lock.Acquire(kQelRepLockName) == TSingleInstanceLock::TState::AlreadyHeld) return 0;
  // The start work after the first paint reads the machine's hive (products,
  // installed programs), which in a prefix with many programs takes a while
  // to read: it loads while the application and the windows are made.
  LoadRegistryHiveEarly(TRootKey::HKEY_LOCAL_MACHINE);

  std::optional<QApplication> own_app;
  if (!QCoreApplication::instance()) own_app.emplace(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Qel Support Tool"));

  // Every library's start-up, in its fixed order, once the application
  // exists (the RTP streams' wait hook needs its event loop); undone in
  // reverse when the program body returns, while the application still
  // exists: the log is stopped (footer, final files, crash logs and their
  // crash-list lines gone) however the body ends.
  TUnitsScope units(SupportToolUnits());

  TMainFormSetup setup;
  for (int i = 1; i < argc; ++i) setup.params.emplace_back(argv[i]);
  setup.products = NewVersionCheckingSource();
  setup.read_sys_info = [](TQelSysInfo& info) { return ReadSysInfo(info); };
  setup.third_party_software = [](TStringList& list) { GetThirdPartySoftware(list); };
  // The report's own process list: other users' command lines stay out of it.
  setup.running_processes = [](TStringList& list) { ListReportProcesses(list); };
  TQelRepForms forms(std::move(setup));
  forms.frmMain().show();
  return QApplication::exec();
}

}  // namespace qel
