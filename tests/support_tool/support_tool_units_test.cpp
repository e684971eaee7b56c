#include "support_tool/support_tool_units.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>

#include "log/log_units.h"
#include "rtl/memory_stream.h"
#include "web/rtp_stream.h"
#include "web/web_units.h"

namespace qel {
namespace {

// The program's units (started by this test main as the program starts
// them: after the application is made) hold the log's and the web
// library's, so the log is stopped at the end of the process and a reader of
// an RTP stream on the GUI thread keeps the window's events running: here
// the only writer is a timer of that thread, which fires during the wait.
TEST(SupportToolUnits, TheLogAndTheGuiWaitHookStartWithTheProgram) {
  const TUnitList& units = SupportToolUnits();
  for (const TUnit* unit : {&LogUnit, &RtpGuiWaitUnit}) {
    EXPECT_NE(std::find(units.begin(), units.end(), unit), units.end()) << unit->Name;
    EXPECT_TRUE(UnitStarted(*unit)) << unit->Name;
  }

  auto stream = std::dynamic_pointer_cast<TRTPStream>(NewRtpStream(new TMemoryStream, true));
  ASSERT_TRUE(stream);
  const std::vector<uint8_t> data{1, 2, 3, 4, 5};
  QTimer::singleShot(20, [&] {
    stream->Write(data.data(), static_cast<int32_t>(data.size()), 0);
    stream->write_end();
  });
  std::vector<uint8_t> read(data.size());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(stream->Read(read.data(), static_cast<int32_t>(read.size()), 0, 3000), 5);
  EXPECT_EQ(read, data);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

}  // namespace
}  // namespace qel
