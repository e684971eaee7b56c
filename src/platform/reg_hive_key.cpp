/*
 * Holds the keys and values of a hive in vectors that keep their order, each paired with a hash
 * index by folded name. Every change to a vector has to be matched in its index: sub-keys are
 * indexed by pointer, values by position. PutValue and EraseValue only alter the data, while
 * SetValue and DeleteValue also call MarkChanged, which drops the key's original text. The free
 * functions convert between UTF-8 strings and the stored UTF-16 bytes.
 */
#include "platform/reg_hive_key.h"

#include <algorithm>

#include "platform/reg_hive_text.h"
#include "rtl/strings.h"

namespace qel {

using reg_text::AppendUnitsAsData;
using reg_text::DataToUnits;
using reg_text::NowFiletime;

std::string RegFoldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) Utf8Append(out, FoldCase(Utf8Next(name, i)));
  return out;
}

// ---- value data ------------------------------------------------------------------

std::vector<uint8_t> RegStringData(std::string_view utf8) {
  // "A" becomes 41 00 00 00, and an empty string just the two zero bytes.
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
  // The extra zero unit ends the list: {"a", "b"} gives 61 00 00 00 62 00 00 00 00 00. An empty
  // string inside the list looks the same, so {"a", "", "b"} reads back as {"a"}.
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
    // A last string without its terminator is still taken, up to the end of the data.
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
  // The index can hold this raw pointer because the key lives on the heap and stays put when the
  // vector grows.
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
  // The index does not know the position in the vector, so the owner is searched by address;
  // erasing it keeps the order of the others.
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
  // The size before the push is the position the new value is about to get.
  value_index_.emplace(std::move(folded), values_.size());
  values_.push_back(std::move(value));
}

void RegHiveKey::SetValue(std::string_view name, uint32_t type, std::vector<uint8_t> data) {
  // The empty text marks the value as no longer matching any line that was read.
  PutValue(RegHiveValue{std::string(name), type, std::move(data), {}});
  MarkChanged();
}

bool RegHiveKey::EraseValue(std::string_view name) {
  const auto it = value_index_.find(RegFoldName(name));
  if (it == value_index_.end()) return false;
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Values behind the erased one move down, so their stored positions are stale: after erasing
  // position 1 of three, the last moves from 2 to 1. The index is therefore rebuilt whole.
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

}  // namespace qel
