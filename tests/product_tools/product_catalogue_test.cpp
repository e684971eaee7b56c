/*
 * Tests the product table and what is derived from its rows: lookups, registry paths, links and
 * the search for an installed executable. The first tests read the table alone and pin the row
 * rules that the lookups rest on. Tests that touch folders or the registry create a ProductPrefix
 * first, which redirects QEL_PREFIX and resets the shared table, while link tests set the URL
 * variables and unset them again before they end.
 */
#include "product_tools/product_catalogue.h"
#include "platform/deployment_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "product_prefix.h"
#include "product_tools/maker_web.h"
#include "product_tools/product_families.h"

namespace qel {
namespace {

using test::ProductPrefix;

// The detection relies on these properties of the rows; the values
// themselves are free.
TEST(ProductCatalogue, RowsKeepTheIdRulesTheDetectionRelies) {
  TQelProductTable& table = ProductTable();
  // The count is asserted, not just expected, because the rows are dereferenced right after it.
  ASSERT_EQ(table.Count(), 63);
  const TQelProduct& unknown = *table.GetProduct(0);
  EXPECT_EQ(unknown.DB_ProductName, "UNKNOWN");
  EXPECT_EQ(unknown.DB_ProductID, 0);
  EXPECT_EQ(unknown.DB_ProductFamily, qfUnknown);
  EXPECT_TRUE(unknown.DB_EXEName.empty() && unknown.DB_RegistryPath.empty() && unknown.DB_GUID.empty());

  std::map<int, int> rows_per_id;
  int first_suite_row = -1, last_suite_row = -1;
  std::set<std::string> suite_keys;
  for (int i = 1; i < table.Count(); ++i) {
    const TQelProduct& row = *table.GetProduct(i);
    SCOPED_TRACE(row.DB_ProductName);
    EXPECT_GE(row.DB_ProductID, 0);
    EXPECT_LE(row.DB_ProductID, 56);
    EXPECT_GT(row.DB_ProductFamily, qfGalvoTressin);  // the driver has no row
    EXPECT_LT(static_cast<int>(row.DB_ProductFamily), kQelFamilyCount);
    EXPECT_FALSE(row.DB_ProductName.empty());
    ++rows_per_id[row.DB_ProductID];
    if (row.DB_ProductID == 32) {
      if (first_suite_row < 0) first_suite_row = i;
      last_suite_row = i;
      EXPECT_FALSE(row.DB_RegSubKey.empty());
      suite_keys.insert(row.DB_RegSubKey);
    } else {
      EXPECT_TRUE(row.DB_RegSubKey.empty());
    }
  }
  // Row 0 is left out of the count, so this is one further row that shares id 0 with the unknown
  // product.
  EXPECT_EQ(rows_per_id[0], 1);
  EXPECT_EQ(rows_per_id[32], 7);
  // Seven rows whose first and last positions differ by 6 leave no room for another row in
  // between. With 62 rows counted, the other 55 each need an id of their own, so just one id in 0
  // to 56 has no row.
  EXPECT_EQ(last_suite_row - first_suite_row, 6) << "the suite rows must be consecutive";
  EXPECT_EQ(suite_keys.size(), 7u);
  for (const auto& [id, count] : rows_per_id)
    if (id != 32) {
      EXPECT_EQ(count, 1) << "id " << id;
    }
  EXPECT_TRUE(rows_per_id.count(1) && rows_per_id.count(56));
  // Ids with rules of their own in the detection.
  for (int id : {6, 9, 10, 11, 12, 13, 14, 17, 18, 19, 20, 21, 23, 36, 37, 39, 40, 41, 47, 48})
    EXPECT_TRUE(rows_per_id.count(id)) << "id " << id;

  // Every installer id belongs to one product.
  std::map<std::string, int> guid_owner;
  for (int i = 1; i < table.Count(); ++i) {
    const TQelProduct& row = *table.GetProduct(i);
    if (row.DB_GUID.empty()) continue;
    // emplace keeps the first owner, so a repeated installer id is compared with the product that
    // had it first. Rows of one product, such as the suite's, may share an id.
    auto [it, inserted] = guid_owner.emplace(row.DB_GUID, row.DB_ProductID);
    if (!inserted) {
      EXPECT_EQ(it->second, row.DB_ProductID) << row.DB_GUID;
    }
  }
}

TEST(ProductCatalogue, FamiliesAndSubFamilies) {
  const std::map<int, int> ranks = {{11, 1}, {25, 2}, {31, 3}, {17, 4},  {26, 5}, {24, 6},
                                    {7, 7},  {10, 8}, {2, 9},  {28, 10}, {1, 11}, {16, 12}};
  // Runs two values past the last family, so numbers outside the range must get an answer too. A
  // family that the map doesn't list has rank 9997.
  for (int family = 0; family < kQelFamilyCount + 2; ++family) {
    auto it = ranks.find(family);
    EXPECT_EQ(FamilyPopularityRank(family), it == ranks.end() ? 9997 : it->second) << family;
  }

  EXPECT_EQ(SubFamilyDisplayName(0), "");
  EXPECT_EQ(SubFamilyDisplayName(8), "Unknown sub family");
  std::set<std::string> names;
  // The set drops duplicates, so a size of 7 proves that the seven names differ.
  for (int sub = 1; sub <= 7; ++sub) names.insert(SubFamilyDisplayName(sub));
  EXPECT_EQ(names.size(), 7u);
  EXPECT_EQ(names.count(""), 0u);

  for (int sub = 1; sub <= 7; ++sub) {
    SCOPED_TRACE(sub);
    EXPECT_FALSE(SubFamilyExeName(sub, 10).empty());
    EXPECT_EQ(SubFamilyExeName(sub, 10), SubFamilyExeName(sub, 13));
    EXPECT_FALSE(SubFamilyExeName(sub, 32).empty());
    // The two disc tools have one executable name for both 10 and 32 and also a name for 44. For
    // the other sub families the names differ between 10 and 32, and 44 gives an empty one.
    const bool shared = sub == qsfDiscCopy || sub == qsfDiscEraser;
    EXPECT_EQ(SubFamilyExeName(sub, 10) == SubFamilyExeName(sub, 32), shared);
    EXPECT_EQ(SubFamilyExeName(sub, 44).empty(), !shared);
  }
  EXPECT_EQ(SubFamilyExeName(0, 32), "");
}

TEST(ProductCatalogue, Lookups) {
  TQelProductTable& table = ProductTable();
  // Rows of major versions 3 and 4 in that order: the last row wins.
  TQelProduct* converter = table.ProductByFamily(qfVideoConverter);
  ASSERT_NE(converter, nullptr);
  EXPECT_EQ(converter->DB_MajorVersion, 4);
  std::vector<TQelProduct*> converters = table.ProductsByFamily(qfVideoConverter);
  // The list runs against the row order: version 3 comes first in the table but sits at index 1
  // here.
  ASSERT_EQ(converters.size(), 2u);
  EXPECT_EQ(converters[1]->DB_MajorVersion, 3);

  TQelProduct* found = nullptr;
  EXPECT_TRUE(table.ProductByProductName("qel video editor", found));
  EXPECT_EQ(found->DB_MajorVersion, 5);
  // found still points at the editor from the lookup above, so this also proves that a failed
  // lookup clears it.
  EXPECT_FALSE(table.ProductByFamily(qfGalvoTressin, found));
  EXPECT_EQ(found, nullptr);

  // Sub keys are unique among the suite rows, so equal keys mean the same row. The id lookup must
  // pick the one that the family list puts last.
  EXPECT_EQ(table.ProductByID(32)->DB_RegSubKey, table.ProductsByFamily(qfBurnSuite).back()->DB_RegSubKey);
  // Two rows carry id 0, and the lookup must return the first.
  EXPECT_EQ(table.ProductByID(0), table.GetProduct(0));
  EXPECT_EQ(table.ProductByID(99), nullptr);

  // Names match without regard to case and without the extension. A version of -1 accepts any
  // major version, while 3 selects the older row and 7, which no row has, finds nothing.
  EXPECT_EQ(table.ProductByEXEName("QELVIDEOEDITOR", -1)->DB_MajorVersion, 5);
  EXPECT_EQ(table.ProductByEXEName("QelVideoEditor", 3)->DB_ProductID, 19);
  EXPECT_EQ(table.ProductByEXEName("QelVideoEditor", 7), nullptr);
  // With 63 rows the last index is 62, so this is the first one out of range.
  EXPECT_EQ(table.GetProduct(63), nullptr);
}

TEST(ProductCatalogue, DerivedTexts) {
  // Must exist before the paths are asked for, since the roaming path is expected to start with
  // its root.
  ProductPrefix prefix;
  TQelProduct* suite = ProductTable().ProductByID(32);
  // A true first argument stops at the branch key, whatever the second one says. Otherwise the
  // major version is added, and the second argument decides whether the sub key follows.
  EXPECT_EQ(suite->RegistryPath(true, true), "\\Software\\QEL\\QelBurn");
  EXPECT_EQ(suite->RegistryPath(false, false), "\\Software\\QEL\\QelBurn\\3");
  EXPECT_EQ(suite->RegistryPath(false, true), "\\Software\\QEL\\QelBurn\\3\\" + suite->DB_RegSubKey);
  EXPECT_EQ(ProductTable().ProductByID(23)->RegistryPath(false, true), "");

  TQelProduct* player = ProductTable().ProductByID(14);
  EXPECT_EQ(player->AppPrefix(), "QEL/Qel Lumo Player/1");
  EXPECT_EQ(player->ProductNameWithVersion(true), "Qel Lumo Player 1");
  EXPECT_EQ(player->log_filename(true), "Qel Lumo Player 1_crashlog_");
  EXPECT_EQ(player->log_filename(false), "Qel Lumo Player 1_mainlog_");
  const std::string& roaming = player->AppDataPath();
  EXPECT_NE(roaming.find("QEL/Qel Lumo Player/1/"), std::string::npos) << roaming;
  EXPECT_EQ(roaming.back(), '/');
  EXPECT_EQ(roaming.rfind(prefix.root(), 0), 0u) << roaming;
  EXPECT_NE(player->PublicDocumentsPath().find("Qel Lumo Player/1/"), std::string::npos);
  // A page that already is a full address stays as it is.
  EXPECT_EQ(player->ProductPageLink(), player->DB_ProductPage);

  TQelProduct* editor = ProductTable().ProductByID(44);
  // One address ends in a slash and the other doesn't, and the links below must have a single
  // slash at the join in both cases. Keep ASSERT out of this stretch: its early return would skip
  // the unsetenv calls and leave both variables set for later tests.
  setenv("QEL_PRODUCTS_URL", "http://127.0.0.1:8080/", 1);
  setenv("QEL_UPDATE_URL", "http://127.0.0.1:8081", 1);
  EXPECT_EQ(editor->ProductPageLink(), "http://127.0.0.1:8080/products/" + editor->DB_ProductPage);
  EXPECT_EQ(editor->HistoryPage(), "http://127.0.0.1:8080/products/" + editor->DB_HistoryPage);
  EXPECT_EQ(editor->UpdaterFileLink(), "http://127.0.0.1:8081/update/" + editor->DB_UpdaterFile);
  EXPECT_EQ(editor->BuyLink(), "http://127.0.0.1:8080/shop.php");
  // Only addresses on the maker's site get the tracking query, with the product name and major
  // version percent-encoded. The foreign address below comes back unchanged.
  EXPECT_EQ(editor->StartURLAddress("http://127.0.0.1:8080/products/x.html"),
            "http://127.0.0.1:8080/products/x.html?adl=1&soft=Qel%20Video%20Editor%205");
  EXPECT_EQ(editor->StartURLAddress("http://elsewhere.example/a"), "http://elsewhere.example/a");
  unsetenv("QEL_PRODUCTS_URL");
  unsetenv("QEL_UPDATE_URL");
  // The same row now gives the built-in address, so links must be composed from the setting at
  // each call and not kept.
  EXPECT_EQ(editor->ProductPageLink(),
            std::string(SettingRowOf(TSetting::ProductsUrl).built_in) + "/products/" + editor->DB_ProductPage);
  EXPECT_EQ(ProductTable().ProductByID(0)->UpdaterFileLink(), "");  // the beta has no version file
}

TEST(ProductCatalogue, MakerSiteTest) {
  // The setting names the www host, yet shop.QEL.example must match as well: the test is on the
  // domain, in any case and with either scheme. The domain has to end the host name, which rules
  // out qel.example.evil.test.
  setenv("QEL_PRODUCTS_URL", "https://www.qel.example", 1);
  EXPECT_TRUE(IsMakerWebUrl("https://www.qel.example/products/a.html"));
  EXPECT_TRUE(IsMakerWebUrl("http://shop.QEL.example/"));
  EXPECT_FALSE(IsMakerWebUrl("https://qel.example.evil.test/"));
  EXPECT_FALSE(IsMakerWebUrl("not a url"));
  unsetenv("QEL_PRODUCTS_URL");
  EXPECT_EQ(EncodeUrlValue("a b&c=d#e"), "a%20b%26c%3Dd%23e");
}

// Where the maker's registry key says a row is installed, and what the
// executable there says about it.
TEST(ProductCatalogue, ExePathFollowsTheMakersKeyAndTheFileVersion) {
  // One set-up and its expected answer: the registry value to write, the executable to create and
  // whether the row then counts as installed.
  struct Case {
    int id;
    std::string value_name;
    std::string value;  // "" writes no value
    std::string exe;    // Windows path of the executable to create, "" for none
    std::string version;
    bool installed;
  };
  const std::string pf = "C:\\Program Files\\Qel\\";
  const Case cases[] = {
      {30, "Qel Video Converter", pf + "Qel Video Converter 4\\", pf + "Qel Video Converter 4\\QelVideoConverter.exe",
       "4.2.0.17", true},
      // A newer major release in the folder does not make the older row installed.
      {30, "Qel Video Converter", pf + "Qel Video Converter 4\\", pf + "Qel Video Converter 4\\QelVideoConverter.exe",
       "5.0.1.0", false},
      // The value may name the executable itself.
      {30, "Qel Video Converter", pf + "Conv\\QelVideoConverter.exe", pf + "Conv\\QelVideoConverter.exe", "4.0", true},
      {30, "Qel Video Converter", "", pf + "Qel Video Converter 4\\QelVideoConverter.exe", "4.2.0.17", false},
      {30, "Qel Video Converter", pf + "Qel Video Converter 4\\", "", "", false},
      {30, "Qel Video Converter", pf + "Qel Video Converter 4\\", pf + "Qel Video Converter 4\\QelVideoConverter.exe",
       "", false},  // no version resource
      // The first player release recorded its folder under a name of its own.
      {14, kLegacyPlayerPathValue, pf + "Lumo\\", pf + "Lumo\\QelLumoPlayer.exe", "1.3", true},
      {14, "Qel Lumo Player", pf + "Lumo\\", pf + "Lumo\\QelLumoPlayer.exe", "1.3", false},
      // The suite records its folder under its branch name.
      {32, "QelBurn", pf + "QelBurn Suite\\3\\", pf + "QelBurn Suite\\3\\QelBurnData.exe", "3.1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value_name + " = " + c.value + ", " + c.version);
    // A new prefix for each case keeps values, files and table state of the previous one out.
    ProductPrefix prefix;
    // The key is created even when no value follows, so an empty value tests a missing value and
    // not a missing key.
    prefix.AddKey(TRootKey::HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Qel");
    if (!c.value.empty()) prefix.SetString(TRootKey::HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Qel", c.value_name, c.value);
    std::string exe = c.exe.empty() ? "" : prefix.Exe(c.exe, c.version);
    TQelProduct* row = ProductTable().ProductByID(c.id);
    // The expected path is the one on this system that Exe returned, not the Windows path held in
    // the registry.
    EXPECT_EQ(row->ExePath(), c.installed ? exe : "");
    EXPECT_EQ(row->Installed(), c.installed);
    // The version is read whenever the file is found, also for a mismatch.
    if (c.installed || c.version == "5.0.1.0") {
      // The text must match as written: "4.0" stays "4.0" and isn't filled up to four numbers.
      EXPECT_EQ(row->FileVersion, c.version);
    }
  }
}

}  // namespace
}  // namespace qel
