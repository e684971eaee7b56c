#pragma once
// Small conversions and data the tests of several libraries share: a memory
// stream's bytes (read and written), reproducible random bytes, a string
// list's lines.
#include <random>
#include <string>
#include <vector>

#include "rtl/memory_stream.h"
#include "rtl/string_list.h"

namespace qel::test {

inline std::string Bytes(TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// Replaces the stream's content with bytes; the position stays at the end.
inline void Fill(TMemoryStream& s, const std::string& bytes) {
  s.Clear();
  s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// n bytes from a generator seeded with seed: the same for every run.
inline std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

inline std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> out;
  for (const auto& item : list) out.push_back(item.text);
  return out;
}

}  // namespace qel::test
