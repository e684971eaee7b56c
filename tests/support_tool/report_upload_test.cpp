/*
 * Checks the support upload from the bytes of its multipart body to the dialog shown on an error.
 * Part and FilePart spell out the expected body, which is compared with the body written into
 * memory and with the seekable stream made for the post; Python then parses the written bytes on
 * its own. Further tests cover the settings and address rules, real posts to a local HTTP server,
 * and the dialog's result for several ways of closing it. FullRequest and ArchiveBytes feed both
 * the body tests and the posts.
 */
#include "support_tool/report_upload.h"
#include "platform/deployment_settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <mutex>

#include "log/log_root.h"
#include "support/http_test_server.h"
#include "support/test_data.h"
#include "support/test_env.h"
#include "support_tool/upload_error_dialog.h"

namespace qel {
namespace {

using test::HttpTestReply;
using test::HttpTestRequest;
using test::HttpTestServer;
using test::TempDir;

using test::Bytes;
using test::Fill;

// Stands for a report archive: every byte value, line breaks and things
// that look like a boundary included.
std::string ArchiveBytes() {
  // This literal holds no zero byte, so making a string from it loses nothing; the zeros come from
  // the loop. The whole archive is 4 + 3 * 256 + 19 = 791 bytes.
  std::string a = "PK\x03\x04";
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) a += static_cast<char>(b);
  // The first line starts like the real delimiter but stops before the full boundary. A reader
  // that matched only the beginning would cut the archive here.
  a += "\n--AdeArdipdj\r\n--\n\n";
  return a;
}

// Percent signs stand in the product, the name and the message, but the expected bodies double
// only those of the message: "100%" becomes "100%%" there and stays "100%" elsewhere.
TUploadRequest FullRequest() {
  TUploadRequest r;
  r.lang_code = "De";
  r.product = "Qel Lumo Player | (1.0 - up to date) 100%";
  r.full_name = "J\xC3\xBCrgen 50%";
  r.email = "j@example.com";
  r.rep_ver = "3.1.0.7";
  r.attachment_name = "screen shot.png";
  r.has_oem_info = true;
  r.oem_manufacturer = "ACME";
  r.oem_model = "Box 1";
  r.os = "Debian GNU/Linux 12 (bookworm)";
  r.cpu = "Test CPU @ 3.00GHz";
  r.ram = "15.54 GB";
  r.message = "It fails 100% of the time\r\n%d %s";
  return r;
}

// Builds one text field as the body should hold it. Lines end in a bare LF, and the LF in front
// belongs to the delimiter rather than to the value before it, which is why the first part goes
// without one.
std::string Part(const std::string& name, const std::string& value, bool first = false) {
  return std::string(first ? "" : "\n") + "--AdeArdipdjoS3Sv7n9m\nContent-Disposition: form-data; name=\"" + name +
         "\"; charset=\"UTF-8\"\n\n" + value;
}

// Unlike a text field, this part has a file name and a content type but no charset. It never comes
// first, so its leading line feed is fixed.
std::string FilePart(const std::string& archive) {
  return "\n--AdeArdipdjoS3Sv7n9m\nContent-Disposition: form-data; name=\"userfile\"; filename=\"report.qelrep\"\n"
         "Content-Type: application/octet-stream\n\n" +
         archive;
}

TEST(ReportUpload, WritesTheBodyByteForByte) {
  const std::string archive = ArchiveBytes();
  TUploadRequest bare = FullRequest();
  bare.attachment_name.clear();
  // With the flag off, neither the manufacturer set below nor the model left over from FullRequest
  // may reach the body.
  bare.has_oem_info = false;
  bare.oem_manufacturer = "ignored without OEM information";
  // An empty message still gets its part, with nothing after the blank line, whereas an empty
  // attachment name drops the whole part.
  bare.message = "";
  struct Case {
    const char* what;
    TUploadRequest request;
    std::string expected;
  } cases[] = {
      {"full", FullRequest(),
       Part("Subject", "Support [De]", true) + Part("Lang", "De") +
           Part("Product", "Qel Lumo Player | (1.0 - up to date) 100%") + Part("Name", "J\xC3\xBCrgen 50%") +
           Part("Email", "j@example.com") + Part("RepVer", "3.1.0.7") + Part("*** Attached file", "screen shot.png") +
           Part("Manufact", "ACME") + Part("Model", "Box 1") + Part("OS", "Debian GNU/Linux 12 (bookworm)") +
           Part("CPU", "Test CPU @ 3.00GHz") + Part("RAM", "15.54 GB") + FilePart(archive) +
           Part("Message", "It fails 100%% of the time\r\n%%d %%s") + "\n--AdeArdipdjoS3Sv7n9m--"},
      {"no attachment, no OEM information, empty message", bare,
       Part("Subject", "Support [De]", true) + Part("Lang", "De") +
           Part("Product", "Qel Lumo Player | (1.0 - up to date) 100%") + Part("Name", "J\xC3\xBCrgen 50%") +
           Part("Email", "j@example.com") + Part("RepVer", "3.1.0.7") + Part("OS", "Debian GNU/Linux 12 (bookworm)") +
           Part("CPU", "Test CPU @ 3.00GHz") + Part("RAM", "15.54 GB") + FilePart(archive) + Part("Message", "") +
           "\n--AdeArdipdjoS3Sv7n9m--"},
  };
  for (const Case& c : cases) {
    TMemoryStream body, zip;
    Fill(zip, archive);  // the archive goes whole, wherever its position stands
    WriteUploadBody(body, c.request, zip);
    const std::string got = Bytes(body);
    EXPECT_TRUE(got == c.expected) << c.what << "\n--- got:\n" << got << "\n--- expected:\n" << c.expected;

    // The stream the post reads gives the same bytes, in any steps and
    // after a rewind, without a copy of the archive.
    zip.SetPosition(5);
    // Made while the archive stands at position 5: the sizes and bytes must still be those of the
    // whole archive.
    TUploadBody posted(c.request, zip);
    EXPECT_EQ(posted.Size(), static_cast<int64_t>(c.expected.size()));
    EXPECT_EQ(posted.FileSize(), static_cast<int64_t>(archive.size()));
    EXPECT_EQ(posted.TextSize(), posted.Size() - posted.FileSize());
    // Steps of 1 and 7 put read edges all over the body, while the two large ones ask for more
    // than it holds. The loop appends just the count that Read returns, so short reads are fine
    // and a result of 0 ends it.
    for (int32_t step : {1, 7, 4096, 1 << 20}) {
      std::string read;
      posted.SetPosition(0);
      std::string buf(static_cast<size_t>(step), '\0');
      for (int32_t n; (n = posted.Read(buf.data(), step)) > 0;) read.append(buf.data(), static_cast<size_t>(n));
      EXPECT_TRUE(read == c.expected) << c.what << ", steps of " << step;
    }
    std::string middle(300, '\0');
    // This range crosses from the archive into the text behind it. In the full case 147 bytes
    // follow the archive, so the 300 bytes are its last 253 and 47 of the message part; in the
    // bare case they are 288 and 12. One Read has to deliver both pieces.
    EXPECT_EQ(posted.Seek(-400, TSeekOrigin::soEnd), posted.Size() - 400);
    EXPECT_EQ(posted.Read(middle.data(), 300), 300);
    EXPECT_TRUE(middle == c.expected.substr(c.expected.size() - 400, 300)) << c.what;
    // A seek to before the start is refused with -1, and a write takes no bytes, as the body can
    // only be read.
    EXPECT_EQ(posted.Seek(-1, TSeekOrigin::soBeginning), -1);
    EXPECT_EQ(posted.Write("x", 1), 0);
  }
  EXPECT_EQ(UploadContentType(), "multipart/form-data; boundary=\"AdeArdipdjoS3Sv7n9m\"");
}

// Python's own multipart reader, which knows nothing of this code.
constexpr char kParser[] = R"PY(
import base64, email.parser, email.policy, json, sys
data = open(sys.argv[2], 'rb').read()
msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
    b'Content-Type: ' + sys.argv[1].encode() + b'\r\n\r\n' + data)
