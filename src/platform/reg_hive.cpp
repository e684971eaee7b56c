#include "platform/reg_hive.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "rtl/byte_order.h"
#include "rtl/codepage.h"
#include "rtl/strings.h"

namespace qel {

namespace {

constexpr uint32_t kSz = 1;
constexpr uint32_t kExpandSz = 2;
constexpr uint32_t kBinary = 3;
constexpr uint32_t kDword = 4;
constexpr uint32_t kLink = 6;
constexpr uint32_t kMultiSz = 7;

constexpr std::string_view kWineHeader = "WINE REGISTRY Version 2";
constexpr std::string_view kRegedit4Header = "REGEDIT4";
constexpr std::string_view kRegedit5Header = "Windows Registry Editor Version 5.00";

// FILETIME (100 ns since 1601) of the Unix epoch.
constexpr uint64_t kEpochFiletime = 116444736000000000ULL;

uint64_t NowFiletime() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
  return kEpochFiletime + static_cast<uint64_t>(std::max<int64_t>(ticks, 0));
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
std::string_view TrimBlanksLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}
std::string_view TrimBlanksRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (IsBlank(s[n - 1]) || s[n - 1] == '\r')) --n;
  return s.substr(0, n);
}
bool OnlyBlanks(std::string_view s) { return TrimBlanksLeft(TrimBlanksRight(s)).empty(); }

// Windows-1252 bytes of UTF-16 units; false when one has no 1252 form.
bool UnitsToAnsiBytes(std::u16string_view u, std::vector<uint8_t>& out) {
  for (char16_t c : u) {
    const int b = UnicodeToAnsiChar(c);
    if (b < 0) return false;
    out.push_back(static_cast<uint8_t>(b));
  }
  return true;
}

std::u16string AnsiDataToUnits(const std::vector<uint8_t>& bytes) {
  std::u16string u;
  u.reserve(bytes.size());
  for (uint8_t b : bytes) u += static_cast<char16_t>(AnsiCharToUnicode(b));
  return u;
}

std::u16string DataToUnits(const std::vector<uint8_t>& data) {
  return Utf16FromBytes(data.data(), data.size(), ByteOrder::kLittle);
}

void AppendUnitsAsData(std::vector<uint8_t>& data, std::u16string_view u) {
  AppendUtf16Bytes(data, u, ByteOrder::kLittle);
}

// ---- names ----------------------------------------------------------------------

const char* RootName(RegHiveRoot root) {
  return root == RegHiveRoot::kMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

const char* kAllRootNames[] = {"HKEY_CLASSES_ROOT",
                               "HKEY_CURRENT_USER",
                               "HKEY_LOCAL_MACHINE",
                               "HKEY_USERS",
                               "HKEY_PERFORMANCE_DATA",
                               "HKEY_CURRENT_CONFIG",
                               "HKEY_DYN_DATA",
                               "HKCR",
                               "HKCU",
                               "HKLM",
                               "HKU",
                               "HKCC"};

}  // namespace

std::string RegFoldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) Utf8Append(out, FoldCase(Utf8Next(name, i)));
  return out;
}

// ---- value data ------------------------------------------------------------------

std::vector<uint8_t> RegStringData(std::string_view utf8) {
  std::vector<uint8_t> data;
  AppendUnitsAsData(data, Utf8ToUtf16(utf8));
  data.push_back(0);
  data.push_back(0);
  return data;
}

std::string RegDataToString(const std::vector<uint8_t>& data) {
  std::u16string u = DataToUnits(data);
  const size_t zero = u.find(u'\0');
  if (zero != std::u16string::npos) u.resize(zero);
  return Utf16ToUtf8(u);
}

std::vector<uint8_t> RegMultiStringData(const std::vector<std::string>& strings) {
  std::vector<uint8_t> data;
  for (const std::string& s : strings) {
    AppendUnitsAsData(data, Utf8ToUtf16(s));
    data.push_back(0);
    data.push_back(0);
  }
  data.push_back(0);
  data.push_back(0);
  return data;
}

std::vector<std::string> RegDataToMultiString(const std::vector<uint8_t>& data) {
  std::vector<std::string> out;
  const std::u16string u = DataToUnits(data);
  size_t start = 0;
  while (start < u.size()) {
    size_t zero = u.find(u'\0', start);
    if (zero == std::u16string::npos) zero = u.size();
    if (zero == start) break;  // the empty string ends the list
    out.push_back(Utf16ToUtf8(std::u16string_view(u).substr(start, zero - start)));
    start = zero + 1;
  }
  return out;
}

