#pragma once
// The report archive: the zip archive in memory that Send uploads, the mail
// route wraps and Ctrl+S saves. TReportArchive owns the memory stream and the
// zip writer on it; the main window owns one TReportArchive and shows what
// the build asks for through a TReportBuildView.
//
// InitZip builds the archive from scratch within a size limit: the log
// folders of the maker's products (the request's product family gets the
// largest share of the limit, related families the next, the rest after
// them), the legacy and driver-setup log folders, then the burner log and
// the attachment. Every budget bounds the size of the whole archive after
// each file; a file that passes it is removed again and ends its folder's
// turn. AddReportInfo completes the archive with "qelreg.ini" and
// "report.ini" (written by report_summary.h) and closes it.
//
// Files from outside: the log folders may be prepared by anyone, so a log is
// taken only as a regular file, through OpenOutsideFile, never blocking: a
// link is followed only when it stays inside the prefix's drive_c or inside
// a folder that one of Wine's own user-folder links (Documents, Desktop, ...)
// leads to, never into a hidden folder of the home folder (~/.ssh,
// ~/.mozilla, ...); a file with a second name (a hard link, whose other name
// may be a private file) is left out; nothing of /proc, /sys or /dev is
// read. The entry names are made safe for Windows readers and unique within
// the archive after every conversion (TZipWriter::EntryNameForFile). Every
// file left out is named on the debug output and counted by its reason;
// report.ini says how many were left out and why.
//
// Large files: a file is read only up to the size it had when it was
// opened, in bounded steps between which the window runs (a Cancel ends
// the build at the next step); a log's entry is given up as soon as it
// passes the budget left, so a log of gigabytes costs no more memory or time
// than the budget it can never fit.
//
// Limits: the archive holds at most 65,534 entries and 4 GiB (no ZIP64). The
// log folders leave room for the burner log, the attachment and the two
// summary entries, so the report is always completed; at the entry limit the
// older files are left out as at a budget. A file of 4 GiB or more is left
// out alone, its folder's turn goes on.
//
// Crash logs: the build notes which crash-log files it met (those in the
// archive, and those older than 30 days, which are only cleared away) but
// deletes nothing. The caller runs DeleteDeliveredCrashLogs once the report
// was delivered (the upload answered "send_success", the mail program was
// handed the archive, the archive was saved); a cancelled build forgets its
// list, so nothing is ever deleted after a cancel, and a crash log that did
// not fit into the archive is never deleted.
//
// Thread rules: the GUI thread only; the build lets window messages run
// through the view (which is how the splash window's Cancel arrives).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/zip_writer.h"
#include "rtl/datetime.h"
#include "rtl/memory_stream.h"
#include "rtl/status.h"
#include "rtl/string_list.h"

