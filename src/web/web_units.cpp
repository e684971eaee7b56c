/*
 * Merges the RTP wait hook's unit into the log library's list, building the result once, on first
 * call.
 */
#include "web/web_units.h"

#include "log/log_units.h"
#include "web/rtp_stream_gui_wait.h"

namespace qel {

const TUnit RtpGuiWaitUnit{TUnitStep::RtpGuiWait, "streams.rtp wait hook", InstallRtpGuiWaitHook, RemoveRtpGuiWaitHook};

const TUnitList& WebUnits() {
  static const TUnitList list = MergeUnits(LogUnits(), {&RtpGuiWaitUnit});
  return list;
}

}  // namespace qel
