/*
 * Works out, from the catalogue columns of a row, where a product lives in the registry and on
 * disk, whether it is installed, and its web addresses. Paths and the shop link are computed on
 * first request and kept until Reset, so a changed prefix shows only after that. The install
 * lookup also fills the row's file version, which the full product name needs. The table owns the
 * rows and searches them linearly, by id from the front and by the other keys from the back.
 */
#include "product_tools/product_catalogue.h"

#include "common/known_folders.h"
#include "common/win_utils.h"
#include "components/registry.h"
#include "product_tools/maker_web.h"
#include "product_tools/product_environment.h"
#include "rtl/format.h"
#include "rtl/strings.h"
#include "web/url_utils.h"

namespace qel {

namespace {

// Differs from the empty text because empty is a valid cached answer, such as a product that is
// not installed.
constexpr const char* kNotComputed = "#";

bool IsFullAddress(const std::string& page) {
  return page.find("http://") != std::string::npos || page.find("https://") != std::string::npos;
}

}  // namespace

void TQelProduct::Reset() {
  FBuyLink = kNotComputed;
  FCommonAppDataPath = kNotComputed;
  FPublicDocumentsPath = kNotComputed;
  FAppDataPath = kNotComputed;
  FAppPrefix = kNotComputed;
  Fexe_path = kNotComputed;
}

std::string TQelProduct::RegistryPath(bool ForOldVersions, bool WithSubProductKey) const {
  if (DB_RegistryPath.empty()) return "";
  // The old form has neither major nor sub-key, whatever WithSubProductKey says. With branch
  // "Player", major 3 and sub-key "Core" the full form below ends in "\Player\3\Core".
  if (ForOldVersions) return Format("\\Software\\QEL\\%s", DB_RegistryPath);
  std::string sub = (WithSubProductKey && !DB_RegSubKey.empty()) ? "\\" + DB_RegSubKey : "";
  return Format("\\Software\\QEL\\%s\\%d%s", DB_RegistryPath, static_cast<int>(DB_MajorVersion), sub);
}

const std::string& TQelProduct::AppPrefix() {
  if (FAppPrefix == kNotComputed) FAppPrefix = Format("QEL/%s/%d", DB_RegistryPath, static_cast<int>(DB_MajorVersion));
  return FAppPrefix;
}

const std::string& TQelProduct::AppDataPath() {
  if (FAppDataPath == kNotComputed) FAppDataPath = known_folder_path(KF_USER_APPDATA, AppPrefix(), false);
  return FAppDataPath;
}

const std::string& TQelProduct::CommonAppDataPath() {
  if (FCommonAppDataPath == kNotComputed) FCommonAppDataPath = known_folder_path(KF_COMMON_APPDATA, AppPrefix(), false);
  return FCommonAppDataPath;
}

const std::string& TQelProduct::PublicDocumentsPath() {
  if (FPublicDocumentsPath == kNotComputed)
    FPublicDocumentsPath = known_folder_path(
        KF_COMMON_DOCUMENTS, Format("%s/%d", DB_RegistryPath, static_cast<int>(DB_MajorVersion)), false);
  return FPublicDocumentsPath;
}

const std::string& TQelProduct::ExePath() {
  if (Fexe_path != kNotComputed) return Fexe_path;
  // Emptied before the lookup, so every early return below leaves "not installed" cached and the
  // registry is not read again until Reset.
  Fexe_path.clear();
  TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
  if (!reg.OpenKeyReadOnly("\\SOFTWARE\\Qel")) return Fexe_path;
  std::string value_name;
  if (DB_ProductID == 14)
    value_name = kLegacyPlayerPathValue;
  else if (DB_ProductID == 32)
    value_name = DB_RegistryPath;
  else if (!DB_RegistryPath.empty())
    value_name = DB_ProductName;
  else
    return Fexe_path;
  std::string text;
  try {
    text = reg.ReadString(value_name);
  } catch (const ERegistryException&) {
    return Fexe_path;  // not a string: no install folder recorded
  }
  // An absent value must not turn into a file name relative to whatever the
  // current folder happens to be.
  if (text.empty()) return Fexe_path;
  // The value may name the executable itself or its folder. If "C:\Player" is no file, the
  // executable name is appended to the resolved folder.
  std::string path = LocalPath(text);
  if (!PrefixFileExists(path)) path = WithDelimiter(path) + DB_EXEName + ".exe";
  if (!PrefixFileExists(path)) return Fexe_path;
  if (!ReadProductFileVersion(path, FileVersion)) return Fexe_path;
  // The -1 for a version without a leading number cannot match a beta row, whose major is 0. A
  // file of version 4.2 leaves a row of major 3 not installed, though FileVersion has already been
  // set to 4.2.
  if (VersionMajor(FileVersion, -1) != DB_MajorVersion) return Fexe_path;
  Fexe_path = path;
  return Fexe_path;
}

// The file is tested on each call, so a removal is noticed despite the cached path; a new
// installation is noticed only after Reset.
bool TQelProduct::Installed() { return PrefixFileExists(ExePath()); }

bool TQelProduct::IsRunning() const { return InstanceCount() > 0; }

int TQelProduct::InstanceCount() const {
  // Without this test the search would be for a process named just ".exe".
  if (DB_EXEName.empty()) return 0;
  return CountProcessesOf(DB_EXEName + ".exe");
}

std::string TQelProduct::ProductNameWithVersion(bool OnlyMajorVersionNumber) const {
  if (OnlyMajorVersionNumber) return Format("%s %d", DB_ProductName, static_cast<int>(DB_MajorVersion));
  // FileVersion is empty until ExePath has read it, and the name then ends in a blank.
  return Format("%s %s", DB_ProductName, FileVersion);
}

std::string TQelProduct::log_filename(bool aCrash) const {
  return Format("%s_%s_", ProductNameWithVersion(true), aCrash ? "crashlog" : "mainlog");
}

std::string TQelProduct::ProductPageLink() const {
  if (IsFullAddress(DB_ProductPage)) return DB_ProductPage;
  return ProductsWebBase() + "/products/" + DB_ProductPage;
}

std::string TQelProduct::HistoryPage() const { return ProductsWebBase() + "/products/" + DB_HistoryPage; }

std::string TQelProduct::UpdaterFileLink() const {
  if (DB_UpdaterFile.empty()) return "";
  return UpdateWebBase() + "/update/" + DB_UpdaterFile;
}

const std::string& TQelProduct::BuyLink() {
  if (FBuyLink == kNotComputed) FBuyLink = ProductsWebBase() + "/shop.php";
  return FBuyLink;
}

std::string TQelProduct::StartURLAddress(const std::string& aUrl) const {
  std::string url = aUrl;
  if (IsMakerWebUrl(url)) {
    AddUrlParam(url, "adl", "1");
    // The name holds a blank before the major, as in "Player 3", so it is encoded first. Addresses
    // outside the maker's site pass through unchanged.
    AddUrlParam(url, "soft", EncodeUrlValue(ProductNameWithVersion(true)));
  }
  return url;
}

bool TQelProduct::StartURL(const std::string& aUrl) const { return ShellOpen(StartURLAddress(aUrl)); }

// ---- TQelProductTable ------------------------------------------------------------

TQelProduct* TQelProductTable::AddNew() {
  // Each row is allocated on its own, so pointers handed out earlier stay valid while the vector
  // grows.
  rows_.push_back(std::make_unique<TQelProduct>());
  return rows_.back().get();
}

TQelProduct* TQelProductTable::GetProduct(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return rows_[static_cast<size_t>(index)].get();
}

TQelProduct* TQelProductTable::ProductByID(int id) const {
  for (const auto& row : rows_)
    if (row->DB_ProductID == id) return row.get();
  return nullptr;
}

TQelProduct* TQelProductTable::ProductByEXEName(const std::string& name, int major) const {
  // Backwards, so the latest added row wins when several share an executable. A major of 0 is a
  // real filter for betas; only a negative one accepts any row.
  for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
    const TQelProduct& row = **it;
    if (SameText(row.DB_EXEName, name) && (major < 0 || row.DB_MajorVersion == major)) return it->get();
  }
  return nullptr;
}

