#pragma once
// The Windows registry of the prefix (see prefix.h): HKEY_LOCAL_MACHINE lives in
// <prefix>/system.reg, HKEY_CURRENT_USER in <prefix>/user.reg, as Wine lays
// them out; HKEY_CLASSES_ROOT is HKLM\Software\Classes. The hives are text
// files in REGEDIT4, "Windows Registry Editor Version 5.00" or Wine's
// "WINE REGISTRY Version 2" form.
//
// TRegistry offers what the code written against Pascal's TRegistry needs:
// one current key opened by path from RootKey, read and write of typed values,
// enumeration of sub-keys and values in file order. Key paths use "\"; as in
// Pascal, a path that starts with "\" is taken from the root, any other from
// the current key (from the root when no key is open). Without an open key
// the values read and written are the root's. Names compare ignoring case, as
// on Windows. HKEY_USERS and the other roots are empty and cannot be written.
//
// Hives are loaded on first use (or ahead of it, see LoadRegistryHiveEarly)
// and cached per process; a hive that changed on disk since it was loaded is
// reloaded before the next use. Every write is saved at once, atomically
// (temporary file in the same folder, fsync, rename), in the form the hive
// file was read in (Wine's for a new one); when the save fails the write
// raises or answers false and the hive is read again from the untouched file.
// A hive that did not load cleanly (see RegistryLoadProblems) is never
// written: writes to it fail the same way.
//
// A 64-bit prefix (system.reg says "#arch=win64") is seen as a 32-bit process
// sees it: HKLM\Software keys resolve to their Wow6432Node twins where those
// exist (reg_wow64.h holds the rules). Wine's link keys (such as
// System\CurrentControlSet) are followed within their hive
// (RegHive::ResolveLinks).
//
// Thread rules: TRegistry objects are used by one thread each; the shared hive
// cache is locked internally.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/reg_hive_format.h"
#include "rtl/exceptions.h"
#include "rtl/string_list.h"

namespace qel {

enum class TRootKey : uint8_t {
  HKEY_CLASSES_ROOT,
  HKEY_CURRENT_USER,
  HKEY_LOCAL_MACHINE,
  HKEY_USERS,
  HKEY_PERFORMANCE_DATA,
  HKEY_CURRENT_CONFIG,
  HKEY_DYN_DATA,
};

// "HKEY_LOCAL_MACHINE" and so on.
const char* RootKeyName(TRootKey root);

// Pascal's TRegDataType.
enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// One value as stored: its type and raw bytes (strings as UTF-16LE with the
// terminating zero, as RegQueryValueEx returns them).
struct TRegValue {
  std::string name;  // empty for the default value
  uint32_t type = REG_NONE;
  std::vector<uint8_t> data;
};

class TRegistry {
 public:
  explicit TRegistry(TRootKey root = TRootKey::HKEY_CURRENT_USER);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  TRootKey RootKey() const { return root_; }
  void SetRootKey(TRootKey root);
  const char* RootKeyName() const { return qel::RootKeyName(root_); }

  // Opens the key as the current key (closing the previous one). OpenKey may
  // create it (and its parents) when create is set. False when it does not
  // exist or cannot be created.
  bool OpenKey(std::string_view path, bool create);
  bool OpenKeyReadOnly(std::string_view path);
  bool KeyExists(std::string_view path);
  // Creates the key and its parents without opening it; true when it exists
  // afterwards. Raises ERegistryException "Failed to create key <path>" when
  // it cannot be created.
  bool CreateKey(std::string_view path);
  // Deletes the key with all its sub-keys; false when it does not exist or the
  // hive cannot be written.
  bool DeleteKey(std::string_view path);
  // Forgets the current key (writes are already saved).
  void CloseKey();
  bool HasCurrentKey() const { return open_; }
  const std::string& CurrentPath() const { return path_; }

  // ---- the current key's values; name "" is the default value ----
  bool ValueExists(std::string_view name) const;
  bool GetValue(std::string_view name, TRegValue& value) const;
  TRegDataType GetDataType(std::string_view name) const;
  // Raw size in bytes, -1 when the value does not exist.
  int GetDataSize(std::string_view name) const;
  // Strings: REG_SZ/REG_EXPAND_SZ as text (not expanded). Empty when absent;
  // raises ERegistryException "Invalid data type for '<name>'" on another type.
  std::string ReadString(std::string_view name) const;
  // REG_DWORD; raises ERegistryException "Failed to get data for '<name>'"
  // when absent, "Invalid data type for '<name>'" for another type.
  int32_t ReadInteger(std::string_view name) const;
  // Copies up to size bytes of any type but the string and integer types
  // (which raise "Invalid data type"); returns the bytes copied, 0 when absent.
  int ReadBinaryData(std::string_view name, void* buffer, int size) const;
  // REG_MULTI_SZ as its strings up to the first empty one; empty when absent,
  // "Invalid data type" for another type.
  std::vector<std::string> ReadMultiString(std::string_view name) const;

  // Writes raise ERegistryException "Failed to set data for '<name>'" when the
  // key was opened read-only, no longer exists, the hive is not writable or
  // the save fails; nothing is changed then.
  void WriteString(std::string_view name, std::string_view value);
  void WriteExpandString(std::string_view name, std::string_view value);
  void WriteInteger(std::string_view name, int32_t value);
  void WriteBinaryData(std::string_view name, const void* data, int size);
  void WriteValue(const TRegValue& value);
  bool DeleteValue(std::string_view name);

  // Sub-key names and value names in file order (the default value's name is
  // ""); the list is cleared first.
  void GetKeyNames(TStringList& names) const;
  void GetValueNames(TStringList& names) const;
  std::vector<TRegValue> GetValues() const;
  bool HasSubKeys() const;

 private:
  std::vector<std::string> FullPath(std::string_view path) const;
  template <typename Change>
  void ChangeValue(std::string_view name, Change&& change);

  TRootKey root_;
  std::string path_;  // of the current key, normalised, without leading "\"
  bool open_ = false;
  bool read_only_ = false;
};

class ERegistryException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "ERegistryException"; }
};

// Problems met while loading the prefix's hives ("<file>:<line>: <what>"),
// for diagnostics and tests; loads the hives when not loaded yet. Empty when
// every hive loaded cleanly.
std::vector<std::string> RegistryLoadProblems();
// Begins reading the root's hive file on a thread of its own, so that a
// large hive is ready by the time the program first asks for it; the first
// use of the root waits for the load (and reads the file again when it
// changed meanwhile). Nothing happens when the hive is loaded or loading.
void LoadRegistryHiveEarly(TRootKey root);
// Drops the cached hives (after QEL_PREFIX changed, in tests). Nothing is
// pending: writes are saved when they are made.
void ResetRegistryCache();

}  // namespace qel
