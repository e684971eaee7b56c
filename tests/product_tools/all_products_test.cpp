/*
 * Exercises the detection, ordering, uninstalling and launching of one maker's products inside a
 * throwaway Windows-style prefix. A typical test first fills the prefix with executables,
 * uninstallers and registry values, then lets a TQelBasePrductList detect them with Init, and last
 * looks single items up by id and major version. The order matters, because the list answers from
 * the detection it has made, so whatever a case needs must be in place beforehand. Tests that
 * check only the table-driven fields or the sorting call PreInit, which builds the items without
 * reporting any as installed. Two tests go further and start real processes to check launching and
 * the search for running instances.
 */
#include "product_tools/all_products.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "product_prefix.h"
#include "product_tools/product_box.h"
#include "product_tools/product_environment.h"
#include "product_tools/product_launch.h"
#include "support/root_keys.h"

namespace qel {
namespace {

using test::HKCU;
using test::HKLM;
using test::ProductPrefix;
// Ends with a backslash, so folder names are appended straight on. It is the 64-bit test's wrong
// place for a 32-bit program, which there belongs below the (x86) folder.
const std::string kPF = "C:\\Program Files\\";

// Walks the list from the front and compares both numbers, so a lookup still works after the list
// has been sorted. The item stays the list's own and must not be used once the list is gone. A
// pair that is not in the table gives null, which many callers dereference unchecked, so an id and
// major version used there must be a real table row.
TQelBaseProduct* Item(const TQelBasePrductList& list, int id, int major) {
  for (int i = 0; i < list.Count(); ++i) {
    TQelBaseProduct* item = list.Items(i);
    if (item->ProductId() == id && item->ProductMajorVersion() == major) return item;
  }
  return nullptr;
}

// A product in the maker's standard folder: Program Files\Qel\<folder>.
std::string InstallStandard(const ProductPrefix& prefix, const std::string& folder, const std::string& exe,
                            const std::string& version, bool uninstaller = true) {
  // The folder keeps its trailing backslash through DrivePath, and callers rely on that: they
  // append "unins000.exe" or "gtsetup.exe" directly to the returned host path. A folder may itself
  // hold a backslash, as "Qel Media Hub\2" does.
  const std::string dir = kPF + "Qel\\" + folder + "\\";
  prefix.Exe(dir + exe + ".exe", version);
  if (uninstaller) prefix.File(dir + "unins000.exe");
  return prefix.DrivePath(dir);
}

// Checks the fixed part of the items, which comes from the product table and needs nothing
// installed. The prefix stays empty throughout.
TEST(ProductDetection, OneItemPerProductThenTheDriver) {
  ProductPrefix prefix;
  TQelBasePrductList list;
  ASSERT_EQ(list.PreInit(), 0);
  // 62 product rows less six repeated suite rows and the two ids left out, plus the driver.
  EXPECT_EQ(list.Count(), 55);
  int suites = 0;
  for (int i = 0; i < list.Count(); ++i) {
    int id = list.Items(i)->ProductId();
    // The comparison adds 1 for a match and 0 otherwise, so the sum shows that the repeated suite
    // rows collapsed into a single item.
    suites += id == 32;
    EXPECT_NE(id, 18);
    EXPECT_NE(id, 23);
  }
  EXPECT_EQ(suites, 1);

  // Count() - 1 finds the driver only while the list has its built order; the sorting tests show
  // that items move.
  TQelBaseProduct* driver = list.Items(list.Count() - 1);
  EXPECT_EQ(driver->ProductId(), -1);
  EXPECT_EQ(driver->ProductDisplayName(), "Galvo Tressin Driver");
  EXPECT_EQ(driver->ProductFamily(), qfGalvoTressin);
  EXPECT_EQ(driver->ProductName(), "gtsetup");
  EXPECT_EQ(driver->ProductExeName(), "gtsetup");
  EXPECT_EQ(driver->ProductMajorVersion(), 1);
  EXPECT_TRUE(driver->GUID().empty() && driver->StartMenuDir().empty() && driver->ProductRegBase().empty());
  EXPECT_FALSE(driver->DefaultUninstaller());
  EXPECT_TRUE(driver->HideIfNoUninstaller());

  // Expected table fields for a sample of products. The start menu folder may or may not carry the
  // release number: Music Studio 2 has it, Video Editor 5 does not.
  struct Static {
    int id, major;
    const char* display;
    const char* start_menu;
    bool hide;
  };
  const Static rows[] = {
      {6, 1, "QelCopyCD", "QEL\\QelCopy", false},
      {13, 2, "QelMovieDVD 2", "QEL\\QelMovie", true},
      {32, 3, "QelBurn Burning suite 3", "QEL\\QelBurn Suite", true},
      {0, 0, "Qel Video Compressor - beta", "QEL\\Qel Video Compressor", false},
      {20, 2, "Qel Music Studio 2", "QEL\\Qel Music Studio 2", false},
      {44, 5, "Qel Video Editor 5", "QEL\\Qel Video Editor", false},
      {39, 2, "Qel Video Effects 2", "QEL\\Qel Video Effects", true},
  };
  for (const Static& r : rows) {
    SCOPED_TRACE(r.display);
    TQelBaseProduct* item = Item(list, r.id, r.major);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->ProductDisplayName(), r.display);
    EXPECT_EQ(item->StartMenuDir(), r.start_menu);
    EXPECT_EQ(item->HideIfNoUninstaller(), r.hide);
    EXPECT_TRUE(item->DefaultUninstaller());
    // The executable name alone is ambiguous, since several releases share one (QelVideoEditor
    // serves releases 2 to 5 in these tests), so the major version picks the row.
    const TQelProduct* row = ProductTable().ProductByEXEName(item->ProductExeName(), r.major);
    EXPECT_EQ(item->GUID(), row->DB_GUID + "_is1");
  }
  // The suite has three different names: this one, the longer display name in the table above, and
  // the shorter QelBurn of its registry branch. Code that builds a path or key from one of them
  // cannot swap in another.
  EXPECT_EQ(Item(list, 32, 3)->ProductName(), "QelBurn Suite");
  EXPECT_EQ(Item(list, 32, 3)->ProductRegBase(), "\\Software\\QEL\\QelBurn");
  EXPECT_TRUE(Item(list, 32, 3)->HasSubFamily());
  EXPECT_FALSE(Item(list, 44, 5)->HasSubFamily());
}

// The executable always has the right major version here, so DisplayVersion alone decides. For the
// release 5 editor "5.1.2" matches, while "4.9" and an empty text do not. An empty text is
// accepted for the product with major version 1 and refused for the one with major version 2.
TEST(ProductDetection, UninstallEntryMatchesByDisplayVersion) {
  struct Case {
    int id, major;
    std::string display_version;
    bool installed;
  };
  const Case cases[] = {
      {44, 5, "5.1.2", true}, {44, 5, "4.9", false}, {44, 5, "", false},
      {1, 1, "", true},       {1, 1, "1.0.3", true}, {20, 2, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " DisplayVersion=" + c.display_version);
    ProductPrefix prefix;
    // Lies outside the maker's standard folder, so the uninstall entry is what leads to the
    // product.
    const std::string dir = kPF + "Elsewhere\\Product\\";
    TQelProduct* row = ProductTable().ProductByID(c.id);
    prefix.Exe(dir + row->DB_EXEName + ".exe", std::to_string(c.major) + ".1.0.0");
    std::string uninstaller = prefix.File(dir + "unins000.exe");
    // The command is stored in quotes, as a path with spaces needs; the check on UninstallString
    // below expects them to be stripped.
    prefix.UninstallEntry(row->DB_GUID, c.display_version, "\"" + dir + "unins000.exe\"", dir);

    TQelBasePrductList list;
    list.Init(true);
    TQelBaseProduct* item = Item(list, c.id, c.major);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Installed(), c.installed);
    // The remaining checks describe a found product, so cases that expect none stop here.
    if (!c.installed) continue;
    EXPECT_TRUE(item->Safe());
    EXPECT_TRUE(item->CanUninstall());
    EXPECT_EQ(item->UninstallString(), uninstaller);  // stored without its quotes
    EXPECT_EQ(item->Path(), prefix.DrivePath(dir));
    EXPECT_EQ(item->ExePath(), prefix.DrivePath(dir + row->DB_EXEName + ".exe"));
    EXPECT_EQ(item->local_version(), std::to_string(c.major) + ".1.0.0");
  }
}

