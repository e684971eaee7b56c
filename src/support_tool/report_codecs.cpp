/*
 * Turns three branches of the prefix's registry into lists of display names. The filter and audio
 * paths walk the sub-keys of one key, while the video path takes value names from one key and
 * looks each up as a sub-key of another. No status is returned: a key that does not open shows up
 * as a marker line among the names, or, for a single video codec, as no line at all.
 */
#include "support_tool/report_codecs.h"

#include <sys/stat.h>

#include <string>

#include "platform/prefix.h"
#include "components/registry.h"
#include "rtl/strings.h"
#include "support_tool/report_registry.h"

namespace qel {

const char* const kRegKeyMarker1 = "***Unable to open registry key (1)***";
const char* const kRegKeyMarker2 = "***Unable to open registry key (2)***";

namespace {

constexpr const char* kFilterInstances = "\\CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance";
constexpr const char* kAudioCompressors =
    "\\Software\\Microsoft\\ActiveMovie\\devenum\\{33D9A761-90C8-11D0-BD43-00A0C911CE86}";
constexpr const char* kVideoCompressors =
    "\\Software\\Microsoft\\ActiveMovie\\devenum\\{33D9A760-90C8-11D0-BD43-00A0C911CE86}";
constexpr const char* kDrivers32 = "\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
constexpr std::string_view kVidc = "vidc.";

// A string value of the current key; empty when missing or of another type.
std::string StringValue(const TRegistry& reg, std::string_view name) {
  TRegValue value;
  if (!reg.GetValue(name, value) || (value.type != REG_SZ && value.type != REG_EXPAND_SZ)) return {};
  return reg.ReadString(name);
}

// A file named by a registry value: a Windows path resolved into the prefix.
bool PrefixFileExists(const std::string& windows_path) {
  if (windows_path.empty()) return false;
  const std::string path = ResolvePrefixPath(windows_path);
  struct stat st {};
  // stat follows links, so a link to a regular file counts, while a directory does not.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The friendly name of every sub-key of a device-enumerator key.
void AddFriendlyNames(TRootKey root, const std::string& key, TStringList& list) {
  TRegistry reg(root);
  if (!reg.OpenKeyReadOnly(key)) {
    list.Add(kRegKeyMarker1);
    return;
  }
  TStringList names;
  reg.GetKeyNames(names);
  for (const auto& item : names) {
    TRegistry sub(root);
    if (!sub.OpenKeyReadOnly(key + "\\" + item.text)) {
      list.Add(kRegKeyMarker2);
      continue;
    }
    // A sub-key without a string FriendlyName adds an empty line, so the list ends up with one
    // line for each sub-key, be it name, blank or marker.
    list.Add(StringValue(sub, "FriendlyName"));
  }
}

}  // namespace

void GetDirectShowFilters(TStringList& list) {
  list.Clear();
  TRegistry reg(TRootKey::HKEY_CLASSES_ROOT);
  if (!reg.OpenKeyReadOnly(kFilterInstances)) {
    list.Add(kRegKeyMarker1);
    return;
  }
  TStringList instances;
  reg.GetKeyNames(instances);
  for (const auto& item : instances) {
    TRegistry instance(TRootKey::HKEY_CLASSES_ROOT);
    if (!instance.OpenKeyReadOnly(std::string(kFilterInstances) + "\\" + item.text)) {
      list.Add(kRegKeyMarker2);
      continue;
    }
    const std::string clsid = StringValue(instance, "CLSID");
    const std::string friendly_name = StringValue(instance, "FriendlyName");
    const std::string server =
        ReadRegString(TRootKey::HKEY_CLASSES_ROOT, "\\CLSID\\" + clsid + "\\InprocServer32", "", "");
    // With an empty clsid the server was read from a path with no id in it, so the result is
    // dropped here whatever it holds. An empty server text fails the file test too.
    if (!clsid.empty() && PrefixFileExists(server)) list.Add(friendly_name);
  }
}

void GetAudioCodecs(TStringList& list) {
  list.Clear();
  AddFriendlyNames(TRootKey::HKEY_CURRENT_USER, kAudioCompressors, list);
}

void GetVideoCodecs(TStringList& list) {
  list.Clear();
  TStringList drivers;
  TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE);
  // A failure here does not end the gathering: drivers stays empty and the second key is still
  // tried, so the list can hold marker (1) followed by marker (2).
  if (reg.OpenKeyReadOnly(kDrivers32))
    reg.GetValueNames(drivers);
  else
    list.Add(kRegKeyMarker1);
  TRegistry devenum(TRootKey::HKEY_CURRENT_USER);
  if (devenum.OpenKeyReadOnly(kVideoCompressors)) {
    for (const auto& item : drivers) {
      if (!StartsText(kVidc, item.text)) continue;
      // Only the first match is replaced, which is the prefix just tested: "VIDC.abcd" gives the
      // sub-key name "abcd". A codec without such a sub-key is left out with no marker.
      const std::string codec = StringReplace(item.text, kVidc, "", rfIgnoreCase);
      TRegistry sub(TRootKey::HKEY_CURRENT_USER);
      if (sub.OpenKeyReadOnly(std::string(kVideoCompressors) + "\\" + codec))
        list.Add(StringValue(sub, "FriendlyName"));
    }
  } else {
    list.Add(kRegKeyMarker2);
    for (const auto& item : drivers)
      if (StartsText(kVidc, item.text)) list.Add(item.text);
  }
}

}  // namespace qel
