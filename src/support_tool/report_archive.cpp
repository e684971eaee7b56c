/*
 * Builds the report's zip archive from log files, a burner log and an attachment, then completes
 * and saves it. InitZip creates the archive and has BuildSteps add the log folders, newest files
 * first, each turn held to a share of the size limit; the two single files are measured against
 * the whole limit. AddReportInfo reopens that archive for the registry export and the summary, so
 * InitZip must run before it. During a build left_out_ counts the files that stay out and
 * crash_logs_ notes crash logs to delete, which happens only after delivery and never after a
 * cancelled or failed build.
 */
#include "support_tool/report_archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "common/byte_utils.h"
#include "common/debug_output.h"
#include "common/guarded.h"
#include "common/known_folders.h"
#include "common/various_utils.h"
#include "platform/file_replace.h"
#include "platform/prefix.h"
#include "product_tools/all_products.h"
#include "rtl/format.h"
#include "rtl/math.h"
#include "rtl/scope_exit.h"
#include "rtl/strings.h"
#include "support_tool/command_line.h"
#include "support_tool/report_software.h"
#include "support_tool/report_summary.h"

namespace qel {

namespace {

// A path without a slash is returned whole.
std::string BareName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The file's modification time as a local TDateTime; false when it cannot be read.
bool FileModificationTime(const std::string& path, TDateTime& when) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  struct tm local;
  const time_t t = st.st_mtime;
  if (!localtime_r(&t, &local)) return false;
  TDateTime date, time;
  // A struct tm may hold second 60 for a leap second; it is counted as 59 to stay within an
  // ordinary minute.
  if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date) ||
      !TryEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), 0, time))
    return false;
  when = date + time;
  return true;
}

// The age difference in whole days, negative when i is the newer file, which puts newer files
// first: t_i = 100 and t_j = 98 give -2. Files less than half a day apart compare as equal, and so
// does a pair in which either time is unknown.
int AgeDifference(bool ok_i, TDateTime t_i, bool ok_j, TDateTime t_j) {
  if (!ok_i || !ok_j) return 0;
  return static_cast<int>(Round(t_j - t_i));
}

bool FolderExists(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs the view's clean-up when the build ends, however it ends.
class BuildEnd {
 public:
  BuildEnd(bool& cancel, TReportBuildView* view) : cancel_(cancel), view_(view) {}
  ~BuildEnd() {
    // Cleared at the end, so that a Cancel stays visible through all of the build's steps and does
    // not carry over into the next build.
    cancel_ = false;
    // Guarded, because an exception that left this destructor while another one was on its way
    // would end the program.
    if (view_) Guarded("TReportArchive.InitZip", [this] { view_->HideSplash(); });
  }
  BuildEnd(const BuildEnd&) = delete;
  BuildEnd& operator=(const BuildEnd&) = delete;

 private:
  bool& cancel_;
  TReportBuildView* view_;
};

// Whether a file of the list is one to send: a crash log only while recent.
bool WouldTake(const std::string& path, TDateTime now, bool& too_old) {
  too_old = false;
  if (!IsCrashLog(path)) return true;
  TDateTime when = 0;
  const bool known = FileModificationTime(path, when);
  // Trunc drops the part of a day, so a log 5.9 days old counts as 5 days. A crash log whose time
  // cannot be read is neither taken nor called too old; AddLogFilesToArchive therefore does not
  // note it, and it is not deleted.
  const bool take = known && Trunc(now - when) <= kCrashLogMaxDays;
  too_old = known && !take;
  return take;
}

void NoteLeftOut(const std::string& path, const char* reason) {
  DebugOutputFmt("File left out of the report (%s): %s", std::string(reason), path);
}

// An entry named like a log that is no file to read: a FIFO, socket or
// device, or a link to one of them, to a folder or to nothing.
void NoteSkippedEntry(const std::string& path) {
  struct stat st;
  // stat looks at the link's target, so a link to nothing fails here and is reported as
  // unreadable.
  const bool resolves = ::stat(path.c_str(), &st) == 0;
  NoteLeftOut(path, FileRefusalText(resolves ? TFileRefusal::kNotRegular : TFileRefusal::kUnreadable));
}

void CountRefusal(TLeftOutFiles& left_out, TFileRefusal refusal) {
  if (refusal == TFileRefusal::kUnreadable)
    ++left_out.unreadable;
  else
    ++left_out.refused;
}

constexpr char kAttachmentFolder[] = "attachment";

// The attachment's entry: "attachment/<name>".
std::string AttachmentEntryName(const std::string& path) {
  // AttachmentInArchive looks the entry up by this text, so it has to agree with the name
  // StoreFileName gives the attachment.
  return Format("%s/%s", std::string(kAttachmentFolder), WindowsSafeFileName(BareName(path)));
}

}  // namespace

