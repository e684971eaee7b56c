/*
 * Pulls the version block out of a PE image and answers path queries on it. Both readers wrap
 * their source, memory or an open file, in an Image callback and hand it to read_version_resource,
 * which goes from the headers through the section table and the three-level resource tree to the
 * data and copies it into block. The queries then work on that block alone: VerQueryValue descends
 * it node by node with parse_node, and the fixed info, translation and string queries decode what
 * it finds. A block must therefore be read before it is queried.
 */
#include "components/pe_version.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "rtl/byte_order.h"
#include "rtl/codepage.h"
#include "rtl/regular_file.h"

namespace qel {

namespace {

// Reads bytes of the image at an offset; false past its end.
using ReadAt = std::function<bool(uint64_t offset, size_t count, void* out)>;

// A version resource is at most 64 KB (its length is a 16-bit field); a
// resource entry claiming more is damaged.
constexpr uint32_t kMaxVersionResource = 0x10000;

// Offsets count from the start of the image. The callback must fill all count bytes or return
// false, since u16 and u32 decode their buffer as soon as it reports success. Both callbacks
// capture locals by reference, so an Image must not outlive the function that built it.
struct Image {
  ReadAt read;
  uint64_t size = 0;

  bool u16(uint64_t off, uint16_t& v) const {
    uint8_t b[2];
    if (!read(off, 2, b)) return false;
    v = LoadLE16(b);
    return true;
  }
  bool u32(uint64_t off, uint32_t& v) const {
    uint8_t b[4];
    if (!read(off, 4, b)) return false;
    v = LoadLE32(b);
    return true;
  }
};

struct Section {
  uint32_t virtual_address, virtual_size, raw_size, raw_offset;
};

// Resource positions are given as addresses in the loaded image, while reads need file offsets.
// With a section at address 0x3000, raw_size 0x200 and raw_offset 0x800, address 0x3010 and length
// 16 give delta 0x10 and offset 0x810.
bool rva_to_offset(const std::vector<Section>& sections, uint32_t rva, uint32_t length, uint64_t& offset) {
  for (const auto& s : sections) {
    // Either size can be the larger: file data is padded to the file alignment, and zero-filled
    // memory has no file bytes.
    const uint64_t extent = std::max(s.virtual_size, s.raw_size);
    if (rva < s.virtual_address || rva - s.virtual_address >= extent) continue;
    const uint64_t delta = rva - s.virtual_address;
    // The bytes must lie in the part of the section the file holds.
    if (delta + length > s.raw_size) return false;
    offset = uint64_t(s.raw_offset) + delta;
    return true;
  }
  return false;
}

// Finds the entry of a resource directory: by id, or the first one when
// want_id is negative. Sets the entry's data field.
bool find_entry(const Image& img, uint64_t dir, int want_id, uint32_t& data) {
  // A directory has a 16-byte header, with the counts of named and numbered entries at 12 and 14,
  // then 8-byte entries: the name or id, then the data field.
  uint16_t named = 0, ids = 0;
  if (!img.u16(dir + 12, named) || !img.u16(dir + 14, ids)) return false;
  const uint32_t count = uint32_t(named) + ids;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t name = 0, value = 0;
    if (!img.u32(dir + 16 + 8ull * i, name) || !img.u32(dir + 20 + 8ull * i, value)) return false;
    // The high bit of the first field marks an entry identified by a string, so it cannot match an
    // id.
    if (want_id < 0 || (!(name & 0x80000000u) && name == uint32_t(want_id))) {
      data = value;
      return true;
    }
  }
  return false;
}

bool read_version_resource(const Image& img, std::vector<uint8_t>& block) {
  uint16_t mz = 0;
  uint32_t pe_at = 0, signature = 0;
  // The offset of the PE signature is stored at 0x3C. The && and || chain stops at the first
  // failed read, so no value is tested before it was filled.
  if (!img.u16(0, mz) || mz != 0x5A4D || !img.u32(0x3C, pe_at) || !img.u32(pe_at, signature) || signature != 0x00004550)
    return false;
  const uint64_t coff = uint64_t(pe_at) + 4;
  uint16_t nsections = 0, optional_size = 0, magic = 0;
  if (!img.u16(coff + 2, nsections) || !img.u16(coff + 16, optional_size)) return false;
  const uint64_t opt = coff + 20;
  if (!img.u16(opt, magic)) return false;
  uint64_t dirs = 0, count_at = 0;
  // The 64-bit optional header has wider fields, which puts its directory count and table 16 bytes
  // further on.
  if (magic == 0x10B) {
    count_at = opt + 92;
    dirs = opt + 96;
  } else if (magic == 0x20B) {
    count_at = opt + 108;
    dirs = opt + 112;
  } else {
    return false;
  }
  uint32_t ndirs = 0, res_rva = 0, res_size = 0;
  // The resource directory is the third, index 2, of 8-byte entries: hence at least 3 entries, an
  // offset of 16, and 24 bytes that must fit in the optional header.
  if (!img.u32(count_at, ndirs) || ndirs < 3) return false;
  if (dirs + 24 > opt + optional_size) return false;
  if (!img.u32(dirs + 16, res_rva) || !img.u32(dirs + 20, res_size) || res_rva == 0) return false;

  std::vector<Section> sections;
  // The section table follows the optional header at its declared size, not at the size the magic
  // implies.
  const uint64_t table = opt + optional_size;
  for (uint16_t i = 0; i < nsections; ++i) {
    Section s{};
    const uint64_t at = table + 40ull * i;
    if (!img.u32(at + 8, s.virtual_size) || !img.u32(at + 12, s.virtual_address) || !img.u32(at + 16, s.raw_size) ||
        !img.u32(at + 20, s.raw_offset))
      return false;
    sections.push_back(s);
  }
  uint64_t root = 0;
  if (!rva_to_offset(sections, res_rva, 16, root)) return false;

  // type RT_VERSION -> name (VS_VERSION_INFO is 1, else the first) -> first language
  uint32_t entry = 0;
  // A set high bit in a data field means another directory; the low 31 bits are its offset from
  // the root, not from the current directory.
  if (!find_entry(img, root, RT_VERSION, entry) || !(entry & 0x80000000u)) return false;
  const uint64_t names = root + (entry & 0x7FFFFFFFu);
  // A failed find_entry leaves entry as it was, so the second search can reuse it.
  if (!find_entry(img, names, 1, entry) && !find_entry(img, names, -1, entry)) return false;
  if (!(entry & 0x80000000u)) return false;
  const uint64_t languages = root + (entry & 0x7FFFFFFFu);
  // At the language level the high bit must be clear: the entry leads to a data record, whose
  // first two fields are address and size.
  if (!find_entry(img, languages, -1, entry) || (entry & 0x80000000u)) return false;
  uint32_t data_rva = 0, data_size = 0;
  if (!img.u32(root + entry, data_rva) || !img.u32(root + entry + 4, data_size)) return false;
  if (data_size < 6 || data_size > kMaxVersionResource) return false;
  uint64_t data = 0;
  if (!rva_to_offset(sections, data_rva, data_size, data)) return false;
  block.assign(data_size, 0);
  if (!img.read(data, data_size, block.data())) return false;
  // The block must at least open with a sound header of its own.
  const uint16_t length = LoadLE16(block.data());
  if (length < 6 || length > block.size()) return false;
  // Drops any padding after the block, so block.size() is the root node's own length.
  block.resize(length);
  return true;
}

// ---- the block ----------------------------------------------------------------

struct Node {
  size_t start = 0, end = 0;  // the node's bytes in the block
  std::u16string key;
  size_t value = 0, value_size = 0;
  bool text = false;
  uint16_t value_length = 0;
  size_t children = 0;  // first child
};

uint16_t get16(const std::vector<uint8_t>& b, size_t at) { return LoadLE16(b.data() + at); }

// Rounds up to a multiple of 4: 38 becomes 40, 40 stays 40.
size_t align4(size_t v) { return (v + 3) & ~size_t(3); }

// Reads one node at offset at, which must end by limit: three 16-bit fields (length, value length,
// type), a zero-terminated UTF-16 key, the value, then the children. For a root keyed
// VS_VERSION_INFO the key ends at 6 + 32 = 38, the value starts at 40, and with 52 bytes of value
// the children start at 92.
bool parse_node(const std::vector<uint8_t>& b, size_t at, size_t limit, Node& n) {
  if (at + 6 > limit) return false;
  const uint16_t length = get16(b, at);
  if (length < 6 || at + length > limit) return false;
  n.start = at;
  n.end = at + length;
  n.value_length = get16(b, at + 2);
  n.text = get16(b, at + 4) == 1;
  n.key.clear();
  size_t p = at + 6;
  for (;;) {
    // A key without its terminating zero inside the node makes the node unusable.
    if (p + 2 > n.end) return false;
    const uint16_t c = get16(b, p);
    p += 2;
    if (c == 0) break;
    n.key.push_back(static_cast<char16_t>(c));
  }
  // Padding after the key may reach past the node's end; the clamp keeps end - value from wrapping
  // below zero.
  n.value = std::min(align4(p), n.end);
  // Text values count characters; some writers count bytes: never read past
  // the node either way.
  const size_t want = n.text ? size_t(n.value_length) * 2 : n.value_length;
  n.value_size = std::min(want, n.end - n.value);
  n.children = std::min(align4(n.value + n.value_size), n.end);
  return true;
}

// Only ASCII letters are folded; other characters must be equal as they stand.
bool same_key(const std::u16string& key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char16_t a = key[i];
    char b = name[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char16_t>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != static_cast<unsigned char>(b)) return false;
  }
  return true;
}

