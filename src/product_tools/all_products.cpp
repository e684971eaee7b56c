/*
 * Finds which of a maker's products are installed in a Windows prefix, and launches, sorts and
 * describes them. The list fills itself from the product table, one item per accepted row, and
 * then has each item probe the registry and the disk for its folder, executable and uninstaller.
 * Finding, launching and the safety test for removing a folder read the state those probes leave,
 * so Init has to run first. Items are owned by the list and look back into it for the language and
 * for sibling releases. Registry key, file version and installed count are cached, and code that
 * changes their sources must reset them.
 */
#include "product_tools/all_products.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>

#include "common/debug_output.h"
#include "common/guarded.h"
#include "common/various_utils.h"
#include "common/win_utils.h"
#include "platform/prefix.h"
#include "components/registry.h"
#include "product_tools/maker_web.h"
#include "product_tools/product_environment.h"
#include "product_tools/product_launch.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/strings.h"
#include "web/url_utils.h"

namespace qel {

namespace {

// PreInitRows puts this in place of the id from the driver's table row, and Check branches on it.
constexpr int kDriverId = -1;
constexpr int kSuiteId = 32;
constexpr const char* kSuiteName = "QelBurn Suite";
constexpr const char* kSuiteStartMenu = "QEL\\QelBurn Suite";
constexpr const char* kDriverServiceKey = "\\SYSTEM\\CurrentControlSet\\Services\\gtressin";
// Ends with the delimiter because Check appends FGUID directly.
constexpr const char* kUninstallKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// What the driver's setup program shows while it removes the driver, in the
// tool's language order.
constexpr const char* kPleaseWait[] = {"Please wait...", "Merci d'attendre ...", "Bitte warten...", "Espere por favor",
                                       "Please wait..."};

bool OneOf(int id, std::initializer_list<int> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// A string value of the current key; "" when it is absent or not a string.
std::string ReadText(const TRegistry& reg, const std::string& name) {
  try {
    return reg.ReadString(name);
  } catch (const ERegistryException&) {
    return "";
  }
}

// An empty path is a plain "no": BuildRegKey returns "" when it finds no branch, and Check passes
// that on untested.
bool KeyExists(TRootKey root, const std::string& path) {
  if (path.empty()) return false;
  TRegistry reg(root);
  return reg.KeyExists(path);
}

// The folder Windows installs programs into, as the system records it;
// the prefix's known folder when the record is missing. With a trailing "/".
std::string ProgramFilesFolder() {
  TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
  std::string dir;
  if (reg.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows\\CurrentVersion")) dir = ReadText(reg, "ProgramFilesDir");
  if (dir.empty()) return LocalPath(known_folder_path(KF_PROGRAMFILES, "", false));
  return WithDelimiter(LocalPath(dir));
}

// A file whose time cannot be read counts as the oldest possible, so ResolveDuplicateInstalls can
// compare two uninstallers without handling errors.
std::filesystem::file_time_type FileTime(const std::string& path) {
  std::error_code ec;
  auto t = std::filesystem::last_write_time(LocalPath(path), ec);
  return ec ? std::filesystem::file_time_type::min() : t;
}

std::string BoolText(bool v) { return v ? "True" : "False"; }

// Neighbour swaps until a pass swaps nothing: keeps the earlier order of
// items the predicate does not separate, as the product box always showed it.
void BubbleSort(std::vector<std::unique_ptr<TQelBaseProduct>>& items,
                const std::function<bool(const TQelBaseProduct&, const TQelBaseProduct&)>& swap_needed) {
  // The predicate must mean "the first strictly belongs after the second". If it held for a pair
  // in both orders, the two would be swapped for ever. Only the owning pointers move, so product
  // pointers held by callers stay valid.
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (size_t i = 1; i < items.size(); ++i) {
      if (swap_needed(*items[i - 1], *items[i])) {
        std::swap(items[i - 1], items[i]);
        swapped = true;
      }
    }
  }
}

}  // namespace

// ---- TQelBaseProduct -----------------------------------------------------------

void TQelBaseProduct::SetStaticInfo(TQelProduct& row) {
  // Takes over what the table knows; whether the product is installed is left to Check.
  FProductMajorVersion = row.DB_MajorVersion;
  FProductFamily = row.DB_ProductFamily;
  FProductId = row.DB_ProductID;
  FProductRegBase = row.DB_RegistryPath;

  FProductName = FProductId == kSuiteId ? kSuiteName : row.DB_ProductName;
  FWebLink_Update = row.UpdaterFileLink();
  Fweblink_product_page = row.ProductPageLink();
  FProductExeName = row.DB_EXEName;

  // With the table name "Foo", id 10 at major version 3 becomes "FooDVD 3"; an id without a suffix
  // becomes "Foo" at major version 1 and "Foo - beta" at 0.
  FProductDisplayName = row.DB_ProductName;
  if (FProductId == 6) FProductDisplayName += "CD";
  if (FProductId == 10 || FProductId == 13) FProductDisplayName += "DVD";
  if (FProductId == kSuiteId) FProductDisplayName += " Burning suite";
  if (FProductMajorVersion > 1)
    FProductDisplayName += " " + IntToStr(FProductMajorVersion);
  else if (FProductMajorVersion == 0)
    FProductDisplayName += " - beta";

  const std::string& exe = row.ExePath();
  // A first guess at the folder, made only when the executable is there. Check may keep it when
  // the uninstall entry names no usable folder.
  if (PrefixFileExists(exe)) FPath = ParentFolder(exe);

  // Inno Setup names its uninstall entry after the application id followed by "_is1". Without a
  // GUID, Check has no entry to look up.
  if (!row.DB_GUID.empty()) FGUID = row.DB_GUID + "_is1";

  // These ids have the major version in their start menu folder, as in "QEL\Foo 3"; the others
  // share one folder for all versions.
  if (OneOf(FProductId, {17, 20, 36, 37, 40, 41, 47, 48}))
    FStartMenuDir = "QEL\\" + row.DB_ProductName + " " + IntToStr(FProductMajorVersion);
  else if (FProductId == kSuiteId)
    FStartMenuDir = kSuiteStartMenu;
  else
    FStartMenuDir = "QEL\\" + row.DB_ProductName;

  // For these ids Init counts an installation only when it can also be uninstalled.
  FHideIfNoUninstaller = OneOf(FProductId, {9, 10, 13, 14, 32, 39});
}

// Searches in falling order of certainty: uninstall entry, registry branch or driver service, the
// usual program folders, and for a few ids a whole folder tree. FSafe is set by the first source
// alone and skips the later searches. Paths and uninstaller are filled in on the way, while
// FInstalled is written once, at the end.
void TQelBaseProduct::Check() {
  bool found = false;
  FSafe = false;
  FVisible = false;

  // The installer's uninstall entry: the surest sign, it names the folder.
  if (FDefaultUninstaller && !FGUID.empty()) {
    TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
    if (reg.OpenKeyReadOnly(kUninstallKey + FGUID)) {
      std::string display_version = ReadText(reg, "DisplayVersion");
      // The entry must belong to this release, as another one may have written it under the same
      // id. Without a DisplayVersion it is accepted for major version 1 only.
      bool matches = display_version.empty() ? FProductMajorVersion == 1
                                             : VersionMajor(display_version, -1) == FProductMajorVersion;
      if (matches) {
        FUninstallString = LocalPath(Unquoted(ReadText(reg, "UninstallString")));
        std::string location = LocalPath(Unquoted(ReadText(reg, "InstallLocation")));
        // The recorded folder wins if it exists. Otherwise the guess from SetStaticInfo stays when
        // it is a folder, is cut to its parent when it is a file, and is dropped when it is
        // neither.
        if (PrefixFolderExists(location))
          FPath = location;
        else if (PrefixFileExists(FPath))
          FPath = ParentFolder(FPath);
        else if (!PrefixFolderExists(FPath))
          FPath.clear();
        FCanUninstall = PrefixFileExists(FUninstallString);
        // An entry whose uninstaller is gone does not prove an installation, so the search goes
        // on. With an uninstaller but no folder the product counts as found, yet FSafe stays false
        // and the folder is still looked for below.
        if (FCanUninstall) {
          FSafe = !FPath.empty();
          found = true;
        }
      }
    }
  }

  // The maker's registry branch, or the driver's service.
  if (!found) {
    // The driver has no branch of its own under the maker's key; its registered service is the
    // sign.
    if (FProductId == kDriverId) {
      FPath.clear();
      found = KeyExists(TRootKey::HKEY_LOCAL_MACHINE, kDriverServiceKey);
    } else {
      TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
      if (reg.OpenKeyReadOnly("\\Software\\QEL")) {
        std::string value_name;
        if (FProductId == 14)
          value_name = kLegacyPlayerPathValue;
        else if (FProductId == kSuiteId)
          value_name = FProductRegBase;  // the suite's setup records its folder under its branch name
        else
          value_name = FProductName;
        // Replaces any earlier guess once the maker's key opens, even if the value is absent. This
        // has to come before the version test below, which needs the folder.
        FPath = LocalPath(ReadText(reg, value_name));
      }
      if (!FNoRegKeyCheck) {
        for (TRootKey root : {TRootKey::HKEY_LOCAL_MACHINE, TRootKey::HKEY_CURRENT_USER}) {
          if (found) break;
          // A key can outlive the files it describes, so the executable's major version has to
          // agree as well.
          found = KeyExists(root, RegKey()) && FileMajorVersion() == FProductMajorVersion;
        }
      }
    }
  }

  if (!FSafe) {
    if (!FPath.empty()) {
      // The recorded value may name a file instead of a folder. Whatever folder results is kept
      // only if it holds this major version.
      if (!PrefixFolderExists(FPath)) FPath = ParentFolder(FPath);
      if (!MatchesMajorVersion()) FPath.clear();
    }
    if (!PrefixFolderExists(FPath)) {
      std::string program_files = ProgramFilesFolder();
      FPath.clear();
      if (!program_files.empty()) {
        std::string folder = program_files + "Qel/" + FProductName;
        // The plain folder may hold another release, installed beside this
        // one in the folder carrying its major version.
        if (MatchesMajorVersion(folder + "/" + FProductExeName + ".exe")) {
          FPath = LocalPath(folder);
        } else {
          // For "Foo" at major version 3 this tries "Qel/Foo3/" after "Qel/Foo/" has failed. Only
          // the folder's existence is tested here; the version is tested once FPath is set.
          folder += IntToStr(FProductMajorVersion);
          if (PrefixFolderExists(folder)) FPath = LocalPath(folder);
        }
      }
    }
    FPath = WithDelimiter(FPath);
    // Files alone are enough: an executable of the right major version counts without any trace in
    // the registry.
    found = found || MatchesMajorVersion();

    if (found && FDefaultUninstaller) {
      if (!PrefixFileExists(FUninstallString)) {
        std::string base = FPath;
        // The uninstaller lies one folder above the program for id 13 and two above for the suite:
        // with FPath "S/A/B/" the suite's is looked for in "S/". The trailing delimiter goes
        // before each step up.
        if (FProductId == 13) base = ParentFolder(WithoutDelimiter(FPath));
        if (FProductId == kSuiteId) base = ParentFolder(WithoutDelimiter(ParentFolder(WithoutDelimiter(FPath))));
        FUninstallString.clear();
        if (!base.empty()) {
          // Inno Setup numbers its uninstallers, so this tries unins000.exe to unins100.exe and
          // takes the first that exists. If none does, FUninstallString stays empty.
          for (int n = 0; n <= 100; ++n) {
            std::string candidate = base + Format("unins%.3d.exe", n);
            if (PrefixFileExists(candidate)) {
              FUninstallString = LocalPath(candidate);
              break;
            }
          }
        }
      }
      FCanUninstall = PrefixFileExists(FUninstallString);
    }

    if (FProductId == kDriverId) {
      // kPleaseWait has five texts; without an owner list, or with a language index of 5 or more,
      // the first one is used.
      const size_t lng = FOwnerList && FOwnerList->FLng < 5 ? FOwnerList->FLng : 0;
      std::string exe = ExePath();
      // A whole command line here, not a path as for the other products. That is why the existence
      // test below uses exe and not FUninstallString.
      FUninstallString = exe + " /remove /removeatip \"" + kPleaseWait[lng] + "\"";
      FCanUninstall = PrefixFileExists(exe);
      if (!found) {
        std::string drivers = known_folder_path(KF_SYSTEM, "drivers", false);
        // The driver file itself is the last sign, for when the service key is missing.
        found = !drivers.empty() && PrefixFileExists(WithDelimiter(drivers) + "gtressin.sys");
      }
    } else if (!found && OneOf(FProductId, {11, 19, 21})) {
      // Early editor releases let the user pick any folder below the maker's one.
      std::string root = known_folder_path(KF_PROGRAMFILES, "QEL", true);
      if (!root.empty()) {
        TStringList files;
        int folders = 0;
        ListFilesInTree(files, LocalPath(WithDelimiter(root)), FProductExeName + ".exe", 0, true, 0, "", folders);
        for (int i = 0; i < files.Count() && !found; ++i) {
          if (!MatchesMajorVersion(files[i])) continue;
          FPath = ParentFolder(files[i]);
          // An executable of the right version is not enough in this search: without an
          // uninstaller beside or below it, found stays false and the loop tries the next match.
          found = FindFileInTree(FPath, "unins*.exe", FUninstallString);
          FCanUninstall = found;
        }
      }
    }
  }

  if (found) {
    // Compare inside drive_c only: the prefix's own location says nothing
    // about how the product named its folders.
    std::string path = WithoutDelimiter(FPath);
    std::string drive_c = PrefixDriveC();
    size_t start = path.rfind(drive_c, 0) == 0 ? drive_c.size() : 0;
    std::string marker = "/" + IntToStr(FProductMajorVersion);
    size_t at = path.find(marker, start);
    // Set only when the path ends in the bare major version. For version 3, ".../Foo/3" gives the
    // folder "Foo", while ".../Foo3" and ".../Foo/30" give "".
    FVersionlessFolder = (at != std::string::npos && at + marker.size() == path.size()) ? ParentFolder(path) : "";
    // The folder SelectSubProduct searches for sibling programs: one level above the program for
    // ids 10 and 13, two levels above for the suite.
    if (FProductId == 10 || FProductId == 13)
      FFamilyPath = ParentFolder(path);
    else if (FProductId == kSuiteId)
      FFamilyPath = ParentFolder(WithoutDelimiter(ParentFolder(path)));
  }
  FInstalled = found;
}

// Looks at the disk on each call instead of caching, so a program deleted meanwhile yields "" and
// Execute reports it as uninstalled.
std::string TQelBaseProduct::ExePath() const {
  if (FPath.empty() || FProductExeName.empty()) return "";
  std::string path = WithDelimiter(FPath) + FProductExeName + ".exe";
  return PrefixFileExists(path) ? LocalPath(path) : "";
}

// The flag is set before reading, so a failed read is not repeated. Call this after Check has
// settled FPath, or the result for a missing executable is what stays cached.
const std::string& TQelBaseProduct::local_version() {
  if (!Flocal_version_read) {
    Flocal_version_read = true;
    ReadProductFileVersion(ExePath(), Flocal_version);
  }
  return Flocal_version;
}

// Gives "QEL/Foo/3/" for "Foo" at major version 3. It uses FProductName, so the data folders
// follow the program chosen by SelectSubProduct.
std::string TQelBaseProduct::AppPathSuffix() const { return Format("QEL/%s/%d/", FProductName, FProductMajorVersion); }

// Returns "" unless the folder already exists, so callers can tell "no data" from a path.
// LogFolder relies on the trailing "/" when it appends to the result.
std::string TQelBaseProduct::GetRootFolder(Tknown_folder kind) const {
  std::string root = known_folder_path(kind, "", false);
  if (root.empty()) return "";
  std::string folder = WithDelimiter(root) + AppPathSuffix();
  return PrefixFolderExists(folder) ? LocalPath(folder) : "";
}

std::string TQelBaseProduct::LogFolder() const {
  std::string root = GetRootFolder(KF_COMMON_APPDATA);
  if (root.empty()) return "";
  std::string folder = root + "Log/";
  return PrefixFolderExists(folder) ? LocalPath(folder) : "";
}

std::string TQelBaseProduct::ProductRegBase() const {
  if (FProductRegBase.empty()) return "";
  return "\\Software\\QEL\\" + FProductRegBase;
}

// The separate flag is needed because "" is a valid answer worth caching. ResolveDuplicateInstalls
// also uses it to pin the key to "". Keys created after the first call are not noticed.
const std::string& TQelBaseProduct::RegKey() {
  if (!FCachedRegKey_set) {
    FCachedRegKey = BuildRegKey(false);
    FCachedRegKey_set = true;
  }
  return FCachedRegKey;
}

std::string TQelBaseProduct::SecondaryRegKey() const { return BuildRegKey(true); }

// For major version 3 the primary order is "\3" then "\3.0", and the secondary order is the
// reverse; if just one of them exists, both calls return it. The versioned keys are looked for
// under HKEY_CURRENT_USER alone, and "" means neither is there.
std::string TQelBaseProduct::BuildRegKey(bool secondary) const {
  if (FProductRegBase.empty()) return "";
  std::string base = ProductRegBase();
  // The first releases kept everything directly in their branch.
  if (OneOf(FProductId, {6, 9, 10, 11, 12, 13, 14, 19, 21})) return base;
  std::string with_minor = Format("%s\\%d.0", base, FProductMajorVersion);
  std::string plain = Format("%s\\%d", base, FProductMajorVersion);
  const std::string& first = secondary ? with_minor : plain;
  const std::string& other = secondary ? plain : with_minor;
  if (KeyExists(TRootKey::HKEY_CURRENT_USER, first)) return first;
  if (KeyExists(TRootKey::HKEY_CURRENT_USER, other)) return other;
  return "";
}

// The same ids for which Check fills FFamilyPath; keep the two in step, since SelectSubProduct
// fails without that folder.
bool TQelBaseProduct::HasSubFamily() const { return OneOf(FProductId, {10, 13, kSuiteId}); }

int TQelBaseProduct::FileMajorVersion(const std::string& path) const {
  // The -1 keeps a missing file apart from major version 0, which is a beta.
  if (!PrefixFileExists(path)) return -1;
  std::string version;
  ReadProductFileVersion(path, version);
  return VersionMajor(version, 1);
}

bool TQelBaseProduct::MatchesMajorVersion(const std::string& path) const {
  return PrefixFileExists(path) && FileMajorVersion(path) == FProductMajorVersion;
}

// Turns this item into one program of its family by overwriting its path, executable and names, so
// that launching and the running test then apply to that program. Needs FFamilyPath from Check.
// When no file of the right major version is found, the item is left unchanged.
bool TQelBaseProduct::SelectSubProduct(int sub) {
  if (!HasSubFamily()) return false;
  if (sub == qsfNone) sub = qsfVideoDisc;
  // Relies on the sub-family constants running without gaps in meaning from qsfDataDisc to
  // qsfDiscEraser.
  if (sub < qsfDataDisc || sub > qsfDiscEraser) return false;
  std::string exe = SubFamilyExeName(sub, FProductId);
  if (exe.empty() || FFamilyPath.empty()) return false;
  TStringList files;
  int folders = 0;
  ListFilesInTree(files, LocalPath(WithDelimiter(FFamilyPath)), exe + ".exe", 0, true, 0, "", folders);
  bool any = false;
  for (int i = 0; i < files.Count(); ++i) {
    if (!MatchesMajorVersion(files[i])) continue;
    // The loop does not stop at a match, so with several copies the last one listed wins.
    FPath = ParentFolder(files[i]);
    FProductExeName = exe;
    FProductName = SubFamilyDisplayName(sub);
    FProductDisplayName = FProductName + " " + IntToStr(FProductMajorVersion);
    any = true;
  }
  if (any) Flocal_version_read = false;  // another executable now
  return any;
}

bool TQelBaseProduct::IsRunning() const {
  // Goes by file name alone: a copy started from another folder, or another release with the same
  // executable name, counts too.
  return !FProductExeName.empty() && CountProcessesOf(FProductExeName + ".exe") > 0;
}

// Reads FInstalled, so Check must have run. Absence is reported before the running test, and a
// second instance is refused unless allow_multiple is set.
EQelLaunchResult TQelBaseProduct::Execute(bool allow_multiple, const std::string& parameters) {
  std::string exe = ExePath();
  if (!FInstalled || exe.empty()) return qlrUninstalled;
  if (!allow_multiple && IsRunning()) return qlrAlreadyRunning;
  return LaunchProductProgram(exe, parameters) ? qlrLaunched : qlrError;
}

std::string TQelBaseProduct::ProductPageAddress(const std::string& parameters) const {
  std::string url = Fweblink_product_page;
  // Encoded, so the caller's parameters stay one value of the address.
  AddUrlParams(url, {"adl", "afs"}, {"1", EncodeUrlValue(parameters)});
  return url;
}

// In the families listed, version 1 may not have its folder removed while a later version is
// installed: for family 18, an installed version 2 makes version 1 answer false. Later versions
// always get true. Needs an initialized list, as it reads the siblings' FInstalled.
bool TQelBaseProduct::IsSafeToRemoveFolder() const {
  bool shares_folders = (FProductFamily >= 17 && FProductFamily <= 23) || FProductFamily == 26;
  if (!shares_folders || FProductMajorVersion != 1 || !FOwnerList) return true;
  for (const auto& item : FOwnerList->FItems) {
    if (item.get() != this && item->FProductFamily == FProductFamily && item->FProductMajorVersion >= 2 &&
        item->FInstalled)
      return false;
  }
  return true;
}

// With clear false the lines are appended, so several products can share one list. Not const,
// because RegKey may fill its cache here.
bool TQelBaseProduct::ToStringList(TStringList* list, bool clear) {
  if (!list) return false;
  if (clear) list->Clear();
  list->Add(Format("--DISPLAY NAME--     : %s - Product ID: %d", FProductDisplayName, FProductId));
  list->Add(Format("Product name         : %s", FProductName));
  list->Add(Format("Installed            : %s", BoolText(FInstalled)));
  list->Add(Format("Path                 : %s", FPath));
  list->Add(Format("Exe name             : %s", FProductExeName));
  list->Add(Format("Path to exe file     : %s", ExePath()));
  list->Add(Format("Path without version : %s", FVersionlessFolder));
  list->Add(Format("Start menu dir       : %s", FStartMenuDir));
  list->Add(Format("Roaming path         : %s", GetRootFolder(KF_USER_APPDATA)));
  list->Add(Format("Program data path    : %s", GetRootFolder(KF_COMMON_APPDATA)));
  list->Add(Format("Public documents path: %s", GetRootFolder(KF_COMMON_DOCUMENTS)));
  list->Add(Format("Log folder path      : %s", LogFolder()));
  list->Add(Format("Registry path        : %s", RegKey()));
  list->Add(Format("Family registry path : %s", ProductRegBase()));
  list->Add(Format("Guid                 : %s", FGUID));
  list->Add(Format("Visible              : %s", BoolText(FVisible)));
  list->Add(Format("Can uninstall        : %s", BoolText(FCanUninstall)));
  list->Add(Format("Uninstall string     : %s", FUninstallString));
  list->Add(Format("Safe uninstaller     : %s", BoolText(FSafe)));
  list->Add(Format("Default uninstaller  : %s", BoolText(FDefaultUninstaller)));
  list->Add(Format("Update page          : %s", FWebLink_Update));
  list->Add(Format("Product page         : %s", Fweblink_product_page));
  return true;
}

void TQelBaseProduct::Log() {
  TStringList lines;
  ToStringList(&lines, true);
  for (const auto& line : lines) DebugOutput(line.text);
  DebugOutput(std::string(26, '_'));
}

// ---- TQelBasePrductList --------------------------------------------------------

TQelBasePrductList::~TQelBasePrductList() = default;

std::unique_ptr<TQelBaseProduct> TQelBasePrductList::NewItem() { return std::make_unique<TQelBaseProduct>(this); }

// The list keeps ownership. The pointer survives sorting but not Delete, Clear or an Init that
// rebuilds the items.
TQelBaseProduct* TQelBasePrductList::Items(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(index)].get();
}

// The item holds table data only until Init has it checked. FInstalledCount goes back to -1, which
// makes InstalledCount count again.
TQelBaseProduct* TQelBasePrductList::Add(TQelProduct& row) {
  std::unique_ptr<TQelBaseProduct> item = NewItem();
  item->SetStaticInfo(row);
  item->FDefaultUninstaller = true;
  FItems.push_back(std::move(item));
  FInstalledCount = -1;
  return FItems.back().get();
}

void TQelBasePrductList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  FItems.erase(FItems.begin() + index);
  FInstalledCount = -1;
}

