// Rules of report.ini at their edges: a driver whose version is empty, and a
// summary written twice into an archive that holds nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/zip_check.h"
#include "rtl/datetime.h"
#include "rtl/math.h"
#include "support_tool/prefix_fixture.h"
#include "support_tool/report_summary.h"

namespace qel {
namespace {

class ReportIniRules : public test::PrefixTest {};

TEST_F(ReportIniRules, ADriverWithoutAVersionIsNotAvailable) {
  Write("drive_c/windows/system32/drivers/gtressin.sys", "driver");
  Hive("system.reg",
       "[SYSTEM\\\\CurrentControlSet\\\\Control\\\\Class\\\\{FF646F80-8DEF-11D2-9449-00105A075F6B}\\\\0000] 0\n"
       "\"MatchingDeviceId\"=\"*gtressin\"\n"
       "\"DriverVersion\"=\"\"\n");
  EXPECT_EQ(GalvoTressinVersion(), "N/A");
  Hive("system.reg",
       "[SYSTEM\\\\CurrentControlSet\\\\Control\\\\Class\\\\{FF646F80-8DEF-11D2-9449-00105A075F6B}\\\\0000] 0\n"
       "\"MatchingDeviceId\"=\"*gtressin\"\n"
       "\"DriverVersion\"=\"3.0\"\n");
  EXPECT_EQ(GalvoTressinVersion(), "3.0");
}

TEST_F(ReportIniRules, ASecondSummaryReplacesTheFirstAlsoAsTheArchivesFirstEntries) {
  TReportArchive archive;
  archive.Zip().CreateArchive();
  TReportRequest request;
  request.language = "En";
  request.message = "first";
  archive.AddReportInfo(request);
  request.message = "second";
  archive.AddReportInfo(request);
  const std::string bytes(reinterpret_cast<const char*>(archive.ZipStream().Memory()),
                          static_cast<size_t>(archive.ZipStream().Size()));
  const test::ZipContent z = test::ReadZipWithLibzip(bytes);
  ASSERT_TRUE(z.ok) << z.error;
  EXPECT_EQ(z.names, (std::vector<std::string>{"qelreg.ini", "report.ini"}));
  const std::string& ini = z.data.at("report.ini");
  EXPECT_NE(ini.find("Message=second\r\n"), std::string::npos);

  // The date is now in the "c" form: the short date and the long time.
  const size_t at = ini.find("Date=");
  ASSERT_NE(at, std::string::npos);
  const std::string date = ini.substr(at + 5, ini.find("\r\n", at) - at - 5);
  TDateTime written = 0;
  ASSERT_TRUE(TryParseDateTime(date, "c", written)) << date;
  const TDateTime now = Now();
  if (Frac(now) > 2.0 / 1440) {  // the time is left out at midnight exactly
    EXPECT_NE(Frac(written), 0.0) << date;
    EXPECT_NEAR(written, now, 2.0 / 1440) << date;
  }
}

}  // namespace
}  // namespace qel
