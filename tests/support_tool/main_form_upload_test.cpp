// Send from the real main window to a support server on 127.0.0.1: the
// request posted byte for byte with the report archive, success only on the
// exact reply, the error dialog otherwise, and the mail route through a mail
// program that writes down what it was given. Crash logs go only once the
// report was delivered.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "common/byte_utils.h"
#include "controls/s_trackbar.h"
#include "form_test_support.h"
#include "log/log_interfaces.h"
#include "components/zip_check.h"
#include "product_tools/product_prefix.h"
#include "rtl/memory_stream.h"
#include "support/http_test_server.h"
#include "support/peak_memory.h"
#include "support/root_keys.h"
#include "support/test_data.h"
#include "support_tool/main_form.h"
#include "support_tool/product_box_adapter.h"
#include "support_tool/qelrep_program.h"
#include "support_tool/report_sysinfo.h"
#include "support_tool/report_upload.h"
#include "support_tool/send_form.h"
#include "support_tool/widgets/drop_down_combo.h"
#include "support_tool/widgets/message_memo.h"

using namespace qel;

namespace {

namespace fs = std::filesystem;
using test::HttpTestReply;
using test::HttpTestRequest;
using test::HttpTestServer;

using qel::test::HKLM;
constexpr char kBoundaryLine[] = "--AdeArdipdjoS3Sv7n9m\n";

std::string Part(const std::string& name, const std::string& value, bool first = false) {
  return std::string(first ? "" : "\n") + kBoundaryLine + "Content-Disposition: form-data; name=\"" + name +
         "\"; charset=\"UTF-8\"\n\n" + value;
}

constexpr char kFilePartHeader[] =
    "\n--AdeArdipdjoS3Sv7n9m\nContent-Disposition: form-data; name=\"userfile\"; filename=\"report.qelrep\"\n"
    "Content-Type: application/octet-stream\n\n";

using test::Bytes;

int Mode(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// An environment variable set for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
      had_ = true;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// A support server on 127.0.0.1 behind a slow line: a small receive
// buffer read at a fixed pace, so that what the server has not taken yet
// waits in the sender's kernel. It answers "send_success" once it has the
// whole body. One connection; the destructor ends it within a read step.
class SlowReceiver {
 public:
  // The small receive buffer is set before listen, so the connection's window is made for it.
  explicit SlowReceiver(int bytes_per_second) : step_bytes_(std::max(1, bytes_per_second / 50)), listener_(4096) {
    if (!listener_.Ok()) ADD_FAILURE() << "no listening socket";
    thread_ = std::thread([this] { Serve(); });
  }
  ~SlowReceiver() {
    stop_ = true;
    thread_.join();
  }
  std::string Url() const { return listener_.Url(""); }
  // Bytes of the request read so far, its header included.
  int64_t Taken() const { return taken_.load(); }
  int64_t BodySize() const { return body_size_.load(); }
  // The most the kernel of this end holds for it beyond what it has read.
  static constexpr int64_t kBufferSlack = 32 * 1024;

 private:
  void Serve() {
    int c = -1;
    while (!stop_ && c < 0) {
      pollfd p{listener_.Fd(), POLLIN, 0};
      if (::poll(&p, 1, 50) == 1) c = ::accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (c < 0) return;
    std::string head;
    int64_t length = -1, body = 0;
    std::vector<char> buf(static_cast<size_t>(step_bytes_));
    while (!stop_ && (length < 0 || body < length)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const ssize_t n = ::recv(c, buf.data(), buf.size(), MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) break;
      if (n < 0) continue;
      taken_ += n;
      if (length >= 0) {
        body += n;
        continue;
      }
      head.append(buf.data(), static_cast<size_t>(n));
      const size_t end = head.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      const size_t at = head.find("Content-Length: ");
      length = at == std::string::npos ? 0 : std::atoll(head.c_str() + at + 16);
      body_size_ = length;
      body = static_cast<int64_t>(head.size() - end - 4);
    }
    if (length >= 0 && body >= length) {
      static const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nConnection: close\r\n\r\nsend_success";
      (void)!::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
    }
    ::shutdown(c, SHUT_WR);
    ::close(c);
  }

  const int step_bytes_;  // read every 20 ms
  test::LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> taken_{0}, body_size_{-1};
  std::thread thread_;
};

// What the send window showed at one moment of the post.
struct SendSample {
  bool visible, main_enabled, send_enabled;
  std::string memo;
  int64_t max, done;
};

class MainFormUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    QApplication::setQuitOnLastWindowClosed(false);
    const std::string dir = "C:\\Apps\\Conv4\\";
    prefix_.Exe(dir + "QelVideoConverter.exe", "4.1.0.0");
    prefix_.SetString(HKLM, "\\Software\\QEL", "Qel Video Converter", dir);
  }

  std::unique_ptr<TQelRepForms> Start(const std::string& server, std::vector<std::string> params = {}) {
    auto source = std::make_shared<TProductBoxSource>();
    TMainFormSetup setup;
    setup.user_locale = QLocale(QLocale::English, QLocale::UnitedStates);
    setup.params = std::move(params);
    setup.products = source;
    setup.read_sys_info = [](TQelSysInfo& info) {
      info.OsVer = "Debian GNU/Linux 12 (bookworm)";
      info.CpuName = "Test CPU @ 3.00GHz";
      info.TotalRam = "15.54 GB";
      info.HasOemInfo = true;
      info.OemManufacturer = "ACME";
      info.OemModel = "Box 1";
      return true;
    };
    setup.upload.server = server;
    setup.upload.read_timeout_ms = read_timeout_ms_;
    setup.upload.answer_deadline_ms = answer_deadline_ms_;
    setup.mail.address = "help@support.example";
    setup.mail.program = mail_program_;
    setup.mail.temp_root = mail_root_.path().string();
    auto forms = std::make_unique<TQelRepForms>(std::move(setup));
    TfrmMain& main = forms->frmMain();
    main.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.FirstActivationDone(); }, 5000));
    const std::string data_folder = test::InstalledProductDataFolder(*source);
    EXPECT_FALSE(data_folder.empty());
    log_folder_ = data_folder + "Log/";
    WriteLog("convert.log", "converted\r\n");
    WriteLog("conv_crash.log", "crashed at 0x0\r\n");
    return forms;
  }

  void WriteLog(const std::string& name, const std::string& body) {
    fs::create_directories(log_folder_);
    std::ofstream(log_folder_ + name, std::ios::binary) << body;
  }
  bool CrashLogThere() const { return fs::exists(log_folder_ + "conv_crash.log"); }

  static void FillRequest(TfrmMain& main) {
    main.cbProduct->setCurrentIndex(0);
    main.edFullname->setText(QStringLiteral("Ann Example"));
    main.edEmail->setText(QStringLiteral("ann@example.com"));
    main.memMessage->setPlainText(QStringLiteral("It stops at 100% load."));
  }

  // Runs Send from the program's own event loop (a ModalAnswerer of the
  // caller answers its dialogs), then waits a moment for an end it may ask for. Returns the loop's exit code:
  // 0 when the program ended, 7 when it stayed open.
  static int SendInEventLoop(TfrmMain& main) {
    // Timers of this call only: one left behind would end a later test's loop.
    QTimer stay, guard;
    for (QTimer* t : {&stay, &guard}) t->setSingleShot(true);
    QObject::connect(&stay, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    QTimer::singleShot(0, &stay, [&] {
      main.btnSendClick();
      stay.start(300);
    });
    guard.start(20000);
    return QApplication::exec();
  }

  // The update server the version checks ask: nothing there, on loopback.
  ScopedEnv update_url_{"QEL_UPDATE_URL", test::RefusingServerAddress()};
  test::ProductPrefix prefix_;
  test::TempDir mail_dir_, mail_root_;
  std::string mail_program_ = test::RecordingMailProgram(mail_dir_);
  std::string log_folder_;
  // Short, so that a server that never answers ends its case quickly.
  int read_timeout_ms_ = 400;
  int answer_deadline_ms_ = 30000;
};