void TQelBasePrductList::Clear() {
  FItems.clear();
  FInitialized = false;
  FInstalledCount = -1;
}

// After a failure the list may be empty or partly filled, but Clear has already reset
// FInitialized, so FindApp refuses to use it.
int TQelBasePrductList::PreInit() {
  return Guarded("TQelBasePrductList.PreInit", [this] { PreInitRows(); }) ? 0 : -1;
}

void TQelBasePrductList::PreInitRows() {
  Clear();
  TQelProductTable& table = ProductTable();
  // Row 0 is the driver's and is added last, so the loop starts at 1 and compares with row 0's id
  // first. Of neighbouring rows with the same id the first is taken: ids 5, 5, 7 after a different
  // row 0 give 5 and 7.
  int previous_id = table.Count() > 0 ? table.GetProduct(0)->DB_ProductID : 0;
  for (int i = 1; i < table.Count(); ++i) {
    TQelProduct& row = *table.GetProduct(i);
    const int id = row.DB_ProductID;
    const bool repeat = id == previous_id;
    previous_id = id;
    if (id == 18 || id == 23 || repeat) continue;
    Add(row);
  }
  // Add fills the item from row 0, so these overrides must follow it. Without GUID and default
  // uninstaller, Check skips the uninstall entry and builds the driver's own removal command.
  TQelBaseProduct* driver = Add(*table.GetProduct(0));
  driver->FProductRegBase.clear();
  driver->FProductDisplayName = "Galvo Tressin Driver";
  driver->FProductFamily = qfGalvoTressin;
  driver->FProductName = "gtsetup";
  driver->FProductExeName = "gtsetup";
  driver->FStartMenuDir.clear();
  driver->FGUID.clear();
  driver->FDefaultUninstaller = false;
  driver->FProductMajorVersion = 1;
  driver->FProductId = kDriverId;
  driver->FHideIfNoUninstaller = true;
}

