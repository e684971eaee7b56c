/*
 * Reads and writes fields of plain C records by a text path such as a.b[2].c, using tables that
 * give each field's name, kind and offset. Access takes the path apart segment by segment and
 * moves a record pointer and its type description forward together, through embedded records,
 * pointers and arrays. The last segment ends the walk in Scalar, RationalText or DictionaryKey,
 * which convert between the stored value and text. A TAccess carries the direction through all of
 * them, so reading and writing follow the same walk.
 */
#include "ffmpeg/field_paths.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "ffmpeg/ffmpeg_dictionary.h"
#include "ffmpeg/ffmpeg_memory.h"
#include "ffmpeg/float_evaluator.h"
#include "ffmpeg/rational.h"
#include "ffmpeg/record_bytes.h"
#include "rtl/format.h"
#include "rtl/format_settings.h"
#include "rtl/strings.h"

namespace qel {

namespace {

const TFieldDesc kRationalFields[] = {
    {"num", TFieldKind::Int32, offsetof(AVRational, num)},
    {"den", TFieldKind::Int32, offsetof(AVRational, den)},
};

}  // namespace

// Access compares a field's record type with the address of this object, so only fields that refer
// to this very table can be read or written as one rational text; num and den can still be reached
// singly.
const TRecordType kAVRationalType = {"AVRational", kRationalFields, std::size(kRationalFields)};

namespace {

struct TSegment {
  std::string name;
  // Stays true after the closing bracket, so that Access can tell an indexed segment from a plain
  // one.
  bool has_index = false;
  int64_t index = 0;
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The next segment from pos; false when none is left.
bool NextSegment(std::string_view path, size_t& pos, TSegment& seg) {
  seg = {};
  if (pos >= path.size()) return false;
  bool in_index = false;
  while (pos < path.size()) {
    const char c = path[pos];
    // The dot is consumed with the segment before it, so a path with one dot at its end means the
    // same as the path without it.
    if (c == '.') {
      ++pos;
      break;
    }
    // A letter after an index starts a new segment even without a dot: a[1]b is read like a[1].b.
    // The letter is not consumed, so the next call begins with it.
    if (seg.has_index && IsLetter(c)) break;
    ++pos;
    if (c == '[') {
      seg.has_index = in_index = true;
    } else if (c == ']') {
      in_index = false;
    } else if (in_index) {
      // The cap of 2^40 keeps a long run of digits from overflowing and still lies above every
      // 32-bit count, so Access refuses such an index.
      if (IsDigit(c)) seg.index = std::min<int64_t>(seg.index * 10 + (c - '0'), INT64_C(1) << 40);
    } else if (!seg.has_index && (IsLetter(c) || IsDigit(c) || c == '_')) {
      seg.name += c;
    }
  }
  return true;
}

// A linear search in table order; the first match wins. Null is not yet an error, as Access may
// then try the name as a metadata key.
const TFieldDesc* FindField(const TRecordType& type, std::string_view name) {
  for (size_t i = 0; i < type.field_count; ++i)
    if (SameText(type.fields[i].name, name)) return &type.fields[i];
  return nullptr;
}

// What one access does at the end of its path: read into *out, or write value.
struct TAccess {
  bool set;
  // Used only when set is true, while out is used only when it is false; the other one is left
  // empty or null.
  std::string_view value;
  std::string* out;
};

// An expression's value as an integer of [lo, hi], rounded half to even.
bool EvalInteger(std::string_view text, double lo, double hi, int64_t& v) {
  // NAN as the default makes a text without a value fail the range test below. Halves go to the
  // even neighbour: 2.5 gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(eval_or_default(text, NAN));
  if (!(r >= lo && r <= hi)) return false;
  v = static_cast<int64_t>(r);
  return true;
}

bool DictionaryKey(void* record, uint32_t offset, std::string_view key, const TAccess& a) {
  auto* dict = LoadAt<AVDictionary*>(record, offset);
  if (!a.set) {
    a.out->clear();
    return metadata_get(dict, key, *a.out, 0);
  }
  if (!dict) {
    dict = av_dict_alloc();
    if (!dict) return false;
    // The new dictionary is stored before the key is added, so the record refers to it even if
    // metadata_set fails.
    StoreAt(record, offset, dict);
  }
  // The view need not be zero-terminated, hence the temporary string, which lives until the call
  // returns.
  return metadata_set(dict, key, std::string(a.value).c_str(), 0);
}

// Converts a single value at f.offset. Integers out of range are refused, not clamped, and a
// refused value leaves the field as it was.
bool Scalar(void* record, const TFieldDesc& f, const TAccess& a) {
  const TFormatSettings& us = TFormatSettings::EnUS();
  switch (f.kind) {
    case TFieldKind::Int32: {
      if (!a.set) {
        *a.out = IntToStr(LoadAt<int32_t>(record, f.offset));
        return true;
      }
      int64_t v;
      if (!EvalInteger(a.value, INT32_MIN, INT32_MAX, v)) return false;
      StoreAt(record, f.offset, static_cast<int32_t>(v));
      return true;
    }
    case TFieldKind::Int64: {
      if (!a.set) {
        *a.out = IntToStr(LoadAt<int64_t>(record, f.offset));
        return true;
      }
      int64_t v;
      // The largest double below 2^63 is the last one with a 64-bit form.
      if (!EvalInteger(a.value, -9223372036854775808.0, 9223372036854774784.0, v)) return false;
      StoreAt(record, f.offset, v);
      return true;
    }
    case TFieldKind::Enum: {
      if (!a.set) {
        // A value outside the name table is given as a number, which the write branch below
        // accepts when it is not negative.
        const int32_t v = LoadAt<int32_t>(record, f.offset);
        *a.out = v >= 0 && v < f.enum_names->count ? f.enum_names->names[v] : IntToStr(v);
        return true;
      }
      const std::string text = Trim(a.value);
      for (int32_t i = 0; i < f.enum_names->count; ++i)
        if (SameText(f.enum_names->names[i], text)) {
          StoreAt(record, f.offset, i);
          return true;
        }
      // Names are tried first. A number need not lie inside the name table, but a negative one is
      // refused.
      int32_t v;
      if (!TryStrToInt(text, v) || v < 0) return false;
      StoreAt(record, f.offset, v);
      return true;
    }
    case TFieldKind::Float64:
    case TFieldKind::Float32: {
      const bool wide = f.kind == TFieldKind::Float64;
      if (!a.set) {
        *a.out = wide ? FloatToStr(LoadAt<double>(record, f.offset), us)
                      : FloatToStrF(LoadAt<float>(record, f.offset), TFloatFormat::ffGeneral, 7, 0, us);
        return true;
      }
      const double v = eval_or_default(a.value, NAN);
      if (std::isnan(v)) return false;
      // A double beyond the float range must not be cast, as the result would be undefined; 1e39
      // is stored as infinity and -1e39 as minus infinity.
      if (wide)
        StoreAt(record, f.offset, v);
      else
        StoreAt(record, f.offset,
                std::fabs(v) > FLT_MAX ? static_cast<float>(std::copysign(HUGE_VAL, v)) : static_cast<float>(v));
      return true;
    }
    case TFieldKind::CharArray: {
      char* chars = reinterpret_cast<char*>(static_cast<uint8_t*>(record) + f.offset);
      if (!a.set) {
        // Bounded by the array's size, as the characters may fill it without a terminator.
        a.out->assign(chars, strnlen(chars, f.size));
        return true;
      }
      // Always terminated inside the array, so that reading it back stays in it.
      const size_t n = std::min(a.value.size(), static_cast<size_t>(f.size) - 1);
      std::memcpy(chars, a.value.data(), n);
      chars[n] = 0;
      return true;
    }
    case TFieldKind::Text: {
      auto* text = LoadAt<char*>(record, f.offset);
      if (!a.set) {
        *a.out = text ? text : "";
        return true;
      }
      // An empty value is stored as a null pointer, which reads back as an empty text.
      if (a.value.empty()) {
        av_free(text);
        StoreAt<char*>(record, f.offset, nullptr);
        return true;
      }
      char* copy = realloc_padded_text(text, a.value);
      if (!copy) return false;
      StoreAt(record, f.offset, copy);
      return true;
    }
    default:
      return false;
  }
}

bool RationalText(void* record, const TAccess& a) {
  // Access has already moved record to the rational itself, so no offset is applied.
  auto* q = static_cast<AVRational*>(record);
  if (!a.set) {
    *a.out = q->ToRationalString();
    return true;
  }
  // A text containing a slash or colon is stored even when it comes out as unset; one without
  // either is then refused unless it is empty.
  const AVRational r = AVRational::FromText(a.value);
  // Unset is the answer to an empty text and to one that is no number; only
  // the first is a value to store.
  if (r.Empty() && !a.value.empty() && a.value.find_first_of("/:") == std::string_view::npos) return false;
  *q = r;
  return true;
}

bool Access(void* record, const TRecordType* type, std::string_view path, const TAccess& a) {
  size_t pos = 0;
  TSegment seg;
  while (NextSegment(path, pos, seg)) {
    // True when this segment used up the path. Embedded records other than rationals, references
    // and array elements cannot be the end of a path.
    const bool last = pos >= path.size();
    const TFieldDesc* f = FindField(*type, seg.name);
    if (!f) {
      if (!last || seg.has_index || seg.name.empty()) return false;
      // An unknown last name is taken as a key of the record's metadata dictionary, so a plain key
      // works like metadata.key. A field of the same name takes precedence.
      const TFieldDesc* metadata = FindField(*type, "metadata");
      if (!metadata || metadata->kind != TFieldKind::Dictionary) return false;
      return DictionaryKey(record, metadata->offset, seg.name, a);
    }
    const bool indexed = f->kind == TFieldKind::RecordRefArray || f->kind == TFieldKind::RecordArray;
    // Arrays need an index and all other kinds must not have one.
    if (seg.has_index != indexed) return false;
    switch (f->kind) {
      case TFieldKind::Record:
        record = static_cast<uint8_t*>(record) + f->offset;
        if (last) return f->record == &kAVRationalType && (!a.set || !f->read_only) && RationalText(record, a);
        type = f->record;
        continue;
      case TFieldKind::RecordRef:
        record = LoadAt<void*>(record, f->offset);
        if (!record || last) return false;
        type = f->record;
        continue;
      case TFieldKind::RecordRefArray:
      case TFieldKind::RecordArray: {
        // The count is a 32-bit field of the same record, so it is read before record moves on to
        // the element.
        const int32_t count = LoadAt<int32_t>(record, static_cast<uint32_t>(f->count_offset));
        auto* array = LoadAt<uint8_t*>(record, f->offset);
        if (seg.index >= count || !array || last) return false;
        if (f->kind == TFieldKind::RecordArray) {
          // Elements lie one after another, f->size bytes apart; in the other kind the array holds
          // pointers, and the one at the index is followed.
          record = array + seg.index * f->size;
        } else {
          void* element;
          std::memcpy(&element, array + seg.index * sizeof(void*), sizeof element);
          record = element;
        }
        if (!record) return false;
        type = f->record;
        continue;
      }
      case TFieldKind::Dictionary: {
        // Exactly one more segment must follow as the key, so keys reached this way consist of
        // letters, digits and underscores.
        if (last || !NextSegment(path, pos, seg) || pos < path.size() || seg.has_index || seg.name.empty())
          return false;
        return DictionaryKey(record, f->offset, seg.name, a);
      }
      default:
        if (!last) return false;
        if (a.set && f->read_only) return false;
        return Scalar(record, *f, a);
    }
  }
  // Reached only for an empty path, since every last segment returns inside the loop.
  return false;
}

}  // namespace

bool get_field(const void* record, const TRecordType& type, std::string_view path, std::string& text) {
  // The result is collected here first, so text keeps its former content when the path fails. The
  // const_cast is needed because both directions share Access; with set false nothing is written
  // to the record.
  std::string out;
  if (!Access(const_cast<void*>(record), &type, path, {false, {}, &out})) return false;
  text = std::move(out);
  return true;
}

// False for a path that leads nowhere, a read-only field or a value that cannot be converted.
bool set_field(void* record, const TRecordType& type, std::string_view path, std::string_view value) {
  return Access(record, &type, path, {true, value, nullptr});
}

}  // namespace qel
