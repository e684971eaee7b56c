// Reading a hive's text. One pass over the whole file finds every key line,
// builds the key tree and checks every other line as strictly as decoding
// it would, so that the problems of a file are all known once it is read;
// the values themselves are decoded later, key by key, on first use (and at
// once for a key that the file names twice, whose blocks are merged). Both
// run the same line loop; the pass finds where quoted text ends with
// scanners that decode nothing, and decoding runs the full parsers.
#include <algorithm>
#include <atomic>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cassert>
#include <cstring>
#include <deque>

#include "components/reg_hive.h"
#include "components/reg_hive_text.h"
#include "platform/side_by_side.h"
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
// file only needs to know where they end, which it finds sixteen bytes at a
// time. Decoding runs the parsers above on the same text and ends at the
// same place (an assertion in Problem() watches that they agree).

// The position of the first a or b at or after from, else s.size(). Sixteen
// bytes at a time (SSE2 is part of every x86-64 processor); the last bytes
// of a text of sixteen or more come from one load that ends at its end.
size_t FindEither(std::string_view s, size_t from, char a, char b) {
  size_t i = from;
#if defined(__SSE2__)
  if (s.size() >= 16) {
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
    auto match = [&](size_t at) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(w, va), _mm_cmpeq_epi8(w, vb))));
    };
    for (; i + 16 <= s.size(); i += 16)
      if (const unsigned m = match(i)) return i + static_cast<size_t>(__builtin_ctz(m));
    if (i >= s.size()) return s.size();
    const size_t last = s.size() - 16;
    const unsigned m = match(last) >> (i - last);  // without the bytes before i
    return m ? i + static_cast<size_t>(__builtin_ctz(m)) : s.size();
  }
#endif
  for (; i < s.size(); ++i)
    if (s[i] == a || s[i] == b) return i;
  return s.size();
}

// Whether no line of the text is unusable: it holds no zero byte, and as
// UTF-8 no invalid sequence. One pass, sixteen bytes at a time while they
// are ASCII; what lies beyond is checked sequence by sequence.
bool CleanText(std::string_view s, bool utf8) {
  if (!utf8) return s.find('\0') == std::string_view::npos;
  size_t i = 0;
  // Checks the bytes from i on, up to until or just past it when a sequence
  // goes on there; false at a zero byte or an invalid sequence.
  auto sequences = [&](size_t until) {
    while (i < until) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c == 0) return false;
      if (c < 0x80) {
        ++i;
        continue;
      }
      const size_t at = i;
      // U+FFFD itself is valid when it was really encoded (EF BF BD).
      if (Utf8Next(s, i) == 0xFFFD && !(i == at + 3 && s.substr(at, 3) == "\xEF\xBF\xBD")) return false;
    }
    return true;
  };
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= s.size()) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(w, zero))) return false;
    if (!_mm_movemask_epi8(w)) {
      i += 16;
      continue;
    }
    if (!sequences(i + 16)) return false;
  }
#endif
  return sequences(s.size());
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

// What the pass over one stretch of the text found, in the order of its lines.
// A stretch begins at a line that no value goes on into: the file's second
// line, or a key line. So a stretch is checked without knowing the ones
// before it, and stretches are checked side by side; the key tree is then
// built from their key lines in file order.
struct RegHiveStretch {
  enum class Kind : uint8_t { kKey, kDeletion, kSkip };
  // One name on a key line's path, and the hash of the path up to it (that
  // of its key in the hive's index).
  struct Name {
    const char* data;
    uint32_t size;
    uint32_t hash;
    std::string_view view() const { return {data, size}; }
  };
  struct KeyLine {
    uint32_t begin;  // of the line
    Kind kind;
    bool link;        // Wine marked the key "#link"
    uint16_t shared;  // leading names that are those of the last key line before, not repeated in names
    uint16_t depth;   // names in all
    uint32_t names;   // the first of the others, in names
  };

  size_t begin = 0, end = 0;  // [begin, end) of the text
  bool clean = false;         // no line of it is unusable (zero bytes, invalid UTF-8)
  size_t lines = 0;
  std::vector<KeyLine> keys;
  std::vector<Name> names;
  std::deque<std::string> decoded;                       // key names that were escaped in the text
  std::vector<std::pair<size_t, std::string>> problems;  // line in the stretch (from 0), text
};