// Rounds to the nearest byte: a limit of 1000 with a share of 0.25 gives 250. A limit of 0 stays
// 0, which the size checks in this class treat as no limit.
int64_t ArchiveBudget(int64_t limit, long double share) {
  return static_cast<int64_t>(std::nearbyintl(static_cast<long double>(limit) * share));
}

// k runs from 1 to count, so the budgets rise evenly: with four products the first gets the base
// plus a quarter of the span, the last the base plus the whole span. count must not be 0;
// BuildSteps calls this only for a product inside the secondary group.
long double SecondaryShare(int k, int count) {
  return kShareSecondaryBase + kShareSecondarySpan * static_cast<long double>(k) / static_cast<long double>(count);
}

// Only the file name is searched, in any letter case: "App_Crash1.log" matches, while a folder
// with "_crash" in its name does not make its files crash logs.
bool IsCrashLog(std::string_view path) { return LowerCase(BareName(path)).find("_crash") != std::string::npos; }

int CompareLogFileAge(const TStringList& list, int i, int j) {
  TDateTime t_i = 0, t_j = 0;
  const bool ok_i = FileModificationTime(list[i], t_i);
  const bool ok_j = FileModificationTime(list[j], t_j);
  return AgeDifference(ok_i, t_i, ok_j, t_j);
}

void SortLogFilesNewestFirst(TStringList& list) {
  // Each time is read once before sorting, so the comparisons need no file access and a log
  // written to meanwhile cannot change its place halfway through.
  std::vector<std::pair<bool, TDateTime>> times(static_cast<size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) {
    times[i].first = FileModificationTime(list[i], times[i].second);
    list.PutObject(i, i);  // remember each file's slot in times
  }
  // i and j are current positions, which change as the list is sorted; the slot in Objects moves
  // with its string and still leads to the right time.
  list.CustomSort([&times](const TStringList& l, int i, int j) {
    const auto& a = times[static_cast<size_t>(l.Objects(i))];
    const auto& b = times[static_cast<size_t>(l.Objects(j))];
    return AgeDifference(a.first, a.second, b.first, b.second);
  });
  // The slots mean nothing once times is gone, so the caller gets the list back without them.
  for (int i = 0; i < list.Count(); ++i) list.PutObject(i, 0);
}