namespace qel {

class TQelBaseProduct;
class TQelBasePrductList;
struct TQelSysInfo;
struct TReportSummarySources;
class TMemIniFile;

// Results of a build (one byte, as the callers test them).
constexpr uint8_t kZipBuildDone = 1;
constexpr uint8_t kZipBuildCancelled = 2;
constexpr uint8_t kZipBuildTooBig = 3;

// The limit Send passes: 10 MiB.
constexpr int64_t kReportSizeLimit = 10485760;

// Shares of the limit (80-bit constants, as the budgets are computed in
// extended precision).
constexpr long double kShareMainFamily = 0.66L;
constexpr long double kShareSecondaryBase = 0.66L;
constexpr long double kShareSecondarySpan = 0.18L;
constexpr long double kShareOtherProducts = 0.92L;
constexpr long double kShareLegacyLogs = 0.96L;
constexpr long double kShareDriverSetupLogs = 0.95L;

// limit × share rounded to the nearest integer, halves to even.
int64_t ArchiveBudget(int64_t limit, long double share);
// The share of the k-th of count secondary-family products (k from 1).
long double SecondaryShare(int k, int count);

// A crash log: the file's name, lower-cased, holds "_crash".
bool IsCrashLog(std::string_view path);
// Crash logs are sent only when at most this many whole days old.
constexpr int kCrashLogMaxDays = 30;

// The difference of the two files' modification times (j minus i) in days,
// rounded to the nearest integer; 0 when either cannot be read. Sorting with
// it puts the newest first; files less than half a day apart compare equal.
int CompareLogFileAge(const TStringList& list, int i, int j);
// Sorts the list newest first by CompareLogFileAge's rule, reading each
// file's time once.
void SortLogFilesNewestFirst(TStringList& list);

// One crash-log file the build met and that is to go once the report was
// delivered.
struct TCrashLogNote {
  std::string path;
  bool in_archive = false;  // false: older than the days above, never sent
};

// Files a build left out, by reason.
struct TLeftOutFiles {
  int size_limit = 0;   // did not fit into the size budget (with the older files of their folder)
  int entry_limit = 0;  // the archive had no entry left for them
  int too_large = 0;    // 4 GiB or more, which the archive cannot hold
  int refused = 0;      // links out of the allowed folders, special and system files
  int unreadable = 0;   // could not be opened or read
  int Total() const { return size_limit + entry_limit + too_large + refused + unreadable; }
};

// Entries kept free for what follows the log folders: the burner log, the
// attachment, "qelreg.ini" and "report.ini".
constexpr int kReportReservedEntries = 4;

// How far a single file (burner log, attachment) is read past the limit
// before it is given up: the largest attachment, so the too-big question
// names the size the report would have for any file the form accepts.
constexpr int64_t kSingleFileReadSlack = 10485760;

// Progress of AddLogFilesToArchive: file index, file count, cancel.
using TZipProgress = std::function<void(int index, int count, bool& cancel)>;

// Adds the files in list order (part of the build, usable alone): a crash
// log only when its time can be read and it is at most kCrashLogMaxDays whole
// days old (now gives the present); every other file always. A file that
// makes the archive pass a positive budget, or that the full archive cannot
// take, is given up as soon as it passes (so it is never read further) and
// ends the turn with kZipBuildTooBig; so does the entry limit, which leaves
// kReportReservedEntries free. A file of 4 GiB or more, one that cannot be
// read and one that OpenOutsideFile refuses (roots: the folders a file may
// lie in and what it must be, null for any regular file) are left out alone.
// After each file the progress runs with its index; between the read steps
// of a large file it runs with the index before (the files done); a cancel
// ends the turn with kZipBuildCancelled (a file cut short by it is not added).
// With crash_logs given, the crash logs in the archive and those too old to
// send are noted there; with left_out given, every file left out (and each
// one the ended turn did not try) is counted there. Returns 1, 2 or 3.
uint8_t AddLogFilesToArchive(TZipWriter& archive, const TStringList& files, std::vector<TCrashLogNote>* crash_logs,
                             int64_t budget, const TZipProgress& progress, TDateTime now,
                             const TFileRoots* roots = nullptr, TLeftOutFiles* left_out = nullptr);

// The windows the build drives; the main window implements it. Every method
// runs on the GUI thread; none of them may start another build.
class TReportBuildView {
 public:
  virtual ~TReportBuildView() = default;
  // Show the splash window with a step bar of step_max steps and disable the
  // main window.
  virtual void ShowSplash(int step_max) = 0;
  virtual void SetStep(int step) = 0;
  // The splash window's tracker, 0 to 100.
  virtual void SetTracker(int percent) = 0;
  // Let window messages run (the splash window's Cancel comes in here and
  // calls SetCancelZipBuilding(true)).
  virtual void ProcessMessages() = 0;
  // The warning with OK and Cancel for a single file that does not fit
  // (FileTooBigQuestion gives its text); true for OK.
  virtual bool ConfirmFileTooBig(const std::string& file_name, int64_t archive_size, int64_t limit) = 0;
  // Wait before "Please wait..." shows (the build's one pause).
  virtual void Pause(int milliseconds) = 0;
  // Show the send window with "Please wait...", let messages run, hide and
  // close it and give the focus back to the main window.
  virtual void ShowPleaseWait() = 0;
  // Enable the main window, hide the splash window, its tracker at 0.
  virtual void HideSplash() = 0;
};

// The too-big warning's text: question_format ("File \"%s\" cannot be sent
// as the final size of the report will be too big: %s/%s" in the user's
// language) with the file name and both sizes (FormatByteSize, precision 3),
// a carriage return, then continue_text ("Would you like to continue?").
std::string FileTooBigQuestion(std::string_view question_format, std::string_view continue_text,
                               std::string_view file_name, int64_t archive_size, int64_t limit);

// The fields of a request that the report summary writes.
struct TReportRequest {
  std::string language;  // "En", "Fr", "De", "Es", "It"
  std::string product;   // the product text of the request
  std::string email;
  std::string name;
  std::string message;
};

// Raw-report mode from the parameters after the program name: the switch
// "raw_report"; the last parameter holding "report_path" names the file
// (empty: none), the last one holding "comment" gives the message
// (has_comment tells whether one was given); values as GetParamValue reads them.
struct TRawReportArgs {
  bool raw_report = false;
  std::string report_path;
  bool has_comment = false;
  std::string comment;
};
TRawReportArgs ParseRawReportArgs(const std::vector<std::string>& params);

class TReportArchive {
 public:
  TReportArchive();
  ~TReportArchive();
  TReportArchive(const TReportArchive&) = delete;
  TReportArchive& operator=(const TReportArchive&) = delete;

  // ---- what the main window holds and the report reads; not owned ----
  void SetView(TReportBuildView* view) { view_ = view; }
  void SetProductList(TQelBasePrductList* products) { products_ = products; }
  void SetSysInfo(const TQelSysInfo* sys_info) { sys_info_ = sys_info; }
  void SetInstalledApps(const TStringList* apps) { installed_apps_ = apps; }
  // FFpAttachment: the full path of the attached file, empty when none.
  void SetAttachment(std::string path) { attachment_ = std::move(path); }
  const std::string& Attachment() const { return attachment_; }

  // FCancelZipBuilding: set by the splash window's Cancel.
  bool CancelZipBuilding() const { return cancel_; }
  void SetCancelZipBuilding(bool cancel) { cancel_ = cancel; }

