// fuzz-link: qel_product_tools
// Windows paths as the registry gives them (install folders, uninstallers,
// the burner log's folder: any text a hive holds), resolved into a small
// prefix the way the products and the report resolve them. A Windows path
// lands inside drive_c or a drive of dosdevices (or nowhere), a path of the
// prefix stays in the prefix, the result has no "." or ".." element and no
// empty one, and each element that exists in the prefix is the entry of
// that name (ignoring case) that is really there.
//
// The input is one registry string: UTF-8 text up to its first NUL, as the
// registry hands strings on.
#include <sys/stat.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_work_dir.h"
#include "platform/prefix.h"
#include "product_tools/product_environment.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const char* what, const std::string& in, const std::string& out) {
  std::fprintf(stderr, "%s\n  in:  \"%s\"\n  out: \"%s\"\n", what, in.c_str(), out.c_str());
  std::abort();
}

bool Below(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

const std::string& Prefix() {
  static const std::string prefix = [] {
    const fs::path p = qel::fuzz::work_dir() / "prefix";
    for (const char* folder : {"drive_c/Program Files/QEL/Studio 5", "drive_c/Program Files (x86)/Qel",
                               "drive_c/windows/system32/drivers", "drive_c/users/user/Documents/gtsetup",
                               "drive_c/ProgramData/QEL/Log", "dosdevices/d:/Data/Logs", "outside/secret"})
      fs::create_directories(p / folder);
    std::error_code ec;
    fs::create_symlink("../drive_c", p / "dosdevices/c:", ec);
    setenv("QEL_PREFIX", p.c_str(), 1);
    return p.string();
  }();
  return prefix;
}

void Check(const std::string& in, const std::string& out) {
  const std::string& prefix = Prefix();
  const std::string drive_c = prefix + "/drive_c";
  if (out.empty()) return;
  const bool windows_form = in.empty() || in[0] != '/';
  if (windows_form) {
    const bool in_drive = Below(out, drive_c) ||
                          (out.compare(0, prefix.size() + 12, prefix + "/dosdevices/") == 0 && out.size() >= prefix.size() + 14 &&
                           out[prefix.size() + 13] == ':');
    if (!in_drive) Fail("a Windows path left the prefix's drives", in, out);
  } else if (Below(in, prefix) && !Below(out, prefix)) {
    Fail("a path of the prefix left it", in, out);
  }
  if (!windows_form && !Below(in, prefix)) return;  // another Linux path stays as it was given
  // Elements: none empty (but a trailing "/"), none "." or "..".
  const std::string body = out.back() == '/' ? out.substr(0, out.size() - 1) : out;
  for (size_t at = 1, next; at <= body.size(); at = next + 1) {
    next = body.find('/', at);
    if (next == std::string::npos) next = body.size();
    const std::string element = body.substr(at, next - at);
    if (element.empty() || element == "." || element == "..") Fail("an empty, \".\" or \"..\" element", in, out);
  }
  // Resolving ends at the first element that is not there; no entry of its
  // folder may be that element in other capitals.
  const std::string base = Below(body, drive_c) ? drive_c : prefix;
  std::string path = base;
  for (size_t at = base.size() + 1, next; at <= body.size(); at = next + 1) {
    next = body.find('/', at);
    if (next == std::string::npos) next = body.size();
    const std::string element = body.substr(at, next - at);
    struct stat st;
    if (::lstat((path + "/" + element).c_str(), &st) != 0) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(path, ec)) {
        const std::string name = entry.path().filename().string();
        bool same = name.size() == element.size();
        for (size_t i = 0; same && i < name.size(); ++i)
          same = std::tolower(static_cast<unsigned char>(name[i])) == std::tolower(static_cast<unsigned char>(element[i]));
        if (same) Fail("an element not matched to the entry that is there", in, out);
      }
      return;
    }
    path += "/" + element;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  if (text.size() > 4096) return 0;
  const std::string& prefix = Prefix();
  Check(text, qel::ResolvePrefixPath(text));
  Check(text, qel::LocalPath(text));
  // The same text as a path below the prefix, as known folders hand them on.
  const std::string inside = prefix + "/" + text;
  Check(inside, qel::ResolvePrefixPath(inside));
  return 0;
}
