/*
 * Builds the text of one exception entry in fixed buffers that the caller or the stack supplies.
 * render_crash_entry first makes the event text with crash_format, then walks the parsed head of
 * the template, pads each field, and lays the text lines out behind that head. Output goes through
 * TCrashText, which cuts instead of failing, so a caller learns of lost bytes only from
 * overflow(). crash_checked_format allocates and so belongs to filling the template beforehand; it
 * tries a localised format with the same argument kinds the rendering uses later.
 */
#include "log/log_crash_render.h"

#include <cmath>
#include <cstring>

#include "log/log_exception_codes.h"
#include "log/log_kinds.h"

// Everything here runs inside a fatal-signal handler: no allocation, no
// locale, no lock, no exception. std::string and std::vector members of the
// template are only read.

namespace qel {

// ---- the buffer -------------------------------------------------------------------------

void TCrashText::put(const char* s, size_t n) {
  // size_ never exceeds capacity_, so the subtraction cannot wrap. With capacity 10, size 8 and n
  // 5, two bytes are copied and the overflow is noted; the cut is by bytes and may fall inside a
  // UTF-8 character.
  if (n > capacity_ - size_) {
    n = capacity_ - size_;
    overflow_ = true;
  }
  // An empty string_view may carry a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (n) std::memcpy(data_ + size_, s, n);
  size_ += n;
}

void TCrashText::put_repeated(char c, size_t n) {
  for (size_t i = 0; i < n; ++i) put_char(c);
}

void TCrashText::put_uint(uint64_t v, int min_digits) {
  // The largest 64-bit value has 20 decimal digits, so 24 is enough. Digits are gathered lowest
  // first and written backwards; the do loop gives "0" for zero.
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < 24);
  // Zeros come from this loop and not from the array, so min_digits may be larger than the array:
  // 7 with min_digits 3 gives "007".
  for (int i = n; i < min_digits; ++i) put_char('0');
  while (n > 0) put_char(digits[--n]);
}

void TCrashText::put_int(int64_t v, int min_digits) {
  if (v < 0) put_char('-');
  // Negating in unsigned arithmetic also gives the right magnitude for the lowest int64_t, where
  // -v would overflow. The sign does not count as a digit: -5 with min_digits 2 gives "-05".
  put_uint(v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v), min_digits);
}

void TCrashText::put_hex(uint64_t v, int min_digits) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789ABCDEF"[v & 15];
    v >>= 4;
  } while (v != 0 && n < 16);
  for (int i = n; i < min_digits; ++i) put_char('0');
  while (n > 0) put_char(digits[--n]);
}

size_t TCrashText::chars_since(size_t from, bool code_points) const {
  // Also keeps size_ - from below from wrapping when the position lies past the end.
  if (from >= size_) return 0;
  if (!code_points) return size_ - from;
  size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx; counting the others counts code points.
  for (size_t i = from; i < size_; ++i)
    if ((static_cast<unsigned char>(data_[i]) & 0xC0) != 0x80) ++n;
  return n;
}

