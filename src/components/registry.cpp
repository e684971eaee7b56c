#include "components/registry.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/huge_pages.h"
#include "platform/prefix.h"
#include "components/reg_hive.h"
#include "components/reg_wow64.h"
#include "platform/side_by_side.h"
#include "rtl/byte_order.h"
#include "rtl/regular_file.h"
#include "rtl/strings.h"

namespace qel {

namespace {

struct RootMapping {
  bool present;
  RegHiveRoot hive;
  const char* file;
  std::vector<std::string> below;  // where the root sits inside its hive
};

RootMapping MapRoot(TRootKey root) {
  switch (root) {
    case TRootKey::HKEY_LOCAL_MACHINE:
      return {true, RegHiveRoot::kMachine, "system.reg", {}};
    case TRootKey::HKEY_CLASSES_ROOT:
      return {true, RegHiveRoot::kMachine, "system.reg", {"Software", "Classes"}};
    case TRootKey::HKEY_CURRENT_USER:
      return {true, RegHiveRoot::kUser, "user.reg", {}};
    default:
      return {false, RegHiveRoot::kMachine, "", {}};
  }
}

// What identifies one version of a file on disk.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

FileStamp StampOf(const struct stat& st) {
  FileStamp s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  return s;
}

FileStamp StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return StampOf(st);
}

// One hive file of the cache.
struct HiveSlot {
  std::string file;
  RegHiveRoot root = RegHiveRoot::kMachine;
  std::unique_ptr<RegHive> hive;
  FileStamp stamp;
  bool wow64 = false;  // a 64-bit prefix's machine hive, seen through the 32-bit view
};

std::string ErrnoText(int err) { return std::strerror(err); }

// Has the pages of [data, data + size) made now, in about that many parts
// side by side: the system clears each page when it is first used, which on
// some virtual machines costs more than filling it. A hint only: where the
// system cannot, the pages are made as they are first written.
void MakePages(void* data, size_t size, unsigned parts) {
#ifdef MADV_POPULATE_WRITE
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(uintptr_t{4095});
  const uintptr_t end = reinterpret_cast<uintptr_t>(data) + size;
  // Parts end on huge-page boundaries, so that no huge page is made twice.
  const uintptr_t part = std::max(kHuge, ((end - begin) / parts + kHuge - 1) & ~(kHuge - 1));
  RunSideBySide(static_cast<unsigned>((end - begin + part - 1) / part), [&](unsigned k) {
    // Whole pages only: the first and last may hold other data, which the
    // kernel leaves as it is.
    const uintptr_t from = k == 0 ? reinterpret_cast<uintptr_t>(data) : begin + k * part;
    const uintptr_t b = (from + 4095) & ~uintptr_t{4095}, e = std::min(end, begin + (k + 1) * part) & ~uintptr_t{4095};
    if (e > b) ::madvise(reinterpret_cast<void*>(b), e - b, MADV_POPULATE_WRITE);
  });
#else
  (void)data, (void)size, (void)parts;
#endif
}

// Reads [from, to) of the file into out at the same offsets; false on an
// error or when the file ends before to.
bool ReadRange(int fd, char* out, size_t from, size_t to) {
  while (from < to) {
    const ssize_t n = ::pread(fd, out + from, to - from, static_cast<off_t>(from));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    from += static_cast<size_t>(n);
  }
  return true;
}

void Load(HiveSlot& slot) {
  slot.stamp = {};
  slot.wow64 = false;
  // A large hive is read and checked on every processor the process may run on.
  const unsigned processors = UsableProcessors();
  // A FIFO put where a hive belongs would hold the open (and the program) for ever.
  const int fd = OpenRegularFile(slot.file);
  if (fd < 0) {
    const int err = errno;
    slot.hive = std::make_unique<RegHive>(slot.root);
    if (err != ENOENT)
      slot.hive->AddProblem(slot.file + ": cannot be read: " +
                            (err == kNotRegularFileError ? std::string("not a regular file") : ErrnoText(err)));
    return;
  }
  struct stat st {};
  std::string bytes;
  std::string failure;
  if (::fstat(fd, &st) != 0) {
    failure = ErrnoText(errno);
  } else if (!S_ISREG(st.st_mode)) {
    failure = "not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > kRegMaxHiveFileSize) {
    failure = "too large to be a registry hive";
  } else {
    slot.stamp = StampOf(st);
    // Straight into the string the hive keeps: no second copy of a large file.
    // Its pages are asked for as huge pages where the system has them: a
    // large hive's text then costs a few page faults instead of thousands.
    // Copying a large file out of the page cache at one processor's speed
    // takes longer than checking it on several: its pages are made and its
    // parts are read side by side. Where one part falls short, the file is
    // read again from the start.
    const size_t size = static_cast<size_t>(st.st_size);
    const auto parts = static_cast<unsigned>(std::clamp<size_t>(size / (size_t{4} << 20), 1, processors));
    bytes.reserve(size + 1);
    AdviseHugePages(bytes.data(), bytes.capacity());
    if (parts > 1) MakePages(bytes.data(), bytes.capacity(), parts);
    bytes.resize(size + 1);
    size_t got = 0;
    if (parts > 1) {
      std::atomic<bool> whole{true};
      RunSideBySide(parts, [&](unsigned k) {
        if (!ReadRange(fd, bytes.data(), size / parts * k, k + 1 < parts ? size / parts * (k + 1) : size))
          whole = false;
      });
      if (whole) got = size;
    }
    for (;;) {
      if (got == bytes.size()) bytes.resize(std::min(bytes.size() * 2, kRegMaxHiveFileSize + 1));
      const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure = ErrnoText(errno);
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
      if (got > kRegMaxHiveFileSize) {
        failure = "too large to be a registry hive";
        break;
      }
    }
    bytes.resize(got);
  }
  ::close(fd);
  if (!failure.empty()) {
    slot.hive = std::make_unique<RegHive>(slot.root);
    slot.hive->AddProblem(slot.file + ": cannot be read: " + failure);
    return;
  }
  // The tool and the products it looks for are 32-bit programs; HKCU\Software
  // has no separate 32-bit view.
  slot.wow64 = slot.root == RegHiveRoot::kMachine && HiveTextIsWin64(bytes);
  slot.hive = RegHive::Parse(std::move(bytes), slot.root, slot.file, processors);
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces the file by the bytes so that a reader sees the old or the new
// file, never a part of one: a temporary file next to it, flushed to disk,
// renamed over it.
bool SaveAtomically(const std::string& file, const std::string& bytes) {
  // A hive that is a symbolic link is replaced where the link points.
  std::string target = file;
  char resolved[PATH_MAX];
  struct stat link {};
  if (::lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::realpath(file.c_str(), resolved))
    target = resolved;
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  std::string temp = target + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes);
  struct stat old {};
  if (ok && ::stat(target.c_str(), &old) == 0) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

class RegistryHives {
 public:
  static RegistryHives& Instance() {
    static RegistryHives hives;
    return hives;
  }

  std::mutex mutex;

  // The slot of the root's hive, loaded or reloaded as needed; null for the
  // roots without one. Called with the mutex held.
  HiveSlot* Slot(TRootKey root) {
    const RootMapping map = MapRoot(root);
    if (!map.present) return nullptr;
    const std::string file = PrefixPath() + "/" + map.file;
    HiveSlot& slot = slots_[file];
    if (!slot.hive) {
      const auto early = early_.find(file);
      if (early != early_.end()) {
        // Read from the file's state when the load began: reloaded below
        // when the file changed since.
        slot = early->second.get();
        early_.erase(early);
      } else {
        slot.file = file;
        slot.root = map.hive;
        Load(slot);
        return &slot;
      }
    }
    if (!(StampOf(file) == slot.stamp)) Load(slot);
    return &slot;
  }

  // Begins loading the root's hive on a thread of its own, unless it is
  // loaded or loading. Called with the mutex held.
  void LoadEarly(TRootKey root) {
    const RootMapping map = MapRoot(root);
    if (!map.present) return;
    const std::string file = PrefixPath() + "/" + map.file;
    if (slots_.count(file) || early_.count(file)) return;
    try {
      early_.emplace(file, std::async(std::launch::async, [file, hive = map.hive] {
                       HiveSlot slot;
                       slot.file = file;
                       slot.root = hive;
                       Load(slot);
                       return slot;
                     }));
    } catch (const std::system_error&) {
      // No thread to be had: the hive is loaded on first use.
    }
  }

  // Writes the slot's hive; on failure the hive is read again from the file,
  // which the failed save left as it was.
  bool Save(HiveSlot& slot) {
    std::string bytes;
    bool ok = slot.hive->Serialize(bytes).ok() && EnsurePrefixExists() && SaveAtomically(slot.file, bytes);
    if (ok) {
      slot.stamp = StampOf(slot.file);
    } else {
      Load(slot);
    }
    return ok;
  }

  void Reset() {
    slots_.clear();
    early_.clear();  // waits for loads still running
  }

 private:
  std::map<std::string, HiveSlot> slots_;
  // Loads begun ahead of their first use; the thread of each touches only
  // the slot it returns.
  std::map<std::string, std::future<HiveSlot>> early_;
};

std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> out;
  for (std::string& part : SplitString(path, '\\'))
    if (!part.empty()) out.push_back(std::move(part));
  return out;
}

std::string JoinKeyPath(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

// Names that cannot be stored faithfully in every hive form are refused.
bool ValidName(std::string_view name) { return name.find('\0') == std::string_view::npos && IsValidUtf8(name); }

const RegHiveKey& EmptyKey() {
  static const RegHive empty(RegHiveRoot::kMachine);
  return empty.root();
}

// Where the key at the path below the root lies in the slot's hive, link
// keys followed; reads and writes of that key both go there. Nothing when
// the path leads nowhere (see RegHive::ResolveLinks).
std::optional<std::vector<std::string>> InHive(const HiveSlot& slot, TRootKey root,
                                               const std::vector<std::string>& path) {
  std::vector<std::string> full = MapRoot(root).below;
  full.insert(full.end(), path.begin(), path.end());
  if (!slot.hive->ResolveLinks(full)) return std::nullopt;
  if (slot.wow64) {
    // The 32-bit twin may itself be reached through a link.
    full = Wow64KeyPath(*slot.hive, full);
    if (!slot.hive->ResolveLinks(full)) return std::nullopt;
  }
  return full;
}

// The key at the full path below the root, for reading; null when absent.
const RegHiveKey* FindForRead(TRootKey root, const std::vector<std::string>& path) {
  RegistryHives& hives = RegistryHives::Instance();
  HiveSlot* slot = hives.Slot(root);
  if (!slot) return path.empty() ? &EmptyKey() : nullptr;
  const auto at = InHive(*slot, root, path);
  const RegHiveKey* key = at ? slot->hive->FindKey(*at) : nullptr;
  if (!key && path.empty()) return &EmptyKey();  // the classes root before anything is in it
  return key;
}

// The sub-key names of the key at the path below the root, in file order.
std::vector<std::string> SubkeyNames(TRootKey root, const std::vector<std::string>& path) {
  std::vector<std::string> names;
  HiveSlot* slot = RegistryHives::Instance().Slot(root);
  if (slot && slot->wow64) {
    std::vector<std::string> full = MapRoot(root).below;
    full.insert(full.end(), path.begin(), path.end());
    if (!slot->hive->ResolveLinks(full)) return names;
    return Wow64SubkeyNames(*slot->hive, full);
  }
  if (const RegHiveKey* key = FindForRead(root, path))
    for (const RegHiveKey& sub : key->subkeys()) names.emplace_back(sub.name());
  return names;
}

TRegDataType DataTypeOf(uint32_t type) {
  switch (type) {
    case REG_SZ:
      return TRegDataType::rdString;
    case REG_EXPAND_SZ:
      return TRegDataType::rdExpandString;
    case REG_DWORD:
      return TRegDataType::rdInteger;
    case REG_BINARY:
      return TRegDataType::rdBinary;
    default:
      return TRegDataType::rdUnknown;
  }
}

[[noreturn]] void RaiseInvalidType(std::string_view name) {
  throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
}

}  // namespace

const char* RootKeyName(TRootKey root) {
  switch (root) {
    case TRootKey::HKEY_CLASSES_ROOT:
      return "HKEY_CLASSES_ROOT";
    case TRootKey::HKEY_CURRENT_USER:
      return "HKEY_CURRENT_USER";
    case TRootKey::HKEY_LOCAL_MACHINE:
      return "HKEY_LOCAL_MACHINE";
    case TRootKey::HKEY_USERS:
      return "HKEY_USERS";
    case TRootKey::HKEY_PERFORMANCE_DATA:
      return "HKEY_PERFORMANCE_DATA";
    case TRootKey::HKEY_CURRENT_CONFIG:
      return "HKEY_CURRENT_CONFIG";
    case TRootKey::HKEY_DYN_DATA:
      return "HKEY_DYN_DATA";
  }
  return "";
}

TRegistry::TRegistry(TRootKey root) : root_(root) {}

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(TRootKey root) {
  CloseKey();
  root_ = root;
}

std::vector<std::string> TRegistry::FullPath(std::string_view path) const {
  const bool from_root = !path.empty() && path[0] == '\\';
  std::vector<std::string> full;
  if (!from_root && open_) full = SplitKeyPath(path_);
  for (std::string& part : SplitKeyPath(path)) full.push_back(std::move(part));
  return full;
}

bool TRegistry::OpenKey(std::string_view path, bool create) {
  std::vector<std::string> full = FullPath(path);
  {
    std::lock_guard<std::mutex> lock(RegistryHives::Instance().mutex);
    if (!FindForRead(root_, full)) {
      if (!create) return false;
      HiveSlot* slot = RegistryHives::Instance().Slot(root_);
      if (!slot || slot->hive->damaged()) return false;
      for (const std::string& name : full)
        if (!ValidName(name)) return false;
      const auto at = InHive(*slot, root_, full);
      if (!at || !slot->hive->CreateKey(*at)) return false;
      if (!RegistryHives::Instance().Save(*slot)) return false;
    }
  }
  path_ = JoinKeyPath(full);
  open_ = true;
  read_only_ = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(std::string_view path) {
  std::vector<std::string> full = FullPath(path);
  {
    std::lock_guard<std::mutex> lock(RegistryHives::Instance().mutex);
    if (!FindForRead(root_, full)) return false;
  }
  path_ = JoinKeyPath(full);
  open_ = true;
  read_only_ = true;
  return true;
}

bool TRegistry::KeyExists(std::string_view path) {
  const std::vector<std::string> full = FullPath(path);
  std::lock_guard<std::mutex> lock(RegistryHives::Instance().mutex);
  return FindForRead(root_, full) != nullptr;
}

bool TRegistry::CreateKey(std::string_view path) {
  const std::vector<std::string> full = FullPath(path);
  std::lock_guard<std::mutex> lock(RegistryHives::Instance().mutex);
  if (FindForRead(root_, full)) return true;
  HiveSlot* slot = RegistryHives::Instance().Slot(root_);
  bool ok = slot && !slot->hive->damaged();
  for (const std::string& name : full) ok = ok && ValidName(name);
  if (ok) {
    const auto at = InHive(*slot, root_, full);
    ok = at && slot->hive->CreateKey(*at) != nullptr && RegistryHives::Instance().Save(*slot);
  }
  if (!ok) throw ERegistryException("Failed to create key " + std::string(path));
  return true;
}

bool TRegistry::DeleteKey(std::string_view path) {
  const bool from_root = !path.empty() && path[0] == '\\';
  if (!from_root && open_ && read_only_) return false;
  const std::vector<std::string> full = FullPath(path);
  if (full.empty()) return false;
  std::lock_guard<std::mutex> lock(RegistryHives::Instance().mutex);
  HiveSlot* slot = RegistryHives::Instance().Slot(root_);
  if (!slot || slot->hive->damaged()) return false;
  const auto at = InHive(*slot, root_, full);
  if (!at || !slot->hive->DeleteKey(*at)) return false;
  return RegistryHives::Instance().Save(*slot);
}

void TRegistry::CloseKey() {
  open_ = false;
  read_only_ = false;
  path_.clear();
}

// ---- reading ----------------------------------------------------------------------------

bool TRegistry::GetValue(std::string_view name, TRegValue& value) const {
  const std::vector<std::string> full = SplitKeyPath(path_);
  std::lock_guard<std::mutex> lock(RegistryHives::Instance().mutex);
  const RegHiveKey* key = FindForRead(root_, full);
  const RegHiveValue* v = key ? key->FindValue(name) : nullptr;
  if (!v) return false;
  value.name = v->name;
  value.type = v->type;
  value.data = v->data;
  return true;
}

bool TRegistry::ValueExists(std::string_view name) const {
  TRegValue v;
  return GetValue(name, v);
}

TRegDataType TRegistry::GetDataType(std::string_view name) const {
  TRegValue v;
  return GetValue(name, v) ? DataTypeOf(v.type) : TRegDataType::rdUnknown;
}

int TRegistry::GetDataSize(std::string_view name) const {
  TRegValue v;
  return GetValue(name, v) ? static_cast<int>(v.data.size()) : -1;
}

std::string TRegistry::ReadString(std::string_view name) const {
  TRegValue v;
  if (!GetValue(name, v)) return {};
  if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) RaiseInvalidType(name);
  return RegDataToString(v.data);
}

int32_t TRegistry::ReadInteger(std::string_view name) const {
  TRegValue v;
  if (!GetValue(name, v)) throw ERegistryException("Failed to get data for '" + std::string(name) + "'");
  if (v.type != REG_DWORD) RaiseInvalidType(name);
  if (v.data.size() != 4) throw ERegistryException("Failed to get data for '" + std::string(name) + "'");
  return static_cast<int32_t>(LoadLE32(v.data.data()));
}

int TRegistry::ReadBinaryData(std::string_view name, void* buffer, int size) const {
  TRegValue v;
  if (!GetValue(name, v)) return 0;
  const TRegDataType t = DataTypeOf(v.type);
  if (t != TRegDataType::rdBinary && t != TRegDataType::rdUnknown) RaiseInvalidType(name);
  const size_t n = std::min(v.data.size(), static_cast<size_t>(std::max(size, 0)));
  if (n) std::memcpy(buffer, v.data.data(), n);
  return static_cast<int>(n);
}

std::vector<std::string> TRegistry::ReadMultiString(std::string_view name) const {
  TRegValue v;
  if (!GetValue(name, v)) return {};
  if (v.type != REG_MULTI_SZ) RaiseInvalidType(name);
  return RegDataToMultiString(v.data);
}

void TRegistry::GetKeyNames(TStringList& names) const {
  names.Clear();
  const std::vector<std::string> full = SplitKeyPath(path_);
  std::lock_guard<std::mutex> lock(RegistryHives::Instance().mutex);
  for (const std::string& name : SubkeyNames(root_, full)) names.Add(name);
}

void TRegistry::GetValueNames(TStringList& names) const {
  names.Clear();
  for (const TRegValue& v : GetValues()) names.Add(v.name);
}

std::vector<TRegValue> TRegistry::GetValues() const {
  std::vector<TRegValue> out;
  const std::vector<std::string> full = SplitKeyPath(path_);
  std::lock_guard<std::mutex> lock(RegistryHives::Instance().mutex);
  if (const RegHiveKey* key = FindForRead(root_, full))
    for (const RegHiveValue& v : key->values()) out.push_back({v.name, v.type, v.data});
  return out;
}

bool TRegistry::HasSubKeys() const {
  const std::vector<std::string> full = SplitKeyPath(path_);
  std::lock_guard<std::mutex> lock(RegistryHives::Instance().mutex);
  return !SubkeyNames(root_, full).empty();
}

// ---- writing ------------------------------------------------------------------------------

template <typename Change>
void TRegistry::ChangeValue(std::string_view name, Change&& change) {
  const std::vector<std::string> full = SplitKeyPath(path_);
  std::lock_guard<std::mutex> lock(RegistryHives::Instance().mutex);
  HiveSlot* slot = RegistryHives::Instance().Slot(root_);
  bool ok = !read_only_ && slot && !slot->hive->damaged() && ValidName(name);
  if (ok) {
    const auto in_hive = InHive(*slot, root_, full);
    RegHiveKey* key = in_hive ? slot->hive->FindKey(*in_hive) : nullptr;
    // The classes root exists before anything is written into it.
    if (!key && in_hive && full.empty()) key = slot->hive->CreateKey(*in_hive);
    ok = key != nullptr;
    // Nothing is saved when the change changed nothing.
    if (ok && change(*key)) ok = RegistryHives::Instance().Save(*slot);
  }
  if (!ok) throw ERegistryException("Failed to set data for '" + std::string(name) + "'");
}

void TRegistry::WriteValue(const TRegValue& value) {
  ChangeValue(value.name, [&](RegHiveKey& key) {
    key.SetValue(value.name, value.type, value.data);
    return true;
  });
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  WriteValue({std::string(name), REG_SZ, RegStringData(value)});
}

void TRegistry::WriteExpandString(std::string_view name, std::string_view value) {
  WriteValue({std::string(name), REG_EXPAND_SZ, RegStringData(value)});
}

void TRegistry::WriteInteger(std::string_view name, int32_t value) {
  std::vector<uint8_t> data(4);
  StoreLE32(data.data(), static_cast<uint32_t>(value));
  WriteValue({std::string(name), REG_DWORD, std::move(data)});
}

void TRegistry::WriteBinaryData(std::string_view name, const void* data, int size) {
  if (size < 0 || (size > 0 && !data)) throw ERegistryException("Failed to set data for '" + std::string(name) + "'");
  const auto* bytes = static_cast<const uint8_t*>(data);
  WriteValue({std::string(name), REG_BINARY, std::vector<uint8_t>(bytes, bytes + size)});
}

bool TRegistry::DeleteValue(std::string_view name) {
  try {
    bool existed = false;
    ChangeValue(name, [&](RegHiveKey& key) { return existed = key.DeleteValue(name); });
    return existed;
  } catch (const ERegistryException&) {
    return false;
  }
}

std::vector<std::string> RegistryLoadProblems() {
  std::vector<std::string> problems;
  std::lock_guard<std::mutex> lock(RegistryHives::Instance().mutex);
  for (TRootKey root : {TRootKey::HKEY_LOCAL_MACHINE, TRootKey::HKEY_CURRENT_USER}) {
    const HiveSlot* slot = RegistryHives::Instance().Slot(root);
    problems.insert(problems.end(), slot->hive->problems().begin(), slot->hive->problems().end());
  }
  return problems;
}

void LoadRegistryHiveEarly(TRootKey root) {
  std::lock_guard<std::mutex> lock(RegistryHives::Instance().mutex);
  RegistryHives::Instance().LoadEarly(root);
}

void ResetRegistryCache() {
  std::lock_guard<std::mutex> lock(RegistryHives::Instance().mutex);
  RegistryHives::Instance().Reset();
}

}  // namespace qel
