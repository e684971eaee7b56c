#include "components/reg_hive.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "platform/huge_pages.h"
#include "components/reg_hive_text.h"
#include "rtl/strings.h"

namespace qel {

using reg_text::TrimBlanksRight;

namespace {

// Keys are found by name ignoring case: the hash and the comparison walk the
// folded characters without making a folded copy. ASCII, nearly every name,
// takes the short way, eight bytes at a time.

// The hash of bytes with their ASCII capitals folded.
uint32_t FoldedBytesHash(const char* p, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  for (size_t i = 0; i < n; i += 8) {
    uint64_t w = 0;
    std::memcpy(&w, p + i, std::min<size_t>(8, n - i));
    // Bytes from 'A' to 'Z' get 0x20 added: (w + (0x80 - 'A')) has the high
    // bit set from 'A' up, (w + (0x80 - 'Z' - 1)) from past 'Z' up; neither
    // carries into the next byte for bytes below 0x80.
    const uint64_t low = w & ~kHigh;
    const uint64_t upper = ((low + kOnes * (0x80 - 'A')) & ~(low + kOnes * (0x80 - 'Z' - 1)) & ~w & kHigh) >> 2;
    h = (h ^ (w | upper)) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  h *= 0x94D049BB133111EBull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

}  // namespace

uint32_t RegHive::NameHash(std::string_view name) {
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return FoldedBytesHash(name.data(), name.size());
  // Beyond ASCII: the hash of the folded text (whose ASCII is folded already).
  std::string folded;
  for (size_t i = 0; i < name.size();) Utf8Append(folded, FoldCase(Utf8Next(name, i)));
  return FoldedBytesHash(folded.data(), folded.size());
}

uint32_t RegHive::ChildHash(uint32_t parent_hash, uint32_t name_hash) {
  uint64_t h = (uint64_t{parent_hash} << 32 | name_hash) * 0x9E3779B97F4A7C15ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h ^ (h >> 32));
}

namespace {

bool SameFoldedName(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[j]);
    if (x < 0x80 && y < 0x80) {
      if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
      ++i, ++j;
    } else if (FoldCase(Utf8Next(a, i)) != FoldCase(Utf8Next(b, j))) {
      return false;
    }
  }
  return i == a.size() && j == b.size();
}

constexpr size_t kMaxKeyChunk = 32768;  // 2.5 MB of keys
// A reserved chunk is touched only as far as keys are made in it, but the
// index is written whole: the bound keeps a file that names one key again
// and again from reserving an index for keys it does not have.
constexpr size_t kMaxReservedKeys = size_t{1} << 20;
constexpr size_t kNameChunk = 16384;

}  // namespace

// ---- the key store and its index ---------------------------------------------------

RegHive::RegHive(RegHiveRoot root) : root_(root) { top_ = NewKey(nullptr, "", 0); }

RegHive::~RegHive() = default;

// A chunk's memory is advised before anything is written to it, so that the
// largest chunks can be given huge pages; its keys are made one by one as the
// hive needs them, and only the memory they take is ever touched.
RegHive::KeyChunk::KeyChunk(size_t size)
    : memory(size * sizeof(RegHiveKey)), keys(static_cast<RegHiveKey*>(memory.data())), capacity(size) {}

RegHive::KeyChunk::KeyChunk(KeyChunk&& other) noexcept
    : memory(std::move(other.memory)), keys(other.keys), capacity(other.capacity), used(other.used) {
  other.keys = nullptr;
  other.capacity = other.used = 0;
}

RegHive::KeyChunk::~KeyChunk() {
  for (size_t i = 0; i < used; ++i) keys[i].~RegHiveKey();
}

RegHiveKey* RegHive::NewKey(RegHiveKey* parent, std::string_view name, uint32_t hash) {
  if (key_chunks_.empty() || key_chunks_.back().used == key_chunks_.back().capacity) {
    // Chunks grow with the hive: a small hive takes little, a large one
    // few allocations.
    const size_t last = key_chunks_.empty() ? 0 : key_chunks_.back().capacity;
    key_chunks_.emplace_back(next_chunk_ ? next_chunk_ : std::min(kMaxKeyChunk, std::max<size_t>(16, last * 2)));
    next_chunk_ = 0;
  }
  KeyChunk& chunk = key_chunks_.back();
  RegHiveKey* key = new (chunk.keys + chunk.used) RegHiveKey();
  ++chunk.used;
  key->hive_ = this;
  const std::less<const char*> before;
  const bool in_text = !name.empty() && !before(name.data(), text_.data()) &&
                       !before(text_.data() + text_.size(), name.data() + name.size());
  key->name_ = in_text ? name : KeepName(name);
  if (!parent) return key;
  key->parent_ = parent;
  if (parent->last_child_)
    parent->last_child_->next_sibling_ = key;
  else
    parent->first_child_ = key;
  parent->last_child_ = key;
  key->hash_ = hash;
  return key;
}

