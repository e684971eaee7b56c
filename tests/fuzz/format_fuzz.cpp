// fuzz-link: qel_rtl
// The run time's text conversions with hostile input. Every input is used as
// - a Format pattern: either text or EConvertError, never a crash or a read
//   past the arguments; a UTF-8 pattern gives UTF-8 text;
// - a FormatDateTime pattern, and a text/pattern pair for TryParseDateTime;
// - string-list items (one a line): the delimited text reads back to them;
// - the bits of a double: the 18-digit general text reads back to it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "rtl/datetime.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/string_list.h"
#include "rtl/strings.h"

namespace {

using namespace qel;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void FormatPattern(const std::string& fmt) {
  const TFormatSettings& us = TFormatSettings::EnUS();
  try {
    const std::string out = Format(us, fmt, 42, "t\xC3\xA9xt", 3.25, int64_t{-7}, 'c', U'\u20AC', uint64_t{1} << 63,
                                   static_cast<const void*>(&fmt), -1e300, true);
    if (IsValidUtf8(fmt)) Check(IsValidUtf8(out));
  } catch (const EConvertError&) {
  }
}

void DateTimePatterns(const std::string& input) {
  const TFormatSettings& us = TFormatSettings::EnUS();
  const std::string text = FormatDateTime(input, EncodeDateTime(2024, 2, 29, 23, 59, 58, 999), us);
  if (IsValidUtf8(input)) Check(IsValidUtf8(text));
  const size_t bar = input.find('|');
  TDateTime out = 7;
  if (bar == std::string::npos) {
    if (!TryParseDateTime(text, input, out, us)) Check(out == 7);
  } else if (!TryParseDateTime(input.substr(0, bar), input.substr(bar + 1), out, us)) {
    Check(out == 7);
  }
}

void DelimitedRoundTrip(const std::string& input) {
  TStringList items;
  size_t start = 0;
  for (size_t nl; (nl = input.find('\n', start)) != std::string::npos; start = nl + 1)
    items.Add(input.substr(start, nl - start));
  items.Add(input.substr(start));
  for (char delimiter : {',', ';', ' '}) {
    items.Delimiter = delimiter;
    for (bool strict : {false, true}) {
      TStringList back;
      back.Delimiter = delimiter;
      back.StrictDelimiter = strict;
      back.SetDelimitedText(items.DelimitedText());
      Check(back.Count() == items.Count());
      for (int i = 0; i < items.Count(); ++i) Check(back[i] == items[i]);
    }
  }
}

void FloatRoundTrip(const uint8_t* data, size_t size) {
  if (size < sizeof(double)) return;
  double v;
  std::memcpy(&v, data, sizeof v);
  const TFormatSettings& us = TFormatSettings::EnUS();
  const std::string text = FloatToStrF(v, TFloatFormat::ffGeneral, 18, 0, us);
  if (!std::isfinite(v)) return;
  double back = 0;
  Check(TryStrToFloat(text, back, us));
  Check(back == v);
  (void)FloatToStrF(v, TFloatFormat::ffNumber, 18, static_cast<int>(data[0] % 20), us);
  (void)FloatToStrF(v, TFloatFormat::ffExponent, data[1] % 20, data[2] % 6, us);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  FormatPattern(input);
  DateTimePatterns(input);
  DelimitedRoundTrip(input);
  FloatRoundTrip(data, size);
  return 0;
}
