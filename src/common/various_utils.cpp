/*
 * Free helpers that keep no state between calls: a text cursor, a folder count or a found path
 * travels in a reference parameter that the caller owns. FormatTemplate cuts its header off with
 * ExtractBetween and then scans the rest once. The tree searches read one folder at a time through
 * ReadFolder, which sorts and classifies the entries, test the names with MatchesMask, and recurse
 * with the joined path. Texts are searched as UTF-8 bytes and decoded to code points only where
 * single characters count, in the masks and the e-mail check.
 */
#include "common/various_utils.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "rtl/byte_order.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace qel {

namespace fs = std::filesystem;

// ---- paths and names ----------------------------------------------------------

namespace {
bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }
}  // namespace

std::string FileExtension(std::string_view file_name, bool without_dot) {
  if (file_name.empty() || HasNul(file_name)) return {};
  // The last dot counts only after the last '/': in "a.b/c" the dot at 1 lies before start 4, so
  // the result is empty. A name such as ".rc" is all extension, and "name." gives "." or, without
  // the dot, an empty text.
  const size_t slash = file_name.rfind(kPathDelim);
  const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot < start) return {};
  return std::string(file_name.substr(without_dot ? dot + 1 : dot));
}

std::string FileFolder(std::string_view path, bool with_delimiter) {
  if (Trim(path).empty() || HasNul(path)) throw EArgumentException("Invalid characters in file name");
  const size_t slash = path.rfind(kPathDelim);
  std::string folder;
  // A slash at 0 needs its own case, since the text before it is empty and the root would be lost:
  // "/a" gives "/", while "/a/b" gives "/a".
  if (slash == 0)
    folder = "/";
  else if (slash != std::string_view::npos)
    folder = std::string(path.substr(0, slash));
  // An empty folder stays empty here; adding the delimiter would turn a bare file name into an
  // entry of the root.
  if (with_delimiter && !folder.empty() && folder.back() != kPathDelim) folder += kPathDelim;
  return folder;
}

// Slashes are not looked at, unlike in FileExtension: "dir.d/file" becomes "dir".
std::string RemoveExtension(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return std::string(file_name);
  return std::string(file_name.substr(0, dot));
}

std::string CleanFileName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  // strchr also finds the terminating NUL of its set, so the extra test is what keeps a NUL in the
  // name. The removed characters are all ASCII, so going byte by byte cannot split a UTF-8
  // sequence.
  for (char c : name)
    if (!std::strchr("\\/:*?\"<>|", c) || c == '\0') out += c;
  return out;
}

// ---- template texts -------------------------------------------------------------

std::string ExtractBetween(std::string_view text, size_t& cursor, char32_t open_char, char32_t close_char) {
  if (cursor >= text.size()) {
    cursor = std::max(cursor, text.size());
    return {};
  }
  // Both delimiters are encoded first, so that a non-ASCII one is found as a whole and the cursor
  // moves by its full byte length. For "{a,b}x" from 0 the result is "a,b" and the cursor ends at
  // 5.
  std::string open, close;
  Utf8Append(open, open_char);
  Utf8Append(close, close_char);
  const size_t at = text.find(open, cursor);
  if (at == std::string_view::npos) {
    cursor = text.size();
    return {};
  }
  const size_t start = at + open.size();
  const size_t end = text.find(close, start);
  if (end == std::string_view::npos) {
    cursor = text.size();
    return std::string(text.substr(start));
  }
  cursor = end + close.size();
  return std::string(text.substr(start, end - start));
}

std::string FormatTemplate(std::string_view template_text, const std::vector<std::string>& values) {
  size_t cursor = 0;
  const std::string header = ExtractBetween(template_text, cursor, U'{', U'}');
  // An unclosed header is not empty: "{ab" makes "ab" the header and leaves an empty body, so the
  // result is empty.
  if (header.empty()) return std::string(template_text);
  TStringList names;
  names.SetCommaText(header);
  const std::string_view body = template_text.substr(cursor);

  std::string out;
  out.reserve(body.size() + 64);
  size_t i = 0;
  while (i < body.size()) {
    const size_t open = body.find('{', i);
    if (open == std::string_view::npos) break;
    const size_t close = body.find('}', open + 1);
    if (close == std::string_view::npos) break;
    out.append(body.substr(i, open - i));
    const std::string_view name = body.substr(open + 1, close - open - 1);
    // The search stops at the first match, so a name listed twice in the header takes the value of
    // its first position.
    int index = -1;
    for (int k = 0; k < names.Count() && index < 0; ++k)
      if (names[k] == name) index = k;
    if (index < 0) {
      // Not a placeholder: keep the brace and look again right after it.
      out += '{';
      // Going on right after the brace, not after the closing one, still finds a placeholder
      // inside: with a = 1, "{x{a}}" first fails on the name "x{a", then becomes "{x1}".
      i = open + 1;
      continue;
    }
    if (static_cast<size_t>(index) < values.size()) out += values[index];
    i = close + 1;
  }
  out.append(body.substr(std::min(i, body.size())));
  return out;
}