if not msg.is_multipart() or msg.defects:
    sys.exit('not a sound multipart body: %r' % msg.defects)
parts = []
for p in msg.iter_parts():
    if p.defects:
        sys.exit('part defects: %r' % p.defects)
    parts.append({'name': p.get_param('name', header='content-disposition'),
                  'filename': p.get_filename() or '',
                  'type': p.get_content_type(),
                  'data': base64.b64encode(p.get_payload(decode=True)).decode()})
print(json.dumps(parts))
)PY";

TEST(ReportUpload, AnIndependentMultipartReaderGetsEveryFieldAndTheArchiveIntact) {
  TempDir dir;
  const std::string archive = ArchiveBytes();
  TMemoryStream body, zip;
  Fill(zip, archive);
  WriteUploadBody(body, FullRequest(), zip);
  const std::string script = dir.write("parse.py", kParser);
  const std::string body_file = dir.write("body", Bytes(body));

  QProcess python;
  // The body travels in a file because a program argument cannot carry zero bytes. The parsed
  // values come back in base64, since a JSON string cannot hold arbitrary bytes.
  python.start("python3", {QString::fromStdString(script), QString::fromStdString(UploadContentType()),
                           QString::fromStdString(body_file)});
  // False as well when python3 cannot be started, so the test needs it on the path.
  ASSERT_TRUE(python.waitForFinished(20000));
  // The script ends with a text on stderr and a code other than zero when the parser reports a
  // defect, and that text is shown here.
  ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
  const QJsonArray parts = QJsonDocument::fromJson(python.readAllStandardOutput()).array();

  // The order counts, as the parts are compared by index. The message still has its doubled
  // percent signs after parsing, so they belong to the value sent and are no escape of the
  // multipart format.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Subject", "Support [De]"},
      {"Lang", "De"},
      {"Product", "Qel Lumo Player | (1.0 - up to date) 100%"},
      {"Name", "J\xC3\xBCrgen 50%"},
      {"Email", "j@example.com"},
      {"RepVer", "3.1.0.7"},
      {"*** Attached file", "screen shot.png"},
      {"Manufact", "ACME"},
      {"Model", "Box 1"},
      {"OS", "Debian GNU/Linux 12 (bookworm)"},
      {"CPU", "Test CPU @ 3.00GHz"},
      {"RAM", "15.54 GB"},
      {"userfile", archive},
      {"Message", "It fails 100%% of the time\r\n%%d %%s"},
  };
  ASSERT_EQ(parts.size(), static_cast<qsizetype>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    const QJsonObject p = parts[static_cast<qsizetype>(i)].toObject();
    EXPECT_EQ(p["name"].toString().toStdString(), expected[i].first);
    const QByteArray data = QByteArray::fromBase64(p["data"].toString().toLatin1());
    EXPECT_TRUE(data.toStdString() == expected[i].second) << expected[i].first;
    // Only the archive names a file and a type; a part without a Content-Type is text/plain by the
    // MIME default.
    const bool file = expected[i].first == "userfile";
    EXPECT_EQ(p["filename"].toString().toStdString(), file ? "report.qelrep" : "");
    EXPECT_EQ(p["type"].toString().toStdString(), file ? "application/octet-stream" : "text/plain");
  }
}

