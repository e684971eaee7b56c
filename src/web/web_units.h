#pragma once
// The start-up unit of the web library, after the log's: the RTP streams'
// wait hook for the Qt event loop (web/rtp_stream_gui_wait.h), so that a
// reader on the application's main thread keeps windows, timers and network
// events going while it waits. It is installed when the units start with a
// QCoreApplication in place (the program and the Qt test mains make the
// application first) and removed when they shut down, before the
// application goes.
#include "rtl/units.h"

namespace qel {

extern const TUnit RtpGuiWaitUnit;

// The log library's units and the web library's.
const TUnitList& WebUnits();

}  // namespace qel