// ---- versions -------------------------------------------------------------------

std::string PackedVersionToText(uint32_t version) {
  return Format("%u.%u.%u.%u", version >> 24, (version >> 16) & 0xFF, (version >> 10) & 0x3F, version & 0x3FF);
}

namespace {
// The next number of a version text from i on, 0 when there is none or it
// cannot be read.
int32_t NextVersionNumber(std::string_view s, size_t& i) {
  auto in_set = [](char c) { return c == '\t' || c == ' ' || (c >= '0' && c <= '9'); };
  while (i < s.size() && !in_set(s[i])) ++i;
  // Spaces belong to a run but are dropped from it, so "1 2" reads as 12. On return i stands past
  // the run, which is how repeated calls walk through the text.
  std::string run;
  while (i < s.size() && in_set(s[i])) {
    if (s[i] != ' ') run += s[i];
    ++i;
  }
  return run.empty() ? 0 : StrToIntDef(run, 0);
}
}  // namespace

int32_t CompareVersionText(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  for (;;) {
    // A text that has ended goes on giving 0, so "1.2" equals "1.2.0". The difference of two
    // 32-bit numbers may need 33 bits, hence the 64-bit subtraction and the clamp.
    const int64_t d = int64_t{NextVersionNumber(a, i)} - NextVersionNumber(b, j);
    if (d != 0) return static_cast<int32_t>(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
    if (i >= a.size() && j >= b.size()) return 0;
  }
}

// ---- files in folder trees --------------------------------------------------------

bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask == "*.*") mask = "*";
  const std::u32string n = Utf8ToCodePoints(name), m = Utf8ToCodePoints(mask);
  // Greedy matching with one backtrack point for the last '*'.
  size_t ni = 0, mi = 0, star = std::u32string::npos, star_n = 0;
  // On a mismatch the last '*' takes one more character and matching restarts behind it. "abcbd"
  // against "a*bd": 'b' matches at 1, 'c' fails against 'd', the star grows to "bc", and "bd" then
  // fits. Earlier stars need no retry, since the last one can absorb whatever they could. A '*' in
  // the mask is kept out of the literal comparison, so it stays a wildcard even when the name
  // holds a '*'.
  while (ni < n.size()) {
    if (mi < m.size() && (m[mi] == U'?' || (m[mi] != U'*' && FoldCase(m[mi]) == FoldCase(n[ni])))) {
      ++ni;
      ++mi;
    } else if (mi < m.size() && m[mi] == U'*') {
      star = mi++;
      star_n = ni;
    } else if (star != std::u32string::npos) {
      mi = star + 1;
      ni = ++star_n;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == U'*') ++mi;
  return mi == m.size();
}

namespace {

struct FolderEntries {
  std::vector<std::string> files;    // names of regular files
  std::vector<std::string> folders;  // names of real sub-folders, none starting with '.'
  std::vector<std::string> others;   // FIFOs, sockets, devices, links to none of the above
};

bool NameLess(const std::string& a, const std::string& b) {
  const int c = AnsiCompareText(a, b);
  return c != 0 ? c < 0 : a < b;  // names equal but for case still get one order
}

// An error while opening or stepping ends the loop, and what was read so far is returned without a
// report. An entry whose own status cannot be read is left out. Folders starting with '.' go into
// none of the three lists.
FolderEntries ReadFolder(const std::string& folder) {
  FolderEntries out;
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code sec;
    // The status of the entry itself, not of a link's target, is taken first; otherwise a link to
    // a folder would look like a real folder and the recursion could run in circles.
    const fs::file_status own = it->symlink_status(sec);
    if (sec) continue;
    if (fs::is_directory(own)) {
      if (name.empty() || name[0] != '.') out.folders.push_back(name);
    } else if (fs::is_symlink(own)) {
      // A link counts as the file it points to; a link to a folder is never followed.
      if (fs::is_regular_file(it->status(sec)) && !sec)
        out.files.push_back(name);
      else
        out.others.push_back(name);
    } else if (fs::is_regular_file(own)) {
      out.files.push_back(name);
    } else {
      out.others.push_back(name);
    }
  }
  // Directory iteration has no defined order; sorting makes the first match and the listings
  // repeatable.
  std::sort(out.files.begin(), out.files.end(), NameLess);
  std::sort(out.folders.begin(), out.folders.end(), NameLess);
  std::sort(out.others.begin(), out.others.end(), NameLess);
  return out;
}

