#pragma once
// An INI document held in memory (Pascal's TMemIniFile).
//
// Writing: sections appear in the order of their first key; writing a key
// again into an existing section keeps its line and takes the last value;
// sections and keys compare ignoring case. Keys and values are written as
// they are, except that a line break inside a section name, key or value is
// written as the two characters backslash and "n", so no value can ever span
// lines or start a section of its own.
//
// Reading (SetText/LoadFromFile): "[name]" lines open sections, "key=value"
// lines add keys (blanks around key and value trimmed), lines starting with
// ";" and blank lines are skipped, a UTF-8 byte-order mark is skipped.
// Not synchronised.
#include <string>
#include <string_view>
#include <vector>

#include "rtl/string_list.h"

namespace qel {

class TMemIniFile {
 public:
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int64_t value);
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  int64_t ReadInteger(std::string_view section, std::string_view key, int64_t def) const;
  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);
  TStringList ReadSections() const;
  TStringList ReadSection(std::string_view section) const;  // the keys
  void Clear() { sections_.clear(); }

  // "[section]", "key=value" lines, an empty line after each section.
  TStringList GetStrings() const;
  // The lines joined with CR LF.
  std::string Text() const;
  // UTF-8 with byte-order mark and CR LF: the report's form.
  std::string Utf8WithBom() const;
  void SetText(std::string_view text);
  // False when the file cannot be read or is no regular file (a FIFO, a device).
  bool LoadFromFile(const std::string& path);

 private:
  struct Entry {
    std::string key, value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  Section* FindSection(std::string_view name);
  const Section* FindSection(std::string_view name) const;

  std::vector<Section> sections_;
};

}  // namespace qel