TEST_F(MainFormUpload, SuccessPostsTheRequestByteForByteDeletesTheCrashLogAndEndsTheProgram) {
  // Megabytes go out here: on a busy machine a pause of the short time-out
  // would end the post before the answer.
  read_timeout_ms_ = 10000;
  HttpTestServer server;
  // The answer waits a little, so the send window is seen while it waits.
  server.Route("/qelrep_robot.php",
               HttpTestReply().Send("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", 150).Send("send_success"));
  auto forms = Start(server.Url(""));
  TfrmMain& main = forms->frmMain();
  TfrmSend& send = forms->frmSend();
  FillRequest(main);
  test::TempDir files;
  // Random bytes, which the archive cannot shrink: a body of some megabytes.
  std::string attachment(3 * 1024 * 1024, '\0');
  std::mt19937 random(14);
  for (char& b : attachment) b = static_cast<char>(random() >> 24);
  ASSERT_TRUE(main.AddAttachment(files.write("screen 1.bin", attachment)));

  std::vector<SendSample> samples;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    if (!main.btnSend->isEnabled())
      samples.push_back({send.isVisible(), main.isEnabled(), main.btnSend->isEnabled(),
                         send.MemoDesc->toPlainText().toStdString(), static_cast<int64_t>(send.vtbProgress->Max()),
                         static_cast<int64_t>(send.vtbProgress->TrackZones.First()->RightBound())});
  });
  sampler.start(0);
  test::ModalAnswerer answers(QMessageBox::Ok);
  EXPECT_EQ(SendInEventLoop(main), 0) << "the program ends after a success";
  sampler.stop();

  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].kind, "message");
  EXPECT_EQ(answers.Seen()[0].text, "Your support inquiry has been sent.");
  EXPECT_EQ(answers.Seen()[0].icon, QMessageBox::Information);
  EXPECT_FALSE(CrashLogThere()) << "delivered crash logs go";
  EXPECT_TRUE(fs::exists(log_folder_ + "convert.log"));
  EXPECT_FALSE(send.isVisible());

  ASSERT_EQ(server.RequestCount(), 1u);
  const HttpTestRequest r = server.Requests()[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/qelrep_robot.php");
  EXPECT_EQ(r.Header("Content-Type"), "multipart/form-data; boundary=\"AdeArdipdjoS3Sv7n9m\"");
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));
  EXPECT_EQ(r.Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0)");
  EXPECT_EQ(r.Header("Accept"), "text/html, */*");

  const std::string head = Part("Subject", "Support [En]", true) + Part("Lang", "En") +
                           Part("Product", main.cbProduct->currentText().toStdString()) + Part("Name", "Ann Example") +
                           Part("Email", "ann@example.com") + Part("RepVer", GetAppVersion()) +
                           Part("*** Attached file", "screen 1.bin") + Part("Manufact", "ACME") +
                           Part("Model", "Box 1") + Part("OS", "Debian GNU/Linux 12 (bookworm)") +
                           Part("CPU", "Test CPU @ 3.00GHz") + Part("RAM", "15.54 GB") + kFilePartHeader;
  const std::string tail = Part("Message", "It stops at 100%% load.") + "\n--AdeArdipdjoS3Sv7n9m--";
  ASSERT_GT(r.body.size(), head.size() + tail.size());
  EXPECT_TRUE(r.body.compare(0, head.size(), head) == 0) << r.body.substr(0, head.size());
  EXPECT_TRUE(r.body.compare(r.body.size() - tail.size(), tail.size(), tail) == 0);
  const std::string archive = r.body.substr(head.size(), r.body.size() - head.size() - tail.size());
  EXPECT_TRUE(archive == Bytes(main.ReportArchive().ZipStream())) << "the archive as it is, kept in memory";
  const test::ZipContent zip = test::ReadZipWithLibzip(archive);
  ASSERT_TRUE(zip.ok) << zip.error;
  EXPECT_EQ(zip.data.count("convert.log"), 1u);
  EXPECT_EQ(zip.data.count("conv_crash.log"), 1u);
  EXPECT_EQ(zip.data.count("report.ini"), 1u);
  EXPECT_EQ(zip.data.count("qelreg.ini"), 1u);
  ASSERT_EQ(zip.data.count("attachment/screen 1.bin"), 1u);
  EXPECT_TRUE(zip.data.at("attachment/screen 1.bin") == attachment);

  // While the body went out, the send window showed "Sending" with the
  // body's size and its progress over the disabled main window. (How many
  // steps the progress takes is the transport's affair.)
  const int64_t body_size = static_cast<int64_t>(r.body.size());
  bool saw_upload = false;
  for (const SendSample& s : samples) {
    if (!s.visible || s.max != body_size || s.done <= 0) continue;
    saw_upload = true;
    EXPECT_FALSE(s.main_enabled);
    EXPECT_FALSE(s.send_enabled);
    EXPECT_EQ(s.memo, "Sending\nSize: " + FormatByteSize(3, body_size));
  }
  EXPECT_TRUE(saw_upload) << samples.size() << " samples";
}

