#pragma once
// Starting other programs for the user: a document or web address opened
// with the desktop's program for it (xdg-open), and the detached start that
// other hand-overs (the mail program) use too.
//
// Arguments always travel as an argument vector, never through a shell, so
// no character of a path or address can change what runs. The started
// program is detached: it is not waited for, and leaves no zombie behind.
// Thread-safe.
#include <string>
#include <vector>

namespace qel {

// Starts argv[0] (searched in PATH when it holds no "/") with the arguments.
// True when the program was started; false when it cannot be found or
// started. Does not wait for it to end.
bool SpawnDetached(const std::vector<std::string>& argv);

// "xdg-open document"; false for an empty document without starting anything.
bool ShellOpenDocument(const std::string& document);

}  // namespace qel
