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
// The key tree is in reg_hive_key.h, the forms' texts and value types in
// reg_hive_format.h; reg_hive_reader.cpp reads the text, reg_hive_writer.cpp
// writes it.
//
// Thread rules: none; a hive is owned and locked by its user.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reg_hive_format.h"
#include "platform/reg_hive_key.h"

namespace qel {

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

}  // namespace qel
