#pragma once
// One registry hive held in memory: parsed from the text of a hive file,
// edited, and written back as text.
//
// Three text forms are read: Wine's "WINE REGISTRY Version 2" (keys relative
// to the hive, "\\" between key names, C-style and \xNNNN escapes, str(2):,
// str(7):, hex(N):, timestamps), and regedit's "REGEDIT4" (Windows-1252 text)
// and "Windows Registry Editor Version 5.00" (UTF-16LE with a byte-order mark,
// or UTF-8), with "[-key]" and "name"=- deletions. A hive is written back in
// the form and encoding it was read in; a new hive in Wine's form.
//
// Writing keeps the file as it was wherever nothing changed: the header, and
// the text of each key that was not touched, are written out as they were
// read. Only changed keys are formatted anew. Keys are written depth first,
// each key before its sub-keys, sub-keys in the order they were first met
// (Wine writes its files in that order, so such a file comes back unchanged).
//
// Parsing never throws on bad input: what cannot be read is reported as a
// problem ("<label>:<line>: <what>") and skipped; everything sound is loaded.
// A hive with problems must not be written back (the caller's rule; see
// damaged()).
//
// Prefixes with many installed programs have hives of tens of megabytes, of
// which the tool reads a few dozen keys. So the hive keeps the file's text
// (UTF-8; the other encodings are converted once) and, per key, its name, its
// place in the tree and the range of the text it was read from: about one
// and a half bytes of memory per byte of file. Reading checks every line as
// it indexes the keys, so all problems are known at once; a key's values are
// decoded from its text when they are first asked for. A large file's lines
// are checked in stretches side by side, and its key tree is then built from
// their key lines in file order.
//
// The key tree is in reg_hive_key.h, the forms' texts and value types in
// reg_hive_format.h; reg_hive_reader.cpp reads the text, reg_hive_writer.cpp
// writes it.
//
// Thread rules: none; a hive is owned and locked by its user, for reads too
// (a read may decode a key's values). Parse's threads end before it returns.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/huge_pages.h"
#include "components/reg_hive_format.h"
#include "components/reg_hive_key.h"
#include "rtl/status.h"

namespace qel {

class RegHive {
 public:
  // An empty hive that will be written in Wine's form.
  explicit RegHive(RegHiveRoot root);
  RegHive(const RegHive&) = delete;
  RegHive& operator=(const RegHive&) = delete;
  ~RegHive();

  // Reads the bytes of a hive file, which the hive keeps as its text (a
  // caller that has no more use for them moves them in). label names the
  // file in problem texts. A large text is checked in stretches on up to
  // that many threads (the calling one among them); the hive, its problems
  // and their order are the same with any number.
  static std::unique_ptr<RegHive> Parse(std::string bytes, RegHiveRoot root, std::string_view label,
                                        unsigned threads = 1);

  RegHiveRoot hive_root() const { return root_; }
  RegHiveFormat format() const { return format_; }
  RegHiveEncoding encoding() const { return encoding_; }
  const std::vector<std::string>& problems() const { return problems_; }
  bool damaged() const { return !problems_.empty(); }
  // For problems found outside the text (the file could not be read).
  void AddProblem(std::string problem) { problems_.push_back(std::move(problem)); }

  RegHiveKey& root() { return *top_; }
  const RegHiveKey& root() const { return *top_; }
  // Key paths are lists of key names below the hive's root.
  RegHiveKey* FindKey(const std::vector<std::string>& path) const;
  // Creates the missing keys of the path; created tells whether any was new.
  RegHiveKey* CreateKey(const std::vector<std::string>& path, bool* created = nullptr);
  // Removes the key with everything below it; false when it does not exist
  // (the hive's own root cannot be removed).
  bool DeleteKey(const std::vector<std::string>& path);
  // Follows the link keys on the path, as Windows does when it opens a key:
  // a key Wine marked "#link" stands for the key its REG_LINK value
  // "SymbolicLinkValue" names, "\Registry\Machine\..." in the machine's hive,
  // "\Registry\User\<sid>\..." in the user's (the sid its header names).
  // Replaces the path by that of the key it leads to, with no link key on
  // it; where the keys end before the path does, the rest stays as asked
  // (there such a key would be created). False, the path unchanged, when a
  // link names a key outside this hive or one that does not exist, or when
  // more than kRegMaxLinksPerPath links are met (a loop).
  bool ResolveLinks(std::vector<std::string>& path) const;

