#pragma once
// How the maker's products are seen on this machine: their files live in the
// Windows prefix, where Windows paths from the registry ("C:\Program
// Files\...") and paths of known folders resolve case-insensitively, their
// programs are Windows executables with version resources, and a running
// product is a process whose executable carries the product's file name.
//
// Paths returned here are paths of this machine with "/" as delimiter.
// Thread-safe.
#include <string>
#include <string_view>

namespace qel {

// A registry text or a known-folder path turned into a path of this machine
// (case-insensitive inside the prefix); "" stays "", and so does a path that
// leads nowhere on this machine (a network share, a missing drive).
std::string LocalPath(std::string_view path);
bool PrefixFileExists(std::string_view path);
bool PrefixFolderExists(std::string_view path);

// The folder part of a path with a trailing "/" ("" when there is none).
std::string ParentFolder(std::string_view path);
// path with a trailing "/" added when missing ("" stays "").
std::string WithDelimiter(std::string_view path);
std::string WithoutDelimiter(std::string_view path);

// The number before the first dot of a version text; not_a_number when
// that piece is no integer.
int VersionMajor(std::string_view version, int not_a_number);

// The file version of an executable (FileVersion of its version resource);
// false and "" when it has none or cannot be read.
bool ReadProductFileVersion(std::string_view path, std::string& version);

// Running processes whose executable file name is exe_file_name, ignoring case.
int CountProcessesOf(std::string_view exe_file_name);

// The text with one pair of enclosing double quotes removed.
std::string Unquoted(std::string_view text);

}  // namespace qel
