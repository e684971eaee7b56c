/*
 * Checks how an installed product asks the update server for its latest version and what it makes
 * of the answer. A local HTTP server plays the update server: a test installs a product in a
 * temporary prefix, points QEL_UPDATE_URL at that server and routes the product's version file to
 * a prepared reply. CheckLatestVersion then runs either waiting or in the background, and its
 * outcome is read from the checker's flags, its online version and is_latest. Counters for
 * OnFinished calls and server requests show that a check ends once and is not repeated. The last
 * test covers the list's report and needs no server.
 */
#include "product_tools/online_version_check.h"

#include <gtest/gtest.h>

#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "common/various_utils.h"
#include "product_prefix.h"
#include "scoped_env.h"
#include "support/http_test_server.h"
#include "support/peak_memory.h"
#include "support/root_keys.h"
#include "support/run_until.h"

namespace qel {
namespace {

using test::HttpTestReply;
using test::HttpTestServer;
using test::ProductPrefix;
using test::ScopedEnv;

using test::HKLM;

// A product installed with the given file version, its list detected with the
// update server at update_base: the audio converter of that major version for
// versions 1 and 2, else the video converter 4. file is its version file's
// path on the server.
struct InstalledProduct {
  // The environment variable is set in the initializer list, before the list exists, so that the
  // checkers get their addresses from it.
  InstalledProduct(const std::string& update_base, const std::string& version) : update("QEL_UPDATE_URL", update_base) {
    const int major = std::stoi(version);
    const bool audio = major == 1 || major == 2;
    const std::string dir = audio ? "C:\\Apps\\Audio\\" : "C:\\Apps\\Conv4\\";
    prefix.Exe(dir + (audio ? "QelAudioConverter.exe" : "QelVideoConverter.exe"), version);
    prefix.SetString(HKLM, "\\Software\\QEL", audio ? "Qel Audio Converter" : "Qel Video Converter", dir);
    file = audio ? "/update/audio_converter_" + std::to_string(major) + ".txt" : "/update/video_converter_4.txt";
    list.Init(false);
    // A constructor cannot use the ASSERT macros, which return from the function. A failed lookup
    // is therefore only recorded, and each test checks the pointer itself before it uses it.
    EXPECT_EQ(
        list.FindApp(audio ? qfAudioConverter : qfVideoConverter, checker, audio ? major : 4, audio ? major : 4, 0),
        qpsInstalled);
    // The callback keeps the address of this object, so an InstalledProduct must stay where it was
    // built and not be copied or moved.
    if (checker) checker->OnFinished = [this](TOnlineVersionChecker&) { ++finished; };
  }

