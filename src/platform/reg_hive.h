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
// Thread rules: none; a hive is owned and locked by its user.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qel {

enum class RegHiveFormat : uint8_t { kWine, kRegedit4, kRegedit5 };
enum class RegHiveEncoding : uint8_t { kUtf8, kAnsi, kUtf16Le, kUtf16Be };

// Which Windows root a hive file holds; it decides which root names regedit
// key lines may carry ("HKEY_LOCAL_MACHINE" and "HKEY_CLASSES_ROOT" for the
// machine, "HKEY_CURRENT_USER" for the user) and the header of a new file.
enum class RegHiveRoot : uint8_t { kMachine, kUser };

// Hives deeper than this are refused line by line (Windows allows 512 levels).
inline constexpr size_t kRegMaxKeyDepth = 512;
// Larger hive files are not read at all.
inline constexpr size_t kRegMaxHiveFileSize = size_t{256} << 20;
// More link keys than this on the way to one key is taken for a loop.
inline constexpr int kRegMaxLinksPerPath = 16;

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

class RegHive {
 public:
  // An empty hive that will be written in Wine's form.
  explicit RegHive(RegHiveRoot root);
  RegHive(const RegHive&) = delete;
  RegHive& operator=(const RegHive&) = delete;

  // Reads the bytes of a hive file. label names the file in problem texts.
  static std::unique_ptr<RegHive> Parse(std::string_view bytes, RegHiveRoot root, std::string_view label);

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

  // The file's bytes. False, with a reason, when a changed value cannot be
  // written in the hive's form (text outside Windows-1252 in a REGEDIT4 file).
  bool Serialize(std::string& out, std::string& error) const;

 private:
  friend class RegHiveParser;
  friend class RegHiveWriter;

  RegHiveRoot root_;
  RegHiveFormat format_ = RegHiveFormat::kWine;
  RegHiveEncoding encoding_ = RegHiveEncoding::kUtf8;
  bool bom_ = false;
  std::string eol_ = "\n";
  std::string header_;  // everything before the first key line, as read
  std::vector<std::string> problems_;
  std::unique_ptr<RegHiveKey> top_;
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
