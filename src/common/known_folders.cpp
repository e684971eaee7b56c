#include "common/known_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "platform/prefix.h"
#include "rtl/strings.h"

namespace qel {

// The known-folder manager's answers for a Wine prefix: Wine places every
// folder at a fixed spot of drive_c, which is what these rows hold. (Wine also
// records them under the registry's "Shell Folders" keys; the layout is the
// same, so the registry is not asked.) The Program Files row is the 64-bit
// one; see ProgramFilesFolder for the folder a 32-bit program is given.
const TKnownFolderRow KnownFolderTable[24] = {
    {KF_USER_ROOT, 0x28, "FOLDERID_Profile", "{5E6C858F-0E22-4760-9AFE-EA3317B67173}", "users/<user>"},
    {KF_USER_DOCUMENTS, 0x05, "FOLDERID_Documents", "{FDD39AD0-238F-46AF-ADB4-6C85480369C7}", "users/<user>/Documents"},
    {KF_USER_APPDATA, 0x1A, "FOLDERID_RoamingAppData", "{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}",
     "users/<user>/AppData/Roaming"},
    {KF_USER_PICTURE, 0x27, "FOLDERID_Pictures", "{33E28130-4E1E-4676-835A-98395C3BC3BB}", "users/<user>/Pictures"},
    {KF_USER_MUSIC, 0x0D, "FOLDERID_Music", "{4BD8D571-6D19-48D3-BE97-422220080E43}", "users/<user>/Music"},
    {KF_USER_VIDEO, 0x0E, "FOLDERID_Videos", "{18989B1D-99B5-455B-841C-AB7C74E4DDFC}", "users/<user>/Videos"},
    {KF_USER_DESKTOP, 0x00, "FOLDERID_Desktop", "{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}", "users/<user>/Desktop"},
    {KF_USER_DOWNLOAD, 0x05, "FOLDERID_Downloads", "{374DE290-123F-4565-9164-39C4925E467B}", "users/<user>/Downloads"},
    {KF_USER_START_MENU, 0x0B, "FOLDERID_StartMenu", "{625B53C3-AB48-4EC1-BA1F-A1EF4146FC19}",
     "users/<user>/AppData/Roaming/Microsoft/Windows/Start Menu"},
    {KF_USER_APPS, 0x02, "FOLDERID_Programs", "{A77F5D77-2E2B-44C3-A6A2-ABA601054A51}",
     "users/<user>/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"},
    {KF_COMMON_ROOT, -1, "FOLDERID_Public", "{DFDF76A2-C82A-4D63-906A-5644AC457385}", "users/Public"},
    {KF_COMMON_DOCUMENTS, 0x2E, "FOLDERID_PublicDocuments", "{ED4824AF-DCE4-45A8-81E2-FC7965083634}",
     "users/Public/Documents"},
    {KF_COMMON_APPDATA, 0x23, "FOLDERID_ProgramData", "{62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}", "ProgramData"},
    {KF_COMMON_PICTURE, 0x36, "FOLDERID_PublicPictures", "{B6EBFB86-6907-413C-9AF7-4FC2ABF07CC5}",
     "users/Public/Pictures"},
    {KF_COMMON_MUSIC, 0x35, "FOLDERID_PublicMusic", "{3214FAB5-9757-4298-BB61-92A9DEAA44FF}", "users/Public/Music"},
    {KF_COMMON_VIDEO, 0x37, "FOLDERID_PublicVideos", "{2400183A-6185-49FB-A2D8-4A392A602BA3}", "users/Public/Videos"},
    {KF_COMMON_DESKTOP, 0x19, "FOLDERID_PublicDesktop", "{C4AA340D-F20F-4863-AFEF-F87EF2E6BA25}",
     "users/Public/Desktop"},
    {KF_COMMON_DOWNLOAD, 0x2E, "FOLDERID_PublicDownloads", "{3D644C9B-1FB8-4F30-9B45-F670235F79C0}",
     "users/Public/Downloads"},
    {KF_COMMON_START_MENU, 0x16, "FOLDERID_CommonStartMenu", "{A4115719-D62E-491D-AA7C-E74B8BE3B067}",
     "ProgramData/Microsoft/Windows/Start Menu"},
    {KF_COMMON_APPS, 0x17, "FOLDERID_CommonPrograms", "{0139D44E-6AFE-49F2-8690-3DAFCAE6FFB8}",
     "ProgramData/Microsoft/Windows/Start Menu/Programs"},
    {KF_PROGRAMFILES, 0x26, "FOLDERID_ProgramFiles", "{905E63B6-C1BF-494E-B29C-65B732D3D21A}", "Program Files"},
    {KF_WINDOWS, 0x24, "FOLDERID_Windows", "{F38BF404-1D43-42F2-9305-67DE0B28FC23}", "windows"},
    {KF_SYSTEM, 0x25, "FOLDERID_System", "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}", "windows/system32"},
    {KF_FONTS, 0x14, "FOLDERID_Fonts", "{FD228CB7-AE11-4AE3-864C-16F3910AB8FE}", "windows/Fonts"},
};

namespace {

std::string Slashes(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string WithDelimiter(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsWindowsPath(std::string_view p) {
  const bool drive = p.size() >= 2 && p[1] == ':' && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z');
  return drive || (!p.empty() && p[0] == '\\');
}

const TKnownFolderRow* FindRow(Tknown_folder kind) {
  for (const TKnownFolderRow& row : KnownFolderTable)
    if (row.kind == kind) return &row;
  return nullptr;
}

// The tool and the products it looks for are 32-bit programs, which a 64-bit
// Windows gives "Program Files (x86)". Only 64-bit prefixes have that folder
// (Wine makes it for them), so its presence is what tells the two apart; it is
// the folder the products were installed into there.
std::string ProgramFilesFolder() {
  static constexpr char kX86[] = "Program Files (x86)";
  return IsDirectory(ResolvePrefixPath(std::string("C:\\") + kX86)) ? kX86 : "Program Files";
}

struct Folder {
  std::string path;        // with a trailing "/", empty when not found
  bool in_prefix = false;  // names below it resolve ignoring case
};

Folder Locate(Tknown_folder kind, std::string_view sub_path) {
  Folder f;
  switch (kind) {
    case KF_RELATIVE: {
      std::error_code ec;
      const std::string cwd = std::filesystem::current_path(ec).string();
      if (ec) return f;
      f.path = WithDelimiter(WithDelimiter(cwd) + Slashes(sub_path));
      return f;
    }
    case KF_ABSOLUTE:
      // An empty sub-path would make the file-system root of it; it names no folder.
      if (sub_path.empty()) return f;
      if (IsWindowsPath(sub_path)) {
        f.path = ResolvePrefixPath(sub_path);
        f.in_prefix = !f.path.empty();
        if (!f.path.empty()) f.path = WithDelimiter(f.path);
      } else {
        f.path = WithDelimiter(Slashes(sub_path));
      }
      return f;
    case KF_EXECUTABLE: {
      char buffer[PATH_MAX];
      const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
      if (n <= 0) return f;
      std::string exe(buffer, static_cast<size_t>(n));
      exe.erase(exe.rfind('/') + 1);
      f.path = WithDelimiter(exe + Slashes(sub_path));
      return f;
    }
    default: {
      const TKnownFolderRow* row = FindRow(kind);
      if (!row) return f;
      const std::string folder = kind == KF_PROGRAMFILES
                                     ? ProgramFilesFolder()
                                     : StringReplace(row->drive_c_path, "<user>", PrefixUserName(), rfReplaceAll);
      const std::string windows = "C:\\" + folder + "\\" + std::string(sub_path);
      f.path = WithDelimiter(ResolvePrefixPath(windows));
      f.in_prefix = true;
      return f;
    }
  }
}

std::string FilePath(const Folder& folder, std::string_view file_name) {
  const std::string path = folder.path + Slashes(file_name);
  return folder.in_prefix ? ResolvePrefixPath(path) : path;
}

}  // namespace

std::string known_folder_path(Tknown_folder kind, std::string_view sub_path, bool must_exist) {
  const Folder f = Locate(kind, sub_path);
  if (must_exist && !f.path.empty() && !IsDirectory(f.path)) return {};
  return f.path;
}

std::string known_file_path(Tknown_folder kind, std::string_view sub_path, std::string_view file_name,
                            bool must_exist) {
  Folder f = Locate(kind, sub_path);
  if (f.path.empty() || (must_exist && !IsDirectory(f.path))) return {};
  const std::string path = FilePath(f, file_name);
  if (must_exist && !IsFile(path)) return {};
  return path;
}

bool known_file_exists(Tknown_folder kind, std::string_view sub_path, std::string_view file_name) {
  const Folder f = Locate(kind, sub_path);
  return !f.path.empty() && IsFile(FilePath(f, file_name));
}

}  // namespace qel
