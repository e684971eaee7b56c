/*
 * Gathers drive facts from the platform layer and shapes them for the report. For optical drives,
 * data runs from the enumerated drive through a composed hardware id to a pattern match that
 * splits it again into bus and model, so the id's layout and the pattern must change together. The
 * PCRE2 objects are held by owning pointers, and the two compiled patterns live in function
 * statics for the rest of the run.
 */
#include "support_tool/report_drives.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace qel {

namespace {

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;
using MatchData = std::unique_ptr<pcre2_match_data, MatchDeleter>;

Code Compile(const char* pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  Code code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &error, &offset, nullptr));
  // The patterns are fixed texts of this file: failing to compile them is a
  // fault of the program, not of the machine.
  QEL_ASSERT(code != nullptr, "pattern does not compile", "report_drives");
  return code;
}

const pcre2_code* HardwareIdPattern() {
  static const Code code = Compile("^(\\w+)\\\\CdRom(.+)$");
  return code.get();
}

const pcre2_code* UnderscoresPattern() {
  static const Code code = Compile("[_]+");
  return code.get();
}

PCRE2_SPTR Subject(std::string_view s) { return reinterpret_cast<PCRE2_SPTR>(s.data()); }

// Every match of pattern in text replaced by replacement.
std::string ReplaceAll(const pcre2_code* pattern, std::string_view text, const char* replacement) {
  // The 16 spare bytes leave room for the terminating zero PCRE2 writes. Blanks for runs of "_"
  // never lengthen the text, so the first attempt is enough for them; the second serves a longer
  // replacement.
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE length = out.size();
    const int rc = pcre2_substitute(pattern, Subject(text), text.size(), 0,
                                    PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr, nullptr,
                                    reinterpret_cast<PCRE2_SPTR>(replacement), PCRE2_ZERO_TERMINATED,
                                    reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc >= 0) {
      // On success length no longer counts the terminating zero, so this cuts the buffer to the
      // text itself.
      out.resize(length);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) break;
    out.resize(length);  // the length it needs, then once more
  }
  // Any other error gives the text back unchanged, so the caller still has something to print.
  return std::string(text);
}

// The hardware id's field: blanks as "_", padded to width when given.
std::string IdField(std::string_view s, size_t width) {
  std::string out = StringReplace(Trim(s), " ", "_", rfReplaceAll);
  // The test also keeps the unsigned subtraction from wrapping. A field longer than width is kept
  // whole, not cut.
  if (out.size() < width) out.append(width - out.size(), '_');
  return out;
}

}  // namespace

std::vector<std::string> GetFixedDriveLetters() {
  std::vector<std::string> drives;
  for (const TMountedDisk& disk : LocalDiskMounts()) drives.push_back(disk.mount_point);
  return drives;
}

bool GetDriveFreeSpace(const std::string& drive, uint64_t& free_bytes) {
  TDiskSpace space;
  if (!DiskSpace(drive, space)) return false;
  free_bytes = space.free_to_caller;
  return true;
}

std::string CdromHardwareIdOf(const TOpticalDrive& drive) {
  // Bus "IDE", vendor "AB", model "DVD RW" and revision "1.0" give
  // "IDE\CdRomAB______DVD_RW__________1.0". With all three fields blank, only "IDE\CdRom" is left
  // after the trimming, which the pattern refuses, so such a drive gets no line.
  std::string id =
      drive.bus + "\\CdRom" + IdField(drive.vendor, 8) + IdField(drive.model, 16) + IdField(drive.revision, 0);
  while (!id.empty() && id.back() == '_') id.pop_back();
  return id;
}

bool CdromDriveLineOf(std::string_view drive, std::string_view hardware_id, std::string& line) {
  const pcre2_code* pattern = HardwareIdPattern();
  MatchData match(pcre2_match_data_create_from_pattern(pattern, nullptr));
  if (!match) return false;
  // The return value is the highest matched group plus one, so 3 means both groups are set; no
  // match and errors are negative.
  if (pcre2_match(pattern, Subject(hardware_id), hardware_id.size(), 0, 0, match.get(), nullptr) < 3) return false;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
  // Group n spans ovector[2n] to ovector[2n+1]. Both views point into hardware_id, which must
  // outlive them; Format copies their text into line.
  const std::string_view bus = hardware_id.substr(ovector[2], ovector[3] - ovector[2]);
  const std::string_view model = hardware_id.substr(ovector[4], ovector[5] - ovector[4]);
  if (bus.empty() || model.empty()) return false;
  line = Format("[%s] %s (%s)", drive, ReplaceAll(UnderscoresPattern(), model, " "), bus);
  return true;
}

void GetCdromDriveList(TStringList& list, const std::string& sys_root) {
  std::vector<TOpticalDrive> drives;
  // A failed enumeration is kept apart from a machine without optical drives, which adds nothing.
  if (!ListOpticalDrives(drives, sys_root)) {
    list.Add("Drive enumeration failed");
    return;
  }
  for (const TOpticalDrive& drive : drives) {
    std::string line;
    if (CdromDriveLineOf(drive.device, CdromHardwareIdOf(drive), line)) list.Add(line);
  }
}

}  // namespace qel