std::string_view RegHive::KeepName(std::string_view name) {
  if (name.empty()) return {};
  if (name.size() > name_left_) {
    const size_t size = std::max(kNameChunk, name.size());
    name_chunks_.push_back(std::unique_ptr<char[]>(new char[size]));
    name_next_ = name_chunks_.back().get();
    name_left_ = size;
  }
  char* at = name_next_;
  std::copy(name.begin(), name.end(), at);
  name_next_ += name.size();
  name_left_ -= name.size();
  return {at, name.size()};
}

void RegHive::ReserveKeys(size_t n) {
  n = std::min(n, kMaxReservedKeys);
  if (n > kMaxKeyChunk) next_chunk_ = n;
  size_t slots = 16;
  while (slots < 2 * (n + 1)) slots *= 2;
  if (slots > slots_.size()) Rehash(slots);
}

void RegHive::Rehash(size_t slots) {
  TLargeArray<Slot> old(slots);
  std::swap(old, slots_);
  const size_t mask = slots - 1;
  for (const Slot& slot : old) {
    if (!slot.key) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].key) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

size_t RegHive::Probe(const RegHiveKey* parent, std::string_view name, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  for (; slots_[i].key; i = (i + 1) & mask) {
    if (slots_[i].hash != hash) continue;
    const RegHiveKey* k = slots_[i].key;
    if (k->parent_ == parent && SameFoldedName(k->name_, name)) break;
  }
  return i;
}

RegHiveKey* RegHive::FindChild(const RegHiveKey* parent, std::string_view name, uint32_t hash) const {
  if (slots_.empty() || !parent->first_child_) return nullptr;
  return slots_[Probe(parent, name, hash)].key;
}

RegHiveKey* RegHive::FindChild(const RegHiveKey* parent, std::string_view name) const {
  return parent->first_child_ ? FindChild(parent, name, ChildHash(parent->hash_, NameHash(name))) : nullptr;
}

RegHiveKey* RegHive::FindOrAddChild(RegHiveKey* parent, std::string_view name, bool* created) {
  return FindOrAddChild(parent, name, ChildHash(parent->hash_, NameHash(name)), created);
}

RegHiveKey* RegHive::FindOrAddChild(RegHiveKey* parent, std::string_view name, uint32_t hash, bool* created) {
  // One probe: the key, or the free slot where the new key goes.
  if ((indexed_ + 1) * 2 > slots_.size()) Rehash(std::max<size_t>(16, slots_.size() * 2));
  const size_t i = Probe(parent, name, hash);
  if (created) *created = slots_[i].key == nullptr;
  if (slots_[i].key) return slots_[i].key;
  RegHiveKey* key = NewKey(parent, name, hash);
  slots_[i] = {key, hash};
  ++indexed_;
  return key;
}

void RegHive::Unindex(RegHiveKey* subtree) {
  std::vector<RegHiveKey*> todo{subtree};
  const size_t mask = slots_.size() - 1;
  while (!todo.empty()) {
    RegHiveKey* key = todo.back();
    todo.pop_back();
    for (RegHiveKey* sub = key->first_child_; sub; sub = sub->next_sibling_) todo.push_back(sub);
    size_t i = key->hash_ & mask;
    while (slots_[i].key != key) i = (i + 1) & mask;
    // Backward-shift deletion: later keys of the probe run move up so that
    // every key stays reachable from its home slot.
    slots_[i] = {};
    for (size_t j = (i + 1) & mask; slots_[j].key; j = (j + 1) & mask) {
      const size_t home = slots_[j].hash & mask;
      const bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
      if (movable) {
        slots_[i] = slots_[j];
        slots_[j] = {};
        i = j;
      }
    }
    --indexed_;
  }
}

