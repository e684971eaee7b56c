#pragma once
// The registry hive files' forms: the three text dialects and their header
// lines, the value types, the Windows roots a hive file may hold, and the
// limits the reader keeps to. Shared by the key tree, the reader and the
// writer (and the registry above them).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qel {

enum class RegHiveFormat : uint8_t { kWine, kRegedit4, kRegedit5 };
enum class RegHiveEncoding : uint8_t { kUtf8, kAnsi, kUtf16Le, kUtf16Be };

// Which Windows root a hive file holds; it decides which root names regedit
// key lines may carry ("HKEY_LOCAL_MACHINE" and "HKEY_CLASSES_ROOT" for the
// machine, "HKEY_CURRENT_USER" for the user) and the header of a new file.
enum class RegHiveRoot : uint8_t { kMachine, kUser };

// Windows value types (REG_*), kept numerically.
enum : uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_DWORD_BIG_ENDIAN = 5,
  REG_LINK = 6,
  REG_MULTI_SZ = 7,
  REG_QWORD = 11,
};

// Hives deeper than this are refused line by line (Windows allows 512 levels).
inline constexpr size_t kRegMaxKeyDepth = 512;
// Larger hive files are not read at all.
inline constexpr size_t kRegMaxHiveFileSize = size_t{256} << 20;
// More link keys than this on the way to one key is taken for a loop.
inline constexpr int kRegMaxLinksPerPath = 16;

// The first lines of the three forms.
inline constexpr std::string_view kRegWineHeader = "WINE REGISTRY Version 2";
inline constexpr std::string_view kRegedit4Header = "REGEDIT4";
inline constexpr std::string_view kRegedit5Header = "Windows Registry Editor Version 5.00";
// Wine's header line that says where the hive's keys sit in the kernel's
// namespace, and what a new file of ours says there.
inline constexpr std::string_view kRegWineRelativeTo = ";; All keys relative to ";
inline constexpr std::string_view kRegWineMachineBase = "\\\\Machine";
inline constexpr std::string_view kRegWineUserBase = "\\\\User\\\\S-1-5-21-0-0-0-1000";

// The root names regedit key lines begin with.
inline constexpr std::string_view RegRootName(RegHiveRoot root) {
  return root == RegHiveRoot::kMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}
inline constexpr std::string_view kRegAllRootNames[] = {"HKEY_CLASSES_ROOT",
                                                        "HKEY_CURRENT_USER",
                                                        "HKEY_LOCAL_MACHINE",
                                                        "HKEY_USERS",
                                                        "HKEY_PERFORMANCE_DATA",
                                                        "HKEY_CURRENT_CONFIG",
                                                        "HKEY_DYN_DATA",
                                                        "HKCR",
                                                        "HKCU",
                                                        "HKLM",
                                                        "HKU",
                                                        "HKCC"};

// FILETIME (100 ns since 1601) of the Unix epoch; Wine's key lines carry
// seconds since the epoch, its "#time=" lines FILETIMEs.
inline constexpr uint64_t kEpochFiletime = 116444736000000000ULL;

}  // namespace qel
