// The report summary over a real prefix: "report.ini" read back from the
// archive with Python's configparser, "qelreg.ini" checked byte for byte.
#include "support_tool/report_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/known_folders.h"
#include "components/zip_check.h"
#include "product_tools/all_products.h"
#include "rtl/strings.h"
#include "support_tool/prefix_fixture.h"
#include "support_tool/report_sysinfo.h"

namespace qel {
namespace {

// One line per section ("[name]") and per key ("key=value"), as Python's
// configparser reads the file: keys keep their case, only "=" separates,
// any line break (CR LF, LF or CR) ends a line, and a repeated section or
// key is an error.
std::string ParseIniWithPython(const std::string& path) {
  // The utf-8-sig codec drops the byte order mark, which would otherwise stand before the first
  // section header. A parse error is printed as an "error" line with exit code 0, so it reaches
  // the callers as text and shows up in their failed comparisons. Without interpolation a "%" in a
  // value stays plain text.
  const std::string script =
      "import sys, configparser\n"
      "c = configparser.ConfigParser(delimiters=('=',), comment_prefixes=(';',), interpolation=None, strict=True)\n"
      "c.optionxform = str\n"
      "try:\n"
      "    with open(sys.argv[1], encoding='utf-8-sig') as f: c.read_file(f)\n"
      "except Exception as e:\n"
      "    print('error', e); sys.exit(0)\n"
      "for s in c.sections():\n"
      "    print('[%s]' % s)\n"
      "    for k, v in c.items(s, raw=True): print('%s=%s' % (k, v))\n";
  std::string out;
  // ShellQuote keeps the script, with its quotes and line breaks, one argument. The exit code is
  // not looked at; 2>&1 puts the interpreter's own errors into the text instead.
  test::RunCommand("python3 -c " + test::ShellQuote(script) + " " + test::ShellQuote(path) + " 2>&1", &out);
  return out;
}

// The lines of one section in the parser's output.
std::vector<std::string> Section(const std::string& parsed, const std::string& name) {
  std::vector<std::string> lines;
  bool in = false;
  // Each header line switches collecting on or off, so lines count only between the wanted header
  // and the next one. An unknown name gives an empty list, which the check for "Evil" relies on. A
  // line starting with "[" is taken for a header even if it is a key.
  for (const std::string& line : SplitString(parsed, '\n')) {
    if (!line.empty() && line[0] == '[') {
      in = line == "[" + name + "]";
      continue;
    }
    if (in && !line.empty()) lines.push_back(line);
  }
  return lines;
}

// The names keep their brackets, as in "[General]", while Section takes the bare name. They come
// in file order, so callers can check the order too.
std::vector<std::string> Sections(const std::string& parsed) {
  std::vector<std::string> names;
  for (const std::string& line : SplitString(parsed, '\n'))
    if (!line.empty() && line[0] == '[') names.push_back(line);
  return names;
}

// Fills a prefix and an open archive with values chosen to be awkward in an INI file: line breaks,
// quotes, non-ASCII letters and names that differ only in case. A test then calls AddReportInfo,
// or BuildReportSummary directly, and reads the outcome back.
class ReportSummaryTest : public test::PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    // The two audio codecs differ only in case and must end up as one key, since a strict INI
    // reader may refuse a repeated one. The escaped letter in "Owner" is there for qelreg.ini,
    // where it has to come out as the single byte EB.
    Hive("user.reg",
         "[Software\\\\QEL\\\\QelRep] 0\n"
         "\"Language\"=dword:00000002\n"
         "\"Owner\"=\"Zo\\xeb\"\n"
         "\n"
         "[Software\\\\Microsoft\\\\ActiveMovie\\\\devenum\\\\{33D9A761-90C8-11D0-BD43-00A0C911CE86}\\\\a] 0\n"
         "\"FriendlyName\"=\"MP3 Codec\"\n"
         "\n"
         "[Software\\\\Microsoft\\\\ActiveMovie\\\\devenum\\\\{33D9A761-90C8-11D0-BD43-00A0C911CE86}\\\\b] 0\n"
         "\"FriendlyName\"=\"mp3 codec\"\n"
         "\n"
         "[Software\\\\Microsoft\\\\ActiveMovie\\\\devenum\\\\{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\\\xvid] 0\n"
         "\"FriendlyName\"=\"Xvid MPEG-4\"\n");
    Hive("system.reg",
         "[Software\\\\QEL\\\\Driver] 0\n"
         "\"Version\"=\"1.2\"\n"
         "\n"
         "[SOFTWARE\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\Drivers32] 0\n"
         "\"vidc.xvid\"=\"xvidvfw.dll\"\n"
         "\n"
         "[SYSTEM\\\\CurrentControlSet\\\\Control\\\\Class\\\\{4D36E965-E325-11CE-BFC1-08002BE10318}] 0\n"
         "\"UpperFilters\"=str(7):\"GEARAspiWDM\\0\"\n"
         "\"LowerFilters\"=str(7):\"gtressin\\0my filter\\0\"\n"
         "\n"
         "[SYSTEM\\\\CurrentControlSet\\\\Control\\\\Class\\\\{FF646F80-8DEF-11D2-9449-00105A075F6B}\\\\0000] 0\n"
         "\"MatchingDeviceId\"=\"*GTRESSIN\"\n"
         "\"DriverVersion\"=\"1.0.0.0\"\n"
         "\n"
         "[SYSTEM\\\\CurrentControlSet\\\\Control\\\\Class\\\\{FF646F80-8DEF-11D2-9449-00105A075F6B}\\\\0001] 0\n"
         "\"MatchingDeviceId\"=\"*gtressin\"\n"
         "\"DriverVersion\"=\"2.1.0.5\"\n");
    InstallProduct(3);  // Qel Slide Show, without an executable: no version
    ASSERT_GE(products_.Init(true), 1);

