// Rules of report.ini at their edges: a driver whose version is empty, a
// summary written twice into an archive that holds nothing else, and the
// optical drives numbered from 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "components/zip_check.h"
#include "rtl/datetime.h"
#include "rtl/math.h"
#include "support_tool/prefix_fixture.h"
#include "support_tool/report_summary.h"
#include "support/test_env.h"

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

// [Drives] holds one key per drive line, "0" for the first, in the order
// the drives are listed; a machine whose drives cannot be enumerated has
// the one failure line under "0".
TEST_F(ReportIniRules, OpticalDrivesAreNumberedFromZero) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  const std::string sys = dir.file("sys");
  const struct {
    const char *block, *target, *model;
  } drives[] = {{"sr0", "1:0:0:0", "FIRST"}, {"sr1", "2:0:0:0", "SECOND"}, {"sr2", "3:0:0:0", "THIRD"}};
  for (const auto& d : drives) {
    const std::string dev = std::string("devices/pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/") + d.target;
    dir.write("sys/" + dev + "/vendor", "VENDOR\n");
    dir.write("sys/" + dev + "/model", std::string(d.model) + "\n");
    dir.write("sys/" + dev + "/rev", "1.0\n");
    fs::create_directories(sys + "/" + dev + "/block/" + d.block);
    fs::create_directory_symlink(std::string("../../../") + d.target, sys + "/" + dev + "/block/" + d.block + "/device");
    fs::create_directories(sys + "/block");
    fs::create_directory_symlink("../" + dev + "/block/" + d.block, sys + "/block/" + d.block);
  }
  TReportRequest request;
  request.language = "En";
  TReportSummarySources sources;
  sources.sys_root = sys;
  TMemIniFile ini;
  BuildReportSummary(ini, request, sources);
  std::vector<std::string> keys, lines;
  const TStringList section = ini.ReadSection("Drives");
  for (int i = 0; i < section.Count(); ++i) {
    keys.push_back(section[i]);
    lines.push_back(ini.ReadString("Drives", section[i], ""));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(lines, (std::vector<std::string>{"[/dev/sr0] VENDOR FIRST 1.0 (IDE)", "[/dev/sr1] VENDOR SECOND 1.0 (IDE)",
                                             "[/dev/sr2] VENDOR THIRD 1.0 (IDE)"}));

  sources.sys_root = dir.file("nothing here");
  TMemIniFile failed;
  BuildReportSummary(failed, request, sources);
  EXPECT_EQ(failed.ReadSection("Drives").Count(), 1);
  EXPECT_EQ(failed.ReadString("Drives", "0", ""), "Drive enumeration failed");
}

}  // namespace
}  // namespace qel
