#pragma once
// The key tree of a registry hive: keys with their sub-keys and values in the
// order they were first met, found by name ignoring case as on Windows.
//
// Keys belong to their hive (RegHive), which keeps them in place for its
// whole life, removed ones included, and finds them through one index of
// (parent, folded name). A key read from a file knows the range of the
// hive's text it was read from: its values are decoded from there on first
// use, and it is written back from there for as long as it is unchanged. A
// large hive thus costs little more than its text, however few keys are read.
//
// Thread rules: none; a tree is owned and locked by its hive's user. Reads
// decode too (values(), FindValue()), so even a tree that nobody changes is
// used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "components/reg_hive_format.h"

namespace qel {

class RegHive;

struct RegHiveValue {
  std::string name;  // "" for the default value
  uint32_t type = 0;
  std::vector<uint8_t> data;  // as RegQueryValueEx returns it
  // The lines it was read from, in its hive's text; empty once changed, or
  // when they name it in another spelling than the one it keeps.
  std::string_view text;
};

// The sub-keys of one key, in the order they were first met or created.
template <typename Key>
class RegHiveSubkeys {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Key;
    using difference_type = std::ptrdiff_t;
    using pointer = Key*;
    using reference = Key&;
    iterator() = default;
    explicit iterator(Key* key) : key_(key) {}
    Key& operator*() const { return *key_; }
    Key* operator->() const { return key_; }
    iterator& operator++() {
      key_ = key_->next_sibling_;
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return key_ == other.key_; }

   private:
    Key* key_ = nullptr;
  };

  explicit RegHiveSubkeys(Key* first) : first_(first) {}
  iterator begin() const { return iterator(first_); }
  iterator end() const { return iterator(); }
  bool empty() const { return first_ == nullptr; }

 private:
  Key* first_;
};

class RegHiveKey {
 public:
  RegHiveKey(const RegHiveKey&) = delete;
  RegHiveKey& operator=(const RegHiveKey&) = delete;
  ~RegHiveKey();

  // The spelling the key was first given; valid for the hive's life.
  std::string_view name() const { return name_; }

  RegHiveSubkeys<const RegHiveKey> subkeys() const { return RegHiveSubkeys<const RegHiveKey>(first_child_); }
  RegHiveSubkeys<RegHiveKey> subkeys() { return RegHiveSubkeys<RegHiveKey>(first_child_); }
  RegHiveKey* FindSubkey(std::string_view name) const;
  // The sub-key of that name, created (appended) when missing.
  RegHiveKey& AddSubkey(std::string_view name, bool* created = nullptr);
  // Detaches the sub-key with everything below it; false when there is none.
  // The detached keys stay in memory, unreachable, until the hive goes.
  bool RemoveSubkey(std::string_view name);

  // Values in the order they were first met or created.
  const std::vector<RegHiveValue>& values() const { return body().values; }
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
  template <typename Key>
  friend class RegHiveSubkeys;

  // What a key holds beyond its place in the tree, made on first use.
  struct Body {
    std::vector<RegHiveValue> values;
    std::unordered_map<std::string, size_t> index;  // by folded name
    std::vector<std::string_view> meta;             // Wine's "#class=", "#link" lines, kept when rewritten
    uint64_t modified = 0;                          // FILETIME of the last change
  };

  RegHiveKey() = default;  // made by the hive only

  // The body, decoded from the key's text the first time.
  Body& body() const;
  void PutValue(RegHiveValue value);  // as read: keeps its text
  bool EraseValue(std::string_view name);
  void MarkChanged();

  RegHive* hive_ = nullptr;
  std::string_view name_;
  RegHiveKey* parent_ = nullptr;
  RegHiveKey* first_child_ = nullptr;
  RegHiveKey* last_child_ = nullptr;
  RegHiveKey* next_sibling_ = nullptr;
  uint32_t hash_ = 0;         // of the parent and the folded name, for the hive's index
  uint32_t block_begin_ = 0;  // the text read for this key, [begin, end) of the hive's text
  uint32_t block_end_ = 0;
  bool has_block_ = false;
  bool changed_ = false;
  bool link_ = false;  // Wine marked it "#link"
  mutable std::unique_ptr<Body> body_;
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