    // The line break followed by "Injected=1" would become a key of its own if it were written
    // raw; it has to stay inside the value of OS.
    info_.OsVer = "Debian GNU/Linux 12 (bookworm)\nInjected=1";
    info_.SysType = "64 Bit";
    info_.CpuName = "Test CPU @ 3.00GHz";
    info_.TotalRam = "4.00 GB";
    info_.OemManufacturer = "Maker";
    info_.OemModel = "Model 7";
    info_.CompName = "host";
    info_.DirectX = "N/A";
    info_.Imapi = "Manual";
    info_.SystemLocale = "German (Germany)";
    info_.UserLocale = "English (United States)";
    // One name with a blank and one without show that only the first is quoted in InstalledApps.
    apps_.Add("AnyDVD (6.1)");
    apps_.Add("notepad");
    archive_.SetSysInfo(&info_);
    archive_.SetInstalledApps(&apps_);
    archive_.SetProductList(&products_);

    request_.language = "De";
    request_.product = "Other product: \"X\"";
    request_.email = "zoe@example.com";
    request_.name = "Zoë Ünal";
    // All three kinds of line break occur here: CR LF, LF and a bare CR. Each must become one
    // written-out \n, so that "[Evil]" starts no section and "x=y" no key.
    request_.message = "a\r\nb\n[Evil]\rx=y";
    // The archive is left open with one log in it, so the tests can see that the summary is placed
    // after existing entries.
    archive_.Zip().CreateArchive();
    const std::string log = "a log";
    archive_.Zip().AddFromBuffer("app.log", log.data(), log.size(), Now());
  }

