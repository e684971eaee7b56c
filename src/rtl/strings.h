#pragma once
// Text helpers with the semantics of Object Pascal's run time, on UTF-8 text.
// Text in this code base is UTF-8 std::string; positions and lengths are in
// bytes unless a function says code points. Case-insensitive comparison folds
// ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters.
// All functions are pure and thread-safe.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// ---- UTF-8 -------------------------------------------------------------------
// Decodes the code point at s[i] and advances i; an invalid byte gives U+FFFD
// and advances by one.
char32_t Utf8Next(std::string_view s, size_t& i);
// Appends the UTF-8 form of cp; surrogates and values past U+10FFFF give U+FFFD.
void Utf8Append(std::string& out, char32_t cp);
std::u32string Utf8ToCodePoints(std::string_view s);
std::string CodePointsToUtf8(std::u32string_view s);
// Number of code points, and of UTF-16 code units (what Pascal's Length gives).
size_t Utf8Length(std::string_view s);
size_t Utf16Length(std::string_view s);
// The first n code points of s.
std::string Utf8Left(std::string_view s, size_t n);
// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view s);

// ---- case --------------------------------------------------------------------
char32_t FoldCase(char32_t c);  // lower case of a letter, else c
char32_t UpperCaseChar(char32_t c);
std::string UpperCase(std::string_view s);      // ASCII only, as Pascal's UpperCase
std::string LowerCase(std::string_view s);      // ASCII only
std::string AnsiUpperCase(std::string_view s);  // every letter the folding knows
std::string AnsiLowerCase(std::string_view s);

// <0, 0, >0. CompareStr is byte order; CompareText folds ASCII only;
// AnsiCompareText folds every letter the folding knows, compares code points.
int CompareStr(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
int AnsiCompareStr(std::string_view a, std::string_view b);
int AnsiCompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);  // AnsiCompareText == 0
bool SameStr(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);  // case-insensitive
bool EndsText(std::string_view suffix, std::string_view s);
bool ContainsText(std::string_view s, std::string_view sub);
// Byte position of sub in s ignoring case, or npos.
size_t PosText(std::string_view sub, std::string_view s, size_t from = 0);

// ---- trimming, replacing, splitting ---------------------------------------------
std::string Trim(std::string_view s);  // removes characters <= ' ' at both ends
std::string_view TrimView(std::string_view s);  // the same, as a view into s
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
enum ReplaceFlags : unsigned { rfNone = 0, rfReplaceAll = 1, rfIgnoreCase = 2 };
std::string StringReplace(std::string_view s, std::string_view from, std::string_view to,
                          unsigned flags = rfReplaceAll);
std::vector<std::string> SplitString(std::string_view s, char delimiter);
// Every line break (CR LF, LF, CR) replaced by the given text.
std::string ReplaceLineBreaks(std::string_view s, std::string_view with);

// Quotes: QuotedStr('it''s'), AnsiQuotedStr with any quote character, and the
// reverse, which returns the text unchanged when it does not start with quote.
std::string QuotedStr(std::string_view s);
std::string AnsiQuotedStr(std::string_view s, char quote);
std::string AnsiDequotedStr(std::string_view s, char quote);

// ---- numbers ---------------------------------------------------------------------
std::string IntToStr(int64_t v);
std::string UIntToStr(uint64_t v);
// Upper-case hexadecimal, at least digits characters.
std::string IntToHex(uint64_t v, int digits);
// Pascal's StrToInt: decimal or "$"/"0x" hexadecimal, optional sign, blanks
// around; raises EConvertError "'<s>' is not a valid integer value".
int32_t StrToInt(std::string_view s);
int64_t StrToInt64(std::string_view s);
int32_t StrToIntDef(std::string_view s, int32_t def);
int64_t StrToInt64Def(std::string_view s, int64_t def);
bool TryStrToInt(std::string_view s, int32_t& v);
bool TryStrToInt64(std::string_view s, int64_t& v);

}  // namespace qel
