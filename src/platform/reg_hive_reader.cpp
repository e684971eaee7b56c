#include <algorithm>

#include "platform/reg_hive.h"
#include "platform/reg_hive_text.h"
#include "rtl/byte_order.h"
#include "rtl/codepage.h"
#include "rtl/strings.h"

namespace qel {

using namespace reg_text;

// ---- parsing ------------------------------------------------------------------------

class RegHiveParser {
 public:
  RegHiveParser(RegHive& hive, std::string_view label) : hive_(hive), label_(label) {}

  void Run(std::string_view bytes);

 private:
  struct Line {
    std::string_view text;  // without the line end
    std::string_view raw;   // with it
  };
  enum class Mode { kNone, kKey, kDeleted, kSkip };

  void Problem(size_t line, const std::string& what) {
    hive_.problems_.push_back(std::string(label_) + ":" + std::to_string(line + 1) + ": " + what);
  }
  bool Decode(std::string_view bytes);
  void SplitLines();
  void FinishBlock();
  void KeyLine(size_t i, std::string_view text);
  bool ParseKeyPath(size_t i, std::string_view text, std::vector<std::string>& path, bool& deletion);
  void ValueLine(size_t& i, std::string_view text);
  bool ParseValueData(size_t& i, std::string_view text, size_t p, RegHiveValue& value, bool& deletion);
  bool ParseHex(size_t& i, std::string_view text, size_t p, std::vector<uint8_t>& out);
  bool LineUsable(size_t i) const;

  bool wine() const { return hive_.format_ == RegHiveFormat::kWine; }

  RegHive& hive_;
  std::string_view label_;
  std::string text_;
  std::vector<Line> lines_;
  Mode mode_ = Mode::kNone;
  RegHiveKey* current_ = nullptr;
  std::string block_;
};

std::unique_ptr<RegHive> RegHive::Parse(std::string_view bytes, RegHiveRoot root, std::string_view label) {
  auto hive = std::make_unique<RegHive>(root);
  RegHiveParser(*hive, label).Run(bytes);
  return hive;
}

bool RegHiveParser::Decode(std::string_view bytes) {
  RegHive& h = hive_;
  bool utf16 = false;
  bool big_endian = false;
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
    utf16 = true;
    h.bom_ = true;
    bytes.remove_prefix(2);
  } else if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE && static_cast<uint8_t>(bytes[1]) == 0xFF) {
    utf16 = big_endian = true;
    h.bom_ = true;
    bytes.remove_prefix(2);
  } else if (bytes.substr(0, 3) == kUtf8Bom) {
    h.bom_ = true;
    bytes.remove_prefix(3);
  } else if (bytes.size() >= 2 && (bytes[0] == 0) != (bytes[1] == 0)) {
    // UTF-16 saved without its byte-order mark: one byte of each pair is zero.
    utf16 = true;
    big_endian = bytes[0] == 0;
  }
  if (utf16) {
    h.encoding_ = big_endian ? RegHiveEncoding::kUtf16Be : RegHiveEncoding::kUtf16Le;
    bool ok = true;
    text_ = Utf16BytesToUtf8(bytes, big_endian ? ByteOrder::kBig : ByteOrder::kLittle, &ok);
    if (bytes.size() % 2) Problem(0, "the file ends inside a UTF-16 character");
    if (!ok) Problem(0, "the file holds invalid UTF-16 text");
    return true;
  }
  h.encoding_ = RegHiveEncoding::kUtf8;
  text_.assign(bytes);
  return true;
}