// A repeated call returns InstalledCount without searching again; force rebuilds all items, which
// invalidates pointers handed out before. A negative result means the list could not be prepared.
int TQelBasePrductList::Init(bool force) {
  if (FInitialized && !force) return InstalledCount();
  int prepared = PreInit();
  if (prepared < 0) return prepared;
  int count = 0;
  for (const auto& item : FItems) {
    item->Check();
    if ((item->FInstalled && !item->FHideIfNoUninstaller) || item->FCanUninstall) ++count;
  }
  // Must follow the loop, since it compares items that have all been checked.
  ResolveDuplicateInstalls();
  // If nothing was counted, the list stays uninitialized: FindApp answers qpsInitError and the
  // next Init searches again.
  FInitialized = count > 0;
  return count;
}

int TQelBasePrductList::InstalledCount() {
  if (FInstalledCount < 0) {
    FInstalledCount = static_cast<int32_t>(
        std::count_if(FItems.begin(), FItems.end(), [](const auto& item) { return item->FInstalled; }));
  }
  return FInstalledCount;
}

void TQelBasePrductList::ResolveDuplicateInstalls() {
  auto installed = [this](int family, int major) -> TQelBaseProduct* {
    for (const auto& item : FItems)
      if (item->FProductFamily == family && item->FProductMajorVersion == major && item->FInstalled) return item.get();
    return nullptr;
  };

  // Two converter releases installed side by side share their uninstaller's
  // folder; only the newer installation may offer to uninstall.
  TQelBaseProduct* v4 = installed(qfVideoConverter, 4);
  TQelBaseProduct* v3 = installed(qfVideoConverter, 3);
  if (v4 && v3 && v4->FCanUninstall && v3->FCanUninstall) {
    // Which one is newer is judged by the uninstaller's file time, not by the version number: if
    // version 3 was installed after version 4, version 4 loses its uninstaller.
    TQelBaseProduct* loser = FileTime(v3->FUninstallString) < FileTime(v4->FUninstallString) ? v3 : v4;
    loser->FUninstallString.clear();
    loser->FCanUninstall = false;
  }

  // The first editor release's branch is the parent of every later one's.
  TQelBaseProduct* editor2 = installed(qfVideoEditor, 2);
  if (editor2 && (installed(qfVideoEditor, 3) || installed(qfVideoEditor, 4) || installed(qfVideoEditor, 5))) {
    // Emptying the base silences ProductRegBase and SecondaryRegKey, and the set flag stops RegKey
    // from returning a key cached during Check. Work on the first release's branch would otherwise
    // reach the later releases' keys below it.
    editor2->FProductRegBase.clear();
    editor2->FCachedRegKey.clear();
    editor2->FCachedRegKey_set = true;
  }
}