  // Builds the archive from scratch (see the header comment); product is the
  // request's product, null for "Other product". A limit of 0 or less means
  // no limit. Returns 1 (done), 2 (cancelled) or 3 (done, over the limit).
  // Exceptions travel on after the splash window was hidden and the cancel
  // flag cleared.
  uint8_t InitZip(int64_t limit, TQelBaseProduct* product);

  // Adds one file under its entry name (the attachment goes under
  // "attachment/"); when a positive limit is passed, asks the view and
  // removes the file again: cancel is then set when the answer was Cancel.
  // The file is read in steps (read past the limit by kSingleFileReadSlack
  // at most); the view's messages run between them, and the splash window's
  // Cancel there gives the file up.
  // True when the file exists and stays in the archive. The burner log is
  // held to the log folders' rules; the attachment, which the user picked,
  // may lie anywhere but must be a regular file too.
  bool AddSingleFile(const std::string& path, bool& cancel);
  // The entry name of a file: "attachment/<name>" for the attachment, the
  // bare name for any other, made safe for Windows and unique within the
  // archive (TZipWriter::EntryNameForFile).
  std::string StoreFileName(const std::string& path) const;
  // The attachment is in the archive (it may have been left out at the
  // too-big question, or have vanished): only then do the summary and the
  // upload name it.
  bool AttachmentInArchive() const;
  // What the last build left out.
  const TLeftOutFiles& LeftOut() const { return left_out_; }

  // Adds "qelreg.ini" and "report.ini" (replacing those of an earlier run)
  // and closes the archive.
  void AddReportInfo(const TReportRequest& request);
  // Ctrl+S and raw-report mode: the summary, then the whole archive written
  // to the file (ReplaceFileContents: a temporary file beside it renamed
  // into place, mode 0600, a link there replaced, never followed); on
  // success the delivered crash logs go. An error Status with the reason
  // when the summary or the file could not be written; nothing partial is
  // left behind then.
  //
  // Raw-report mode runs after an InitZip that did not return 2: the main
  // window takes ParseRawReportArgs of its parameters, puts a given comment
  // into the message, calls SaveReport when a path was given, and tells the
  // application to terminate once Send has run to its end.
  Status SaveReport(const std::string& path, const TReportRequest& request);

  // Deletes the crash logs noted by the last build that was not cancelled
  // and forgets them; returns how many files were deleted.
  int DeleteDeliveredCrashLogs();
  const std::vector<TCrashLogNote>& PendingCrashLogs() const { return crash_logs_; }

  // The log-folder turns of the last build in order: the folders handed to
  // one AddLogFolders call, its budget and its result (for diagnostics).
  struct TLogFolderTurn {
    std::vector<std::string> folders;
    int64_t budget = 0;
    uint8_t result = kZipBuildDone;
  };
  const std::vector<TLogFolderTurn>& LastBuildTurns() const { return turns_; }

  // FQelLogPath and FGtLog, set by the build for the information dialog.
  const std::string& QelLogPath() const { return qel_log_path_; }
  const std::string& GtLog() const { return gt_log_; }

  // FZipStream: the archive; complete once the summary closed it.
  TMemoryStream& ZipStream() { return stream_; }
  TZipWriter& Zip() { return zip_; }
  int64_t Limit() const { return limit_; }

  // Where the burner log lies (GetBurnerLogPath by default); for tests.
  void SetBurnerLogLocator(std::function<std::string()> locator) { burner_log_ = std::move(locator); }
  // Where the logs may lie once their links are resolved and what they must
  // be: the prefix's drive_c and the targets of Wine's user-folder links
  // (PrefixUserFolderLinks), no hidden folder of the home folder, no file
  // with a second name. Read at creation and at each build.
  static TFileRoots LogRoots();

 private:
  uint8_t AddLogFolders(const std::vector<std::string>& folders, int64_t budget);
  void InitZipProgress(int index, int count, bool& cancel);
  void BuildSteps(int64_t limit, TQelBaseProduct* product, uint8_t& result, int step_max);
  // The stages of AddReportInfo: an entry put in place of those of the same
  // name; the registry export (a failure of its own leaves it out); the
  // summary's sources from what the archive was given.
  void ReplaceEntry(const char* name, const std::string& text, TDateTime when);
  void AddRegistryExport(TDateTime when);
  TReportSummarySources SummarySources() const;

  TMemoryStream stream_;
  TZipWriter zip_{stream_};
  TReportBuildView* view_ = nullptr;
  TQelBasePrductList* products_ = nullptr;
  const TQelSysInfo* sys_info_ = nullptr;
  const TStringList* installed_apps_ = nullptr;
  std::string attachment_;
  bool cancel_ = false;
  int64_t limit_ = 0;
  std::string qel_log_path_;
  std::string gt_log_;
  std::vector<TCrashLogNote> crash_logs_;
  std::vector<TLogFolderTurn> turns_;
  std::function<std::string()> burner_log_;
  TFileRoots roots_;
  TLeftOutFiles left_out_;
};

}  // namespace qel