// An install folder the prefix cannot hold (a network share, a drive it does
// not have) is no folder here, least of all the root of the file system.
TEST(ProductDetection, AnInstallFolderThatLeadsNowhereIsNoFolder) {
  for (const std::string location : {"\\\\server\\share\\", "D:\\Programs\\", "\\\\?\\D:\\"}) {
    SCOPED_TRACE(location);
    ProductPrefix prefix;
    TQelProduct* row = ProductTable().ProductByID(1);
    const std::string dir = kPF + "Elsewhere\\Product\\";
    prefix.File(dir + "unins000.exe");
    // The display version is left empty because product 1 accepts that, as the test before shows.
    // The version therefore cannot be the reason for a rejection, and only the location is under
    // test.
    prefix.UninstallEntry(row->DB_GUID, "", dir + "unins000.exe", location);
    EXPECT_EQ(LocalPath(location), "");

    TQelBasePrductList list;
    list.Init(true);
    TQelBaseProduct* item = Item(list, 1, 1);
    ASSERT_NE(item, nullptr);
    EXPECT_NE(item->Path(), "/");
    // rfind with position 0 matches only at the very start, so this is a prefix test: the path is
    // either empty or lies below the prefix's root on the host. A location cut down to "/" would
    // fail here.
    EXPECT_TRUE(item->Path().empty() || item->Path().rfind(prefix.root(), 0) == 0) << item->Path();
    EXPECT_FALSE(item->Safe());
  }
}

