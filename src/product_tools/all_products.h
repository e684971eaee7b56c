#pragma once
// The maker's products as found on this machine. TQelBasePrductList turns the
// catalogue (product_catalogue.h) into one item per product and major version
// and decides for each whether and where it is installed, by the first of
// four signs that holds: its installer's uninstall entry, the maker's
// registry branch, the filter driver's service key, or its folder under
// Program Files. The main window keeps such a list to fill the product box,
// to find log folders for the report archive and to describe the products in
// the report; the online version check derives its items and list from the
// two classes here.
//
// Everything is read from the Windows prefix (prefix.h): registry hives and
// the drive_c tree. Paths are paths of this machine with "/" as delimiter;
// registry paths keep "\".
//
// Thread rules: a list and its items are used from one thread (the GUI thread).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/known_folders.h"
#include "product_tools/product_catalogue.h"
#include "product_tools/product_families.h"
#include "rtl/string_list.h"

namespace qel {

class TQelBasePrductList;

class TQelBaseProduct {
 public:
  explicit TQelBaseProduct(TQelBasePrductList* owner) : FOwnerList(owner) {}
  virtual ~TQelBaseProduct() = default;
  TQelBaseProduct(const TQelBaseProduct&) = delete;
  TQelBaseProduct& operator=(const TQelBaseProduct&) = delete;

  // Copies what the catalogue row says about the product; the suite (id 32)
  // takes the suite's name, the display name gets its edition and version.
  void SetStaticInfo(TQelProduct& row);
  // Decides Installed(), Path(), the uninstaller and the folders.
  void Check();

  // Path() + executable + ".exe" when that file exists, else "".
  std::string ExePath() const;
  // File version of ExePath(), read once; "" when it cannot be read.
  const std::string& local_version();
  // "QEL/<name>/<major>/".
  std::string AppPathSuffix() const;
  // The known folder of that kind + AppPathSuffix(); "" when it does not exist.
  std::string GetRootFolder(Tknown_folder kind) const;
  // GetRootFolder(common application data) + "Log/"; "" when it does not exist.
  std::string LogFolder() const;
  // "\Software\QEL\<branch>"; "" without a branch.
  std::string ProductRegBase() const;
  // The product's own key under its branch, cached; "" when there is none.
  const std::string& RegKey();
  // The other spelling of the version key ("5.0" against "5"), not cached.
  std::string SecondaryRegKey() const;
  bool HasSubFamily() const;
  // -1 when the file (default ExePath()) does not exist; else the number
  // before the first dot of its file version, 1 when that is not a number.
  int FileMajorVersion(const std::string& path) const;
  int FileMajorVersion() const { return FileMajorVersion(ExePath()); }
  bool MatchesMajorVersion(const std::string& path) const;
  bool MatchesMajorVersion() const { return MatchesMajorVersion(ExePath()); }
  // Makes a suite item (ids 10, 13, 32) one of its components (1..7; 0 is the
  // video component) when an executable of that component with the item's
  // major version lies below FamilyPath(). False for other items or when
  // none is found.
  bool SelectSubProduct(int sub);
  bool IsRunning() const;
  // Starts the installed program with the parameters (split as a command
  // line into arguments, never given to a shell).
  EQelLaunchResult Execute(bool allow_multiple, const std::string& parameters);
  // The product page with adl=1 and afs=<parameters>, as opened for a
  // product that is not installed.
  std::string ProductPageAddress(const std::string& parameters) const;
  // False only for a first version of the families whose versions share
  // folders while a later version of the same family is installed.
  bool IsSafeToRemoveFolder() const;
  // Adds the description lines (clearing the list first when clear); false
  // without a list.
  bool ToStringList(TStringList* list, bool clear);
  // The description lines and a rule, to the debugger output.
  void Log();

  // ---- properties ----
  TQelBasePrductList* OwnerList() const { return FOwnerList; }
  int SortOrder() const { return FSortOrder; }
  bool CanUninstall() const { return FCanUninstall; }
  bool DefaultUninstaller() const { return FDefaultUninstaller; }
  void SetDefaultUninstaller(bool v) { FDefaultUninstaller = v; }
  bool HideIfNoUninstaller() const { return FHideIfNoUninstaller; }
  void SetHideIfNoUninstaller(bool v) { FHideIfNoUninstaller = v; }
  bool NoRegKeyCheck() const { return FNoRegKeyCheck; }
  void SetNoRegKeyCheck(bool v) { FNoRegKeyCheck = v; }
  const std::string& Path() const { return FPath; }
  const std::string& UninstallString() const { return FUninstallString; }
  bool Visible() const { return FVisible; }
  const std::string& StartMenuDir() const { return FStartMenuDir; }
  const std::string& ProductDisplayName() const { return FProductDisplayName; }
  const std::string& GUID() const { return FGUID; }
  bool Installed() const { return FInstalled; }
  bool Safe() const { return FSafe; }
  int ProductId() const { return FProductId; }
  int ProductMajorVersion() const { return FProductMajorVersion; }
  const std::string& ProductName() const { return FProductName; }
  const std::string& ProductExeName() const { return FProductExeName; }
  const std::string& weblink_update() const { return FWebLink_Update; }
  const std::string& weblink_product_page() const { return Fweblink_product_page; }
  EQelFamilies ProductFamily() const { return FProductFamily; }
  const std::string& FamilyPath() const { return FFamilyPath; }
  const std::string& VersionlessFolder() const { return FVersionlessFolder; }
  // The branch name under the maker's key (ProductRegBase() is the full path).
  const std::string& ProductRegBranch() const { return FProductRegBase; }

