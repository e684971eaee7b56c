// Reading a hive's text. One pass over the whole file finds every key line,
// builds the key tree and checks every other line as strictly as decoding
// it would, so that the problems of a file are all known once it is read;
// the values themselves are decoded later, key by key, on first use (and at
// once for a key that the file names twice, whose blocks are merged). Both
// run the same line loop; the pass finds where quoted text ends with
// scanners that decode nothing, and decoding runs the full parsers.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/reg_hive.h"
#include "platform/reg_hive_text.h"
#include "rtl/byte_order.h"
#include "rtl/codepage.h"
#include "rtl/strings.h"

namespace qel {

using namespace reg_text;

// Offsets into the text are 32 bits: the largest file, three times larger as
// UTF-8 when every byte of it is a Windows-1252 letter, stays below 4 GiB.
static_assert(kRegMaxHiveFileSize * 3 < (uint64_t{1} << 32));

namespace {

// ---- where the text parsers put what they read -----------------------------------

// Keeps nothing but whether the UTF-16 units pair up (for names, which must).
struct SurrogateCheck {
  bool high = false, bad = false;
  void Unit(char16_t c) {
    if (c >= 0xDC00 && c <= 0xDFFF) {
      bad = bad || !high;
      high = false;
    } else {
      bad = bad || high;
      high = c >= 0xD800 && c <= 0xDBFF;
    }
  }
  void CodePoint(char32_t cp) {
    if (cp >= 0x10000) {
      Unit(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      Unit(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      Unit(static_cast<char16_t>(cp));
    }
  }
  bool ok() const { return !bad && !high; }
};

struct UnitSink {
  std::u16string& out;
  void Unit(char16_t c) { out += c; }
  void CodePoint(char32_t cp) { Utf16Append(out, cp); }
};

struct CharSink {
  std::string& out;
  void Char(char c) { out += c; }
};

// Wine's escaped text, as Wine reads it: C escapes, \xNNNN (one UTF-16 unit,
// up to four digits), octal up to three digits; any other escaped character
// stands for itself. Stops after the unescaped end character.
template <typename Sink>
bool ParseWineText(std::string_view s, size_t& p, char end, Sink& out) {
  while (p < s.size()) {
    char c = s[p];
    if (c == end) {
      ++p;
      return true;
    }
    if (static_cast<unsigned char>(c) < 0x80 && c != '\\') {
      out.Unit(static_cast<char16_t>(c));
      ++p;
      continue;
    }
    if (c == '\\') {
      ++p;
      if (p >= s.size()) return false;
      c = s[p];
      char16_t simple = 0;
      switch (c) {
        case 'a':
          simple = '\a';
          break;
        case 'b':
          simple = '\b';
          break;
        case 'e':
          simple = 0x1B;
          break;
        case 'f':
          simple = '\f';
          break;
        case 'n':
          simple = '\n';
          break;
        case 'r':
          simple = '\r';
          break;
        case 't':
          simple = '\t';
          break;
        case 'v':
          simple = '\v';
          break;
        default:
          break;
      }
      if (simple) {
        out.Unit(simple);
        ++p;
        continue;
      }
      if (c == 'x') {
        ++p;
        if (p >= s.size() || !IsHexDigit(s[p])) {
          out.Unit(u'x');
          continue;
        }
        unsigned v = 0;
        for (int k = 0; k < 4 && p < s.size() && IsHexDigit(s[p]); ++k) v = v * 16 + HexValue(s[p++]);
        out.Unit(static_cast<char16_t>(v));
        continue;
      }
      if (c >= '0' && c <= '7') {
        unsigned v = 0;
        for (int k = 0; k < 3 && p < s.size() && s[p] >= '0' && s[p] <= '7'; ++k) v = v * 8 + (s[p++] - '0');
        out.Unit(static_cast<char16_t>(v));
        continue;
      }
      // Any other escaped character stands for itself.
    }
    out.CodePoint(Utf8Next(s, p));
  }
  return false;
}

// regedit's quoted text: \\ and \" (and the \n, \r, \0 that Wine's regedit
// writes); a backslash before anything else is kept as it is.
template <typename Sink>
bool ParseRegeditText(std::string_view s, size_t& p, Sink& out) {
  while (p < s.size()) {
    const char c = s[p];
    if (c == '"') {
      ++p;
      return true;
    }
    if (c == '\\' && p + 1 < s.size()) {
      const char n = s[p + 1];
      const char mapped = n == '\\' ? '\\' : n == '"' ? '"' : n == 'n' ? '\n' : n == 'r' ? '\r' : n == '0' ? '\0' : 'x';
      if (mapped != 'x') {
        out.Char(mapped);
        p += 2;
        continue;
      }
    }
    out.Char(c);
    ++p;
  }
  return false;
}

// ---- checking without decoding -------------------------------------------------------
// Most of a hive's text is quoted text and key paths; the pass over the whole
// file only needs to know where they end, which it finds eight bytes at a
// time. Decoding runs the parsers above on the same text and ends at the
// same place (an assertion in Problem() watches that they agree).

// The position of the first a or b at or after from, else s.size().
size_t FindEither(std::string_view s, size_t from, char a, char b) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const uint64_t wa = kOnes * static_cast<unsigned char>(a), wb = kOnes * static_cast<unsigned char>(b);
  size_t i = from;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    const uint64_t x = w ^ wa, y = w ^ wb;
    if (((x - kOnes) & ~x & kHigh) | ((y - kOnes) & ~y & kHigh)) break;  // a byte of a or b
  }
  for (; i < s.size(); ++i)
    if (s[i] == a || s[i] == b) return i;
  return s.size();
}

// Where ParseWineText ends: every escape takes the byte after its backslash,
// and the further bytes it may take (digits, the rest of a character) are
// never an end or a backslash. hex_escape tells whether a \x escape came,
// the only one that can make a surrogate.
bool SkipWineText(std::string_view s, size_t& p, char end, bool* hex_escape) {
  for (;;) {
    const size_t q = FindEither(s, p, end, '\\');
    if (q >= s.size()) return false;
    if (s[q] == end) {
      p = q + 1;
      return true;
    }
    if (q + 1 >= s.size()) return false;
    if (hex_escape && s[q + 1] == 'x') *hex_escape = true;
    p = q + 2;
  }
}

// Where ParseRegeditText ends: \\ and \" take two bytes, any other
// backslash stands for itself.
bool SkipRegeditText(std::string_view s, size_t& p) {
  for (;;) {
    const size_t q = FindEither(s, p, '"', '\\');
    if (q >= s.size()) return false;
    if (s[q] == '"') {
      p = q + 1;
      return true;
    }
    p = q + 1 < s.size() && (s[q + 1] == '\\' || s[q + 1] == '"') ? q + 2 : q + 1;
  }
}

// The key names between Wine's "\\" separators when they hold no other
// escape: then they are the file's own bytes and need no copy. False when
// the line needs the full parser.
bool WinePlainKeyPath(std::string_view text, size_t& p, std::vector<std::string_view>& path) {
  size_t start = 1;
  for (size_t q = FindEither(text, 1, ']', '\\'); q < text.size(); q = FindEither(text, q, ']', '\\')) {
    if (text[q] == ']') {
      if (q > start) path.push_back(text.substr(start, q - start));
      p = q + 1;
      return true;
    }
    if (q + 1 >= text.size() || text[q + 1] != '\\') return false;
    if (q > start) path.push_back(text.substr(start, q - start));
    q += 2;
    start = q;
  }
  return false;
}

constexpr std::string_view kClassesPath[] = {"Software", "Classes"};

}  // namespace

// ---- the parser ---------------------------------------------------------------------

class RegHiveParser {
 public:
  // Reads a whole file into the hive.
  RegHiveParser(RegHive& hive, std::string_view label) : hive_(hive), building_(&hive), label_(label) {}
  // Decodes the block of one key of a hive read before. Only the key's body,
  // which is the key's own mutable cache, is written.
  RegHiveParser(const RegHive& hive, const RegHiveKey& key)
      : hive_(hive), building_(nullptr), current_(const_cast<RegHiveKey*>(&key)) {}