// On a slow line the report takes longer than the read time-out to arrive,
// yet it is delivered: the time-out counts only while the server takes
// nothing. The send window's bar follows what the server has taken (never
// ahead of it by more than the line's buffers), passes the middle on the
// way and reaches its end once the body is there.
TEST_F(MainFormUpload, ASlowLineDeliversTheReportWhileTheBarFollowsWhatTheServerTook) {
  read_timeout_ms_ = 1500;  // well below the time the body takes on this line
  SlowReceiver line(40 * 1000);
  auto forms = Start(line.Url());
  TfrmMain& main = forms->frmMain();
  TfrmSend& send = forms->frmSend();
  FillRequest(main);
  test::TempDir files;
  std::string attachment(100 * 1024, '\0');
  std::mt19937 random(50);
  for (char& b : attachment) b = static_cast<char>(random() >> 24);
  ASSERT_TRUE(main.AddAttachment(files.write("trace.bin", attachment)));

  struct Sample {
    int64_t done, max, taken;
  };
  std::vector<Sample> samples;
  // The bar is read when the window rewrites its text for a work event:
  // after the bar took the new count, before the window lets events run.
  // (Read after the event, the bar may already show the answer, which can
  // arrive and be read while those events run.)
  QObject::connect(send.MemoDesc, &QPlainTextEdit::textChanged, [&] {
    if (!send.isVisible()) return;
    const auto done = static_cast<int64_t>(send.vtbProgress->TrackZones.First()->RightBound());
    const auto max = static_cast<int64_t>(send.vtbProgress->Max());
    if (!samples.empty() && samples.back().done == done && samples.back().max == max) return;
    samples.push_back({done, max, line.Taken()});  // what the server took is read last
  });
  test::ModalAnswerer answers(QMessageBox::Ok);
  EXPECT_EQ(SendInEventLoop(main), 0) << "delivered: the program ends";
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].text, "Your support inquiry has been sent.");
  EXPECT_FALSE(CrashLogThere());

  const int64_t body = line.BodySize();
  ASSERT_GT(body, static_cast<int64_t>(attachment.size()));
  bool middle = false, end = false;
  for (const Sample& s : samples) {
    if (s.max != body) continue;
    EXPECT_LE(s.done, s.taken + SlowReceiver::kBufferSlack) << "the bar ran ahead of the line";
    if (s.done > body / 4 && s.done < body * 3 / 4) middle = !end;
    end = end || s.done == body;
  }
  EXPECT_TRUE(middle) << "the bar passed the middle before its end";
  EXPECT_TRUE(end) << "the bar reached its end";
}

