#pragma once
// The report upload: a support request and its report archive as one
// multipart form (report_upload_body.h), posted to the maker's support
// server, which answers the single word "send_success" when it took the
// request. When it did not, the main window offers the mail route
// (upload_error_dialog.h).
//
// Settings: the server's base address (QEL_SUPPORT_URL of
// platform/deployment_settings.h: scheme, host and port; the path is always
// "/qelrep_robot.php"; read by support_address.h). The built-in address is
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

#include "components/http_post.h"
#include "platform/deployment_settings.h"
#include "rtl/memory_stream.h"
#include "support_tool/report_upload_body.h"
#include "support_tool/stat_post.h"
#include "support_tool/support_address.h"

namespace qel {

inline constexpr char kUploadSuccessReply[] = "send_success";
inline constexpr char kUploadUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0)";
inline constexpr char kUploadAccept[] = "text/html, */*";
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

}  // namespace qel
