#pragma once
// The framework's log-file format, written by the storages and read back by
// the reader.
//
//   :std_log='<full file name>'        (":crash_log=" for a crash log)
//   :library=false
//   :app_name=<executable>             (a library: :library_name=, :library_Version=,
//   :app_version=<version>              :host_name=, :host_version=)
//   :most_recent=first                 (or last)
//   :event_header='{time}  {type}'
//   :LongDateFormat=yyyy"-"mm"-"dd     (and ShortDateFormat, LongTimeFormat, ShortTimeFormat)
//   :status=started                    (or stopped)
//   :group_indent=4
//   <empty line>
//   <entries: the event header expanded and padded, depth x indent blanks,
//    the text; continuation lines indented under the text's first character>
//
// Every line ends with CR LF. The text is in Windows-1252 when every
// character has a form there, otherwise in UTF-8 after a byte-order mark,
// so that no character is lost; readers detect the mark.
//
// The crash list beside the logs holds one "<module>:<pid>=<crash log>" line
// per running or crashed session, sorted ignoring case, in the same encoding.
// Constants only, thread-safe.

namespace qel {

constexpr const char* kLogLineBreak = "\r\n";

constexpr const char* kLogKeyStdLog = ":std_log";
constexpr const char* kLogKeyCrashLog = ":crash_log";
constexpr const char* kLogKeyLibrary = ":library";
constexpr const char* kLogKeyLibraryName = ":library_name";
constexpr const char* kLogKeyLibraryVersion = ":library_Version";
constexpr const char* kLogKeyHostName = ":host_name";
constexpr const char* kLogKeyHostVersion = ":host_version";
constexpr const char* kLogKeyAppName = ":app_name";
constexpr const char* kLogKeyAppVersion = ":app_version";
constexpr const char* kLogKeyMostRecent = ":most_recent";
constexpr const char* kLogKeyEventHeader = ":event_header";
constexpr const char* kLogKeyLongDateFormat = ":LongDateFormat";
constexpr const char* kLogKeyShortDateFormat = ":ShortDateFormat";
constexpr const char* kLogKeyLongTimeFormat = ":LongTimeFormat";
constexpr const char* kLogKeyShortTimeFormat = ":ShortTimeFormat";
constexpr const char* kLogKeyStatus = ":status";
constexpr const char* kLogKeyGroupIndent = ":group_indent";

// The time stamp in a computed log-file name: <file name>.<stamp>.log.
constexpr const char* kLogNameStampFormat = "yyyymmdd\".\"hhnnss\".\"zzz";
constexpr const char* kLogFileExtension = ".log";
constexpr const char* kCrashListExtension = ".crashlist";
// The lock file that serialises the updates of a crash list between
// processes: the list's file name with this appended. No log: readers of
// the folder leave it alone.
constexpr const char* kCrashListLockSuffix = ".lock";

// The continuation line of an event that repeated.
constexpr const char* kLogRepeatFormat = "^^^Repeated %d Times in %s^^^";

}  // namespace qel