TEST(ReportUpload, SettingsAndTheUploadAddress) {
  TUploadSettings defaults;
  EXPECT_EQ(defaults.server, "https://support.qel-software.example");
  EXPECT_EQ(defaults.read_timeout_ms, 10000);
  THttpPost http;
  ConfigureUploadClient(http, defaults);
  EXPECT_EQ(http.ReadTimeoutMs, 10000);
  EXPECT_TRUE(http.VerifyPeer);
  EXPECT_EQ(http.UserAgent, "Mozilla/4.0 (compatible; MSIE 6.0)");
  EXPECT_EQ(http.Accept, "text/html, */*");
  EXPECT_EQ(http.ContentType, "multipart/form-data; boundary=\"AdeArdipdjoS3Sv7n9m\"");
  EXPECT_EQ(http.AnswerDeadlineMs, 30000);
  EXPECT_EQ(http.MaxReplyBytes, 64 * 1024);

  // The answer's deadline: whole seconds from 1 to 3600; anything else keeps
  // the built-in 30 s, so the answer is never waited for without end.
  const char* deadline = SettingName(TSetting::SupportDeadline);
  // Blanks around the number are accepted, but a sign, a "$", a fraction or a word is not. The
  // last number does not fit 32 bits and must not wrap round into the valid range.
  const std::pair<const char*, int> deadlines[] = {
      {"5", 5000},   {" 120 ", 120000}, {"3600", 3600000}, {"0", 30000},    {"3601", 30000}, {"-5", 30000},
      {"+5", 30000}, {"$10", 30000},    {"1.5", 30000},    {"ten", 30000}, {"99999999999", 30000},
  };
  for (const auto& [text, ms] : deadlines) {
    ::setenv(deadline, text, 1);
    EXPECT_EQ(TUploadSettings::FromEnvironment().answer_deadline_ms, ms) << text;
  }
  ::unsetenv(deadline);
  EXPECT_EQ(TUploadSettings::FromEnvironment().answer_deadline_ms, 30000);

  ::unsetenv(SettingName(TSetting::SupportUrl));
  EXPECT_EQ(TUploadSettings::FromEnvironment().server, defaults.server);
  ::setenv(SettingName(TSetting::SupportUrl), " http://127.0.0.1:8080 ", 1);
  EXPECT_EQ(TUploadSettings::FromEnvironment().server, "http://127.0.0.1:8080");
  ::unsetenv(SettingName(TSetting::SupportUrl));

  // One slash joins the address and the script name, whether or not the address ends in one.
  // Scheme and host come out in lower case, and an IPv6 host keeps its brackets and port.
  EXPECT_EQ(SupportUploadUrl(defaults.server), "https://support.qel-software.example/qelrep_robot.php");
  EXPECT_EQ(SupportUploadUrl("http://127.0.0.1:8080/"), "http://127.0.0.1:8080/qelrep_robot.php");
  EXPECT_EQ(SupportUploadUrl("HTTP://Support.Example:81"), "http://support.example:81/qelrep_robot.php");
  EXPECT_EQ(SupportUploadUrl("http://[::1]:81"), "http://[::1]:81/qelrep_robot.php");
  // Only a plain http or https server address passes. In turn these have no text, no scheme,
  // another scheme, a path, a query, a user with password, no host, and a fragment.
  for (const char* bad :
       {"", "support.example", "ftp://support.example", "http://support.example/robot.php",
        "http://support.example?x=1", "http://user:pw@support.example", "http://", "https://support.example/#top"}) {
    EXPECT_THROW(SupportUploadUrl(bad), EArgumentException) << bad;
  }
}