// The read time-out is the request's 10 s of silence, counted once the
// server has the whole request: a server that then thinks for 9 s is
// answered, one that thinks for 11 s fails the post and the mail route is
// offered. The two posts run at the same time (one from inside the other's
// wait), with the tool's own time-outs.
TEST_F(MainFormUpload, TenSecondsOfSilenceFailThePostAndNineDoNot) {
  const TUploadSettings tool;
  read_timeout_ms_ = tool.read_timeout_ms;
  answer_deadline_ms_ = tool.answer_deadline_ms;
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nsend_success";
  std::atomic<bool> late_has_it{false};
  HttpTestServer late([&](const HttpTestRequest&) {
    late_has_it = true;
    return HttpTestReply().Send(answer, 11000);
  });
  HttpTestServer patient([&](const HttpTestRequest&) { return HttpTestReply().Send(answer, 9000); });
  auto forms = Start(late.Url(""));
  TfrmMain& main = forms->frmMain();
  FillRequest(main);

  THttpPost quiet;
  ConfigureUploadClient(quiet, tool);
  std::string quiet_reply = "not posted";
  QTimer starter;
  QObject::connect(&starter, &QTimer::timeout, [&] {
    if (!late_has_it) return;
    starter.stop();
    TUploadRequest request;
    request.lang_code = "En";
    request.message = "thinking";
    TMemoryStream archive;
    archive.WriteBuffer("PK", 2);
    TStatPost stat;
    quiet_reply = PostReport(quiet, patient.Url(""), request, archive, stat);
  });
  starter.start(5);
  test::ModalAnswerer answers(QMessageBox::Ok);
  answers.dialog_answer = QDialog::Accepted;  // Ok: the mail route
  main.btnSendClick();

  EXPECT_EQ(quiet_reply, "send_success") << "9 s of thought were waited for";
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].title, "Error");
  EXPECT_EQ(answers.Seen()[0].text, "Error sending support request. Click OK to send the report by email.<BR>");
  EXPECT_EQ(test::RecordedMailArguments(mail_dir_).size(), 8u) << "the mail route ran";
}

