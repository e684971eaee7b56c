#pragma once
// Reading and writing fields of FFmpeg-compatible records by a textual path,
// through hand-written tables of their fields.
//
// A path is a sequence of segments separated by "."; a segment is a name of
// letters, digits and "_", optionally followed by an index in square brackets
// ("side_data[1].size"). Reading a segment stops at "." (consumed), at the end
// of the text, or at a letter after "["; other characters are skipped.
//
// By the field's kind, get writes and set reads:
//   integers        decimal / an expression (float_evaluator.h), rounded;
//                   NaN and values beyond the field's range are refused
//   enumerations    the value's name / a name or a non-negative integer
//   floats          the value as text / an expression
//   char arrays     the bytes up to the first zero / the UTF-8 text, cut to
//                   leave room for its terminating zero
//   AVRational      its text form / a rational text (rational.h); with a
//                   further segment, num or den inside
//   records         the lookup continues inside with the next segment
//   texts           the text / a copy (an empty value frees it)
//   references      to a record or an array of records or of references:
//                   the lookup continues inside (an index below the array's
//                   count for arrays); a null reference names nothing
//   dictionaries    the next segment is a key
// A name the record does not have, as the last segment, is a key of the
// record's "metadata" dictionary: get reads it (false without one), set
// creates the dictionary when there is none and stores the pair.
//
// Counts that bound arrays are read-only through paths, so that no text can
// make an array look longer than it is.
//
// Thread rules: the tables are constant; the routines are as thread-safe as
// the records they are given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

enum class TFieldKind : uint8_t {
  Int32,
  Int64,
  Enum,
  Float64,
  Float32,
  CharArray,       // size bytes
  Record,          // embedded record of type record
  Text,            // char*: zero-terminated UTF-8 text allocated with av_malloc
  RecordRef,       // record*: a record of type record
  RecordRefArray,  // record**: count_offset tells where the 32-bit count is
  RecordArray,     // record*: an array of size-byte records, counted as above
  Dictionary,      // AVDictionary*
};

struct TRecordType;

struct TEnumNames {
  const char* const* names;  // the names of 0, 1, ...
  int32_t count;
};

struct TFieldDesc {
  const char* name;
  TFieldKind kind;
  uint32_t offset;
  uint32_t size = 0;                    // CharArray bytes, RecordArray element bytes
  const TRecordType* record = nullptr;  // Record, RecordRef, RecordRefArray, RecordArray
  const TEnumNames* enum_names = nullptr;
  int32_t count_offset = -1;  // RecordRefArray, RecordArray
  bool read_only = false;
};

struct TRecordType {
  const char* name;
  const TFieldDesc* fields;
  size_t field_count;
};

// The type of AVRational's two fields (num, den), whose records read and
// write as rational texts.
extern const TRecordType kAVRationalType;

bool get_field(const void* record, const TRecordType& type, std::string_view path, std::string& text);
bool set_field(void* record, const TRecordType& type, std::string_view path, std::string_view value);

}  // namespace qel