EQelProductState TQelBasePrductList::FindApp(int family, TQelBaseProduct*& product, int min_version, int app_version,
                                             int sub) {
  // With app_version -1 the last item in list order that reaches min_version is taken, and only
  // that one's state is reported; sorting the list can therefore change the answer. With a given
  // version the match must be exact, and a version the list does not know is qpsError.
  product = nullptr;
  if (!FInitialized) return qpsInitError;
  EQelProductState state;
  if (app_version == -1) {
    for (const auto& item : FItems)
      if (item->FProductFamily == family && item->FProductMajorVersion >= min_version) product = item.get();
    state = product && product->FInstalled ? qpsInstalled : qpsNotInstalled;
  } else {
    for (const auto& item : FItems) {
      if (item->FProductFamily == family && item->FProductMajorVersion == app_version) {
        product = item.get();
        break;
      }
    }
    state = !product ? qpsError : product->FInstalled ? qpsInstalled : qpsNotInstalled;
  }
  // Has a side effect: for the suite, the item is switched to the requested program. If that
  // program is missing, the suite counts as not installed.
  if (state == qpsInstalled && product->FProductId == kSuiteId && !product->SelectSubProduct(sub))
    state = qpsNotInstalled;
  return state;
}

bool TQelBasePrductList::ToStringList(TStringList* /*list*/, bool /*clear*/) { throw Exception("Abstract Error"); }

