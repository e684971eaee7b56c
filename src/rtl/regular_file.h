#pragma once
// Opening files by a name that comes from outside, for reading.
//
// A name may lead to something that is no file at all: a FIFO (opening it
// for reading waits for a writer, forever), a socket, or a device (whose
// open may have side effects). OpenRegularFile looks at the name first and
// opens nothing that is no regular file; what it opens, it opens without
// blocking and checks again on the descriptor, so a name swapped for a FIFO
// in between is refused too. The descriptor is then blocking again, as
// reads of a regular file are.
//
// Thread rules: free functions without state; any thread.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qel {

// The errno of a name that exists but is no regular file (the code POSIX
// gives for opening a socket).
constexpr int kNotRegularFileError = ENXIO;

// Opens the regular file for reading (close-on-exec, never the controlling
// terminal); extra_flags are added to the open (O_NOFOLLOW, say). Returns
// the descriptor, or -1 with errno set: kNotRegularFileError for a FIFO,
// socket, device or folder, else the system's code.
int OpenRegularFile(const std::string& path, int extra_flags = 0);

// Reads the descriptor to its end, handing each run of bytes to sink. False
// with errno set on a read error.
bool ReadToEnd(int fd, const std::function<void(const char* data, size_t size)>& sink);

// The whole content of the regular file. False with errno set when it cannot
// be opened (as OpenRegularFile) or read.
bool ReadRegularFile(const std::string& path, std::string& bytes);

// The size of the regular file (links followed); -1 with errno set when it
// is none or cannot be opened for reading.
int64_t RegularFileSize(const std::string& path);

}  // namespace qel
