/*
 * Checks the configured base address and derives the upload address from it, as a Status for
 * callers that report errors and as an exception for those that need the text.
 */
#include "support_tool/support_address.h"

#include "platform/deployment_settings.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace qel {

Status ParseSupportAddress(std::string_view base, THttpAddress* upload) {
  auto refused = [&] {
    return Status::InvalidArgument(
        Format("The support server address \"%s\" (%s) is not of the form http[s]://host[:port]", std::string(base),
               SettingName(TSetting::SupportUrl)));
  };
  THttpAddress given;
  if (!THttpAddress::Parse(base, &given).ok()) return refused();
  // Only scheme and authority are carried over below, so anything else in base would be lost
  // silently if it were accepted.
  if (given.path != "/" || given.has_query || given.has_fragment || given.has_user) return refused();
  // Host names are case-insensitive; the upload address is written in one spelling.
  const std::string text = given.scheme + "://" + LowerCase(given.authority) + kUploadPath;
  // Parsing the joined text again fills all of upload's fields from the final spelling.
  if (!THttpAddress::Parse(text, upload).ok()) return refused();
  return Status::Ok();
}

std::string SupportUploadUrl(const std::string& base) {
  THttpAddress upload;
  const Status parsed = ParseSupportAddress(base, &upload);
  if (!parsed.ok()) throw EArgumentException(parsed.message());
  return upload.text;
}

}  // namespace qel
