#pragma once
// Reading the tool's command line: switches ("-name" or "/name", compared
// ignoring case) and "name=value" parameters. The parameters are those after
// the program name. Pure functions.
#include <string>
#include <string_view>
#include <vector>

namespace qel {

using TCmdLineParams = std::vector<std::string>;

// True when one parameter is "-" or "/" followed by name, ignoring case.
bool FindCmdLineSwitch(const TCmdLineParams& params, std::string_view name);

// The text after the parameter's first "=", trimmed; the whole parameter
// trimmed when it has no "=".
std::string GetParamValue(std::string_view param);

// The parameters joined by blanks, which is what a test for a word "anywhere
// in the command line" looks at here.
std::string RawCommandLine(const TCmdLineParams& params);

// What the switch "reporting" brings along.
struct TReportingCmdLine {
  bool reporting = false;
  std::string product;  // empty when no parameter named one
  std::string comment;
};

// Scans the parameters in order when the switch "reporting" is present: one
// containing "product" (case-sensitive) gives the product name, otherwise
// one containing "comment" gives the comment; a later one replaces an
// earlier one.
TReportingCmdLine ParseReportingParams(const TCmdLineParams& params);

}  // namespace qel
