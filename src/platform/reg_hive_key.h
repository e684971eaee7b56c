#pragma once
// The key tree of a registry hive: keys with their sub-keys and values in the
// order they were first met, found by name ignoring case as on Windows. A key
// remembers the text it was read from while it is unchanged, so that the
// writer can give it back as it was.
//
// Thread rules: none; a tree is owned and locked by its hive's user.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/reg_hive_format.h"

namespace qel {

struct RegHiveValue {
  std::string name;  // "" for the default value
  uint32_t type = 0;
  std::vector<uint8_t> data;  // as RegQueryValueEx returns it
  std::string text;           // the lines it was read from; empty once changed
};

class RegHiveKey {
 public:
  explicit RegHiveKey(std::string name);
  RegHiveKey(const RegHiveKey&) = delete;
  RegHiveKey& operator=(const RegHiveKey&) = delete;

  const std::string& name() const { return name_; }

  // Sub-keys in the order they were first met or created.
  const std::vector<std::unique_ptr<RegHiveKey>>& subkeys() const { return subkeys_; }
  RegHiveKey* FindSubkey(std::string_view name) const;
  // The sub-key of that name, created (appended) when missing.
  RegHiveKey& AddSubkey(std::string_view name, bool* created = nullptr);
  // Detaches the sub-key with everything below it; null when there is none.
  std::unique_ptr<RegHiveKey> RemoveSubkey(std::string_view name);

  // Values in the order they were first met or created.
  const std::vector<RegHiveValue>& values() const { return values_; }
  const RegHiveValue* FindValue(std::string_view name) const;
  // Sets (replacing in place) or adds a value; the key is formatted anew on
  // the next write.
  void SetValue(std::string_view name, uint32_t type, std::vector<uint8_t> data);
  bool DeleteValue(std::string_view name);

  bool changed() const { return changed_; }

 private:
  friend class RegHive;
  friend class RegHiveParser;
  friend class RegHiveWriter;

  void PutValue(RegHiveValue value);  // as read: keeps its text
  bool EraseValue(std::string_view name);
  void MarkChanged();

  std::string name_;
  std::vector<std::unique_ptr<RegHiveKey>> subkeys_;
  std::unordered_map<std::string, RegHiveKey*> subkey_index_;  // by folded name
  std::vector<RegHiveValue> values_;
  std::unordered_map<std::string, size_t> value_index_;  // by folded name
  std::string block_;                                    // the text read for this key while unchanged
  std::vector<std::string> meta_;                        // Wine's "#class=", "#link" lines, kept when rewritten
  bool has_block_ = false;
  bool changed_ = false;
  uint64_t modified_ = 0;  // FILETIME of the last change
};

// ---- value data ------------------------------------------------------------------
// Strings are stored as UTF-16LE with a terminating zero, as Windows stores them.
std::vector<uint8_t> RegStringData(std::string_view utf8);
// The text up to the first zero character (or the end); unpaired surrogates
// become U+FFFD.
std::string RegDataToString(const std::vector<uint8_t>& data);
// REG_MULTI_SZ data from strings, and its strings up to the first empty one.
std::vector<uint8_t> RegMultiStringData(const std::vector<std::string>& strings);
std::vector<std::string> RegDataToMultiString(const std::vector<uint8_t>& data);

// The case-insensitive form of a key or value name, used for lookups.
std::string RegFoldName(std::string_view name);

}  // namespace qel
