#pragma once
// The unit known_folders: a folder kind plus a sub-path gives a full folder
// path, and file paths under it are built and tested.
//
// The system and user folders of Windows are those of the Windows prefix
// (platform/prefix.h), laid out as Wine lays them out under drive_c:
// "windows", "windows/system32", "Program Files", "ProgramData",
// "users/<user>/Documents", "users/<user>/AppData/Roaming", "users/Public/..."
// and so on; KF_PROGRAMFILES is "Program Files (x86)" in a prefix that has
// that folder (a 64-bit prefix, seen as the 32-bit programs there see it).
// Paths inside the prefix resolve ignoring case, as on Windows, and
// never climb out of it through "..". Sub-paths may use "\" or "/".
//
// Every path returned is a Linux path ending with "/" (folders) and is empty
// when the folder cannot be found or must exist and does not.
//
// Thread rules: pure functions of the prefix, the file system and (for
// KF_RELATIVE) the current directory; safe from any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

enum Tknown_folder : uint8_t {
  KF_RELATIVE = 0,    // the current directory
  KF_ABSOLUTE = 1,    // the sub-path itself is the folder
  KF_EXECUTABLE = 2,  // the folder of the program's own executable
  KF_WINDOWS,
  KF_SYSTEM,
  KF_FONTS,
  KF_PROGRAMFILES = 6,
  KF_USER_ROOT,
  KF_USER_DOCUMENTS,
  KF_USER_APPDATA,
  KF_USER_PICTURE,
  KF_USER_MUSIC,
  KF_USER_VIDEO,
  KF_USER_DESKTOP,
  KF_USER_DOWNLOAD,
  KF_USER_START_MENU,
  KF_USER_APPS,
  KF_COMMON_ROOT = 17,
  KF_COMMON_DOCUMENTS,
  KF_COMMON_APPDATA,
  KF_COMMON_PICTURE,
  KF_COMMON_MUSIC,
  KF_COMMON_VIDEO,
  KF_COMMON_DESKTOP,
  KF_COMMON_DOWNLOAD,
  KF_COMMON_START_MENU,
  KF_COMMON_APPS = 26,
};

// One row of the known-folder table: the Windows identities of the folder
// (CSIDL, -1 for none, and KNOWNFOLDERID) and where it lies in the prefix's
// drive_c ("<user>" stands for PrefixUserName()).
struct TKnownFolderRow {
  Tknown_folder kind;
  int32_t csidl;
  const char* folder_id_name;  // "FOLDERID_Documents"
  const char* folder_id;       // its GUID, "{FDD39AD0-238F-46AF-ADB4-6C85480369C7}"
  const char* drive_c_path;    // "users/<user>/Documents"
};

// The 24 rows, searched from the first to the last.
extern const TKnownFolderRow KnownFolderTable[24];

// The folder of that kind with sub_path appended, ending with "/"; empty when
// the folder cannot be found, or when must_exist is set and it does not exist.
std::string known_folder_path(Tknown_folder kind, std::string_view sub_path, bool must_exist);
// known_folder_path(kind, sub_path, must_exist) + file_name; empty when that
// folder is empty, or when must_exist is set and the file does not exist.
std::string known_file_path(Tknown_folder kind, std::string_view sub_path, std::string_view file_name, bool must_exist);
// True when the file known_folder_path(kind, sub_path, false) + file_name
// exists (symbolic links followed; a folder is not a file).
bool known_file_exists(Tknown_folder kind, std::string_view sub_path, std::string_view file_name);

}  // namespace qel