// A log root for the test, as the main window's log configuration makes one.
class ScopedLogRoot {
 public:
  ScopedLogRoot() : root(TLogRoot::Create()) { global_log_root.store(root); }
  ~ScopedLogRoot() {
    // The global pointer goes first, so that no one can newly pick up the root through it while it
    // is being cleared.
    global_log_root.store(nullptr);
    root->clear_all();
    root->clear_contexts();
  }
  // Joins the entries, one to a line, so that a test can search them all at once.
  std::string Texts() const {
    std::string all;
    for (int i = 0; i < root->entry_count(); ++i) all += root->get_entry(i)->text() + "\n";
    return all;
  }
  std::shared_ptr<TLogRoot> root;
};

TEST(ReportUpload, PostsToTheRobotAndTakesTheReplyAsItIs) {
  // A server is made and destroyed in the next line just for its port number, which serves at the
  // end as an address without a server.
  int closed_port = 0;
  { closed_port = HttpTestServer().Port(); }
  // Guards answer, which the handler copies while the loop below replaces it from case to case.
  std::mutex lock;
  HttpTestReply answer;
  HttpTestServer server([&](const HttpTestRequest& r) {
    std::lock_guard<std::mutex> hold(lock);
    return r.target == "/qelrep_robot.php" ? answer : HttpTestReply::Full(404, "Not Found");
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  // Success means exactly "send_success"; one added line feed already makes it false. The Latin-1
  // byte FC comes back as UTF-8 C3 BC, the text of a 503 page is a reply like any other, and only
  // the silent server leaves the reply empty. The Latin-1 literals are split because the "be"
  // after the escape would be read as more hex digits.
  struct Case {
    const char* what;
    HttpTestReply answer;
    std::string reply;
    bool success;
  } cases[] = {
      {"success", HttpTestReply::Text("send_success"), "send_success", true},
      {"success and a line break", HttpTestReply::Text("send_success\n"), "send_success\n", false},
      {"another text", HttpTestReply::Text("Rejected: quota exceeded"), "Rejected: quota exceeded", false},
      {"Latin-1 text",
       HttpTestReply::Text("Fehler: \xFC"
                           "berlastet"),
       "Fehler: \xC3\xBC"
       "berlastet",
       false},
      {"error page", HttpTestReply::Full(503, "Service Unavailable", {"Content-Type: text/html"}, "<h1>Down</h1>"),
       "<h1>Down</h1>", false},
      {"no answer", HttpTestReply::Hang(), "", false},
  };
  const std::string archive = ArchiveBytes();
  TMemoryStream expected_body, zip;
  Fill(zip, archive);
  // The body written in one piece gives the bytes and the length that each request is held
  // against.
  WriteUploadBody(expected_body, FullRequest(), zip);
  size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // Released at the end of this block, before the post: the handler needs the same lock to
      // answer, so holding it any longer would stall the request.
      std::lock_guard<std::mutex> hold(lock);
      answer = c.answer;
    }
    // A new root for each case keeps an earlier failure's entry from being found in a later one.
    ScopedLogRoot log;
    TUploadSettings settings;
    // Shortens the wait for the server that never answers; the default is 10 seconds.
    settings.read_timeout_ms = 500;
    THttpPost http;
    ConfigureUploadClient(http, settings);
    TStatPost stat;
    const std::string reply = PostReport(http, base + "/", FullRequest(), zip, stat);
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(IsUploadSuccess(reply), c.success);
    // PostReport tells of a failed post by an empty reply and a log entry, not by an exception.
    // The 503 case has a text, so nothing may be logged for it.
    const bool failed = c.reply.empty();
    EXPECT_EQ(log.Texts().find("raised in HTTP post") != std::string::npos, failed) << log.Texts();
    if (failed) {
      EXPECT_NE(log.Texts().find("EHttpPostError"), std::string::npos) << log.Texts();
    }
    // Checked for the unanswered post too: the sizes describe what was to be sent, whatever came
    // back.
    EXPECT_EQ(stat.PostFileSize, static_cast<int64_t>(archive.size()));
    EXPECT_EQ(stat.PostTextSize, expected_body.Size() - static_cast<int64_t>(archive.size()));

    // The server works beside this thread, so its record of the request is waited for. The index
    // then moves on by one for each case; a post sent twice would show up in the final count.
    ASSERT_TRUE(server.WaitFor([&] { return server.RequestCount() > requests; }));
    const HttpTestRequest r = server.Requests()[requests++];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/qelrep_robot.php");
    EXPECT_TRUE(r.body == Bytes(expected_body));
    EXPECT_EQ(r.Header("Content-Type"), "multipart/form-data; boundary=\"AdeArdipdjoS3Sv7n9m\"");
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(expected_body.Size()));
    EXPECT_EQ(r.Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0)");
    EXPECT_EQ(r.Header("Accept"), "text/html, */*");
  }

  // No server, or an address that is none: failures of the post like any other.
  for (const std::string& bad : {"http://127.0.0.1:" + std::to_string(closed_port), base + "/robot"}) {
    SCOPED_TRACE(bad);
    ScopedLogRoot log;
    THttpPost http;
    TStatPost stat;
    // The second address has a path, which makes it no valid server address. That failure must
    // also end as an empty reply with a log entry and not reach the caller as an exception.
    EXPECT_EQ(PostReport(http, bad, FullRequest(), zip, stat), "");
    EXPECT_NE(log.Texts().find("raised in HTTP post"), std::string::npos);
  }
  // Neither bad address reached the running server, and no case above posted more than once.
  EXPECT_EQ(server.RequestCount(), requests);
}

