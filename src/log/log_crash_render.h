#pragma once
// The text of a crash, made without allocating, for the fatal-signal
// handler of the crash capture (log_exception_capture.h).
//
// When a process faults, its heap, its locks and the log tree may be in any
// state, so the handler must not build an event the ordinary way. Instead
// each storage that would rewrite its file for an exception event keeps, at
// every write, what that rewrite needs: the file as it wrote it, where a
// new entry goes, and a TCrashEntryTemplate with everything of the event
// header, the formats and the texts that does not depend on the crash. The
// handler then renders the one exception entry into a fixed buffer with the
// functions below (integers, a subset of the run time's Format and the
// run time's FormatDateTime rules) and writes the file. The entry is the
// same, byte for byte, as the storage would write for an LK_EXCEPTION event
// in the root filled by add_exception with that record.
//
// Thread rules: the template is made and replaced by the storage under the
// slot's busy flag and only read by the handler; the functions are pure and
// async-signal-safe (no allocation, no lock, no locale).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log/log_info_items.h"
#include "log/log_value.h"
#include "rtl/datetime.h"
#include "rtl/format_settings.h"

namespace qel {

// Text appended to a fixed buffer; what does not fit is dropped and
// remembered as an overflow.
class TCrashText {
 public:
  TCrashText(char* data, size_t capacity) : data_(data), capacity_(capacity) {}

  void put(const char* s, size_t n);
  void put(std::string_view s) { put(s.data(), s.size()); }
  void put_char(char c) { put(&c, 1); }
  void put_repeated(char c, size_t n);
  // Decimal with at least min_digits digits (zeros in front).
  void put_uint(uint64_t v, int min_digits = 1);
  void put_int(int64_t v, int min_digits = 1);
  // Upper-case hexadecimal with at least min_digits digits.
  void put_hex(uint64_t v, int min_digits);

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  bool overflow() const { return overflow_; }
  // Characters written since position `from`: bytes, or UTF-8 code points.
  size_t chars_since(size_t from, bool code_points) const;

 private:
  char* data_;
  size_t capacity_;
  size_t size_ = 0;
  bool overflow_ = false;
};

// One argument of crash_format.
struct TCrashArg {
  enum Kind { Text, Signed, Unsigned, Pointer } kind;
  std::string_view text;
  int64_t value;
};

// Format of the run time for "%s %d %u %x %X %p %%" with index, "-", width
// and precision, padding by code points. False (out unchanged from that
// point on is unspecified) for any other specifier or a missing argument.
bool crash_format(TCrashText& out, std::string_view fmt, const TCrashArg* args, size_t count);

// FormatDateTime of the run time, with the same reading of the pattern.
// Nothing is written for a value outside the calendar.
void crash_format_datetime(TCrashText& out, std::string_view format, TDateTime dt, const TFormatSettings& fs);

// Everything of an exception entry that is known before the crash.
struct TCrashEntryTemplate {
  struct Token {
    Log_info_item item;   // nb_info_items: the literal
    std::string literal;  // in the file's encoding
  };
  std::vector<Token> head;   // the event header, parsed
  bool code_points = false;  // the file is UTF-8: pad and indent by code points
  int32_t indent = 4;        // blanks after the head: depth 1 x group indent
  int32_t index = 0;         // the position the event would take in the root
  std::string group_name;    // the root's name, and without its GUID part
  std::string group_prefix;
  std::string module;
  uint32_t pid = 0;
  int64_t root_ticks = 0;
  TDateTime root_when = 0;
  TFormatSettings settings;  // the root's, with its four formats, names in the file's encoding
  // The two line formats, localised when the storage writes local texts;
  // each one crash_format can follow (the native one otherwise).
  std::string head_format;
  std::string param_format;
  std::string chrono_time, chrono_time_short, chrono_percent;  // of a chronometer that never ran
};

// The crash's own values.
struct TCrashMoment {
  TDateTime when = 0;
  int64_t ticks = 0;
  uint32_t event_id = 0;
  uint64_t thread_id = 0;
};

// localised when crash_format can follow it with the arguments of that line
// (the head line's when head_line, a parameter line's otherwise), else native.
std::string crash_checked_format(const std::string& localised, std::string_view native, bool head_line);

// The description of a record: the text of its code or "Code 0x........h".
void crash_describe(TCrashText& out, const TExceptionRecord& record);
// The record as the event value's text ("Exception:code=0x...").
void crash_record_text(TCrashText& out, const TExceptionRecord& record);

// The lines of the exception entry (head, indent, text, continuation lines
// under the text), each ending with CR LF. False when the buffer overflowed.
bool render_crash_entry(const TCrashEntryTemplate& t, const TExceptionRecord& record, const TCrashMoment& m,
                        TCrashText& out);

}  // namespace qel