// An empty folder becomes "/".
std::string WithDelimiter(std::string_view folder) {
  std::string f(folder);
  if (f.empty() || f.back() != kPathDelim) f += kPathDelim;
  return f;
}

}  // namespace

bool FindFileInTree(std::string_view folder, std::string_view mask, std::string& found_path) {
  // The mask is compared here as plain text, wildcards included, and the disk is not touched. A
  // caller starting a fresh search passes an empty found_path; it stays unchanged until a file
  // matches.
  if (!found_path.empty() && found_path.find(mask) != std::string::npos) return true;
  const std::string dir = WithDelimiter(folder);
  const FolderEntries entries = ReadFolder(dir);
  for (const std::string& name : entries.files) {
    if (MatchesMask(name, mask)) {
      found_path = dir + name;
      return true;
    }
  }
  for (const std::string& sub : entries.folders)
    if (FindFileInTree(dir + sub + kPathDelim, mask, found_path)) return true;
  return false;
}

bool FolderPassesFilter(std::string_view folder_path, int32_t filter_mode, std::string_view filter) {
  if (filter.empty()) return true;
  switch (filter_mode) {
    case 0:
      return StartsText(filter, folder_path);
    case 1:
      return EndsText(filter, folder_path);
    default:
      return ContainsText(folder_path, filter);
  }
}

// folder_count is never reset here, so the caller sets its start value, and one count spans the
// whole recursion. With max_folders 2 and sub-folders a and b, the top folder and a are entered, b
// is not. A limit below 1 means none.
void ListFilesInTree(TStringList& list, std::string_view folder, std::string_view mask, int32_t max_folders,
                     bool recurse, int32_t filter_mode, std::string_view filter, int32_t& folder_count,
                     TStringList* skipped) {
  if (max_folders >= 1 && folder_count >= max_folders) return;
  ++folder_count;
  const std::string dir = WithDelimiter(folder);
  const FolderEntries entries = ReadFolder(dir);
  // The path tested ends in '/', so an ends-with filter has to include it: "logs/" passes for
  // "/x/logs/", "logs" does not. A folder that fails still has its sub-folders visited.
  if (FolderPassesFilter(dir, filter_mode, filter)) {
    for (const std::string& name : entries.files)
      if (MatchesMask(name, mask)) list.Add(dir + name);
    if (skipped)
      for (const std::string& name : entries.others)
        if (MatchesMask(name, mask)) skipped->Add(dir + name);
  }
  if (!recurse) return;
  for (const std::string& sub : entries.folders) {
    if (max_folders >= 1 && folder_count >= max_folders) break;
    ListFilesInTree(list, dir + sub, mask, max_folders, recurse, filter_mode, filter, folder_count, skipped);
  }
}

// The mask applies to files only and the filter to folders only. The folder path is tested without
// a trailing '/', unlike in ListFilesInTree.
void ListFilesAndFolders(TStringList* files, TStringList* folders, std::string_view folder, int32_t filter_mode,
                         std::string_view filter, std::string_view mask) {
  const std::string dir = WithDelimiter(folder);
  const FolderEntries entries = ReadFolder(dir);
  if (files)
    for (const std::string& name : entries.files)
      if (MatchesMask(name, mask)) files->Add(dir + name);
  if (folders)
    for (const std::string& name : entries.folders)
      if (FolderPassesFilter(dir + name, filter_mode, filter)) folders->Add(dir + name);
}

// ---- numbers and bits ---------------------------------------------------------------

uint32_t AlignUp(int32_t value, int32_t alignment) {
  const auto a = static_cast<uint32_t>(alignment);
  // Adding alignment - 1 passes the next multiple unless value already is one, and the mask cuts
  // back to it: 13 with 8 gives 20, then 16. The mask works only for a power of two.
  return (static_cast<uint32_t>(value) + a - 1u) & (0u - a);
}