TEST(ProductDetection, MakersRegistryBranch) {
  // The folder comes from a machine-wide value and the release key from the user's branch. Both
  // "4" and "4.0" are found as the key of release 4, and RegKey reports whichever spelling exists.
  // In the last case RegKey is filled although the product is not installed, so a non-empty RegKey
  // is no proof of an installation.
  struct Case {
    std::string exe_version;
    std::string user_key;  // under the product's branch
    bool installed;
    std::string reg_key;
  };
  const std::string branch = "\\Software\\QEL\\Qel Video Converter";
  const Case cases[] = {
      {"4.1.0.0", "4", true, branch + "\\4"},
      {"4.1.0.0", "4.0", true, branch + "\\4.0"},
      {"4.1.0.0", "", true, ""},  // no branch, but the folder still holds the right release
      // An executable of the next major release does not make this row installed.
      {"5.0.0.0", "4", false, branch + "\\4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe_version + " " + c.user_key);
    ProductPrefix prefix;
    const std::string dir = "C:\\Apps\\Conv4\\";
    prefix.Exe(dir + "QelVideoConverter.exe", c.exe_version);
    prefix.File(dir + "unins000.exe");
    // This is a value named after the product inside the maker's key, not a subkey; its data is
    // the install folder.
    prefix.SetString(HKLM, "\\Software\\QEL", "Qel Video Converter", dir);
    if (!c.user_key.empty()) prefix.AddKey(HKCU, branch + "\\" + c.user_key);

    TQelBasePrductList list;
    list.Init(true);
    TQelBaseProduct* item = Item(list, 30, 4);
    EXPECT_EQ(item->Installed(), c.installed);
    EXPECT_EQ(item->RegKey(), c.reg_key);
    // Safe stays false even where the product is found and can be uninstalled. In these tests it
    // is true for products found through an uninstall entry.
    EXPECT_FALSE(item->Safe());
    if (!c.installed) {
      EXPECT_EQ(item->Path(), "");
      continue;
    }
    EXPECT_EQ(item->Path(), prefix.DrivePath(dir));
    EXPECT_TRUE(item->CanUninstall());
    EXPECT_EQ(item->UninstallString(), prefix.DrivePath(dir + "unins000.exe"));
  }
}

TEST(ProductDetection, FilterDriverSigns) {
  // Any one of the three signs makes the driver count as installed, but only the setup program
  // makes it removable, because the driver's uninstall command runs that program.
  struct Case {
    bool service_key, driver_file, setup_program;
    bool installed, can_uninstall;
  };
  const Case cases[] = {
      {true, false, false, true, false},  // the service key alone
      {false, true, false, true, false},  // the driver file alone
      {false, false, true, true, true},   // its setup program in the maker's folder
      {true, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.service_key) + std::to_string(c.driver_file) + std::to_string(c.setup_program));
    ProductPrefix prefix;
    if (c.service_key) prefix.AddKey(HKLM, "\\SYSTEM\\CurrentControlSet\\Services\\gtressin");
    if (c.driver_file) prefix.File(known_folder_path(KF_SYSTEM, "drivers", false) + "gtressin.sys");
    std::string setup = c.setup_program ? InstallStandard(prefix, "gtsetup", "gtsetup", "1.4", false) : "";

    TQelBasePrductList list;
    // Init returns how many products are to be shown, not how many were found. With the service
    // key alone the driver is installed, yet the result is 0, since the driver is hidden when it
    // has no uninstaller.
    int present = list.Init(true);
    TQelBaseProduct* driver = list.Items(list.Count() - 1);
    EXPECT_EQ(driver->Installed(), c.installed);
    EXPECT_EQ(driver->CanUninstall(), c.can_uninstall);
    // Hidden unless it can be uninstalled.
    EXPECT_EQ(present, c.can_uninstall ? 1 : 0);
    // The switches are appended whether or not the program was found, so without it the text
    // starts with a space and names no program. An empty UninstallString is therefore no test for
    // this item; CanUninstall is.
    EXPECT_EQ(driver->UninstallString(),
              (c.setup_program ? setup + "gtsetup.exe" : "") + " /remove /removeatip \"Please wait...\"");
  }
}

