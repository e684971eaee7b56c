#pragma once
// The Windows prefix: the folder that stands in for a Windows system here.
// Laid out as Wine lays it out: system.reg, user.reg and drive_c/ with
// "ProgramData", "Program Files", "windows/system32",
// "users/<user>/AppData/Roaming", "users/<user>/Documents", ...
//
// Location, first that applies: $QEL_PREFIX, $WINEPREFIX, ~/.wine when it
// exists, $XDG_DATA_HOME/qel/prefix (default ~/.local/share/qel/prefix),
// created on the first write. Read each time it is asked for (through
// OsPort()), so tests can switch prefixes by giving QEL_PREFIX.
//
// Windows paths of the Parts ("C:\Program Files\Qel\app.exe") map into
// drive_c case-insensitively, as Windows resolves them. Thread-safe.
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The prefix folder, without a trailing "/".
std::string PrefixPath();
// Creates the prefix folder (mode 0700 for a new one); false on failure.
bool EnsurePrefixExists();
// <prefix>/drive_c, without a trailing "/".
std::string PrefixDriveC();
// The user's home folder: $HOME, else the password database's, else "/".
std::string UserHomeFolder();
// The Windows user name used for users/<user> (Wine uses the login name).
std::string PrefixUserName();
// Where Wine's own user-folder links in drive_c/users/<user>/ lead: the
// entries Desktop, Documents, Downloads, Music, Pictures, Videos and
// Templates (and the older "My Documents", "My Music", "My Pictures", "My
// Videos"), any case, that are links to a folder. Wine links them into the
// home folder (to the folder of that name, or to the home folder itself),
// so a link that leads anywhere else, or into a hidden folder of the home
// folder, is none of them and left out. Resolved paths, sorted.
std::vector<std::string> PrefixUserFolderLinks();

// Turns a Windows path ("C:\x\y", "c:/x/y", "\x\y" on drive C) into a path
// inside the prefix, resolving each existing element case-insensitively;
// elements that do not exist are kept as written. Other drive letters map to
// <prefix>/dosdevices/<letter>: when present. A path that is already a Linux
// path inside the prefix is resolved the same way. Never leaves the prefix
// through "..".
std::string ResolvePrefixPath(std::string_view windows_path);
// The reverse for display: "C:\Program Files\..." for a path under drive_c.
std::string ToWindowsPath(std::string_view linux_path);

}  // namespace qel