// ---- RegHiveKey ----------------------------------------------------------------

RegHiveKey::RegHiveKey(std::string name) : name_(std::move(name)) {}

RegHiveKey* RegHiveKey::FindSubkey(std::string_view name) const {
  const auto it = subkey_index_.find(RegFoldName(name));
  return it == subkey_index_.end() ? nullptr : it->second;
}

RegHiveKey& RegHiveKey::AddSubkey(std::string_view name, bool* created) {
  std::string folded = RegFoldName(name);
  const auto it = subkey_index_.find(folded);
  if (it != subkey_index_.end()) {
    if (created) *created = false;
    return *it->second;
  }
  subkeys_.push_back(std::make_unique<RegHiveKey>(std::string(name)));
  RegHiveKey* key = subkeys_.back().get();
  subkey_index_.emplace(std::move(folded), key);
  if (created) *created = true;
  return *key;
}

std::unique_ptr<RegHiveKey> RegHiveKey::RemoveSubkey(std::string_view name) {
  const auto it = subkey_index_.find(RegFoldName(name));
  if (it == subkey_index_.end()) return nullptr;
  RegHiveKey* key = it->second;
  subkey_index_.erase(it);
  const auto pos = std::find_if(subkeys_.begin(), subkeys_.end(),
                                [key](const std::unique_ptr<RegHiveKey>& k) { return k.get() == key; });
  std::unique_ptr<RegHiveKey> owned = std::move(*pos);
  subkeys_.erase(pos);
  return owned;
}

const RegHiveValue* RegHiveKey::FindValue(std::string_view name) const {
  const auto it = value_index_.find(RegFoldName(name));
  return it == value_index_.end() ? nullptr : &values_[it->second];
}

void RegHiveKey::PutValue(RegHiveValue value) {
  std::string folded = RegFoldName(value.name);
  const auto it = value_index_.find(folded);
  if (it != value_index_.end()) {
    // A later line for the same name replaces the value where it stands; the
    // name keeps the spelling it was first given, as Windows keeps it.
    value.name = std::move(values_[it->second].name);
    values_[it->second] = std::move(value);
    return;
  }
  value_index_.emplace(std::move(folded), values_.size());
  values_.push_back(std::move(value));
}

void RegHiveKey::SetValue(std::string_view name, uint32_t type, std::vector<uint8_t> data) {
  PutValue(RegHiveValue{std::string(name), type, std::move(data), {}});
  MarkChanged();
}

bool RegHiveKey::EraseValue(std::string_view name) {
  const auto it = value_index_.find(RegFoldName(name));
  if (it == value_index_.end()) return false;
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(it->second));
  value_index_.clear();
  for (size_t i = 0; i < values_.size(); ++i) value_index_.emplace(RegFoldName(values_[i].name), i);
  return true;
}

bool RegHiveKey::DeleteValue(std::string_view name) {
  if (!EraseValue(name)) return false;
  MarkChanged();
  return true;
}

void RegHiveKey::MarkChanged() {
  changed_ = true;
  modified_ = NowFiletime();
  block_.clear();
}

// ---- RegHive ---------------------------------------------------------------------

RegHive::RegHive(RegHiveRoot root) : root_(root), top_(std::make_unique<RegHiveKey>("")) {}

RegHiveKey* RegHive::FindKey(const std::vector<std::string>& path) const {
  RegHiveKey* key = top_.get();
  for (const std::string& name : path) {
    key = key->FindSubkey(name);
    if (!key) return nullptr;
  }
  return key;
}

RegHiveKey* RegHive::CreateKey(const std::vector<std::string>& path, bool* created) {
  if (created) *created = false;
  if (path.size() > kRegMaxKeyDepth) return nullptr;
  RegHiveKey* key = top_.get();
  for (const std::string& name : path) {
    bool is_new = false;
    key = &key->AddSubkey(name, &is_new);
    if (is_new) {
      key->MarkChanged();
      if (created) *created = true;
    }
  }
  return key;
}

