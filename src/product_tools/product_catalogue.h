#pragma once
// The maker's product catalogue: one row per product and major version with
// the names, registry locations, executable name, web pages and update file
// by which the tool finds an installation, reads its logs and checks its
// version. ProductTable() is the one table of the process, built on first
// use; its rows never change afterwards, only their cached texts (paths,
// links, the installed executable) are filled when first asked for.
//
// Paths are paths of this machine inside the Windows prefix (prefix.h), with
// "/" as delimiter; registry paths keep Windows' "\".
//
// Thread rules: build-once is thread-safe; the cached texts are filled
// without a lock, so rows are used from one thread (the GUI thread).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "product_tools/product_families.h"

namespace qel {

class TQelProduct {
 public:
  TQelProduct() { Reset(); }

  // ---- catalogue columns ----
  int32_t DB_ProductID = 0;  // several rows share one: the suite components
  EQelFamilies DB_ProductFamily = qfUnknown;
  std::string DB_ProductName;   // also the registry value name of the install folder
  std::string DB_HistoryPage;   // relative to the products pages
  std::string DB_GUID;          // installer id; the uninstall key is this + "_is1"
  std::string DB_EXEName;       // without ".exe"
  std::string DB_RegistryPath;  // branch name under the maker's registry key
  std::string DB_ProductPage;   // a full address, or relative to the products pages
  std::string DB_RegSubKey;     // sub-key of a suite component
  std::string DB_UpdaterFile;   // version file on the update pages
  int16_t DB_MajorVersion = 0;  // 0 marks a beta
  std::string FileVersion;      // of the installed executable, filled by ExePath()

  // Forgets every cached text (after the prefix changed).
  void Reset();

  // "\Software\QEL\<branch>" (ForOldVersions) or
  // "\Software\QEL\<branch>\<major>[\<sub-key>]"; empty without a branch.
  std::string RegistryPath(bool ForOldVersions, bool WithSubProductKey) const;
  // "QEL/<branch>/<major>", cached.
  const std::string& AppPrefix();
  // Known folder + AppPrefix() + "/", cached; empty when the known folder is
  // unknown.
  const std::string& AppDataPath();
  const std::string& CommonAppDataPath();
  // Public documents + "<branch>/<major>/", cached.
  const std::string& PublicDocumentsPath();
  // The installed executable of this row, cached; empty when not installed
  // (no install folder in the maker's registry key, no file there, or a file
  // of another major version). Sets FileVersion.
  const std::string& ExePath();
  bool Installed();
  // Processes whose executable is DB_EXEName + ".exe", ignoring case.
  bool IsRunning() const;
  int InstanceCount() const;

  // "<name> <major>" or "<name> <FileVersion>".
  std::string ProductNameWithVersion(bool OnlyMajorVersionNumber) const;
  // "<name> <major>_crashlog_" / "<name> <major>_mainlog_".
  std::string log_filename(bool aCrash) const;
  std::string ProductPageLink() const;
  std::string HistoryPage() const;
  // Empty without an update file.
  std::string UpdaterFileLink() const;
  // The maker's shop page, cached.
  const std::string& BuyLink();
  // Opens the address in the browser; an address on the maker's site gets the
  // parameters adl=1 and soft=<name> <major> first. False when nothing could
  // be opened.
  bool StartURL(const std::string& aUrl) const;
  // The address StartURL opens.
  std::string StartURLAddress(const std::string& aUrl) const;

 private:
  std::string FBuyLink;
  std::string FCommonAppDataPath;
  std::string FPublicDocumentsPath;
  std::string FAppDataPath;
  std::string FAppPrefix;
  std::string Fexe_path;
};

class TQelProductTable {
 public:
  // Appends a new empty row and returns it (owned by the table).
  TQelProduct* AddNew();
  int Count() const { return static_cast<int>(rows_.size()); }
  // Row by index; null outside the table.
  TQelProduct* GetProduct(int index) const;

  // The first row, in table order, with that id; null when none.
  TQelProduct* ProductByID(int id) const;
  // Searching from the last row: the first whose executable is name (ignoring
  // case) and, when major >= 0, whose major version is major.
  TQelProduct* ProductByEXEName(const std::string& name, int major) const;
  // Every matching row, last row first.
  std::vector<TQelProduct*> ProductsByProductName(const std::string& name) const;
  std::vector<TQelProduct*> ProductsByFamily(int family) const;
  // The last matching row of the table; null when none.
  TQelProduct* ProductByProductName(const std::string& name) const;
  TQelProduct* ProductByFamily(int family) const;
  bool ProductByProductName(const std::string& name, TQelProduct*& product) const;
  bool ProductByFamily(int family, TQelProduct*& product) const;

  // Reset() of every row.
  void Reset();

 private:
  std::vector<std::unique_ptr<TQelProduct>> rows_;
};

// Fills an empty table with the maker's catalogue: row 0 "UNKNOWN", then the
// products.
void FillProductTable(TQelProductTable& table);

// The process's catalogue, filled on first use.
TQelProductTable& ProductTable();

// Name of the install-folder value that the oldest player release wrote
// under the maker's registry key instead of its product name.
inline constexpr const char* kLegacyPlayerPathValue = "LumoPlayerDir";

}  // namespace qel
