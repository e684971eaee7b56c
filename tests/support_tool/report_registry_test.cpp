// Registry reads of the report and the media component lists, over real hives
// in a private prefix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/root_keys.h"
#include "support/test_data.h"
#include "support_tool/report_codecs.h"
#include "support_tool/report_registry.h"
#include "support_tool/report_test_prefix.h"

namespace qel {
namespace {

using test::HKCU;
using test::HKLM;

using test::Lines;

// The tests write keys into the hives of a private prefix with SetString, SetInteger and
// SetMultiSz, call the report's readers on the same root and path, and compare the result. A key a
// test has not written counts as absent, which is how the failure lines and defaults are reached.
class ReportRegistryTest : public test::ReportPrefixTest {};

TEST_F(ReportRegistryTest, SingleValuesWithTheirDefaults) {
  SetString(HKLM, "Software\\Microsoft\\DirectX", "Version", "4.09.00.0904");
  SetInteger(HKLM, "Software\\Microsoft\\DirectX", "InstalledVersion", 9);
  // A leading backslash in the path is accepted and changes nothing. The next line drops it and
  // also asks for "version", so value names are found whatever their case.
  EXPECT_EQ(ReadRegString(HKLM, "\\Software\\Microsoft\\DirectX", "Version", "N/A"), "4.09.00.0904");
  EXPECT_EQ(ReadRegString(HKLM, "Software\\Microsoft\\DirectX", "version", "N/A"), "4.09.00.0904");
  EXPECT_EQ(ReadRegString(HKLM, "\\Software\\Microsoft\\DirectX", "Missing", "N/A"), "N/A");
  EXPECT_EQ(ReadRegString(HKLM, "\\Software\\Microsoft\\NoSuchKey", "Version", "N/A"), "N/A");
  // The key exists under HKLM only; the roots are not searched in turn, so the same path under
  // HKCU gives the default.
  EXPECT_EQ(ReadRegString(HKCU, "\\Software\\Microsoft\\DirectX", "Version", "N/A"), "N/A");
  // A value of another type is a default, not an error that ends the report.
  EXPECT_EQ(ReadRegString(HKLM, "\\Software\\Microsoft\\DirectX", "InstalledVersion", "N/A"), "N/A");
  EXPECT_EQ(ReadRegInteger(HKLM, "\\Software\\Microsoft\\DirectX", "InstalledVersion", -1), 9);
  // The type rule also holds the other way round: the text "4.09.00.0904" read as an integer gives
  // -1, not a leading 4.
  EXPECT_EQ(ReadRegInteger(HKLM, "\\Software\\Microsoft\\DirectX", "Version", -1), -1);
  EXPECT_EQ(ReadRegInteger(HKLM, "\\Software\\Microsoft\\DirectX", "Missing", -1), -1);
  EXPECT_EQ(ReadRegInteger(HKLM, "\\Software\\Nothing", "Start", -1), -1);
}

TEST_F(ReportRegistryTest, MultiStringLists) {
  const std::string key = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E965-E325-11CE-BFC1-08002BE10318}";
  SetMultiSz(HKLM, key, "UpperFilters", {"GEARAspiWDM", "gtressin"});
  SetString(HKLM, key, "LowerFilters", "imapi");
  TStringList list;
  // The stale entry shows that the reader replaces the contents of the list instead of adding to
  // them.
  list.Add("stale");
  ReadRegMultiSz(HKLM, key, "UpperFilters", list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"GEARAspiWDM", "gtressin"}));
  EXPECT_EQ(list.CommaText(), "GEARAspiWDM,gtressin");

  list.Add("stale");
  // A missing value and a missing key both leave an empty list and raise nothing. The entry added
  // before each call would still be counted if the reader returned without clearing.
  ReadRegMultiSz(HKLM, key, "Missing", list);
  EXPECT_EQ(list.Count(), 0);
  list.Add("stale");
  ReadRegMultiSz(HKLM, key + "\\NoSuchKey", "UpperFilters", list);
  EXPECT_EQ(list.Count(), 0);

  // Unlike ReadRegString, which falls back to its default, the list reader raises on a value of
  // another type, so its callers have to be ready for ERegistryException.
  try {
    ReadRegMultiSz(HKLM, key, "LowerFilters", list);
    FAIL() << "a text value is no list";
  } catch (const ERegistryException& e) {
    EXPECT_STREQ(e.what(), "Stringlist expected...");
  }
}