  void Run(std::string bytes);
  void Decode();

 private:
  // One line: its text [begin, end) without the line end, the next line at next.
  struct Line {
    size_t begin = 0, end = 0, next = 0;
  };
  enum class Mode { kNone, kKey, kDeleted, kSkip };

  void Problem(size_t line, const std::string& what) {
    // A key's block is decoded only after the pass over the file found it
    // sound; meeting a problem there means the checking and the decoding
    // parsers disagree (the value is then left out, as the pass would have).
    assert(building_ || hive_.damaged());
    if (building_) building_->problems_.push_back(std::string(label_) + ":" + std::to_string(line + 1) + ": " + what);
  }
  void DecodeText(std::string bytes);
  Line LineAt(size_t pos) const {
    Line l;
    l.begin = pos;
    const void* nl = std::memchr(text_.data() + pos, '\n', limit_ - pos);
    if (!nl) {
      l.end = l.next = limit_;
      return l;
    }
    l.end = static_cast<size_t>(static_cast<const char*>(nl) - text_.data());
    l.next = l.end + 1;
    if (l.end > pos && text_[l.end - 1] == '\r') --l.end;
    return l;
  }
  std::string_view View(const Line& l) const { return text_.substr(l.begin, l.end - l.begin); }
  bool Usable(const Line& l) const {
    if (hive_.text_clean_) return true;
    const std::string_view t = View(l);
    if (t.find('\0') != std::string_view::npos) return false;
    return hive_.encoding_ != RegHiveEncoding::kUtf8 || IsValidUtf8(t);
  }
  bool wine() const { return hive_.format_ == RegHiveFormat::kWine; }

