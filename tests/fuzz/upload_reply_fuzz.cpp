// fuzz-link: qel_support_tool
// The support server's reply to an upload, and the deadline setting from the
// environment: the reply becomes valid UTF-8 text for the error dialog, only
// the exact success word counts as success, and a deadline is either in
// range or refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rtl/strings.h"
#include "support_tool/report_upload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(qel::kUploadMaxReplyBytes)) return 0;  // the post reads no more
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const std::string text = qel::UploadReplyText(reply);
  if (!qel::IsValidUtf8(text)) std::abort();
  if (qel::IsUploadSuccess(reply) != (reply == "send_success")) std::abort();
  if (qel::IsUploadSuccess(reply) && text != "send_success") std::abort();

  const int seconds = qel::TUploadSettings::UploadDeadlineSeconds(reply);
  if (seconds < 0 || seconds > qel::kUploadMaxDeadlineSeconds) std::abort();
  return 0;
}
