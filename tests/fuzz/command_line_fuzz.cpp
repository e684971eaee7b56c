// fuzz-link: qel_support_tool
// Command lines of any content (parameters separated by zero bytes): the
// switches, the "name=value" parameters, the reporting and raw-report modes
// read without crashing, and what they give is what the parameters say.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rtl/strings.h"
#include "support_tool/command_line.h"
#include "support_tool/report_archive.h"

namespace {

using namespace qel;

// The abort is what makes the fuzzer record the input as a failure.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

bool Trimmed(const std::string& s) { return Trim(s) == s; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  TCmdLineParams params;
  // An empty input still gives one empty parameter, and a trailing zero byte adds an empty one at
  // the end. At most 64 are taken; the rest of the input is ignored.
  for (size_t at = 0; at <= input.size() && params.size() < 64;) {
    // Without a further zero byte, find returns npos and the minimum turns it into the end of the
    // input; the step past it then ends the loop.
    const size_t end = std::min(input.find('\0', at), input.size());
    params.emplace_back(input.substr(at, end - at));
    at = end + 1;
  }

  for (const std::string& p : params) {
    const std::string value = GetParamValue(p);
    if (!Trimmed(value) || value.size() > p.size()) Fail("a parameter's value is not its trimmed part");
  }
  for (std::string_view name : {"reporting", "raw_report", "sendbyemail", ""}) {
    const bool found = FindCmdLineSwitch(params, name);
    bool expected = false;
    // The expected answer is worked out independently: a dash or slash, then the name in any case.
    // The length test comes first, so p[0] is never read from an empty parameter.
    for (const std::string& p : params)
      expected |= p.size() == name.size() + 1 && (p[0] == '-' || p[0] == '/') && SameText(p.substr(1), name);
    if (found != expected) Fail("a switch found where none is, or missed");
  }
  // The line holds every parameter, in order.
  const std::string raw = RawCommandLine(params);
  // Each search starts after the previous match, so two equal parameters must appear twice, not be
  // found at the same place.
  size_t from = 0;
  for (const std::string& p : params) {
    const size_t at = raw.find(p, from);
    if (at == std::string::npos) Fail("the raw line lost a parameter");
    from = at + p.size();
  }

  const TReportingCmdLine reporting = ParseReportingParams(params);
  // The parser must agree with the switch search already checked above.
  if (reporting.reporting != FindCmdLineSwitch(params, "reporting")) Fail("the reporting switch read wrongly");
  if (!Trimmed(reporting.product) || !Trimmed(reporting.comment)) Fail("an untrimmed reporting value");

  const TRawReportArgs args = ParseRawReportArgs(params);
  if (args.raw_report != FindCmdLineSwitch(params, "raw_report")) Fail("the raw_report switch read wrongly");
  if (!Trimmed(args.report_path) || !Trimmed(args.comment)) Fail("an untrimmed raw-report value");
  return 0;
}
