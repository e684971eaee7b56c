/*
 * Finds, creates and removes keys in a hive's tree by walking a list of names down from the
 * unnamed top key, one lookup per name. FindKey, CreateKey and DeleteKey take each name literally
 * and do not follow links. A path that may cross a link key has to go through ResolveLinks first,
 * which changes no key and only rewrites the path.
 */
#include "platform/reg_hive.h"

#include <algorithm>

#include "platform/reg_hive_text.h"
#include "rtl/strings.h"

namespace qel {

using reg_text::TrimBlanksRight;

// ---- RegHive ---------------------------------------------------------------------

RegHive::RegHive(RegHiveRoot root) : root_(root), top_(std::make_unique<RegHiveKey>("")) {}

RegHiveKey* RegHive::FindKey(const std::vector<std::string>& path) const {
  RegHiveKey* key = top_.get();
  for (const std::string& name : path) {
    key = key->FindSubkey(name);
    if (!key) return nullptr;
  }
  return key;
}

RegHiveKey* RegHive::CreateKey(const std::vector<std::string>& path, bool* created) {
  if (created) *created = false;
  // Checked before the walk, so a path that is too deep leaves no half-created keys behind.
  if (path.size() > kRegMaxKeyDepth) return nullptr;
  RegHiveKey* key = top_.get();
  for (const std::string& name : path) {
    bool is_new = false;
    key = &key->AddSubkey(name, &is_new);
    if (is_new) {
      // Keys that already existed on the path stay unmarked and keep the text they were read from.
      key->MarkChanged();
      if (created) *created = true;
    }
  }
  return key;
}

bool RegHive::DeleteKey(const std::vector<std::string>& path) {
  if (path.empty()) return false;
  RegHiveKey* parent = FindKey(std::vector<std::string>(path.begin(), path.end() - 1));
  // The detached subtree is destroyed at the end of this statement, so pointers into it dangle
  // afterwards.
  return parent && parent->RemoveSubkey(path.back()) != nullptr;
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
  // Doubled backslashes yield empty names between the real ones, which are dropped.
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
    const RegHiveKey* key = top_.get();
    const RegHiveKey* link = nullptr;
    size_t i = 0;  // past the link when one is met
    while (i < out.size() && !link) {
      key = key->FindSubkey(out[i]);
      if (!key) {
        // Only names that came from a link's target must exist; a gap further on ends the walk
        // successfully.
        if (i < required) return false;
        break;
      }
      ++i;
      if (std::find(key->meta_.begin(), key->meta_.end(), "#link") != key->meta_.end()) link = key;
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
    // Names of an earlier target still left behind this link stay required. With L at index 1 of
    // A\L\X leading to B\C, i is 2, out becomes B\C\X and required is 2; had required been 3
    // before, X would count too and it would be 3.
    required = target.size() + (required > i ? required - i : 0);
    target.insert(target.end(), out.begin() + static_cast<std::ptrdiff_t>(i), out.end());
    out = std::move(target);
  }
}

}  // namespace qel