class RegHiveParser {
 public:
  // Reads a whole file into the hive, checking the stretches of a large
  // text on up to that many threads.
  static void Read(RegHive& hive, std::string bytes, std::string_view label, unsigned threads);
  // Checks one stretch of a hive's text and notes what it found there; the
  // hive is only read.
  RegHiveParser(const RegHive& hive, RegHiveStretch& stretch)
      : hive_(hive), stretch_(&stretch), text_(hive.text_), limit_(stretch.end) {}
  // Decodes the block of one key of a hive read before. Only the key's body,
  // which is the key's own mutable cache, is written.
  RegHiveParser(const RegHive& hive, const RegHiveKey& key)
      : hive_(hive), current_(const_cast<RegHiveKey*>(&key)), text_(hive.text_) {}

  void Scan() {
    RegHiveStretch& s = *stretch_;
    // Most files hold no unusable line at all: then no line needs a check.
    const std::string_view all = text_.substr(s.begin, s.end - s.begin);
    s.clean = CleanText(all, hive_.encoding_ == RegHiveEncoding::kUtf8);
    // Room for the key lines of a typical hive, of which only what is used
    // is ever touched.
    s.keys.reserve(all.size() / 128);
    s.names.reserve(all.size() / 64);
    mode_ = Mode::kNone;
    Lines(s.begin);
    s.lines = line_no_;
  }
  // Decodes [begin, end), a key line and the lines of its block, into the
  // key's body (which may hold values already: a key the file names twice).
  void Decode(size_t begin, size_t end) {
    limit_ = end;
    mode_ = Mode::kKey;
    decode_ = true;
    Lines(LineAt(begin).next);  // past the key line
  }

 private:
  // One line: its text [begin, end) without the line end, the next line at next.
  struct Line {
    size_t begin = 0, end = 0, next = 0;
  };
  enum class Mode { kNone, kKey, kDeleted, kSkip };

  static std::string ProblemText(std::string_view label, size_t line, std::string_view what) {
    return std::string(label) + ":" + std::to_string(line + 1) + ": " + std::string(what);
  }
  void Problem(size_t line, const std::string& what) {
    // A key's block is decoded only after the pass over the file found it
    // sound; meeting a problem there means the checking and the decoding
    // parsers disagree (the value is then left out, as the pass would have).
    assert(stretch_ || hive_.damaged());
    if (stretch_) stretch_->problems.emplace_back(line, what);
  }
  // Builds the key tree from the key lines of the stretches, which were
  // checked; the blocks of keys named twice are decoded and merged.
  static void Join(RegHive& hive, const std::vector<RegHiveStretch>& stretches);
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
    if (stretch_ ? stretch_->clean : hive_.text_clean_) return true;
    const std::string_view t = View(l);
    if (t.find('\0') != std::string_view::npos) return false;
    return hive_.encoding_ != RegHiveEncoding::kUtf8 || IsValidUtf8(t);
  }
  bool wine() const { return hive_.format_ == RegHiveFormat::kWine; }

  void Lines(size_t from);
  void KeyLine(const Line& l, std::string_view text);
  void NoteKeyLine(size_t begin, RegHiveStretch::Kind kind);
  bool ParseKeyPath(std::string_view text, bool& deletion);
  template <bool kDecode>
  void ValueLine(Line& l, std::string_view text);
  template <bool kDecode>
  bool ParseValueData(Line& l, std::string_view text, size_t p, RegHiveValue& value, bool& deletion);
  template <bool kDecode>
  bool ParseHex(Line& l, std::string_view text, size_t p, std::vector<uint8_t>& out);

  const RegHive& hive_;
  RegHiveStretch* stretch_ = nullptr;  // null while decoding one key
  RegHiveKey* current_ = nullptr;      // the key being decoded
  std::string_view text_;              // the hive's text
  size_t limit_ = 0;                   // where the lines end
  size_t line_no_ = 0;
  Mode mode_ = Mode::kNone;
  bool decode_ = false;                      // values go into the current key's body (else they are checked only)
  std::vector<std::string_view> path_;       // of the current key line
  std::vector<std::string_view> last_path_;  // of the last key line before whose names can be shared
  std::vector<uint32_t> last_hashes_;        // of its paths up to each name
  std::u16string units_;
};

