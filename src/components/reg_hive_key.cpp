/*
 * Converts registry value data between UTF-8 strings and the stored UTF-16LE bytes, and implements
 * a key's sub-key and value operations. Sub-key calls go to the owning hive, while values live in
 * a body built on first use, which even lookups trigger. Inside it, a vector keeps the order of
 * values and an index maps folded names to positions, so both must change together. Edits from
 * callers also mark the key changed; those made while decoding do not.
 */
#include "components/reg_hive_key.h"

#include <algorithm>

#include "components/reg_hive.h"
#include "components/reg_hive_text.h"
#include "rtl/strings.h"

namespace qel {

using reg_text::AppendUnitsAsData;
using reg_text::DataToUnits;
using reg_text::NowFiletime;

// Utf8Next moves i past each character, so the loop has no step of its own.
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

// {"a", "b"} becomes 61 00 00 00 62 00 00 00 00 00, and an empty list just the closing 00 00.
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
    // Data without a final zero still yields its last string.
    if (zero == std::u16string::npos) zero = u.size();
    if (zero == start) break;  // the empty string ends the list
    out.push_back(Utf16ToUtf8(std::u16string_view(u).substr(start, zero - start)));
    start = zero + 1;
  }
  return out;
}

// ---- RegHiveKey ----------------------------------------------------------------

RegHiveKey::~RegHiveKey() = default;

RegHiveKey* RegHiveKey::FindSubkey(std::string_view name) const { return hive_->FindChild(this, name); }

RegHiveKey& RegHiveKey::AddSubkey(std::string_view name, bool* created) {
  return *hive_->FindOrAddChild(this, name, created);
}

bool RegHiveKey::RemoveSubkey(std::string_view name) { return hive_->RemoveChild(this, name); }

RegHiveKey::Body& RegHiveKey::body() const {
  if (!body_) {
    // The body must exist before decoding starts, because DecodeKey stores values through
    // PutValue, which calls body() again and would otherwise recurse.
    body_ = std::make_unique<Body>();
    if (has_block_) hive_->DecodeKey(*this);
  }
  return *body_;
}

const RegHiveValue* RegHiveKey::FindValue(std::string_view name) const {
  const Body& b = body();
  const auto it = b.index.find(RegFoldName(name));
  return it == b.index.end() ? nullptr : &b.values[it->second];
}

void RegHiveKey::PutValue(RegHiveValue value) {
  Body& b = body();
  std::string folded = RegFoldName(value.name);
  const auto it = b.index.find(folded);
  if (it != b.index.end()) {
    // A later line for the same name replaces the value where it stands; the
    // name keeps the spelling it was first given, as Windows keeps it, and a
    // rewrite must say that spelling, not the one of the later line.
    RegHiveValue& kept = b.values[it->second];
    // Compare before the move below empties the kept name: "PATH" after "Path" drops the text, and
    // "Path" stays.
    if (kept.name != value.name) value.text = {};
    value.name = std::move(kept.name);
    kept = std::move(value);
    return;
  }
  // The size before the append is the new value's position, so the index entry comes first.
  b.index.emplace(std::move(folded), b.values.size());
  b.values.push_back(std::move(value));
}

void RegHiveKey::SetValue(std::string_view name, uint32_t type, std::vector<uint8_t> data) {
  PutValue(RegHiveValue{std::string(name), type, std::move(data), {}});
  MarkChanged();
}

bool RegHiveKey::EraseValue(std::string_view name) {
  Body& b = body();
  const auto it = b.index.find(RegFoldName(name));
  if (it == b.index.end()) return false;
  b.values.erase(b.values.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Later values moved down one place, so the positions are rebuilt: erasing the first of three
  // turns 1 and 2 into 0 and 1.
  b.index.clear();
  for (size_t i = 0; i < b.values.size(); ++i) b.index.emplace(RegFoldName(b.values[i].name), i);
  return true;
}

bool RegHiveKey::DeleteValue(std::string_view name) {
  if (!EraseValue(name)) return false;
  MarkChanged();
  return true;
}

void RegHiveKey::MarkChanged() {
  // The body first: a key read from the text brings its values along.
  body().modified = NowFiletime();
  changed_ = true;
}

}  // namespace qel