  // Call this after AddReportInfo, which closes the archive; a zip without its closing directory
  // cannot be read back. EXPECT is used because ASSERT does not work in a function that returns a
  // value, so after a failed read the caller still gets a result, and at() on a missing entry
  // throws.
  test::ZipContent Content() {
    const std::string bytes(reinterpret_cast<const char*>(archive_.ZipStream().Memory()),
                            static_cast<size_t>(archive_.ZipStream().Size()));
    test::ZipContent z = test::ReadZipWithLibzip(bytes);
    EXPECT_TRUE(z.ok) << z.error;
    return z;
  }

  // SetUp hands the archive pointers to info_, apps_ and products_. They are declared before
  // archive_ and are therefore destroyed after it; keep that order.
  TQelBasePrductList products_;
  TQelSysInfo info_;
  TStringList apps_;
  TReportRequest request_;
  TReportArchive archive_;
};

TEST_F(ReportSummaryTest, ReportIniHoldsTheTableInOrder) {
  Write("drive_c/windows/system32/drivers/gtressin.sys", "driver");
  // 3000 bytes divided by 1024 are 2.9297, which gives the "2.93 Kb." expected in FileSize.
  const std::string attachment = dir_.write("files/shot.png", std::string(3000, 'p'));
  archive_.SetAttachment(attachment);
  bool cancel = false;
  ASSERT_TRUE(archive_.AddSingleFile(attachment, cancel));
  archive_.AddReportInfo(request_);
  EXPECT_FALSE(archive_.Zip().Active());  // the summary closes the archive

  const test::ZipContent z = Content();
  EXPECT_EQ(z.names, (std::vector<std::string>{"app.log", "attachment/shot.png", "qelreg.ini", "report.ini"}));
  const std::string ini = z.data.at("report.ini");
  ASSERT_EQ(ini.substr(0, 3), "\xEF\xBB\xBF");
  // CR LF only: no bare CR or LF anywhere.
  EXPECT_EQ(StringReplace(StringReplace(ini, "\r\n", ""), "\r", "\n").find('\n'), std::string::npos);

  const std::string parsed = ParseIniWithPython(dir_.write("report.ini", ini));
  std::vector<std::string> sections;
  for (const std::string& s : Sections(parsed))
    if (s != "[Drives]" && s != "[FreeSpace]") sections.push_back(s);  // the machine's own drives
  EXPECT_EQ(sections, (std::vector<std::string>{"[Attachement]", "[General]", "[System]", "[Software]", "[QEL]",
                                                "[QelApps]", "[VideoCodecs]", "[AudioCodecs]", "[DsFilters]"}))
      << parsed;
  EXPECT_EQ(Section(parsed, "Attachement"),
            (std::vector<std::string>{"FileName=shot.png", "FilePath=" + dir_.file("files/"), "FileSize=2.93 Kb."}));
  const std::vector<std::string> general = Section(parsed, "General");
  // This has to stop the test, because general[0] and begin() + 1 below are not valid on an empty
  // list. Six keys also means that the message did not break up into further lines.
  ASSERT_EQ(general.size(), 6u) << parsed;
  EXPECT_EQ(general[0].substr(0, 5), "Date=");
  // "Date=" takes 5 characters, so more than 10 means at least 6 characters of date. The value
  // comes from the clock and is not compared here.
  EXPECT_GT(general[0].size(), 10u);
  EXPECT_EQ(std::vector<std::string>(general.begin() + 1, general.end()),
            (std::vector<std::string>{"Language=De", "Product=Other product: \"X\"", "Email=zoe@example.com",
                                      "Name=Zoë Ünal", "Message=a\\nb\\n[Evil]\\nx=y"}));
  // The filters are joined with commas, and only the name with a blank is quoted. AccountType is
  // worked out at run time because the tests may run under either kind of account.
  EXPECT_EQ(Section(parsed, "System"),
            (std::vector<std::string>{"Manufacturer=Maker", "Model=Model 7", "CPU=Test CPU @ 3.00GHz", "RAM=4.00 GB",
                                      "ComputerName=host", "OS=Debian GNU/Linux 12 (bookworm)\\nInjected=1",
                                      "SysType=64 Bit", "DirectX=N/A", "IMAPI=Manual",
                                      std::string("AccountType=") + (IsUserAdministrator() ? "Admin" : "non-Admin"),
                                      "SystemLocale=German (Germany)", "UserLocale=English (United States)",
                                      "UpperFilters=GEARAspiWDM", "LowerFilters=gtressin,\"my filter\""}));
  EXPECT_EQ(Section(parsed, "Software"), (std::vector<std::string>{"InstalledApps=\"AnyDVD (6.1)\";notepad"}));
  EXPECT_EQ(Section(parsed, "QEL"), (std::vector<std::string>{"GalvoTressin=2.1.0.5"}));
  EXPECT_EQ(Section(parsed, "QelApps"), (std::vector<std::string>{"Qel Slide Show="}));
  // Codec names are written as keys with an empty value, which is why the lines end in "=".
  EXPECT_EQ(Section(parsed, "VideoCodecs"), (std::vector<std::string>{"Xvid MPEG-4="}));
  EXPECT_EQ(Section(parsed, "AudioCodecs"), (std::vector<std::string>{"MP3 Codec="}));  // one line for both
  EXPECT_EQ(Section(parsed, "DsFilters"), (std::vector<std::string>{"***Unable to open registry key (1)***="}));
  // The drives depend on the machine, so only the form is checked: digits without a unit or
  // separators. With no drives listed the loop checks nothing.
  for (const std::string& line : Section(parsed, "FreeSpace")) {
    const std::string value = line.substr(line.find('=') + 1);
    EXPECT_FALSE(value.empty());
    EXPECT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << line;
  }
  EXPECT_TRUE(Section(parsed, "Evil").empty());

  // qelreg.ini: the user's branch, then the machine's, Windows-1252, CR LF, no header.
  EXPECT_EQ(z.data.at("qelreg.ini"),
            "\r\n[HKEY_CURRENT_USER\\Software\\QEL]\r\n"
            "\r\n[HKEY_CURRENT_USER\\Software\\QEL\\QelRep]\r\n\"Language\"=dword:00000002\r\n\"Owner\"=\"Zo\xEB\"\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\Software\\QEL]\r\n"
            "\r\n[HKEY_LOCAL_MACHINE\\Software\\QEL\\Driver]\r\n\"Version\"=\"1.2\"\r\n");
}