void RegHiveParser::SplitLines() {
  std::string_view all = text_;
  lines_.reserve(static_cast<size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
  size_t start = 0;
  while (start < all.size()) {
    size_t nl = all.find('\n', start);
    const size_t end = nl == std::string_view::npos ? all.size() : nl + 1;
    size_t text_end = nl == std::string_view::npos ? all.size() : nl;
    if (nl != std::string_view::npos && text_end > start && all[text_end - 1] == '\r') --text_end;
    lines_.push_back({all.substr(start, text_end - start), all.substr(start, end - start)});
    start = end;
  }
}

bool RegHiveParser::LineUsable(size_t i) const {
  const std::string_view t = lines_[i].text;
  if (t.find('\0') != std::string_view::npos) return false;
  return hive_.encoding_ != RegHiveEncoding::kUtf8 || IsValidUtf8(t);
}

void RegHiveParser::Run(std::string_view bytes) {
  RegHive& h = hive_;
  if (bytes.size() > kRegMaxHiveFileSize) {
    Problem(0, "the file is too large to be a registry hive");
    return;
  }
  Decode(bytes);
  if (text_.find_first_not_of(" \t\r\n") == std::string::npos) {
    // An empty file is an empty hive; it is written anew in Wine's form.
    h.encoding_ = RegHiveEncoding::kUtf8;
    h.bom_ = false;
    return;
  }
  SplitLines();
  const std::string_view first = TrimBlanksRight(lines_[0].text);
  if (first == kRegWineHeader) {
    h.format_ = RegHiveFormat::kWine;
  } else if (first == kRegedit4Header) {
    h.format_ = RegHiveFormat::kRegedit4;
  } else if (first == kRegedit5Header) {
    h.format_ = RegHiveFormat::kRegedit5;
  } else {
    Problem(0, "not a registry file (unknown first line)");
    return;
  }
  // New lines follow the file's own line ends (regedit writes CR LF, Wine LF).
  const std::string_view first_end = lines_[0].raw.substr(lines_[0].text.size());
  if (first_end == "\r\n")
    h.eol_ = "\r\n";
  else if (first_end == "\n")
    h.eol_ = "\n";
  else
    h.eol_ = h.format_ == RegHiveFormat::kWine ? "\n" : "\r\n";

  if (h.format_ == RegHiveFormat::kRegedit4 && h.encoding_ == RegHiveEncoding::kUtf8 && !h.bom_) {
    // REGEDIT4 files are Windows-1252; one that is valid UTF-8 beyond ASCII
    // was saved by a tool that writes UTF-8, and is kept so.
    bool ascii = true;
    for (char c : text_) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
    if (ascii || !IsValidUtf8(text_)) {
      h.encoding_ = RegHiveEncoding::kAnsi;
      if (!ascii) {
        const std::string bytes_copy = text_;
        text_ = AnsiToUtf8(bytes_copy);
        lines_.clear();
        SplitLines();
      }
    }
  }

  h.header_.assign(lines_[0].raw);
  bool in_header = true;
  for (size_t i = 1; i < lines_.size(); ++i) {
    const size_t first_line = i;
    const std::string_view text = TrimBlanksLeft(lines_[i].text);
    const char c = text.empty() ? '\0' : text[0];
    if (!LineUsable(i)) {
      Problem(i, hive_.encoding_ == RegHiveEncoding::kUtf8 ? "invalid UTF-8 text or a zero byte"
                                                           : "a zero character in the text");
      if (c == '[') {
        FinishBlock();
        mode_ = Mode::kSkip;
        in_header = false;
      }
    } else if (c == '[') {
      FinishBlock();
      in_header = false;
      KeyLine(i, text);
    } else if (c == '@' || c == '"') {
      if (mode_ == Mode::kKey) {
        ValueLine(i, text);
      } else {
        if (mode_ == Mode::kNone)
          Problem(i, "a value outside any key");
        else if (mode_ == Mode::kDeleted)
          Problem(i, "a value under a deleted key");
        // Skip the continuation lines of the value too.
        while (i + 1 < lines_.size() && !TrimBlanksRight(lines_[i].text).empty() &&
               TrimBlanksRight(lines_[i].text).back() == '\\')
          ++i;
      }
    } else if (c == '#' && wine()) {
      const std::string_view meta = TrimBlanksRight(text);
      if (mode_ == Mode::kKey && meta.substr(0, 6) != "#time=" &&
          std::find(current_->meta_.begin(), current_->meta_.end(), meta) == current_->meta_.end())
        current_->meta_.emplace_back(meta);
    } else if (c == ';' || c == '#' || OnlyBlanks(text)) {
      // comment or blank line
    } else {
      Problem(first_line, "unrecognised line");
    }
    // The lines of this step (a value may have taken several) belong to the
    // header or to the current key's text.
    std::string& into = in_header ? h.header_ : block_;
    for (size_t k = first_line; k <= i; ++k) into += lines_[k].raw;
  }
  FinishBlock();
}

void RegHiveParser::FinishBlock() {
  if (mode_ == Mode::kKey && current_) {
    if (current_->has_block_ || current_->changed_) {
      // The key had text of its own already: it is written once, merged.
      current_->changed_ = true;
      current_->modified_ = NowFiletime();
      current_->block_.clear();
    } else {
      current_->block_ = std::move(block_);
      current_->has_block_ = true;
    }
  }
  block_.clear();
  current_ = nullptr;
  mode_ = Mode::kNone;
}

namespace {

// Wine's escaped text, as Wine reads it: C escapes, \xNNNN (one UTF-16 unit,
// up to four digits), octal up to three digits; any other escaped character
// stands for itself. Stops after the unescaped end character.
bool ParseWineText(std::string_view s, size_t& p, char end, std::u16string& out) {
  while (p < s.size()) {
    char c = s[p];
    if (c == end) {
      ++p;
      return true;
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
        out += simple;
        ++p;
        continue;
      }
      if (c == 'x') {
        ++p;
        if (p >= s.size() || !IsHexDigit(s[p])) {
          out += u'x';
          continue;
        }
        unsigned v = 0;
        for (int k = 0; k < 4 && p < s.size() && IsHexDigit(s[p]); ++k) v = v * 16 + HexValue(s[p++]);
        out += static_cast<char16_t>(v);
        continue;
      }
      if (c >= '0' && c <= '7') {
        unsigned v = 0;
        for (int k = 0; k < 3 && p < s.size() && s[p] >= '0' && s[p] <= '7'; ++k) v = v * 8 + (s[p++] - '0');
        out += static_cast<char16_t>(v);
        continue;
      }
      // Any other escaped character stands for itself.
    }
    Utf16Append(out, Utf8Next(s, p));
  }
  return false;
}

// regedit's quoted text: \\ and \" (and the \n, \r, \0 that Wine's regedit
// writes); a backslash before anything else is kept as it is.
bool ParseRegeditText(std::string_view s, size_t& p, std::string& out) {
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
        out += mapped;
        p += 2;
        continue;
      }
    }
    out += c;
    ++p;
  }
  return false;
}

}  // namespace

