#pragma once
// Writing a whole file so that nothing is lost or followed: the bytes go to
// a new temporary file in the target's folder, which is flushed and then
// renamed over the target. A reader sees the old file or the new one, never
// a part; a full disk or a read-only folder leaves the old file as it was
// and removes the partial one; a symbolic link at the target is replaced
// by the file, never followed (its target stays untouched).
//
// Thread rules: a free function without state; any thread.
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "rtl/status.h"

namespace qel {

// Replaces path by size bytes at data, with the permission bits mode. An
// IOError whose message names the file and the system's reason when the
// file could not be written whole; nothing is left behind then.
Status ReplaceFileContents(const std::string& path, const void* data, size_t size, mode_t mode);

}  // namespace qel
