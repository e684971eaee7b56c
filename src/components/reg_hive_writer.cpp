/*
 * Turns a hive's key tree back into file text and then into bytes. Run puts down the header, Key
 * walks the tree depth first and appends to one UTF-8 buffer, and Encode converts that buffer at
 * the end. Unchanged blocks are copied from the text the hive was read from, while changed or new
 * ones are formatted by WineValue or RegeditValue according to the hive's format. A value that
 * cannot be stored leaves a message that Run checks after the walk, before anything is encoded.
 */
#include <algorithm>
#include <cstdio>

#include "components/reg_hive.h"
#include "components/reg_hive_text.h"
#include "rtl/byte_order.h"
#include "rtl/codepage.h"
#include "rtl/strings.h"

namespace qel {

using namespace reg_text;

// ---- writing ---------------------------------------------------------------------------

class RegHiveWriter {
 public:
  explicit RegHiveWriter(const RegHive& hive) : h_(hive) {}
  Status Run(std::string& bytes);

 private:
  void Key(const RegHiveKey& key, bool is_top);
  void EnsureLineEnd() {
    // Testing for '\n' alone covers both LF and CRLF text.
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
  Status Encode(std::string& bytes);
  bool wine() const { return h_.format_ == RegHiveFormat::kWine; }

  // Held by reference, so the hive must outlive the writer and stay unmodified during Run.
  const RegHive& h_;
  std::string out_;
  // Names from below the top key down to the current one, as views into the keys' own name
  // strings.
  std::vector<std::string_view> path_;
  // Empty means success. The walk goes on after a failure, so the last failing value's message is
  // the one reported.
  std::string error_;
  // True while the last block written was formatted here rather than copied.
  bool after_new_block_ = false;
};

Status RegHive::Serialize(std::string& out) const { return RegHiveWriter(*this).Run(out); }

namespace {

// Wine's escaping of names and strings.
std::string WineText(std::u16string_view u, std::string_view specials) {
  // Indexed by control code: 10 gives 'n', 27 gives 'e'. A '.' marks a code without a letter,
  // which is written in octal.
  static const char kEscapes[33] = ".......abtnvfr.............e....";
  std::string out;
  out.reserve(u.size());
  char buffer[16];
  for (size_t i = 0; i < u.size(); ++i) {
    const char16_t c = u[i];
    const bool has_next = i + 1 < u.size();
    const char16_t next = has_next ? u[i + 1] : 0;
    if (c > 127) {
      // A hex digit right after the escape would read as part of the number, so the escape is
      // padded to four digits: U+00E9 before 'a' becomes \x00e9a, but before 'z' just \xe9z. The
      // range test comes before the cast, which could otherwise cut a wide unit down to a digit.
      const bool hex_next = has_next && next < 128 && IsHexDigit(static_cast<char>(next));
      std::snprintf(buffer, sizeof buffer, hex_next ? "\\x%04x" : "\\x%x", static_cast<unsigned>(c));
      out += buffer;
    } else if (c < 32) {
      if (kEscapes[c] != '.') {
        out += '\\';
        out += kEscapes[c];
      } else {
        // Same care for octal, with three digits: code 1 before '2' becomes \0012, otherwise \1.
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

// Works on UTF-8 bytes. Bytes of multi-byte characters are all 0x80 or above, so none can match an
// escaped character.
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

}  // namespace

Status RegHiveWriter::Run(std::string& bytes) {
  if (h_.header_.empty()) {
    out_ = std::string(kRegWineHeader) + h_.eol_ + std::string(kRegWineRelativeTo) +
           std::string(h_.root_ == RegHiveRoot::kMachine ? kRegWineMachineBase : kRegWineUserBase) + h_.eol_;
  } else {
    // Most text is usually copied from the source, so its size plus some slack avoids repeated
    // growth.
    out_.reserve(h_.text_.size() + 4096);
    out_ = h_.header_;
  }
  Key(*h_.top_, true);
  // Must precede Encode: after a failed value the buffer holds an unfinished line, and returning
  // here leaves the caller's bytes untouched.
  if (!error_.empty()) return Status::InvalidArgument(error_);
  return Encode(bytes);
}

// Takes one of three ways for the key itself: copy its source block, format a new block, or write
// nothing. The last is for an unchanged key without block, values or meta lines that has subkeys,
// since their full paths already imply it, and for an empty top key. Subkeys are visited in every
// case.
void RegHiveWriter::Key(const RegHiveKey& key, bool is_top) {
  if (!key.changed_ && key.has_block_) {
    // Blocks read from the file carry their own spacing; one written anew
    // before it gets the blank line the file would have had.
    if (after_new_block_)
      EnsureBlankLine();
    else
      EnsureLineEnd();
    out_.append(h_.text_, key.block_begin_, key.block_end_ - key.block_begin_);
    after_new_block_ = false;
  } else if (key.changed_ || (key.body_ && (!key.body_->values.empty() || !key.body_->meta.empty())) ||
             (key.subkeys().empty() && !is_top)) {
    // Only a changed key can have a body here: one read from the file and
    // left unchanged was written from its text above.
    const RegHiveKey::Body& body = key.body();
    EnsureBlankLine();
    after_new_block_ = true;
    if (wine()) {
      std::string path;
      for (size_t i = 0; i < path_.size(); ++i) {
        // Wine separates path parts with a doubled backslash; brackets inside a name are escaped
        // so that they cannot end the header.
        if (i) path += "\\\\";
        path += WineText(Utf8ToUtf16(path_[i]), "[]");
      }
      const uint64_t ft = body.modified ? body.modified : NowFiletime();
      char time[64];
      // FILETIME counts 100 ns ticks, so dividing by 10000000 gives whole seconds since 1970.
      std::snprintf(time, sizeof time, "] %llu", static_cast<unsigned long long>((ft - kEpochFiletime) / 10000000));
      out_ += "[" + path + time + h_.eol_;
      // The low half is padded to eight digits so that both halves read as one number: 0x100000002
      // gives 100000002, where unpadded halves would give 12.
      std::snprintf(time, sizeof time, "#time=%x%08x", static_cast<unsigned>(ft >> 32), static_cast<unsigned>(ft));
      out_ += time + h_.eol_;
      for (std::string_view meta : body.meta) (out_ += meta) += h_.eol_;
    } else {
      std::string line = "[" + std::string(RegRootName(h_.root_));
      for (std::string_view name : path_) (line += "\\") += name;
      out_ += line + "]" + h_.eol_;
    }
    for (const RegHiveValue& v : body.values) {
      // A value that carries its own text is written with it verbatim, not rebuilt from type and
      // data.
      if (!v.text.empty()) {
        out_ += v.text;
        EnsureLineEnd();
      } else {
        out_ += (wine() ? WineValue(v) : RegeditValue(v)) + h_.eol_;
      }
    }
  }
  for (const RegHiveKey& sub : key.subkeys()) {
    path_.push_back(sub.name_);
    Key(sub, false);
    path_.pop_back();
  }
}

void RegHiveWriter::HexData(std::string& line, std::string_view prefix, const std::vector<uint8_t>& data) {
  line += prefix;
  // Starts from the whole line so far, name included, so a long name leaves room for fewer bytes
  // before the first break.
  size_t count = line.size();
  char digits[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(digits, sizeof digits, "%02x", data[i]);
    line += digits;
    count += 2;
    if (i + 1 < data.size()) {
      line += ',';
      // Breaks only after a comma, never after the last byte. With an 8-character start such as
      // "a"=hex: the count reaches 77 after 23 bytes; continuation lines start at 2 for their
      // indent and take 25.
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
  const bool text_form = (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ) &&
                         v.data.size() >= 2 && v.data.size() % 2 == 0 && units.back() == 0;
  if (text_form) {
    line += v.type == REG_SZ ? "\"" : v.type == REG_EXPAND_SZ ? "str(2):\"" : "str(7):\"";
    // Drops just the final terminator. Inner nulls remain as escapes, so a REG_MULTI_SZ of a and
    // b, with its closing null, becomes str(7):"a\0b\0". String data that is odd-sized or
    // unterminated goes out as hex instead, which keeps its exact bytes.
    line += WineText(std::u16string_view(units).substr(0, units.size() - 1), "\"") + "\"";
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "dword:%08x", LoadLE32(v.data.data()));
    line += buffer;
  } else {
    char prefix[24];
    if (v.type == REG_BINARY)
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
  const bool string_type = v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ;
  if (v.type == REG_SZ && v.data.size() >= 2 && v.data.size() % 2 == 0 && units.back() == 0 &&
      units.find(u'\0') == units.size() - 1) {
    bool lossless = true;
    const std::string text = Utf16ToUtf8(std::u16string_view(units).substr(0, units.size() - 1), &lossless);
    // Only a REG_SZ whose sole null is its terminator gets quotes. If the conversion to UTF-8
    // loses something, the value falls through to hex below.
    if (lossless) return line + "\"" + RegeditText(text) + "\"";
  }
  if (v.type == REG_DWORD && v.data.size() == 4) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "dword:%08x", LoadLE32(v.data.data()));
    return line + buffer;
  }
  char prefix[24];
  if (v.type == REG_BINARY)
    std::snprintf(prefix, sizeof prefix, "hex:");
  else
    std::snprintf(prefix, sizeof prefix, "hex(%x):", v.type);
  // In REGEDIT4 the hex of string types holds Windows-1252 bytes, not UTF-16: data 41 00 42 00 is
  // written as 41,42. Other types keep their raw bytes.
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

Status RegHiveWriter::Encode(std::string& bytes) {
  bytes.clear();
  switch (h_.encoding_) {
    case RegHiveEncoding::kUtf8:
      if (h_.bom_) out_.insert(0, kUtf8Bom);
      // Moves the buffer away, so a writer serves a single Run; Serialize creates a new one per
      // call.
      bytes = std::move(out_);
      return Status::Ok();
    case RegHiveEncoding::kAnsi:
      if (!TryUtf8ToAnsi(out_, bytes)) {
        return Status::InvalidArgument("the text cannot be stored in the Windows-1252 code page of a REGEDIT4 file");
      }
      // A REGEDIT4 file whose bytes beyond ASCII are valid UTF-8 is read as
      // UTF-8 (tools that write UTF-8 save such files): Windows-1252 text
      // that happens to look so would come back as other characters.
      if (!std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; }) &&
          IsValidUtf8(bytes)) {
        // For example, the characters Ã© are bytes C3 A9 in Windows-1252, which as UTF-8 mean é.
        // Pure ASCII is exempt because it reads the same either way.
        return Status::InvalidArgument("the Windows-1252 text of this REGEDIT4 file would read back as UTF-8");
      }
      return Status::Ok();
    case RegHiveEncoding::kUtf16Le:
    case RegHiveEncoding::kUtf16Be: {
      std::u16string units;
      // Added as a unit before conversion, so the mark comes out in the file's byte order: FF FE
      // for little endian, FE FF for big.
      if (h_.bom_) units += u'\xFEFF';
      units += Utf8ToUtf16(out_);
      AppendUtf16Bytes(bytes, units, h_.encoding_ == RegHiveEncoding::kUtf16Be ? ByteOrder::kBig : ByteOrder::kLittle);
      return Status::Ok();
    }
  }
  // Reached only if the encoding holds a value that no case above handles.
  return Status::Failed("the hive's encoding is unknown");
}

}  // namespace qel
