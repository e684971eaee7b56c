#include "common/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/deployment_settings.h"
#include "rtl/strings.h"

namespace qel {

namespace {
std::mutex& channel_lock() {
  static std::mutex m;
  return m;
}
std::function<void(const std::string&)>& channel_hook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}
bool stderr_enabled() { return SettingValue(TSetting::DebugOutput) == "1"; }

void AppendHexEscape(std::string& out, unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// The line as one line of plain text: names from outside (a file called
// "a\nFile left out..." or one holding a terminal's escape sequence) cannot
// break it into several or drive the terminal that shows it. Control
// characters (C0, DEL and the C1 range) and bytes of no well-formed UTF-8
// sequence are written \n, \r, \t or \xNN; everything else stays as it is.
std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
    } else if (c == '\n' || c == '\r' || c == '\t') {
      out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
      ++i;
    } else if (c >= 0x80) {
      size_t next = i;
      const char32_t cp = Utf8Next(text, next);
      const bool well_formed = cp != 0xFFFD || text.substr(i, 3) == "\xEF\xBF\xBD";
      if (well_formed && !(cp >= 0x80 && cp <= 0x9F)) {
        out.append(text, i, next - i);
      } else {
        // A C1 control or a byte of no UTF-8 sequence: each byte escaped.
        for (size_t k = i; k < next; ++k) AppendHexEscape(out, static_cast<unsigned char>(text[k]));
      }
      i = next;
    } else {
      AppendHexEscape(out, c);
      ++i;
    }
  }
  return out;
}
}  // namespace

void DebugOutput(std::string_view text) {
  try {
    const std::string line = OneLine(text);
    std::lock_guard<std::mutex> lock(channel_lock());
    if (stderr_enabled()) std::fprintf(stderr, "%s\n", line.c_str());
    if (channel_hook()) channel_hook()(line);
  } catch (...) {
    // A diagnostic channel that raises would turn a reported failure into a
    // new one; the line is dropped instead.
  }
}

void SetDebugOutputHook(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(channel_lock());
  channel_hook() = std::move(hook);
}

}  // namespace qel