// Takes the files in list order until one ends the turn: a limit, a full archive or a cancel. A
// file that is merely refused or too large by itself is counted, and the next one is tried. What
// was added before the turn ended stays in the archive.
uint8_t AddLogFilesToArchive(TZipWriter& archive, const TStringList& files, std::vector<TCrashLogNote>* crash_logs,
                             int64_t budget, const TZipProgress& progress, TDateTime now, const TFileRoots* roots,
                             TLeftOutFiles* left_out) {
  TLeftOutFiles ignored;
  TLeftOutFiles& counts = left_out ? *left_out : ignored;
  uint8_t result = kZipBuildDone;
  // The files a turn ended by a limit did not try (those it would have sent).
  auto leave_out_rest = [&](int from, int& count, const char* reason) {
    for (int j = from; j < files.Count(); ++j) {
      bool too_old = false;
      // Crash logs that are too old would have stayed out anyway, so the limit is not blamed for
      // them.
      if (!WouldTake(files[j], now, too_old)) continue;
      ++count;
      NoteLeftOut(files[j], reason);
    }
  };
  for (int i = 0; i < files.Count() && result == kZipBuildDone; ++i) {
    const std::string& path = files[i];
    bool too_old = false;
    const bool take = WouldTake(path, now, too_old);
    bool kept = false, stopped = false;
    if (take && archive.Count() >= archive.MaxEntries() - kReportReservedEntries) {
      // Room stays for the single files and the summary, so the report is
      // still completed; the older files are left out as at a budget.
      leave_out_rest(i, counts.entry_limit, "the archive's entry limit");
      result = kZipBuildTooBig;
    } else if (take) {
      // A large log is read in steps; between them the window runs (with
      // the files done so far as the progress) and a cancel ends the turn.
      TZipFileBounds bounds;
      // The bound applies to the whole archive, not to this turn's files: with 60 MB already in
      // it, a budget of 70 MB leaves room for 10 MB.
      bounds.max_archive_size = budget > 0 ? budget : 0;
      if (progress) {
        bounds.between_steps = [&progress, &files, i]() {
          bool cancel = false;
          // File i is still being read, so i - 1 is the last one done. InitZipProgress adds one
          // again: during the third of ten files the bar shows 20 percent, and during the first it
          // shows 0.
          progress(i - 1, files.Count(), cancel);
          return !cancel;
        };
      }
      TFileRefusal refusal = TFileRefusal::kNone;
      try {
        switch (archive.AddFileWithin(path, archive.EntryNameForFile(BareName(path)), roots, bounds, &refusal)) {
          case TZipAddOutcome::kAdded:
            kept = true;
            break;
          case TZipAddOutcome::kRefused:
            CountRefusal(counts, refusal);
            NoteLeftOut(path, FileRefusalText(refusal));
            break;
          case TZipAddOutcome::kOverSize:
            // The current file is included, as it did not fit either. Smaller files further down
            // are not tried.
            leave_out_rest(i, counts.size_limit, "over the size budget");
            result = kZipBuildTooBig;
            break;
          case TZipAddOutcome::kStopped:
            stopped = true;
            result = kZipBuildCancelled;
            break;
        }
      } catch (const EZipEntryTooLarge&) {
        // Too large for any archive: this file alone stays out.
        ++counts.too_large;
        NoteLeftOut(path, "4 GiB or more");
      } catch (const EZipError& e) {
        // The archive is full (4 GiB): no budget could take this file either.
        DebugOutputFmt("Log file not added: %s", std::string(e.what()));
        leave_out_rest(i, counts.size_limit, "the archive is full");
        result = kZipBuildTooBig;
      }
    }
    // Two kinds are noted for deletion after delivery: crash logs now in the archive and those too
    // old to send. One that was refused, or left out at a limit, is not noted and stays on disk
    // for a later report.
    if (IsCrashLog(path) && crash_logs && (kept || too_old)) crash_logs->push_back({path, kept});
    // After a stop the cancel is already known, so progress is not asked again. After a limit it
    // still is, and a cancel then replaces the "too big" result.
    if (progress && !stopped) {
      bool cancel = false;
      progress(i, files.Count(), cancel);
      if (cancel) result = kZipBuildCancelled;
    }
  }
  return result;
}

std::string FileTooBigQuestion(std::string_view question_format, std::string_view continue_text,
                               std::string_view file_name, int64_t archive_size, int64_t limit) {
  return Format(question_format, std::string(file_name), FormatByteSize(3, archive_size), FormatByteSize(3, limit)) +
         "\r" + std::string(continue_text);
}

// The path is tested for first, so a report path that happens to contain "comment" is still taken
// as the path. When a switch is repeated, the last one counts. has_comment tells an empty comment
// from none at all.
TRawReportArgs ParseRawReportArgs(const std::vector<std::string>& params) {
  TRawReportArgs out;
  out.raw_report = FindCmdLineSwitch(params, "raw_report");
  for (const std::string& p : params) {
    if (p.find("report_path") != std::string::npos) {
      out.report_path = GetParamValue(p);
    } else if (p.find("comment") != std::string::npos) {
      out.comment = GetParamValue(p);
      out.has_comment = true;
    }
  }
  return out;
}

// ---- TReportArchive ------------------------------------------------------------------

TReportArchive::TReportArchive() : burner_log_(&GetBurnerLogPath), roots_(LogRoots()) {}

TReportArchive::~TReportArchive() = default;

// The attachment is recognised by its path and gets a folder of its own, which keeps it apart from
// a log of the same name.
std::string TReportArchive::StoreFileName(const std::string& path) const {
  const bool attachment = !attachment_.empty() && path == attachment_;
  return zip_.EntryNameForFile(BareName(path), attachment ? kAttachmentFolder : "");
}

