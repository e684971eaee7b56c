/*
 * Turns a registry branch into REGEDIT4 lines. ExportRegistryKey prepares the list and hands the
 * work to a TRegistryExporter, which walks the branch with a stack of absolute paths and has
 * WriteOneKey write each key that opens. WriteOneKey leaves its key open on the shared registry
 * object, and the walk depends on that when it lists the sub-keys straight afterwards. The free
 * FormatRegistryValue picks a value's text form from its stored type and length.
 */
#include "support_tool/reg_export.h"

#include <utility>
#include <vector>

#include "components/reg_hive.h"

namespace qel {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// High half first: 0x0A becomes "0a".
void AppendHexByte(std::string& out, uint8_t b) {
  out.push_back(kHexDigits[b >> 4]);
  out.push_back(kHexDigits[b & 0x0F]);
}

// "\Software\QEL" for "Software\QEL", "\Software\QEL\" and "\Software\QEL";
// "" for the root itself.
std::string AbsoluteKeyPath(std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return key.empty() ? std::string() : "\\" + std::string(key);
}

// Appends c, a line break written as regedit writes it.
void AppendEscapedBreak(std::string& out, char c) {
  if (c == '\r') {
    out += "\\r";
  } else if (c == '\n') {
    out += "\\n";
  } else {
    out.push_back(c);
  }
}

}  // namespace

std::string EscapeRegistryString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    // A backslash or quote gets its escape here and is itself appended by the next call, so a"b is
    // written "a\"b".
    if (c == '\\' || c == '"') out.push_back('\\');
    AppendEscapedBreak(out, c);
  }
  out.push_back('"');
  return out;
}

std::string EscapeLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendEscapedBreak(out, c);
  return out;
}

std::string FormatRegistryValue(const TRegValue& value) {
  switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      return EscapeRegistryString(RegDataToString(value.data));
    case REG_DWORD:
      if (value.data.size() == 4) {
        std::string out = "dword:";
        // The bytes are stored lowest first, so they are printed from the last down: 01 00 00 00
        // gives "dword:00000001".
        for (int i = 3; i >= 0; --i) AppendHexByte(out, value.data[static_cast<size_t>(i)]);
        return out;
      }
      break;  // a DWORD of another length can only be shown as its bytes
    default:
      break;
  }
  std::string out = "hex:";
  out.reserve(4 + value.data.size() * 3);
  for (size_t i = 0; i < value.data.size(); ++i) {
    if (i) out.push_back(',');
    AppendHexByte(out, value.data[i]);
  }
  return out;
}

TRegistryExporter::TRegistryExporter(TRootKey root, TStringList& list) : registry_(root), list_(list) {}

std::string TRegistryExporter::FormatRegistryValue(std::string_view name) const {
  TRegValue value;
  // The qel:: is needed: inside the class the plain name finds this member, which takes a name
  // instead of a value.
  return registry_.GetValue(name, value) ? qel::FormatRegistryValue(value) : std::string();
}

bool TRegistryExporter::WriteOneKey(const std::string& absolute_path) {
  // The root's path is empty and is opened as a lone backslash, while its heading shows just the
  // root's name.
  if (!registry_.OpenKeyReadOnly(absolute_path.empty() ? std::string_view("\\") : absolute_path)) return false;
  list_.Add("");
  list_.Add(std::string("[") + registry_.RootKeyName() + EscapeLineBreaks(absolute_path) + "]");
  const std::vector<TRegValue> values = registry_.GetValues();
  // Two passes put the default value first wherever the enumeration has it.
  for (const TRegValue& v : values)
    if (v.name.empty()) {
      list_.Add("@=" + qel::FormatRegistryValue(v));
      break;
    }
  for (const TRegValue& v : values)
    if (!v.name.empty()) list_.Add("\"" + EscapeLineBreaks(v.name) + "\"=" + qel::FormatRegistryValue(v));
  return true;
}

void TRegistryExporter::WriteRegistryKey(std::string_view key) {
  // Depth first without recursion, so that a hostile hive nested very deeply
  // cannot exhaust the stack: the sub-keys go onto the stack in reverse.
  std::vector<std::string> pending{AbsoluteKeyPath(key)};
  TStringList names;
  while (!pending.empty()) {
    std::string path = std::move(pending.back());
    pending.pop_back();
    // A key that does not open pushes no sub-keys, so its whole branch is passed over.
    if (!WriteOneKey(path)) continue;
    registry_.GetKeyNames(names);
    // With sub-keys A and B, B is pushed first; A and everything below it is then written before
    // B.
    for (int i = names.Count() - 1; i >= 0; --i) pending.push_back(path + "\\" + names[i]);
  }
  registry_.CloseKey();
}

void ExportRegistryKey(TRootKey root, std::string_view key, TStringList& list, bool append) {
  if (!append) {
    list.Clear();
    list.Add("REGEDIT4");
  }
  TRegistryExporter(root, list).WriteRegistryKey(key);
}

}  // namespace qel