TEST_F(ReportSummaryTest, WithoutAttachmentOrDriverAndRunTwice) {
  archive_.AddReportInfo(request_);
  request_.message = "second";
  // The first call has closed the archive, so this one must open it again and replace both summary
  // entries while app.log stays.
  archive_.AddReportInfo(request_);  // Ctrl+S after Send: the entries are replaced

  const test::ZipContent z = Content();
  EXPECT_EQ(z.names, (std::vector<std::string>{"app.log", "qelreg.ini", "report.ini"}));
  const std::string path =
      dir_.write("report.zip", std::string(reinterpret_cast<const char*>(archive_.ZipStream().Memory()),
                                           static_cast<size_t>(archive_.ZipStream().Size())));
  // An unzip program tests the whole file as well, since replacing entries could leave an archive
  // that one reader accepts and another does not.
  EXPECT_EQ(test::UnzipTest(path), 0);
  const std::string parsed = ParseIniWithPython(dir_.write("report.ini", z.data.at("report.ini")));
  // Without an attachment its section is left out altogether, so [General] moves to the front.
  EXPECT_EQ(Sections(parsed).front(), "[General]") << parsed;
  EXPECT_EQ(Section(parsed, "General").back(), "Message=second");
  // The class key names a matching device, but without a driver file it is not read.
  EXPECT_EQ(Section(parsed, "QEL"), (std::vector<std::string>{"GalvoTressin=N/A"}));
}