  void Lines(size_t from);
  void EndHeader(size_t at) {
    if (in_header_) header_end_ = at;
    in_header_ = false;
  }
  void FinishBlock(size_t end);
  void KeyLine(const Line& l, std::string_view text);
  bool ParseKeyPath(std::string_view text, bool& deletion);
  template <bool kDecode>
  void ValueLine(Line& l, std::string_view text);
  template <bool kDecode>
  bool ParseValueData(Line& l, std::string_view text, size_t p, RegHiveValue& value, bool& deletion);
  template <bool kDecode>
  bool ParseHex(Line& l, std::string_view text, size_t p, std::vector<uint8_t>& out);

  const RegHive& hive_;
  RegHive* building_;  // null while decoding one key
  std::string_view label_;
  std::string_view text_;  // the hive's text
  size_t limit_ = 0;       // where the lines end
  size_t line_no_ = 0;
  Mode mode_ = Mode::kNone;
  RegHiveKey* current_ = nullptr;
  bool decode_ = false;   // the current block's values go into the key's body (else they are checked only)
  bool merging_ = false;  // the current key was met before: it is written once, merged
  size_t block_begin_ = 0;
  bool in_header_ = true;
  size_t header_end_ = 0;
  std::vector<std::string_view> path_;  // of the current key line
  std::vector<RegHiveKey*> last_keys_;  // along the last key line's path
  std::string name_;                    // a key path that needed decoding
  std::u16string units_;
};

std::unique_ptr<RegHive> RegHive::Parse(std::string bytes, RegHiveRoot root, std::string_view label) {
  auto hive = std::make_unique<RegHive>(root);
  RegHiveParser(*hive, label).Run(std::move(bytes));
  return hive;
}

void RegHive::DecodeKey(const RegHiveKey& key) const { RegHiveParser(*this, key).Decode(); }

void RegHiveParser::DecodeText(std::string bytes) {
  RegHive& h = *building_;
  bool utf16 = false;
  bool big_endian = false;
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
    utf16 = true;
    h.bom_ = true;
    bytes.erase(0, 2);
  } else if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE && static_cast<uint8_t>(bytes[1]) == 0xFF) {
    utf16 = big_endian = true;
    h.bom_ = true;
    bytes.erase(0, 2);
  } else if (std::string_view(bytes).substr(0, 3) == kUtf8Bom) {
    h.bom_ = true;
    bytes.erase(0, 3);
  } else if (bytes.size() >= 2 && (bytes[0] == 0) != (bytes[1] == 0)) {
    // UTF-16 saved without its byte-order mark: one byte of each pair is zero.
    utf16 = true;
    big_endian = bytes[0] == 0;
  }
  if (utf16) {
    h.encoding_ = big_endian ? RegHiveEncoding::kUtf16Be : RegHiveEncoding::kUtf16Le;
    bool ok = true;
    h.text_ = Utf16BytesToUtf8(bytes, big_endian ? ByteOrder::kBig : ByteOrder::kLittle, &ok);
    if (bytes.size() % 2) Problem(0, "the file ends inside a UTF-16 character");
    if (!ok) Problem(0, "the file holds invalid UTF-16 text");
    return;
  }
  h.encoding_ = RegHiveEncoding::kUtf8;
  h.text_ = std::move(bytes);
}

