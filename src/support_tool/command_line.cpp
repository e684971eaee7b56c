/*
 * Looks up switches and values in a parameter list; ParseReportingParams combines both and leaves
 * its texts empty unless the switch is present.
 */
#include "support_tool/command_line.h"

#include "rtl/strings.h"

namespace qel {

bool FindCmdLineSwitch(const TCmdLineParams& params, std::string_view name) {
  for (const std::string& p : params) {
    // The length test comes first, so p[0] exists even when name is empty.
    if (p.size() == name.size() + 1 && (p[0] == '-' || p[0] == '/') && SameText(std::string_view(p).substr(1), name))
      return true;
  }
  return false;
}

std::string GetParamValue(std::string_view param) {
  const size_t eq = param.find('=');
  // Only the first "=" splits: "a=b=c" gives "b=c".
  return Trim(eq == std::string_view::npos ? param : param.substr(eq + 1));
}

std::string RawCommandLine(const TCmdLineParams& params) {
  std::string line;
  for (const std::string& p : params) {
    if (!line.empty()) line += ' ';
    line += p;
  }
  return line;
}

TReportingCmdLine ParseReportingParams(const TCmdLineParams& params) {
  TReportingCmdLine result;
  result.reporting = FindCmdLineSwitch(params, "reporting");
  if (!result.reporting) return result;
  for (const std::string& p : params) {
    // A parameter containing both words counts as the product only.
    if (p.find("product") != std::string::npos)
      result.product = GetParamValue(p);
    else if (p.find("comment") != std::string::npos)
      result.comment = GetParamValue(p);
  }
  return result;
}

}  // namespace qel