bool RegHiveParser::ParseKeyPath(size_t i, std::string_view text, std::vector<std::string>& path, bool& deletion) {
  deletion = false;
  std::string name;
  if (wine()) {
    size_t p = 1;
    std::u16string units;
    if (!ParseWineText(text, p, ']', units)) {
      Problem(i, "the key name has no closing bracket");
      return false;
    }
    std::string_view rest = TrimBlanksLeft(TrimBlanksRight(text.substr(p)));
    while (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') rest.remove_prefix(1);
    if (!rest.empty()) {
      Problem(i, "unexpected text after the key name");
      return false;
    }
    bool ok = true;
    name = Utf16ToUtf8(units, &ok);
    if (!ok) {
      Problem(i, "the key name is not valid UTF-16");
      return false;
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
    name = sep == std::string_view::npos ? std::string() : std::string(inner.substr(sep + 1));
    const bool machine = hive_.root_ == RegHiveRoot::kMachine;
    if ((machine && (SameText(root_name, "HKEY_LOCAL_MACHINE") || SameText(root_name, "HKLM"))) ||
        (!machine && (SameText(root_name, "HKEY_CURRENT_USER") || SameText(root_name, "HKCU")))) {
      // keys of the hive's own root
    } else if (machine && (SameText(root_name, "HKEY_CLASSES_ROOT") || SameText(root_name, "HKCR"))) {
      path = {"Software", "Classes"};
    } else {
      const bool known = std::any_of(std::begin(kRegAllRootNames), std::end(kRegAllRootNames),
                                     [&](std::string_view r) { return SameText(root_name, r); });
      Problem(i, known ? "a key of another root (" + std::string(root_name) + ") in this hive"
                       : "unknown root key \"" + std::string(root_name) + "\"");
      return false;
    }
  }
  const size_t fixed = path.size();
  for (const std::string& part : SplitString(name, '\\'))
    if (!part.empty()) path.push_back(part);
  if (path.size() > kRegMaxKeyDepth) {
    Problem(i, "the key is nested too deeply");
    return false;
  }
  if (deletion && path.size() == fixed) {
    Problem(i, "a root key cannot be deleted");
    return false;
  }
  return true;
}

void RegHiveParser::KeyLine(size_t i, std::string_view text) {
  std::vector<std::string> path;
  bool deletion = false;
  if (!ParseKeyPath(i, text, path, deletion)) {
    mode_ = Mode::kSkip;
    return;
  }
  if (deletion) {
    hive_.DeleteKey(path);
    mode_ = Mode::kDeleted;
    return;
  }
  RegHiveKey* key = hive_.top_.get();
  for (const std::string& name : path) key = &key->AddSubkey(name);
  current_ = key;
  mode_ = Mode::kKey;
}

void RegHiveParser::ValueLine(size_t& i, std::string_view text) {
  const size_t line = i;
  RegHiveValue value;
  size_t p = 0;
  if (text[0] == '@') {
    p = 1;
  } else {
    p = 1;
    bool ok = true;
    if (wine()) {
      std::u16string units;
      ok = ParseWineText(text, p, '"', units);
      if (ok) {
        value.name = Utf16ToUtf8(units, &ok);
        if (!ok) {
          Problem(line, "the value name is not valid UTF-16");
          return;
        }
      }
    } else {
      ok = ParseRegeditText(text, p, value.name);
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
  const size_t start = i;
  if (!ParseValueData(i, text, p, value, deletion)) return;
  for (size_t k = start; k <= i; ++k) value.text += lines_[k].raw;
  if (deletion) {
    // The deletion line stays part of the key's text, so the key itself is
    // not changed by it.
    current_->EraseValue(value.name);
    return;
  }
  current_->PutValue(std::move(value));
}

bool RegHiveParser::ParseValueData(size_t& i, std::string_view text, size_t p, RegHiveValue& value, bool& deletion) {
  const size_t line = i;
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
      std::u16string units;
      if (!ParseWineText(text, q, '"', units)) {
        Problem(line, "unterminated string");
        return false;
      }
      if (!ends_clean(q)) return false;
      value.type = form.type;
      units += u'\0';
      AppendUnitsAsData(value.data, units);
      return true;
    }
  } else if (!rest.empty() && rest[0] == '"') {
    size_t q = p + 1;
    std::string s;
    if (!ParseRegeditText(text, q, s)) {
      Problem(line, "unterminated string");
      return false;
    }
    if (!ends_clean(q)) return false;
    value.type = REG_SZ;
    value.data = RegStringData(s);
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
    value.type = REG_DWORD;
    value.data.resize(4);
    StoreLE32(value.data.data(), v);
    return true;
  }
  size_t q = 0;
  if (rest.substr(0, 4) == "hex:") {
    value.type = REG_BINARY;
    q = p + 4;
  } else if (rest.substr(0, 4) == "hex(") {
    q = p + 4;
    uint64_t type = 0;
    int digits = 0;
    while (q < text.size() && IsHexDigit(text[q]) && digits < 9) {
      type = type * 16 + static_cast<uint64_t>(HexValue(text[q++]));
      ++digits;
    }
    if (digits == 0 || digits > 8 || text.substr(q, 2) != "):") {
      Problem(line, "bad value type in hex(...)");
      return false;
    }
    value.type = static_cast<uint32_t>(type);
    q += 2;
  } else {
    Problem(line, "unknown value type");
    return false;
  }
  if (!ParseHex(i, text, q, value.data)) return false;
  if (hive_.format_ == RegHiveFormat::kRegedit4 &&
      (value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ)) {
    // REGEDIT4 holds the text of string types as ANSI bytes.
    const std::u16string units = AnsiDataToUnits(value.data);
    value.data.clear();
    AppendUnitsAsData(value.data, units);
  }
  return true;
}

bool RegHiveParser::ParseHex(size_t& i, std::string_view text, size_t p, std::vector<uint8_t>& out) {
  const size_t line = i;
  for (;;) {
    while (p < text.size() && IsBlank(text[p])) ++p;
    if (p >= text.size()) return true;
    if (text[p] == '\\' && OnlyBlanks(text.substr(p + 1))) {
      if (i + 1 >= lines_.size()) {
        Problem(line, "the file ends inside the value");
        return false;
      }
      ++i;
      if (!LineUsable(i)) {
        Problem(i, "invalid text in a continued value");
        return false;
      }
      text = lines_[i].text;
      p = 0;
      continue;
    }
    if (!IsHexDigit(text[p])) {
      Problem(i, "bad hex data");
      return false;
    }
    unsigned v = static_cast<unsigned>(HexValue(text[p++]));
    if (p < text.size() && IsHexDigit(text[p])) v = v * 16 + static_cast<unsigned>(HexValue(text[p++]));
    out.push_back(static_cast<uint8_t>(v));
    while (p < text.size() && IsBlank(text[p])) ++p;
    if (p < text.size() && text[p] == ',') {
      ++p;
      continue;
    }
    if (p >= text.size() || text[p] == '\\') continue;
    Problem(i, "bad hex data");
    return false;
  }
}

}  // namespace qel