TEST(ProductDetection, ProgramFilesFolders) {
  ProductPrefix prefix;
  prefix.SetString(HKLM, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", "C:\\Program Files");
  // Plain folder named after the product, uninstaller with another number.
  std::string karaoke = InstallStandard(prefix, "Qel Karaoke", "QelKaraoke", "1.2", false);
  // The number in the uninstaller's name can differ from 000, so the search may not insist on
  // unins000.exe; the item must report this very file.
  prefix.File(kPF + "Qel\\Qel Karaoke\\unins002.exe");
  // Folder carrying the major version.
  std::string photo = InstallStandard(prefix, "Qel Photo Editor2", "QelPhotoEditor", "2.0.0.4");
  // Recorded in the maker's key, in a folder per major version.
  std::string hub = InstallStandard(prefix, "Qel Media Hub\\2", "QelMediaHub", "2.3");
  prefix.SetString(HKLM, "\\Software\\QEL", "Qel Media Hub", kPF + "Qel\\Qel Media Hub\\2\\");
  // Installed in another folder with a foreign uninstaller layout: not found.
  prefix.Exe(kPF + "Other\\QelTagEditor.exe", "1.0");

  TQelBasePrductList list;
  // The three are Karaoke 1, Photo Editor 2 and Media Hub 2. The tag editor lies in a folder that
  // neither the registry nor the maker's naming leads to.
  EXPECT_EQ(list.Init(true), 3);
  EXPECT_TRUE(list.Initialized());
  EXPECT_EQ(list.InstalledCount(), 3);

  TQelBaseProduct* k = Item(list, 22, 1);
  EXPECT_TRUE(k->Installed());
  EXPECT_EQ(k->Path(), karaoke);
  EXPECT_EQ(k->UninstallString(), karaoke + "unins002.exe");
  EXPECT_TRUE(k->CanUninstall());
  // Only a product whose folder ends in its release number has a versionless folder. Karaoke has
  // none, while Media Hub in "Qel Media Hub\2\" yields "Qel Media Hub\" further down.
  EXPECT_EQ(k->VersionlessFolder(), "");

  TQelBaseProduct* p = Item(list, 41, 2);
  EXPECT_TRUE(p->Installed());
  EXPECT_EQ(p->Path(), photo);
  EXPECT_FALSE(Item(list, 40, 1)->Installed());  // the first release is not there

  TQelBaseProduct* h = Item(list, 42, 2);
  EXPECT_TRUE(h->Installed());
  EXPECT_EQ(h->Path(), hub);
  EXPECT_EQ(h->VersionlessFolder(), prefix.DrivePath(kPF + "Qel\\Qel Media Hub\\"));

  EXPECT_FALSE(Item(list, 26, 1)->Installed());
}

// The maker's programs are 32-bit: in a 64-bit prefix their keys and folders
// are those a 32-bit program sees.
TEST(ProductDetection, SixtyFourBitPrefix) {
  ProductPrefix prefix;
  prefix.MakeWin64();
  const std::string x86 = "C:\\Program Files (x86)\\";
  // Both views of the registry get their own ProgramFilesDir. Detection has to follow the
  // Wow6432Node one; if it read this value, it would find the tag editor and miss Karaoke.
  prefix.SetString(HKLM, "\\Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", "C:\\Program Files");
  prefix.SetString(HKLM, "\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                   "C:\\Program Files (x86)");
  prefix.Exe(x86 + "Qel\\Qel Karaoke\\QelKaraoke.exe", "1.0");
  prefix.Exe(kPF + "Qel\\Qel Tag Editor\\QelTagEditor.exe", "1.0");  // not where a 32-bit program goes
  // Not below the maker's folder, so the editor is found through its uninstall entry, which is
  // written key by key below Wow6432Node.
  const std::string editor = x86 + "Editor 5\\";
  prefix.Exe(editor + "QelVideoEditor.exe", "5.0");
  prefix.File(editor + "unins000.exe");
  const std::string key = "\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                          ProductTable().ProductByID(44)->DB_GUID + "_is1";
  prefix.SetString(HKLM, key, "DisplayVersion", "5.0");
  prefix.SetString(HKLM, key, "UninstallString", editor + "unins000.exe");
  prefix.SetString(HKLM, key, "InstallLocation", editor);

  TQelBasePrductList list;
  list.Init(true);
  EXPECT_TRUE(Item(list, 22, 1)->Installed());
  EXPECT_EQ(Item(list, 22, 1)->Path(), prefix.DrivePath(x86 + "Qel\\Qel Karaoke\\"));
  EXPECT_FALSE(Item(list, 26, 1)->Installed());
  EXPECT_TRUE(Item(list, 44, 5)->Installed());
  EXPECT_TRUE(Item(list, 44, 5)->Safe());
}

// Covers an editor whose folder name tells nothing about the product, found by its executable
// several levels down. The uninstaller may sit in a subfolder of its own and must still be matched
// to it.
TEST(ProductDetection, EarlyEditorReleasesAnywhereBelowTheMakersFolder) {
  ProductPrefix prefix;
  const std::string dir = kPF + "QEL\\My Tools\\Editor\\";
  prefix.Exe(dir + "QelVideoEditor.exe", "3.0.2.0");
  std::string uninstaller = prefix.File(dir + "Setup\\unins000.exe");

  TQelBasePrductList list;
  list.Init(true);
  TQelBaseProduct* v3 = Item(list, 19, 3);
  EXPECT_TRUE(v3->Installed());
  EXPECT_EQ(v3->Path(), prefix.DrivePath(dir));
  EXPECT_TRUE(v3->CanUninstall());
  EXPECT_EQ(v3->UninstallString(), uninstaller);
  EXPECT_FALSE(Item(list, 11, 2)->Installed());
  EXPECT_FALSE(Item(list, 21, 4)->Installed());
}

// A suite is one list item whose path, names and version depend on which component is selected.
// Data and Video exist for release 3, Audio only for release 2, and all of them share one
// uninstaller in the suite's top folder.
TEST(ProductDetection, SuiteComponents) {
  ProductPrefix prefix;
  const std::string suite = kPF + "Qel\\QelBurn Suite\\";
  prefix.Exe(suite + "3\\Data\\QelBurnData.exe", "3.1");
  prefix.Exe(suite + "3\\Video\\QelBurnVideo.exe", "3.1");
  prefix.Exe(suite + "2\\Audio\\QelBurnAudio.exe", "2.0");  // an older release's component
  prefix.File(suite + "unins000.exe");
  // The recorded folder is that of a component, "3\Data\". FamilyPath has to climb from it past
  // the component and the release to the suite's folder.
  prefix.SetString(HKLM, "\\Software\\QEL", "QelBurn", suite + "3\\Data\\");
  prefix.AddKey(HKCU, "\\Software\\QEL\\QelBurn\\3");

  TQelBasePrductList list;
  TQelBaseProduct* product = nullptr;
  // Asked before any detection, FindApp reports an error of its own instead of "not installed" and
  // leaves the pointer null.
  EXPECT_EQ(list.FindApp(qfBurnSuite, product, 0, -1, 0), qpsInitError);
  EXPECT_EQ(product, nullptr);
  list.Init(true);
  TQelBaseProduct* item = Item(list, 32, 3);
  ASSERT_TRUE(item->Installed());
  EXPECT_EQ(item->FamilyPath(), prefix.DrivePath(suite));
  EXPECT_TRUE(item->CanUninstall());  // the uninstaller sits in the suite's folder
  EXPECT_EQ(item->UninstallString(), prefix.DrivePath(suite + "unins000.exe"));

  // The audio component exists only for another release.
  EXPECT_EQ(list.FindApp(qfBurnSuite, product, 0, -1, qsfAudioDisc), qpsNotInstalled);
  // No component given means the video component.
  EXPECT_EQ(list.FindApp(qfBurnSuite, product, 0, -1, qsfNone), qpsInstalled);
  // The lookup hands out the same item, not a copy, and has switched it to the video component.
  // The path, names and version read below are those of the component, so a pointer taken earlier
  // sees the change too.
  EXPECT_EQ(product, item);
  EXPECT_EQ(item->Path(), prefix.DrivePath(suite + "3\\Video\\"));
  EXPECT_EQ(item->ProductExeName(), "QelBurnVideo");
  EXPECT_EQ(item->ProductName(), "Video Disc");
  EXPECT_EQ(item->ProductDisplayName(), "Video Disc 3");
  EXPECT_EQ(item->local_version(), "3.1");
  // A product without subfamilies refuses the selection.
  EXPECT_FALSE(Item(list, 44, 5)->SelectSubProduct(qsfDataDisc));
}

TEST(ProductDetection, ProductBoxOrderAndFindApp) {
  ProductPrefix prefix;
  InstallStandard(prefix, "Qel Karaoke", "QelKaraoke", "1.0");
  InstallStandard(prefix, "Qel Video Editor4", "QelVideoEditor", "4.0");
  InstallStandard(prefix, "Qel Music Studio", "QelMusicStudio", "1.5");
  InstallStandard(prefix, "Qel Video Editor5", "QelVideoEditor", "5.2");
  InstallStandard(prefix, "Qel Media Hub", "QelMediaHub", "1.0");

  TQelBasePrductList list;
  // Init has not been called on this list, so the detection comes about within this call. It also
  // leaves the list sorted, which the lookups further down build on.
  std::vector<TProductBoxEntry> entries = InstalledProductEntries(list);
  std::vector<std::string> names;
  for (const TProductBoxEntry& e : entries) names.push_back(e.text);
  // The order is by popularity and, within the editors, newest first; it has nothing to do with
  // the order of installation above.
  EXPECT_EQ(names, (std::vector<std::string>{"Qel Video Editor 5", "Qel Video Editor 4", "Qel Media Hub",
                                             "Qel Music Studio", "Qel Karaoke"}));
  EXPECT_EQ(entries[1].product, Item(list, 21, 4));
  // The comparison ignores case, and the result is the position among the entries: Karaoke is the
  // fifth, hence 4. An unknown name gives -1.
  EXPECT_EQ(FindProductEntry(entries, "QEL KARAOKE"), 4);
  EXPECT_EQ(FindProductEntry(entries, "Unknown product name (from reporting command line)"), -1);

  // The list is now most popular first, so the second release of the studio
  // comes before the first.
  TQelBaseProduct* product = nullptr;
  EXPECT_EQ(list.FindApp(qfMusicStudio, product, 1, -1, 0), qpsInstalled);
  EXPECT_EQ(product, Item(list, 17, 1));
  // A known release that is not installed still yields its item, so the caller can offer it. A
  // release missing from the table, such as 3, yields null: qpsNotInstalled when asked through the
  // third argument, qpsError through the fourth.
  EXPECT_EQ(list.FindApp(qfMusicStudio, product, 2, -1, 0), qpsNotInstalled);
  EXPECT_EQ(product, Item(list, 20, 2));
  EXPECT_EQ(list.FindApp(qfMusicStudio, product, 0, 1, 0), qpsInstalled);
  EXPECT_EQ(list.FindApp(qfMusicStudio, product, 0, 2, 0), qpsNotInstalled);
  EXPECT_EQ(list.FindApp(qfMusicStudio, product, 0, 3, 0), qpsError);
  EXPECT_EQ(product, nullptr);
  EXPECT_EQ(list.FindApp(qfMusicStudio, product, 3, -1, 0), qpsNotInstalled);
  EXPECT_EQ(product, nullptr);

  // Asked again without forcing, the list keeps its detection.
  EXPECT_EQ(list.Init(false), 5);
}

TEST(ProductDetection, DuplicateInstalls) {
  using Clock = std::filesystem::file_time_type;
  // Two days back, so that every file time set from it lies well in the past. Despite its name,
  // Clock is a time point type.
  const Clock t0 = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  struct Case {
    int v3_age_hours, v4_age_hours;  // of the uninstallers
    bool v3_keeps, v4_keeps;
  };
  // When both converter releases are installed, only one keeps its uninstaller: the one whose
  // uninstaller file is younger. With ages 10 and 1 that is release 4, with 1 and 10 release 3. On
  // a tie, 5 and 5, release 3 keeps it.
  const Case cases[] = {{10, 1, false, true}, {1, 10, true, false}, {5, 5, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.v3_age_hours) + " " + std::to_string(c.v4_age_hours));
    ProductPrefix prefix;
    std::string v3 = InstallStandard(prefix, "Qel Video Converter3", "QelVideoConverter", "3.0");
    std::string v4 = InstallStandard(prefix, "Qel Video Converter4", "QelVideoConverter", "4.0");
    // Must come after InstallStandard, which creates the file, and before Init, which judges by
    // its time.
    std::filesystem::last_write_time(v3 + "unins000.exe", t0 - std::chrono::hours(c.v3_age_hours));
    std::filesystem::last_write_time(v4 + "unins000.exe", t0 - std::chrono::hours(c.v4_age_hours));
    InstallStandard(prefix, "Qel Video Editor2", "QelVideoEditor", "2.0");
    InstallStandard(prefix, "Qel Video Editor3", "QelVideoEditor", "3.0");

    TQelBasePrductList list;
    list.Init(true);
    TQelBaseProduct* old_one = Item(list, 7, 3);
    TQelBaseProduct* new_one = Item(list, 30, 4);
    // Losing the uninstaller does not make a release count as missing; both stay installed.
    ASSERT_TRUE(old_one->Installed() && new_one->Installed());
    EXPECT_EQ(old_one->CanUninstall(), c.v3_keeps);
    EXPECT_EQ(old_one->UninstallString().empty(), !c.v3_keeps);
    EXPECT_EQ(new_one->CanUninstall(), c.v4_keeps);
    // The first editor release's branch is the parent of the later ones'.
    EXPECT_EQ(Item(list, 11, 2)->ProductRegBase(), "");
    EXPECT_EQ(Item(list, 11, 2)->RegKey(), "");
    // Release 3 reports the shared editor branch as its key, while release 2 has neither a branch
    // nor a key.
    EXPECT_EQ(Item(list, 19, 3)->RegKey(), "\\Software\\QEL\\Qel Video Editor");
  }
}

TEST(ProductDetection, SortByPriority) {
  ProductPrefix prefix;
  TQelBasePrductList list;
  // Sorting works on the table fields, so building the items is enough and no detection is needed.
  list.PreInit();
  struct Case {
    int main_family;
    std::vector<int> leading_families;  // of the first items, in order
    int main_count, secondary_count;
  };
  // Items come in three groups: the main family, its related families, then the rest by
  // popularity. For the converters these are two items of family 7, then six related ones (four of
  // 11 and two of 15), then 25. The LumoPlayer has no related family, so its count is 0 and the
  // popular families follow at once.
  const Case cases[] = {
      // Converters: the editors and the effects come next.
      {qfVideoConverter, {7, 7, 11, 11, 11, 11, 15, 15, 25}, 2, 6},
      {qfLumoPlayer, {2, 2, 11, 11, 11, 11, 25}, 2, 0},
      {qfKaraoke, {19, 19, 25, 25, 11}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main_family);
    // Starting at -1 makes a count that the sort fails to set visible, as 0 is a valid result. The
    // same list is sorted again for each case, so the outcome may not depend on the order left by
    // the case before.
    int main_count = -1, secondary_count = -1;
    list.SortByPriority(c.main_family, main_count, secondary_count);
    EXPECT_EQ(main_count, c.main_count);
    EXPECT_EQ(secondary_count, c.secondary_count);
    for (size_t i = 0; i < c.leading_families.size(); ++i)
      EXPECT_EQ(list.Items(static_cast<int>(i))->ProductFamily(), c.leading_families[i]) << i;
    // Within one family of a group, the newer release first.
    EXPECT_GT(list.Items(0)->ProductMajorVersion(), list.Items(1)->ProductMajorVersion());
  }
  list.SortByPopularity();
  EXPECT_EQ(list.Items(0)->ProductFamily(), qfVideoEditor);
  EXPECT_EQ(list.Items(0)->ProductMajorVersion(), 5);
  // Items 0 to 3 are the four editor releases from 5 down to 2, and the next family starts at 4.
  EXPECT_EQ(list.Items(3)->ProductMajorVersion(), 2);
  EXPECT_EQ(list.Items(4)->ProductFamily(), qfMediaHub);
}

TEST(ProductDetection, FoldersAndDescription) {
  ProductPrefix prefix;
  std::string karaoke = InstallStandard(prefix, "Qel Karaoke", "QelKaraoke", "1.0");
  const std::string program_data = known_folder_path(KF_COMMON_APPDATA, "", false);
  const std::string roaming = known_folder_path(KF_USER_APPDATA, "", false);
  prefix.File(program_data + "QEL/Qel Karaoke/1/Log/a.log");
  // Lies directly in the QEL folder, not in one named after a product. It gives the list a legacy
  // log folder, while Karaoke's own root folder below the roaming data stays empty.
  prefix.File(roaming + "QEL/old.log");

  TQelBasePrductList list;
  list.Init(true);
  TQelBaseProduct* item = Item(list, 22, 1);
  EXPECT_EQ(item->LogFolder(), program_data + "QEL/Qel Karaoke/1/Log/");
  EXPECT_EQ(item->GetRootFolder(KF_USER_APPDATA), "");
  EXPECT_EQ(Item(list, 46, 2)->LogFolder(), "");
  EXPECT_EQ(list.LegacyLogFolder(), roaming + "QEL/");
  EXPECT_EQ(list.ProgramDataFolder(), program_data + "QEL/");

  TStringList lines;
  lines.Add("stale");
  ASSERT_TRUE(item->ToStringList(&lines, true));
  ASSERT_EQ(lines.Count(), 22);
  // The indexes and padding are part of the expected format. Each label checked here is filled up
  // to 21 characters before its colon, so a new line or a longer label shifts these checks.
  EXPECT_EQ(lines[0], "--DISPLAY NAME--     : Qel Karaoke - Product ID: 22");
  EXPECT_EQ(lines[2], "Installed            : True");
  EXPECT_EQ(lines[3], "Path                 : " + karaoke);
  EXPECT_EQ(lines[5], "Path to exe file     : " + karaoke + "QelKaraoke.exe");
  EXPECT_EQ(lines[11], "Log folder path      : " + program_data + "QEL/Qel Karaoke/1/Log/");
  EXPECT_EQ(lines[13], "Family registry path : \\Software\\QEL\\Qel Karaoke");
  EXPECT_EQ(lines[15], "Visible              : False");
  EXPECT_EQ(lines[21], "Product page         : " + item->weblink_product_page());
  EXPECT_FALSE(item->ToStringList(nullptr, true));
  // The list's own report belongs to the version check's list.
  EXPECT_THROW(list.ToStringList(&lines, false), Exception);
}

TEST(ProductDetection, SharedFoldersOfFirstReleases) {
  ProductPrefix prefix;
  InstallStandard(prefix, "Qel Music Studio", "QelMusicStudio", "1.0");
  InstallStandard(prefix, "Qel Music Studio2", "QelMusicStudio", "2.0");
  InstallStandard(prefix, "Qel Karaoke", "QelKaraoke", "1.0");
  TQelBasePrductList list;
  list.Init(true);
  // The first studio release must not have its folder removed while the second is installed beside
  // it. Karaoke is a first release too, but has no later one installed, so being release 1 is not
  // enough for a refusal.
  EXPECT_FALSE(Item(list, 17, 1)->IsSafeToRemoveFolder());
  EXPECT_TRUE(Item(list, 20, 2)->IsSafeToRemoveFolder());
  EXPECT_TRUE(Item(list, 22, 1)->IsSafeToRemoveFolder());
}

TEST(ProductDetection, LaunchGoesThroughAnArgumentVector) {
  // Quotes group words and are then dropped, and ";rm" stays an ordinary argument because no shell
  // reads the line. The program's path always follows the launcher's name.
  EXPECT_EQ(ProductLaunchArguments("/p/a.exe", "-open \"my file.txt\" ;rm"),
            (std::vector<std::string>{"wine", "/p/a.exe", "-open", "my file.txt", ";rm"}));

  ProductPrefix prefix;
  std::string dir = InstallStandard(prefix, "Qel Karaoke", "QelKaraoke", "1.0");
  TQelBasePrductList list;
  list.Init(true);
  TQelBaseProduct* missing = Item(list, 46, 2);
  EXPECT_EQ(missing->Execute(true, ""), qlrUninstalled);
  // The search text is percent-encoded, a space as %20 and an ampersand as %26; a bare ampersand
  // would start a new parameter in the address.
  EXPECT_EQ(missing->ProductPageAddress("a b&c"), missing->weblink_product_page() + "?adl=1&afs=a%20b%26c");

  // "touch" stands in for the compatibility layer: it creates a file per argument.
  setenv("QEL_WINE", "touch", 1);
  EXPECT_EQ(list.LaunchApp(qfKaraoke, "\"made by launch\"", true, 0, 1, 0), qlrLaunched);
  unsetenv("QEL_WINE");
  // LaunchApp does not wait for the program, so the file is polled for, at most 100 times 50 ms,
  // or five seconds. Its name is relative, so finding it in the product's folder also shows that
  // the program was started with that folder as its working directory.
  bool made = false;
  for (int i = 0; i < 100 && !made; ++i) {
    made = std::filesystem::exists(dir + "made by launch");
    if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(made);
  // There is no release 7, so the lookup fails and nothing is started.
  EXPECT_EQ(list.LaunchApp(qfKaraoke, "", true, 0, 7, 0), qlrError);
}

TEST(ProductDetection, RunningProductIsNotStartedTwice) {
  ProductPrefix prefix;
  InstallStandard(prefix, "Qel Karaoke", "QelKaraoke", "1.0");
  TQelBasePrductList list;
  list.Init(true);
  TQelBaseProduct* item = Item(list, 22, 1);
  ASSERT_FALSE(item->IsRunning());

  // Any program started under the product's file name counts as the product.
  test::TempDir bin;
  // The copy lies outside the prefix, which shows that the search goes by file name and not by
  // install path. The sleep of 30 seconds also limits how long the process lives if the test stops
  // early.
  const std::string program = bin.file("QelKaraoke.exe");
  std::filesystem::copy_file("/bin/sleep", program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  char arg0[] = "QelKaraoke.exe";
  char arg1[] = "30";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  bool running = false;
  // The child may not show under its new name right after the spawn, hence up to 100 tries 20 ms
  // apart, two seconds in all.
  for (int i = 0; i < 100 && !running; ++i) {
    running = item->IsRunning();
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(running);
  EXPECT_EQ(ProductTable().ProductByID(22)->InstanceCount(), 1);
  // With false as first argument a running product is reported instead of started a second time.
  EXPECT_EQ(item->Execute(false, ""), qlrAlreadyRunning);
  kill(pid, SIGKILL);
  // Reaping the child is needed before the last check: a killed process stays in the process table
  // until its parent has waited for it.
  waitpid(pid, nullptr, 0);
  EXPECT_FALSE(item->IsRunning());
}

}  // namespace
}  // namespace qel
