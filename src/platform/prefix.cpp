/*
 * Finds the prefix folder and translates paths between Windows notation and the Linux tree.
 * PrefixPath works the folder out anew on each call, and the other path functions build on it.
 * ResolvePrefixPath splits a path into names, folds "." and "..", then matches the names on disk
 * one folder at a time until one is missing. Only EnsurePrefixExists creates folders, so a
 * returned path need not exist.
 */
#include "platform/prefix.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/deployment_settings.h"
#include "platform/os_port.h"
#include "rtl/strings.h"

namespace qel {

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow the last name, so a dangling link still counts as an entry.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Absolute, without "." elements, doubled or trailing "/"; ".." is resolved
// textually and never climbs above "/".
std::string CleanAbsolute(std::string path) {
  if (path.empty() || path[0] != '/') {
    std::error_code ec;
    // When the current folder cannot be read, current_path gives an empty path and the name ends
    // up directly below "/".
    path = (std::filesystem::current_path(ec) / path).string();
  }
  // "/a/./b//../c/" becomes "/a/c": the empty and "." parts are skipped, and ".." takes b away.
  std::vector<std::string> parts;
  for (const std::string& part : SplitString(path, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// The entry of folder whose name equals name ignoring case: the exact name
// when it exists, else the first match in byte order so that the answer does
// not depend on the order the file system lists a folder in. Empty when none.
std::string MatchEntry(const std::string& folder, const std::string& name) {
  if (Exists(folder + "/" + name)) return name;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return {};
  std::string best;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    // For "readme" with the entries "Readme" and "README", the second wins, as 'E' sorts before
    // 'e'.
    if (SameText(candidate, name) && (best.empty() || candidate < best)) best = candidate;
  }
  ::closedir(dir);
  return best;
}

// base + the elements, each existing one matched ignoring case; ".." never
// goes above base.
std::string ResolveUnder(const std::string& base, const std::vector<std::string>& elements, bool trailing) {
  // ".." is folded before the disk is asked, so "users\..\windows" becomes "windows" whether or
  // not users exists or is a link. With no part left to drop, ".." does nothing, which keeps the
  // result under base.
  std::vector<std::string> parts;
  for (const std::string& e : elements) {
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(e);
  }
  std::string path = base;
  bool resolving = true;
  for (const std::string& part : parts) {
    if (resolving) {
      const std::string match = MatchEntry(path, part);
      if (match.empty()) {
        // Nothing can match below a missing folder, so the remaining parts are appended as written
        // without another lookup.
        resolving = false;
        path += "/" + part;
      } else {
        path += "/" + match;
      }
    } else {
      path += "/" + part;
    }
  }
  if (trailing && (path.empty() || path.back() != '/')) path += '/';
  return path;
}

// Keeps empty pieces: "\x\" gives "", "x" and "", and ResolveUnder skips the empty ones.
std::vector<std::string> SplitWindows(std::string_view path) {
  std::vector<std::string> out;
  std::string current;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      out.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  out.push_back(std::move(current));
  return out;
}

}  // namespace

std::string PrefixPath() {
  std::string path = SettingValue(TSetting::Prefix);
  if (path.empty()) path = SettingValue(TSetting::WinePrefix);
  if (path.empty()) {
    const std::string wine = UserHomeFolder() + "/.wine";
    if (IsDirectory(wine)) {
      path = wine;
    } else {
      std::string data = VariableText("XDG_DATA_HOME");
      // The XDG rules ignore a relative XDG_DATA_HOME.
      if (data.empty() || data[0] != '/') data = UserHomeFolder() + "/.local/share";
      path = data + "/qel/prefix";
    }
  }
  return CleanAbsolute(path);
}

bool EnsurePrefixExists() {
  const std::string prefix = PrefixPath();
  if (IsDirectory(prefix)) return true;
  // Missing parents are made private too, as the XDG rules ask for data folders.
  std::string partial;
  for (const std::string& part : SplitString(prefix, '/')) {
    if (part.empty()) continue;
    partial += "/" + part;
    if (IsDirectory(partial)) continue;
    // Another process may create the folder between the check and mkdir, so EEXIST is no failure
    // here; the last IsDirectory decides whether a folder really stands there.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return IsDirectory(prefix);
}

std::string PrefixDriveC() { return PrefixPath() + "/drive_c"; }

std::string UserHomeFolder() {
  std::string home = VariableText("HOME");
  if (!home.empty()) return home;
  if (std::string account = OsPort().AccountHome(); !account.empty()) return account;
  return "/";
}

std::string PrefixUserName() {
  if (std::string account = OsPort().AccountName(); !account.empty()) return account;
  std::string user = VariableText("USER");
  // The name becomes one element of a path; a slash, "." or ".." taken from the environment would
  // lead to a different folder.
  if (user.empty() || user.find('/') != std::string::npos || user == "." || user == "..") user = "user";
  return user;
}

std::vector<std::string> PrefixUserFolderLinks() {
  static const char* const kWineLinks[] = {"Desktop",      "Documents", "Downloads",   "Music",     "Pictures",
                                           "Videos",       "Templates", "My Documents", "My Music", "My Pictures",
                                           "My Videos"};
  std::vector<std::string> out;
  char buffer[PATH_MAX];
  if (!::realpath(UserHomeFolder().c_str(), buffer)) return out;
  // Copied out, because the loop reuses buffer for each link's target.
  const std::string home = buffer;
  const std::string user_folder = ResolvePrefixPath("C:\\users\\" + PrefixUserName());
  DIR* dir = ::opendir(user_folder.c_str());
  if (!dir) return out;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    bool wine_name = false;
    for (const char* link : kWineLinks) wine_name = wine_name || SameText(name, link);
    struct stat st {};
    const std::string path = user_folder + "/" + name;
    if (!wine_name || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    if (!::realpath(path.c_str(), buffer) || !IsDirectory(buffer)) continue;
    const std::string target = buffer;
    // The slash test keeps /home/user2 out of /home/user. The index is valid, since a target that
    // starts with home and differs from it must be longer.
    const bool in_home = target == home || (target.compare(0, home.size(), home) == 0 &&
                                            (home == "/" || target[home.size()] == '/'));
    // The search starts at the slash after home, so dots above it do not count: with home
    // /home/.u/me, /home/.u/me/Docs stays and /home/.u/me/.ssh is left out.
    if (!in_home || target.find("/.", home == "/" ? 0 : home.size()) != std::string::npos) continue;
    out.push_back(target);
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end());
  return out;
}

std::string ResolvePrefixPath(std::string_view windows_path) {
  std::string_view p = windows_path;
  const std::string prefix = PrefixPath();
  // A Linux path inside the prefix.
  if (!p.empty() && p[0] == '/') {
    // As an empty string, the root prefix joins with "/" + name without a doubled slash, and every
    // absolute path counts as inside it.
    const std::string clean_prefix = prefix == "/" ? "" : prefix;
    // substr throws when its start lies past the end, so the start is limited for paths shorter
    // than the prefix.
    const std::string_view rest = p.substr(std::min(p.size(), clean_prefix.size()));
    if (p.substr(0, clean_prefix.size()) == clean_prefix && (rest.empty() || rest[0] == '/')) {
      const bool trailing = p.back() == '/';
      return ResolveUnder(clean_prefix, SplitWindows(rest), trailing);
    }
    // Any other Linux path is not the prefix's business.
    return std::string(p);
  }
  // Must come before the network test, which these leading separators would match too; "\\?\C:\x"
  // goes on as "C:\x".
  if (p.substr(0, 4) == "\\\\?\\" || p.substr(0, 4) == "//?/") p.remove_prefix(4);
  if (p.size() >= 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/'))
    return {};  // network paths have no place in a prefix
  std::string base = PrefixDriveC();
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
    // Bit 0x20 turns an ASCII capital into its small letter: 'D' (0x44) becomes 'd' (0x64).
    const char letter = static_cast<char>(p[0] | 0x20);
    if (letter != 'c') {
      base = prefix + "/dosdevices/" + letter + ":";
      if (!IsDirectory(base)) return {};
    }
    // What follows the colon is taken from the drive's root, so "C:x" and "C:\x" give the same
    // path.
    p.remove_prefix(2);
  }
  if (p.empty()) return base;
  const bool trailing = p.back() == '\\' || p.back() == '/';
  return ResolveUnder(base, SplitWindows(p), trailing);
}

std::string ToWindowsPath(std::string_view linux_path) {
  const std::string path = CleanAbsolute(std::string(linux_path));
  const std::string drive_c = CleanAbsolute(PrefixDriveC());
  std::string out;
  if (path == drive_c || path.compare(0, drive_c.size() + 1, drive_c + "/") == 0) {
    // The limit serves drive_c itself, which has no slash after it and yields "C:\";
    // <prefix>/drive_c/a/b yields "C:\a\b" once the slashes are turned.
    out = "C:\\" + path.substr(std::min(path.size(), drive_c.size() + 1));
  } else {
    // Wine shows the rest of the Linux tree as drive Z:.
    out = "Z:" + path;
  }
  for (char& c : out)
    if (c == '/') c = '\\';
  // CleanAbsolute dropped a trailing slash, so it is put back here, unless the result already ends
  // in one, as "C:\" does.
  if (!linux_path.empty() && linux_path.back() == '/' && out.back() != '\\') out += '\\';
  return out;
}

}  // namespace qel
