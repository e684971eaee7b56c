#pragma once
// The reader of log files: a file in the framework's own format
// (log_file_format.h), a file of the older tab-separated format, a crash
// list with the crash logs it names, or a folder tree of them, each loaded
// into a reader group (a seeded group of kind GK_READER) as new events with
// the file's tree of groups rebuilt from the indentation. The root's
// OnLogFileLoaded reports every load.
//
// Both event orders are read: an entry is its first line and the indented
// lines under it; the entries of a file written newest first are taken from
// the last to the first, so the events arrive oldest first either way.
// Columns are cut by their widths, and a value longer than its column is
// followed up to the literal text that comes after it in the event header.
// What cannot be read (a truncated file, binary bytes, a header the layout
// cannot follow) ends the load as a failure and keeps what was read so far.
//
// Thread rules: a load runs on the calling thread and adds to the tree as
// any logging thread does.
#include <string>

#include "rtl/stream.h"

namespace qel {

class TLogGroup;

// The group's LoadFromFile and LoadFromStream.
bool log_load_from_file(TLogGroup& group, const std::string& file_name);
bool log_load_from_stream(TLogGroup& group, TStream& stream, const std::string& caption);

}  // namespace qel
