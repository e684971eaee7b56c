#pragma once
// U_RegExport: a registry key and everything below it as the lines of a
// REGEDIT4 registry file, appended to a string list. The report summary
// records the maker's registry branches this way in "qelreg.ini".
//
// Per key, each key before its sub-keys: an empty line, "[<root>\<path>]",
// the default value as "@=<text>", the named values as "\"<name>\"=<text>"
// (names are not escaped), then the sub-keys, all in enumeration order.
// Value texts: strings (also expandable ones, not expanded) in double quotes
// with backslashes doubled, quotes escaped and line breaks written "\r" and
// "\n" as regedit does, so every value stays on its line (line breaks in
// names and key paths are written so too); 32-bit integers as
// "dword:" + 8 lower-case hex digits; everything else as "hex:" + its raw
// bytes in lower-case hex separated by commas ("hex:" alone when empty).
//
// Thread rules: each call uses its own TRegistry (see registry.h); the list
// belongs to the caller.
#include <string>
#include <string_view>

#include "components/registry.h"
#include "rtl/string_list.h"

namespace qel {

// Exports key (a path below root, with or without a leading backslash) and
// its sub-keys into list. Without append the list is cleared and "REGEDIT4"
// added first. A key that does not exist adds nothing.
void ExportRegistryKey(TRootKey root, std::string_view key, TStringList& list, bool append);

// The string in its exported form, quotes included.
std::string EscapeRegistryString(std::string_view text);
// The text with each carriage return and line feed written "\r" and "\n"
// (names and key paths, which are otherwise not escaped).
std::string EscapeLineBreaks(std::string_view text);

// The value text of a value as stored (type and raw bytes).
std::string FormatRegistryValue(const TRegValue& value);

// The writer behind ExportRegistryKey: one registry object on the root, every
// key opened read-only by its absolute path.
class TRegistryExporter {
 public:
  TRegistryExporter(TRootKey root, TStringList& list);

  // Writes key and, depth first, all keys below it; a key that cannot be
  // opened writes nothing (and nothing below it).
  void WriteRegistryKey(std::string_view key);
  // The value text of the open key's value name ("" is the default value);
  // empty when the value does not exist.
  std::string FormatRegistryValue(std::string_view name) const;

 private:
  bool WriteOneKey(const std::string& absolute_path);

  TRegistry registry_;
  TStringList& list_;
};

}  // namespace qel
