#pragma once
// TLogCrashList: a root's copy of its crash list, the file beside the logs
// that names the crash log of every session that runs or that ended without
// stopping its log: one "<module>:<pid>=<crash log>" line per session,
// sorted and unique ignoring case. A crash-log storage enters its line when
// it creates its file and removes it (deleting the crash log) when its
// group stops; a line left behind by a process that is gone marks a crash.
//
// Every update runs under an exclusive flock(2) of a lock file beside the
// list (the list's name + ".lock"), which serialises the processes and the
// roots of one process; the kernel lets go of it when a process dies. Beside
// the list, because that is what every process using the list shares (their
// environments and runtime folders may differ); the log reader skips it
// when it reads the folder. An
// update takes the other processes' lines from the file as it is now and
// adds this process's own lines, so a line another process removed is never
// written back. Lines that are not "<something>=<path>" text are dropped.
//
// Thread rules: thread-safe; the list's own lock is held through an update,
// with the flock inside it. No storage is called while it is held.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log/log_interfaces.h"
#include "rtl/string_list.h"

namespace qel {

class TLogRoot;

class TLogCrashList {
 public:
  // Updates the file of `root` (its fq_filename): with src and adding, src's
  // line joins the list; with src and not adding, src's line leaves it and
  // its crash log is deleted; without src the list is only read and written
  // back. An empty list deletes the file. False when the folder, the lock
  // or the file could not be had (the update is skipped).
  bool sync(TLogRoot& root, const std::shared_ptr<ILogStorage>& src, bool adding);
  // The lines that carry no storage of this process, in order; their number.
  int32_t other_lines(TStringList& list) const;
  // Every line, in order (own lines included).
  std::vector<std::string> lines() const;

  // The line of a storage of this process.
  static std::string line_for(const std::string& crash_log_path);
  // The crash-log path of a line: the text after its first "=".
  static std::string path_of(const std::string& line);

 private:
  struct Line {
    std::string text;
    std::shared_ptr<ILogStorage> storage;  // this process's registration, or none
  };

  mutable std::mutex lock_;
  std::vector<Line> lines_;  // sorted and unique ignoring case
};

}  // namespace qel
