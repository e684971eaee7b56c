/*
 * Builds small PE32 files byte by byte in strings, with the fields in little-endian order.
 * MakeVersionedExe works from the inside out: the version text becomes a version resource, a
 * resource directory tree is put in front of it, and Image adds the headers and pads the section
 * to the file alignment. MakeExeWithoutVersion hands Image a single byte of code instead. The
 * resource tree and Image must agree on kSectionRva, because the tree stores an address that holds
 * only if the section is mapped there.
 */
#include "pe_fixture.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qel::test {

namespace {

// Overwrites bytes in place and never grows the string, so at and at + 1 must already lie inside
// it.
void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Append16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

void Append32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// ASCII text as UTF-16LE with its terminating zero.
std::string Wide(const std::string& text) {
  std::string w;
  for (char c : text) Append16(w, static_cast<uint8_t>(c));
  Append16(w, 0);
  return w;
}

void PadTo4(std::string& s) {
  while (s.size() % 4) s.push_back('\0');
}

// One node of a version resource: header, key, value, then the children,
// each starting on a 4-byte boundary.
std::string Block(const std::string& key, const std::string& value, uint16_t value_length, uint16_t type,
                  const std::vector<std::string>& children = {}) {
  std::string b;
  // Holds the place of the node's total length, which is known only after the children are
  // appended.
  Append16(b, 0);
  Append16(b, value_length);
  Append16(b, type);
  b += Wide(key);
  PadTo4(b);
  b += value;
  for (const std::string& child : children) {
    // Padding goes in before a child, not after it, so a node's own length leaves out the gap to
    // its next sibling. A child's inner padding counts from its own start and stays right because
    // that start is aligned here.
    PadTo4(b);
    b += child;
  }
  // The length field has 16 bits, so a node must stay below 65536 bytes.
  Put16(b, 0, static_cast<uint16_t>(b.size()));
  return b;
}

// Text values give their length in UTF-16 units with the terminating zero, not in bytes: "4.0"
// gives 4.
std::string StringEntry(const std::string& key, const std::string& value) {
  return Block(key, Wide(value), static_cast<uint16_t>(value.size() + 1), 1);
}

std::string VersionResource(const std::string& file_version) {
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t start = 0;
  for (int i = 0; i < 4 && start <= file_version.size(); ++i) {
    size_t dot = file_version.find('.', start);
    parts[i] = static_cast<uint32_t>(std::strtoul(file_version.substr(start, dot - start).c_str(), nullptr, 10));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  std::string fixed;
  Append32(fixed, 0xFEEF04BD);
  Append32(fixed, 0x00010000);
  for (int twice = 0; twice < 2; ++twice) {  // file version, then product version
    Append32(fixed, (parts[0] << 16) | (parts[1] & 0xFFFF));
    Append32(fixed, (parts[2] << 16) | (parts[3] & 0xFFFF));
  }
  Append32(fixed, 0x3F);        // flags mask
  Append32(fixed, 0);           // flags
  Append32(fixed, 0x00040004);  // VOS_NT_WINDOWS32
  Append32(fixed, 1);           // VFT_APP
  // These last three fields bring the block to thirteen 32-bit values, the 52 bytes passed as the
  // value length below.
  Append32(fixed, 0);
  Append32(fixed, 0);
  Append32(fixed, 0);

  std::string table = Block("040904B0", "", 0, 1,
                            {StringEntry("CompanyName", "QEL-Software"), StringEntry("FileVersion", file_version)});
  std::string strings = Block("StringFileInfo", "", 0, 1, {table});
  std::string translation;
  // The same language and code page pair as in the table key "040904B0"; change both together,
  // since readers use this pair to find the table.
  Append16(translation, 0x0409);
  Append16(translation, 0x04B0);
  std::string vars = Block("VarFileInfo", "", 0, 1, {Block("Translation", translation, 4, 0)});
  return Block("VS_VERSION_INFO", fixed, 52, 0, {strings, vars});
}

constexpr uint32_t kSectionRva = 0x1000;
constexpr uint32_t kFileAlign = 0x200;

// The resource tree RT_VERSION / 1 / 0x409 pointing at the version resource.
std::string ResourceSection(const std::string& version) {
  // Three directories of 24 bytes each (a 16-byte header and one 8-byte entry) end at 0x48, and
  // the 16-byte data entry ends at 0x58, where the version data begins.
  std::string s(0x58, '\0');
  auto directory = [&](size_t at, uint32_t id, uint32_t target) {
    Put16(s, at + 14, 1);  // one id entry
    Put32(s, at + 16, id);
    Put32(s, at + 20, target);
  };
  // The high bit marks a target as another directory. The last level leaves it clear, so 0x48 is
  // read as a data entry.
  directory(0x00, 16, 0x80000000u | 0x18);
  directory(0x18, 1, 0x80000000u | 0x30);
  directory(0x30, 0x409, 0x48);
  // Unlike the directory targets, which count from the section start, this is an image address:
  // 0x1000 + 0x58 = 0x1058.
  Put32(s, 0x48, kSectionRva + 0x58);
  Put32(s, 0x4C, static_cast<uint32_t>(version.size()));
  s += version;
  return s;
}

std::string Image(const std::string& section_data, bool is_resource) {
  // Rounds up to whole units: one byte of data takes 0x200 bytes in the file and 0x1000 in memory.
  const uint32_t raw_size = (static_cast<uint32_t>(section_data.size()) + kFileAlign - 1) / kFileAlign * kFileAlign;
  const uint32_t virtual_size = (static_cast<uint32_t>(section_data.size()) + 0xFFF) / 0x1000 * 0x1000;
  std::string img(kFileAlign, '\0');
  img[0] = 'M';
  img[1] = 'Z';
  Put32(img, 0x3C, 0x40);
  // The explicit length keeps the two zero bytes, which a plain C string would lose.
  img.replace(0x40, 4, std::string("PE\0\0", 4));
  // COFF header
  Put16(img, 0x44, 0x14C);  // i386
  Put16(img, 0x46, 1);      // one section
  Put16(img, 0x54, 0xE0);   // optional header size
  Put16(img, 0x56, 0x0102); // executable, 32-bit
  // PE32 optional header
  const size_t o = 0x58;
  Put16(img, o + 0, 0x10B);
  Put32(img, o + 4, is_resource ? 0 : raw_size);   // size of code
  Put32(img, o + 8, is_resource ? raw_size : 0);   // size of initialised data
  Put32(img, o + 16, is_resource ? 0 : kSectionRva);  // entry point
  Put32(img, o + 20, kSectionRva);  // base of code
  Put32(img, o + 24, kSectionRva);  // base of data
  Put32(img, o + 28, 0x400000);     // image base
  Put32(img, o + 32, 0x1000);       // section alignment
  Put32(img, o + 36, kFileAlign);
  Put16(img, o + 40, 4);  // OS version
  Put16(img, o + 48, 4);  // subsystem version
  Put32(img, o + 56, kSectionRva + virtual_size);  // size of image
  Put32(img, o + 60, kFileAlign);                   // size of headers
  Put16(img, o + 68, 2);                            // GUI
  Put32(img, o + 72, 0x100000);
  Put32(img, o + 76, 0x1000);
  Put32(img, o + 80, 0x100000);
  Put32(img, o + 84, 0x1000);
  Put32(img, o + 92, 16);  // data directories
  if (is_resource) {
    // Directory index 2 is the resource table; at 8 bytes an entry it lies 16 bytes into the
    // directories.
    Put32(img, o + 96 + 2 * 8, kSectionRva);
    Put32(img, o + 96 + 2 * 8 + 4, static_cast<uint32_t>(section_data.size()));
  }
  // section header
  const size_t sh = o + 0xE0;
  img.replace(sh, 8, std::string(is_resource ? ".rsrc\0\0\0" : ".text\0\0\0", 8));
  Put32(img, sh + 8, static_cast<uint32_t>(section_data.size()));
  Put32(img, sh + 12, kSectionRva);
  Put32(img, sh + 16, raw_size);
  Put32(img, sh + 20, kFileAlign);
  Put32(img, sh + 36, is_resource ? 0x40000040u : 0x60000020u);
  std::string body = section_data;
  body.resize(raw_size, '\0');
  return img + body;
}

}  // namespace

std::string MakeVersionedExe(const std::string& file_version) {
  return Image(ResourceSection(VersionResource(file_version)), true);
}

std::string MakeExeWithoutVersion() {
  return Image(std::string("\xC3", 1), false);  // a lone "ret"
}

}  // namespace qel::test
