#pragma once
// Files whose names come from outside (the log folders of a prefix someone
// prepared, a file the user picked), opened for reading.
//
// Such a name may lead anywhere: a link "zz.log -> /etc/shadow",
// "-> ~/.ssh/id_rsa" or "-> /proc/self/environ" in a log folder, a FIFO that
// blocks the reader forever, a device, a hard link that gives a private file
// a second name. OpenOutsideFile takes regular files only and never blocks
// (rtl/regular_file.h); it resolves the name's links and refuses whatever
// then lies under /proc, /sys or /dev. With folders given (TFileRoots), the
// resolved file must lie inside one of them as well, never in a hidden
// folder of the home folder when the roots say so, and, when they say so,
// have no other name: that is how a link is followed only where it stays
// within the prefix's drive_c or the user folders Wine links into the home
// folder (Documents and the like), and a hard link cannot smuggle a file
// out.
//
// The resolved name is then opened without following a link, and the open
// descriptor (not the name) is checked: where the kernel says the file lies
// must still be the resolved name, and its file system must be none of the
// kernel's own. A folder on the way swapped for a link after the name was
// resolved is thereby refused, not followed.
//
// Thread rules: free functions and a value type without shared state; any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace qel {

// Why a file was not opened.
enum class TFileRefusal : uint8_t {
  kNone,
  kUnreadable,   // missing, not permitted or not readable
  kNotRegular,   // a folder, FIFO, socket or device
  kSystemFile,   // under /proc, /sys or /dev, or on one of the kernel's file systems
  kLinkOutside,  // a link (of the file or of a folder on its way) leads out of the allowed folders
  kMoved,        // the file or a folder on its way was replaced while it was opened
  kHiddenFolder, // in a hidden folder of the home folder (".ssh", ".mozilla", ...)
  kHardLinked,   // the file has another name too (a hard link), which may be a private file
};

// A short English text of the refusal ("not a regular file", ...), for
// debug output and the report summary.
const char* FileRefusalText(TFileRefusal refusal);

// Folders a file may lie in once its links are resolved, and what else a
// file from there must be. Folders that do not exist are left out, and so is
// "/", which would allow everything.
class TFileRoots {
 public:
  TFileRoots() = default;
  explicit TFileRoots(const std::vector<std::string>& folders);

  // Below folder (the user's home), nothing in a hidden folder (a name that
  // starts with ".") is taken: no name below folder, or below the root that
  // holds the file where that root lies deeper, may start with a dot. So a
  // prefix in ~/.wine still gives its drive_c, while ~/.ssh stays out even
  // when a root is the home folder itself. An empty or missing folder sets
  // nothing.
  void KeepOutHiddenFoldersOf(const std::string& folder);
  // Files with more than one name (hard links) are refused.
  void RefuseHardLinks() { refuse_hard_links_ = true; }
  bool RefusesHardLinks() const { return refuse_hard_links_; }

  // kNone when the resolved path is one of the folders or lies below one and
  // in no hidden folder kept out; kHiddenFolder when only that keeps it out;
  // else kLinkOutside.
  TFileRefusal Admit(const std::string& resolved_path) const;
  bool Contains(const std::string& resolved_path) const { return Admit(resolved_path) == TFileRefusal::kNone; }
  const std::vector<std::string>& Folders() const { return folders_; }

 private:
  std::vector<std::string> folders_;  // resolved, without a trailing "/"
  std::string hidden_guard_;          // resolved; empty: none
  bool refuse_hard_links_ = false;
};

// Opens path for reading as described above; roots null: no folder limit
// (the system folders are refused all the same). Returns the descriptor
// (close-on-exec, blocking reads), or -1 with refusal set. resolved, when
// given, gets the file's resolved name.
int OpenOutsideFile(const std::string& path, const TFileRoots* roots, TFileRefusal& refusal,
                    std::string* resolved = nullptr);

}  // namespace qel
