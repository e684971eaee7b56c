#pragma once
// Version resources of Windows executables (PE images: .exe, .dll), read on
// any platform, so that the maker's programs in the Windows prefix report
// their file versions here as they do on Windows.
//
// A version resource is one VS_VERSIONINFO block: the fixed file info
// (VS_FIXEDFILEINFO, signature 0xFEEF04BD), then StringFileInfo with one
// string table per language and code page ("040904b0") holding texts such as
// "FileVersion", and VarFileInfo whose "Translation" value lists the
// (language, code page) pairs. VerQueryValue walks it by path as Windows
// does: "\" is the fixed info, "\VarFileInfo\Translation" the pairs,
// "\StringFileInfo\040904b0\FileVersion" one text. Keys compare without case.
//
// Every read is bounds-checked: a damaged, truncated or hostile file gives
// false, never a crash. Pure functions of their input; thread-safe.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

struct VS_FIXEDFILEINFO {
  uint32_t dwSignature;
  uint32_t dwStrucVersion;
  uint32_t dwFileVersionMS;
  uint32_t dwFileVersionLS;
  uint32_t dwProductVersionMS;
  uint32_t dwProductVersionLS;
  uint32_t dwFileFlagsMask;
  uint32_t dwFileFlags;
  uint32_t dwFileOS;
  uint32_t dwFileType;
  uint32_t dwFileSubtype;
  uint32_t dwFileDateMS;
  uint32_t dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

constexpr uint32_t VS_FFI_SIGNATURE = 0xFEEF04BDu;
constexpr uint16_t RT_VERSION = 16;

// Copies the VS_VERSIONINFO block of the PE image in the file (or in memory)
// into block. False when the file cannot be read, is no PE image, has no
// version resource, or the resource is damaged.
bool ReadVersionResource(const std::string& file_name, std::vector<uint8_t>& block);
bool ReadVersionResourceFromImage(std::string_view image, std::vector<uint8_t>& block);

// One value found by VerQueryValue: its bytes inside the block, whether it
// is text, and its length as Windows reports it (characters with the
// terminating zero for text, bytes otherwise).
struct TVerValue {
  const uint8_t* data = nullptr;
  size_t size = 0;  // bytes
  bool text = false;
  uint32_t length = 0;
};

// False when the path names no value in the block.
bool VerQueryValue(const std::vector<uint8_t>& block, std::string_view sub_block, TVerValue& value);

// The fixed info: false unless the root value is exactly 52 bytes with the
// right signature.
bool VerQueryFixedFileInfo(const std::vector<uint8_t>& block, VS_FIXEDFILEINFO& info);
// The (language | code page << 16) pairs of "\VarFileInfo\Translation".
bool VerQueryTranslations(const std::vector<uint8_t>& block, std::vector<uint32_t>& translations);
// A text value as UTF-8, up to its terminating zero; length as TVerValue's.
bool VerQueryString(const std::vector<uint8_t>& block, std::string_view sub_block, std::string& text, uint32_t& length);

}  // namespace qel
