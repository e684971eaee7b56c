#pragma once
// Various_utils: free helpers used all over the library — path pieces, a small
// template filler with named placeholders, version texts, searches in folder
// trees, power-of-two alignment, bit helpers, an EBML varint reader, an e-mail
// syntax check, the debugger output and a seconds formatter.
//
// Thread rules: nothing here keeps state; every function may be called from
// any thread. The folder searches read the file system as it is while they
// run. Impossible cases raise EAssertionFailed naming "various_utils".
//
// Paths use '/' as the delimiter. Texts are UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/debug_output.h"
#include "rtl/string_list.h"

namespace qel {

constexpr char kPathDelim = '/';

// ---- paths and names ----------------------------------------------------------

// The extension of the last path element from its last dot, dot included
// ("a/b.tar.gz" -> ".gz"); without_dot drops the dot. Empty for a name without
// a dot in its last element, for an empty name and for a name holding a NUL
// (the one character a file name cannot hold here).
std::string FileExtension(std::string_view file_name, bool without_dot = false);

// The folder part of path: everything before its last '/', "/" for an entry
// of the root. with_delimiter adds a trailing '/' when missing (a bare file
// name has no folder part and stays empty). Raises EArgumentException
// "Invalid characters in file name" for a blank path or one holding a NUL.
std::string FileFolder(std::string_view path, bool with_delimiter);

// The text before the last dot anywhere in the name; the whole name when it
// holds no dot; empty when that dot is its first character.
std::string RemoveExtension(std::string_view file_name);

// The name without any of the characters \ / : * ? " < > |.
std::string CleanFileName(std::string_view name);

// ---- template texts -------------------------------------------------------------

// From text[cursor]: moves past the next open_char, then takes the characters
// up to the next close_char (or the end) as the result and leaves the cursor
// past that close_char. Without an open_char the result is empty and the
// cursor ends at the end of the text. A cursor past the end gives an empty result.
std::string ExtractBetween(std::string_view text, size_t& cursor, char32_t open_char, char32_t close_char);

// Fills a template "{name0,name1,...}body": every "{name_i}" in the body
// (case-sensitive) becomes values[i], or nothing when values has no entry i.
// The header's names follow comma-text rules. A template without a header (no
// "{" or an empty "{}") comes back unchanged; text before the header is
// dropped. The body is read once from left to right, so a value that itself
// holds a placeholder is inserted as it is.
std::string FormatTemplate(std::string_view template_text, const std::vector<std::string>& values);

// ---- versions -------------------------------------------------------------------

// "a.b.c.d" from bits 31-24, 23-16, 15-10 and 9-0.
std::string PackedVersionToText(uint32_t version);

// Compares two version texts number by number (characters other than digits,
// blanks and tabs separate the numbers; a number holding a tab reads as 0) and
// returns the first non-zero difference a - b, or 0.
int32_t CompareVersionText(std::string_view a, std::string_view b);

// ---- files in folder trees --------------------------------------------------------
// Masks use the wildcards * (any run of characters) and ? (one character) and
// match names ignoring case; "*.*" matches every name. Entries of a folder are
// visited in case-insensitive name order. Files are regular files (a symbolic
// link to one counts); sub-folders are real folders whose names do not start
// with '.'. Symbolic links to folders are never entered, so no tree loops.
// Folders that cannot be read are skipped.

bool MatchesMask(std::string_view name, std::string_view mask);

// Depth-first search for the first file matching mask in folder and below.
// When found_path already holds the mask text it is taken as found at once.
// On success found_path is the file's full path.
bool FindFileInTree(std::string_view folder, std::string_view mask, std::string& found_path);

// filter_mode of the folder filter: the folder path starts with, ends with or
// contains (any other value) the filter, ignoring case; an empty filter passes.
bool FolderPassesFilter(std::string_view folder_path, int32_t filter_mode, std::string_view filter);

// Appends the full paths of the files matching mask in folder (and, with
// recurse, in its sub-folders) whose folder passes the filter. folder_count
// counts every folder entered; with max_folders >= 1 at most max_folders
// folders are entered over the whole walk. Only regular files (or links to
// them) are listed; skipped, when given, gets the entries matching mask that
// are none (FIFOs, sockets, devices, links to folders or to nothing).
void ListFilesInTree(TStringList& list, std::string_view folder, std::string_view mask, int32_t max_folders,
                     bool recurse, int32_t filter_mode, std::string_view filter, int32_t& folder_count,
                     TStringList* skipped = nullptr);

// One level of folder: files matching mask go to files, sub-folders (whose
// path folder + name passes the filter) to folders, each as folder + name.
// Either list may be null.
void ListFilesAndFolders(TStringList* files, TStringList* folders, std::string_view folder, int32_t filter_mode,
                         std::string_view filter, std::string_view mask);

// ---- numbers and bits ---------------------------------------------------------------

// value rounded up to a multiple of alignment, a power of two (32-bit wrap).
uint32_t AlignUp(int32_t value, int32_t alignment);
// The same in 64 bits.
int64_t AlignUp64(uint32_t alignment, int64_t value);
// Arithmetic shift right by shift mod 32.
int32_t ShiftRightSigned(int32_t value, uint8_t shift);
uint32_t ByteSwap32(uint32_t value);
// True when the count bytes at a and b are equal; a count <= 0 gives true.
bool SameBytes(const void* a, const void* b, int32_t count);

// Reads the EBML variable-length integer at data, of which available bytes
// may be read. length gets the number of bytes the integer takes (1 to 9, by
// its first byte). Returns false, with value 0, when the integer needs more
// than available bytes (nothing past them is read; available 0 gives length 1).
// The reserved first byte 0xFF raises EAssertionFailed "ebml reserved".
bool ReadEbmlVarInt(const uint8_t* data, size_t available, uint64_t& value, uint32_t& length);

// ---- checks, output ---------------------------------------------------------------

// Syntax check: a local part of atoms or quoted text, "@", then two or more
// dot-separated domain labels of letters, digits and inner hyphens.
bool IsValidEmail(std::string_view address);

// "SECONDS_DEBUG_FORMAT" gives the seconds with six decimals; any other format
// is a FormatDateTime pattern applied to seconds / 86400 days.
std::string FormatSeconds(std::string_view format, double seconds);

}  // namespace qel