  // The file's bytes. InvalidArgument, with the reason, when a changed
  // value cannot be written in the hive's form (text outside Windows-1252
  // in a REGEDIT4 file).
  Status Serialize(std::string& out) const;

 private:
  friend class RegHiveKey;
  friend class RegHiveParser;
  friend class RegHiveWriter;

  // ---- keys (reg_hive.cpp) ----
  // A key's hash in the index is that of its path: of its parent's hash and
  // the hash of its folded name. So equal paths in any spelling have equal
  // hashes, which the reader works out before any key exists.
  static uint32_t NameHash(std::string_view name);
  static uint32_t ChildHash(uint32_t parent_hash, uint32_t name_hash);
  // A new key below parent, appended to its sub-keys but not indexed. The
  // name is copied unless it lies in the hive's own text.
  RegHiveKey* NewKey(RegHiveKey* parent, std::string_view name, uint32_t hash);
  // Room for about n keys in all, made before the first of them: the index
  // is not grown step by step, and the keys come from one chunk.
  void ReserveKeys(size_t n);
  // The index slot of the child of that name and hash, else the free slot
  // that ends its probe run. The index holds at least one slot.
  size_t Probe(const RegHiveKey* parent, std::string_view name, uint32_t hash) const;
  RegHiveKey* FindChild(const RegHiveKey* parent, std::string_view name) const;
  RegHiveKey* FindChild(const RegHiveKey* parent, std::string_view name, uint32_t hash) const;
  RegHiveKey* FindOrAddChild(RegHiveKey* parent, std::string_view name, bool* created);
  RegHiveKey* FindOrAddChild(RegHiveKey* parent, std::string_view name, uint32_t hash, bool* created);
  // Asks for the index slot of that hash to be brought into the cache.
  void PrefetchSlot(uint32_t hash) const {
    if (slots_.empty()) return;
    __builtin_prefetch(slots_.data() + (hash & (slots_.size() - 1)));
  }
  bool RemoveChild(RegHiveKey* parent, std::string_view name);
  void Unindex(RegHiveKey* key);  // the key and everything below it
  // The index anew with that many slots (a power of two), every key in it.
  void Rehash(size_t slots);
  std::string_view KeepName(std::string_view name);
  template <typename Path>
  RegHiveKey* Find(const Path& path) const;
  // ---- reading (reg_hive_reader.cpp) ----
  // Fills the key's body from its text, which Parse found sound.
  void DecodeKey(const RegHiveKey& key) const;

  RegHiveRoot root_;
  RegHiveFormat format_ = RegHiveFormat::kWine;
  RegHiveEncoding encoding_ = RegHiveEncoding::kUtf8;
  bool bom_ = false;
  bool text_clean_ = false;  // no line of the text is unusable (zero bytes, invalid UTF-8)
  std::string eol_ = "\n";
  std::string text_;         // the file's text as UTF-8; never changed once read
  std::string_view header_;  // everything before the first key line, as read
  std::vector<std::string> problems_;

  // Keys live in chunks that never move; the index is open addressing over
  // (parent, folded name), at most half full. A slot holds its key's hash
  // beside the key: a probe looks at no key that cannot match, and finds
  // both in one cache line.
  struct KeyChunk {
    explicit KeyChunk(size_t size);
    KeyChunk(KeyChunk&& other) noexcept;
    KeyChunk(const KeyChunk&) = delete;
    KeyChunk& operator=(const KeyChunk&) = delete;
    ~KeyChunk();
    TLargeBlock memory;  // written only as far as keys are made
    RegHiveKey* keys = nullptr;
    size_t capacity = 0;
    size_t used = 0;  // keys made so far, at the front
  };
  std::vector<KeyChunk> key_chunks_;
  size_t next_chunk_ = 0;  // keys of the next chunk when reserved, else 0
  struct Slot {
    RegHiveKey* key;
    uint32_t hash;
  };
  TLargeArray<Slot> slots_;
  size_t indexed_ = 0;
  // Names that do not lie in the text (escaped in it, or given by callers).
  std::vector<std::unique_ptr<char[]>> name_chunks_;
  char* name_next_ = nullptr;
  size_t name_left_ = 0;
  RegHiveKey* top_ = nullptr;
};

}  // namespace qel
