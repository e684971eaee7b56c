/*
 * Gives a test its own Windows prefix by pointing QEL_PREFIX at a temporary folder and restoring
 * the earlier value at the end. The registry cache and the product table are shared by the whole
 * process, so they are reset whenever the prefix changes. The helpers turn Windows paths into
 * paths under drive_c and write registry values through TRegistry.
 */
#include "product_prefix.h"

#include <cstdlib>
#include <filesystem>

#include "components/pe_image_builder.h"
#include "product_tools/product_catalogue.h"

namespace qel::test {

ProductPrefix::ProductPrefix() : root_(dir_.path().string()) {
  // Copied before setenv below, which may invalidate the pointer. An unset variable leaves the
  // optional empty, so the destructor can tell it from one set to an empty text.
  if (const char* p = std::getenv("QEL_PREFIX")) previous_prefix_ = p;
  std::filesystem::create_directories(dir_.path() / "drive_c");
  setenv("QEL_PREFIX", root_.c_str(), 1);
  ResetRegistryCache();
  ProductTable().Reset();
}

ProductPrefix::~ProductPrefix() {
  // Reset on both sides of the change, so nothing cached under one prefix is used under the other.
  // dir_ is destroyed only after this body, so the folder still exists here.
  ResetRegistryCache();
  if (previous_prefix_)
    setenv("QEL_PREFIX", previous_prefix_->c_str(), 1);
  else
    unsetenv("QEL_PREFIX");
  ResetRegistryCache();
  ProductTable().Reset();
}

void ProductPrefix::MakeWin64() const {
  dir_.write("system.reg", "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n");
  // The hive may have been read already, and the new architecture line is seen only on a fresh
  // load.
  ResetRegistryCache();
}

std::string ProductPrefix::DrivePath(const std::string& windows_path) const {
  if (windows_path.rfind(root_ + "/", 0) == 0) return windows_path;  // already a path here
  std::string rel = windows_path;
  // "C:\a\b" loses its drive, turns into "/a/b" and ends as drive_c/a/b under the root. The letter
  // isn't looked at, so every drive maps to drive_c.
  if (rel.size() >= 2 && rel[1] == ':') rel = rel.substr(2);
  for (char& c : rel)
    if (c == '\\') c = '/';
  while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
  return root_ + "/drive_c/" + rel;
}

std::string ProductPrefix::File(const std::string& windows_path, const std::string& bytes) const {
  std::string path = DrivePath(windows_path);
  // dir_ takes paths relative to its folder, so the root and the slash after it are cut off.
  std::string relative = path.substr(root_.size() + 1);
  return dir_.write(relative, bytes);
}

std::string ProductPrefix::Exe(const std::string& windows_path, const std::string& version) const {
  PeVersionSpec spec;
  spec.with_resources = !version.empty();
  spec.strings = {{"040904b0", {{"CompanyName", "QEL-Software"}, {"FileVersion", version}}}};
  // The fixed info carries the same numbers, as a resource compiler writes them.
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t dot = version.find('.', start);
    spec.file_version[i] = static_cast<uint16_t>(std::atoi(version.substr(start, dot - start).c_str()));
    if (dot == std::string::npos) {
      // "4.2" ends at the second part, and the other two are set to 0. A fifth part would not be
      // read.
      for (int j = i + 1; j < 4; ++j) spec.file_version[j] = 0;
      break;
    }
    start = dot + 1;
  }
  return File(windows_path, PeImageBuilder::Build(spec));
}

void ProductPrefix::SetString(TRootKey root, const std::string& key, const std::string& name,
                              const std::string& value) const {
  TRegistry reg(root);
  // Opens the key and creates it if needed; throwing stops the test at its set-up instead of at a
  // puzzling later check.
  if (!reg.OpenKey(key, true)) throw std::runtime_error("cannot create key " + key);
  reg.WriteString(name, value);
  reg.CloseKey();
}

void ProductPrefix::AddKey(TRootKey root, const std::string& key) const {
  TRegistry reg(root);
  if (!reg.CreateKey(key)) throw std::runtime_error("cannot create key " + key);
}

void ProductPrefix::UninstallEntry(const std::string& guid, const std::string& display_version,
                                   const std::string& uninstall_string, const std::string& install_location) const {
  const std::string key = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + guid + "_is1";
  // The first call creates the key, and the next two add their values to it.
  SetString(TRootKey::HKEY_LOCAL_MACHINE, key, "DisplayVersion", display_version);
  SetString(TRootKey::HKEY_LOCAL_MACHINE, key, "UninstallString", uninstall_string);
  SetString(TRootKey::HKEY_LOCAL_MACHINE, key, "InstallLocation", install_location);
}

}  // namespace qel::test
