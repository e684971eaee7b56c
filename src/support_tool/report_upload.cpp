/*
 * Prepares the HTTP client for the support server, posts the report and returns the server's
 * answer as text. The client should pass through ConfigureUploadClient before PostReport, which
 * sets none of its limits itself. A standard exception during the post is logged and becomes an
 * empty reply, so a caller that tests for the success word needs no second path for failures.
 */
#include "support_tool/report_upload.h"

#include <cstdlib>

#include "common/debug_output.h"
#include "common/guarded.h"
#include "log/log_interfaces.h"
#include "rtl/codepage.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace qel {

int TUploadSettings::UploadDeadlineSeconds(std::string_view text) {
  int32_t seconds = 0;
  // Four characters at most, counted after trimming: "0060" gives 60, "00060" gives 0 for its
  // length, and "4000" gives 0 because it exceeds the limit of 3600.
  const std::string trimmed = Trim(text);
  // Digits only: no sign, no hexadecimal "$" or "0x" form of the number reader.
  if (trimmed.empty() || trimmed.size() > 4 || trimmed.find_first_not_of("0123456789") != std::string::npos ||
      !TryStrToInt(trimmed, seconds))
    return 0;
  return seconds >= 1 && seconds <= kUploadMaxDeadlineSeconds ? seconds : 0;
}

TUploadSettings TUploadSettings::FromEnvironment() {
  TUploadSettings s;
  if (SettingIsSet(TSetting::SupportUrl)) s.server = Trim(SettingValue(TSetting::SupportUrl));
  if (SettingIsSet(TSetting::SupportDeadline)) {
    // A value that is no deadline leaves the built-in one: the answer is never unbounded.
    const int seconds = UploadDeadlineSeconds(SettingValue(TSetting::SupportDeadline));
    if (seconds > 0) {
      // The largest value, 3600 seconds, makes 3,600,000 milliseconds, well within an int.
      s.answer_deadline_ms = seconds * 1000;
    } else {
      DebugOutputFmt("%s: \"%s\" is not a number of seconds from 1 to %d; %d seconds apply",
                     SettingName(TSetting::SupportDeadline), SettingValue(TSetting::SupportDeadline),
                     kUploadMaxDeadlineSeconds, s.answer_deadline_ms / 1000);
    }
  }
  return s;
}

std::string UploadReplyText(std::string_view reply) {
  return IsValidUtf8(reply) ? std::string(reply) : AnsiToUtf8(reply);
}

void ConfigureUploadClient(THttpPost& http, const TUploadSettings& settings) {
  http.ContentType = UploadContentType();
  http.UserAgent = kUploadUserAgent;
  http.Accept = kUploadAccept;
  // The two times and the reply size together bound how long the post waits for an answer and how
  // much of it is kept.
  http.ReadTimeoutMs = settings.read_timeout_ms;
  http.AnswerDeadlineMs = settings.answer_deadline_ms;
  http.MaxReplyBytes = kUploadMaxReplyBytes;
  http.VerifyPeer = true;
  http.CaFile = settings.ca_file;
}

std::string PostReport(THttpPost& http, const std::string& server, const TUploadRequest& request, TStream& archive,
                       TStatPost& stat) {
  TMemoryStream reply;
  try {
    TUploadBody body(request, archive);
    // The sizes are recorded before the post, so stat holds them even when the post fails.
    stat.PostTextSize = body.TextSize();
    stat.PostFileSize = body.FileSize();
    http.Post(SupportUploadUrl(server), body, reply);
  } catch (const std::exception& e) {
    // The log root is loaded once, so the test and the call below use the same object.
    if (auto root = global_log_root.load()) {
      root->add_exception_context("raised in HTTP post", e);
    } else {
      ReportRaisedIn("HTTP post", &e);
    }
    // Whatever came before the failure is no answer.
    return {};
  }
  // The length is taken from the stream, so a zero byte inside the answer does not cut it short.
  return UploadReplyText(
      std::string_view(reinterpret_cast<const char*>(reply.Memory()), static_cast<size_t>(reply.Size())));
}

}  // namespace qel