TEST_F(ReportRegistryTest, ServiceStartTypes) {
  const char* names[] = {"N/A", "Boot", "System", "Automatic", "Manual", "Disabled"};
  // The table is shifted by one because the start types begin at -1: -1 reads names[0], "N/A", and
  // 3 reads names[4], "Manual".
  for (int start = -1; start <= 4; ++start) EXPECT_EQ(ServiceStartTypeName(start), names[start + 1]);
  // Numbers outside -1 to 4 keep their value in the text.
  EXPECT_EQ(ServiceStartTypeName(5), "Unknown (5)");
  EXPECT_EQ(ServiceStartTypeName(-2), "Unknown (-2)");
}

TEST_F(ReportRegistryTest, DirectShowFiltersWhoseServerExists) {
  const std::string instances = "Software\\Classes\\CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance";
  TStringList list;
  list.Add("stale");
  // No Instance key exists yet; the failure becomes the one line of the list instead of an
  // exception.
  GetDirectShowFilters(list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"***Unable to open registry key (1)***"}));

  // Three instances cover the cases: {A} has a server whose file exists, {B} a server whose file
  // is missing, and {C} no CLSID value at all. Only {A} may be listed.
  SetString(HKLM, instances + "\\{A}", "CLSID", "{A}");
  SetString(HKLM, instances + "\\{A}", "FriendlyName", "Present Filter");
  SetString(HKLM, "Software\\Classes\\CLSID\\{A}\\InprocServer32", "", "C:\\windows\\system32\\present.ax");
  // The registry says present.ax and the disk Present.AX, so the file has to be found without
  // regard to case.
  DriveFile("windows/system32/Present.AX");
  SetString(HKLM, instances + "\\{B}", "CLSID", "{B}");
  SetString(HKLM, instances + "\\{B}", "FriendlyName", "Gone Filter");
  SetString(HKLM, "Software\\Classes\\CLSID\\{B}\\InprocServer32", "", "C:\\windows\\system32\\gone.ax");
  SetString(HKLM, instances + "\\{C}", "FriendlyName", "No Class");
  GetDirectShowFilters(list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"Present Filter"}));
}

TEST_F(ReportRegistryTest, AudioCodecsByFriendlyName) {
  const std::string key = "Software\\Microsoft\\ActiveMovie\\devenum\\{33D9A761-90C8-11D0-BD43-00A0C911CE86}";
  TStringList list;
  GetAudioCodecs(list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"***Unable to open registry key (1)***"}));
  SetString(HKCU, key + "\\MPEG Layer-3", "FriendlyName", "MPEG Layer-3");
  SetString(HKCU, key + "\\GSM 6.10", "FriendlyName", "GSM 6.10");
  GetAudioCodecs(list);
  // The names come in the order the keys were written, not sorted: "MPEG Layer-3" stands before
  // "GSM 6.10".
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"MPEG Layer-3", "GSM 6.10"}));
}

TEST_F(ReportRegistryTest, VideoCodecsFromTheDriverList) {
  const std::string drivers = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
  const std::string devenum = "Software\\Microsoft\\ActiveMovie\\devenum\\{33D9A760-90C8-11D0-BD43-00A0C911CE86}";
  TStringList list;
  GetVideoCodecs(list);
  // Two keys are read and each reports its own failure: (1) for Drivers32, (2) for the device
  // enumerator. Writing Drivers32 below removes only the first line.
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"***Unable to open registry key (1)***",
                                                   "***Unable to open registry key (2)***"}));

  // The msacm entry must not show up among the video codecs; the vidc entries count in either
  // case.
  SetString(HKLM, drivers, "msacm.l3acm", "l3codeca.acm");
  SetString(HKLM, drivers, "vidc.XVID", "xvidvfw.dll");
  SetString(HKLM, drivers, "VIDC.MJPG", "mjpg.dll");
  SetString(HKLM, drivers, "vidc.none", "none.dll");
  // Without the device enumerator's key the driver names stand as they are.
  GetVideoCodecs(list);
  EXPECT_EQ(Lines(list),
            (std::vector<std::string>{"***Unable to open registry key (2)***", "vidc.XVID", "VIDC.MJPG", "vidc.none"}));

  SetString(HKCU, devenum + "\\xvid", "FriendlyName", "Xvid MPEG-4 Codec");
  SetString(HKCU, devenum + "\\MJPG", "FriendlyName", "Motion JPEG");
  GetVideoCodecs(list);
  // Once the enumerator's key exists, friendly names take the place of the driver names, and
  // vidc.none, which has no subkey there, drops out.
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"Xvid MPEG-4 Codec", "Motion JPEG"}));
}

}  // namespace
}  // namespace qel