bool TReportArchive::AttachmentInArchive() const {
  return !attachment_.empty() && zip_.IndexOf(AttachmentEntryName(attachment_)) >= 0;
}

// The folders that logs and the burner log may be read from, with drive C first. BuildSteps makes
// the set anew for each build, so that folder links changed since the last one are followed.
TFileRoots TReportArchive::LogRoots() {
  std::vector<std::string> folders = PrefixUserFolderLinks();
  folders.insert(folders.begin(), PrefixDriveC());
  TFileRoots roots(folders);
  roots.KeepOutHiddenFoldersOf(UserHomeFolder());
  roots.RefuseHardLinks();
  return roots;
}

void TReportArchive::InitZipProgress(int index, int count, bool& cancel) {
  if (view_) {
    // The cast keeps the division from being done in whole numbers, which would give 0 until the
    // last file: index 4 of 10 gives 50. count is at least 1, since progress is reported only from
    // inside the loop over the files.
    view_->SetTracker(static_cast<int>(Round(static_cast<double>(index + 1) / count * 100)));
    view_->ProcessMessages();
  }
  // Read after ProcessMessages, because a click on Cancel is handled in there; read earlier, it
  // would go unnoticed until the next step.
  cancel = cancel_;
}

uint8_t TReportArchive::AddLogFolders(const std::vector<std::string>& folders, int64_t budget) {
  uint8_t result = kZipBuildDone;
  // One time for all the folders, so that each crash log's age is measured from the same moment.
  const TDateTime now = Now();
  for (const std::string& folder : folders) {
    TStringList files, skipped;
    int32_t folder_count = 0;
    ListFilesInTree(files, folder, "*.log", 0, true, 0, "", folder_count, &skipped);
    for (int i = 0; i < skipped.Count(); ++i) NoteSkippedEntry(skipped[i]);
    // Sorted within each folder only: an older file of an earlier folder goes in before a newer
    // one of a later folder.
    SortLogFilesNewestFirst(files);
    result = AddLogFilesToArchive(
        zip_, files, &crash_logs_, budget, [this](int i, int n, bool& cancel) { InitZipProgress(i, n, cancel); }, now,
        &roots_, &left_out_);
  }
  turns_.push_back({folders, budget, result});
  return result;
}

// True only when the file is in the archive at the end. cancel becomes true only when the user
// declines to go on at the too-big question; a Cancel in the splash window shows in cancel_
// instead.
bool TReportArchive::AddSingleFile(const std::string& path, bool& cancel) {
  cancel = false;
  struct stat st;
  // lstat does not follow links, so a link to nothing is handed on to the archive instead of
  // passing as absent.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return false;  // absent: nothing to leave out
  const bool attachment = !attachment_.empty() && path == attachment_;
  // Read on past the limit by as much as the largest attachment, so that
  // the question names the size the report would have; a file larger still
  // (a burner log that grew, an attachment replaced since it was picked)
  // stops there and is named with the size reached.
  TZipFileBounds bounds;
  // With a limit of 100 and a slack of 30, a file that brings the archive to 120 is read in full,
  // taken out again and named with 120. One that would bring it to 200 stops at the bound and is
  // named with 131.
  bounds.max_archive_size = limit_ > 0 ? limit_ + kSingleFileReadSlack : 0;
  bounds.between_steps = [this]() {
    if (view_) view_->ProcessMessages();
    return !cancel_;
  };
  TZipAddOutcome outcome = TZipAddOutcome::kRefused;
  TFileRefusal refusal = TFileRefusal::kNone;
  try {
    // The attachment is passed without roots, as the user may pick it from any folder.
    outcome = zip_.AddFileWithin(path, StoreFileName(path), attachment ? nullptr : &roots_, bounds, &refusal);
  } catch (const EZipEntryTooLarge&) {
    ++left_out_.too_large;
    NoteLeftOut(path, "4 GiB or more");
    return false;
  } catch (const EZipError& e) {
    DebugOutputFmt("File not added: %s", std::string(e.what()));
    ++left_out_.size_limit;
    return false;
  }
  if (outcome == TZipAddOutcome::kStopped) return false;  // the splash window's Cancel; the build ends
  if (outcome == TZipAddOutcome::kRefused) {
    CountRefusal(left_out_, refusal);
    NoteLeftOut(path, FileRefusalText(refusal));
    return false;
  }
  if (limit_ > 0 && (outcome == TZipAddOutcome::kOverSize || zip_.ArchiveSize() > limit_)) {
    const int64_t size = outcome == TZipAddOutcome::kOverSize ? bounds.max_archive_size + 1 : zip_.ArchiveSize();
    // The file just added is the last entry, so this takes back exactly that one. After kOverSize
    // there is no entry to remove.
    if (outcome == TZipAddOutcome::kAdded) zip_.DeleteLast();
    ++left_out_.size_limit;
    // The file stays out whatever the answer; the question only decides whether the build goes on
    // without it. With no view to ask, it goes on.
    const bool go_on = view_ ? view_->ConfirmFileTooBig(BareName(path), size, limit_) : true;
    cancel = !go_on;
    return false;
  }
  return true;
}

