/*
 * Pads text to a width counted in characters and fills a template whose leading braces declare its
 * argument names. Both functions build their result from the arguments alone and keep no state.
 */
#pragma once
// TEMPORARY stand-ins for helpers that other branches are writing; this file
// goes away once they are on main.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/format.h"
#include "rtl/strings.h"

namespace qel {

inline std::string PadText(const std::string& text, int width, int mode, const std::string& pattern) {
  if (width == 0 || pattern.empty() || static_cast<int>(Utf8Length(text)) >= width) return text;
  const int n = width - static_cast<int>(Utf8Length(text));
  if (mode == 0) return text + std::string(static_cast<size_t>(n), pattern[0]);
  if (mode == 2) return std::string(static_cast<size_t>(n), pattern[0]) + text;
  // Any mode but 0 and 2 centres the text, with the odd place on the right: "abc" at width 8 has n
  // = 5, so 2 go before and 3 after.
  return std::string(static_cast<size_t>(n / 2), pattern[0]) + text +
         std::string(static_cast<size_t>(n - n / 2), pattern[0]);
}

// Names pair with args by position: "{a, b}{b}-{a}" with 1 and 2 gives "2-1". The shorter of the
// two lists ends the replacement, so a name without an argument stays in the body as written.
inline std::string NamedFormat(std::string_view tmpl, const FormatArg* args, size_t count) {
  size_t close = tmpl.find('}');
  if (tmpl.empty() || tmpl[0] != '{' || close == std::string_view::npos) return "fmt: invalid string format";
  std::vector<std::string> names;
  std::string cur;
  for (size_t i = 1; i < close; ++i) {
    if (tmpl[i] == ',') { names.push_back(Trim(cur)); cur.clear(); } else cur += tmpl[i];
  }
  names.push_back(Trim(cur));
  std::string body(tmpl.substr(close + 1));
  for (size_t k = 0; k < names.size() && k < count; ++k) {
    std::string v;
    switch (args[k].kind()) {
      case FormatArg::Kind::String: v = std::string(args[k].text()); break;
      case FormatArg::Kind::Extended: v = FloatToStr(args[k].extended()); break;
      default: v = IntToStr(args[k].integer());
    }
    body = StringReplace(body, "{" + names[k] + "}", v);
  }
  return body;
}

}  // namespace qel