void TQelBasePrductList::SortByPopularity() {
  BubbleSort(FItems, [](const TQelBaseProduct& a, const TQelBaseProduct& b) {
    int ra = FamilyPopularityRank(a.FProductFamily);
    int rb = FamilyPopularityRank(b.FProductFamily);
    // Lower ranks come first, and within a rank the higher major version: ranks and versions (2,
    // v5), (1, v3), (1, v4) end as (1, v4), (1, v3), (2, v5).
    return ra > rb || (ra == rb && a.FProductMajorVersion < b.FProductMajorVersion);
  });
}

void TQelBasePrductList::SortByPriority(int main_family, int& main_count, int& secondary_count) {
  std::vector<int> secondary;
  if ((main_family >= 0 && main_family <= 6) || (main_family >= 8 && main_family <= 10) ||
      (main_family >= 12 && main_family <= 14) || main_family == 16 || main_family == 25) {
    // no related families
  } else if (main_family == qfVideoConverter || main_family == qfMovieMaker) {
    secondary = {qfVideoEditor, qfVideoEffects};
  } else {
    secondary = {qfMediaHub};
  }
  main_count = 0;
  secondary_count = 0;
  const int n_secondary = static_cast<int>(secondary.size());
  for (const auto& item : FItems) {
    auto pos = std::find(secondary.begin(), secondary.end(), static_cast<int>(item->FProductFamily));
    // The main family is tested first, so a family that is also in the secondary list counts as
    // main.
    if (item->FProductFamily == main_family) {
      item->FSortOrder = 0;
      ++main_count;
    } else if (pos != secondary.end()) {
      item->FSortOrder = static_cast<int32_t>(pos - secondary.begin()) + 1;
      ++secondary_count;
    } else {
      // Leaves room for the main family at 0 and the secondary ones from 1. With two secondary
      // families, rank 0 becomes 3.
      item->FSortOrder = FamilyPopularityRank(item->FProductFamily) + n_secondary + 1;
    }
  }
  BubbleSort(FItems, [](const TQelBaseProduct& a, const TQelBaseProduct& b) {
    if (a.FSortOrder != b.FSortOrder) return a.FSortOrder > b.FSortOrder;
    // Versions are compared within one family only; different families with an equal sort order
    // keep their earlier order.
    return a.FProductFamily == b.FProductFamily && a.FProductMajorVersion < b.FProductMajorVersion;
  });
}