bool RegHive::RemoveChild(RegHiveKey* parent, std::string_view name) {
  RegHiveKey* key = FindChild(parent, name);
  if (!key) return false;
  RegHiveKey* before = nullptr;
  for (RegHiveKey* k = parent->first_child_; k != key; k = k->next_sibling_) before = k;
  (before ? before->next_sibling_ : parent->first_child_) = key->next_sibling_;
  if (parent->last_child_ == key) parent->last_child_ = before;
  key->next_sibling_ = nullptr;
  Unindex(key);
  return true;
}

// ---- paths ---------------------------------------------------------------------------

template <typename Path>
RegHiveKey* RegHive::Find(const Path& path) const {
  RegHiveKey* key = top_;
  for (const auto& name : path) {
    key = FindChild(key, name);
    if (!key) return nullptr;
  }
  return key;
}

// The reader walks its paths as views into the text.
template RegHiveKey* RegHive::Find(const std::vector<std::string_view>& path) const;

RegHiveKey* RegHive::FindKey(const std::vector<std::string>& path) const { return Find(path); }

RegHiveKey* RegHive::CreateKey(const std::vector<std::string>& path, bool* created) {
  if (created) *created = false;
  if (path.size() > kRegMaxKeyDepth) return nullptr;
  RegHiveKey* key = top_;
  for (const std::string& name : path) {
    bool is_new = false;
    key = FindOrAddChild(key, name, &is_new);
    if (is_new) {
      key->MarkChanged();
      if (created) *created = true;
    }
  }
  return key;
}

bool RegHive::DeleteKey(const std::vector<std::string>& path) {
  if (path.empty()) return false;
  RegHiveKey* parent = Find(std::vector<std::string_view>(path.begin(), path.end() - 1));
  return parent && RemoveChild(parent, path.back());
}

namespace {

// Link targets are written in the kernel's namespace; a hive's keys sit below
// the path its header says they are relative to. Empty when that is unknown.
std::vector<std::string> NamespacePath(std::string_view header, RegHiveRoot root) {
  const size_t relative = header.find(kRegWineRelativeTo);
  if (relative == std::string_view::npos)
    return root == RegHiveRoot::kMachine ? std::vector<std::string>{"Registry", "Machine"}
                                         : std::vector<std::string>{};  // whose user it is is not said
  const size_t from = relative + kRegWineRelativeTo.size();
  const std::string_view line = TrimBlanksRight(header.substr(from, header.find('\n', from) - from));
  std::vector<std::string> base{"Registry"};
  for (std::string& name : SplitString(line, '\\'))
    if (!name.empty()) base.push_back(std::move(name));
  return base;
}

}  // namespace

bool RegHive::ResolveLinks(std::vector<std::string>& path) const {
  std::vector<std::string> out = path;
  std::vector<std::string> base;  // read when the first link is met
  size_t required = 0;            // leading names that are a link's target, which must exist
  for (int links = 0;;) {
    const RegHiveKey* key = top_;
    const RegHiveKey* link = nullptr;
    size_t i = 0;  // past the link when one is met
    while (i < out.size() && !link) {
      key = key->FindSubkey(out[i]);
      if (!key) {
        if (i < required) return false;
        break;
      }
      ++i;
      if (key->link_) link = key;
    }
    if (!link) {
      path = std::move(out);
      return true;
    }
    const RegHiveValue* value = link->FindValue("SymbolicLinkValue");
    if (++links > kRegMaxLinksPerPath || !value || value->type != REG_LINK) return false;
    if (links == 1) base = NamespacePath(header_, root_);
    const std::string text = RegDataToString(value->data);
    std::vector<std::string> target;
    for (std::string& name : SplitString(text, '\\'))
      if (!name.empty()) target.push_back(std::move(name));
    if (text.empty() || text[0] != '\\' || base.empty() || target.size() < base.size()) return false;
    for (size_t k = 0; k < base.size(); ++k)
      if (RegFoldName(target[k]) != RegFoldName(base[k])) return false;
    target.erase(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(base.size()));
    required = target.size() + (required > i ? required - i : 0);
    target.insert(target.end(), out.begin() + static_cast<std::ptrdiff_t>(i), out.end());
    out = std::move(target);
  }
}

}  // namespace qel
