#pragma once
// The report upload: a support request and its report archive as one
// multipart form, posted to the maker's support server, which answers the
// single word "send_success" when it took the request; and the dialog that
// offers the mail route when it did not.
//
// The body is written byte for byte as the server reads it: the boundary
// "AdeArdipdjoS3Sv7n9m", single LF line breaks, the text parts in a fixed
// order with the archive as the file "report.qelrep" between RAM and
// Message. The server formats the message, so a "%" in it goes doubled.
//
// Settings: the server's base address (QEL_SUPPORT_URL of
// platform/deployment_settings.h: scheme, host and port; the path is always
// "/qelrep_robot.php"). The built-in address is
// https, whose certificate and host name are verified; a plain http address
// in the setting is used as it says. The time the server has for its
// answer once it has the whole request (QEL_SUPPORT_DEADLINE, seconds), on
// top of the fixed read time-out of 10 s of silence (kUploadReadTimeoutMs).
//
// The server's answer is the success word or a short error text: it is read
// into memory up to kUploadMaxReplyBytes only, and a longer one, one that
// trickles past the deadline, or a post the user cancels, fails the post
// like no answer at all.
//
// Thread rules: GUI thread (the post lets its messages run).
#include <cstdint>
#include <string>
#include <string_view>

#include <QDialog>

#include "platform/deployment_settings.h"
#include "platform/http_post.h"
#include "rtl/memory_stream.h"
#include "support_tool/stat_post.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace qel {

inline constexpr char kUploadBoundary[] = "AdeArdipdjoS3Sv7n9m";
inline constexpr char kUploadPath[] = "/qelrep_robot.php";
inline constexpr char kUploadSuccessReply[] = "send_success";
inline constexpr char kUploadUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0)";
inline constexpr char kUploadAccept[] = "text/html, */*";
inline constexpr char kUploadFileField[] = "userfile";
inline constexpr char kReportFileName[] = "report.qelrep";
inline constexpr int kUploadReadTimeoutMs = 10000;
inline constexpr int64_t kUploadMaxReplyBytes = 64 * 1024;
inline constexpr int kUploadMaxDeadlineSeconds = 3600;

// Where and how the upload goes.
struct TUploadSettings {
  std::string server = SettingRowOf(TSetting::SupportUrl).built_in;  // http[s]://host[:port]
  int read_timeout_ms = kUploadReadTimeoutMs;
  // The time for the whole answer once the server has the whole body.
  int answer_deadline_ms = UploadDeadlineSeconds(SettingRowOf(TSetting::SupportDeadline).built_in) * 1000;
  std::string ca_file;  // trusted roots in PEM; empty: the system's

  // The built-in values with the environment's setting over them.
  static TUploadSettings FromEnvironment();
  // A deadline setting's seconds: a whole number from 1 to
  // kUploadMaxDeadlineSeconds; 0 for any other text.
  static int UploadDeadlineSeconds(std::string_view text);
};

// The upload address of a base address "http[s]://host[:port]" (a trailing
// "/" is allowed): the base with the path "/qelrep_robot.php". Raises
// EArgumentException naming the setting when base has a path, query,
// fragment or user name, or is no http or https address.
std::string SupportUploadUrl(const std::string& base);

// The fields of one request as the form sends them.
struct TUploadRequest {
  std::string lang_code;  // "En", "Fr", "De", "Es", "It"
  std::string product;    // the product text of the request
  std::string full_name;
  std::string email;
  std::string rep_ver;          // the tool's own version
  std::string attachment_name;  // the attached file's name; empty when none
  bool has_oem_info = false;
  std::string oem_manufacturer, oem_model;
  std::string os, cpu, ram;
  std::string message;  // as typed; "%" is doubled on the way
};

// "multipart/form-data; boundary="AdeArdipdjoS3Sv7n9m"".
std::string UploadContentType();

// A text part: the separator (without its leading LF while body is empty),
// the part header naming the field in Windows-1252 and the value in UTF-8.
void WriteUploadTextPart(TStream& body, std::string_view name, std::string_view value);
// The separator and header of a file part, up to where its bytes begin.
void WriteUploadFilePartHeader(TStream& body, std::string_view name, std::string_view file_name);
// A file part with the whole of file from its start.
void WriteUploadFilePart(TStream& body, std::string_view name, std::string_view file_name, TStream& file);
// The closing boundary; nothing follows it.
void WriteUploadEnd(TStream& body);
// The whole body of a request at the end of body (empty for a request of
// its own): its fields in order, the archive as "report.qelrep", the end.
void WriteUploadBody(TStream& body, const TUploadRequest& request, TStream& archive);

// The same body as WriteUploadBody writes, read as one stream without a
// copy of the archive: the text before it, the archive from its start, the
// text after it. The archive must stay unchanged while the body is read
// (the body moves its position). Read-only: Write transfers nothing.
class TUploadBody : public TStream {
 public:
  TUploadBody(const TUploadRequest& request, TStream& archive);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return size_; }

  // The body less the archive, and the archive.
  int64_t TextSize() const { return text_size_; }
  int64_t FileSize() const { return archive_size_; }

 private:
  TMemoryStream head_, tail_;
  TStream& archive_;
  int64_t archive_size_ = 0;
  int64_t text_size_ = 0;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

// The reply as text: UTF-8 when it is, else read as Windows-1252.
std::string UploadReplyText(std::string_view reply);
// Only the exact reply counts; "send_success" with a line break does not.
inline bool IsUploadSuccess(std::string_view reply) { return reply == kUploadSuccessReply; }

// Sets the request fields the support server expects.
void ConfigureUploadClient(THttpPost& http, const TUploadSettings& settings);

// Writes the body, records its two sizes in stat and posts it with http
// (whose work events the caller has set) to the upload address of the base
// address server (SupportUploadUrl). Returns the reply text. Any failure of
// a standard exception class on the way (no connection, time-out, a bad
// address) goes to global_log_root as "raised in HTTP post" when there is
// one, and gives an empty reply; other exceptions pass on.
std::string PostReport(THttpPost& http, const std::string& server, const TUploadRequest& request, TStream& archive,
                       TStatPost& stat);

// The modal question after a failed upload: a caption, the tool's own
// message and the server's reply shown as plain text, "Ok" (default, also
// for Escape) in the middle and "Cancel" on the right. 400 × 200 pixels,
// centred on the screen.
class TUploadErrorDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TUploadErrorDialog(QWidget* parent = nullptr);

  // own_text: the tool's own lines, "<BR>" between them; outside_text: what
  // the server said, never read as markup. Text() is the whole message.
  void SetMessage(const std::string& caption, const std::string& own_text, const std::string& outside_text);
  const std::string& Text() const { return text_; }
  const std::string& OutsideText() const { return outside_; }
  // Shows the dialog modally; true when it closed with Ok.
  bool Execute();

  QLabel* lbText = nullptr;
  QPlainTextEdit* memReply = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::string text_, outside_;
};

}  // namespace qel
