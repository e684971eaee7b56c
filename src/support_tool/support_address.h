#pragma once
// The support server's address: the setting QEL_SUPPORT_URL
// (platform/deployment_settings.h) is a base address "http[s]://host[:port]"
// (a trailing "/" is allowed), and the upload goes to its path
// "/qelrep_robot.php". It is read by THttpAddress, the reader the HTTP
// transport uses for every request, so the check at start-up and the post
// see the same host, port and scheme in the same text.
//
// Thread rules: free functions without state; any thread.
#include <string>
#include <string_view>

#include "components/http_address.h"
#include "rtl/status.h"

namespace qel {

inline constexpr char kUploadPath[] = "/qelrep_robot.php";

// The upload address of the base address base. InvalidArgument, naming the
// setting, when base is no http or https address or has a path, query,
// fragment or user name. The host is written in lower case. base is taken
// as it is: the setting is trimmed where it is read.
Status ParseSupportAddress(std::string_view base, THttpAddress* upload);

// The text of that upload address. Raises EArgumentException with the
// message of ParseSupportAddress's error.
std::string SupportUploadUrl(const std::string& base);

}  // namespace qel