void RegHiveParser::Run(std::string bytes) {
  RegHive& h = *building_;
  if (bytes.size() > kRegMaxHiveFileSize) {
    Problem(0, "the file is too large to be a registry hive");
    return;
  }
  DecodeText(std::move(bytes));
  if (h.text_.find_first_not_of(" \t\r\n") == std::string::npos) {
    // An empty file is an empty hive; it is written anew in Wine's form.
    h.encoding_ = RegHiveEncoding::kUtf8;
    h.bom_ = false;
    h.text_.clear();
    return;
  }
  text_ = h.text_;
  limit_ = text_.size();
  Line first = LineAt(0);
  const std::string_view head = TrimBlanksRight(View(first));
  if (head == kRegWineHeader) {
    h.format_ = RegHiveFormat::kWine;
  } else if (head == kRegedit4Header) {
    h.format_ = RegHiveFormat::kRegedit4;
  } else if (head == kRegedit5Header) {
    h.format_ = RegHiveFormat::kRegedit5;
  } else {
    Problem(0, "not a registry file (unknown first line)");
    h.text_.clear();
    return;
  }
  // New lines follow the file's own line ends (regedit writes CR LF, Wine LF).
  const std::string_view first_end = text_.substr(first.end, first.next - first.end);
  if (first_end == "\r\n")
    h.eol_ = "\r\n";
  else if (first_end == "\n")
    h.eol_ = "\n";
  else
    h.eol_ = h.format_ == RegHiveFormat::kWine ? "\n" : "\r\n";

  if (h.format_ == RegHiveFormat::kRegedit4 && h.encoding_ == RegHiveEncoding::kUtf8 && !h.bom_) {
    // REGEDIT4 files are Windows-1252; one that is valid UTF-8 beyond ASCII
    // was saved by a tool that writes UTF-8, and is kept so.
    const bool ascii = std::all_of(text_.begin(), text_.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
    if (ascii || !IsValidUtf8(text_)) {
      h.encoding_ = RegHiveEncoding::kAnsi;
      if (!ascii) {
        h.text_ = AnsiToUtf8(h.text_);
        text_ = h.text_;
        limit_ = text_.size();
        first = LineAt(0);
      }
    }
  }
  // Most files hold no unusable line at all: then no line needs a check.
  h.text_clean_ =
      text_.find('\0') == std::string_view::npos && (h.encoding_ != RegHiveEncoding::kUtf8 || IsValidUtf8(text_));

  // Key lines are the lines that start with "[": counted first, the keys
  // and their index get their room at once.
  size_t key_lines = 0;
  for (const char* p = text_.data(); p < text_.data() + text_.size();) {
    const void* nl = std::memchr(p, '\n', static_cast<size_t>(text_.data() + text_.size() - p));
    if (!nl) break;
    p = static_cast<const char*>(nl) + 1;
    if (p < text_.data() + text_.size() && *p == '[') ++key_lines;
  }
  h.ReserveKeys(key_lines + key_lines / 8);

  line_no_ = 1;
  Lines(first.next);
  FinishBlock(limit_);
  EndHeader(limit_);
  h.header_ = text_.substr(0, header_end_);
}

void RegHiveParser::Decode() {
  text_ = hive_.text_;
  limit_ = current_->block_end_;
  mode_ = Mode::kKey;
  decode_ = true;
  Lines(LineAt(current_->block_begin_).next);  // past the key line
}

void RegHiveParser::Lines(size_t from) {
  for (size_t pos = from; pos < limit_;) {
    Line l = LineAt(pos);
    const size_t first_line = line_no_;
    const std::string_view text = TrimBlanksLeft(View(l));
    const char c = text.empty() ? '\0' : text[0];
    if (!Usable(l)) {
      Problem(line_no_, hive_.encoding_ == RegHiveEncoding::kUtf8 ? "invalid UTF-8 text or a zero byte"
                                                                  : "a zero character in the text");
      if (c == '[') {
        if (!building_) return;  // a key's block ends before the next key line
        FinishBlock(l.begin);
        EndHeader(l.begin);
        mode_ = Mode::kSkip;
      }
    } else if (c == '[') {
      if (!building_) return;
      FinishBlock(l.begin);
      EndHeader(l.begin);
      KeyLine(l, text);
    } else if (c == '@' || c == '"') {
      if (mode_ == Mode::kKey) {
        if (decode_)
          ValueLine<true>(l, text);
        else
          ValueLine<false>(l, text);
      } else {
        if (mode_ == Mode::kNone)
          Problem(line_no_, "a value outside any key");
        else if (mode_ == Mode::kDeleted)
          Problem(line_no_, "a value under a deleted key");
        // Skip the continuation lines of the value too.
        while (l.next < limit_ && !TrimBlanksRight(View(l)).empty() && TrimBlanksRight(View(l)).back() == '\\') {
          l = LineAt(l.next);
          ++line_no_;
        }
      }
    } else if (c == '#' && wine()) {
      const std::string_view meta = TrimBlanksRight(text);
      if (mode_ == Mode::kKey && meta.substr(0, 6) != "#time=") {
        if (building_ && meta == "#link") current_->link_ = true;
        if (decode_) {
          std::vector<std::string_view>& kept = current_->body_->meta;
          if (std::find(kept.begin(), kept.end(), meta) == kept.end()) kept.push_back(meta);
        }
      }
    } else if (c == ';' || c == '#' || OnlyBlanks(text)) {
      // comment or blank line
    } else {
      Problem(first_line, "unrecognised line");
    }
    // A value may have taken several lines: go on after the last of them.
    pos = l.next;
    ++line_no_;
  }
}

void RegHiveParser::FinishBlock(size_t end) {
  if (mode_ == Mode::kKey && current_) {
    if (merging_) {
      // The key had text of its own already: it is written once, merged.
      current_->changed_ = true;
      current_->body().modified = NowFiletime();
    } else {
      current_->block_begin_ = static_cast<uint32_t>(block_begin_);
      current_->block_end_ = static_cast<uint32_t>(end);
      current_->has_block_ = true;
    }
  }
  current_ = nullptr;
  mode_ = Mode::kNone;
  decode_ = merging_ = false;
}

bool RegHiveParser::ParseKeyPath(std::string_view text, bool& deletion) {
  deletion = false;
  path_.clear();
  const size_t i = line_no_;
  std::string_view name;
  bool split = true;  // name is a path still to split at its backslashes
  size_t fixed = 0;   // leading names given by the root (HKEY_CLASSES_ROOT's)
  if (wine()) {
    size_t p = 1;
    if (WinePlainKeyPath(text, p, path_)) {
      split = false;
    } else {
      path_.clear();
      units_.clear();
      UnitSink sink{units_};
      p = 1;
      if (!ParseWineText(text, p, ']', sink)) {
        Problem(i, "the key name has no closing bracket");
        return false;
      }
    }
    std::string_view rest = TrimBlanksLeft(TrimBlanksRight(text.substr(p)));
    while (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') rest.remove_prefix(1);
    if (!rest.empty()) {
      Problem(i, "unexpected text after the key name");
      return false;
    }
    if (split) {
      bool ok = true;
      name_ = Utf16ToUtf8(units_, &ok);
      if (!ok) {
        Problem(i, "the key name is not valid UTF-16");
        return false;
      }
      name = name_;
    }
  } else {
    const std::string_view line = TrimBlanksRight(text);
    if (line.size() < 2 || line.back() != ']') {
      Problem(i, "the key name has no closing bracket");
      return false;
    }
    std::string_view inner = line.substr(1, line.size() - 2);
    if (!inner.empty() && inner[0] == '-') {
      deletion = true;
      inner.remove_prefix(1);
    }
    const size_t sep = inner.find('\\');
    const std::string_view root_name = inner.substr(0, sep);
    name = sep == std::string_view::npos ? std::string_view() : inner.substr(sep + 1);
    const bool machine = hive_.root_ == RegHiveRoot::kMachine;
    if ((machine && (SameText(root_name, "HKEY_LOCAL_MACHINE") || SameText(root_name, "HKLM"))) ||
        (!machine && (SameText(root_name, "HKEY_CURRENT_USER") || SameText(root_name, "HKCU")))) {
      // keys of the hive's own root
    } else if (machine && (SameText(root_name, "HKEY_CLASSES_ROOT") || SameText(root_name, "HKCR"))) {
      path_.assign(std::begin(kClassesPath), std::end(kClassesPath));
      fixed = path_.size();
    } else {
      const bool known = std::any_of(std::begin(kRegAllRootNames), std::end(kRegAllRootNames),
                                     [&](std::string_view r) { return SameText(root_name, r); });
      Problem(i, known ? "a key of another root (" + std::string(root_name) + ") in this hive"
                       : "unknown root key \"" + std::string(root_name) + "\"");
      return false;
    }
  }
  if (split) {
    for (size_t at = 0; at <= name.size();) {
      size_t sep = name.find('\\', at);
      if (sep == std::string_view::npos) sep = name.size();
      if (sep > at) path_.push_back(name.substr(at, sep - at));
      at = sep + 1;
    }
  }
  if (path_.size() > kRegMaxKeyDepth) {
    Problem(i, "the key is nested too deeply");
    return false;
  }
  if (deletion && path_.size() == fixed) {
    Problem(i, "a root key cannot be deleted");
    return false;
  }
  return true;
}

void RegHiveParser::KeyLine(const Line& l, std::string_view text) {
  RegHive& h = *building_;
  bool deletion = false;
  if (!ParseKeyPath(text, deletion)) {
    mode_ = Mode::kSkip;
    return;
  }
  if (deletion) {
    RegHiveKey* parent = h.Find(std::vector<std::string_view>(path_.begin(), path_.end() - 1));
    if (parent) h.RemoveChild(parent, path_.back());
    last_keys_.clear();
    mode_ = Mode::kDeleted;
    return;
  }
  // Wine writes keys depth first: most of a key line's path is the last
  // one's, whose keys are known without a lookup.
  RegHiveKey* key = h.top_;
  for (size_t i = 0; i < path_.size(); ++i) {
    RegHiveKey* known = i < last_keys_.size() ? last_keys_[i] : nullptr;
    key = known && known->parent_ == key && known->name_ == path_[i] ? known : h.FindOrAddChild(key, path_[i], nullptr);
    if (i < last_keys_.size())
      last_keys_[i] = key;
    else
      last_keys_.push_back(key);
  }
  last_keys_.resize(path_.size());
  current_ = key;
  mode_ = Mode::kKey;
  block_begin_ = l.begin;
  merging_ = key->has_block_ || key->changed_;
  // A key met before brings the values of its earlier text along.
  if (merging_) key->body();
  decode_ = key->body_ != nullptr;
}

template <bool kDecode>
void RegHiveParser::ValueLine(Line& l, std::string_view text) {
  const size_t line = line_no_;
  const size_t first = l.begin;
  RegHiveValue value;
  size_t p = 1;
  if (text[0] != '@') {
    bool ok = true;
    if (wine()) {
      bool paired = true;
      if constexpr (kDecode) {
        units_.clear();
        UnitSink sink{units_};
        ok = ParseWineText(text, p, '"', sink);
        if (ok) value.name = Utf16ToUtf8(units_, &paired);
      } else {
        bool hex_escape = false;
        const size_t start = p;
        ok = SkipWineText(text, p, '"', &hex_escape);
        if (ok && hex_escape) {
          SurrogateCheck check;
          p = start;
          ParseWineText(text, p, '"', check);
          paired = check.ok();
        }
      }
      if (ok && !paired) {
        Problem(line, "the value name is not valid UTF-16");
        return;
      }
    } else {
      if constexpr (kDecode) {
        CharSink sink{value.name};
        ok = ParseRegeditText(text, p, sink);
      } else {
        ok = SkipRegeditText(text, p);
      }
    }
    if (!ok) {
      Problem(line, "the value name has no closing quote");
      return;
    }
  }
  while (p < text.size() && IsBlank(text[p])) ++p;
  if (p >= text.size() || text[p] != '=') {
    Problem(line, "'=' missing after the value name");
    return;
  }
  ++p;
  while (p < text.size() && IsBlank(text[p])) ++p;
  bool deletion = false;
  if (!ParseValueData<kDecode>(l, text, p, value, deletion)) return;
  if constexpr (kDecode) {
    value.text = text_.substr(first, l.next - first);
    if (deletion) {
      // The deletion line stays part of the key's text, so the key itself is
      // not changed by it.
      current_->EraseValue(value.name);
      return;
    }
    current_->PutValue(std::move(value));
  }
}

template <bool kDecode>
bool RegHiveParser::ParseValueData(Line& l, std::string_view text, size_t p, RegHiveValue& value, bool& deletion) {
  const size_t line = line_no_;
  const std::string_view rest = text.substr(p);
  auto ends_clean = [&](size_t at) {
    if (!OnlyBlanks(text.substr(at))) {
      Problem(line, "unexpected text after the value");
      return false;
    }
    return true;
  };
  if (!wine() && !rest.empty() && rest[0] == '-') {
    deletion = true;
    return ends_clean(p + 1);
  }
  struct StringForm {
    std::string_view prefix;
    uint32_t type;
  };
  static constexpr StringForm kWineStrings[] = {
      {"\"", REG_SZ}, {"str:\"", REG_SZ}, {"str(2):\"", REG_EXPAND_SZ}, {"str(7):\"", REG_MULTI_SZ}};
  if (wine()) {
    for (const StringForm& form : kWineStrings) {
      if (rest.substr(0, form.prefix.size()) != form.prefix) continue;
      size_t q = p + form.prefix.size();
      bool ok;
      if constexpr (kDecode) {
        units_.clear();
        UnitSink sink{units_};
        ok = ParseWineText(text, q, '"', sink);
      } else {
        ok = SkipWineText(text, q, '"', nullptr);
      }
      if (!ok) {
        Problem(line, "unterminated string");
        return false;
      }
      if (!ends_clean(q)) return false;
      if constexpr (kDecode) {
        value.type = form.type;
        units_ += u'\0';
        AppendUnitsAsData(value.data, units_);
      }
      return true;
    }
  } else if (!rest.empty() && rest[0] == '"') {
    size_t q = p + 1;
    std::string s;
    bool ok;
    if constexpr (kDecode) {
      CharSink sink{s};
      ok = ParseRegeditText(text, q, sink);
    } else {
      ok = SkipRegeditText(text, q);
    }
    if (!ok) {
      Problem(line, "unterminated string");
      return false;
    }
    if (!ends_clean(q)) return false;
    if constexpr (kDecode) {
      value.type = REG_SZ;
      value.data = RegStringData(s);
    }
    return true;
  }
  if (rest.substr(0, 6) == "dword:") {
    size_t q = p + 6;
    uint32_t v = 0;
    int digits = 0;
    while (q < text.size() && IsHexDigit(text[q]) && digits < 9) {
      v = v * 16 + static_cast<uint32_t>(HexValue(text[q++]));
      ++digits;
    }
    if (digits == 0 || digits > 8) {
      Problem(line, "bad dword value");
      return false;
    }
    if (!ends_clean(q)) return false;
    if constexpr (kDecode) {
      value.type = REG_DWORD;
      value.data.resize(4);
      StoreLE32(value.data.data(), v);
    }
    return true;
  }
  size_t q = 0;
  uint32_t type = REG_BINARY;
  if (rest.substr(0, 4) == "hex:") {
    q = p + 4;
  } else if (rest.substr(0, 4) == "hex(") {
    q = p + 4;
    uint64_t number = 0;
    int digits = 0;
    while (q < text.size() && IsHexDigit(text[q]) && digits < 9) {
      number = number * 16 + static_cast<uint64_t>(HexValue(text[q++]));
      ++digits;
    }
    if (digits == 0 || digits > 8 || text.substr(q, 2) != "):") {
      Problem(line, "bad value type in hex(...)");
      return false;
    }
    type = static_cast<uint32_t>(number);
    q += 2;
  } else {
    Problem(line, "unknown value type");
    return false;
  }
  if (!ParseHex<kDecode>(l, text, q, value.data)) return false;
  if constexpr (kDecode) {
    value.type = type;
    if (hive_.format_ == RegHiveFormat::kRegedit4 &&
        (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
      // REGEDIT4 holds the text of string types as ANSI bytes.
      const std::u16string units = AnsiDataToUnits(value.data);
      value.data.clear();
      AppendUnitsAsData(value.data, units);
    }
  }
  return true;
}

template <bool kDecode>
bool RegHiveParser::ParseHex(Line& l, std::string_view text, size_t p, std::vector<uint8_t>& out) {
  const size_t line = line_no_;
  for (;;) {
    while (p < text.size() && IsBlank(text[p])) ++p;
    if (p >= text.size()) return true;
    if (text[p] == '\\' && OnlyBlanks(text.substr(p + 1))) {
      if (l.next >= limit_) {
        Problem(line, "the file ends inside the value");
        return false;
      }
      l = LineAt(l.next);
      ++line_no_;
      if (!Usable(l)) {
        Problem(line_no_, "invalid text in a continued value");
        return false;
      }
      text = View(l);
      p = 0;
      continue;
    }
    if (!IsHexDigit(text[p])) {
      Problem(line_no_, "bad hex data");
      return false;
    }
    unsigned v = static_cast<unsigned>(HexValue(text[p++]));
    if (p < text.size() && IsHexDigit(text[p])) v = v * 16 + static_cast<unsigned>(HexValue(text[p++]));
    if constexpr (kDecode) out.push_back(static_cast<uint8_t>(v));
    while (p < text.size() && IsBlank(text[p])) ++p;
    if (p < text.size() && text[p] == ',') {
      ++p;
      continue;
    }
    if (p >= text.size() || text[p] == '\\') continue;
    Problem(line_no_, "bad hex data");
    return false;
  }
}

}  // namespace qel