std::vector<TQelProduct*> TQelProductTable::ProductsByProductName(const std::string& name) const {
  std::vector<TQelProduct*> found;
  for (auto it = rows_.rbegin(); it != rows_.rend(); ++it)
    if (SameText((*it)->DB_ProductName, name)) found.push_back(it->get());
  return found;
}

std::vector<TQelProduct*> TQelProductTable::ProductsByFamily(int family) const {
  std::vector<TQelProduct*> found;
  for (auto it = rows_.rbegin(); it != rows_.rend(); ++it)
    if ((*it)->DB_ProductFamily == family) found.push_back(it->get());
  return found;
}

TQelProduct* TQelProductTable::ProductByProductName(const std::string& name) const {
  std::vector<TQelProduct*> found = ProductsByProductName(name);
  // The list runs from the last row back, so its front is the highest index: matches at rows 2, 5
  // and 9 give row 9.
  return found.empty() ? nullptr : found.front();
}

TQelProduct* TQelProductTable::ProductByFamily(int family) const {
  std::vector<TQelProduct*> found = ProductsByFamily(family);
  return found.empty() ? nullptr : found.front();
}

bool TQelProductTable::ProductByProductName(const std::string& name, TQelProduct*& product) const {
  // Also overwrites the caller's pointer with null when nothing matches.
  product = ProductByProductName(name);
  return product != nullptr;
}

bool TQelProductTable::ProductByFamily(int family, TQelProduct*& product) const {
  product = ProductByFamily(family);
  return product != nullptr;
}

void TQelProductTable::Reset() {
  // Rows stay in place and keep their columns, but references to cached texts obtained earlier now
  // read as not computed.
  for (auto& row : rows_) row->Reset();
}

TQelProductTable& ProductTable() {
  // FillProductTable must not call ProductTable itself, since re-entering the initialization of a
  // local static is undefined.
  static TQelProductTable table = [] {
    TQelProductTable t;
    FillProductTable(t);
    return t;
  }();
  return table;
}

}  // namespace qel
