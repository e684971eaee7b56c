#pragma once
// The machine hive of a 64-bit prefix as a 32-bit program sees it.
//
// 32-bit installers in a 64-bit Windows (or Wine) write HKLM\Software\<x>
// into HKLM\Software\Wow6432Node\<x>, and HKLM\Software\Classes\<x> (that is
// HKEY_CLASSES_ROOT\<x>) into HKLM\Software\Classes\Wow6432Node\<x>. Our
// products are 32-bit programs, so their keys are found there. Windows shares
// some keys between the two views; rather than keep its list of them, a key
// of the 32-bit view is its Wow6432Node twin when that exists and else the
// native key of the same path, so shared keys still read. A key's values are
// those of the one key it lies at; its sub-keys are those of both forms.
//
// Key paths here are lists of names below the hive's root, compared ignoring
// case. Paths outside Software, and paths that name a Wow6432Node key
// themselves, are not redirected.
//
// Thread rules: pure functions of the hive they are given.
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "components/reg_hive.h"

namespace qel {

// True when the text of a Wine hive file says it belongs to a 64-bit prefix:
// an "#arch=win64" line before the first key.
inline bool HiveTextIsWin64(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line[0] == '[') return false;
    if (line == "#arch=win64") return true;
    at = end + 1;
  }
  return false;
}

// The 32-bit twin of a key path: "Wow6432Node" put after "Software" (after
// "Software\Classes" for the classes), so "Software" itself has the twin
// "Software\Wow6432Node". Empty when the path has none.
inline std::vector<std::string> Wow64Twin(const std::vector<std::string>& path) {
  if (path.empty() || RegFoldName(path[0]) != "software") return {};
  const size_t at = path.size() >= 2 && RegFoldName(path[1]) == "classes" ? 2 : 1;
  if (path.size() > at && RegFoldName(path[at]) == "wow6432node") return {};
  std::vector<std::string> twin = path;
  twin.insert(twin.begin() + static_cast<std::ptrdiff_t>(at), "Wow6432Node");
  return twin;
}

// Where the key at the path lies for a 32-bit program: its twin when that
// exists, else the path itself when that exists. A key that exists in neither
// form lies (and is created) below the key its nearest existing ancestor
// lies at, so a new key always shows under the parent it was made in.
inline std::vector<std::string> Wow64KeyPath(const RegHive& hive, const std::vector<std::string>& path) {
  if (Wow64Twin(path).empty()) return path;
  for (size_t depth = path.size(); depth > 0; --depth) {
    std::vector<std::string> at(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(depth));
    std::vector<std::string> twin = Wow64Twin(at);
    if (hive.FindKey(twin)) {
      at = std::move(twin);
    } else if (!hive.FindKey(at)) {
      continue;
    }
    at.insert(at.end(), path.begin() + static_cast<std::ptrdiff_t>(depth), path.end());
    return at;
  }
  return path;
}

// The sub-key names of the key at the path for a 32-bit program: those of
// the key it lies at (Wow64KeyPath) in file order, then, when that is the
// twin, the native key's sub-keys the twin has no key of that name for, in
// file order. Every name listed opens as a key of that path. So
// HKLM\Software lists the keys of Software\Wow6432Node, then the native keys
// of Software that are not among them, "Wow6432Node" itself once among those.
inline std::vector<std::string> Wow64SubkeyNames(const RegHive& hive, const std::vector<std::string>& path) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  const std::vector<std::string> at = Wow64KeyPath(hive, path);
  for (const std::vector<std::string>* from : {&at, &path}) {
    const RegHiveKey* key = hive.FindKey(*from);
    if (!key || (from == &path && at == path)) continue;
    for (const RegHiveKey& sub : key->subkeys())
      if (seen.insert(RegFoldName(sub.name())).second) names.emplace_back(sub.name());
  }
  return names;
}

}  // namespace qel
