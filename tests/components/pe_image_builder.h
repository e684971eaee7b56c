#pragma once
// Writes small PE images with a version resource, so that the tests of the
// version reader run on real files made at test time (no binary fixtures).
// The layout is what a linker writes: DOS header, "PE\0\0", COFF header,
// optional header (PE32 or PE32+) with 16 data directories, a ".text" and a
// ".rsrc" section, and in .rsrc the three-level resource tree (type 16 ->
// id 1 -> language) pointing at one VS_VERSIONINFO block.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {

struct PeVersionSpec {
  bool pe32_plus = false;
  bool with_resources = true;
  bool with_fixed_info = true;
  uint16_t file_version[4] = {1, 2, 3, 4};
  uint16_t product_version[4] = {1, 2, 0, 0};
  // (language, code page) pairs of VarFileInfo\Translation; empty: no VarFileInfo.
  std::vector<std::pair<uint16_t, uint16_t>> translations = {{0x0409, 0x04B0}};
  // String tables: key ("040904b0") -> name -> value.
  std::map<std::string, std::map<std::string, std::string>> strings = {
      {"040904b0", {{"CompanyName", "Qel"}, {"FileVersion", "1.2.3.4"}}}};
};

class PeImageBuilder {
 public:
  static std::string Build(const PeVersionSpec& spec) {
    Bytes rsrc;
    const uint32_t kRsrcRva = 0x2000;
    if (spec.with_resources) rsrc = resource_section(version_block(spec), kRsrcRva);

    Bytes img(0x400, 0);
    put16(img, 0, 0x5A4D);  // "MZ"
    put32(img, 0x3C, 0x80);
    put32(img, 0x80, 0x00004550);  // "PE\0\0"
    const size_t coff = 0x84;
    put16(img, coff + 0, spec.pe32_plus ? 0x8664 : 0x014C);
    const uint16_t nsections = spec.with_resources ? 2 : 1;
    put16(img, coff + 2, nsections);
    const uint16_t opt_size = spec.pe32_plus ? 240 : 224;
    put16(img, coff + 16, opt_size);
    put16(img, coff + 18, 0x0102);
    const size_t opt = coff + 20;
    put16(img, opt, spec.pe32_plus ? 0x20B : 0x10B);
    const size_t dirs = opt + (spec.pe32_plus ? 112 : 96);
    put32(img, opt + (spec.pe32_plus ? 108 : 92), 16);
    put32(img, opt + 32, 0x1000);  // section alignment
    put32(img, opt + 36, 0x200);   // file alignment
    if (spec.with_resources) {
      put32(img, dirs + 16, kRsrcRva);
      put32(img, dirs + 20, static_cast<uint32_t>(rsrc.size()));
    }
    const size_t sections = opt + opt_size;
    section(img, sections, ".text", 0x1000, 0x200, 0x200);
    const uint32_t rsrc_raw = static_cast<uint32_t>((rsrc.size() + 0x1FF) & ~size_t(0x1FF));
    if (spec.with_resources) section(img, sections + 40, ".rsrc", kRsrcRva, rsrc_raw, 0x400);
    img.resize(0x400, 0);  // .text's raw bytes: zeros
    img.insert(img.end(), rsrc.begin(), rsrc.end());
    img.resize(0x400 + rsrc_raw, 0);
    return std::string(img.begin(), img.end());
  }

 private:
  using Bytes = std::vector<uint8_t>;

  static void put16(Bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2, 0);
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  static void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, static_cast<uint16_t>(v));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
  }
  static void pad4(Bytes& b) {
    while (b.size() % 4) b.push_back(0);
  }
  static void section(Bytes& img, size_t at, const char* name, uint32_t rva, uint32_t raw_size, uint32_t raw_at) {
    for (size_t i = 0; name[i]; ++i) img[at + i] = static_cast<uint8_t>(name[i]);
    put32(img, at + 8, raw_size);  // virtual size
    put32(img, at + 12, rva);
    put32(img, at + 16, raw_size);
    put32(img, at + 20, raw_at);
  }
  static Bytes utf16z(const std::string& ascii) {
    Bytes b;
    for (char c : ascii) {
      b.push_back(static_cast<uint8_t>(c));
      b.push_back(0);
    }
    b.push_back(0);
    b.push_back(0);
    return b;
  }
  // One node: wLength, wValueLength, wType, key, padding, value, children.
  static Bytes node(const std::string& key, const Bytes& value, bool text, uint16_t value_length,
                    const std::vector<Bytes>& children) {
    Bytes b(6, 0);
    const Bytes k = utf16z(key);
    b.insert(b.end(), k.begin(), k.end());
    pad4(b);
    b.insert(b.end(), value.begin(), value.end());
    for (const auto& c : children) {
      pad4(b);
      b.insert(b.end(), c.begin(), c.end());
    }
    put16(b, 0, static_cast<uint16_t>(b.size()));
    put16(b, 2, value_length);
    put16(b, 4, text ? 1 : 0);
    return b;
  }
  static Bytes version_block(const PeVersionSpec& s) {
    Bytes fixed;
    if (s.with_fixed_info) {
      const uint32_t words[13] = {0xFEEF04BDu,
                                  0x00010000u,
                                  uint32_t(s.file_version[0]) << 16 | s.file_version[1],
                                  uint32_t(s.file_version[2]) << 16 | s.file_version[3],
                                  uint32_t(s.product_version[0]) << 16 | s.product_version[1],
                                  uint32_t(s.product_version[2]) << 16 | s.product_version[3],
                                  0x3F,
                                  0,
                                  0x40004,
                                  1,
                                  0,
                                  0,
                                  0};
      for (uint32_t w : words) put32(fixed, fixed.size(), w);
    }
    std::vector<Bytes> children;
    if (!s.strings.empty()) {
      std::vector<Bytes> tables;
      for (const auto& [key, values] : s.strings) {
        std::vector<Bytes> strings;
        for (const auto& [name, value] : values)
          strings.push_back(node(name, utf16z(value), true, static_cast<uint16_t>(value.size() + 1), {}));
        tables.push_back(node(key, {}, true, 0, strings));
      }
      children.push_back(node("StringFileInfo", {}, true, 0, tables));
    }
    if (!s.translations.empty()) {
      Bytes pairs;
      for (const auto& [lang, cp] : s.translations) put32(pairs, pairs.size(), uint32_t(cp) << 16 | lang);
      children.push_back(node("VarFileInfo", {}, true, 0,
                              {node("Translation", pairs, false, static_cast<uint16_t>(pairs.size()), {})}));
    }
    return node("VS_VERSION_INFO", fixed, false, static_cast<uint16_t>(fixed.size()), children);
  }
  // The resource tree: root (type 16) -> names (id 1) -> languages (0x409) -> data.
  static Bytes resource_section(const Bytes& block, uint32_t rva) {
    Bytes r;
    auto directory = [&](uint32_t id, uint32_t target) {
      const size_t at = r.size();
      r.resize(at + 24, 0);
      put16(r, at + 14, 1);  // one id entry
      put32(r, at + 16, id);
      put32(r, at + 20, target);
    };
    directory(16, 0x80000000u | 24);
    directory(1, 0x80000000u | 48);
    directory(0x409, 72);
    put32(r, 72, rva + 88);  // data entry: RVA of the block
    put32(r, 76, static_cast<uint32_t>(block.size()));
    r.resize(88, 0);
    r.insert(r.end(), block.begin(), block.end());
    return r;
  }
};

}  // namespace qel::test