 protected:
  std::string BuildRegKey(bool secondary) const;

 private:
  friend class TQelBasePrductList;

  TQelBasePrductList* FOwnerList;
  int32_t FSortOrder = 0;
  bool FCanUninstall = false;
  bool FDefaultUninstaller = false;
  bool FHideIfNoUninstaller = false;
  bool FNoRegKeyCheck = false;
  std::string FPath;
  std::string FUninstallString;
  bool FVisible = false;
  std::string FStartMenuDir;
  std::string FProductDisplayName;
  std::string FGUID;
  bool FInstalled = false;
  bool FSafe = false;
  int32_t FProductId = 0;
  int32_t FProductMajorVersion = 0;
  std::string FProductName;
  std::string FProductExeName;
  std::string FWebLink_Update;
  bool Flocal_version_read = false;
  std::string Flocal_version;
  std::string Fweblink_product_page;
  EQelFamilies FProductFamily = qfUnknown;
  std::string FFamilyPath;
  std::string FVersionlessFolder;
  std::string FProductRegBase;
  bool FCachedRegKey_set = false;
  std::string FCachedRegKey;
};

class TQelBasePrductList {
 public:
  TQelBasePrductList() = default;
  virtual ~TQelBasePrductList();
  TQelBasePrductList(const TQelBasePrductList&) = delete;
  TQelBasePrductList& operator=(const TQelBasePrductList&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  // Item by index; null outside the list.
  TQelBaseProduct* Items(int index) const;
  // A new item (of the list's item class) from a catalogue row, using the
  // standard installer.
  TQelBaseProduct* Add(TQelProduct& row);
  void Delete(int index);
  void Clear();

  // Rebuilds the items from the catalogue: every product row once (a run of
  // rows with one id gives one item; ids 18 and 23 are left out), then the
  // filter driver. 0, or -1 when building failed.
  int PreInit();
  // Detects the products (once, unless forced): returns the number present
  // (installed and shown, or uninstallable), or PreInit's negative result.
  int Init(bool force);
  bool Initialized() const { return FInitialized; }
  // Items marked installed, counted once.
  int InstalledCount();

  // The product of a family: with app_version -1 the last item of at least
  // min_version, else the first of exactly app_version. product is null when
  // none was found; qpsInitError before a successful Init.
  virtual EQelProductState FindApp(int family, TQelBaseProduct*& product, int min_version, int app_version, int sub);
  // The list's report; the online version check writes it. Raises on this
  // base class, which has no report of its own.
  virtual bool ToStringList(TStringList* list, bool clear);

  // Most popular family first, then higher major versions first.
  void SortByPopularity();
  // The request's family first, its related families next, then the others
  // by popularity; counts the first two groups.
  void SortByPriority(int main_family, int& main_count, int& secondary_count);

  // "QEL/" in the user's roaming application data / in the common
  // application data, with a trailing "/"; "" when it does not exist.
  std::string LegacyLogFolder() const;
  std::string ProgramDataFolder() const;

  // Starts the family's installed product with the parameters, or opens its
  // product page (with adl=1 and afs=<parameters>) when it is not installed.
  EQelLaunchResult LaunchApp(int family, const std::string& parameters, bool allow_multiple, int min_version,
                             int app_version, int sub);

  // Language of the texts handed to the driver's uninstaller, as an index
  // in the tool's language order (English, French, German, Spanish, Italian).
  uint8_t FLng = 0;

 protected:
  // The item class of the list.
  virtual std::unique_ptr<TQelBaseProduct> NewItem();

 private:
  friend class TQelBaseProduct;
  void ResolveDuplicateInstalls();
  // PreInit's work; raises what building raises.
  void PreInitRows();

  std::vector<std::unique_ptr<TQelBaseProduct>> FItems;
  int32_t FInstalledCount = -1;
  bool FInitialized = false;
};

}  // namespace qel