std::string TQelBasePrductList::LegacyLogFolder() const {
  std::string root = known_folder_path(KF_USER_APPDATA, "", false);
  if (root.empty()) return "";
  std::string folder = WithDelimiter(root) + "QEL/";
  return PrefixFolderExists(folder) ? LocalPath(folder) : "";
}

std::string TQelBasePrductList::ProgramDataFolder() const {
  std::string root = known_folder_path(KF_COMMON_APPDATA, "", false);
  if (root.empty()) return "";
  std::string folder = WithDelimiter(root) + "QEL/";
  return PrefixFolderExists(folder) ? LocalPath(folder) : "";
}

EQelLaunchResult TQelBasePrductList::LaunchApp(int family, const std::string& parameters, bool allow_multiple,
                                               int min_version, int app_version, int sub) {
  TQelBaseProduct* product = nullptr;
  EQelProductState state = FindApp(family, product, min_version, app_version, sub);
  // Relies on the error states being numbered below qpsNotInstalled.
  if (state < qpsNotInstalled) return qlrError;
  if (state == qpsNotInstalled) {
    // The product page is offered when the list knows the product. With no matching entry product
    // is null and nothing is opened, but the result is the same.
    if (product) ShellOpen(product->ProductPageAddress(parameters));
    return qlrUninstalled;
  }
  return product->Execute(allow_multiple, parameters);
}

}  // namespace qel