std::unique_ptr<RegHive> RegHive::Parse(std::string bytes, RegHiveRoot root, std::string_view label, unsigned threads) {
  auto hive = std::make_unique<RegHive>(root);
  RegHiveParser::Read(*hive, std::move(bytes), label, threads);
  return hive;
}

void RegHive::DecodeKey(const RegHiveKey& key) const {
  RegHiveParser(*this, key).Decode(key.block_begin_, key.block_end_);
}

namespace {

// Where a stretch may begin at or after from: a line that starts with "["
// (a key line, or a line the pass skips as it would skip a key line) after a
// line that does not end in a backslash, so no value goes on into it.
// text.size() when there is none.
size_t StretchStart(std::string_view text, size_t from) {
  for (;;) {
    const size_t nl = text.find("\n[", from);
    if (nl == std::string_view::npos) return text.size();
    const std::string_view before = TrimBlanksRight(text.substr(0, nl));
    if (before.empty() || before.back() != '\\') return nl + 1;
    from = nl + 1;
  }
}

// The text from the second line on, in up to parts stretches of about the
// same size (none smaller than 256 KiB).
std::vector<RegHiveStretch> Stretches(std::string_view text, size_t from, unsigned parts) {
  constexpr size_t kMinStretch = size_t{256} << 10;
  const size_t size = text.size() - from;
  parts = static_cast<unsigned>(std::clamp<size_t>(size / kMinStretch, 1, std::max(parts, 1u)));
  std::vector<size_t> cuts{from};
  for (unsigned k = 1; k < parts; ++k) {
    const size_t at = StretchStart(text, std::max(cuts.back(), from + size / parts * k));
    if (at >= text.size()) break;
    cuts.push_back(at);
  }
  std::vector<RegHiveStretch> stretches(cuts.size());
  for (size_t k = 0; k < cuts.size(); ++k) {
    stretches[k].begin = cuts[k];
    stretches[k].end = k + 1 < cuts.size() ? cuts[k + 1] : text.size();
  }
  return stretches;
}

}  // namespace