TEST(ReportUpload, TheErrorDialogShowsTheReplyAsPlainTextAndTellsWhichButtonClosedIt) {
  TUploadErrorDialog dialog;
  dialog.SetMessage("Error", "Error sending support request. Click OK to send the report by email.",
                    "<b>bold</b><BR>&amp;");
  // Text() joins the message and the untouched reply with "<BR>", while the reply box shows the
  // reply alone with its tags and "&amp;" as they are.
  EXPECT_EQ(dialog.Text(),
            "Error sending support request. Click OK to send the report by email.<BR><b>bold</b><BR>&amp;");
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Error");
  EXPECT_EQ(dialog.memReply->toPlainText().toStdString(), "<b>bold</b><BR>&amp;");
  EXPECT_EQ(dialog.lbText->textFormat(), Qt::PlainText);
  EXPECT_EQ(dialog.size(), QSize(400, 200));
  EXPECT_TRUE(dialog.btnOk->isDefault());

  // Escape gives the same result as Ok, whereas closing the window counts as Cancel.
  struct Case {
    const char* what;
    std::function<void()> answer;
    bool ok;
  } cases[] = {
      {"Ok", [&] { dialog.btnOk->click(); }, true},
      {"Cancel", [&] { dialog.btnCancel->click(); }, false},
      {"Escape",
       [&] {
         QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(&dialog, &esc);
       },
       true},
      {"closed", [&] { dialog.close(); }, false},
  };
  for (const Case& c : cases) {
    // Execute blocks until the dialog is closed, so the answer is scheduled first and fires inside
    // its event loop. The other order would wait without end.
    QTimer::singleShot(50, c.answer);
    // One dialog serves all the cases, so a result left from the run before must not show through.
    EXPECT_EQ(dialog.Execute(), c.ok) << c.what;
  }
  // The label turns "<br>" into a line feed in lower case too, and an empty reply hides its box.
  dialog.SetMessage("Error", "a<br>b", "");
  EXPECT_EQ(dialog.lbText->text().toStdString(), "a\nb");
  // The dialog is closed by now, so isVisible would be false in any case; isHidden tells that the
  // box itself was hidden.
  EXPECT_TRUE(dialog.memReply->isHidden());
}

}  // namespace
}  // namespace qel