bool RegHive::DeleteKey(const std::vector<std::string>& path) {
  if (path.empty()) return false;
  RegHiveKey* parent = FindKey(std::vector<std::string>(path.begin(), path.end() - 1));
  return parent && parent->RemoveSubkey(path.back()) != nullptr;
}

namespace {

// Link targets are written in the kernel's namespace; a hive's keys sit below
// the path its header says they are relative to. Empty when that is unknown.
std::vector<std::string> NamespacePath(std::string_view header, RegHiveRoot root) {
  constexpr std::string_view kRelative = ";; All keys relative to ";
  const size_t relative = header.find(kRelative);
  if (relative == std::string_view::npos)
    return root == RegHiveRoot::kMachine ? std::vector<std::string>{"Registry", "Machine"}
                                         : std::vector<std::string>{};  // whose user it is is not said
  const size_t from = relative + kRelative.size();
  const std::string_view line = TrimBlanksRight(header.substr(from, header.find('\n', from) - from));
  std::vector<std::string> base{"Registry"};
  for (std::string& name : SplitString(line, '\\'))
    if (!name.empty()) base.push_back(std::move(name));
  return base;
}

}  // namespace

bool RegHive::ResolveLinks(std::vector<std::string>& path) const {
  std::vector<std::string> out = path;
  std::vector<std::string> base;  // read when the first link is met
  size_t required = 0;            // leading names that are a link's target, which must exist
  for (int links = 0;;) {
    const RegHiveKey* key = top_.get();
    const RegHiveKey* link = nullptr;
    size_t i = 0;  // past the link when one is met
    while (i < out.size() && !link) {
      key = key->FindSubkey(out[i]);
      if (!key) {
        if (i < required) return false;
        break;
      }
      ++i;
      if (std::find(key->meta_.begin(), key->meta_.end(), "#link") != key->meta_.end()) link = key;
    }
    if (!link) {
      path = std::move(out);
      return true;
    }
    const RegHiveValue* value = link->FindValue("SymbolicLinkValue");
    if (++links > kRegMaxLinksPerPath || !value || value->type != kLink) return false;
    if (links == 1) base = NamespacePath(header_, root_);
    const std::string text = RegDataToString(value->data);
    std::vector<std::string> target;
    for (std::string& name : SplitString(text, '\\'))
      if (!name.empty()) target.push_back(std::move(name));
    if (text.empty() || text[0] != '\\' || base.empty() || target.size() < base.size()) return false;
    for (size_t k = 0; k < base.size(); ++k)
      if (RegFoldName(target[k]) != RegFoldName(base[k])) return false;
    target.erase(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(base.size()));
    required = target.size() + (required > i ? required - i : 0);
    target.insert(target.end(), out.begin() + static_cast<std::ptrdiff_t>(i), out.end());
    out = std::move(target);
  }
}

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
  if (first == kWineHeader) {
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
      const bool known = std::any_of(std::begin(kAllRootNames), std::end(kAllRootNames),
                                     [&](const char* r) { return SameText(root_name, r); });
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
      {"\"", kSz}, {"str:\"", kSz}, {"str(2):\"", kExpandSz}, {"str(7):\"", kMultiSz}};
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
    value.type = kSz;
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
    value.type = kDword;
    value.data.resize(4);
    StoreLE32(value.data.data(), v);
    return true;
  }
  size_t q = 0;
  if (rest.substr(0, 4) == "hex:") {
    value.type = kBinary;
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
      (value.type == kSz || value.type == kExpandSz || value.type == kMultiSz)) {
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

// ---- writing ---------------------------------------------------------------------------

class RegHiveWriter {
 public:
  explicit RegHiveWriter(const RegHive& hive) : h_(hive) {}
  bool Run(std::string& bytes, std::string& error);

 private:
  void Key(const RegHiveKey& key, bool is_top);
  void EnsureLineEnd() {
    if (!out_.empty() && out_.back() != '\n') out_ += h_.eol_;
  }
  void EnsureBlankLine() {
    EnsureLineEnd();
    if (out_.empty()) return;
    const bool blank = out_.size() >= 2 && (out_.compare(out_.size() - 2, 2, "\n\n") == 0 ||
                                            (out_.size() >= 3 && out_.compare(out_.size() - 3, 3, "\n\r\n") == 0));
    if (!blank) out_ += h_.eol_;
  }
  std::string WineValue(const RegHiveValue& v);
  std::string RegeditValue(const RegHiveValue& v);
  void HexData(std::string& line, std::string_view prefix, const std::vector<uint8_t>& data);
  bool Encode(std::string& bytes, std::string& error) const;
  bool wine() const { return h_.format_ == RegHiveFormat::kWine; }

  const RegHive& h_;
  std::string out_;
  std::vector<const std::string*> path_;
  std::string error_;
  bool after_new_block_ = false;
};

bool RegHive::Serialize(std::string& out, std::string& error) const { return RegHiveWriter(*this).Run(out, error); }

// Wine's escaping of names and strings.
std::string WineText(std::u16string_view u, std::string_view specials) {
  static const char kEscapes[33] = ".......abtnvfr.............e....";
  std::string out;
  out.reserve(u.size());
  char buffer[16];
  for (size_t i = 0; i < u.size(); ++i) {
    const char16_t c = u[i];
    const bool has_next = i + 1 < u.size();
    const char16_t next = has_next ? u[i + 1] : 0;
    if (c > 127) {
      const bool hex_next = has_next && next < 128 && IsHexDigit(static_cast<char>(next));
      std::snprintf(buffer, sizeof buffer, hex_next ? "\\x%04x" : "\\x%x", static_cast<unsigned>(c));
      out += buffer;
    } else if (c < 32) {
      if (kEscapes[c] != '.') {
        out += '\\';
        out += kEscapes[c];
      } else {
        const bool octal_next = has_next && next >= '0' && next <= '7';
        std::snprintf(buffer, sizeof buffer, octal_next ? "\\%03o" : "\\%o", static_cast<unsigned>(c));
        out += buffer;
      }
    } else {
      if (c == '\\' || specials.find(static_cast<char>(c)) != std::string_view::npos) out += '\\';
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string RegeditText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool RegHiveWriter::Run(std::string& bytes, std::string& error) {
  if (h_.header_.empty()) {
    out_ = std::string(kWineHeader) + h_.eol_ + ";; All keys relative to " +
           (h_.root_ == RegHiveRoot::kMachine ? "\\\\Machine" : "\\\\User\\\\S-1-5-21-0-0-0-1000") + h_.eol_;
  } else {
    out_ = h_.header_;
  }
  Key(*h_.top_, true);
  if (!error_.empty()) {
    error = error_;
    return false;
  }
  return Encode(bytes, error);
}

void RegHiveWriter::Key(const RegHiveKey& key, bool is_top) {
  if (!key.changed_ && key.has_block_) {
    // Blocks read from the file carry their own spacing; one written anew
    // before it gets the blank line the file would have had.
    if (after_new_block_)
      EnsureBlankLine();
    else
      EnsureLineEnd();
    out_ += key.block_;
    after_new_block_ = false;
  } else if (key.changed_ || !key.values_.empty() || !key.meta_.empty() || (key.subkeys_.empty() && !is_top)) {
    EnsureBlankLine();
    after_new_block_ = true;
    if (wine()) {
      std::string path;
      for (size_t i = 0; i < path_.size(); ++i) {
        if (i) path += "\\\\";
        path += WineText(Utf8ToUtf16(*path_[i]), "[]");
      }
      const uint64_t ft = key.modified_ ? key.modified_ : NowFiletime();
      char time[64];
      std::snprintf(time, sizeof time, "] %llu", static_cast<unsigned long long>((ft - kEpochFiletime) / 10000000));
      out_ += "[" + path + time + h_.eol_;
      std::snprintf(time, sizeof time, "#time=%x%08x", static_cast<unsigned>(ft >> 32), static_cast<unsigned>(ft));
      out_ += time + h_.eol_;
      for (const std::string& meta : key.meta_) out_ += meta + h_.eol_;
    } else {
      std::string line = std::string("[") + RootName(h_.root_);
      for (const std::string* name : path_) line += "\\" + *name;
      out_ += line + "]" + h_.eol_;
    }
    for (const RegHiveValue& v : key.values_) {
      if (!v.text.empty()) {
        out_ += v.text;
        EnsureLineEnd();
      } else {
        out_ += (wine() ? WineValue(v) : RegeditValue(v)) + h_.eol_;
      }
    }
  }
  for (const auto& sub : key.subkeys_) {
    path_.push_back(&sub->name_);
    Key(*sub, false);
    path_.pop_back();
  }
}

void RegHiveWriter::HexData(std::string& line, std::string_view prefix, const std::vector<uint8_t>& data) {
  line += prefix;
  size_t count = line.size();
  char digits[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(digits, sizeof digits, "%02x", data[i]);
    line += digits;
    count += 2;
    if (i + 1 < data.size()) {
      line += ',';
      if (++count > 76) {
        line += "\\" + h_.eol_ + "  ";
        count = 2;
      }
    }
  }
}

std::string RegHiveWriter::WineValue(const RegHiveValue& v) {
  std::string line = v.name.empty() ? "@=" : "\"" + WineText(Utf8ToUtf16(v.name), "\"") + "\"=";
  const std::u16string units = DataToUnits(v.data);
  const bool text_form = (v.type == kSz || v.type == kExpandSz || v.type == kMultiSz) && v.data.size() >= 2 &&
                         v.data.size() % 2 == 0 && units.back() == 0;
  if (text_form) {
    line += v.type == kSz ? "\"" : v.type == kExpandSz ? "str(2):\"" : "str(7):\"";
    line += WineText(std::u16string_view(units).substr(0, units.size() - 1), "\"") + "\"";
  } else if (v.type == kDword && v.data.size() == 4) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "dword:%08x", LoadLE32(v.data.data()));
    line += buffer;
  } else {
    char prefix[24];
    if (v.type == kBinary)
      std::snprintf(prefix, sizeof prefix, "hex:");
    else
      std::snprintf(prefix, sizeof prefix, "hex(%x):", v.type);
    HexData(line, prefix, v.data);
  }
  return line;
}

std::string RegHiveWriter::RegeditValue(const RegHiveValue& v) {
  std::string line = v.name.empty() ? "@=" : "\"" + RegeditText(v.name) + "\"=";
  const bool v4 = h_.format_ == RegHiveFormat::kRegedit4;
  const std::u16string units = DataToUnits(v.data);
  const bool string_type = v.type == kSz || v.type == kExpandSz || v.type == kMultiSz;
  if (v.type == kSz && v.data.size() >= 2 && v.data.size() % 2 == 0 && units.back() == 0 &&
      units.find(u'\0') == units.size() - 1) {
    bool lossless = true;
    const std::string text = Utf16ToUtf8(std::u16string_view(units).substr(0, units.size() - 1), &lossless);
    if (lossless) return line + "\"" + RegeditText(text) + "\"";
  }
  if (v.type == kDword && v.data.size() == 4) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "dword:%08x", LoadLE32(v.data.data()));
    return line + buffer;
  }
  char prefix[24];
  if (v.type == kBinary)
    std::snprintf(prefix, sizeof prefix, "hex:");
  else
    std::snprintf(prefix, sizeof prefix, "hex(%x):", v.type);
  if (v4 && string_type) {
    std::vector<uint8_t> ansi;
    if (v.data.size() % 2 || !UnitsToAnsiBytes(units, ansi)) {
      error_ = "the value \"" + v.name + "\" cannot be stored in a REGEDIT4 file";
      return line;
    }
    HexData(line, prefix, ansi);
  } else {
    HexData(line, prefix, v.data);
  }
  return line;
}

bool RegHiveWriter::Encode(std::string& bytes, std::string& error) const {
  bytes.clear();
  switch (h_.encoding_) {
    case RegHiveEncoding::kUtf8:
      if (h_.bom_) bytes = kUtf8Bom;
      bytes += out_;
      return true;
    case RegHiveEncoding::kAnsi:
      if (!TryUtf8ToAnsi(out_, bytes)) {
        error = "the text cannot be stored in the Windows-1252 code page of a REGEDIT4 file";
        return false;
      }
      return true;
    case RegHiveEncoding::kUtf16Le:
    case RegHiveEncoding::kUtf16Be: {
      std::u16string units;
      if (h_.bom_) units += u'\xFEFF';
      units += Utf8ToUtf16(out_);
      AppendUtf16Bytes(bytes, units, h_.encoding_ == RegHiveEncoding::kUtf16Be ? ByteOrder::kBig : ByteOrder::kLittle);
      return true;
    }
  }
  return false;
}

}  // namespace qel
