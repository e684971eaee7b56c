#pragma once
// U_StringHash: a hash table from texts to values, with chains of items per
// bucket. Keys compare exactly (case-sensitive, byte by byte).
//
// Thread rules: not synchronised; readers may share a table nobody writes to.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The default hash of the tables: FNV-1a over the bytes, started from a seed
// drawn once per process, so that outside texts cannot be made to collide on
// purpose from one run to the next.
uint32_t StringHashDefault(std::string_view key);
uint32_t StringHashSeed();

template <typename T>
class TStringHash {
 public:
  using HashFunction = std::function<uint32_t(std::string_view)>;

  explicit TStringHash(size_t buckets = 256, HashFunction hash = StringHashDefault)
      : buckets_(buckets ? buckets : 1), hash_(std::move(hash)) {}

  // Adds the key, or gives an existing key the new value.
  void Add(std::string_view key, T value) {
    std::unique_ptr<Item>& head = buckets_[Bucket(key)];
    for (Item* it = head.get(); it; it = it->next.get())
      if (it->key == key) {
        it->value = std::move(value);
        return;
      }
    auto item = std::make_unique<Item>();
    item->key = std::string(key);
    item->value = std::move(value);
    item->next = std::move(head);
    head = std::move(item);
    ++count_;
  }

  // True when the key was there.
  bool Remove(std::string_view key) {
    std::unique_ptr<Item>* link = &buckets_[Bucket(key)];
    while (*link) {
      if ((*link)->key == key) {
        *link = std::move((*link)->next);
        --count_;
        return true;
      }
      link = &(*link)->next;
    }
    return false;
  }

  // The value of the key, or null. The pointer stays valid until the key is
  // removed or the table cleared.
  const T* Find(std::string_view key) const {
    for (const Item* it = buckets_[Bucket(key)].get(); it; it = it->next.get())
      if (it->key == key) return &it->value;
    return nullptr;
  }

  void Clear() {
    // Chains are unlinked one item at a time: a long chain must not recurse.
    for (std::unique_ptr<Item>& head : buckets_)
      while (head) head = std::move(head->next);
    count_ = 0;
  }

  ~TStringHash() { Clear(); }
  TStringHash(const TStringHash&) = delete;
  TStringHash& operator=(const TStringHash&) = delete;

  size_t Count() const { return count_; }
  size_t BucketCount() const { return buckets_.size(); }

 private:
  struct Item {
    std::string key;
    T value;
    std::unique_ptr<Item> next;
  };
  size_t Bucket(std::string_view key) const { return hash_(key) % buckets_.size(); }

  std::vector<std::unique_ptr<Item>> buckets_;
  HashFunction hash_;
  size_t count_ = 0;
};

// The value stored for key in table, or null when the key is absent.
template <typename T>
const T* StringHashLookup(const TStringHash<T>& table, std::string_view key) {
  return table.Find(key);
}

}  // namespace qel