void RegHiveParser::Read(RegHive& h, std::string bytes, std::string_view label, unsigned threads) {
  auto problem = [&](size_t line, std::string_view what) { h.problems_.push_back(ProblemText(label, line, what)); };
  if (bytes.size() > kRegMaxHiveFileSize) {
    problem(0, "the file is too large to be a registry hive");
    return;
  }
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
    if (bytes.size() % 2) problem(0, "the file ends inside a UTF-16 character");
    if (!ok) problem(0, "the file holds invalid UTF-16 text");
  } else {
    h.encoding_ = RegHiveEncoding::kUtf8;
    h.text_ = std::move(bytes);
  }

  if (h.text_.find_first_not_of(" \t\r\n") == std::string::npos) {
    // An empty file is an empty hive; it is written anew in Wine's form.
    h.encoding_ = RegHiveEncoding::kUtf8;
    h.bom_ = false;
    h.text_.clear();
    return;
  }
  std::string_view text = h.text_;
  size_t first_end = std::min(text.find('\n'), text.size());
  const size_t first_next = first_end < text.size() ? first_end + 1 : first_end;
  if (first_end > 0 && text[first_end - 1] == '\r') --first_end;
  const std::string_view head = TrimBlanksRight(text.substr(0, first_end));
  if (head == kRegWineHeader) {
    h.format_ = RegHiveFormat::kWine;
  } else if (head == kRegedit4Header) {
    h.format_ = RegHiveFormat::kRegedit4;
  } else if (head == kRegedit5Header) {
    h.format_ = RegHiveFormat::kRegedit5;
  } else {
    problem(0, "not a registry file (unknown first line)");
    h.text_.clear();
    return;
  }
  // New lines follow the file's own line ends (regedit writes CR LF, Wine LF).
  const std::string_view eol = text.substr(first_end, first_next - first_end);
  if (eol == "\r\n")
    h.eol_ = "\r\n";
  else if (eol == "\n")
    h.eol_ = "\n";
  else
    h.eol_ = h.format_ == RegHiveFormat::kWine ? "\n" : "\r\n";

  if (h.format_ == RegHiveFormat::kRegedit4 && h.encoding_ == RegHiveEncoding::kUtf8 && !h.bom_) {
    // REGEDIT4 files are Windows-1252; one that is valid UTF-8 beyond ASCII
    // was saved by a tool that writes UTF-8, and is kept so.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
    if (ascii || !IsValidUtf8(text)) {
      h.encoding_ = RegHiveEncoding::kAnsi;
      if (!ascii) {
        h.text_ = AnsiToUtf8(h.text_);
        text = h.text_;
      }
    }
  }
  // The first line is the header's in every form: the stretches begin after
  // it. With several threads there are a few stretches per thread, each
  // thread taking the next one left: a thread that gets less of a processor
  // than the others (the program starts beside the reading) holds up none.
  constexpr unsigned kStretchesPerThread = 4;
  threads = std::max(threads, 1u);
  std::vector<RegHiveStretch> stretches = Stretches(text, first_next, threads == 1 ? 1 : threads * kStretchesPerThread);
  std::atomic<size_t> next{0};
  RunSideBySide(static_cast<unsigned>(std::min<size_t>(threads, stretches.size())), [&h, &stretches, &next](unsigned) {
    for (size_t k; (k = next.fetch_add(1)) < stretches.size();) RegHiveParser(h, stretches[k]).Scan();
  });

  // The problems in file order, each with its line in the file.
  size_t line = 1;
  h.text_clean_ = true;
  for (const RegHiveStretch& stretch : stretches) {
    h.text_clean_ = h.text_clean_ && stretch.clean;
    for (const auto& [at, what] : stretch.problems) problem(line + at, what);
    line += stretch.lines;
  }
  Join(h, stretches);
}