namespace {

size_t utf8_chars(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// ---- Format --------------------------------------------------------------------------------

void put_padded(TCrashText& out, const char* s, size_t n, size_t chars, int width, bool left) {
  // A width of -1 means none was given and becomes 0, so no blanks are added. The count in chars
  // is apart from the byte count n, because a multi-byte character fills one column.
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  if (w > chars && !left) out.put_repeated(' ', w - chars);
  out.put(s, n);
  if (w > chars && left) out.put_repeated(' ', w - chars);
}

}  // namespace

// Reads each specifier as %[index:][-][width][.precision]type and writes straight to out, so on
// false the part before the bad specifier is already there. A full buffer does not make it return
// false.
bool crash_format(TCrashText& out, std::string_view fmt, const TCrashArg* args, size_t count) {
  size_t next = 0;
  size_t i = 0;
  const size_t n = fmt.size();
  while (i < n) {
    const char c = fmt[i];
    if (c != '%') {
      out.put_char(c);
      ++i;
      continue;
    }
    ++i;
    if (i >= n) return false;
    if (fmt[i] == '%') {
      out.put_char('%');
      ++i;
      continue;
    }
    auto number = [&](int& v) {
      bool any = false;
      v = 0;
      while (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
        // Further digits are consumed but no longer added once the value reaches 100000, so a long
        // run of digits cannot overflow the int; the largest result is 999999.
        if (v < 100000) v = v * 10 + (fmt[i] - '0');
        ++i;
        any = true;
      }
      return any;
    };
    int value = 0, width = -1, precision = -1;
    bool left = false;
    // Leading digits may be an index or a width, and only a ':' after them tells which. For "%5d"
    // the scan goes back here and the 5 is read again as the width.
    const size_t start = i;
    if (number(value) && i < n && fmt[i] == ':') {
      // Later specifiers go on from this index: "%1:s %s" takes arguments 1 and 2. An index that
      // is too large is caught by the check against count below.
      next = static_cast<size_t>(value);
      ++i;
    } else {
      i = start;
    }
    if (i < n && fmt[i] == '-') {
      left = true;
      ++i;
    }
    if (number(value)) width = value;
    if (i < n && fmt[i] == '.') {
      ++i;
      // A '.' without digits means precision 0, which for %s yields no characters at all.
      precision = number(value) ? value : 0;
    }
    if (i >= n || next >= count) return false;
    // Setting this bit folds ASCII letters to lower case, so %X and %x are the same; put_hex
    // writes upper case for both.
    const char type = static_cast<char>(fmt[i] | 0x20);
    ++i;
    const TCrashArg& a = args[next++];
    char scratch[32];
    TCrashText t(scratch, sizeof scratch);
    switch (type) {
      case 'd':
      case 'u': {
        if (a.kind == TCrashArg::Text || a.kind == TCrashArg::Pointer) return false;
        // Only %d with a Signed argument shows a minus. %u prints the same bits as unsigned, so -1
        // becomes 18446744073709551615.
        const bool neg = type == 'd' && a.kind == TCrashArg::Signed && a.value < 0;
        const uint64_t mag = neg ? 0 - static_cast<uint64_t>(a.value) : static_cast<uint64_t>(a.value);
        if (neg) t.put_char('-');
        t.put_uint(mag, precision > 0 ? precision : 1);
        put_padded(out, t.data(), t.size(), t.size(), width, left);
        break;
      }
      case 'x': {
        if (a.kind == TCrashArg::Text || a.kind == TCrashArg::Pointer) return false;
        t.put_hex(static_cast<uint64_t>(a.value), precision > 0 ? precision : 1);
        put_padded(out, t.data(), t.size(), t.size(), width, left);
        break;
      }
      case 'p':
        if (a.kind != TCrashArg::Pointer) return false;
        t.put_hex(static_cast<uint64_t>(a.value), static_cast<int>(sizeof(void*) * 2));
        put_padded(out, t.data(), t.size(), t.size(), width, left);
        break;
      case 's': {
        if (a.kind != TCrashArg::Text) return false;
        std::string_view s = a.text;
        if (precision >= 0) {
          size_t chars = 0, cut = 0;
          for (; cut < s.size(); ++cut) {
            // Stops at the first byte of the character after the last wanted one, so a character
            // is never split: precision 1 on the bytes C3 A9 61 keeps C3 A9.
            if ((static_cast<unsigned char>(s[cut]) & 0xC0) != 0x80) {
              if (chars == static_cast<size_t>(precision)) break;
              ++chars;
            }
          }
          s = s.substr(0, cut);
        }
        put_padded(out, s.data(), s.size(), utf8_chars(s), width, left);
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

// ---- FormatDateTime --------------------------------------------------------------------------

namespace {

// The run time's date formatting into the fixed buffer.
class TCrashDateSink final : public TDateTimeSink {
 public:
  explicit TCrashDateSink(TCrashText& out) : out_(out) {}
  void put(std::string_view text) override { out_.put(text); }
  void put_uint(uint64_t value, int min_digits) override { out_.put_uint(value, min_digits); }

 private:
  TCrashText& out_;
};

}  // namespace

void crash_format_datetime(TCrashText& out, std::string_view format, TDateTime dt, const TFormatSettings& fs) {
  TDateTimeParts p;
  // The parts decoded here are handed to the formatter along with dt, so the value has to decode
  // before anything is written.
  if (!TryDecodeDateTime(dt, p)) return;
  TCrashDateSink sink(out);
  FormatDateTimeTo(sink, format, dt, p, fs);
}

// A trial run with dummy values: only the argument kinds and their order matter, and they must
// stay equal to those in put_exception_text. A translation that has %d where the text argument
// stands is refused and native is returned, itself unchecked.
std::string crash_checked_format(const std::string& localised, std::string_view native, bool head_line) {
  const TCrashArg head_args[] = {{TCrashArg::Text, "x", 0}, {TCrashArg::Pointer, {}, 0}, {TCrashArg::Signed, {}, 0}};
  const TCrashArg param_args[] = {{TCrashArg::Signed, {}, 0}, {TCrashArg::Unsigned, {}, 0}};
  // The contents are thrown away and an overflow does not count, so the size has no bearing on the
  // verdict.
  std::vector<char> scratch(localised.size() + 256);
  TCrashText out(scratch.data(), scratch.size());
  const bool ok = head_line ? crash_format(out, localised, head_args, 3) : crash_format(out, localised, param_args, 2);
  return ok ? localised : std::string(native);
}

// ---- the exception entry -----------------------------------------------------------------------

void crash_describe(TCrashText& out, const TExceptionRecord& r) {
  if (const char* text = exception_code_text(r.ExceptionCode)) {
    out.put(text, std::strlen(text));
    return;
  }
  // For a code without a text, such as 11, the result is "Code 0x0000000Bh".
  out.put("Code 0x");
  out.put_hex(r.ExceptionCode, 8);
  out.put_char('h');
}

void crash_record_text(TCrashText& out, const TExceptionRecord& r) {
  out.put("Exception:code=0x");
  out.put_hex(r.ExceptionCode, 8);
  out.put("h,flags=");
  out.put_uint(r.ExceptionFlags);
  out.put(",address=0x");
  out.put_hex(r.ExceptionAddress, 1);
  out.put("h,nb_parameters=");
  out.put_uint(r.NumberParameters);
  // The count above is printed as it stands in the record, but the values listed stop at
  // kMaxParameters.
  const uint32_t n =
      r.NumberParameters < TExceptionRecord::kMaxParameters ? r.NumberParameters : TExceptionRecord::kMaxParameters;
  if (n > 0) {
    out.put(",parameters=[");
    for (uint32_t i = 0; i < n; ++i) {
      if (i > 0) out.put_char(',');
      out.put_uint(r.ExceptionInformation[i]);
    }
    out.put_char(']');
  }
}

namespace {

// The event's text: the head line, then one line per parameter, CR LF between.
void put_exception_text(TCrashText& out, const TCrashEntryTemplate& t, const TExceptionRecord& r) {
  // The first format argument is a view into this buffer, so it has to stay in scope until
  // crash_format has returned.
  char desc_buf[64];
  TCrashText desc(desc_buf, sizeof desc_buf);
  crash_describe(desc, r);
  const TCrashArg head_args[] = {
      {TCrashArg::Text, std::string_view(desc.data(), desc.size()), 0},
      {TCrashArg::Pointer, {}, static_cast<int64_t>(r.ExceptionAddress)},
      {TCrashArg::Signed, {}, static_cast<int32_t>(r.NumberParameters)},
  };
  // The result is not looked at, since the template is meant to hold only formats that
  // crash_format can follow with these arguments.
  crash_format(out, t.head_format, head_args, 3);
  const uint32_t n =
      r.NumberParameters < TExceptionRecord::kMaxParameters ? r.NumberParameters : TExceptionRecord::kMaxParameters;
  for (uint32_t i = 0; i < n; ++i) {
    out.put("\r\n");
    const TCrashArg args[] = {{TCrashArg::Signed, {}, static_cast<int64_t>(i)},
                              {TCrashArg::Unsigned, {}, static_cast<int64_t>(r.ExceptionInformation[i])}};
    crash_format(out, t.param_format, args, 2);
  }
}

}  // namespace

bool render_crash_entry(const TCrashEntryTemplate& t, const TExceptionRecord& r, const TCrashMoment& m,
                        TCrashText& out) {
  // The text is made first: the head may show it, and its lines are
  // indented by the length of the head.
  char text_buf[4096];
  TCrashText text(text_buf, sizeof text_buf);
  put_exception_text(text, t, r);
  const uint32_t n =
      r.NumberParameters < TExceptionRecord::kMaxParameters ? r.NumberParameters : TExceptionRecord::kMaxParameters;
  const TFormatSettings& fs = t.settings;
  // out may already hold text; the prefix length is measured from here.
  const size_t start = out.size();
  for (const TCrashEntryTemplate::Token& tok : t.head) {
    // nb_info_items marks literal text, which gets no padding. Skipping it here also keeps it from
    // being used as an index into log_info_table below.
    if (tok.item == nb_info_items) {
      out.put(tok.literal);
      continue;
    }
    const size_t before = out.size();
    switch (tok.item) {
      case lii_index:
        out.put_int(t.index);
        break;
      case lii_depth:
        out.put_int(1);
        break;
      case lii_group:
        out.put(t.group_name);
        break;
      case lii_id:
        out.put_uint(m.event_id);
        break;
      case lii_thread_id:
        out.put_uint(m.thread_id);
        break;
      case lii_type:
        out.put(log_kind_text(LK_EXCEPTION));
        break;
      case lii_ticks:
        out.put_int(m.ticks);
        break;
      case lii_ticks_relative:
        out.put_int(m.ticks - t.root_ticks);
        break;
      // A fresh event has a single moment, so the "last" items show the same value as the plain
      // ones.
      case lii_date:
      case lii_last_date:
        crash_format_datetime(out, fs.LongDateFormat, m.when, fs);
        break;
      case lii_date_short:
      case lii_last_date_short:
        crash_format_datetime(out, fs.ShortDateFormat, m.when, fs);
        break;
      case lii_time:
      case lii_last_time:
        crash_format_datetime(out, fs.LongTimeFormat, m.when, fs);
        break;
      case lii_time_short:
      case lii_last_time_short:
        crash_format_datetime(out, fs.ShortTimeFormat, m.when, fs);
        break;
      case lii_time_relative:
      case lii_last_time_relative:
        crash_format_datetime(out, fs.LongTimeFormat, m.when - t.root_when, fs);
        break;
      case lii_duration:
        // Writes nothing, yet the field is still padded to its width after the switch.
        break;
      case lii_repeat_count:
        out.put_uint(0);
        break;
      case lii_add_count:
        // The head line plus one line per parameter: a record with 2 parameters gives 3.
        out.put_uint(1 + n);
        break;
      case lii_text:
        out.put(text.data(), text.size());
        break;
      case lii_pid:
        out.put_uint(t.pid);
        break;
      case lii_module:
        out.put(t.module);
        break;
      case lii_context:
        break;
      case lii_child_count:
        out.put_uint(0);
        break;
      case lii_variant:
        crash_record_text(out, r);
        break;
      case lii_group_prefix:
        out.put(t.group_prefix);
        break;
      case lii_chrono_microseconds:
      case lii_chrono_milliseconds:
      case lii_chrono_seconds:
        out.put_uint(0);
        break;
      case lii_chrono_time:
        out.put(t.chrono_time);
        break;
      case lii_chrono_time_short:
        out.put(t.chrono_time_short);
        break;
      case lii_chrono_percent:
        out.put(t.chrono_percent);
        break;
      case nb_info_items:
        break;
    }
    // The width is a minimum: a value of 3 characters in a field of 8 gets 5 blanks, and a longer
    // one is left whole.
    const size_t width = static_cast<size_t>(log_info_table[tok.item].width);
    const size_t chars = out.chars_since(before, t.code_points);
    if (width > chars) out.put_repeated(' ', width - chars);
  }
  // A negative indent would turn into a huge size_t, so it counts as 0.
  out.put_repeated(' ', t.indent > 0 ? static_cast<size_t>(t.indent) : 0);
  // Includes the indent: a head of 20 characters and an indent of 4 put 24 blanks before each
  // continuation line.
  const size_t prefix_chars = out.chars_since(start, t.code_points);
  const std::string_view body(text.data(), text.size());
  size_t pos = 0;
  // For the last line eol is the body's size, so pos ends up 2 past it and the loop stops. An
  // empty body still passes once, without writing anything.
  while (pos <= body.size()) {
    size_t eol = body.find("\r\n", pos);
    if (eol == std::string_view::npos) eol = body.size();
    if (pos > 0) {
      out.put("\r\n");
      out.put_repeated(' ', prefix_chars);
    }
    out.put(body.substr(pos, eol - pos));
    pos = eol + 2;
  }
  out.put("\r\n");
  // Both buffers are checked, because a text that was cut in its own buffer could still fit into
  // out without a trace.
  return !out.overflow() && !text.overflow();
}

}  // namespace qel