void TReportArchive::BuildSteps(int64_t limit, TQelBaseProduct* product, uint8_t& result, int step_max) {
  auto step = [this](int n) {
    if (view_) view_->SetStep(n);
  };
  auto tracker = [this](int percent) {
    if (view_) view_->SetTracker(percent);
  };
  auto messages = [this]() {
    if (view_) view_->ProcessMessages();
  };
  // A later turn that went well must not hide an earlier problem: too big followed by done stays
  // too big. Of two problems the later one is kept.
  auto merge = [&result](uint8_t r) {
    if (r != kZipBuildDone) result = r;
  };

  // Drops what an earlier build left behind, so that the counts and crash log notes describe this
  // archive alone.
  zip_.CreateArchive();
  crash_logs_.clear();
  turns_.clear();
  left_out_ = {};
  roots_ = LogRoots();
  qel_log_path_ = products_ ? products_->LegacyLogFolder() : std::string();

  if (product && products_) {
    int main_count = 0, secondary_count = 0;
    // Reorders products_ and returns the sizes of its first two groups, so the index alone tells
    // the group. With 2 main and 3 secondary products, 0 and 1 are main, 2 to 4 are secondary with
    // k from 1 to 3, and the rest are others.
    products_->SortByPriority(static_cast<int>(product->ProductFamily()), main_count, secondary_count);
    for (int i = 0; i < products_->Count(); ++i) {
      step(i + 1);
      messages();
      const std::string folder = products_->Items(i)->LogFolder();
      if (!FolderExists(folder)) continue;
      long double share;
      if (i < main_count)
        share = kShareMainFamily;
      else if (i < main_count + secondary_count)
        share = SecondaryShare(i - main_count + 1, secondary_count);
      else
        share = kShareOtherProducts;
      merge(AddLogFolders({folder}, ArchiveBudget(limit, share)));
    }
    step(step_max);
    if (FolderExists(qel_log_path_)) merge(AddLogFolders({qel_log_path_}, ArchiveBudget(limit, kShareLegacyLogs)));
  } else {
    std::vector<std::string> folders;
    if (products_) {
      // Without a chosen product all folders are held to the same budget, so the order decides who
      // gets the room: the logs of the more popular products go in first.
      products_->SortByPopularity();
      for (int i = 0; i < products_->Count(); ++i) {
        const std::string folder = products_->Items(i)->LogFolder();
        if (FolderExists(folder)) folders.push_back(folder);
      }
    }
    step(1);
    if (FolderExists(qel_log_path_)) folders.push_back(qel_log_path_);
    merge(AddLogFolders(folders, ArchiveBudget(limit, kShareLegacyLogs)));
  }

  step(step_max - 2);
  tracker(0);
  gt_log_ = known_folder_path(KF_USER_DOCUMENTS, "gtsetup", false);
  if (FolderExists(gt_log_)) merge(AddLogFolders({gt_log_}, ArchiveBudget(limit, kShareDriverSetupLogs)));

  step(step_max - 1);
  tracker(0);
  bool cancel = false;
  // Without a function to ask, the path is empty and AddSingleFile returns at once.
  const std::string burner_log = burner_log_ ? burner_log_() : std::string();
  AddSingleFile(burner_log, cancel);
  if (cancel) cancel_ = true;
  // A Cancel given for the burner log ends the build: the attachment is not
  // tried (and cannot clear the answer).
  if (!cancel_ && !attachment_.empty()) {
    AddSingleFile(attachment_, cancel);
    if (cancel) cancel_ = true;
  }

  // A Cancel given during the log folders is acted on here. Until then cancel_ stays set, so each
  // later turn that has files ends at its first progress call.
  if (cancel_) {
    result = kZipBuildCancelled;
    crash_logs_.clear();  // nothing is deleted after a cancel
    return;
  }
  if (limit > 0 && zip_.ArchiveSize() > limit) result = kZipBuildTooBig;
  tracker(100);
  messages();
  if (view_) {
    view_->Pause(100);
    view_->ShowPleaseWait();
  }
}