TEST_F(MainFormUpload, AnyOtherOutcomeShowsTheErrorDialogAndKeepsTheCrashLogsAndTheArchive) {
  HttpTestServer server;
  struct Case {
    const char* what;
    HttpTestReply answer;  // unused when refused
    bool refused;
    std::string reply;  // as the dialog shows it
  } cases[] = {
      {"success and a line break", HttpTestReply::Text("send_success\n"), false, "send_success\n"},
      {"another text", HttpTestReply::Text("Rejected: <b>quota</b>"), false, "Rejected: <b>quota</b>"},
      {"error page", HttpTestReply::Full(500, "Internal Server Error", {"Content-Type: text/html"}, "<h1>Down</h1>"),
       false, "<h1>Down</h1>"},
      {"no answer in time", HttpTestReply::Hang(), false, ""},
      {"refused", {}, true, ""},
  };
  size_t requests = 0;
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.Route("/qelrep_robot.php", c.answer);
    auto forms = Start(c.refused ? test::RefusingServerAddress() : server.Url(""));
    TfrmMain& main = forms->frmMain();
    FillRequest(main);
    // The window's log configuration set up the log root, which hears of a
    // post that got no answer.
    const std::shared_ptr<ILogRoot> root = global_log_root.load();
    ASSERT_TRUE(root);
    const int32_t entries = root->entry_count();
    test::ModalAnswerer answers(QMessageBox::Ok);  // the error dialog: Cancel
    main.btnSendClick();
    std::string logged;
    for (int32_t i = entries; i < root->entry_count(); ++i) logged += root->get_entry(i)->text() + "\n";
    EXPECT_EQ(logged.find("raised in HTTP post") != std::string::npos, c.reply.empty()) << logged;

    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen()[0].kind, "dialog");
    EXPECT_EQ(answers.Seen()[0].title, "Error");
    EXPECT_EQ(answers.Seen()[0].text,
              "Error sending support request. Click OK to send the report by email.<BR>" + c.reply);
    EXPECT_TRUE(CrashLogThere());
    EXPECT_TRUE(main.isEnabled());
    EXPECT_TRUE(main.btnSend->isEnabled());
    EXPECT_FALSE(forms->frmSend().isVisible());
    EXPECT_FALSE(fs::exists(mail_dir_.file("args"))) << "Cancel runs no mail route";
    const test::ZipContent zip = test::ReadZipWithLibzip(Bytes(main.ReportArchive().ZipStream()));
    ASSERT_TRUE(zip.ok) << zip.error;
    EXPECT_EQ(zip.data.count("conv_crash.log"), 1u);
    if (!c.refused) {
      EXPECT_TRUE(server.WaitFor([&] { return server.RequestCount() > requests; }));
      requests = server.RequestCount();
    }
  }
}

