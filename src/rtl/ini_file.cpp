/*
 * Keeps an INI document as a vector of sections that hold vectors of entries, so insertion order
 * is also output order. Lookups are linear scans that ignore case and stop at the first match.
 * SetText parses text into this store; GetStrings turns the store back into lines, on which Text
 * and Utf8WithBom build. WriteString and SetText add a section only after FindSection has found
 * none, which keeps section names unique.
 */
#include "rtl/ini_file.h"

#include "rtl/codepage.h"
#include "rtl/regular_file.h"
#include "rtl/strings.h"

namespace qel {

namespace {
// Applied on output only: the store keeps real line breaks, and SetText does not turn the two
// characters back into one.
std::string OneLine(std::string_view s) { return ReplaceLineBreaks(s, "\\n"); }
}  // namespace

// The pointer refers into sections_ and is valid only until a section is added or erased.
TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) {
  for (Section& s : sections_)
    if (SameText(s.name, name)) return &s;
  return nullptr;
}

const TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) const {
  for (const Section& s : sections_)
    if (SameText(s.name, name)) return &s;
  return nullptr;
}

void TMemIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Section* s = FindSection(section);
  if (!s) {
    sections_.push_back({std::string(section), {}});
    // Taken after push_back, which may move the whole vector.
    s = &sections_.back();
  }
  for (Entry& e : s->entries)
    if (SameText(e.key, key)) {
      // Only the value changes; the key keeps its first spelling and its place.
      e.value = std::string(value);
      return;
    }
  s->entries.push_back({std::string(key), std::string(value)});
}

void TMemIniFile::WriteInteger(std::string_view section, std::string_view key, int64_t value) {
  WriteString(section, key, std::to_string(value));
}

// The default stands in for a missing key only; a key stored with an empty value returns the empty
// string.
std::string TMemIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  if (const Section* s = FindSection(section))
    for (const Entry& e : s->entries)
      if (SameText(e.key, key)) return e.value;
  return std::string(def);
}

int64_t TMemIniFile::ReadInteger(std::string_view section, std::string_view key, int64_t def) const {
  // A missing key reaches the conversion as an empty string, so def is handled in one place.
  return StrToInt64Def(ReadString(section, key, ""), def);
}

bool TMemIniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

bool TMemIniFile::ValueExists(std::string_view section, std::string_view key) const {
  if (const Section* s = FindSection(section))
    for (const Entry& e : s->entries)
      if (SameText(e.key, key)) return true;
  return false;
}

void TMemIniFile::EraseSection(std::string_view section) {
  for (size_t i = 0; i < sections_.size(); ++i)
    if (SameText(sections_[i].name, section)) {
      // Erasing shifts the later elements, so the loop ends here; unique names mean there is no
      // second match to look for.
      sections_.erase(sections_.begin() + static_cast<long>(i));
      return;
    }
}

void TMemIniFile::DeleteKey(std::string_view section, std::string_view key) {
  if (Section* s = FindSection(section))
    for (size_t i = 0; i < s->entries.size(); ++i)
      if (SameText(s->entries[i].key, key)) {
        s->entries.erase(s->entries.begin() + static_cast<long>(i));
        return;
      }
}

TStringList TMemIniFile::ReadSections() const {
  TStringList out;
  for (const Section& s : sections_) out.Add(s.name);
  return out;
}

// An unknown section gives an empty list, the same as a section without keys.
TStringList TMemIniFile::ReadSection(std::string_view section) const {
  TStringList out;
  if (const Section* s = FindSection(section))
    for (const Entry& e : s->entries) out.Add(e.key);
  return out;
}

TStringList TMemIniFile::GetStrings() const {
  TStringList out;
  for (const Section& s : sections_) {
    out.Add("[" + OneLine(s.name) + "]");
    for (const Entry& e : s.entries) out.Add(OneLine(e.key) + "=" + OneLine(e.value));
    out.Add("");
  }
  return out;
}

std::string TMemIniFile::Text() const { return GetStrings().Text(); }

std::string TMemIniFile::Utf8WithBom() const { return std::string(kUtf8Bom) + Text(); }

void TMemIniFile::SetText(std::string_view text) {
  sections_.clear();
  // The comparison is bounded by the text's length, so input shorter than the mark is simply
  // unequal.
  if (text.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) text.remove_prefix(kUtf8Bom.size());
  TStringList lines;
  lines.SetText(text);
  Section* current = nullptr;
  for (const auto& item : lines) {
    const std::string line = Trim(item.text);
    if (line.empty() || line[0] == ';') continue;
    // One character cannot be both brackets, so the line has at least two and size() - 2 cannot
    // wrap; "[]" opens a section with an empty name.
    if (line.front() == '[' && line.back() == ']') {
      const std::string name = Trim(line.substr(1, line.size() - 2));
      // A section named again is continued, so its further keys join the earlier ones.
      current = FindSection(name);
      if (!current) {
        sections_.push_back({name, {}});
        current = &sections_.back();
      }
      continue;
    }
    if (!current) continue;  // keys before any section have no home
    // The first "=" splits the line: "a=b=c" gives key a and value b=c. Without any "=", the whole
    // line is a key with an empty value.
    const size_t eq = line.find('=');
    const std::string key = Trim(eq == std::string::npos ? line : line.substr(0, eq));
    const std::string value = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
    // Repeated keys are appended without a check: after a=1 and a=2 both entries exist, and
    // ReadString returns 1.
    current->entries.push_back({key, value});
  }
}

bool TMemIniFile::LoadFromFile(const std::string& path) {
  std::string data;
  // Returns before SetText clears the store, so a failed load leaves the present document as it
  // was.
  if (!ReadRegularFile(path, data)) return false;
  SetText(data);
  return true;
}

}  // namespace qel