bool read_file_at(int fd, uint64_t size, uint64_t offset, size_t count, void* out) {
  // Compared by subtraction, so a huge offset or count cannot overflow the check.
  if (offset > size || count > size - offset) return false;
  auto* p = static_cast<uint8_t*>(out);
  while (count > 0) {
    // pread may return fewer bytes than asked, so the loop goes on from where it stopped. Zero, as
    // when the file shrank after its size was taken, counts as failure.
    const ssize_t got = pread(fd, p, count, static_cast<off_t>(offset));
    if (got <= 0) return false;
    p += got;
    offset += static_cast<uint64_t>(got);
    count -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

bool ReadVersionResourceFromImage(std::string_view image, std::vector<uint8_t>& block) {
  block.clear();
  Image img;
  img.size = image.size();
  img.read = [&](uint64_t off, size_t n, void* out) {
    if (off > image.size() || n > image.size() - off) return false;
    std::memcpy(out, image.data() + off, n);
    return true;
  };
  if (read_version_resource(img, block)) return true;
  // A failure late in the parse can leave bytes in block; callers get it empty with false.
  block.clear();
  return false;
}

bool ReadVersionResource(const std::string& file_name, std::vector<uint8_t>& block) {
  block.clear();
  // The maker's programs lie in a prefix anyone may have prepared: a FIFO
  // there would hold the open for ever.
  const int fd = OpenRegularFile(file_name);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = false;
  // The size is taken from the open descriptor, so it belongs to the very file being read.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    Image img;
    img.size = static_cast<uint64_t>(st.st_size);
    img.read = [&](uint64_t off, size_t n, void* out) { return read_file_at(fd, img.size, off, n, out); };
    ok = read_version_resource(img, block);
  }
  ::close(fd);
  if (!ok) block.clear();
  return ok;
}

// Each path part selects a child of the node reached so far, and the first match wins. Runs of
// backslashes count as one and a path with no names gives the root's value. On false, value is
// untouched.
bool VerQueryValue(const std::vector<uint8_t>& block, std::string_view sub_block, TVerValue& value) {
  Node node;
  if (!parse_node(block, 0, block.size(), node)) return false;
  size_t i = 0;
  while (i < sub_block.size()) {
    while (i < sub_block.size() && sub_block[i] == '\\') ++i;
    if (i >= sub_block.size()) break;
    size_t j = sub_block.find('\\', i);
    if (j == std::string_view::npos) j = sub_block.size();
    const std::string_view part = sub_block.substr(i, j - i);
    i = j;
    bool found = false;
    Node child;
    // Siblings start on 4-byte boundaries. A parsed node is at least 6 bytes long, so the walk
    // always advances; a damaged child ends it, hiding the siblings behind it.
    for (size_t at = node.children; at < node.end; at = align4(child.end)) {
      if (!parse_node(block, at, node.end, child)) break;
      if (same_key(child.key, part)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
    node = child;
  }
  // Points into block, so the result is valid only while block is neither changed nor destroyed.
  value.data = block.data() + node.value;
  value.size = node.value_size;
  value.text = node.text;
  value.length = node.text ? static_cast<uint32_t>(node.value_size / 2) : static_cast<uint32_t>(node.value_size);
  return true;
}

bool VerQueryFixedFileInfo(const std::vector<uint8_t>& block, VS_FIXEDFILEINFO& info) {
  TVerValue v;
  if (!VerQueryValue(block, "\\", v) || v.size != sizeof(VS_FIXEDFILEINFO)) return false;
  uint32_t words[13];
  // Decoding word by word gives the right values on a host of either byte order; info is written
  // only once the signature matches.
  for (size_t k = 0; k < 13; ++k) words[k] = LoadLE32(v.data + 4 * k);
  VS_FIXEDFILEINFO f;
  std::memcpy(&f, words, sizeof f);
  if (f.dwSignature != VS_FFI_SIGNATURE) return false;
  info = f;
  return true;
}

bool VerQueryTranslations(const std::vector<uint8_t>& block, std::vector<uint32_t>& translations) {
  translations.clear();
  TVerValue v;
  if (!VerQueryValue(block, "\\VarFileInfo\\Translation", v) || v.size < 4) return false;
  // Bytes 09 04 B0 04 become 0x04B00409: language 0x0409, code page 0x04B0. A remainder under 4
  // bytes is ignored.
  for (size_t k = 0; k + 4 <= v.size; k += 4) translations.push_back(LoadLE32(v.data + k));
  return true;
}

bool VerQueryString(const std::vector<uint8_t>& block, std::string_view sub_block, std::string& text,
                    uint32_t& length) {
  TVerValue v;
  if (!VerQueryValue(block, sub_block, v)) return false;
  // The text ends at its terminating zero, where the value has one.
  text = Utf16BytesToUtf8(v.data, Utf16TextSize(v.data, v.size), ByteOrder::kLittle);
  // Taken from the whole value, not from the converted text: "1.0" stored with its zero gives
  // length 4.
  length = v.length;
  return true;
}

}  // namespace qel