int64_t AlignUp64(uint32_t alignment, int64_t value) {
  // The mask clears the low bits of the low word only, as -alignment does in 32 bits.
  const uint64_t mask = 0xFFFFFFFF00000000ull | (0u - alignment);
  // The sum is formed in 64 bits, so a carry reaches the high word: 0xFFFFFFF9 with 16 gives
  // 0x100000000.
  return static_cast<int64_t>((static_cast<uint64_t>(value) + alignment - 1u) & mask);
}

// Shifting by 32 or more would be undefined, hence the mask: 33 shifts by 1. Negative values round
// down, so -7 by 1 gives -4.
int32_t ShiftRightSigned(int32_t value, uint8_t shift) { return value >> (shift & 31); }

uint32_t ByteSwap32(uint32_t v) { return SwapBytes32(v); }

bool SameBytes(const void* a, const void* b, int32_t count) {
  // The count is tested first: a negative one would turn into a huge size_t, and with none the
  // pointers are not read.
  return count <= 0 || std::memcmp(a, b, static_cast<size_t>(count)) == 0;
}

bool ReadEbmlVarInt(const uint8_t* data, size_t available, uint64_t& value, uint32_t& length) {
  value = 0;
  length = 1;
  if (available == 0 || !data) return false;
  const uint8_t b = data[0];
  QEL_ASSERT(b != 0xFF, "ebml reserved", "various_utils");
  // The position of the first set bit gives the length; the bits after it
  // start the value.
  uint32_t n = 1;
  while (n <= 8 && !(b & (0x80u >> (n - 1)))) ++n;
  // Set before the size check, so that after a false result the caller knows how many bytes to
  // supply. A first byte of 0 runs the loop to 9: it carries no value bits and the eight bytes
  // after it fill the value.
  length = n;
  if (available < n) return false;
  uint64_t v = n <= 7 ? (b & (0xFFu >> n)) : 0;
  // The bytes follow most significant first: 0x41 0x02 has length 2, the first byte leaves 1, and
  // the value is 1 * 256 + 2 = 258.
  for (uint32_t k = 1; k < n; ++k) v = (v << 8) | data[k];
  value = v;
  return true;
}

// ---- checks, output ---------------------------------------------------------------

bool IsValidEmail(std::string_view address) {
  auto in_a = [](char32_t c) {
    return c == '!' || (c >= 0x23 && c <= 0x27) || c == '*' || c == '+' || c == '-' || (c >= '0' && c <= '9') ||
           c == '=' || c == '?' || (c >= 'A' && c <= 'Z') || (c >= 0x5E && c <= 0x7E) || (c >= 128 && c <= 255);
  };
  auto in_q = [](char32_t c) { return c <= 255 && c != 13 && c != '"' && c != '\\'; };
  auto in_d = [](char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  int state = 0;
  int dots = 0;
  size_t i = 0;
  while (i < address.size()) {
    const char32_t c = Utf8Next(address, i);
    int next = -1;
    switch (state) {
      case 0:
        next = in_a(c) ? 1 : (c == '"' ? 2 : -1);
        break;
      case 1:
        next = c == '@' ? 6 : (c == '.' ? 5 : (in_a(c) ? 1 : -1));
        break;
      case 2:
        next = c == '\\' ? 3 : (c == '"' ? 4 : (in_q(c) ? 2 : -1));
        break;
      case 3:
        next = 2;
        break;
      case 4:
        next = c == '@' ? 6 : (c == '.' ? 5 : -1);
        break;
      case 5:
        next = in_a(c) ? 1 : (c == '"' ? 2 : -1);
        break;
      case 6:
        next = in_a(c) ? 7 : -1;
        break;
      case 7:
        if (c == '.') {
          next = 6;
          ++dots;
        } else {
          next = c == '-' ? 8 : (in_d(c) ? 7 : -1);
        }
        break;
      case 8:
        next = in_d(c) ? 7 : (c == '-' ? 8 : -1);
        break;
    }
    if (next < 0) return false;
    state = next;
  }
  // Only domain dots are counted, so "a.b@c" fails. Ending in state 7 rules out an empty address
  // and a trailing dot or hyphen.
  return state == 7 && dots >= 1;
}

std::string FormatSeconds(std::string_view format, double seconds) {
  if (format == "SECONDS_DEBUG_FORMAT") return Format("%.6f", seconds);
  // The formatter takes days: 43200 seconds go in as 0.5, which is noon.
  return FormatDateTime(format, seconds / kSecsPerDay);
}

}  // namespace qel
