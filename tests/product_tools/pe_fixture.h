#pragma once
// Small Windows executables for the product tests: a valid PE32 image with
// one resource section holding a version resource (VS_VERSIONINFO with the
// fixed file info, a U.S. English string table and its translation), the
// way the maker's installers leave their programs in Program Files.
#include <string>

namespace qel::test {

// The bytes of an executable whose FileVersion string is file_version (the
// fixed file info carries the same numbers where they parse).
std::string MakeVersionedExe(const std::string& file_version);

// A valid executable without any resources.
std::string MakeExeWithoutVersion();

}  // namespace qel::test