  // The order of these members matters. They are built from top to bottom and destroyed in
  // reverse, so the prefix and the address are there before the list and outlive it, and the
  // checker pointer, which belongs to the list, is never older than it.
  ProductPrefix prefix;
  ScopedEnv update;
  TOnlineVersionCheckerList list;
  std::string file;
  TOnlineVersionChecker* checker = nullptr;
  int finished = 0;
};

using test::RunUntil;

TEST(OnlineVersionCheck, ReadsTheLatestVersionFromTheFirstUsableLine) {
  struct Case {
    const char* file;
    const char* local;
    const char* online;
  };
  // A line with an equals sign is read as a hexadecimal number before it: 0100000A gives 1.0.0.10.
  // In 04080C05 the low half 0C05 is 3 * 1024 + 5, hence 4.8.3.5. Text that is not hexadecimal, or
  // nothing before the sign, gives 0.0.0.0. Other lines are trimmed and end at a tab, but keep
  // inner spaces, and blank lines are skipped.
  const Case cases[] = {
      {"0100000A=anything\r\n9.9\r\n", "1.0.0.10", "1.0.0.10"},
      {"\r\n   \n\t\n2.5.1\tcomment\n3.0\n", "2.5.1.0", "2.5.1"},
      {"  4.2.0 beta  \n", "4.1.0.0", "4.2.0 beta"},
      {"not-hex = 7\n", "4.0.0.0", "0.0.0.0"},
      {"04080C05 =x", "4.8.2.9", "4.8.3.5"},
      {"FF00000A=x", "4.1.0.0", "255.0.0.10"},
      {" = 2.0", "4.1.0.0", "0.0.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    HttpTestServer server;
    InstalledProduct product(server.Url(""), c.local);
    // The route may be set after the product is built because detection itself asks the server
    // nothing; the path to serve is known only then.
    server.Route(product.file, HttpTestReply::Text(c.file));
    ASSERT_NE(product.checker, nullptr);
    TOnlineVersionChecker& checker = *product.checker;

    // A waiting check has finished, and told so once, when it returns.
    EXPECT_TRUE(checker.CheckLatestVersion(true));
    EXPECT_EQ(product.finished, 1);
    EXPECT_TRUE(checker.online_check_done());
    EXPECT_FALSE(checker.online_check_failed());
    EXPECT_FALSE(checker.checking());
    EXPECT_EQ(checker.online_version(), c.online);
    EXPECT_EQ(checker.is_latest(), CompareVersionText(c.local, c.online) >= 0);
    EXPECT_EQ(server.RequestCount(), 1u);  // is_latest of a checked product asks nobody
  }
}

TEST(OnlineVersionCheck, LocalVersionAgainstTheOnlineOne) {
  struct Case {
    const char* local;
    const char* online;
    bool latest;
  };
  const Case cases[] = {
      {"2.5.1.0", "2.5.1", true},
      {"2.5.1.0", "2.5.2", false},
      {"2.10.0.0", "2.9.9", true},
      {"4.1.0.0", "4.1.0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.local) + " against " + c.online);
    HttpTestServer server;
    InstalledProduct product(server.Url(""), c.local);
    server.Route(product.file, HttpTestReply::Text(c.online));
    ASSERT_NE(product.checker, nullptr);
    ASSERT_TRUE(product.checker->CheckLatestVersion(true));
    EXPECT_EQ(product.checker->is_latest(), c.latest);
  }
}

// Whatever goes wrong on the way, the check ends once, failed, after a
// single request: no restarts keep a check without network going.
TEST(OnlineVersionCheck, AnAnswerWithoutTheFileMarksTheCheckFailed) {
  // The port of a server that has already been destroyed, so that a connection to it is refused.
  // The inner block ends the server's life before the port is used.
  int refused_port = 0;
  {
    HttpTestServer gone;
    refused_port = gone.Port();
  }
  struct Case {
    const char* name;
    bool serve;  // else the connection is refused
    HttpTestReply reply;
    size_t requests;
  };
  // The cut body announces 100 bytes but delivers the six of "3.0.0" and its line end; although
  // its first line is a readable version, it must not count. The refused case expects 0 requests,
  // because it never reaches the server that is counting.
  const Case cases[] = {
      {"404", true, HttpTestReply::Full(404, "Not Found", {}, "no such file"), 1},
      {"404 without body", true, HttpTestReply::Full(404, "Not Found"), 1},
      {"500", true, HttpTestReply::Full(500, "Internal Server Error", {}, "oops"), 1},
      {"body cut short", true,
       HttpTestReply().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n3.0.0\n").Then(HttpTestReply::End::Close),
       1},
      {"empty file", true, HttpTestReply::Text(""), 1},
      {"blank lines only", true, HttpTestReply::Text("\r\n  \r\n\t\r\n"), 1},
      {"refused", false, HttpTestReply(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    const std::string base = c.serve ? server.Url("") : "http://127.0.0.1:" + std::to_string(refused_port);
    InstalledProduct product(base, "4.1.0.0");
    server.Route(product.file, c.reply);
    ASSERT_NE(product.checker, nullptr);
    TOnlineVersionChecker& checker = *product.checker;
    EXPECT_EQ(checker.SocketTimeOut(), kVersionCheckTimeoutSeconds);

    EXPECT_TRUE(checker.CheckLatestVersion(true));
    EXPECT_EQ(product.finished, 1);
    EXPECT_TRUE(checker.online_check_done());
    EXPECT_TRUE(checker.online_check_failed());
    EXPECT_EQ(checker.online_version(), "");
    // No restart follows either.
    EXPECT_EQ(checker.HttpAnalyzer().RetryCount(), 0);
    EXPECT_EQ(server.RequestCount(), c.requests);
  }
}

// A version file is small: a huge one, a gzip bomb (a version on its first
// line, then zeros far beyond what a version file holds) or a gzip body
// that breaks off fails the check at once and in bounded memory; the first
// line of what arrived is never taken for the latest version.
TEST(OnlineVersionCheck, HostileVersionFilesFailTheCheckAtOnce) {
  // Half of a valid gzip stream: it starts properly but ends before the data is complete.
  std::string cut = test::GzipOfZeros(4096, "9.9.9\r\n");
  cut.resize(cut.size() / 2);
  // The sizes are 64-bit because 2 << 30 does not fit an int. The 16 MiB bomb matters on its own:
  // zeros shrink about a thousandfold, to some 16 KiB, so a limit on the received bytes alone
  // would let it pass and the unpacked size has to be limited as well.
  const std::pair<const char*, HttpTestReply> cases[] = {
      {"2 GiB file", HttpTestReply::Huge(int64_t{2} << 30)},
      {"2 GiB file of unknown length", HttpTestReply::Huge(int64_t{2} << 30, false)},
      {"gzip bomb of 1 GiB", HttpTestReply::GzipBomb(int64_t{1} << 30, "9.9.9\r\n")},
      {"gzip bomb below the raw limit", HttpTestReply::GzipBomb(int64_t{16} << 20, "9.9.9\r\n")},
      {"gzip body cut short", HttpTestReply::Full(200, "OK", {"Content-Encoding: gzip"}, cut)},
  };
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    HttpTestServer server;
    InstalledProduct product(server.Url(""), "4.1.0.0");
    server.Route(product.file, reply);
    ASSERT_NE(product.checker, nullptr);
    TOnlineVersionChecker& checker = *product.checker;
    // Measured from here on, so that building the server and the reply does not count towards the
    // growth.
    const test::PeakRss peak;
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(checker.CheckLatestVersion(true));
    // Far below the time-out of 15 seconds, so a check that merely ran out of time would not pass.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_LT(peak.Growth(), 32 * test::PeakRss::MiB);
    EXPECT_EQ(product.finished, 1);
    EXPECT_TRUE(checker.online_check_failed());
    EXPECT_EQ(checker.online_version(), "");
    EXPECT_EQ(checker.HttpAnalyzer().MaxDataSize(), kVersionFileMaxBytes);
  }
}

TEST(OnlineVersionCheck, AFailedCheckKeepsTheLastKnownAnswer) {
  HttpTestServer server;
  InstalledProduct product(server.Url(""), "4.1.0.0");
  server.Route(product.file, HttpTestReply::Text("5.0"));
  ASSERT_NE(product.checker, nullptr);
  TOnlineVersionChecker& checker = *product.checker;
  ASSERT_TRUE(checker.CheckLatestVersion(true));
  EXPECT_FALSE(checker.is_latest());

  // Replaces the first reply at the same path, so the second check of the same checker fails.
  server.Route(product.file, HttpTestReply::Full(404, "Not Found", {}, "gone"));
  ASSERT_TRUE(checker.CheckLatestVersion(true));
  EXPECT_TRUE(checker.online_check_failed());
  EXPECT_EQ(checker.online_version(), "");  // a new check clears the old result
  EXPECT_FALSE(checker.is_latest());
  EXPECT_EQ(server.RequestCount(), 2u);
}

// A server that accepts and then says nothing, or trickles a never-ending
// answer that keeps the socket watchdog content: the check still ends, failed,
// when its time is up.
TEST(OnlineVersionCheck, ACheckEndsWithinItsTimeOut) {
  // After the first line one byte follows every 250 ms, 40 times, which makes ten seconds of
  // steady traffic. That is longer than the five seconds allowed below and still far short of the
  // announced 1000 bytes, so only a limit on the whole check can end it.
  HttpTestReply trickle;
  trickle.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n4.2\n");
  for (int i = 0; i < 40; ++i) trickle.Send("x", 250);
  trickle.Then(HttpTestReply::End::Hang);
  const std::pair<const char*, HttpTestReply> cases[] = {{"silent", HttpTestReply::Hang()}, {"trickling", trickle}};
  for (const auto& [name, reply] : cases) {
    for (const bool wait : {true, false}) {
      SCOPED_TRACE(std::string(name) + (wait ? ", waiting" : ", in the background"));
      HttpTestServer server;
      InstalledProduct product(server.Url(""), "4.1.0.0");
      server.Route(product.file, reply);
      ASSERT_NE(product.checker, nullptr);
      TOnlineVersionChecker& checker = *product.checker;
      checker.SetSocketTimeOut(1);
      QElapsedTimer clock;
      clock.start();
      ASSERT_TRUE(checker.CheckLatestVersion(wait));
      // A waiting call returns with the check over, a background call with it still running. In
      // the waiting case the condition of the RunUntil below is already met.
      EXPECT_EQ(checker.checking(), !wait);
      ASSERT_TRUE(RunUntil([&] { return checker.online_check_done(); }, 5000));
      // The lower bound shows that the time-out of one second ended the check and not an early
      // error; 900 leaves room for timer inaccuracy.
      EXPECT_GE(clock.elapsed(), 900);
      EXPECT_LT(clock.elapsed(), 5000);
      EXPECT_TRUE(checker.online_check_failed());
      EXPECT_EQ(product.finished, 1);
      EXPECT_EQ(server.RequestCount(), 1u);
    }
  }
}

TEST(OnlineVersionCheck, AProductWithoutLocalVersionOrValidAddressIsNotChecked) {
  HttpTestServer server;
  // A valid answer lies ready, so a request sent by mistake would succeed and show up in the
  // checks.
  server.Route("/update/audio_converter_1.txt", HttpTestReply::Text("5.0"));
  struct Case {
    const char* name;
    std::string update_base;
    const char* exe_version;  // "": an executable without version resources
  };
  // The second address has no scheme, so it is no usable URL although the product has a local
  // version.
  const Case cases[] = {{"no local version", server.Url(""), ""},
                        {"no valid address", "update.qel.example", "1.3.0.0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ProductPrefix prefix;
    ScopedEnv update("QEL_UPDATE_URL", c.update_base);
    // A first release without version resources still counts as installed.
    const std::string dir = "C:\\Apps\\Audio1\\";
    prefix.Exe(dir + "QelAudioConverter.exe", c.exe_version);
    prefix.SetString(HKLM, "\\Software\\QEL", "Qel Audio Converter", dir);
    TOnlineVersionCheckerList list;
    list.Init(false);
    TOnlineVersionChecker* checker = nullptr;
    ASSERT_EQ(list.FindApp(qfAudioConverter, checker, 1, 1, 0), qpsInstalled);
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(checker->local_version(), c.exe_version);
    int finished = 0;
    checker->OnFinished = [&](TOnlineVersionChecker&) { ++finished; };

    // A refused check returns false and leaves no trace: no flag changes and OnFinished is not
    // called. is_latest, which otherwise starts a check by itself, answers false without asking
    // the server.
    EXPECT_FALSE(checker->CheckLatestVersion(true));
    EXPECT_FALSE(checker->CheckLatestVersion(false));
    EXPECT_FALSE(checker->is_latest());
    EXPECT_FALSE(checker->checking());
    EXPECT_FALSE(checker->online_check_done());
    EXPECT_FALSE(checker->online_check_failed());
    EXPECT_EQ(finished, 0);
  }
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(OnlineVersionCheck, IsLatestOfANeverCheckedProductRunsAWaitingCheck) {
  HttpTestServer server;
  InstalledProduct product(server.Url(""), "4.1.0.0");
  server.Route(product.file, HttpTestReply::Text("4.0.7"));
  ASSERT_NE(product.checker, nullptr);
  EXPECT_FALSE(product.checker->online_check_done());
  EXPECT_TRUE(product.checker->is_latest());
  EXPECT_TRUE(product.checker->online_check_done());
  EXPECT_EQ(product.checker->online_version(), "4.0.7");
  EXPECT_EQ(product.finished, 1);
  EXPECT_TRUE(product.checker->is_latest());
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(OnlineVersionCheck, AWaitingCheckJoinsTheOneUnderWay) {
  HttpTestServer server;
  InstalledProduct product(server.Url(""), "4.1.0.0");
  // The head arrives at once and the body 200 ms later, which keeps the check under way while the
  // calls below are made.
  server.Route(product.file,
               HttpTestReply().Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n", 0).Send("5.0\n", 200));
  ASSERT_NE(product.checker, nullptr);
  TOnlineVersionChecker& checker = *product.checker;
  ASSERT_TRUE(checker.CheckLatestVersion(false));
  EXPECT_TRUE(checker.checking());
  EXPECT_FALSE(checker.online_check_done());
  EXPECT_TRUE(checker.CheckLatestVersion(false));  // already under way: nothing new starts
  // Waits for the running request instead of sending its own, so three calls end in one request
  // and one OnFinished.
  EXPECT_TRUE(checker.CheckLatestVersion(true));
  EXPECT_TRUE(checker.online_check_done());
  EXPECT_EQ(checker.online_version(), "5.0");
  EXPECT_EQ(product.finished, 1);
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(OnlineVersionCheck, TheTimeOutIsFifteenSecondsUnlessSet) {
  // The checker is built without a product, which is enough for the settings. The time-out is
  // passed on to the HTTP object, and 0 is raised to 1, so it cannot be switched off.
  TOnlineVersionChecker checker(nullptr);
  EXPECT_EQ(kVersionCheckTimeoutSeconds, 15);
  EXPECT_EQ(checker.SocketTimeOut(), 15);
  EXPECT_EQ(checker.HttpAnalyzer().TimeoutSeconds(), 15);
  checker.SetSocketTimeOut(3);
  EXPECT_EQ(checker.HttpAnalyzer().TimeoutSeconds(), 3);
  checker.SetSocketTimeOut(0);
  EXPECT_EQ(checker.SocketTimeOut(), 1);
}

TEST(OnlineVersionCheckList, ItemsAreCheckersAndTheReportGroupsThem) {
  ProductPrefix prefix;
  // The converter with its uninstaller in the maker's standard folder; the
  // audio converter where the maker's key says, without one.
  const std::string conv = "C:\\Program Files\\Qel\\Qel Video Converter\\";
  prefix.Exe(conv + "QelVideoConverter.exe", "4.1.0.0");
  prefix.File(conv + "unins000.exe");
  const std::string audio = "C:\\Apps\\Audio2\\";
  prefix.Exe(audio + "QelAudioConverter.exe", "2.0.0.5");
  prefix.SetString(HKLM, "\\Software\\QEL", "Qel Audio Converter", audio);

  TOnlineVersionCheckerList list;
  ASSERT_EQ(list.Init(false), 2);
  for (int i = 0; i < list.Count(); ++i) ASSERT_NE(list.Items(i), nullptr) << i;
  // An index outside the list gives null and does not throw; GetInstalled does the same on both
  // sides of its range.
  EXPECT_EQ(list.Items(list.Count()), nullptr);
  TOnlineVersionChecker* first = list.GetInstalled(0);
  TOnlineVersionChecker* second = list.GetInstalled(1);
  ASSERT_TRUE(first && second);
  // GetInstalled counts only the installed items and follows the list's order, in which the video
  // converter precedes the audio converter.
  EXPECT_EQ(first->ProductId(), 30);
  EXPECT_EQ(second->ProductId(), 51);
  EXPECT_EQ(list.GetInstalled(2), nullptr);
  EXPECT_EQ(list.GetInstalled(-1), nullptr);
  ASSERT_NE(list.Last(), nullptr);
  EXPECT_EQ(list.Last()->ProductId(), -1);  // the driver closes the list
  EXPECT_TRUE(first->CanUninstall());
  EXPECT_FALSE(second->CanUninstall());

  TStringList report;
  EXPECT_FALSE(list.ToStringList(nullptr, true));
  report.Add("kept");
  ASSERT_TRUE(list.ToStringList(&report, true));  // the report is appended

  const std::string rule(51, '_');
  const std::string item_rule(21, '_');
  // The expected report, line by line. The audio converter's line ends in two spaces because the
  // "Can uninstall" note is left out while the blanks around it stay.
  std::vector<std::string> want = {"kept",
                                   rule,
                                   "",
                                   "Installed apps: 2",
                                   "Qel Video Converter 4 - Product ID: 30; Can uninstall ",
                                   "Qel Audio Converter 2 - Product ID: 51;  ",
                                   "",
                                   "Legacy log folder       : " + list.LegacyLogFolder(),
                                   "Program data root folder: " + list.ProgramDataFolder(),
                                   "",
                                   rule,
                                   rule,
                                   "",
                                   "",
                                   "--- Installed apps available for uninstall ---"};
  // Adds an item's own description and a short rule to the expected lines. It appends to want, so
  // the calls must come in the order of the report: removable products, other installed ones, then
  // the rest.
  auto describe = [&](TOnlineVersionChecker* item) {
    TStringList lines;
    item->ToStringList(&lines, true);
    for (const auto& line : lines) want.push_back(line.text);
    want.push_back(item_rule);
  };
  describe(first);
  want.insert(want.end(), {"", rule, rule, "", "--- Installed apps NOT available for uninstall ---"});
  describe(second);
  want.insert(want.end(), {"", rule, rule, "", "--- NOT Installed apps ---"});
  for (int i = 0; i < list.Count(); ++i)
    if (!list.Items(i)->Installed()) describe(list.Items(i));
  std::vector<std::string> got;
  for (const auto& line : report) got.push_back(line.text);
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace qel
