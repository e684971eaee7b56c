#pragma once
// The text encodings of log files and crash lists. Reading detects a
// byte-order mark (UTF-8, UTF-16 little or big endian) and reads a file
// without one as Windows-1252; writing uses Windows-1252 when every
// character has a form there and UTF-8 with a mark otherwise, so that no
// character of a text is lost. Pure functions, thread-safe.
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The file's bytes as UTF-8 text (malformed UTF-16 or UTF-8 sequences
// become U+FFFD).
std::string decode_log_bytes(std::string_view bytes);

// The text's lines, split at CR LF, LF and CR; a line break at the end
// ends the last line (no empty line after it).
std::vector<std::string> split_log_lines(std::string_view text);

// True when every byte is below 0x80 (the text is the same in every encoding).
bool log_text_is_ascii(std::string_view text);

// The bytes to write for UTF-8 text: Windows-1252 when it can hold the
// text, else the UTF-8 mark followed by the text.
std::string encode_log_text(std::string_view utf8);

}  // namespace qel
