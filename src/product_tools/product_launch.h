#pragma once
// Starting one of the maker's Windows programs from the prefix: the program
// runs under the Windows compatibility layer named by the setting QEL_WINE
// (default "wine") with WINEPREFIX set to the prefix, in the program's own
// folder. The parameters are split like a command line into separate
// arguments; no shell ever sees them.
//
// Thread-safe.
#include <string>
#include <vector>

namespace qel {

// The argument vector that starts exe_path with the parameters: the
// launcher, the executable, then each parameter.
std::vector<std::string> ProductLaunchArguments(const std::string& exe_path, const std::string& parameters);

// Starts the program detached; false when it could not be started.
bool LaunchProductProgram(const std::string& exe_path, const std::string& parameters);

}  // namespace qel