uint8_t TReportArchive::InitZip(int64_t limit, TQelBaseProduct* product) {
  limit_ = limit;
  // With a product, each entry of products_ has a step of its own besides three more: 5 products
  // make 8 steps.
  const int step_max = product && products_ ? products_->Count() + 3 : 3;
  uint8_t result = kZipBuildDone;
  if (view_) view_->ShowSplash(step_max);
  BuildEnd end(cancel_, view_);
  // A build that raises delivers nothing: no crash log may be deleted for it.
  ScopeExit forget_crash_logs([this] { crash_logs_.clear(); });
  BuildSteps(limit, product, result, step_max);
  // Reached only when BuildSteps returned. From here on the notes outlive the build and wait for
  // DeleteDeliveredCrashLogs.
  forget_crash_logs.Release();
  return result;
}

// Call this only once the report has been delivered, since the noted files are removed from disk.
// The result counts those really removed. The notes are dropped even where a removal failed, so a
// second call deletes nothing.
int TReportArchive::DeleteDeliveredCrashLogs() {
  int deleted = 0;
  for (const TCrashLogNote& note : crash_logs_)
    if (::unlink(note.path.c_str()) == 0) ++deleted;
  crash_logs_.clear();
  return deleted;
}

// The name is looked up again after each deletion, so that several entries of one name all go and
// no index from before a deletion is used.
void TReportArchive::ReplaceEntry(const char* name, const std::string& text, TDateTime when) {
  // A second run (Ctrl+S after Send) replaces the entries of the first.
  for (int i = zip_.IndexOf(name); i >= 0; i = zip_.IndexOf(name)) zip_.DeleteEntry(i);
  zip_.AddFromBuffer(name, text.data(), text.size(), when, kZipAttrNormal);
}

void TReportArchive::AddRegistryExport(TDateTime when) {
  try {
    // The text is made before ReplaceEntry touches the archive. An export that fails therefore
    // leaves the entry of an earlier run in place, and the report goes on to its summary.
    ReplaceEntry("qelreg.ini", RegistryExportText(), when);
  } catch (const EZipError&) {
    throw;  // the archive itself failed: the report cannot be completed
  } catch (const std::exception& e) {
    DebugOutputFmt("Error exporting QEL registry: %s", std::string(e.what()));
  }
}

TReportSummarySources TReportArchive::SummarySources() const {
  TReportSummarySources sources;
  // An attachment left out at the too-big question is not named.
  if (AttachmentInArchive()) sources.attachment = attachment_;
  sources.left_out = left_out_;
  sources.sys_info = sys_info_;
  sources.installed_apps = installed_apps_;
  sources.products = products_;
  return sources;
}

void TReportArchive::AddReportInfo(const TReportRequest& request) {
  zip_.OpenArchive();
  const TDateTime now = Now();
  AddRegistryExport(now);
  TMemIniFile ini;
  BuildReportSummary(ini, request, SummarySources());
  ReplaceEntry("report.ini", ini.Utf8WithBom(), now);
  // SaveReport reads stream_ right after this, and a zip file is complete only with the directory
  // at its end.
  zip_.CloseArchive();
}

Status TReportArchive::SaveReport(const std::string& path, const TReportRequest& request) {
  try {
    AddReportInfo(request);
  } catch (const std::exception& e) {
    return Status::Failed(e.what());
  }
  // The report holds private data: readable by the user alone.
  Status saved = ReplaceFileContents(path, stream_.Memory(), static_cast<size_t>(stream_.Size()), 0600);
  // Nothing is deleted when saving failed, and the notes are kept, so a second attempt can still
  // clear the crash logs.
  if (!saved.ok()) return saved;
  DeleteDeliveredCrashLogs();
  return saved;
}

}  // namespace qel
