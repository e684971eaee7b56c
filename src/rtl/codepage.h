#pragma once
// The system's "ANSI code page" of the original program: Windows-1252.
// Pure and thread-safe.
#include <string>
#include <string_view>

namespace qel {

// UTF-8 to Windows-1252; characters without a 1252 form become '?'.
std::string Utf8ToAnsi(std::string_view utf8);
// Windows-1252 to UTF-8; the five unassigned bytes map to the C1 controls
// U+0081, U+008D, U+008F, U+0090 and U+009D, and back.
std::string AnsiToUtf8(std::string_view ansi);
// True when every character of the text has a Windows-1252 form.
bool IsAnsiRepresentable(std::string_view utf8);

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace qel
