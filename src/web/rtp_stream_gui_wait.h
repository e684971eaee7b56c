#pragma once
// The wait hook of the RTP streams for the Qt event loop: a reader waiting on
// the application's main thread keeps processing events (timers, network,
// windows) while it waits, and a writer on any thread wakes it.
//
// Thread rules: install and remove on the main thread, while the
// QCoreApplication exists.
namespace qel {

// Installs the hook (replacing any other); does nothing without a
// QCoreApplication.
void InstallRtpGuiWaitHook();
// Removes the hook; readers then block plainly.
void RemoveRtpGuiWaitHook();

}  // namespace qel