TEST_F(ReportSummaryTest, FilterKeysOfAnotherTypeAreLeftOut) {
  // LowerFilters is plain text here, for which ReadRegMultiSz raises. The well-formed UpperFilters
  // is lost with it, but the exception must not end the summary.
  Hive("system.reg",
       "[SYSTEM\\\\CurrentControlSet\\\\Control\\\\Class\\\\{4D36E965-E325-11CE-BFC1-08002BE10318}] 0\n"
       "\"UpperFilters\"=str(7):\"GEARAspiWDM\\0\"\n"
       "\"LowerFilters\"=\"not a list\"\n");
  TMemIniFile ini;
  TReportSummarySources sources;
  BuildReportSummary(ini, request_, sources);
  EXPECT_FALSE(ini.ValueExists("System", "UpperFilters"));  // both are read before either is written
  EXPECT_FALSE(ini.ValueExists("System", "LowerFilters"));
  // The default "?" tells a missing key from an empty one: with sources left at its defaults,
  // UserLocale is still written, but without a value.
  EXPECT_EQ(ini.ReadString("System", "UserLocale", "?"), "");
  EXPECT_TRUE(ini.SectionExists("QEL"));  // the summary goes on
}

TEST_F(ReportSummaryTest, SummaryOfAnArchiveNeverBuilt) {
  TReportArchive fresh;  // Ctrl+S before the first Send
  // Neither CreateArchive nor any of the setters has been called on this object, so the summary
  // has to create the archive itself and do without the system record, applications and products.
  fresh.AddReportInfo(request_);
  const std::string bytes(reinterpret_cast<const char*>(fresh.ZipStream().Memory()),
                          static_cast<size_t>(fresh.ZipStream().Size()));
  const test::ZipContent z = test::ReadZipWithLibzip(bytes);
  ASSERT_TRUE(z.ok) << z.error;
  EXPECT_EQ(z.names, (std::vector<std::string>{"qelreg.ini", "report.ini"}));
}

TEST_F(ReportSummaryTest, SavingTheReport) {
  const std::string legacy = known_folder_path(KF_USER_APPDATA, "", false) + "QEL/";
  // The folder path is absolute and lies inside the prefix, while write takes a path relative to
  // dir_. Cutting off prefix_.size() characters and putting "prefix" in front turns one into the
  // other.
  dir_.write("prefix" + legacy.substr(prefix_.size()) + "x_crash.log", "crash");
  // InitZip starts the archive anew: the app.log added in SetUp is absent from the names expected
  // at the end, and the crash log has taken its place.
  ASSERT_EQ(archive_.InitZip(kReportSizeLimit, nullptr), kZipBuildDone);
  ASSERT_EQ(archive_.PendingCrashLogs().size(), 1u);

  const Status missing = archive_.SaveReport(dir_.file("no/such/folder/r.qelrep"), request_);
  EXPECT_FALSE(missing.ok());
  EXPECT_FALSE(missing.message().empty());
  EXPECT_EQ(archive_.PendingCrashLogs().size(), 1u);  // not delivered: kept

  const std::string path = dir_.file("r.qelrep");
  // The same archive is saved again after the failure, so a failed attempt must leave it usable.
  const Status saved = archive_.SaveReport(path, request_);
  ASSERT_TRUE(saved.ok()) << saved.message();
  const test::ZipContent z = test::ReadZipWithLibzip(test::read_file(path));
  ASSERT_TRUE(z.ok) << z.error;
  EXPECT_EQ(z.names, (std::vector<std::string>{"x_crash.log", "qelreg.ini", "report.ini"}));
  EXPECT_TRUE(archive_.PendingCrashLogs().empty());
  // Only a successful save removes the crash log from the disk as well as from the pending list;
  // "test -e" returns 0 while the file exists.
  EXPECT_FALSE(test::RunCommand("test -e " + test::ShellQuote(legacy + "x_crash.log")) == 0);
}

}  // namespace
}  // namespace qel