void RegHiveParser::Join(RegHive& h, const std::vector<RegHiveStretch>& stretches) {
  size_t key_lines = 0;
  for (const RegHiveStretch& stretch : stretches) key_lines += stretch.keys.size();
  h.ReserveKeys(key_lines + key_lines / 8);

  using Kind = RegHiveStretch::Kind;
  size_t header_end = h.text_.size();
  RegHiveKey* current = nullptr;  // the key whose block is open
  bool merging = false;           // the current key was met before: it is written once, merged
  size_t block_begin = 0;
  std::vector<RegHiveKey*> last_keys;  // along the last key line's path
  auto finish_block = [&](size_t end) {
    if (!current) return;
    if (merging) {
      // The key had text of its own already: its values take this block's
      // in, and it is written once, merged.
      RegHiveParser(h, *current).Decode(block_begin, end);
      current->changed_ = true;
      current->body().modified = NowFiletime();
    } else {
      current->block_begin_ = static_cast<uint32_t>(block_begin);
      current->block_end_ = static_cast<uint32_t>(end);
      current->has_block_ = true;
    }
    current = nullptr;
  };
  for (const RegHiveStretch& stretch : stretches) {
    const std::vector<RegHiveStretch::KeyLine>& keys = stretch.keys;
    if (!keys.empty()) header_end = std::min<size_t>(header_end, keys[0].begin);
    for (size_t n = 0; n < keys.size(); ++n) {
      // Most key lines add a key: its slot in the index is fetched from
      // memory a few key lines ahead.
      constexpr size_t kAhead = 8;
      if (n + kAhead < keys.size()) {
        const RegHiveStretch::KeyLine& ahead = keys[n + kAhead];
        if (ahead.depth > ahead.shared)
          h.PrefetchSlot(stretch.names[ahead.names + ahead.depth - ahead.shared - 1].hash);
      }
      const RegHiveStretch::KeyLine& line = keys[n];
      finish_block(line.begin);
      if (line.kind == Kind::kSkip) continue;
      const RegHiveStretch::Name* names = stretch.names.data() + line.names;
      if (line.kind == Kind::kDeletion) {
        std::vector<std::string_view> parent;
        for (size_t i = 0; i + 1 < line.depth; ++i) parent.push_back(names[i].view());
        if (RegHiveKey* key = h.Find(parent)) h.RemoveChild(key, names[line.depth - 1].view());
        last_keys.clear();
        continue;
      }
      // Wine writes keys depth first: most of a key line's path is the last
      // one's, whose keys are known without a lookup.
      RegHiveKey* key = line.shared ? last_keys[line.shared - 1] : h.top_;
      last_keys.resize(line.shared);
      for (size_t i = 0; i < static_cast<size_t>(line.depth - line.shared); ++i) {
        key = h.FindOrAddChild(key, names[i].view(), names[i].hash, nullptr);
        last_keys.push_back(key);
      }
      if (line.link) key->link_ = true;
      current = key;
      block_begin = line.begin;
      merging = key->has_block_ || key->changed_;
      // A key met before brings the values of its earlier text along.
      if (merging) key->body();
    }
  }
  finish_block(h.text_.size());
  h.header_ = std::string_view(h.text_).substr(0, header_end);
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
        if (!stretch_) return;  // a key's block ends before the next key line
        NoteKeyLine(l.begin, RegHiveStretch::Kind::kSkip);
        mode_ = Mode::kSkip;
      }
    } else if (c == '[') {
      if (!stretch_) return;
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
        if (stretch_ && meta == "#link") stretch_->keys.back().link = true;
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

void RegHiveParser::NoteKeyLine(size_t begin, RegHiveStretch::Kind kind) {
  RegHiveStretch& s = *stretch_;
  RegHiveStretch::KeyLine line{static_cast<uint32_t>(begin), kind, false, 0, 0, static_cast<uint32_t>(s.names.size())};
  if (kind == RegHiveStretch::Kind::kSkip) {
    s.keys.push_back(line);
    return;
  }
  // A key's names are shared with the last key line's as far as they are
  // spelt the same; a deletion shares none, and none shares its names.
  size_t shared = 0;
  if (kind == RegHiveStretch::Kind::kKey)
    while (shared < path_.size() && shared < last_path_.size() && path_[shared] == last_path_[shared]) ++shared;
  uint32_t hash = shared ? last_hashes_[shared - 1] : 0;
  last_hashes_.resize(shared);
  for (size_t i = shared; i < path_.size(); ++i) {
    hash = RegHive::ChildHash(hash, RegHive::NameHash(path_[i]));
    s.names.push_back({path_[i].data(), static_cast<uint32_t>(path_[i].size()), hash});
    last_hashes_.push_back(hash);
  }
  line.shared = static_cast<uint16_t>(shared);
  line.depth = static_cast<uint16_t>(path_.size());
  s.keys.push_back(line);
  if (kind == RegHiveStretch::Kind::kKey) {
    std::swap(last_path_, path_);  // path_ is made anew for the next key line
  } else {
    last_path_.clear();
    last_hashes_.clear();
  }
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
      name = stretch_->decoded.emplace_back(Utf16ToUtf8(units_, &ok));
      if (!ok) {
        Problem(i, "the key name is not valid UTF-16");
        return false;
      }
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
  using Kind = RegHiveStretch::Kind;
  bool deletion = false;
  if (!ParseKeyPath(text, deletion)) {
    NoteKeyLine(l.begin, Kind::kSkip);
    mode_ = Mode::kSkip;
    return;
  }
  NoteKeyLine(l.begin, deletion ? Kind::kDeletion : Kind::kKey);
  mode_ = deletion ? Mode::kDeleted : Mode::kKey;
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
    // Most of it is "hh," after "hh,": the loop below would take each such
    // byte the same way.
    while (p + 3 <= text.size() && IsHexDigit(text[p]) && IsHexDigit(text[p + 1]) && text[p + 2] == ',') {
      if constexpr (kDecode) out.push_back(static_cast<uint8_t>(HexValue(text[p]) * 16 + HexValue(text[p + 1])));
      p += 3;
    }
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