// A server that never finishes its answer, or answers with a gigabyte, ends
// Send as a failed post within its bound: the deadline of the answer (here
// 1.5 s, against a trickle of one byte a second that never stalls), the
// reply limit (memory stays low), or at once when the user presses Cancel
// in the send window. The error dialog offers the mail route as for any
// failed post; the crash logs stay until the mail route delivers them.
TEST_F(MainFormUpload, HostileServersEndSendWithinItsBoundsAndCancelEndsItAtOnce) {
  read_timeout_ms_ = 10000;  // the real one: the trickle never stays silent that long
  answer_deadline_ms_ = 1500;
  const int64_t huge = int64_t{1} << 30;
  struct Case {
    const char* what;
    HttpTestReply answer;
    bool cancel;
    int within_ms;  // from the post's arrival, or the click on Cancel
  } cases[] = {
      {"trickle", HttpTestReply::Trickle("send_success" + std::string(600, ' '), 1000), false, 1500 + 1000},
      {"huge reply", HttpTestReply::Huge(huge), false, 2000},
      {"huge reply of unknown length", HttpTestReply::Huge(huge, false), false, 2000},
      {"Cancel during a trickle", HttpTestReply::Trickle("send_success" + std::string(600, ' '), 1000), true, 1000},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(mail_dir_.file("args"));
    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> arrived{-1};
    HttpTestServer server([&](const HttpTestRequest&) {
      arrived = clock.elapsed();
      return c.answer;
    });
    auto forms = Start(server.Url(""));
    TfrmMain& main = forms->frmMain();
    TfrmSend& send = forms->frmSend();
    FillRequest(main);
    qint64 clicked = -1;
    QTimer canceller;
    QObject::connect(&canceller, &QTimer::timeout, [&] {
      if (!c.cancel || clicked >= 0 || arrived < 0 || !send.btnCancel->isVisible()) return;
      clicked = clock.elapsed();
      QTest::mouseClick(send.btnCancel, Qt::LeftButton);
    });
    canceller.start(10);
    qint64 shown = -1;
    bool crash_log_at_dialog = false;
    test::ModalAnswerer answers(QMessageBox::Ok);
    answers.dialog_answer = QDialog::Accepted;  // Ok: the mail route
    answers.inspect = [&](QWidget*) {
      shown = clock.elapsed();
      crash_log_at_dialog = CrashLogThere();
    };
    const test::PeakRss peak;
    main.btnSendClick();
    EXPECT_LT(peak.Growth(), 64 * test::PeakRss::MiB);

    ASSERT_EQ(answers.Seen().size(), 1u);
    EXPECT_EQ(answers.Seen()[0].title, "Error");
    EXPECT_EQ(answers.Seen()[0].text, "Error sending support request. Click OK to send the report by email.<BR>")
        << "no part of the answer is shown";
    ASSERT_GE(arrived, 0);
    const qint64 from = c.cancel ? clicked : arrived.load();
    ASSERT_GE(from, 0) << "Cancel was offered while the post ran";
    EXPECT_LT(shown - from, c.within_ms);
    EXPECT_TRUE(crash_log_at_dialog) << "a failed post delivers nothing";
    EXPECT_EQ(test::RecordedMailArguments(mail_dir_).size(), 8u) << "the mail route ran";
    EXPECT_FALSE(CrashLogThere()) << "the mail route delivered them";
    EXPECT_FALSE(send.isVisible());
    EXPECT_FALSE(send.btnCancel->isVisible()) << "Cancel is offered only while a post runs";
    EXPECT_TRUE(main.btnSend->isEnabled());
    WriteLog("conv_crash.log", "crashed at 0x0\r\n");
  }
}

TEST_F(MainFormUpload, TheMailRouteHandsTheArchiveToTheMailProgramAndTheToolStaysOpen) {
  HttpTestServer server;
  server.Route("/qelrep_robot.php", HttpTestReply::Text("busy"));
  struct Case {
    const char* what;
    std::vector<std::string> params;
    bool other_product;
    size_t posts;
    std::vector<std::string> dialogs;
  } cases[] = {
      {"Ok in the error dialog", {}, false, 1, {"dialog"}},
      {"sendbyemail on the command line", {"/x", "--sendbyemail"}, true, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t requests = server.RequestCount();
    fs::remove(mail_dir_.file("args"));
    auto forms = Start(server.Url(""), c.params);
    TfrmMain& main = forms->frmMain();
    FillRequest(main);
    std::string product = main.cbProduct->currentText().toStdString();
    if (c.other_product) {
      test::Choose(main.cbProduct, main.cbProduct->count() - 1);
      main.edProduct2->setText(QStringLiteral("Lumo Pro"));
      product = "Other product: \"Lumo Pro\"";
    }
    test::ModalAnswerer answers(QMessageBox::Ok);
    answers.dialog_answer = QDialog::Accepted;
    EXPECT_EQ(SendInEventLoop(main), 7) << "the tool stays open";

    std::vector<std::string> kinds;
    for (const test::TSeenDialog& d : answers.Seen()) kinds.push_back(d.kind);
    EXPECT_EQ(kinds, c.dialogs);
    EXPECT_EQ(server.RequestCount() - requests, c.posts);
    const std::vector<std::string> args = test::RecordedMailArguments(mail_dir_);
    ASSERT_EQ(args.size(), 8u);
    const std::string body = "Product:\t" + product +
                             "\r\nFullname:\tAnn Example\r\nEmail:\tann@example.com\r\n"
                             "Message:\tIt stops at 100% load.\r\n\r\n" +
                             std::string(42, '-') + "\r\nGenerated by Qel Support Tool v" + MailToolVersion();
    const std::vector<std::string> expected = {"--utf8", "--subject", "Support [En]", "--body",
                                               body,     "--attach",  args[6],        "help@support.example"};
    EXPECT_EQ(args, expected);
    const fs::path file = args[6];
    EXPECT_EQ(file.filename(), "report.zip");
    EXPECT_EQ(file.parent_path().parent_path(), mail_root_.path());
    EXPECT_EQ(Mode(file.parent_path().string()), 0700);

    const test::ZipContent outer = test::ReadZipWithLibzip(test::read_file(mail_dir_.file("attached.zip")));
    ASSERT_TRUE(outer.ok) << outer.error;
    ASSERT_EQ(outer.names, std::vector<std::string>{"report.qelrep"});
    EXPECT_TRUE(outer.data.at("report.qelrep") == Bytes(main.ReportArchive().ZipStream()));
    const test::ZipContent inner = test::ReadZipWithLibzip(outer.data.at("report.qelrep"));
    ASSERT_TRUE(inner.ok) << inner.error;
    EXPECT_EQ(inner.data.count("report.ini"), 1u);
    EXPECT_FALSE(CrashLogThere()) << "handed to the mail program, the crash logs count as delivered";
    EXPECT_TRUE(main.isVisible());
  }
}

TEST_F(MainFormUpload, AMailProgramThatCannotStartIsReportedAndDeletesNothing) {
  mail_program_ = mail_dir_.file("no-such-mailer");
  auto forms = Start(test::RefusingServerAddress());
  TfrmMain& main = forms->frmMain();
  FillRequest(main);
  test::ModalAnswerer answers(QMessageBox::Ok);
  answers.dialog_answer = QDialog::Accepted;
  main.btnSendClick();
  ASSERT_EQ(answers.Seen().size(), 2u);
  EXPECT_EQ(answers.Seen()[0].kind, "dialog");
  EXPECT_EQ(answers.Seen()[1].kind, "message");
  EXPECT_NE(answers.Seen()[1].text.find("no-such-mailer"), std::string::npos) << answers.Seen()[1].text;
  EXPECT_TRUE(CrashLogThere());
  EXPECT_TRUE(main.btnSend->isEnabled());
}

TEST_F(MainFormUpload, RawReportModeStillPostsTheRequestBeforeTheProgramEnds) {
  HttpTestServer server;
  server.Route("/qelrep_robot.php", HttpTestReply::Text("busy"));
  test::TempDir out;
  const std::string path = out.file("raw.qelrep");
  auto forms = Start(server.Url(""), {"/raw_report", "report_path=" + path});
  TfrmMain& main = forms->frmMain();
  FillRequest(main);
  test::ModalAnswerer answers(QMessageBox::Ok);
  EXPECT_EQ(SendInEventLoop(main), 0);
  EXPECT_EQ(server.RequestCount(), 1u);
  ASSERT_EQ(answers.Seen().size(), 1u);
  EXPECT_EQ(answers.Seen()[0].title, "Error");
  EXPECT_TRUE(test::ReadZipWithLibzip(test::read_file(path)).ok);
}

}  // namespace
